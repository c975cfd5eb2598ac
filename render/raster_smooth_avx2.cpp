// The smooth stage of the hot path for processors with AVX2, beside raster_avx2.cpp;
// compiled with -mavx2 (without FMA) for x86 targets alone, and empty elsewhere.
#if defined(__x86_64__) || defined(__i386__)
#define RASTER_NAMESPACE raster_avx2
#include "render/raster_smooth_kernel.inc"
#endif
