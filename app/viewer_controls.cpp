/*
 * Turns Home, the key list and mouse events into changes of g_camera or printed text. A press
 * stores the camera and the mesh's centre in g_drag, and each later move places g_camera afresh
 * from that stored start. The wheel and Home therefore have to deal with a drag under way as well
 * as with the camera itself.
 */
#include "app/viewer_controls.h"

#include <cstdio>

#include "app/app.h"
#include "app/globals.h"
#include "app/orbit.h"

namespace {

// The left-button drag under way, if any.
struct DragState {
    bool active = false;
    int pressX = 0, pressY = 0;
    // The offset last applied, kept so that a wheel notch, which passes on no pointer position,
    // can place the dragged camera again.
    int lastDx = 0, lastDy = 0;
    MouseDrag drag;
};
DragState g_drag;

void dragTo(int x, int y) {
    g_drag.lastDx = x - g_drag.pressX;
    g_drag.lastDy = y - g_drag.pressY;
    placeDraggedCamera(g_drag.drag, g_drag.lastDx, g_drag.lastDy, *g_camera);
}

void wheel(bool towards) {
    Vector3 centre;
    if (!meshCentre(*g_mesh, centre)) return;
    if (!g_drag.active) {
        wheelCamera(centre, towards, *g_camera);
        return;
    }
    // During a drag the camera follows from the press: the press moves with the wheel.
    wheelCamera(g_drag.drag.centre, towards, g_drag.drag.start);
    // Changing g_camera alone would not last, since the next dragTo overwrites it from drag.start;
    // replaying the last offset shows the notch at once.
    placeDraggedCamera(g_drag.drag, g_drag.lastDx, g_drag.lastDy, *g_camera);
}

}  // namespace

const char* keyListText() {
    return "ifsview keys:\n"
           "  W / S          move forward / back\n"
           "  A / D          move left / right\n"
           "  Q / E          move up / down\n"
           "  Up / Down      pitch the view (Up tips it down)\n"
           "  Left / Right   turn left / right\n"
           "  Z / C          roll\n"
           "  Home           camera back to the start\n"
           "  F1 or H        this list\n"
           "  Esc            quit\n"
           "mouse:\n"
           "  left drag      orbit around the model's centre\n"
           "  wheel          move towards / away from the centre\n";
}

void controlKeyPressed(int key) {
    if (key == SDLK_HOME) {
        // Ending the drag keeps the next motion event from placing the camera from the old press
        // and undoing the reset.
        g_drag.active = false;
        placeCamera();
    } else if (key == SDLK_F1 || key == SDLK_h) {
        std::fputs(keyListText(), stderr);
        std::fflush(stderr);
    }
}

void mouseEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) {
                Vector3 centre;
                if (!meshCentre(*g_mesh, centre)) return;
                g_drag = {true, event.button.x, event.button.y, 0, 0, {centre, *g_camera}};
            } else if (event.button.button == SDL_BUTTON_WHEELUP) {
                wheel(true);
            } else if (event.button.button == SDL_BUTTON_WHEELDOWN) {
                wheel(false);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && g_drag.active) {
                // The release can lie beyond the last motion event, so its own position is applied
                // before the drag ends.
                dragTo(event.button.x, event.button.y);
                g_drag.active = false;
            }
            break;
        case SDL_MOUSEMOTION:
            if (g_drag.active && (event.motion.state & SDL_BUTTON_LMASK))
                dragTo(event.motion.x, event.motion.y);
            break;
        default:
            break;
    }
}
