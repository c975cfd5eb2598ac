// The regression guard: exact frames of a set of scenes, pinned as hashes of their pixels and
// depth cells. Every frame is made by the same scripted loop as ifsrender, so any change in
// the arithmetic, the order of the drawing or the depth test shows up as a changed hash.
//
// The hash is 64-bit FNV-1a (offset basis 0xcbf29ce484222325, prime 0x100000001b3) over
// the bytes: for the pixels R, G, B of every pixel as SDL_GetRGB gives them, row by row; for
// the depth buffer every cell as 4 little-endian bytes, in order.
//
// A hash may only change with a deliberate fix. To regenerate the table after one, run
//     IFSVIEW_REGRESSION_PRINT=1 BUILD/tests/regression/regression_tests
// and paste the printed lines over the table below; with IFSVIEW_REGRESSION_DUMP=DIR the
// run also writes every pinned frame as DIR/SCENE-FRAME.png to look at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/headless.h"
#include "io/ifs/ifs_writer.h"
#include "io/output/png_writer.h"
#include "render/frame.h"
#include "render/pixels.h"
#include "support/fnv1a.h"
#include "support/quiet_reader.h"
#include "support/scene_from_model.h"

namespace {

// ---- Meshes built here from exact values (no sin or cos), so they cannot drift ----

using Point = std::array<float, 3>;

// Adds triangle (a, b, c), wound so that the side facing `visible` is its front.
void addTriangle(IfsModel& model, int a, int b, int c, const Point& visible) {
    auto at = [&](int i) { return model.vertices[static_cast<size_t>(i)]; };
    const Point pa = at(a), pb = at(b), pc = at(c);
    double u[3], v[3];
    for (int k = 0; k < 3; ++k) {
        u[k] = static_cast<double>(pb[k]) - pa[k];
        v[k] = static_cast<double>(pc[k]) - pa[k];
    }
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    if (n[0] * visible[0] + n[1] * visible[1] + n[2] * visible[2] < 0) std::swap(b, c);
    model.triangles.push_back({a, b, c});
}

// A grid of (cols + 1) x (rows + 1) shared vertices point(i, j), two triangles per cell,
// the cells' diagonals alternating so that edges run in both directions.
void addSurface(IfsModel& model, int cols, int rows, const std::function<Point(int, int)>& point,
                const Point& visible) {
    const int first = static_cast<int>(model.vertices.size());
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) model.vertices.push_back(point(i, j));
    auto index = [&](int i, int j) { return first + j * (cols + 1) + i; };
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < cols; ++i) {
            const int a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1),
                      d = index(i, j + 1);
            if ((i + j) % 2) {
                addTriangle(model, a, b, c, visible);
                addTriangle(model, a, c, d, visible);
            } else {
                addTriangle(model, a, b, d, visible);
                addTriangle(model, b, c, d, visible);
            }
        }
    }
}

// A flat grid from corner o along edges eu (cols cells) and ev (rows cells).
void addPanel(IfsModel& model, Point o, Point eu, Point ev, int cols, int rows,
              const Point& visible) {
    addSurface(
        model, cols, rows,
        [&](int i, int j) {
            const float s = static_cast<float>(i) / static_cast<float>(cols);
            const float t = static_cast<float>(j) / static_cast<float>(rows);
            return Point{o[0] + s * eu[0] + t * ev[0], o[1] + s * eu[1] + t * ev[1],
                         o[2] + s * eu[2] + t * ev[2]};
        },
        visible);
}

// Hills: 32 x 32 cells over x, z in [-2, 2], two pyramids (the nearer one hides part of the
// farther) on a rippled ground below eye level, heights in steps of 1/64. The farther hill
// rises above eye level straight ahead, so flying forward goes into it and through it.
IfsModel makeTerrain() {
    IfsModel model{"terrain", {}, {}};
    addSurface(model, 32, 32,
               [](int i, int j) {
                   const int farHill = std::max(0, 12 - std::abs(i - 16) - std::abs(j - 24));
                   const int nearHill = std::max(0, 10 - std::abs(i - 24) - std::abs(j - 10));
                   const int ripple = (i * 3 + j * 5) % 4;
                   const int h = 4 * farHill + 5 * nearHill + ripple;
                   return Point{static_cast<float>(i - 16) / 8.0f,
                                -0.5f + static_cast<float>(h) / 64.0f,
                                static_cast<float>(j - 16) / 8.0f};
               },
               {0, 1, 0});
    return model;
}

// Panels that cut through one another, one of them 1/256 behind another with a different
// tessellation, so that the depth test decides pixel by pixel and cell values tie.
IfsModel makePanels() {
    IfsModel model{"panels", {}, {}};
    addPanel(model, {-2, -1.5f, -1}, {4, 0, 2}, {0, 3, 0}, 8, 6, {0, 0, -1});
    addPanel(model, {-2, -1.5f, 1.25f}, {4, 0, -2.5f}, {0, 3, 0}, 7, 5, {0, 0, -1});
    addPanel(model, {-2, -1.5f, -1 + 1.0f / 256}, {4, 0, 2}, {0, 3, 0}, 5, 3, {0, 0, -1});
    addPanel(model, {-2.5f, -0.25f, -1.5f}, {5, 0, 0}, {0, 0, 3}, 10, 6, {0, 1, 0});
    return model;
}

// A closed box of +-3 seen from inside: every wall faces the centre. Flying in puts the
// camera among walls that cross every screen edge.
IfsModel makeRoom() {
    IfsModel model{"room", {}, {}};
    const float r = 3;
    addPanel(model, {-r, -r, r}, {2 * r, 0, 0}, {0, 2 * r, 0}, 6, 6, {0, 0, -1});  // far
    addPanel(model, {-r, -r, -r}, {2 * r, 0, 0}, {0, 2 * r, 0}, 6, 6, {0, 0, 1});  // near
    addPanel(model, {-r, -r, -r}, {2 * r, 0, 0}, {0, 0, 2 * r}, 6, 6, {0, 1, 0});  // floor
    addPanel(model, {-r, r, -r}, {2 * r, 0, 0}, {0, 0, 2 * r}, 6, 6, {0, -1, 0});  // ceiling
    addPanel(model, {-r, -r, -r}, {0, 2 * r, 0}, {0, 0, 2 * r}, 6, 6, {1, 0, 0});  // left
    addPanel(model, {r, -r, -r}, {0, 2 * r, 0}, {0, 0, 2 * r}, 6, 6, {-1, 0, 0});  // right
    return model;
}

// A wall facing the start camera: its left half at z = -1 (world -100), its right half
// 1/1024 nearer. 78 steps forward bring the halves to depths 10 and 10.098, 79 steps put the
// left half exactly at the near limit (not drawn) and the right half just beyond it.
IfsModel makeWall() {
    IfsModel model{"wall", {}, {}};
    const float nearer = -1 + 1.0f / 1024;
    addPanel(model, {-4, -4, -1}, {4, 0, 0}, {0, 8, 0}, 8, 16, {0, 0, -1});
    addPanel(model, {0, -4, nearer}, {4, 0, 0}, {0, 8, 0}, 8, 16, {0, 0, -1});
    return model;
}

// Triangles with corners far outside the screen: two spanning far past both side edges
// (the second with columns near the 32-bit limit), one entirely beyond the right edge, one
// beyond the top, a sliver from far below to far above, and one so far out that its
// columns do not fit in 32 bits.
IfsModel makeFarOff() {
    IfsModel model{"faroff", {}, {}};
    auto add = [&](Point a, Point b, Point c) {
        const int first = static_cast<int>(model.vertices.size());
        model.vertices.insert(model.vertices.end(), {a, b, c});
        addTriangle(model, first, first + 1, first + 2, {0, 0, -1});
    };
    add({-1e5f, -0.5f, 0}, {1e5f, -0.25f, 0}, {0, 0.5f, 0});
    add({-1e6f, 0.75f, 0.5f}, {1.5e6f, 0.625f, 0.5f}, {0.25f, 1.125f, 0.5f});
    add({50, -0.5f, 0}, {60, -0.5f, 0}, {55, 0.5f, 0});
    add({-1, 1e4f, 0}, {1, 1e4f, 0}, {0, 1e4f + 1, 0});
    add({-0.125f, -1e3f, 1}, {0.125f, -1e3f, 1}, {0, 1e3f, 1});
    add({1e9f, -1, 0}, {1e9f, 1, 0}, {-1, 0, 0});
    add({-1, -1.5f, -0.5f}, {1, -1.5f, -0.5f}, {0, -0.75f, -0.5f});
    return model;
}

const std::map<std::string, std::function<IfsModel()>>& builtMeshes() {
    static const std::map<std::string, std::function<IfsModel()>> meshes = {
        {"terrain", makeTerrain}, {"panels", makePanels}, {"room", makeRoom},
        {"wall", makeWall},       {"faroff", makeFarOff},
    };
    return meshes;
}

// Sets the scene up with the mesh read from its file, as ifsrender does: a built mesh is
// written to a file of its own first, any other name is one of the bundled samples that the
// build writes.
bool loadScene(const std::string& mesh) {
    const auto built = builtMeshes().find(mesh);
    if (built == builtMeshes().end())
        return setUpSceneQuietly(std::string(SAMPLE_DIR) + "/" + mesh + ".ifs") == 0;
    return setUpSceneFromModel(built->second());
}

// ---- Frame hashes ----

uint64_t hashPixels(SDL_Surface* surface) {
    Fnv1a hash;
    for (int y = 0; y < surface->h; ++y) {
        for (int x = 0; x < surface->w; ++x) {
            Uint8 r, g, b;
            getPixel(surface, x, y, &r, &g, &b);
            hash.add(r);
            hash.add(g);
            hash.add(b);
        }
    }
    return hash.value;
}

uint64_t hashDepth() {
    Fnv1a hash;
    for (int i = 0; i < DEPTH_CELLS; ++i)
        for (int b = 0; b < 4; ++b) hash.add(static_cast<uint8_t>(g_depthBuffer[i] >> (8 * b)));
    return hash.value;
}

// ---- The pinned scenes ----

struct Pin {
    uint64_t frame;  // counted from 1 along the script
    uint64_t pixels;
    uint64_t depth;
};

struct Scene {
    const char* name;
    const char* mesh;  // a built mesh or a bundled sample
    const char* keys;  // the key script; the run takes exactly its iterations
    std::vector<Pin> pins;
};

// The samples from the start and after turns; the sphere and the hills flown into and
// through (the last frames before and at the near limit, and empty ones past it); turns in
// all three axes over the hills, among the crossing panels and inside the room; the wall at
// and just beyond the near limit, straight on and at a slant with the cut across the screen;
// triangles far off screen, also after turns that leave nothing in view.
// clang-format off
const Scene SCENES[] = {
    {"cube_start", "cube", "-*1",
     {{1, 0xb327ec65bfd12325, 0xf7bcf08097e564ee}}},
    {"sphere_start", "sphere", "-*1",
     {{1, 0x3fd6c1eeb103183a, 0x8f9146958aad5234}}},
    {"torus_start", "torus", "-*1",
     {{1, 0xe2eff4eb8ce173e8, 0x508cc4ccb5319502}}},
    {"torus_turns", "torus", "q*40,up*5,w*20,left+z*6",
     {{65, 0x32d9f78ee32d026f, 0x72499bca8a0e9d29},
      {71, 0xa816ccf1b0e28073, 0x4022c99d442ee730}}},
    {"sphere_fly_through", "sphere", "w*120",
     {{40, 0x5ada36b63ab8841a, 0xe5f0cc6b0bdb4cfd},
      {75, 0x0483022e8bb6fb25, 0xee33d6bf2827e7c6},
      {78, 0xf97c848f5b04bf25, 0xa8b07b2f42b57694},
      {79, 0x4bd87a07a4536325, 0xbd1739874b472325}}},
    {"terrain_start", "terrain", "-*1",
     {{1, 0x4759781b80c27d6f, 0x0040347486219f82}}},
    {"terrain_fly_through", "terrain", "w*120",
     {{40, 0x9f0d278cbad66234, 0x2969449ce9006d4f},
      {80, 0x615801945cf5eb6b, 0xafb76e6dc1dd3825},
      {90, 0x1e73cc7d77bc2224, 0x2ccbaf7502d5370a},
      {100, 0x79e0526a274d0fc2, 0x7c2eba61a76271ab},
      {120, 0x4bd87a07a4536325, 0xbd1739874b472325}}},
    {"terrain_turns", "terrain", "q*20,up*4,left+z*8,w*28",
     {{24, 0xa7504ae7511b1837, 0xc5bf3b5b76234100},
      {32, 0xc02c4bee695bbb85, 0x128c6a27790cf6fb},
      {44, 0xac7bd8b3d887968d, 0x9132efb6d9013eb7}}},
    {"panels_start", "panels", "-*1",
     {{1, 0x66989786a188343b, 0x1e5e5be8767da607}}},
    {"panels_fly_turn", "panels", "w*50,right+c*5,down*3",
     {{50, 0x3db8c5850b75056d, 0x39e1f8c3f8fb070f},
      {55, 0xd06ed77b0987d6e5, 0x97f42c3c3ec9135b},
      {58, 0x15964ba76a963bf7, 0x80a98e7992817dc4}}},
    {"room_start", "room", "-*1",
     {{1, 0xc9d3061ccba074b4, 0x8c55cebf0d6e5d3e}}},
    {"room_inside", "room", "w*100,up*5,left*10,z*10,c+down+right*10,w*20",
     {{100, 0x7ccb31a79e7b423d, 0x79c3edd5842cc8f2},
      {105, 0xc4e49019896fcf97, 0x4e04e90044d06b25},
      {115, 0x68e656c83cfc17b4, 0x0db3096d6b273f13},
      {125, 0x8f71d84a6f25217d, 0x1d5c2ff384bcbdbd},
      {135, 0x94cbec82a4f6c1f9, 0x9f5a752241343231},
      {145, 0x0bda451c046b006a, 0xedaa5ee44757b7cb},
      {155, 0xa59545b3670f1d1b, 0xdb8be09887895626}}},
    {"wall_near_limit", "wall", "-*20,w*78,-*1,w*1",
     {{98, 0x1ec139b8e02f4be5, 0x6646702dffa038c6},
      {100, 0x1529afb06b3edc65, 0xde12c9fdb1d8ed25}}},
    {"wall_slanted", "wall", "-*35,d*73,left*10,up*2,w*114",
     {{215, 0x2a8f7f8bc573e55b, 0xdcc5a64119e30cc3},
      {221, 0x2eecb6e1fb3041f7, 0x801d649f676b489b},
      {225, 0x3fd073345c3811c2, 0xf29705fde74739e0},
      {227, 0xeddbea86545fb854, 0x0ef76d92db4d3a1d},
      {229, 0xae45cf10fb934acd, 0x215d6bb7c4a9597b},
      {231, 0x4bd87a07a4536325, 0xbd1739874b472325}}},
    {"faroff_start", "faroff", "-*1",
     {{1, 0x247f83aeaa289475, 0x6dfe818e174a062d}}},
    {"faroff_turns", "faroff", "left*3,down+right*4",
     {{3, 0x866815c86f2c6f44, 0x8012d4c5bd3c999d},
      {7, 0x4bd87a07a4536325, 0xbd1739874b472325}}},
};
// clang-format on

bool printMode() {
    const char* value = std::getenv("IFSVIEW_REGRESSION_PRINT");
    return value && *value && std::string(value) != "0";
}

class PinnedFrames : public testing::TestWithParam<Scene> {};

TEST_P(PinnedFrames, MatchTheirHashes) {
    const Scene& scene = GetParam();
    KeyScript script;
    ASSERT_EQ(parseKeyScript(scene.keys, script), "");
    ASSERT_TRUE(loadScene(scene.mesh)) << "cannot load the mesh " << scene.mesh;
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);

    const char* dumpDir = std::getenv("IFSVIEW_REGRESSION_DUMP");
    std::vector<Pin> seen;
    size_t next = 0;
    runScriptedLoop(script, script.totalCount, surface, [&](uint64_t frame) {
        if (next >= scene.pins.size() || scene.pins[next].frame != frame) return;
        seen.push_back({frame, hashPixels(surface), hashDepth()});
        if (dumpDir && *dumpDir)
            writePngFile(
                std::string(dumpDir) + "/" + scene.name + "-" + std::to_string(frame) + ".png",
                surface);
        ++next;
    });
    g_screen = nullptr;
    SDL_FreeSurface(surface);
    ASSERT_EQ(seen.size(), scene.pins.size()) << "a pinned frame lies past the script's end";

    if (printMode()) {
        // The scene's entry for the table, one pin per line.
        std::string entry = std::string("    {\"") + scene.name + "\", \"" + scene.mesh + "\", \"" +
                            scene.keys + "\",\n     {";
        for (size_t i = 0; i < seen.size(); ++i) {
            char text[80];
            std::snprintf(text, sizeof text, "{%" PRIu64 ", 0x%016" PRIx64 ", 0x%016" PRIx64 "}%s",
                          seen[i].frame, seen[i].pixels, seen[i].depth,
                          i + 1 < seen.size() ? ",\n      " : "}},\n");
            entry += text;
        }
        std::fputs(entry.c_str(), stdout);
        return;
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].pixels, scene.pins[i].pixels)
            << scene.name << " frame " << seen[i].frame << ": pixels changed";
        EXPECT_EQ(seen[i].depth, scene.pins[i].depth)
            << scene.name << " frame " << seen[i].frame << ": depth cells changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, PinnedFrames, testing::ValuesIn(SCENES),
                         [](const testing::TestParamInfo<Scene>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
