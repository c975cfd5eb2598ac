#include <cstdlib>
#include <cstring>

#include "render/raster.h"

bool processorHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

namespace {

// A build named in IFSVIEW_RASTER is taken when this processor can run it; any other
// value, or none, gives the fastest build it can run.
const RasterKernel& chooseKernel() {
    const char* forced = std::getenv("IFSVIEW_RASTER");
    if (forced && std::strcmp(forced, "plain") == 0) return raster_plain::KERNEL;
    return processorHasAvx2() ? raster_avx2::KERNEL : raster_plain::KERNEL;
}

}  // namespace

const RasterKernel& rasterKernel() {
    static const RasterKernel& chosen = chooseKernel();
    return chosen;
}
