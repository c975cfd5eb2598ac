// A plain, line-by-line rasterizer kept beside the fast one as its reference: the span
// fill, the triangle walk (every row visited, columns stepped by one addition per row)
// and the mesh drawing exactly as their definitions read, drawing into buffers of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "render/triangle.h"
#include "scene/mesh.h"

struct ReferenceFrame {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(640 * 480, 0);
    std::vector<uint32_t> depth = std::vector<uint32_t>(640 * 480, 2000000000u);
};

// The colour value of grey level r, g, b in the frame: 0x00RRGGBB.
uint32_t referenceColour(int r, int g, int b);

void referenceSpan(ReferenceFrame& frame, int32_t xA, int32_t y, int32_t xB, double zA, double zB,
                   int r, int g, int b);
// Where the triangle walk hands each row: the span fill's arguments xA, y, xB, zA, zB.
using SpanSink = std::function<void(int32_t xA, int32_t y, int32_t xB, double zA, double zB)>;
// The triangle walk alone: every row of the screen (0..479) it visits goes to sink, in row
// order, as the span fill would be called for it.
void referenceTriangleSpans(ProjectedVertex P0, ProjectedVertex P1, ProjectedVertex P2,
                            const SpanSink& sink);
// The triangle walk into referenceSpan.
void referenceTriangle(ReferenceFrame& frame, ProjectedVertex P0, ProjectedVertex P1,
                       ProjectedVertex P2, int r, int g, int b);
// Draws mesh.cameraVertices / worldVertices as the mesh drawing does, with the light at
// lightPosition, each triangle in its colour (mesh.look) tinted by its grey where it has one.
void referenceMesh(ReferenceFrame& frame, const Mesh& mesh, const Vector3& lightPosition);
