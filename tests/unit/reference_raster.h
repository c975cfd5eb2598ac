// A plain, line-by-line rasterizer kept beside the fast one as its reference: the span
// fill, the triangle walk (every row visited, columns stepped by one addition per row)
// and the mesh drawing exactly as their definitions read, drawing into buffers of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "render/triangle.h"
#include "scene/mesh.h"

// A frame of width x height pixels (640 x 480 unless given), depth cells row by row.
struct ReferenceFrame {
    int32_t width = 640, height = 480;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(640 * 480, 0);
    std::vector<uint32_t> depth = std::vector<uint32_t>(640 * 480, 2000000000u);

    ReferenceFrame() = default;
    ReferenceFrame(int32_t w, int32_t h)
        : width(w), height(h), pixels(static_cast<size_t>(w) * h, 0),
          depth(static_cast<size_t>(w) * h, 2000000000u) {}
};

// The colour value of grey level r, g, b in the frame: 0x00RRGGBB.
uint32_t referenceColour(int r, int g, int b);
// A depth's cell: truncated, 0 below 0 and 0xFFFFFFFF from 2^32 up (a NaN's too).
uint32_t referenceDepthCell(double z);
// Truncated toward zero, held to INT32_MIN and INT32_MAX.
int32_t referenceTrunc(double x);
// Whether the value truncates into an int32.
bool referenceFitsInt32(double v);

void referenceSpan(ReferenceFrame& frame, int32_t xA, int32_t y, int32_t xB, double zA, double zB,
                   int r, int g, int b);
// Where the triangle walk hands each row: the span fill's arguments xA, y, xB, zA, zB.
using SpanSink = std::function<void(int32_t xA, int32_t y, int32_t xB, double zA, double zB)>;
// The triangle walk alone: every row of a frame of height rows (0..height - 1) it visits
// goes to sink, in row order, as the span fill would be called for it.
void referenceTriangleSpans(ProjectedVertex P0, ProjectedVertex P1, ProjectedVertex P2,
                            const SpanSink& sink, int32_t height = 480);
// The triangle walk into referenceSpan.
void referenceTriangle(ReferenceFrame& frame, ProjectedVertex P0, ProjectedVertex P1,
                       ProjectedVertex P2, int r, int g, int b);
// Draws mesh.cameraVertices / worldVertices as the mesh drawing does, with the light at
// lightPosition, projected for the frame's size: x = (c.x * q) * F + W / 2.0 and
// y = H / 2.0 - (q * c.y) * F, F = 1000.0 * H / 480.0; each triangle in its colour
// (mesh.look) tinted by its grey where it has one.
void referenceMesh(ReferenceFrame& frame, const Mesh& mesh, const Vector3& lightPosition);

// The picture a file gets of a frame drawn factor times larger than it (width x height
// pixel words 0x00RRGGBB and depth cells, row-major): each of its pixels the mean of its
// factor x factor samples rounded to nearest with halves up, computed as
// floor((2 sum + n) / 2n); transparent, the mean of the drawn samples alone (a depth below
// 2000000000) and alpha 255 x drawn / n rounded alike, 0, 0, 0, 0 where none drew. RGB or
// RGBA bytes, rows from the top.
std::vector<uint8_t> referenceReduce(const std::vector<uint32_t>& pixels,
                                     const std::vector<uint32_t>& depth, int width, int height,
                                     int factor, bool transparent);
