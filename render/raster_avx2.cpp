// The rasterizer's hot path for processors with AVX2; this file is compiled with -mavx2
// (without FMA, so that every product is rounded on its own).
#define RASTER_NAMESPACE raster_avx2
#include "render/raster_kernel.inc"
