#include "render/span.h"

#include <SDL.h>

#include "app/globals.h"
#include "render/frame.h"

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

}  // namespace

void drawSpan(int32_t xA, int32_t y, int32_t xB, double zA, double zB, int r, int g, int b) {
    if (y < 0 || y >= SCREEN_HEIGHT) return;
    const Uint32 colour = SDL_MapRGB(g_screen->format, static_cast<Uint8>(r),
                                     static_cast<Uint8>(g), static_cast<Uint8>(b));
    xA = clampColumn(xA);
    xB = clampColumn(xB);
    if (xA == xB) return;

    int32_t lo = xA, hi = xB;
    double zLo = zA, zHi = zB;
    if (xB < xA) {
        lo = xB;
        hi = xA;
        zLo = zB;
        zHi = zA;
    }
    const double n = static_cast<double>(hi - lo);
    const double wLo = 1.0 / zLo;
    const double wHi = 1.0 / zHi;

    Uint32* pixelRow =
        static_cast<Uint32*>(g_screen->pixels) + static_cast<size_t>(y) * g_screen->pitch / 4;
    uint32_t* depthRow = g_depthBuffer + y * SCREEN_WIDTH;
    for (int32_t x = lo; x <= hi; ++x) {
        const double t = static_cast<double>(x - lo) / n;
        const double z = 1.0 / ((1.0 - t) * wLo + t * wHi);
        const uint32_t d = depthToCell(z);
        if (d < depthRow[x]) {
            pixelRow[x] = colour;
            depthRow[x] = d;
        }
    }
}
