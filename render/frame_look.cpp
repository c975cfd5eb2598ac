/*
 * Holds the look that frames share and turns its optional background colour into a pixel word for
 * a surface's format.
 */
#include "render/frame_look.h"

#include "scene/mesh_look.h"

FrameLook g_frameLook;

Uint32 backgroundWord(const SDL_PixelFormat* format) {
    if (!g_frameLook.background) return 0;
    const uint32_t rgb = *g_frameLook.background;
    return SDL_MapRGB(const_cast<SDL_PixelFormat*>(format), static_cast<Uint8>(redOf(rgb)),
                      static_cast<Uint8>(greenOf(rgb)), static_cast<Uint8>(blueOf(rgb)));
}
