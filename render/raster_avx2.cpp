// The rasterizer's hot path for processors with AVX2; this file is compiled with -mavx2
// (without FMA, so that every product is rounded on its own) for x86 targets alone.
#if defined(__x86_64__) || defined(__i386__)
#define RASTER_NAMESPACE raster_avx2
#include "render/raster_kernel.inc"
#else
#include "render/raster.h"
// Elsewhere no processor runs it (processorHasAvx2() is false): the table is the plain
// build's, so that code naming it still links.
namespace raster_avx2 {
extern const RasterKernel KERNEL;
const RasterKernel KERNEL = raster_plain::KERNEL;
}  // namespace raster_avx2
#endif
