/*
 * Empties SDL's queue and sorts the events: key state goes to g_keys, key presses and mouse events
 * go on to the viewer's controls, and a quit or resize request goes back to the caller.
 */
#include "app/window/events.h"

#include <SDL.h>

#include <algorithm>

#include "app/shared/globals.h"
#include "app/window/viewer_controls.h"
#include "render/raster.h"

bool drainEvents(FrameSize* resizeTo) {
    bool quit = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                quit = true;
                break;
            case SDL_KEYDOWN: {
                const int key = event.key.keysym.sym;
                // Draining goes on after a quit request, so the events behind it still take
                // effect.
                if (key == SDLK_ESCAPE) quit = true;
                // Key codes outside the table are not recorded but still reach controlKeyPressed.
                if (key >= 0 && key < KEY_TABLE_SIZE) g_keys[key] = 1;
                controlKeyPressed(key);
                break;
            }
            case SDL_KEYUP: {
                const int key = event.key.keysym.sym;
                if (key >= 0 && key < KEY_TABLE_SIZE) g_keys[key] = 0;
                break;
            }
            case SDL_VIDEORESIZE:
                if (resizeTo)
                    *resizeTo = {std::clamp(event.resize.w, MIN_FRAME_SIDE, MAX_FRAME_SIDE),
                                 std::clamp(event.resize.h, MIN_FRAME_SIDE, MAX_FRAME_SIDE)};
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEMOTION:
                mouseEvent(event);
                break;
            default:
                break;
        }
    }
    return quit;
}
