// The renderer's inner loop: one depth-tested horizontal run of pixels.
#pragma once

#include <cstdint>

#include "render/raster.h"

// Fills row y from column xA to xB (either order, clamped to the screen) in the colour
// (r, g, b), writing each pixel whose 1/z-interpolated depth is strictly nearer than the
// depth cell. Writes 32-bit words into g_screen and cells of g_depthBuffer. The rows of
// every triangle are filled by the same loop.
void drawSpan(int32_t xA, int32_t y, int32_t xB, double zA, double zB, int r, int g, int b);
