// The fast rasterizer against the plain reference in reference_raster.cpp, on many random
// and adversarial spans, triangles and meshes: every pixel and depth cell must agree.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "reference_raster.h"
#include "render/draw_mesh.h"
#include "render/frame.h"
#include "render/raster.h"
#include "render/span.h"
#include "render/triangle.h"
#include "render_fixture.h"
#include "scene/camera.h"
#include "scene/orbit_light.h"

namespace {

class RasterDifferential : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(surface_, nullptr);
        ASSERT_EQ(surface_->pitch, 2560);
        resetBoth(false);
    }

    // Clears both frames alike; with scatter, the depth cells get values from all over
    // the unsigned range (the fast code must compare them as unsigned).
    void resetBoth(bool scatter) {
        static const uint32_t cells[] = {0u, 1u, 5u, 92u, 93u, 1000u, 2000000000u,
                                         0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
        for (size_t i = 0; i < 640 * 480; ++i) {
            uint32_t cell = 2000000000u;
            if (scatter) {
                const uint64_t pick = rng_() % 16;
                cell = pick < 11 ? cells[pick] : static_cast<uint32_t>(rng_());
            }
            reference_.depth[i] = cell;
            reference_.pixels[i] = 0;
            g_depthBuffer[i] = cell;
        }
        std::memset(surface_->pixels, 0, 640 * 480 * 4);
    }

    // The number of pixels and cells in which the two frames differ.
    int differences() const {
        const auto* pixels = static_cast<const uint32_t*>(surface_->pixels);
        int count = 0;
        for (size_t i = 0; i < 640 * 480; ++i)
            count += (pixels[i] != reference_.pixels[i]) + (g_depthBuffer[i] != reference_.depth[i]);
        return count;
    }

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    int64_t integer(int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng_);
    }

    // The screen's target, for calling one build's entry points directly.
    RasterTarget screen() const { return rasterTarget(g_screen, g_depthBuffer); }

    std::mt19937_64 rng_{20261221};
    ReferenceFrame reference_;
    OffscreenTarget offscreen_;
    SDL_Surface* surface_ = offscreen_.surface;
};

TEST_F(RasterDifferential, SpansMatchThePlainFill) {
    // Depths that stress the truncation: integral values (93.0 is stored as 92), equal
    // ends, the neighbourhood of DEPTH_CLEAR, the 2^31 and 2^32 boundaries, and values
    // outside what a mesh produces (tiny, infinite, NaN, negative).
    const double specialDepths[] = {5.0,          93.0,         10.0,       20.0,
                                    1999999999.5, 2000000000.0, 2147483000., 2147483648.0,
                                    4294967295.5, 4294967296.0, 1e12,       1e-310,
                                    INFINITY,     NAN,          -3.0,       5.000000001};
    for (int batch = 0; batch < 100; ++batch) {
        resetBoth(batch % 2 == 1);
        for (int i = 0; i < 10000; ++i) {
            const int32_t y = static_cast<int32_t>(integer(-2, 481));
            int32_t xA, xB;
            switch (integer(0, 3)) {
                case 0:  // 1 to 8 pixels
                    xA = static_cast<int32_t>(integer(-8, 640));
                    xB = xA + static_cast<int32_t>(integer(-8, 8));
                    break;
                case 1:  // across the left or right edge
                    xA = static_cast<int32_t>(integer(-100, 20));
                    xB = static_cast<int32_t>(integer(600, 800));
                    break;
                case 2:  // anywhere, including far off screen
                    xA = static_cast<int32_t>(integer(INT32_MIN, INT32_MAX));
                    xB = static_cast<int32_t>(integer(-1000, 1000));
                    break;
                default:  // up to the short-span table's limit and just past it
                    xA = static_cast<int32_t>(integer(0, 400));
                    xB = xA + static_cast<int32_t>(integer(120, 140));
                    break;
            }
            double zA = uniform(5.0, 5000.0), zB = uniform(5.0, 5000.0);
            if (integer(0, 3) == 0) zA = specialDepths[integer(0, 15)];
            if (integer(0, 3) == 0) zB = specialDepths[integer(0, 15)];
            if (integer(0, 5) == 0) zB = zA;
            if (integer(0, 5) == 0) zA = std::floor(zA);
            const int grey = static_cast<int>(integer(0, 255));
            referenceSpan(reference_, xA, y, xB, zA, zB, grey, grey, grey);
            drawSpan(xA, y, xB, zA, zB, grey, grey, grey);
        }
        ASSERT_EQ(differences(), 0) << "batch " << batch;
    }
}

TEST_F(RasterDifferential, TrianglesMatchThePlainWalk) {
    for (int batch = 0; batch < 30; ++batch) {
        resetBoth(batch % 3 == 2);
        for (int i = 0; i < 3000; ++i) {
            // A centre anywhere near the screen, and a size from sub-pixel to large.
            const double cx = uniform(-200.0, 840.0), cy = uniform(-200.0, 680.0);
            const double size = std::pow(10.0, uniform(-1.0, 2.3));
            ProjectedVertex p[3];
            for (auto& corner : p) {
                corner.x = cx + uniform(-size, size);
                corner.y = cy + uniform(-size, size);
                corner.z = uniform(5.0000001, 2000.0);
            }
            switch (integer(0, 7)) {
                case 0:  // corners on whole rows, a row exactly at a corner's height
                    for (auto& corner : p) corner.y = std::floor(corner.y);
                    break;
                case 1:  // just beyond the near limit
                    for (auto& corner : p) corner.z = 5.0 + uniform(1e-12, 1e-3);
                    break;
                case 2:  // a flat top or a flat bottom
                    p[1].y = p[0].y;
                    break;
                case 3:  // one corner far off screen: thousands of rows, billions of columns
                    p[integer(0, 2)].y = uniform(-3e4, 3e4);
                    p[integer(0, 2)].x = uniform(-2e9, 2e9);
                    break;
                case 4:  // integral depths
                    for (auto& corner : p) corner.z = std::floor(corner.z) + 6.0;
                    break;
                case 5:  // tops at negative fractions (-0.5 starts at row 1)
                    p[0].y = -uniform(0.0, 3.0);
                    break;
                default:
                    break;
            }
            const int grey = static_cast<int>(integer(0, 255));
            referenceTriangle(reference_, p[0], p[1], p[2], grey, grey, grey);
            fillTriangle(p[0], p[1], p[2], grey, grey, grey);
        }
        ASSERT_EQ(differences(), 0) << "batch " << batch;
    }
}

TEST_F(RasterDifferential, TrianglesReachingFarAboveTheScreen) {
    // The plain walk steps every one of these rows; the fast one skips them in one go.
    for (int i = 0; i < 40; ++i) {
        const ProjectedVertex top{uniform(-2e9, 2e9), -uniform(1e6, 2e7), uniform(5.001, 50.0)};
        const ProjectedVertex middle{uniform(-100, 740), uniform(-50, 300), uniform(5.001, 50.0)};
        const ProjectedVertex bottom{uniform(-100, 740), uniform(300, 2e6), uniform(5.001, 50.0)};
        referenceTriangle(reference_, top, middle, bottom, 200, 100, 50);
        fillTriangle(top, middle, bottom, 200, 100, 50);
        // Both corners above the screen but the third on it: the lower part is skipped too.
        const ProjectedVertex high{uniform(-100, 740), -uniform(1e3, 1e6), 9.0};
        const ProjectedVertex low{uniform(-100, 740), uniform(0, 479), 9.0};
        referenceTriangle(reference_, high, top, low, 9, 9, 9);
        fillTriangle(high, top, low, 9, 9, 9);
    }
    ASSERT_EQ(differences(), 0);
}

TEST_F(RasterDifferential, MeshesMatchThePlainDrawing) {
    Mesh mesh;
    ASSERT_TRUE(mesh.allocateVertices(300));
    ASSERT_TRUE(mesh.allocateTriangles(500));
    for (int scene = 0; scene < 200; ++scene) {
        resetBoth(scene % 4 == 3);  // far depths draw only over cells that are larger
        // Camera-space vertices in front of and around the near limit, world vertices
        // anywhere; triangles wound both ways, some with repeated corners. One scene in
        // four lies so far away that its depths pass 2^31, and one in five has indices
        // outside the vertex array among the others.
        const double depthScale = std::pow(10.0, scene % 4 == 3 ? uniform(8.0, 10.0) : uniform(0.0, 3.0));
        for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
            mesh.cameraVertices[v] = {uniform(-1.0, 1.0) * depthScale, uniform(-1.0, 1.0) * depthScale,
                                      uniform(-2.0, 10.0) * depthScale};
            if (integer(0, 20) == 0) mesh.cameraVertices[v].z = 5.0;
            mesh.worldVertices[v] = {uniform(-300, 300), uniform(-300, 300), uniform(-300, 300)};
        }
        for (uint32_t t = 0; t < 3 * mesh.triangleCount; ++t)
            mesh.triangles[t] = static_cast<int32_t>(integer(0, mesh.vertexCount - 1));
        if (scene % 5 == 4)
            for (int bad = 0; bad < 20; ++bad)
                mesh.triangles[integer(3, 3 * mesh.triangleCount - 1)] =
                    static_cast<int32_t>(integer(0, 1) ? mesh.vertexCount : -1);
        g_light->position = {uniform(-500, 500), 300.0, uniform(-500, 500)};
        if (scene % 10 == 0) g_light->position = mesh.worldVertices[mesh.triangles[0]];
        referenceMesh(reference_, mesh, g_light->position);
        drawMesh(mesh);
        ASSERT_EQ(differences(), 0) << "scene " << scene;
    }
}

// The shape of a scanned mesh: thousands of triangles of one to eight rows, in scattered
// order and piled on one another, some reaching above the top row or below the bottom one,
// some with a level edge at the top or the bottom, wound both ways.
TEST_F(RasterDifferential, SmallScatteredTrianglesMatchThePlainDrawing) {
    Mesh mesh;
    ASSERT_TRUE(mesh.allocateVertices(3 * 3000));
    ASSERT_TRUE(mesh.allocateTriangles(3000));
    for (int scene = 0; scene < 30; ++scene) {
        resetBoth(scene % 5 == 4);
        for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
            const double z = uniform(20.0, 2000.0);
            const double perPixel = z / 1000.0;  // camera units per screen pixel at depth z
            // Centres over the screen and a few rows past its top and bottom, crowded
            // into one corner in odd scenes.
            const double sx = scene % 2 ? uniform(-10, 200) : uniform(-10, 650);
            const double sy = scene % 2 ? uniform(-6, 120) : uniform(-6, 486);
            const double size = uniform(0.5, 8.0);
            Vector3* corner = &mesh.cameraVertices[3 * t];
            for (int c = 0; c < 3; ++c) {
                const double px = sx + uniform(-size, size), py = sy + uniform(-size, size);
                corner[c] = {(px - 320.0) * perPixel, (240.0 - py) * perPixel, z + uniform(-2.0, 2.0)};
                mesh.worldVertices[3 * t + c] = {uniform(-300, 300), uniform(-300, 300), uniform(-300, 300)};
            }
            switch (integer(0, 5)) {
                case 0:  // a level edge: two corners on one row, at one depth
                    corner[1].y = corner[0].y;
                    corner[1].z = corner[0].z;
                    break;
                case 1:  // corners on whole rows
                    for (int c = 0; c < 3; ++c)
                        corner[c].y = (240.0 - std::round(240.0 - corner[c].y / perPixel)) * perPixel;
                    break;
                default:
                    break;
            }
            for (int c = 0; c < 3; ++c) mesh.triangles[3 * t + c] = static_cast<int32_t>(3 * t + c);
            if (integer(0, 7) == 0) mesh.triangles[3 * t + 2] = static_cast<int32_t>(integer(0, 3 * t + 1));
        }
        g_light->position = {uniform(-500, 500), 300.0, uniform(-500, 500)};
        referenceMesh(reference_, mesh, g_light->position);
        drawMesh(mesh);
        ASSERT_EQ(differences(), 0) << "scene " << scene;
    }
}

TEST_F(RasterDifferential, PlainAndVectorBuildsAgree) {
    if (!processorHasAvx2()) GTEST_SKIP() << "this processor runs the plain build only";
    // The plain build draws into the reference's place: run it, keep its frame, then the
    // vector build on the same input.
    std::vector<uint32_t> plainPixels(640 * 480), plainDepth(640 * 480);
    for (int batch = 0; batch < 20; ++batch) {
        std::vector<ProjectedVertex> corners(3 * 2000);
        for (size_t i = 0; i < corners.size(); i += 3) {
            const double cx = uniform(-100, 740), cy = uniform(-100, 580);
            for (size_t k = i; k < i + 3; ++k)
                corners[k] = {cx + uniform(-60, 60), cy + uniform(-60, 60), uniform(5.0001, 3000)};
        }
        resetBoth(false);
        for (size_t i = 0; i < corners.size(); i += 3)
            raster_plain::KERNEL.fillTriangle(screen(), corners[i], corners[i + 1], corners[i + 2],
                                              static_cast<int>(i % 256), 0, 0);
        std::memcpy(plainPixels.data(), surface_->pixels, plainPixels.size() * 4);
        std::memcpy(plainDepth.data(), g_depthBuffer, plainDepth.size() * 4);
        resetBoth(false);
        for (size_t i = 0; i < corners.size(); i += 3)
            raster_avx2::KERNEL.fillTriangle(screen(), corners[i], corners[i + 1], corners[i + 2],
                                             static_cast<int>(i % 256), 0, 0);
        ASSERT_EQ(std::memcmp(plainPixels.data(), surface_->pixels, plainPixels.size() * 4), 0);
        ASSERT_EQ(std::memcmp(plainDepth.data(), g_depthBuffer, plainDepth.size() * 4), 0);
    }
}

// The build is chosen once for the process: the AVX2 one where the processor has it,
// unless IFSVIEW_RASTER=plain (the "plain." tests run with it).
TEST(RasterDispatch, EnvironmentCanForceThePlainBuild) {
    const char* forced = std::getenv("IFSVIEW_RASTER");
    const bool plain = (forced && std::string(forced) == "plain") || !processorHasAvx2();
    EXPECT_EQ(&rasterKernel(), plain ? &raster_plain::KERNEL : &raster_avx2::KERNEL);
    EXPECT_STREQ(rasterKernel().name, plain ? "plain" : "avx2");
}

TEST(TransformDifferential, CameraVerticesMatchTwoTransformPoints) {
    std::mt19937_64 rng(11);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    const double special[] = {0.0, -0.0, INFINITY, -INFINITY, NAN, 1e308, -5e-324};
    for (int round = 0; round < 200; ++round) {
        Mesh mesh;
        const uint32_t count = static_cast<uint32_t>(rng() % 40);  // also counts not divisible by 4
        ASSERT_TRUE(mesh.allocateVertices(count));
        for (uint32_t i = 0; i < count; ++i) {
            mesh.worldVertices[i] = {uniform(-1e3, 1e3), uniform(-1e3, 1e3), uniform(-1e3, 1e3)};
            if (rng() % 10 == 0) mesh.worldVertices[i].y = special[rng() % 7];
        }
        Matrix4 T, R;
        for (double& m : T.m) m = uniform(-2, 2);
        for (double& m : R.m) m = uniform(-2, 2);
        if (round % 2 == 0) translationMatrix(T, uniform(-500, 500), uniform(-500, 500), uniform(-500, 500));
        mesh.transformVertices(T, R);
        for (uint32_t i = 0; i < count; ++i) {
            Vector3 moved, expected;
            transformPoint(mesh.worldVertices[i], T, moved);
            transformPoint(moved, R, expected);
            ASSERT_EQ(std::memcmp(&expected, &mesh.cameraVertices[i], sizeof expected), 0)
                << "vertex " << i << " of " << count;
        }
    }
}

TEST_F(RasterDifferential, PlainAndVectorBuildsDrawTheSameMeshes) {
    if (!processorHasAvx2()) GTEST_SKIP() << "this processor runs the plain build only";
    Mesh mesh;
    ASSERT_TRUE(mesh.allocateVertices(403));  // not a multiple of four
    ASSERT_TRUE(mesh.allocateTriangles(700));
    std::vector<uint32_t> plainPixels(640 * 480), plainDepth(640 * 480);
    std::vector<Vector3> plainCamera(mesh.vertexCount);
    long drawnCells = 0;
    for (int scene = 0; scene < 20; ++scene) {
        for (uint32_t v = 0; v < mesh.vertexCount; ++v)
            mesh.worldVertices[v] = {uniform(-150, 150), uniform(-150, 150), uniform(-150, 150)};
        for (uint32_t t = 0; t < 3 * mesh.triangleCount; ++t)
            mesh.triangles[t] = static_cast<int32_t>(integer(0, mesh.vertexCount - 1));
        Matrix4 translation, rotation;
        g_camera->setPosition(uniform(-50, 50), uniform(-50, 50), uniform(-400, -150));
        g_camera->setForward(uniform(-0.3, 0.3), uniform(-0.3, 0.3), 1.0);
        g_camera->setUp(uniform(-0.2, 0.2), 1.0, 0.0);
        g_camera->viewMatrices(translation, rotation);
        g_light->position = {uniform(-500, 500), 300.0, uniform(-500, 500)};

        resetBoth(false);
        raster_plain::KERNEL.transformVertices(mesh, translation, rotation);
        std::memcpy(plainCamera.data(), mesh.cameraVertices, plainCamera.size() * sizeof(Vector3));
        raster_plain::KERNEL.drawMesh(screen(), mesh, g_light->position);
        std::memcpy(plainPixels.data(), surface_->pixels, plainPixels.size() * 4);
        std::memcpy(plainDepth.data(), g_depthBuffer, plainDepth.size() * 4);
        for (uint32_t cell : plainDepth) drawnCells += cell != DEPTH_CLEAR;

        resetBoth(false);
        raster_avx2::KERNEL.transformVertices(mesh, translation, rotation);
        ASSERT_EQ(std::memcmp(plainCamera.data(), mesh.cameraVertices,
                              plainCamera.size() * sizeof(Vector3)), 0);
        raster_avx2::KERNEL.drawMesh(screen(), mesh, g_light->position);
        ASSERT_EQ(std::memcmp(plainPixels.data(), surface_->pixels, plainPixels.size() * 4), 0)
            << "scene " << scene;
        ASSERT_EQ(std::memcmp(plainDepth.data(), g_depthBuffer, plainDepth.size() * 4), 0)
            << "scene " << scene;
    }
    EXPECT_GT(drawnCells, 100000);  // the scenes do draw
}

}  // namespace
