// The AVX2 hot path built once more, for frame_bench --stages alone: the same code, able
// to stop a frame after any stage (RASTER_STAGE_LIMIT), so that the benchmark can time
// the frame up to each stage. Nothing that draws uses this build.
#define RASTER_NAMESPACE raster_stages
#define RASTER_STAGE_LIMIT
#include "render/raster_kernel.inc"
