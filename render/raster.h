// What the renderer's entry points (frame.cpp, draw_mesh.cpp, triangle.cpp, span.cpp) and
// its hot path share: the frame's size and projection, the projected corner, the drawing
// target and the table of the hot path's entry points.
//
// The hot path (raster_kernel.inc) is built twice on x86, once for any processor
// (raster_plain, portable C++ with SSE2 where the target has it) and once with AVX2
// (raster_avx2); rasterKernel() picks one, once, for the whole process. Other targets
// have the plain build alone.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "render/triangle_bins.h"
#include "scene/mesh.h"

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;
constexpr uint32_t DEPTH_CLEAR = 2000000000u;
constexpr int DEPTH_CELLS = SCREEN_WIDTH * SCREEN_HEIGHT;

constexpr double NEAR_Z = 5.0;          // a corner must lie strictly deeper than this
constexpr double FOCAL_LENGTH = 1000.0;  // screen units per unit of x/z and y/z at 480 rows

// The frame's size in pixels, which is also the depth buffer's: cells row by row, each row
// width cells long. The window's is SCREEN_WIDTH x SCREEN_HEIGHT.
struct FrameSize {
    int32_t width = SCREEN_WIDTH;
    int32_t height = SCREEN_HEIGHT;
    size_t cells() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }
    bool operator==(const FrameSize&) const = default;
};
constexpr FrameSize WINDOW_FRAME_SIZE{SCREEN_WIDTH, SCREEN_HEIGHT};
// The sides a frame may have.
constexpr int32_t MIN_FRAME_SIDE = 16;
constexpr int32_t MAX_FRAME_SIDE = 8192;

// How camera space lands on a frame: the vertical field of view of 640 x 480 at any size,
// screen x = (c.x * q) * focal + centreX and y = centreY - (q * c.y) * focal, q = 1 / c.z;
// at 640 x 480 these are 1000, 320 and 240.
struct Projection {
    double focal, centreX, centreY;
};
inline Projection projectionOf(FrameSize size) {
    return {FOCAL_LENGTH * size.height / 480.0, size.width / 2.0, size.height / 2.0};
}

// One projected corner: screen column, screen row (growing downwards), camera-space depth.
struct ProjectedVertex {
    double x, y, z;
};

// A depth as a 32-bit cell value: truncated toward zero; 2^32 or more (and NaN) becomes
// 0xFFFFFFFF, which is never drawn; a negative depth becomes 0.
inline uint32_t depthToCell(double z) {
    if (z >= 0.0 && z < 4294967296.0) return static_cast<uint32_t>(z);
    if (z < 0.0) return 0;
    return 0xFFFFFFFFu;
}

// The most triangles a mesh drawn in a drawing order may have: the fill compares their
// indices as signed 32-bit numbers.
constexpr uint32_t MAX_ORDERED_TRIANGLES = 0x7FFFFFFFu;

// A rectangle of the frame, rows firstRow <= y < endRow and columns firstColumn <= x <
// endColumn; empty when firstRow >= endRow.
struct FrameArea {
    int32_t firstRow = INT32_MAX, endRow = 0;
    int32_t firstColumn = INT32_MAX, endColumn = 0;
    bool empty() const { return firstRow >= endRow; }
};

// Where the hot path draws: a frame of size pixels, 32-bit pixel words (the word of
// column x, row y at index y * pitch / 4 + x, pitch in bytes), depth cells row by row with
// rows of size.width, and the format the colours are mapped with. Only the rows
// firstRow <= y < endRow are drawn (a band of the frame; the whole frame by default): a
// triangle's rows outside them are stepped over as the walk steps them. The hot path keeps
// nothing else between calls, so two targets can be drawn at the same time.
struct RasterTarget {
    Uint32* pixels;
    size_t pitch;
    uint32_t* depthCells;
    SDL_PixelFormat* format;
    // For drawing in a mesh's drawing order, or for a frame kept for still frames
    // (still_frame.h): cells like the depth cells, each holding the index of the triangle
    // that wrote its depth cell in this frame (cells not written need no clear). Null
    // otherwise.
    uint32_t* depthOwners = nullptr;
    // When set, widened to cover every pixel and depth cell the drawing writes.
    FrameArea* drawn = nullptr;
    FrameSize size = WINDOW_FRAME_SIZE;
    int32_t firstRow = 0, endRow = SCREEN_HEIGHT;
};

// The surface's pixels and format with the given depth cells, for a frame of size (the
// window's by default), every row of it drawn.
inline RasterTarget rasterTarget(SDL_Surface* surface, uint32_t* depthCells,
                                 FrameSize size = WINDOW_FRAME_SIZE) {
    RasterTarget target{static_cast<Uint32*>(surface->pixels), static_cast<size_t>(surface->pitch),
                        depthCells, surface->format};
    target.size = size;
    target.firstRow = 0;
    target.endRow = size.height;
    return target;
}

// The hot path's entry points, in the order a frame calls them.
struct RasterKernel {
    const char* name;  // "plain" or "avx2"
    // Every depth cell of the target's rows set to value.
    void (*clearDepthCells)(const RasterTarget& target, uint32_t value);
    // Every world vertex through T, then R, into cameraVertices.
    void (*transformVertices)(Mesh& mesh, const Matrix4& T, const Matrix4& R);
    // Every triangle in index order: near and back-face tests, projection, shade with the
    // light at lightPosition, fill.
    void (*drawMesh)(const RasterTarget& target, const Mesh& mesh, const Vector3& lightPosition);
    // One projected triangle in the colour (r, g, b).
    void (*fillTriangle)(const RasterTarget& target, ProjectedVertex P0, ProjectedVertex P1,
                         ProjectedVertex P2, int r, int g, int b);
    // Columns lo < hi of row y (all in the frame), depths zLo and zHi at the ends.
    void (*drawSpan)(const RasterTarget& target, int32_t y, int32_t lo, int32_t hi, double zLo,
                     double zHi, Uint32 colour);
    // transformVertices for the vertices first <= i < end alone, and drawMesh for the
    // triangles first <= i < end alone (in index order): the whole-mesh entry points are
    // these over the full range. Ranges that do not overlap write disjoint camera vertices.
    void (*transformVertexRange)(Mesh& mesh, const Matrix4& T, const Matrix4& R, uint32_t first,
                                 uint32_t end);
    void (*drawTriangleRange)(const RasterTarget& target, const Mesh& mesh,
                              const Vector3& lightPosition, uint32_t first, uint32_t end);
    // drawMesh with the triangles taken in the mesh's drawing order (drawing_order.h), with
    // the same pixels and depth cells: where a fragment meets a written cell at the same
    // depth, it takes the cell when its triangle comes before the cell's owner in index
    // order. The depth cells must have been cleared to DEPTH_CLEAR. Without a drawing
    // order that covers the mesh, or without depthOwners, it is drawMesh.
    void (*drawMeshInDrawingOrder)(const RasterTarget& target, const Mesh& mesh,
                                   const Vector3& lightPosition);
    // A frame drawn in bands of rows (parallel_frame.h), in two steps. binTriangles: the
    // triangles at positions first <= k < end of the mesh's drawing order (of index order
    // without one, or when inDrawingOrder is false), their corners the world vertices
    // through T, then R (as transformVertices carries them, read from the world vertices
    // alone; a smooth mesh's from the camera vertices, its greys from its shade points',
    // both current), through the set-up over the target's rows, shaded with the light, into bins,
    // each binned to the bands of 2^bandShift rows it reaches. drawBand: the triangles
    // binned to band number band, chunk by chunk in order, into the target's rows (the
    // band's), with the same pixels and depth cells as the whole frame drawn at once has
    // there; with owner cells, ties as drawMeshInDrawingOrder takes them.
    void (*binTriangles)(const RasterTarget& target, const Mesh& mesh, const Matrix4& T,
                         const Matrix4& R, const Vector3& lightPosition, bool inDrawingOrder,
                         uint32_t first, uint32_t end, int bandShift, TriangleBins& bins);
    void (*drawBand)(const RasterTarget& target, const TriangleBins* chunks, unsigned chunkCount,
                     unsigned band);
};

namespace raster_plain {
extern const RasterKernel KERNEL;
}
namespace raster_avx2 {
extern const RasterKernel KERNEL;
}

// True when this processor can run raster_avx2.
bool processorHasAvx2();

// The build this process draws with: raster_avx2 where the processor has AVX2, unless the
// environment variable IFSVIEW_RASTER names another build this processor can run ("plain",
// for tests, and for processors that report AVX2 but should not use it; "avx2" is the
// default where it runs). Chosen at the first call.
const RasterKernel& rasterKernel();
