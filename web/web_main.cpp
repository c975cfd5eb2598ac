// ifsview in the browser: the window program's loop with the page as its window. The page
// (web/index.html, web/ifsview.js) puts a picked, dropped or sample file into data/ of the
// in-memory file system and calls ifsview_open with its name, which is read as if typed at
// the prompt. Each display frame (requestAnimationFrame) runs one iteration of the loop; a
// shared view's flight runs first, and the loop goes on live after it.
#include <SDL.h>
#include <emscripten.h>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/shared/app.h"
#include "app/window/events.h"
#include "app/window/frame_rate.h"
#include "app/shared/globals.h"
#include "app/shared/key_script.h"
#include "app/window/key_card_lines.h"
#include "app/shared/key_script_cursor.h"
#include "app/shared/look_options.h"
#include "app/window/viewer_controls.h"
#include "render/frame.h"

namespace {

FramesPerSecond* g_counter = nullptr;
std::optional<uint32_t> g_lastRate;
bool g_running = false;

// A shared view's flight: the script's iterations, a batch per display frame, then the
// last frame is held.
KeyScript g_script;
KeyScriptCursor* g_cursor = nullptr;
uint64_t g_scriptLeft = 0;
int g_batch = 1;

// How long each of the flight's frames took to draw, in milliseconds.
std::vector<double> g_drawMs;

// The final frame as RGB bytes, top row first.
std::vector<unsigned char> g_rgb;

// The look the page asked for (ifsview_look): shading and background.
LookOptions g_look;

void windowIteration() {
    const bool quit = drainEvents();
    // The page draws the key card; screenshots are the browser's own to take.
    const ControlRequests asked = takeControlRequests();
    for (int i = 0; i < asked.keyCardToggles; ++i) EM_ASM({ ifsviewToggleKeyCard(); });
    advanceScene();
    renderFrame(g_screen);
    if (const auto perSecond = g_counter->frameDrawn(SDL_GetTicks())) {
        g_lastRate = perSecond;
        SDL_WM_SetCaption(windowCaption(g_mesh->name, g_mesh->triangleCount, perSecond).c_str(),
                          nullptr);
    }
    if (quit) {
        // Escape ends the loop after its frame, as in the window program; the page stays.
        emscripten_cancel_main_loop();
        g_running = false;
        EM_ASM({ ifsviewStopped(); });
    }
}

// The flight's batch of iterations, then, once it is done, the loop as a window runs it,
// from where the flight left the camera and the light.
void scriptIteration() {
    if (g_scriptLeft == 0) return windowIteration();
    for (int i = 0; i < g_batch && g_scriptLeft > 0; ++i, --g_scriptLeft) {
        stepScriptedScene(*g_cursor);
        const double start = emscripten_get_now();
        drawFrame(g_screen);
        g_drawMs.push_back(emscripten_get_now() - start);
    }
    if (g_scriptLeft == 0) {
        holdKeys({});
        // Keys pressed during the flight are not held after it.
        SDL_Event ignored;
        while (SDL_PollEvent(&ignored)) {
        }
        takeControlRequests();
        SDL_Flip(g_screen);
        EM_ASM({ ifsviewFlightDone(); });
        delete g_counter;
        g_counter = new FramesPerSecond(SDL_GetTicks());
    }
}

// The scene from the name as typed at the prompt, and the window's surface.
bool openScene(const char* name) {
    if (g_running) {
        emscripten_cancel_main_loop();
        g_running = false;
    }
    *g_camera = Camera{};
    *g_light = OrbitLight{};
    g_mesh->release();
    g_mesh->position = {0.0, 0.0, 0.0};
    g_mesh->scale = 1.0;
    std::memset(g_keys, 0, sizeof g_keys);

    std::string typed = std::string(name) + "\n";
    FILE* answer = fmemopen(typed.data(), typed.size(), "r");
    if (!answer) return false;
    const int status = setupScene(answer);
    std::fclose(answer);
    if (status != 0) return false;
    const std::string warning = applyLookToMesh(*g_mesh, g_look);
    if (!warning.empty()) std::printf("look: %s\n", warning.c_str());
    applyLookToFrames(g_look);

    SDL_WM_SetCaption(windowCaption(g_mesh->name, g_mesh->triangleCount, std::nullopt).c_str(),
                      nullptr);
    if (!g_screen) {
        // Each frame's unlock copies the surface onto the page's canvas.
        g_screen = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
        if (!g_screen) {
            std::printf("Unable to set video: %s\n", SDL_GetError());
            return false;
        }
    }
    forgetFrameContents();
    std::printf("Set at %d bits-per-pixel mode\n", static_cast<int>(g_screen->format->BitsPerPixel));
    std::printf("Press Esc to quit\n");
    return true;
}

}  // namespace

extern "C" {

// The look of the files opened from now on, as ifsview's --shade, --crease and
// --background give it (an empty text: the option's default). Returns -2, with the reason
// on the console, for a value that is refused.
EMSCRIPTEN_KEEPALIVE int ifsview_look(const char* shade, const char* crease, const char* background) {
    LookOptions look;
    std::string refused;
    if (refused.empty() && shade[0]) refused = parseShadeMode(shade, look);
    if (refused.empty() && crease[0]) refused = parseCrease(crease, look);
    if (refused.empty() && background[0]) refused = parseBackground(background, look);
    if (refused.empty()) refused = checkLookOptions(look);
    if (!refused.empty()) {
        std::printf("look: %s\n", refused.c_str());
        return -2;
    }
    g_look = look;
    return 0;
}

// Opens data/NAME as the window program would and flies it with the page's keys.
EMSCRIPTEN_KEEPALIVE int ifsview_open(const char* name) {
    if (!openScene(name)) return -1;
    delete g_counter;
    g_counter = new FramesPerSecond(SDL_GetTicks());
    g_lastRate.reset();
    g_running = true;
    emscripten_set_main_loop(windowIteration, 0, 0);
    return 0;
}

// Opens data/NAME and runs the key script (ifsrender's --keys syntax), batch iterations
// per display frame, then goes on as ifsview_open does. Returns -2 for a script that is
// refused.
EMSCRIPTEN_KEEPALIVE int ifsview_fly(const char* name, const char* script, int batch) {
    KeyScript parsed;
    const std::string refused = script[0] ? parseKeyScript(script, parsed) : std::string();
    if (!refused.empty()) {
        std::printf("keys: %s\n", refused.c_str());
        return -2;
    }
    if (!openScene(name)) return -1;
    g_script = parsed;
    delete g_cursor;
    g_cursor = new KeyScriptCursor(g_script);
    // ifsrender draws one frame without a script.
    g_scriptLeft = g_script.totalCount > 0 ? g_script.totalCount : 1;
    g_batch = batch > 0 ? batch : 1;
    g_drawMs.clear();
    g_lastRate.reset();
    g_running = true;
    emscripten_set_main_loop(scriptIteration, 0, 0);
    return 0;
}

// The key card's lines, "KEYS\tACTION\n" each (a heading has no tab), for the page to
// show over the canvas.
EMSCRIPTEN_KEEPALIVE const char* ifsview_key_card() {
    static std::string text;
    text.clear();
    const int width = g_screen ? g_screen->w : SCREEN_WIDTH;
    const int height = g_screen ? g_screen->h : SCREEN_HEIGHT;
    for (const KeyCardLine& line : keyCardLines(*g_mesh, width, height, g_lastRate))
        text += line.right.empty() ? line.left + "\n" : line.left + "\t" + line.right + "\n";
    return text.c_str();
}

// The last frame's RGB bytes (640 x 480 x 3, top row first).
EMSCRIPTEN_KEEPALIVE const unsigned char* ifsview_frame_rgb() {
    g_rgb.resize(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT * 3);
    size_t i = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const unsigned char*>(g_screen->pixels) +
                                                          static_cast<size_t>(y) * g_screen->pitch);
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            Uint8 r, g, b;
            SDL_GetRGB(row[x], g_screen->format, &r, &g, &b);
            g_rgb[i++] = r;
            g_rgb[i++] = g;
            g_rgb[i++] = b;
        }
    }
    return g_rgb.data();
}

// The median of the flight's drawing times in milliseconds (as ifsrender --stats).
EMSCRIPTEN_KEEPALIVE double ifsview_median_draw_ms() {
    if (g_drawMs.empty()) return 0.0;
    std::vector<double> sorted = g_drawMs;
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
}

// Their mean, which the browser's coarse clock (0.1 ms steps) blurs less.
EMSCRIPTEN_KEEPALIVE double ifsview_mean_draw_ms() {
    double sum = 0.0;
    for (double ms : g_drawMs) sum += ms;
    return g_drawMs.empty() ? 0.0 : sum / static_cast<double>(g_drawMs.size());
}

// The depth cells, 640 x 480 32-bit values (little-endian in wasm's memory).
EMSCRIPTEN_KEEPALIVE const uint32_t* ifsview_depth_cells() {
    return g_depthBuffer;
}

}  // extern "C"

int main() {
    if (!g_mesh || !g_camera || !g_light || !g_depthBuffer) {
        std::printf("error: nedostatek pameti\n");
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::printf("Unable to init SDL: %s\n", SDL_GetError());
        return 1;
    }
    std::printf("SDL initialized.\n");
    EM_ASM({ ifsviewReady(); });
    // The runtime stays for the page's calls.
    emscripten_exit_with_live_runtime();
    return 0;
}
