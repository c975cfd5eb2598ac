// The rasterizer's hot path, built once for any x86-64 and once with AVX2; the entry
// points drawMesh, fillTriangle and drawSpan choose one at run time.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "render/triangle.h"
#include "scene/mesh.h"

#define RASTER_ENTRY_POINTS                                                                     \
    void drawMeshTriangles(const Mesh& mesh);                                                   \
    void transformMeshVertices(Mesh& mesh, const Matrix4& T, const Matrix4& R);                 \
    void fillTriangleColour(ProjectedVertex P0, ProjectedVertex P1, ProjectedVertex P2, int r,  \
                            int g, int b);                                                      \
    /* Columns lo < hi on screen row y, depths zLo and zHi at the ends. */                      \
    void fillSpanEnds(int32_t y, int32_t lo, int32_t hi, double zLo, double zHi, Uint32 colour); \
    /* Every depth cell set to value. */                                                        \
    void clearDepthCells(uint32_t value);

namespace raster_plain {
RASTER_ENTRY_POINTS
}
namespace raster_avx2 {
RASTER_ENTRY_POINTS
}

#undef RASTER_ENTRY_POINTS

// True when this processor runs the AVX2 build of the hot path.
bool rasterUsesAvx2();
