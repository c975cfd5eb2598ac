// The rasterizer's hot path for any processor: portable C++, with SSE2 where the target
// has it.
#define RASTER_NAMESPACE raster_plain
#include "render/raster_kernel.inc"
