// Drawing a mesh in another order than index order: which meshes get a drawing order, what
// it holds, and that frames drawn in it are the frames of index order, ties included.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "app/shared/app.h"
#include "support/address_limit.h"
#include "support/address_sanitizer.h"
#include "render/drawing_order.h"
#include "render/frame.h"
#include "render_fixture.h"

namespace {

// count triangles side by side in a strip (each shares an edge with the one before), in
// index order or shuffled with a fixed seed.
void buildStrip(Mesh& mesh, uint32_t count, bool shuffled) {
    mesh.release();
    ASSERT_TRUE(mesh.allocateVertices(count + 2));
    ASSERT_TRUE(mesh.allocateTriangles(count));
    for (uint32_t i = 0; i < count + 2; ++i)
        mesh.setVertex(static_cast<int32_t>(i), i * 0.001, (i % 2) * 0.01, 0.0);
    std::vector<uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(7));
    for (uint32_t k = 0; k < count; ++k) {
        const int32_t i = static_cast<int32_t>(order[k]);
        const int32_t corners[3] = {i, i + 1, i + 2};
        std::memcpy(mesh.triangles + 3 * k, corners, sizeof corners);
    }
}

// The drawing order holds every triangle once, with its own corners.
void expectPermutationOfTriangles(const Mesh& mesh) {
    ASSERT_TRUE(hasDrawingOrder(mesh));
    std::vector<bool> seen(mesh.triangleCount, false);
    for (uint32_t k = 0; k < mesh.triangleCount; ++k) {
        const uint32_t i = mesh.drawingIndex[k];
        ASSERT_LT(i, mesh.triangleCount);
        EXPECT_FALSE(seen[i]) << "triangle " << i << " twice";
        seen[i] = true;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(mesh.drawingCorners[3 * k + c], mesh.triangles[3 * i + c]);
    }
}

class DrawingOrderTest : public testing::Test {
protected:
    void TearDown() override { g_mesh->release(); }
};

TEST_F(DrawingOrderTest, IsChosenOnlyForLargeScatteredMeshes) {
    struct Case {
        const char* what;
        uint32_t triangles;
        bool shuffled;
        bool ordered;
    };
    const Case cases[] = {
        {"a small shuffled mesh", MIN_REORDERED_TRIANGLES - 1, true, false},
        {"a large coherent mesh", MIN_REORDERED_TRIANGLES + 1000, false, false},
        {"a large shuffled mesh", MIN_REORDERED_TRIANGLES + 1000, true, true},
    };
    Mesh& mesh = *g_mesh;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildStrip(mesh, c.triangles, c.shuffled);
        chooseDrawingOrder(mesh);
        EXPECT_EQ(hasDrawingOrder(mesh), c.ordered);
        if (c.ordered) expectPermutationOfTriangles(mesh);
    }
}

TEST_F(DrawingOrderTest, HoldsEveryTriangleWhateverTheVertices) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double x0, y0;
        int32_t badIndex;  // replaces the first corner of triangle 1 when not 0
    };
    const Case cases[] = {
        {"finite vertices", 0.0, 0.0, 0},
        {"a NaN vertex", nan, 0.0, 0},
        {"infinite vertices", inf, -inf, 0},
        {"a corner past the vertices", 0.0, 0.0, 1 << 30},
        {"a negative corner", 0.0, 0.0, -5},
    };
    Mesh& mesh = *g_mesh;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildStrip(mesh, 500, true);
        mesh.setVertex(0, c.x0, c.y0, 0.0);
        if (c.badIndex != 0) mesh.triangles[3] = c.badIndex;
        orderForDrawing(mesh);
        expectPermutationOfTriangles(mesh);
    }
}

TEST_F(DrawingOrderTest, GoesWhenTheTrianglesChange) {
    Mesh& mesh = *g_mesh;
    buildStrip(mesh, 100, true);
    orderForDrawing(mesh);
    ASSERT_TRUE(hasDrawingOrder(mesh));
    ASSERT_TRUE(mesh.allocateTriangles(100));
    EXPECT_FALSE(hasDrawingOrder(mesh));
    buildStrip(mesh, 100, true);
    orderForDrawing(mesh);
    mesh.release();
    EXPECT_FALSE(hasDrawingOrder(mesh));
}

// The address space the process has mapped, in bytes (0 when unknown).
size_t mappedBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long pages = 0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    return read ? pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

TEST_F(DrawingOrderTest, WithoutRoomForTheOrderTheMeshKeepsIndexOrder) {
    if (ADDRESS_SANITIZER) GTEST_SKIP() << "an address-space limit cannot hold under ASan";
    if (!addressSpaceLimitHolds()) GTEST_SKIP() << ADDRESS_LIMIT_IGNORED;
    // In a child: a mesh of two million triangles (the order needs 48 MB more), then an
    // address-space limit 16 MB above what is mapped.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Mesh mesh;
        buildStrip(mesh, 2000000, true);
        const rlimit limit{mappedBytes() + (16u << 20), mappedBytes() + (16u << 20)};
        if (limit.rlim_cur <= (16u << 20) || setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        orderForDrawing(mesh);
        _exit(hasDrawingOrder(mesh) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Many small triangles overlapping at depths of 500 to 503 from the starting camera,
// tilted every way so that their greys differ: most cells are reached by several
// triangles at the same depth cell value, which index order settles by the first.
void buildOverlappingLayers(Mesh& mesh, uint32_t count) {
    mesh.release();
    ASSERT_TRUE(mesh.allocateVertices(3 * count));
    ASSERT_TRUE(mesh.allocateTriangles(count));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> position(-1.0, 1.0), depth(0.0, 0.03),
        size(0.05, 0.2);
    for (uint32_t i = 0; i < count; ++i) {
        const double x = position(rng), y = position(rng), s = size(rng);
        const int32_t v = static_cast<int32_t>(3 * i);
        // Clockwise on the screen, so that the triangle faces the camera.
        mesh.setVertex(v, x, y, depth(rng));
        mesh.setVertex(v + 1, x, y + s, depth(rng));
        mesh.setVertex(v + 2, x + s, y, depth(rng));
        const int32_t corners[3] = {v, v + 1, v + 2};
        std::memcpy(mesh.triangles + 3 * i, corners, sizeof corners);
    }
    mesh.setScale(100.0);
}

// A drawing order with every pair of triangles the other way round: each tie is met by
// the later triangle first.
void setReversedOrder(Mesh& mesh) {
    const uint32_t n = mesh.triangleCount;
    mesh.drawingCorners.resize(3 * static_cast<size_t>(n));
    mesh.drawingIndex.resize(n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = n - 1 - k;
        mesh.drawingIndex[k] = i;
        std::memcpy(&mesh.drawingCorners[3 * k], mesh.triangles + 3 * i, 3 * sizeof(int32_t));
    }
}

class DrawingOrderFrames : public testing::Test {
protected:
    void SetUp() override {
        savedCamera_ = *g_camera;
        savedLight_ = *g_light;
        placeCameraAndLight();
        buildOverlappingLayers(*g_mesh, 6000);
    }
    void TearDown() override {
        g_mesh->release();
        *g_camera = savedCamera_;
        *g_light = savedLight_;
    }

    // The frames of a short flight with the camera turning, first in index order, then
    // in the drawing order made by makeOrder: every pixel and depth cell alike.
    template <class MakeOrder>
    void expectIndexOrderFrames(MakeOrder makeOrder) {
        OffscreenTarget target;
        Mesh& mesh = *g_mesh;
        std::vector<FrameSnapshot> expected;
        placeCameraAndLight();
        const Camera startCamera = *g_camera;
        const OrbitLight startLight = *g_light;
        for (int frame = 0; frame < FRAMES; ++frame) {
            step(frame);
            drawFrame(target.surface);
            expected.push_back(target.snapshot());
        }
        makeOrder(mesh);
        ASSERT_TRUE(hasDrawingOrder(mesh));
        *g_camera = startCamera;
        *g_light = startLight;
        for (int frame = 0; frame < FRAMES; ++frame) {
            step(frame);
            target.clear(0xAB, 7);  // the frame must not depend on what was there
            drawFrame(target.surface);
            EXPECT_TRUE(sameFrame(expected[frame], target.snapshot())) << "frame " << frame;
        }
    }

private:
    static constexpr int FRAMES = 6;
    static void step(int frame) {
        g_light->advance();
        if (frame > 0) g_camera->moveForward(60.0);
        if (frame > 2) g_camera->yaw(0.1);
    }
    Camera savedCamera_;
    OrbitLight savedLight_;
};

TEST_F(DrawingOrderFrames, MortonOrderDrawsTheIndexOrderFrames) {
    expectIndexOrderFrames([](Mesh& mesh) { orderForDrawing(mesh); });
}

TEST_F(DrawingOrderFrames, ReversedOrderDrawsTheIndexOrderFrames) {
    expectIndexOrderFrames(setReversedOrder);
}

TEST_F(DrawingOrderFrames, AFragmentAtTheClearedDepthIsNeverDrawn) {
    // Triangle 0 spans the whole screen at camera depth 2000000000.5, whose cell value is
    // DEPTH_CLEAR: in index order it never draws. The layers in front of it, drawn first
    // in reversed order, leave their indices in the owner cells; once the camera has moved
    // them off the screen, triangle 0 meets cleared cells whose owner cells hold larger
    // indices than its own, and must still not draw.
    Mesh& mesh = *g_mesh;
    const uint32_t layers = mesh.triangleCount;
    std::vector<Vector3> base(mesh.baseVertices, mesh.baseVertices + mesh.vertexCount);
    std::vector<int32_t> corners(mesh.triangles, mesh.triangles + 3 * layers);
    ASSERT_TRUE(mesh.allocateVertices(static_cast<uint32_t>(base.size()) + 3));
    ASSERT_TRUE(mesh.allocateTriangles(layers + 1));
    const double farZ = (2000000000.5 - 500.0) / 100.0;
    mesh.setVertex(0, -3e7, -3e7, farZ);
    mesh.setVertex(1, -3e7, 6e7, farZ);
    mesh.setVertex(2, 6e7, -3e7, farZ);
    for (size_t v = 0; v < base.size(); ++v)
        mesh.setVertex(static_cast<int32_t>(v + 3), base[v].x, base[v].y, base[v].z);
    mesh.triangles[0] = 0;
    mesh.triangles[1] = 1;
    mesh.triangles[2] = 2;
    for (size_t i = 0; i < corners.size(); ++i) mesh.triangles[3 + i] = corners[i] + 3;
    mesh.setScale(100.0);

    // The two frames in index order, then in reversed order.
    OffscreenTarget target;
    const Camera camera = *g_camera;
    const OrbitLight light = *g_light;
    FrameSnapshot afterMoving[2];
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) setReversedOrder(mesh);
        *g_camera = camera;
        *g_light = light;
        drawFrame(target.surface);  // the layers on the screen
        g_camera->moveSideways(5000.0);
        drawFrame(target.surface);  // the layers gone, triangle 0 on every pixel
        afterMoving[pass] = target.snapshot();
    }
    const FrameSnapshot& inIndexOrder = afterMoving[0];
    const FrameSnapshot& inDrawingOrder = afterMoving[1];
    EXPECT_EQ(std::count(inIndexOrder.depths.begin(), inIndexOrder.depths.end(), DEPTH_CLEAR),
              DEPTH_CELLS);
    EXPECT_TRUE(sameFrame(inIndexOrder, inDrawingOrder));
}

}  // namespace
