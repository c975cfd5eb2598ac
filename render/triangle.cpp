#include "render/triangle.h"

#include "render/raster.h"

void fillTriangle(ProjectedVertex P0, ProjectedVertex P1, ProjectedVertex P2, int r, int g, int b) {
    if (rasterUsesAvx2())
        raster_avx2::fillTriangleColour(P0, P1, P2, r, g, b);
    else
        raster_plain::fillTriangleColour(P0, P1, P2, r, g, b);
}
