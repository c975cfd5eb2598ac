// What a mesh from a foreign file shows beyond its shape, which the IFS format cannot hold:
// its colours, and whether it is a point cloud. Colours are packed 0xRRGGBB.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t packRgb(uint32_t r, uint32_t g, uint32_t b) {
    return (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}
constexpr uint32_t redOf(uint32_t rgb) {
    return rgb >> 16 & 0xFF;
}
constexpr uint32_t greenOf(uint32_t rgb) {
    return rgb >> 8 & 0xFF;
}
constexpr uint32_t blueOf(uint32_t rgb) {
    return rgb & 0xFF;
}

// A triangle without a colour of its own: the grey applied to white is the grey itself.
constexpr uint32_t NO_COLOUR = 0xFFFFFF;
// The colour of a point that has none.
constexpr uint32_t POINT_GREY = 0xC0C0C0;

struct MeshLook {
    // Each triangle's colour, in index order; empty when the file gives none, and then every
    // triangle is NO_COLOUR.
    std::vector<uint32_t> triangleColours;
    // The mesh is a point cloud: vertices and no triangles, each vertex drawn as a square.
    bool pointCloud = false;
    // A point cloud's colour of each vertex; empty when the file gives none, and then every
    // point is POINT_GREY.
    std::vector<uint32_t> pointColours;
};
