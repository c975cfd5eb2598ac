/*
 * Turns a row request with its ends in either order into an ordered run of on-screen columns and
 * hands it, with the packed colour, to the chosen raster kernel.
 */
#include "render/span.h"

#include <SDL.h>

#include "render/frame.h"

namespace {

int32_t clampColumn(int32_t x) {
    if (x < 0) return 0;
    if (x >= SCREEN_WIDTH) return SCREEN_WIDTH - 1;
    return x;
}

}  // namespace

void drawSpan(int32_t xA, int32_t y, int32_t xB, double zA, double zB, int r, int g, int b) {
    if (y < 0 || y >= SCREEN_HEIGHT) return;
    const Uint32 colour = SDL_MapRGB(g_screen->format, static_cast<Uint8>(r),
                                     static_cast<Uint8>(g), static_cast<Uint8>(b));
    xA = clampColumn(xA);
    xB = clampColumn(xB);
    // A run wholly off one side has both ends clamped to the same edge column, so it stops here,
    // as does a run of one column.
    if (xA == xB) return;
    // The fill runs from the smaller column to the larger, each with its own depth.
    const int32_t lo = xA < xB ? xA : xB;
    const int32_t hi = xA < xB ? xB : xA;
    const double zLo = xA < xB ? zA : zB;
    const double zHi = xA < xB ? zB : zA;
    forgetFrameContents();
    rasterKernel().drawSpan(rasterTarget(g_screen, g_depthBuffer), y, lo, hi, zLo, zHi, colour);
}
