// The renderer's inner loop: one depth-tested horizontal run of pixels.
#pragma once

#include <cstdint>

// Fills row y from column xA to xB (either order, clamped to the screen) in the colour
// (r, g, b), writing each pixel whose 1/z-interpolated depth is strictly nearer than the
// depth cell. Writes 32-bit words into g_screen and cells of g_depthBuffer.
void drawSpan(int32_t xA, int32_t y, int32_t xB, double zA, double zB, int r, int g, int b);

// A depth as a 32-bit cell value: truncated toward zero; 2^32 or more (and NaN) becomes
// 0xFFFFFFFF, which is never drawn; a negative depth becomes 0.
uint32_t depthToCell(double z);
