#include "render/span.h"

#include <SDL.h>

#include "app/globals.h"
#include "render/frame.h"
#include "render/raster.h"

uint32_t depthToCell(double z) {
    if (z >= 0.0 && z < 4294967296.0) return static_cast<uint32_t>(z);
    if (z < 0.0) return 0;
    return 0xFFFFFFFFu;
}

namespace {

int32_t clampColumn(int32_t x) {
    if (x < 0) return 0;
    if (x >= SCREEN_WIDTH) return SCREEN_WIDTH - 1;
    return x;
}

const bool g_useAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

}  // namespace

bool rasterUsesAvx2() {
    return g_useAvx2;
}

void drawSpan(int32_t xA, int32_t y, int32_t xB, double zA, double zB, int r, int g, int b) {
    if (y < 0 || y >= SCREEN_HEIGHT) return;
    const Uint32 colour = SDL_MapRGB(g_screen->format, static_cast<Uint8>(r),
                                     static_cast<Uint8>(g), static_cast<Uint8>(b));
    xA = clampColumn(xA);
    xB = clampColumn(xB);
    if (xA == xB) return;
    // The fill runs from the smaller column to the larger, each with its own depth.
    const int32_t lo = xA < xB ? xA : xB;
    const int32_t hi = xA < xB ? xB : xA;
    const double zLo = xA < xB ? zA : zB;
    const double zHi = xA < xB ? zB : zA;
    if (g_useAvx2)
        raster_avx2::fillSpanEnds(y, lo, hi, zLo, zHi, colour);
    else
        raster_plain::fillSpanEnds(y, lo, hi, zLo, zHi, colour);
}
