// drawFrame and renderFrame: both buffers cleared every frame, the view taken from the
// camera without changing it, the surface locked around the drawing where SDL requires it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "render/frame.h"
#include "render_fixture.h"
#include "support/cameras.h"

namespace {

// A square of side 200 in the plane z = 0, facing the starting camera at (0, 0, -500):
// on the screen it covers columns 120 to 520 and rows 40 to 440 at depth 500.
void buildSquare(Mesh& mesh) {
    mesh.release();
    ASSERT_TRUE(mesh.allocateVertices(4));
    ASSERT_TRUE(mesh.allocateTriangles(2));
    mesh.setVertex(0, -100, -100, 0);
    mesh.setVertex(1, -100, 100, 0);
    mesh.setVertex(2, 100, -100, 0);
    mesh.setVertex(3, 100, 100, 0);
    const int32_t corners[] = {0, 1, 2, 3, 2, 1};
    std::memcpy(mesh.triangles, corners, sizeof corners);
}

class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        savedCamera_ = *g_camera;
        savedLight_ = *g_light;
        placeCameraAndLight();
        g_light->advance();
        buildSquare(*g_mesh);
    }
    void TearDown() override {
        g_mesh->release();
        *g_camera = savedCamera_;
        *g_light = savedLight_;
    }

private:
    Camera savedCamera_;
    OrbitLight savedLight_;
};

TEST_F(FrameTest, DrawsTheMeshThroughTheCamera) {
    OffscreenTarget target;
    drawFrame(target.surface);
    EXPECT_EQ(OffscreenTarget::depth(320, 240), 500u);
    EXPECT_NE(target.pixel(320, 240), 0u);
    const RowExtent middle = drawnExtent(240);
    EXPECT_EQ(middle.lo, 120);
    EXPECT_EQ(middle.hi, 520);
    EXPECT_TRUE(drawnExtent(39).empty());
    EXPECT_FALSE(drawnExtent(41).empty());
    EXPECT_TRUE(drawnExtent(440).empty());
    EXPECT_EQ(target.pixel(0, 0), 0u);
}

TEST_F(FrameTest, FrameWithNothingToDrawIsBlackWithClearedDepths) {
    struct Case {
        const char* what;
        Vector3 cameraPosition;
        Vector3 cameraForward;
    };
    const Case cases[] = {
        {"the square behind the camera", {0, 0, 500}, {0, 0, 1}},
        {"the square seen from behind", {0, 0, 500}, {0, 0, -1}},
        {"the square on the near limit", {0, 0, -5}, {0, 0, 1}},
    };
    OffscreenTarget target;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_camera->setPosition(c.cameraPosition.x, c.cameraPosition.y, c.cameraPosition.z);
        g_camera->setForward(c.cameraForward.x, c.cameraForward.y, c.cameraForward.z);
        target.clear(0xAB, 7);  // leftovers of an earlier frame
        drawFrame(target.surface);
        EXPECT_TRUE(nothingDrawn());
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x)
                ASSERT_EQ(target.pixel(x, y), 0u) << x << "," << y;
    }
    // A mesh without triangles.
    g_mesh->release();
    target.clear(0xAB, 7);
    drawFrame(target.surface);
    EXPECT_TRUE(nothingDrawn());
    EXPECT_EQ(target.pixel(639, 479), 0u);
}

TEST_F(FrameTest, OneFrameLeavesNoTraceInTheNext) {
    OffscreenTarget target;
    // The far frame on its own.
    g_camera->setPosition(0, 0, -1000);
    drawFrame(target.surface);
    const FrameSnapshot far = target.snapshot();
    ASSERT_EQ(OffscreenTarget::depth(320, 240), 1000u);

    // A near frame, then the far one again: the near square's pixels and its smaller
    // depths are gone.
    g_camera->setPosition(0, 0, -500);
    drawFrame(target.surface);
    g_camera->setPosition(0, 0, -1000);
    drawFrame(target.surface);
    EXPECT_TRUE(sameFrame(far, target.snapshot()));
}

TEST_F(FrameTest, EachFrameClearsWhatTheFrameBeforeDrew) {
    // Each frame after the one before, against the same frame drawn after the buffers were
    // forgotten (cleared whole): the square moved every way, grown, gone and back.
    struct Step {
        const char* what;
        Vector3 cameraPosition;
    };
    const Step steps[] = {
        {"the square in the middle", {0, 0, -500}},
        {"moved left and up", {150, -120, -500}},
        {"moved right and down", {-180, 130, -500}},
        {"grown past every edge", {0, 0, -150}},
        {"small and far", {0, 0, -3000}},
        {"out of sight", {5000, 0, -500}},
        {"back in the middle", {0, 0, -500}},
        {"reaching the last row and column", {-200, 150, -500}},
        {"small again", {0, 0, -3000}},
    };
    OffscreenTarget target;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        g_camera->setPosition(step.cameraPosition.x, step.cameraPosition.y, step.cameraPosition.z);
        drawFrame(target.surface);
        const FrameSnapshot afterTheLast = target.snapshot();
        target.clear(0xAB, 7);
        drawFrame(target.surface);
        EXPECT_TRUE(sameFrame(target.snapshot(), afterTheLast));
    }
}

TEST_F(FrameTest, CameraIsNotChanged) {
    // Axes of other lengths than 1, as turning leaves them.
    g_camera->forward = {0, 0, 2};
    g_camera->up = {0, 0.5, 0.001};
    g_camera->position = {0.1, -0.2, -480.3};
    const Camera before = *g_camera;
    OffscreenTarget target;
    drawFrame(target.surface);
    EXPECT_TRUE(sameCamera(before, *g_camera));
    EXPECT_FALSE(nothingDrawn());
}

TEST_F(FrameTest, SurfaceThatMustBeLockedIsDrawnWhileLocked) {
    // A software surface with a nonzero offset must be locked; SDL's lock then moves its
    // pixel pointer on by the offset, one row here, and the unlock moves it back. Drawn
    // while locked, the frame lands one row down and memory row 0 keeps its old bytes.
    OffscreenTarget target(SCREEN_WIDTH, SCREEN_HEIGHT + 1);
    target.clear(0xAB);
    void* const pixels = target.surface->pixels;
    target.surface->offset = target.surface->pitch;
    drawFrame(target.surface);
    target.surface->offset = 0;

    EXPECT_EQ(target.surface->locked, 0u);
    EXPECT_EQ(target.surface->pixels, pixels);
    EXPECT_EQ(target.pixel(0, 0), 0xABABABABu);
    EXPECT_EQ(target.pixel(0, 1), 0u);
    EXPECT_EQ(target.pixel(639, 480), 0u);
    EXPECT_NE(target.pixel(320, 241), 0u);
    EXPECT_EQ(OffscreenTarget::depth(320, 240), 500u);
}

TEST_F(FrameTest, RenderFramePresentsTheFrameInTheWindow) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Surface* window =
        SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_EQ(window->pitch, 2560);

    FrameSnapshot expected;
    {
        OffscreenTarget offscreen;
        drawFrame(offscreen.surface);
        expected = offscreen.snapshot();
    }
    SDL_Surface* const previous = g_screen;
    g_screen = window;
    renderFrame(g_screen);
    g_screen = previous;

    FrameSnapshot shown;
    shown.depths.assign(g_depthBuffer, g_depthBuffer + DEPTH_CELLS);
    shown.pixels.resize(DEPTH_CELLS);
    std::memcpy(shown.pixels.data(), window->pixels, DEPTH_CELLS * 4);
    EXPECT_TRUE(sameFrame(expected, shown));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
