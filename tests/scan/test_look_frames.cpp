// The looks a file can ask for, guarded on scan-shaped meshes: every frame of a flight with
// pauses (so that still frames are drawn where IFSVIEW_STILL allows them) against the
// reference rasterizer, cell by cell, on one thread and split across four, and the plain
// build of the hot path on the same camera-space vertices.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/globals.h"
#include "app/headless.h"
#include "render/frame.h"
#include "render/frame_look.h"
#include "render/parallel_frame.h"
#include "render/raster.h"
#include "render/smooth_shading.h"
#include "io/foreign/mesh_file.h"
#include "scan_mesh.h"
#include "support/look_files.h"
#include "support/scene_from_model.h"
#include "support/shapes.h"
#include "support/scratch_folder.h"
#include "unit/reference_look.h"
#include "unit/reference_raster.h"

namespace {

// The look decides three things that have to agree: what loadLook() sets on the mesh and the
// frame, which reference drawing referenceFrame() picks, and the crease angle the tests give
// referenceCornerNormals(), 60 for Smooth and 25 for SmoothColours.
enum class Look {
    Colours,              // every triangle a colour of its own
    ColoursOnBackground,  // and the pixels nothing drew in a colour
    Points,               // the vertices alone, as a point cloud, in the points' grey
    ColouredPoints,       // each point a colour of its own, squares of 5 on a background
    Smooth,               // smooth shading, the default crease
    SmoothColours,        // smooth shading of coloured triangles, a narrow crease, a background
};

// With threads at 1 the scripted loop gets no ParallelFrame at all; any larger count draws through
// one.
struct LookCase {
    Look look;
    TriangleOrder order;
    unsigned threads;
};

// These strings become part of the test names, so each must be unique and hold only letters,
// digits and underscores, as GoogleTest demands.
const char* lookName(Look look) {
    switch (look) {
        case Look::Colours: return "colours";
        case Look::ColoursOnBackground: return "colours_background";
        case Look::Points: return "points";
        case Look::ColouredPoints: return "coloured_points";
        case Look::Smooth: return "smooth";
        case Look::SmoothColours: return "smooth_colours";
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler can
    // warn when a new look is left out of the switch.
    return "";
}

// Written as 0xRRGGBB. The three channels differ (0x3A, 0x5F, 0x9C), so two of them swapped on the
// way to the pixels would show up as a mismatch.
constexpr uint32_t BACKGROUND = 0x3A5F9C;

// A colour for each triangle from an integer hash, all channels used, white and black among
// them now and then.
std::vector<uint32_t> triangleColours(uint32_t count) {
    std::vector<uint32_t> colours(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The products are meant to wrap at 32 bits; unsigned arithmetic makes that well defined
        // and the same on every machine.
        uint32_t h = i * 0x9E3779B1u;
        h ^= h >> 15;
        h *= 0x85EBCA77u;
        h ^= h >> 13;
        // The test for 97 comes first, so index 0 and index 8633 (89 * 97) are white, while 89 and
        // 178 are black. Everything else keeps the low 24 bits of its hash.
        colours[i] = i % 97 == 0 ? 0xFFFFFF : i % 89 == 0 ? 0x000000 : h & 0xFFFFFF;
    }
    return colours;
}

// Builds the scene anew, then sets the look in two places: the colours and the point flag on
// g_mesh, the background and the point size in the global g_frameLook. Values a look does not
// mention stay as they were, so g_frameLook must hold its defaults on entry; the fixtures reset it
// after each test. Only the look and the order are read here, not the thread count. False means
// that the scene or the smooth shading could not be set up.
bool loadLook(const LookCase& c) {
    if (!setUpSceneFromModel(makeScanMesh(c.order))) return false;
    if (c.look == Look::Points || c.look == Look::ColouredPoints) {
        // The scan's vertices as a point cloud, as the import makes one of a file of vertices.
        g_mesh->allocateTriangles(0);
        // This flag is what sends referenceFrame() to the points instead of the triangles.
        g_mesh->look.pointCloud = true;
        if (c.look == Look::ColouredPoints) {
            // One colour per vertex, since every vertex is a point here; the triangle looks below
            // need one per triangle instead.
            g_mesh->look.pointColours = triangleColours(g_mesh->vertexCount);
            g_frameLook.pointSize = 5;
            g_frameLook.background = BACKGROUND;
        }
        return true;
    }
    // Returns before any triangle colours are set, so this look shades the mesh without them. The
    // angle has to match the one the tests pass to referenceCornerNormals(), or the two sides
    // would smooth across different edges.
    if (c.look == Look::Smooth) return prepareSmoothShading(*g_mesh, 60.0);
    // Colours go by a triangle's index in the mesh, not by its shape, so the coherent and the
    // scattered mesh are painted differently.
    g_mesh->look.triangleColours = triangleColours(g_mesh->triangleCount);
    if (c.look == Look::ColoursOnBackground || c.look == Look::SmoothColours) g_frameLook.background = BACKGROUND;
    if (c.look == Look::SmoothColours) return prepareSmoothShading(*g_mesh, 25.0);
    return true;
}

// Draws the expected frame from the current globals: mesh, light and frame look. It therefore has
// to be called from the loop's callback, while these still stand as they did for the frame just
// drawn. Null normals ask for flat triangles.
ReferenceFrame referenceFrame(const std::vector<Vector3>* smoothNormals = nullptr,
                              FrameSize size = {SCREEN_WIDTH, SCREEN_HEIGHT}) {
    ReferenceFrame reference(size.width, size.height);
    // The background is optional, and it is its presence that is tested, so black (0) would count
    // as a background too. The fill comes before the drawing, which then covers it where something
    // is in view; depth cells are left alone.
    if (g_frameLook.background) {
        const uint32_t rgb = *g_frameLook.background;
        std::fill(reference.pixels.begin(), reference.pixels.end(),
                  referenceColour(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF));
    }
    // Point clouds are tested first because a caller may pass normals for every look: for points
    // that is a pointer to an empty vector, which must not reach the smooth drawing.
    if (g_mesh->look.pointCloud)
        referencePoints(reference, *g_mesh, g_frameLook.pointSize);
    else if (smoothNormals)
        referenceSmoothMesh(reference, *g_mesh, *smoothNormals, g_light->position);
    else
        referenceMesh(reference, *g_mesh, g_light->position);
    return reference;
}

// Cells whose pixel or depth cell differs from the reference, and the first of them.
std::string differences(const Uint32* pixels, const uint32_t* depths, const ReferenceFrame& reference) {
    // One running index serves pixels and depth cells alike, so the pixels must lie row after row
    // with no padding. Callers with another pitch or size need sizedDifferences().
    int wrong = 0, first = -1;
    for (int i = 0; i < DEPTH_CELLS; ++i) {
        if (pixels[i] == reference.pixels[i] && depths[i] == reference.depth[i]) continue;
        // The old count is compared, so only the first mismatch in row order is kept for the
        // message.
        if (wrong++ == 0) first = i;
    }
    if (wrong == 0) return "";
    return std::to_string(wrong) + " cells differ, first at (" + std::to_string(first % SCREEN_WIDTH) +
           ", " + std::to_string(first / SCREEN_WIDTH) + ")";
}

// GoogleTest finds this overload through the argument's namespace and uses it to describe the
// parameter in failure messages, in place of a dump of its bytes.
void PrintTo(const LookCase& c, std::ostream* out) {
    *out << lookName(c.look) << " " << scanMeshName(c.order) << " on " << c.threads << " threads";
}

class LookFrames : public testing::TestWithParam<LookCase> {
protected:
    // g_frameLook is global and outlives the test. Without the reset a background or a point size
    // would carry over into the next one; TearDown also runs when an ASSERT has ended the test
    // early.
    void TearDown() override { g_frameLook = FrameLook{}; }
};

// Each frame of the flight is compared as soon as it is drawn: first the surface and g_depthBuffer
// as the program's own kernel left them, then, where that kernel is not the plain one, a second
// drawing of the same frame by the plain kernel. Both are held against one reference frame.
TEST_P(LookFrames, MatchTheReference) {
    const LookCase& c = GetParam();
    ASSERT_TRUE(loadLook(c));
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    // differences() and the plain target below both take the rows to be exactly SCREEN_WIDTH words
    // apart.
    ASSERT_EQ(surface->pitch, SCREEN_WIDTH * 4);
    auto parallel = std::make_unique<ParallelFrame>(c.threads);
    const bool smooth = c.look == Look::Smooth || c.look == Look::SmoothColours;
    // Worked out once, before the flight, and used for every frame. The looks without smooth
    // shading get an empty vector, which is not passed on below.
    const std::vector<Vector3> normals =
        smooth ? referenceCornerNormals(*g_mesh, c.look == Look::Smooth ? 60.0 : 25.0) : std::vector<Vector3>{};
    // Held still while the light goes round, flown in, turned, held again.
    KeyScript script;
    // 5 + 12 + 4 + 3 + 3 + 4 + 6 = 37 frames.
    ASSERT_EQ(parseKeyScript("-*5,w*12,-*4,left*3,up+z*3,-*4,s*6", script), "");
    // Mismatches are gathered and reported only after the cleanup, one failure for each differing
    // frame and build.
    std::vector<std::string> mismatches;
    std::vector<Uint32> pixels(DEPTH_CELLS);
    std::vector<uint32_t> depths(DEPTH_CELLS);
    runScriptedLoop(script, script.totalCount, surface, [&](uint64_t frame) {
        const ReferenceFrame reference = referenceFrame(smooth ? &normals : nullptr);
        // Two empty frames would agree with each other, so the first one must show more than 5000
        // drawn cells for the comparison to mean anything.
        if (frame == 1) {
            EXPECT_GT(std::count_if(reference.depth.begin(), reference.depth.end(),
                                    [](uint32_t cell) { return cell != DEPTH_CLEAR; }),
                      5000)
                << "the first frame shows too little to guard anything";
        }
        const std::string drawn = differences(static_cast<const Uint32*>(surface->pixels), g_depthBuffer, reference);
        if (!drawn.empty()) mismatches.push_back("frame " + std::to_string(frame) + ": " + drawn);
        // When the running kernel is already the plain one, drawing again would only repeat the
        // comparison above. The return ends this frame's callback, not the flight.
        if (&rasterKernel() == &raster_plain::KERNEL) return;
        // The plain build on the same camera-space vertices, into buffers of its own.
        RasterTarget target{pixels.data(), SCREEN_WIDTH * 4, depths.data(), surface->format};
        // The buffers are shared by all frames of the flight, so depth and pixels are both reset
        // before each drawing; cells left from the last frame would otherwise hide nearer or
        // farther triangles of this one.
        raster_plain::KERNEL.clearDepthCells(target, DEPTH_CLEAR);
        std::fill(pixels.begin(), pixels.end(), g_frameLook.background ? backgroundWord(surface->format) : 0);
        static std::vector<uint32_t> owners(DEPTH_CELLS);
        target.depthOwners = owners.data();
        if (g_mesh->look.pointCloud) return;  // the points are drawn by one build alone
        raster_plain::KERNEL.drawMeshInDrawingOrder(target, *g_mesh, g_light->position);
        const std::string plain = differences(pixels.data(), depths.data(), reference);
        if (!plain.empty()) mismatches.push_back("plain build, frame " + std::to_string(frame) + ": " + plain);
    }, nullptr, c.threads > 1 ? parallel.get() : nullptr);
    parallel.reset();
    // The global is cleared before the surface is freed, so that it cannot be left pointing at
    // freed memory.
    g_screen = nullptr;
    SDL_FreeSurface(surface);
    for (const std::string& m : mismatches) ADD_FAILURE() << m;
}

// Every combination: 6 looks * 2 orders * 2 thread counts = 24 cases.
std::vector<LookCase> lookCases() {
    std::vector<LookCase> cases;
    for (Look look : {Look::Colours, Look::ColoursOnBackground, Look::Points, Look::ColouredPoints, Look::Smooth,
                      Look::SmoothColours})
        for (TriangleOrder order : {TriangleOrder::Coherent, TriangleOrder::Scattered})
            for (unsigned threads : {1u, 4u}) cases.push_back({look, order, threads});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scans, LookFrames, testing::ValuesIn(lookCases()),
                         [](const testing::TestParamInfo<LookCase>& info) {
                             // Gives, for example, "colours_background_scan_scattered_4_threads".
                             return std::string(lookName(info.param.look)) + "_" +
                                    scanMeshName(info.param.order) + "_" +
                                    std::to_string(info.param.threads) + "_threads";
                         });

// ---- A sphere and a cube drawn smooth ----

struct ShapeCase {
    // More than a label: the test compares it with "sphere" to choose which bound on the grey
    // steps applies.
    const char* name;
    IfsModel model;
    unsigned threads;
};

void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name << " on " << c.threads << " threads"; }

// The grey of the frame's pixel (x, y) (the offscreen surface is 0x00RRGGBB); -1 where
// nothing drew.
int greyAt(SDL_Surface* surface, int x, int y) {
    // The depth cell decides, not the colour, so a pixel drawn black gives 0 and stays distinct
    // from an empty one. One byte is enough for the grey because these shapes have no colours,
    // which leaves the three channels equal.
    if (g_depthBuffer[y * SCREEN_WIDTH + x] == DEPTH_CLEAR) return -1;
    return static_cast<int>(static_cast<const Uint32*>(surface->pixels)[y * SCREEN_WIDTH + x] & 0xFF);
}

// The largest step in grey between two neighbouring drawn pixels of a row, away from the
// silhouette.
int largestStep(SDL_Surface* surface) {
    // Steps are taken along rows only: greys 120, 123, 131 side by side give steps of 3 and 8, so
    // 8 is kept.
    int largest = 0;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 2; x + 2 < SCREEN_WIDTH; ++x) {
            const int a = greyAt(surface, x, y), b = greyAt(surface, x + 1, y);
            if (greyAt(surface, x - 2, y) < 0 || greyAt(surface, x + 3, y) < 0 || a < 0 || b < 0) continue;
            largest = std::max(largest, std::abs(a - b));
        }
    return largest;
}

class SmoothShapeFrames : public testing::TestWithParam<ShapeCase> {};

// Two separate checks: every frame must equal the reference, and the picture itself must look
// smooth. The second does not depend on the reference, so it would still catch a mistake that both
// drawings share.
TEST_P(SmoothShapeFrames, MatchTheReference) {
    const ShapeCase& c = GetParam();
    ASSERT_TRUE(setUpSceneFromModel(c.model));
    ASSERT_TRUE(prepareSmoothShading(*g_mesh, 60.0));
    const std::vector<Vector3> normals = referenceCornerNormals(*g_mesh, 60.0);
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    auto parallel = std::make_unique<ParallelFrame>(c.threads);
    // Seen from above, left and in front, whole while the light goes round (where the
    // steps are measured), then flown into, past the frame's edges, and rolled.
    g_camera->setPosition(-120.0, 80.0, -480.0);
    // The position is -500 times this vector, so the camera looks straight at the world's origin.
    g_camera->setForward(0.24, -0.16, 0.96);
    KeyScript script;
    ASSERT_EQ(parseKeyScript("-*4,w*40,right*2,z*4,-*3", script), "");
    std::vector<std::string> mismatches;
    int steepest = 0;
    runScriptedLoop(script, script.totalCount, surface, [&](uint64_t frame) {
        const std::string drawn =
            differences(static_cast<const Uint32*>(surface->pixels), g_depthBuffer, referenceFrame(&normals));
        if (!drawn.empty()) mismatches.push_back("frame " + std::to_string(frame) + ": " + drawn);
        // The 4 goes with the "-*4" that opens the script: only the frames before the camera moves
        // are measured. Changing one means changing the other.
        if (frame <= 4) steepest = std::max(steepest, largestStep(surface));
    }, nullptr, c.threads > 1 ? parallel.get() : nullptr);
    parallel.reset();
    g_screen = nullptr;
    SDL_FreeSurface(surface);
    for (const std::string& m : mismatches) ADD_FAILURE() << m;
    // No facets on the sphere: the grey moves by a few levels at most from pixel to pixel
    // (its flat frame, below, by a dozen and more); the cube's faces meet at an edge the
    // grey jumps across.
    if (std::string(c.name) == "sphere")
        EXPECT_LE(steepest, 4);
    else
        EXPECT_GE(steepest, 20);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SmoothShapeFrames,
                         testing::Values(ShapeCase{"sphere", shapes::sphere(10, 14), 1},
                                         ShapeCase{"sphere", shapes::sphere(10, 14), 3},
                                         ShapeCase{"cube", shapes::cube(), 1},
                                         ShapeCase{"cube", shapes::cube(), 3}),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.param.threads) +
                                    "_threads";
                         });

// The counterpart to the sphere's bound of 4 above: the same sphere, camera and first four frames,
// but without prepareSmoothShading(). It shows that the measure does see facets when they are
// there. Being a plain TEST, it takes no parameter and runs without the "Shapes/" prefix.
TEST(SmoothShapeFrames, FlatSphereShowsItsFacets) {
    ASSERT_TRUE(setUpSceneFromModel(shapes::sphere(10, 14)));
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    g_camera->setPosition(-120.0, 80.0, -480.0);
    g_camera->setForward(0.24, -0.16, 0.96);
    KeyScript script;
    ASSERT_EQ(parseKeyScript("-*4", script), "");
    runScriptedLoop(script, script.totalCount, surface);
    EXPECT_GE(largestStep(surface), 12);
    g_screen = nullptr;
    SDL_FreeSurface(surface);
}

// ---- Looks in frames of other sizes ----

// Where a sized frame differs from the reference.
std::string sizedDifferences(const FrameTarget& target, const ReferenceFrame& reference) {
    // Works like differences(), but with two indexes: surface rows are a pitch apart and may end
    // in padding, while the depth cells are packed at the frame's width.
    const uint32_t* pixels = static_cast<const uint32_t*>(target.surface->pixels);
    const size_t pitchWords = static_cast<size_t>(target.surface->pitch) / 4;
    int wrong = 0, first = -1;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            const size_t cell = static_cast<size_t>(y) * reference.width + x;
            if (pixels[static_cast<size_t>(y) * pitchWords + x] == reference.pixels[cell] &&
                target.depthCells[cell] == reference.depth[cell])
                continue;
            if (wrong++ == 0) first = static_cast<int>(cell);
        }
    if (wrong == 0) return "";
    // The packed index turns back into a position: at width 333, cell 1000 is (1, 3), since 3 *
    // 333 = 999.
    return std::to_string(wrong) + " cells differ, the first at (" + std::to_string(first % reference.width) +
           ", " + std::to_string(first / reference.width) + ")";
}

// Condenses a whole frame, pixels first and depth cells after, into one number, so that the split
// runs can be compared with the one-thread run without keeping every frame. The values are
// compared only within one run of the test.
uint64_t sizedHash(const FrameTarget& target) {
    uint64_t hash = 0xcbf29ce484222325ull;
    const uint32_t* pixels = static_cast<const uint32_t*>(target.surface->pixels);
    const size_t pitchWords = static_cast<size_t>(target.surface->pitch) / 4;
    auto add = [&](uint32_t word) {
        // Bytes are taken by shifting, lowest first, so the memory order of the machine does not
        // matter. The product wraps at 64 bits by design.
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((word >> (8 * b)) & 0xFF)) * 0x100000001b3ull;
    };
    // Only the visible width of each row is added; padding at a row's end is not part of the
    // picture and must not affect the hash.
    for (int y = 0; y < target.size.height; ++y)
        for (int x = 0; x < target.size.width; ++x) add(pixels[static_cast<size_t>(y) * pitchWords + x]);
    for (size_t i = 0; i < target.size.cells(); ++i) add(target.depthCells[i]);
    return hash;
}

// No thread count here: the test itself runs each case on 1, 3 and 7 threads.
struct SizedLookCase {
    const char* name;
    Look look;
    FrameSize size;
};

void PrintTo(const SizedLookCase& c, std::ostream* out) { *out << c.name; }

class SizedLookFrames : public testing::TestWithParam<SizedLookCase> {
protected:
    void TearDown() override { g_frameLook = FrameLook{}; }
};

// On one thread against the reference, then split across 3 and 7 threads' bands against the
// one thread, flying in and across the frame's edges.
TEST_P(SizedLookFrames, MatchTheReferenceAndTheOneThreadFrames) {
    const SizedLookCase& c = GetParam();
    KeyScript script;
    ASSERT_EQ(parseKeyScript("-*2,w*6,left*2,w*10,up+z*3", script), "");
    // The thread count in this case is only a filler, as loadLook() does not read it.
    const LookCase look{c.look, TriangleOrder::Scattered, 1};
    ASSERT_TRUE(loadLook(look));
    const bool smooth = c.look == Look::Smooth || c.look == Look::SmoothColours;
    const std::vector<Vector3> normals =
        smooth ? referenceCornerNormals(*g_mesh, c.look == Look::Smooth ? 60.0 : 25.0) : std::vector<Vector3>{};
    OffscreenFrame frame;
    ASSERT_EQ(frame.create(c.size), "");
    const FrameTarget target = frame.target();
    std::vector<uint64_t> hashes;
    // The one-thread run does double duty: it is checked cell by cell against the reference, and
    // its hashes become the standard for the split runs. 2 + 6 + 2 + 10 + 3 = 23 frames.
    runScriptedLoop(script, script.totalCount, target, [&](uint64_t k) {
        hashes.push_back(sizedHash(target));
        EXPECT_EQ(sizedDifferences(target, referenceFrame(&normals, c.size)), "") << rasterKernel().name << " build, frame " << k;
    });
    // The 97 rows of the small frames divide evenly by neither 3 nor 7, so bands of unequal height
    // are covered as well.
    for (const unsigned threads : {3u, 7u}) {
        // Loading again starts the flight over from a fresh scene; otherwise the script would go
        // on from where the last run ended and no hash would match.
        ASSERT_TRUE(loadLook(look));
        ParallelFrame parallel(threads);
        std::vector<uint64_t> split;
        runScriptedLoop(script, script.totalCount, target, [&](uint64_t) { split.push_back(sizedHash(target)); },
                        nullptr, &parallel);
        // Checked before the loop below, which indexes both vectors with the same k.
        ASSERT_EQ(split.size(), hashes.size());
        // The vectors count from 0 and the script's frames from 1, hence k + 1 in the message.
        for (size_t k = 0; k < split.size(); ++k)
            EXPECT_EQ(split[k], hashes[k]) << threads << " threads, frame " << k + 1;
    }
    g_screen = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizedLookFrames,
                         testing::Values(SizedLookCase{"smooth_small_odd", Look::SmoothColours, {333, 97}},
                                         SizedLookCase{"smooth_tall_narrow", Look::SmoothColours, {37, 1001}},
                                         SizedLookCase{"smooth_full_hd", Look::Smooth, {1920, 1080}},
                                         SizedLookCase{"points_small_odd", Look::ColouredPoints, {333, 97}},
                                         SizedLookCase{"points_full_hd", Look::ColouredPoints, {1920, 1080}}),
                         [](const testing::TestParamInfo<SizedLookCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Small files with a look of their own, imported as the programs import them ----

struct LookFileCase {
    // The companions are written beside the main file under exactly these names, because the main
    // file refers to them by name, as box.obj does to box.mtl.
    const char* name;
    std::string file, bytes;
    std::vector<std::pair<std::string, std::string>> companions;
};

std::vector<LookFileCase> lookFileCases() {
    using namespace look_files;
    std::vector<std::array<int, 3>> corners;
    // All values stay within a byte: the first channel climbs from 3 to 220, the second falls from
    // 250 to 47, and the third wraps, so corner 3 gives 303 % 256 = 47. No two corners share a
    // colour.
    for (int v = 0; v < 8; ++v) corners.push_back({v * 31 + 3, 250 - v * 29, (v * 101) % 256});
    // The same colours as fractions from 0 to 1, flattened to three floats per corner, 24 in all;
    // 250 becomes about 0.98.
    std::vector<float> floats;
    for (const auto& c : corners)
        for (int k : c) floats.push_back(static_cast<float>(k) / 255.0f);
    static const float PAINT[3] = {0.9f, 0.35f, 0.1f};
    return {
        {"vertex_ply", "box.ply", plyBox(corners, true), {}},
        {"vertex_gltf", "box.gltf", gltfBox(4, floats, nullptr, false), {}},
        {"material_gltf", "box.gltf", gltfBox(4, {}, PAINT, false), {}},
        {"textured_gltf", "box.gltf", gltfBox(4, {}, PAINT, true), {}},
        {"material_obj", "box.obj", objBox("box.mtl", "red", "sky"),
         {{"box.mtl", "newmtl red\nKd 1 0 0\nnewmtl sky\nKd 0 0.5 1\n"}}},
        {"points_ply", "points.ply", plyBox(corners, false), {}},
        {"points_gltf", "points.gltf", gltfBox(0, {}, PAINT, false), {}},
    };
}

void PrintTo(const LookFileCase& c, std::ostream* out) { *out << c.name; }

class LookFileFrames : public testing::TestWithParam<std::tuple<LookFileCase, unsigned>> {
protected:
    void TearDown() override { g_frameLook = FrameLook{}; }
};

TEST_P(LookFileFrames, MatchTheReference) {
    const auto& [c, threads] = GetParam();
    ScratchFolder folder("look_file");
    const std::string path = folder.write(c.file, c.bytes);
    // Every companion has to be on disk before the import below, which may open it while reading
    // the main file.
    for (const auto& [name, bytes] : c.companions) folder.write(name, bytes);
    ASSERT_EQ(setupHeadlessScene([&](Mesh& mesh) { return loadMeshFile(mesh, path).ok; }), 0);
    // The reference reads its colours from the same g_mesh, so an import that lost them could
    // still match it frame for frame. Counting them here, one per point or one per triangle,
    // closes that gap.
    if (g_mesh->look.pointCloud)
        ASSERT_EQ(g_mesh->look.pointColours.size(), g_mesh->vertexCount);
    else
        ASSERT_EQ(g_mesh->look.triangleColours.size(), g_mesh->triangleCount);
    // Set after the load, so these values hold whatever the import left in the frame look. The
    // point size matters only to the files that come in as point clouds.
    g_frameLook.background = 0x102030;
    g_frameLook.pointSize = 9;
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    auto parallel = std::make_unique<ParallelFrame>(threads);
    KeyScript script;
    ASSERT_EQ(parseKeyScript("left*4,up*4,w*30,-*4,right*3,-*3", script), "");
    std::vector<std::string> mismatches;
    runScriptedLoop(script, script.totalCount, surface, [&](uint64_t frame) {
        // No normals are passed, so triangles are expected flat; point clouds are picked out by
        // the flag on the mesh.
        const std::string drawn =
            differences(static_cast<const Uint32*>(surface->pixels), g_depthBuffer, referenceFrame());
        if (!drawn.empty()) mismatches.push_back("frame " + std::to_string(frame) + ": " + drawn);
    }, nullptr, threads > 1 ? parallel.get() : nullptr);
    parallel.reset();
    g_screen = nullptr;
    SDL_FreeSurface(surface);
    for (const std::string& m : mismatches) ADD_FAILURE() << m;
}

// 7 files * 2 thread counts = 14 cases.
INSTANTIATE_TEST_SUITE_P(Files, LookFileFrames,
                         testing::Combine(testing::ValuesIn(lookFileCases()), testing::Values(1u, 3u)),
                         [](const testing::TestParamInfo<std::tuple<LookFileCase, unsigned>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "_threads";
                         });

}  // namespace
