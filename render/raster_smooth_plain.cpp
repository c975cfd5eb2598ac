// The smooth stage of the hot path for any processor, beside raster_plain.cpp.
#define RASTER_NAMESPACE raster_plain
#include "render/raster_smooth_kernel.inc"
