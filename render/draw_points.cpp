/*
 * Draws a range of a mesh's vertices as filled squares, depth-tested against the target's cells.
 * Each point is projected from its camera-space position, clipped to the target's rows and the
 * frame's width, then written cell by cell as depth, colour word and, where asked for, owner
 * index. The camera vertices must be up to date before the call.
 */
#include "render/draw_points.h"

#include <algorithm>

#include "render/colour_words.h"
#include "scene/mesh_look.h"

namespace {

// Converting a double outside int32_t's range is undefined, so this comes before the cast. The
// bounds are exclusive because truncation drops the fraction: 2147483647.5 still fits. NaN fails
// both comparisons.
bool truncatesToInt32(double v) {
    return v > -2147483649.0 && v < 2147483648.0;
}

// The colours count only when there is exactly one per vertex; otherwise every point is
// POINT_GREY.
uint32_t colourOf(const Mesh& mesh, uint32_t i) {
    const std::vector<uint32_t>& colours = mesh.look.pointColours;
    return colours.size() == mesh.vertexCount ? colours[i] : POINT_GREY;
}

}  // namespace

Uint32 pointWord(const Mesh& mesh, uint32_t i, SDL_PixelFormat* format) {
    const uint32_t rgb = colourOf(mesh, i);
    return SDL_MapRGB(format, static_cast<Uint8>(redOf(rgb)), static_cast<Uint8>(greenOf(rgb)),
                      static_cast<Uint8>(blueOf(rgb)));
}

void drawPointRange(const RasterTarget& target, const Mesh& mesh, int size, uint32_t first, uint32_t end) {
    end = std::min(end, mesh.vertexCount);
    if (first >= end) return;
    ChannelWords words;
    words.build(target.format);
    const Projection projection = projectionOf(target.size);
    const size_t width = static_cast<size_t>(target.size.width);
    int64_t firstRow = INT32_MAX, endRow = 0, firstColumn = INT32_MAX, endColumn = 0;
    for (uint32_t i = first; i < end; ++i) {
        const Vector3& c = mesh.cameraVertices[i];
        // Negated so that a NaN depth is skipped as well.
        if (!(c.z > NEAR_Z)) continue;
        const double q = 1.0 / c.z;
        const double x = (c.x * q) * projection.focal + projection.centreX;
        const double y = projection.centreY - (q * c.y) * projection.focal;
        if (!truncatesToInt32(x) || !truncatesToInt32(y)) continue;
        // Size 3 at column 10 covers 9 to 11, size 4 covers 8 to 11. In 64 bits the subtraction
        // cannot overflow near the int32_t limits.
        const int64_t left = static_cast<int64_t>(static_cast<int32_t>(x)) - size / 2;
        const int64_t top = static_cast<int64_t>(static_cast<int32_t>(y)) - size / 2;
        const int64_t rowStart = std::max<int64_t>(top, target.firstRow),
                      rowEnd = std::min<int64_t>(top + size, target.endRow);
        const int64_t columnStart = std::max<int64_t>(left, 0),
                      columnEnd = std::min<int64_t>(left + size, target.size.width);
        if (rowStart >= rowEnd || columnStart >= columnEnd) continue;
        const uint32_t depth = depthToCell(c.z);
        const Uint32 word = words(colourOf(mesh, i));
        bool wrote = false;
        for (int64_t row = rowStart; row < rowEnd; ++row) {
            // The pitch is in bytes and the pixels are 4-byte words, hence the division.
            Uint32* pixels = target.pixels + static_cast<size_t>(row) * target.pitch / 4;
            uint32_t* cells = target.depthCells + static_cast<size_t>(row) * width;
            uint32_t* owners = target.depthOwners ? target.depthOwners + static_cast<size_t>(row) * width : nullptr;
            for (int64_t column = columnStart; column < columnEnd; ++column) {
                // Strictly less, so at equal depth the point drawn first, the one with the lower
                // index, stays.
                if (!(depth < cells[column])) continue;
                cells[column] = depth;
                pixels[column] = word;
                if (owners) owners[column] = i;
                wrote = true;
            }
        }
        if (!wrote) continue;
        // Widened by the whole clipped square, even when only some of its cells passed the depth
        // test.
        firstRow = std::min(firstRow, rowStart);
        endRow = std::max(endRow, rowEnd);
        firstColumn = std::min(firstColumn, columnStart);
        endColumn = std::max(endColumn, columnEnd);
    }
    // Merged into the area the caller already has, which stays as it was when nothing was written.
    if (target.drawn && firstRow < endRow) {
        FrameArea& area = *target.drawn;
        area = {std::min<int32_t>(area.firstRow, static_cast<int32_t>(firstRow)),
                std::max<int32_t>(area.endRow, static_cast<int32_t>(endRow)),
                std::min<int32_t>(area.firstColumn, static_cast<int32_t>(firstColumn)),
                std::max<int32_t>(area.endColumn, static_cast<int32_t>(endColumn))};
    }
}
