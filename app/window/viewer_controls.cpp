/*
 * Turns key presses and mouse events into camera moves, and into counts of requests that the main
 * loop collects. A button press saves the camera in g_drag; later motion places the camera afresh
 * from that saved start and the total offset. The wheel and the camera keys act on the same state,
 * so they must move the saved start or end the drag to have a lasting effect.
 * takeControlRequests() hands over the counts and clears them.
 */
#include "app/window/viewer_controls.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/shared/app.h"
#include "app/shared/fit_view.h"
#include "app/shared/globals.h"
#include "app/shared/orbit.h"
#include "app/window/pan.h"

namespace {

constexpr std::array<ControlHelp, 14> CONTROL_HELP = {{
    {"W / S", "move forward / back"},
    {"A / D", "move left / right"},
    {"Q / E", "move up / down"},
    {"Up / Down", "pitch the view (Up tips it down)"},
    {"Left / Right", "turn left / right"},
    {"Z / C", "roll"},
    {"Home", "camera back to the start"},
    {"F", "fit the model into the window"},
    {"F12 or P", "screenshot to NAME-N.png"},
    {"F1 or H", "show / hide these keys"},
    {"Esc", "quit"},
    {"left drag", "orbit around the model's centre"},
    {"right drag", "pan (also middle drag, Shift + left drag)"},
    {"wheel", "move towards / away from the centre"},
}};

// The drag under way, if any: which button holds it and what it does.
enum class DragKind { none, orbit, pan };
// The other fields mean something only while kind is not none. The last offset is kept so that the
// wheel can place the camera again without a new motion event.
struct DragState {
    DragKind kind = DragKind::none;
    Uint8 button = 0;
    int pressX = 0, pressY = 0;
    int lastDx = 0, lastDy = 0;
    int frameHeight = SCREEN_HEIGHT;  // of the frame at the press
    MouseDrag orbit;
    MousePan pan;
};
DragState g_drag;
ControlRequests g_requests;

int frameWidth() {
    return g_screen ? g_screen->w : SCREEN_WIDTH;
}
int frameHeight() {
    return g_screen ? g_screen->h : SCREEN_HEIGHT;
}

void placeDragged() {
    if (g_drag.kind == DragKind::orbit)
        placeDraggedCamera(g_drag.orbit, g_drag.lastDx, g_drag.lastDy, *g_camera);
    else if (g_drag.kind == DragKind::pan)
        placePannedCamera(g_drag.pan, g_drag.lastDx, g_drag.lastDy, g_drag.frameHeight, *g_camera);
}

// The offset is measured from the press, not from the previous event, so skipped motion events
// lose nothing.
void dragTo(int x, int y) {
    g_drag.lastDx = x - g_drag.pressX;
    g_drag.lastDy = y - g_drag.pressY;
    placeDragged();
}

void press(DragKind kind, Uint8 button, int x, int y) {
    Vector3 centre;
    // Without a centre there is nothing to turn about or to take a depth from, so no drag begins.
    if (!meshCentre(*g_mesh, centre)) return;
    g_drag = DragState{};
    g_drag.kind = kind;
    g_drag.button = button;
    g_drag.pressX = x;
    g_drag.pressY = y;
    // Held for the whole drag: resizing the window midway does not change how far a pixel pans.
    g_drag.frameHeight = frameHeight();
    g_drag.orbit = {centre, *g_camera};
    g_drag.pan = {centre, *g_camera};
}

void wheel(bool towards) {
    Vector3 centre;
    if (!meshCentre(*g_mesh, centre)) return;
    if (g_drag.kind == DragKind::none) {
        wheelCamera(centre, towards, *g_camera);
        return;
    }
    // During a drag the camera follows from the press: the press moves with the wheel.
    wheelCamera(centre, towards, g_drag.orbit.start);
    // Both starts are moved, whichever one the drag uses, so they stay equal. Moving *g_camera
    // alone would be undone by the next motion event.
    wheelCamera(centre, towards, g_drag.pan.start);
    placeDragged();
}

}  // namespace

std::span<const ControlHelp> controlHelp() {
    return CONTROL_HELP;
}

std::string keyListText() {
    std::string text = "ifsview keys and mouse:\n";
    for (const ControlHelp& line : controlHelp()) {
        std::string keys = line.keys;
        // Pads to 14 columns, or to two spaces after longer keys: "Esc" gets 11 spaces, "Left /
        // Right" exactly 2.
        keys.resize(std::max<size_t>(keys.size() + 2, 14), ' ');
        text += "  " + keys + line.action + "\n";
    }
    return text;
}

void controlKeyPressed(int key) {
    switch (key) {
        case SDLK_HOME:
            // The drag ends first; otherwise its next motion would place the camera from the old
            // press and undo the reset. The same holds for F below.
            g_drag.kind = DragKind::none;
            placeCamera();
            break;
        case SDLK_f:
            g_drag.kind = DragKind::none;
            fitCamera(*g_mesh, frameWidth(), frameHeight(), *g_camera);
            break;
        case SDLK_F1:
        case SDLK_h:
            // Counted rather than flagged, so two presses within one frame show and hide the card
            // again.
            ++g_requests.keyCardToggles;
            break;
        case SDLK_F12:
        case SDLK_p:
            ++g_requests.screenshots;
            break;
        default:
            break;
    }
}

ControlRequests takeControlRequests() {
    const ControlRequests taken = g_requests;
    g_requests = {};
    return taken;
}

void mouseEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN: {
            const Uint8 button = event.button.button;
            // SDL 1.2 reports the wheel as button presses. They are handled before the test for a
            // drag, so the wheel also works during one.
            if (button == SDL_BUTTON_WHEELUP) {
                wheel(true);
            } else if (button == SDL_BUTTON_WHEELDOWN) {
                wheel(false);
            } else if (g_drag.kind != DragKind::none) {
                // A second button during a drag changes nothing.
            } else if (button == SDL_BUTTON_LEFT) {
                // The key table, which the events fill in their order: SDL's own modifier
                // state may already hold a release queued after this press.
                const bool shift = isKeyDown(SDLK_LSHIFT) || isKeyDown(SDLK_RSHIFT);
                press(shift ? DragKind::pan : DragKind::orbit, button, event.button.x,
                      event.button.y);
            } else if (button == SDL_BUTTON_RIGHT || button == SDL_BUTTON_MIDDLE) {
                press(DragKind::pan, button, event.button.x, event.button.y);
            }
            break;
        }
        case SDL_MOUSEBUTTONUP:
            if (g_drag.kind != DragKind::none && event.button.button == g_drag.button) {
                // The release position is applied before the drag ends, so movement since the last
                // motion event still counts.
                dragTo(event.button.x, event.button.y);
                g_drag.kind = DragKind::none;
            }
            break;
        case SDL_MOUSEMOTION:
            // The event must also report the drag's button as held, so motion after a release that
            // never arrived does not move the camera.
            if (g_drag.kind != DragKind::none && (event.motion.state & SDL_BUTTON(g_drag.button)))
                dragTo(event.motion.x, event.motion.y);
            break;
        default:
            break;
    }
}
