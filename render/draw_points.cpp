#include "render/draw_points.h"

#include <algorithm>

#include "render/colour_words.h"
#include "scene/mesh_look.h"

namespace {

bool truncatesToInt32(double v) {
    return v > -2147483649.0 && v < 2147483648.0;
}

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
    int64_t firstRow = SCREEN_HEIGHT, endRow = 0, firstColumn = SCREEN_WIDTH, endColumn = 0;
    for (uint32_t i = first; i < end; ++i) {
        const Vector3& c = mesh.cameraVertices[i];
        if (!(c.z > NEAR_Z)) continue;
        const double q = 1.0 / c.z;
        const double x = (c.x * q) * FOCAL_LENGTH + 320.0;
        const double y = 240.0 - (q * c.y) * FOCAL_LENGTH;
        if (!truncatesToInt32(x) || !truncatesToInt32(y)) continue;
        const int64_t left = static_cast<int64_t>(static_cast<int32_t>(x)) - size / 2;
        const int64_t top = static_cast<int64_t>(static_cast<int32_t>(y)) - size / 2;
        const int64_t rowStart = std::max<int64_t>(top, 0), rowEnd = std::min<int64_t>(top + size, SCREEN_HEIGHT);
        const int64_t columnStart = std::max<int64_t>(left, 0),
                      columnEnd = std::min<int64_t>(left + size, SCREEN_WIDTH);
        if (rowStart >= rowEnd || columnStart >= columnEnd) continue;
        const uint32_t depth = depthToCell(c.z);
        const Uint32 word = words(colourOf(mesh, i));
        bool wrote = false;
        for (int64_t row = rowStart; row < rowEnd; ++row) {
            Uint32* pixels = target.pixels + static_cast<size_t>(row) * target.pitch / 4;
            uint32_t* cells = target.depthCells + row * SCREEN_WIDTH;
            uint32_t* owners = target.depthOwners ? target.depthOwners + row * SCREEN_WIDTH : nullptr;
            for (int64_t column = columnStart; column < columnEnd; ++column) {
                if (!(depth < cells[column])) continue;
                cells[column] = depth;
                pixels[column] = word;
                if (owners) owners[column] = i;
                wrote = true;
            }
        }
        if (!wrote) continue;
        firstRow = std::min(firstRow, rowStart);
        endRow = std::max(endRow, rowEnd);
        firstColumn = std::min(firstColumn, columnStart);
        endColumn = std::max(endColumn, columnEnd);
    }
    if (target.drawn && firstRow < endRow) {
        FrameArea& area = *target.drawn;
        area = {std::min<int32_t>(area.firstRow, static_cast<int32_t>(firstRow)),
                std::max<int32_t>(area.endRow, static_cast<int32_t>(endRow)),
                std::min<int32_t>(area.firstColumn, static_cast<int32_t>(firstColumn)),
                std::max<int32_t>(area.endColumn, static_cast<int32_t>(endColumn))};
    }
}
