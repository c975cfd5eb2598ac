#include "render/drawing_order.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>

#include "render/raster.h"
#include "render/smooth_shading.h"

namespace {

constexpr int NEIGHBOURS = 8;
constexpr uint32_t SAMPLED_TRIANGLES = 65536;
constexpr int MORTON_BITS = 10;  // per axis
constexpr double MORTON_CELLS = (1 << MORTON_BITS) - 1;

// The bits of v (below 2^10) spread to every third bit.
uint32_t spreadBits(uint32_t v) {
    uint32_t spread = 0;
    for (int bit = 0; bit < MORTON_BITS; ++bit) spread |= ((v >> bit) & 1u) << (3 * bit);
    return spread;
}

// value's cell of 0 .. 2^10 - 1 between low and low + extent; NaN and values outside fall
// into the nearest end cell.
uint32_t cellOf(double value, double low, double extent) {
    double cell = extent > 0.0 ? (value - low) / extent * MORTON_CELLS : 0.0;
    if (!(cell >= 0.0)) cell = 0.0;
    if (cell > MORTON_CELLS) cell = MORTON_CELLS;
    return static_cast<uint32_t>(cell);
}

bool inMesh(const Mesh& mesh, const int32_t* corners) {
    for (int c = 0; c < 3; ++c)
        if (corners[c] < 0 || static_cast<uint32_t>(corners[c]) >= mesh.vertexCount) return false;
    return true;
}

}  // namespace

double neighbourShare(const Mesh& mesh) {
    if (mesh.triangleCount == 0) return 1.0;
    // Of a large mesh, SAMPLED_TRIANGLES spread evenly over it are looked at.
    const uint32_t stride = std::max<uint32_t>(1, mesh.triangleCount / SAMPLED_TRIANGLES);
    uint32_t sharing = 0, sampled = 0;
    for (uint32_t i = 0; i < mesh.triangleCount; i += stride, ++sampled) {
        const int32_t* t = mesh.triangles + 3 * static_cast<size_t>(i);
        const uint32_t first = i >= NEIGHBOURS ? i - NEIGHBOURS : 0;
        bool shares = false;
        for (uint32_t j = first; j < i && !shares; ++j) {
            const int32_t* u = mesh.triangles + 3 * static_cast<size_t>(j);
            for (int a = 0; a < 3 && !shares; ++a)
                shares = t[a] == u[0] || t[a] == u[1] || t[a] == u[2];
        }
        sharing += shares;
    }
    return static_cast<double>(sharing) / sampled;
}

namespace {

// The drawing order itself; throws std::bad_alloc when there is no room for it.
void orderByCentroids(Mesh& mesh) {
    const uint32_t count = mesh.triangleCount;
    // The bounding box of the finite base vertices.
    double low[3], high[3];
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = std::numeric_limits<double>::infinity();
        high[axis] = -std::numeric_limits<double>::infinity();
    }
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const double v[3] = {mesh.baseVertices[i].x, mesh.baseVertices[i].y, mesh.baseVertices[i].z};
        for (int axis = 0; axis < 3; ++axis) {
            if (!std::isfinite(v[axis])) continue;
            low[axis] = std::min(low[axis], v[axis]);
            high[axis] = std::max(high[axis], v[axis]);
        }
    }
    double extent[3];
    for (int axis = 0; axis < 3; ++axis) extent[axis] = high[axis] - low[axis];

    // Code and index in one key, so that equal codes keep index order.
    std::vector<uint64_t> keys(count);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t* t = mesh.triangles + 3 * static_cast<size_t>(i);
        uint32_t code = 0;
        if (inMesh(mesh, t)) {
            const Vector3& a = mesh.baseVertices[t[0]];
            const Vector3& b = mesh.baseVertices[t[1]];
            const Vector3& c = mesh.baseVertices[t[2]];
            const double centre[3] = {(a.x + b.x + c.x) / 3.0, (a.y + b.y + c.y) / 3.0,
                                      (a.z + b.z + c.z) / 3.0};
            for (int axis = 0; axis < 3; ++axis)
                code |= spreadBits(cellOf(centre[axis], low[axis], extent[axis])) << axis;
        }
        keys[i] = static_cast<uint64_t>(code) << 32 | i;
    }
    std::sort(keys.begin(), keys.end());

    mesh.drawingCorners.resize(3 * static_cast<size_t>(count));
    mesh.drawingIndex.resize(count);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = static_cast<uint32_t>(keys[k]);
        mesh.drawingIndex[k] = i;
        for (int c = 0; c < 3; ++c)
            mesh.drawingCorners[3 * static_cast<size_t>(k) + c] = mesh.triangles[3 * static_cast<size_t>(i) + c];
    }
}

}  // namespace

void orderForDrawing(Mesh& mesh) {
    mesh.drawingCorners = {};
    mesh.drawingIndex = {};
    if (mesh.triangleCount > MAX_ORDERED_TRIANGLES) return;
    try {
        orderByCentroids(mesh);
    } catch (const std::bad_alloc&) {
        // No room for the order: the mesh is drawn in index order, to the same frames.
        mesh.drawingCorners = {};
        mesh.drawingIndex = {};
    }
    orderSmoothCorners(mesh);
}

void chooseDrawingOrder(Mesh& mesh) {
    mesh.drawingCorners = {};
    mesh.drawingIndex = {};
    if (mesh.triangleCount >= MIN_REORDERED_TRIANGLES && neighbourShare(mesh) < COHERENT_SHARE)
        orderForDrawing(mesh);
    else
        orderSmoothCorners(mesh);
}
