// The rasterizer's hot path for any x86-64 processor (SSE2 only).
#define RASTER_NAMESPACE raster_plain
#include "render/raster_kernel.inc"
