// Still frames on scan-shaped meshes: with the camera held and the light going round, every
// frame drawn from the kept owners is the reference rasterizer's frame of that light, on one
// thread and split across threads, in index order and in a drawing order; and a stale
// owner planted in what was kept shows in that comparison.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/globals.h"
#include "app/headless.h"
#include "render/frame.h"
#include "render/parallel_frame.h"
#include "render/raster.h"
#include "render/still_frame.h"
#include "scan_mesh.h"
#include "support/scene_from_model.h"
#include "unit/reference_raster.h"

namespace {

bool loadScanMesh(TriangleOrder order) {
    return setUpSceneFromModel(makeScanMesh(order));
}

// Cells whose pixel or depth differs from the reference frame of the current light.
int cellsOffReference(SDL_Surface* surface) {
    ReferenceFrame reference;
    referenceMesh(reference, *g_mesh, g_light->position);
    const Uint32* pixels = static_cast<const Uint32*>(surface->pixels);
    int wrong = 0;
    for (int i = 0; i < DEPTH_CELLS; ++i)
        wrong += pixels[i] != reference.pixels[i] || g_depthBuffer[i] != reference.depth[i];
    return wrong;
}

struct StillCase {
    TriangleOrder order;
    unsigned threads;
};

class StillFrames : public testing::TestWithParam<StillCase> {
protected:
    void SetUp() override {
        if (stillMode() != StillMode::normal) GTEST_SKIP() << "IFSVIEW_STILL decides the frames";
        ASSERT_TRUE(loadScanMesh(GetParam().order));
        surface_ = createOffscreenSurface();
        ASSERT_NE(surface_, nullptr);
        ASSERT_EQ(surface_->pitch, SCREEN_WIDTH * 4);
        g_screen = surface_;
        parallel_ = std::make_unique<ParallelFrame>(GetParam().threads);
        // Turned a little, so that the frame is no view along an axis.
        g_camera->setPosition(-120.0, 80.0, -480.0);
        g_camera->setForward(0.24, -0.16, 0.96);
    }
    void TearDown() override {
        parallel_.reset();
        g_screen = nullptr;
        if (surface_) SDL_FreeSurface(surface_);
    }
    void draw() { parallel_->draw(surface_); }

    SDL_Surface* surface_ = nullptr;
    std::unique_ptr<ParallelFrame> parallel_;
};

TEST_P(StillFrames, LightGoingRoundGivesTheReferenceFrames) {
    for (int frame = 1; frame <= 6; ++frame) {
        g_light->advance();
        draw();
        // The first frame of the view is drawn whole, the second whole and kept, the rest
        // from what was kept.
        EXPECT_EQ(lastFrameWasStill(), frame >= 3) << "frame " << frame;
        EXPECT_EQ(cellsOffReference(surface_), 0) << "frame " << frame;
    }
    // The camera moves: drawn whole again, and right.
    g_camera->setPosition(-100.0, 80.0, -480.0);
    draw();
    EXPECT_FALSE(lastFrameWasStill());
    EXPECT_EQ(cellsOffReference(surface_), 0);
}

TEST_P(StillFrames, StaleOwnerIsCaught) {
    draw();
    draw();
    draw();
    ASSERT_TRUE(lastFrameWasStill());
    ASSERT_EQ(cellsOffReference(surface_), 0);
    // A written cell given the slot of another cell of a different colour, as a kept
    // frame that missed a change of owner would hold.
    std::vector<uint32_t>& slots = keptFrame().cellSlots();
    const Uint32* pixels = static_cast<const Uint32*>(surface_->pixels);
    int cell = -1, other = -1;
    for (int i = 0; i < DEPTH_CELLS && other < 0; ++i) {
        if (slots[i] == 0) continue;
        if (cell < 0)
            cell = i;
        else if (pixels[i] != pixels[cell])
            other = i;
    }
    ASSERT_GE(other, 0);
    slots[cell] = slots[other];
    draw();
    ASSERT_TRUE(lastFrameWasStill());
    EXPECT_EQ(cellsOffReference(surface_), 1);
}

INSTANTIATE_TEST_SUITE_P(Scans, StillFrames,
                         testing::Values(StillCase{TriangleOrder::Coherent, 1},
                                         StillCase{TriangleOrder::Scattered, 1},
                                         StillCase{TriangleOrder::Coherent, 4},
                                         StillCase{TriangleOrder::Scattered, 4}),
                         [](const testing::TestParamInfo<StillCase>& info) {
                             return scanMeshName(info.param.order) + "_" +
                                    std::to_string(info.param.threads) + "_threads";
                         });

}  // namespace
