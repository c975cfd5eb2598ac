// Frames of other sizes than the window's, on scan-shaped meshes, against the plain
// reference rasterizer drawn at the same size: through drawFrame and split across threads
// by row bands (1 to 16), the camera held (still frames) and then flying in, in index order
// and in a drawing order, with and without slivers reaching far above the frame, and the
// plain build of the hot path on the same camera-space vertices. Sizes of odd sides, the
// smallest, a tall narrow one and 1920 x 1080.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/headless.h"
#include "render/drawing_order.h"
#include "render/frame.h"
#include "render/parallel_frame.h"
#include "render/raster.h"
#include "scan_mesh.h"
#include "support/scene_from_model.h"
#include "unit/reference_raster.h"

#ifndef SCAN_COMPARE_EVERY
#define SCAN_COMPARE_EVERY 1
#endif

namespace {

// The scan-shaped mesh, with slivers among its triangles when asked: slim triangles whose
// apex lies millions of rows above the frame and tens of millions of columns to one side,
// each crossing every band of rows, which a band below the top must reach with the very
// column that the walk from the apex, one addition a row, gives there.
IfsModel sceneModel(TriangleOrder order, bool slivers) {
    IfsModel model = makeScanMesh(order);
    if (!slivers) return model;
    constexpr int SLIVERS = 40;
    for (int i = 0; i < SLIVERS; ++i) {
        const float x = -1.2f + 0.06f * static_cast<float>(i);
        const int32_t base = static_cast<int32_t>(model.vertices.size());
        // At camera depth 205 from the start (world z -2.95, x 100 scale), y 4000 projects
        // two million rows above the centre and x 1e5 fifty million columns aside.
        model.vertices.push_back({static_cast<float>(i % 3 - 1) * 1.0e5f, 4000.0f, -2.95f});
        model.vertices.push_back({x + 0.013f, -0.8f, -0.2f});
        model.vertices.push_back({x, -0.8f, -0.2f});
        // Spread among the scan's triangles, as a scan's order would have them.
        const size_t at = (model.triangles.size() * static_cast<size_t>(i)) / SLIVERS;
        model.triangles.insert(model.triangles.begin() + static_cast<long>(at),
                               {base, base + 1, base + 2});
    }
    return model;
}

bool loadScene(TriangleOrder order, bool slivers) {
    return setUpSceneFromModel(sceneModel(order, slivers));
}

// 64-bit FNV-1a over a frame's pixel words and depth cells.
uint64_t hashOf(const uint32_t* pixels, size_t pitchWords, const uint32_t* depth, FrameSize size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    auto add = [&](uint32_t word) {
        for (int b = 0; b < 4; ++b) {
            hash ^= (word >> (8 * b)) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    };
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) add(pixels[static_cast<size_t>(y) * pitchWords + x]);
    for (size_t i = 0; i < size.cells(); ++i) add(depth[i]);
    return hash;
}

uint64_t hashOf(const FrameTarget& frame) {
    return hashOf(static_cast<const uint32_t*>(frame.surface->pixels),
                  static_cast<size_t>(frame.surface->pitch) / 4, frame.depthCells, frame.size);
}

// Where a frame differs from the reference: the number of cells and the first one.
std::string differences(const uint32_t* pixels, size_t pitchWords, const uint32_t* depth,
                        const ReferenceFrame& reference) {
    int wrong = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            const size_t cell = static_cast<size_t>(y) * reference.width + x;
            if (pixels[static_cast<size_t>(y) * pitchWords + x] == reference.pixels[cell] &&
                depth[cell] == reference.depth[cell])
                continue;
            if (wrong++ == 0) firstX = x, firstY = y;
        }
    if (wrong == 0) return "";
    return std::to_string(wrong) + " cells differ, the first at (" + std::to_string(firstX) + ", " +
           std::to_string(firstY) + ")";
}

struct SizeCase {
    const char* name;
    FrameSize size;
};

const SizeCase SIZES[] = {
    {"odd_sides", {641, 479}},
    {"small_odd", {333, 97}},
    {"smallest", {16, 16}},
    {"tall_narrow", {37, 1001}},
    {"full_hd", {1920, 1080}},
};

// Held (the first frame drawn whole, the second whole and kept, the rest still), then
// flown in, turned across the frame's edges and through the blobs.
const char* const FLIGHT = "-*3,w*4,left*2,w*10,up+z*3,w*20";

const unsigned THREADS[] = {2, 3, 7, 16};

class FrameSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(FrameSizes, MatchTheReferenceOnOneThreadAndInBands) {
    const FrameSize size = GetParam().size;
    KeyScript script;
    ASSERT_EQ(parseKeyScript(FLIGHT, script), "");
    struct Scene {
        TriangleOrder order;
        bool slivers;
    };
    for (const Scene scene : {Scene{TriangleOrder::Coherent, false},
                              Scene{TriangleOrder::Scattered, false},
                              Scene{TriangleOrder::Scattered, true}}) {
        const TriangleOrder order = scene.order;
        SCOPED_TRACE(scanMeshName(order) + (scene.slivers ? " with slivers" : ""));
        ASSERT_TRUE(loadScene(order, scene.slivers));
        OffscreenFrame frame;
        ASSERT_EQ(frame.create(size), "");
        const FrameTarget target = frame.target();
        const size_t pitchWords = static_cast<size_t>(target.surface->pitch) / 4;

        // One thread, every compared frame against the reference, in both builds; the
        // hash of every frame kept for the threads.
        std::vector<uint64_t> hashes;
        std::vector<uint32_t> plainPixels(size.cells()), plainDepth(size.cells()),
            plainOwners(size.cells());
        ReferenceFrame reference(size.width, size.height);
        runScriptedLoop(script, script.totalCount, target, [&](uint64_t k) {
            hashes.push_back(hashOf(target));
            // The slivers' millions of rows make the reference slow: it draws their first
            // frame (whose one-thread walk the differential tests pin), the threads below
            // every frame against the one thread.
            if (scene.slivers ? k != 1
                              : (k - 1) % SCAN_COMPARE_EVERY != 0 && k != script.totalCount)
                return;
            reference = ReferenceFrame(size.width, size.height);
            referenceMesh(reference, *g_mesh, g_light->position);
            EXPECT_EQ(differences(static_cast<const uint32_t*>(target.surface->pixels), pitchWords,
                                  target.depthCells, reference),
                      "")
                << rasterKernel().name << " build, frame " << k;
            std::fill(plainPixels.begin(), plainPixels.end(), 0u);
            RasterTarget plain{plainPixels.data(), 4 * static_cast<size_t>(size.width),
                               plainDepth.data(), target.surface->format};
            plain.size = size;
            plain.endRow = size.height;
            raster_plain::KERNEL.clearDepthCells(plain, DEPTH_CLEAR);
            plain.depthOwners = plainOwners.data();
            raster_plain::KERNEL.drawMeshInDrawingOrder(plain, *g_mesh, g_light->position);
            EXPECT_EQ(differences(plainPixels.data(), size.width, plainDepth.data(), reference), "")
                << "plain build, frame " << k;
        });

        // Split by row bands: every frame the one-thread frame.
        for (const unsigned threads : THREADS) {
            ASSERT_TRUE(loadScene(order, scene.slivers));
            ParallelFrame parallel(threads);
            std::vector<uint64_t> split;
            runScriptedLoop(script, script.totalCount, target,
                            [&](uint64_t) { split.push_back(hashOf(target)); }, nullptr,
                            &parallel);
            ASSERT_EQ(split.size(), hashes.size());
            for (size_t k = 0; k < split.size(); ++k)
                EXPECT_EQ(split[k], hashes[k]) << threads << " threads, frame " << k + 1;
        }
        g_screen = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameSizes, testing::ValuesIn(SIZES),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
