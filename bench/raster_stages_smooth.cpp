// The smooth stage of the benchmark's build of the hot path (raster_stages.cpp).
#define RASTER_NAMESPACE raster_stages
#define RASTER_STAGE_LIMIT
#include "render/raster_smooth_kernel.inc"
