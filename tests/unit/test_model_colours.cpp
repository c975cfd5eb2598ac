// The look an import carries beside the model: each triangle's colour from its corners'
// vertex colours or its material's, no colour from the materials assimp makes up, and point
// clouds with their points' colours; through the contained child and its reply.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "io/foreign/mesh_import.h"
#include "io/foreign/model_colours.h"
#include "scene/mesh_look.h"
#include "support/look_files.h"
#include "support/scratch_folder.h"

namespace {

using namespace look_files;

// Corner v of the box: a colour of its own in 8-bit steps.
std::array<int, 3> cornerColour(int v) {
    // For v from 0 to 7 the three values stay within 0 to 255 without a clamp; only blue has to
    // wrap, as at corner 4, which is (127, 175, 24) because 280 % 256 is 24.
    return {30 * v + 7, 255 - 20 * v, (70 * v) % 256};
}

std::vector<std::array<int, 3>> cornerColours() {
    std::vector<std::array<int, 3>> colours;
    for (int v = 0; v < 8; ++v) colours.push_back(cornerColour(v));
    return colours;
}

uint32_t packed(const std::array<int, 3>& c) {
    return packRgb(static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1]), static_cast<uint32_t>(c[2]));
}

// The rule: the mean of the three corners' 8-bit values, channel by channel, truncated.
uint32_t meanOf(int a, int b, int c) {
    // The sums are taken in int, so three bytes cannot overflow, and the division drops the
    // remainder. Corners 0, 3 and 2 sum to (171, 665, 350) and give (57, 221, 116), where rounding
    // would give 222 and 117.
    const auto x = cornerColour(a), y = cornerColour(b), z = cornerColour(c);
    return packRgb(static_cast<uint32_t>((x[0] + y[0] + z[0]) / 3), static_cast<uint32_t>((x[1] + y[1] + z[1]) / 3),
                   static_cast<uint32_t>((x[2] + y[2] + z[2]) / 3));
}

// The PLY box's quads, each split into the fan (0, 1, 2), (0, 2, 3).
std::vector<uint32_t> plyTriangleColours() {
    // The results are compared element by element, so the order of the quads and the corner each
    // one starts at both matter. Quad {0, 3, 2, 1} gives (0, 3, 2) and then (0, 2, 1); the other
    // diagonal would average different corners.
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {3, 7, 6, 2}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    std::vector<uint32_t> colours;
    for (const auto& q : quads) {
        colours.push_back(meanOf(q[0], q[1], q[2]));
        colours.push_back(meanOf(q[0], q[2], q[3]));
    }
    return colours;
}

std::vector<uint32_t> boxTriangleColours() {
    std::vector<uint32_t> colours;
    const std::vector<int>& t = boxTriangles();
    // The list is flat, three corner indices to a triangle, so its length must be a multiple of
    // three or t[i + 2] reads past the end.
    for (size_t i = 0; i < t.size(); i += 3) colours.push_back(meanOf(t[i], t[i + 1], t[i + 2]));
    return colours;
}

// Dividing by 255 lets the import's conversion back to bytes land on the values that cornerColour
// gave, so the glTF cases can expect the same means that boxTriangleColours works out from the
// integers.
std::vector<float> cornerColoursAsFloats() {
    std::vector<float> floats;
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < 3; ++k) floats.push_back(static_cast<float>(cornerColour(v)[k]) / 255.0f);
    return floats;
}

std::vector<uint32_t> repeated(uint32_t colour, size_t count) {
    return std::vector<uint32_t>(count, colour);
}

const float PAINT[3] = {0.2f, 0.4f, 0.8f};  // 51, 102, 204
const float TEXTURED[3] = {1.0f, 0.5f, 0.25f};  // 255, 128, 64: halves round up
// White is expected to leave the look without colours, just as having no material does.
const float WHITE[3] = {1.0f, 1.0f, 1.0f};

// At most one of the two colour lists is filled in a case: triangleColours for a mesh,
// pointColours for a point cloud. Both are empty where the import should bring no colour.
struct ColourCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // the first is imported
    bool pointCloud;
    std::vector<uint32_t> triangleColours;
    std::vector<uint32_t> pointColours;
};

std::vector<ColourCase> colourCases() {
    // Points are not averaged: each keeps its own corner's colour, in vertex order.
    std::vector<uint32_t> cornersPacked;
    for (const auto& c : cornerColours()) cornersPacked.push_back(packed(c));
    // The material "plain" has a shininess but no Kd, which is what makes it a material without a
    // colour.
    const std::string mtl = "newmtl red\nKd 1 0 0\nnewmtl sky\nKd 0 0.5 1\nnewmtl plain\nNs 10\n";
    std::vector<uint32_t> objColours = repeated(packRgb(255, 0, 0), 4);
    // The box's first four triangles use "red" and the other eight "sky", whose Kd of 0 0.5 1
    // becomes (0, 128, 255) because 127.5 rounds up.
    for (int i = 4; i < 12; ++i) objColours.push_back(packRgb(0, 128, 255));
    return {
        {"vertex-coloured PLY", {{"box.ply", plyBox(cornerColours(), true)}}, false, plyTriangleColours(), {}},
        {"vertex-coloured glTF", {{"box.gltf", gltfBox(4, cornerColoursAsFloats(), nullptr, false)}}, false,
         boxTriangleColours(), {}},
        {"vertex colours before the material",
         {{"box.gltf", gltfBox(4, cornerColoursAsFloats(), PAINT, false)}}, false, boxTriangleColours(), {}},
        {"material-coloured glTF", {{"box.gltf", gltfBox(4, {}, PAINT, false)}}, false,
         repeated(packRgb(51, 102, 204), 12), {}},
        {"textured glTF: its base colour", {{"box.gltf", gltfBox(4, {}, TEXTURED, true)}}, false,
         repeated(packRgb(255, 128, 64), 12), {}},
        {"white glTF material", {{"box.gltf", gltfBox(4, {}, WHITE, false)}}, false, {}, {}},
        {"glTF without a material", {{"box.gltf", gltfBox(4, {}, nullptr, false)}}, false, {}, {}},
        {"OBJ with two materials", {{"box.obj", objBox("box.mtl", "red", "sky")}, {"box.mtl", mtl}}, false,
         objColours, {}},
        {"OBJ material without a colour", {{"box.obj", objBox("box.mtl", "plain", nullptr)}, {"box.mtl", mtl}},
         false, {}, {}},
        {"OBJ naming a material it does not define", {{"box.obj", objBox("", "paint", nullptr)}}, false, {}, {}},
        {"OBJ without materials", {{"box.obj", objBox("", nullptr, nullptr)}}, false, {}, {}},
        {"PLY without colours", {{"box.ply", plyBox({}, true)}}, false, {}, {}},
        {"coloured point cloud PLY", {{"points.ply", plyBox(cornerColours(), false)}}, true, {}, cornersPacked},
        {"point cloud PLY", {{"points.ply", plyBox({}, false)}}, true, {}, {}},
        {"glTF points of a material", {{"points.gltf", gltfBox(0, {}, PAINT, false)}}, true, {},
         repeated(packRgb(51, 102, 204), 8)},
        {"glTF points", {{"points.gltf", gltfBox(0, {}, nullptr, false)}}, true, {}, {}},
    };
}

class ModelColours : public testing::TestWithParam<ColourCase> {};

TEST_P(ModelColours, ComeWithTheModel) {
    const ColourCase& c = GetParam();
    ScratchFolder folder;
    for (const auto& [name, bytes] : c.files) folder.write(name, bytes);
    ImportResult result;
    std::string error;
    // An assertion rather than an expectation: after a failed import the checks below would only
    // add noise to the error printed here.
    ASSERT_TRUE(importMeshFile(folder.file(c.files[0].first), {}, result, error)) << error;
    EXPECT_EQ(result.look.pointCloud, c.pointCloud);
    if (c.pointCloud) {
        EXPECT_EQ(result.model.vertices.size(), 8u);
        EXPECT_TRUE(result.model.triangles.empty());
    } else {
        // Six quads of two triangles each.
        EXPECT_EQ(result.model.triangles.size(), 12u);
    }
    // Both lists are compared in each case, so colours that land in the wrong list fail the test
    // too.
    EXPECT_EQ(result.look.triangleColours, c.triangleColours);
    EXPECT_EQ(result.look.pointColours, c.pointColours);
}

INSTANTIATE_TEST_SUITE_P(Files, ModelColours, testing::ValuesIn(colourCases()),
                         [](const testing::TestParamInfo<ColourCase>& info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name, and the names must differ after the replacement:
                             // "vertex-coloured PLY" becomes vertex_coloured_PLY. The cast is
                             // needed because isalnum is undefined for negative values.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// No mesh placed at all: neither a model nor a point cloud, and said so plainly.
TEST(ModelColours, AFileOfNodesAloneHoldsNoTrianglesAndNoPoints) {
    ScratchFolder folder;
    const std::string path = folder.write(
        "nodes.gltf", R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"empty"}]})");
    ImportResult result;
    std::string error;
    EXPECT_FALSE(importMeshFile(path, {}, result, error));
    EXPECT_EQ(error, "the input holds no triangles and no points");
}

TEST(ColourChannel, ValuesOfOneAreRoundedHalfUpAndHeldToABytesRange) {
    // The cases sit on both sides of a rounding step: 0.0019 * 255 is 0.4845 and gives 0, while
    // 0.002 * 255 is 0.51 and gives 1. Values beyond 0 and 1 are held to the ends.
    const std::pair<float, int> cases[] = {
        {0.0f, 0},         {-0.5f, 0},       {1.0f, 255},     {7.5f, 255},          {0.5f, 128},
        {0.6f, 153},       {0.85f, 217},     {1.0f / 255.0f, 1}, {254.0f / 255.0f, 254}, {0.0019f, 0},
        {0.002f, 1},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(channelByte(value), expected) << value;
    // NaN compares false with everything, so a plain range check can let it through, and
    // converting it to an integer is undefined; it has to come out as 0.
    EXPECT_EQ(channelByte(std::nanf("")), 0);
}

}  // namespace
