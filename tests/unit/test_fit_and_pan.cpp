// F's fit and the pan drag: where they put the camera, and what a fitted frame shows.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <cstring>
#include <numbers>
#include <vector>

#include "app/fit_view.h"
#include "app/globals.h"
#include "app/headless.h"
#include "app/pan.h"
#include "render/raster.h"
#include "support/cameras.h"

namespace {

// Where a world point lands on a width x height frame, as the renderer projects it.
struct ScreenPoint {
    double x, y, depth;
};
ScreenPoint project(const Camera& camera, const Vector3& p, int width, int height) {
    Matrix4 translation, rotation;
    camera.viewMatrices(translation, rotation);
    Vector3 moved, c;
    transformPoint(p, translation, moved);
    transformPoint(moved, rotation, c);
    const double focal = 1000.0 * height / 480.0;
    return {c.x / c.z * focal + width / 2.0, height / 2.0 - c.y / c.z * focal, c.z};
}

// A mesh of the given world vertices (scale 1), for the sphere's arithmetic.
void meshOf(Mesh& mesh, const std::vector<Vector3>& vertices) {
    mesh.release();
    ASSERT_TRUE(mesh.allocateVertices(static_cast<uint32_t>(vertices.size())));
    for (uint32_t i = 0; i < vertices.size(); ++i)
        mesh.setVertex(i, vertices[i].x, vertices[i].y, vertices[i].z);
    mesh.setScale(1.0);
}

TEST(FitView, DistanceMakesTheOutlineSpanTheSmallerSide) {
    struct Row {
        double radius;
        int width, height;
    };
    const Row rows[] = {{100.0, 640, 480}, {173.2, 640, 480}, {1.0e6, 640, 480},
                        {50.0, 480, 640}, {80.0, 1920, 1080}, {30.0, 16, 16}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.radius << " " << row.width << "x" << row.height);
        const double d = fitDistance(row.radius, row.width, row.height);
        // The outline of a sphere seen from d: F r / sqrt(d^2 - r^2) from the middle.
        const double focal = 1000.0 * row.height / 480.0;
        const double outline = focal * row.radius / std::sqrt(d * d - row.radius * row.radius);
        EXPECT_NEAR(outline, std::min(row.width, row.height) / 2.0, 1e-9 * outline);
        EXPECT_GT(d - row.radius, NEAR_Z);
    }
    // At 640 x 480 the factor is sqrt(1 + (2000 / 480)^2), operation by operation.
    const double t = 2.0 * 1000.0 / 480.0;
    EXPECT_EQ(fitDistance(100.0, 640, 480), 100.0 * std::sqrt(1.0 + t * t));
}

// Where the formula would put the camera inside the near limit, the sphere's front is
// kept 2 NEAR_Z away; a point mesh gets that distance alone.
TEST(FitView, SmallSpheresStayBeyondTheNearLimit) {
    const double rows[] = {0.0, 0.5, 2.0};
    for (double radius : rows) {
        SCOPED_TRACE(radius);
        EXPECT_EQ(fitDistance(radius, 640, 480), radius + 2.0 * NEAR_Z);
    }
    EXPECT_GT(fitDistance(4.0, 640, 480), 4.0 + 2.0 * NEAR_Z);
}

// The camera keeps forward and up to the bit and moves to the line through the centre
// along its view; vertices with a coordinate that is not finite do not count.
TEST(FitView, CameraKeepsItsDirectionAndCentresTheSphere) {
    const double inf = std::numeric_limits<double>::infinity();
    Mesh mesh;
    meshOf(mesh, {{-30, 10, 5}, {50, 70, -15}, {10, 20, 45}, {inf, 0, 0}, {0, NAN, 0}});
    BoundingSphere sphere;
    ASSERT_TRUE(meshBoundingSphere(mesh, sphere));
    EXPECT_TRUE(sameVector(sphere.centre, Vector3{10, 40, 15}));
    EXPECT_DOUBLE_EQ(sphere.radius, std::sqrt(40.0 * 40 + 30 * 30 + 30 * 30));

    struct Row {
        const char* what;
        Camera camera;
        int width, height;
    };
    Camera turned = cameraAt({300, -200, 900}, {0, 0, 1}, {0, 1, 0});
    turned.yaw(0.7);
    turned.pitch(-0.3);
    turned.roll(0.2);
    const Row rows[] = {
        {"the start", startingCamera(), 640, 480},
        {"turned, far off", turned, 640, 480},
        {"tall frame", cameraAt({5, 5, 5}, {1, -1, 2}, {1, 1, 0}), 300, 800},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Camera camera = row.camera;
        ASSERT_TRUE(fitCamera(mesh, row.width, row.height, camera));
        EXPECT_TRUE(sameVector(camera.forward, row.camera.forward));
        EXPECT_TRUE(sameVector(camera.up, row.camera.up));
        const ScreenPoint centre = project(camera, sphere.centre, row.width, row.height);
        EXPECT_NEAR(centre.x, row.width / 2.0, 1e-9);
        EXPECT_NEAR(centre.y, row.height / 2.0, 1e-9);
        EXPECT_NEAR(centre.depth, fitDistance(sphere.radius, row.width, row.height), 1e-9);
    }
}

TEST(FitView, NothingToFitLeavesTheCamera) {
    Mesh empty;
    Mesh infinite;
    const double inf = std::numeric_limits<double>::infinity();
    meshOf(infinite, {{inf, 0, 0}});
    Mesh square;
    meshOf(square, {{-1, -1, 0}, {1, 1, 0}});
    struct Row {
        const char* what;
        const Mesh* mesh;
        Camera camera;
    };
    Camera still;  // all zero: no direction
    const Row rows[] = {
        {"no vertex", &empty, startingCamera()},
        {"no finite vertex", &infinite, startingCamera()},
        {"a camera without a direction", &square, still},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Camera camera = row.camera;
        EXPECT_FALSE(fitCamera(*row.mesh, 640, 480, camera));
        EXPECT_EQ(std::memcmp(&camera, &row.camera, sizeof camera), 0);
    }
}

// A fitted frame of a finely tessellated sphere, centred. Its outline spans the frame's
// height; the back-face test (camera-space z of the normal) leaves out the faces between
// the outline and the equator at the centre's depth, so the picture is the equator:
// 2 F r / d pixels across, 0.972 of the height.
TEST(FitView, FittedSphereShowsItsEquatorAcrossTheFramesHeight) {
    const int rings = 90, segments = 180;
    std::vector<Vector3> vertices;
    std::vector<std::array<int32_t, 3>> triangles;
    for (int r = 0; r <= rings; ++r) {
        const double theta = std::numbers::pi * r / rings;
        for (int s = 0; s < segments; ++s) {
            const double phi = 2.0 * std::numbers::pi * s / segments;
            vertices.push_back({std::sin(theta) * std::cos(phi) + 0.3, std::cos(theta) - 0.2,
                                std::sin(theta) * std::sin(phi) + 0.1});
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const int a = r * segments + s, b = r * segments + (s + 1) % segments;
            const int c = a + segments, d = b + segments;
            triangles.push_back({a, c, b});
            triangles.push_back({b, c, d});
        }
    ASSERT_TRUE(setupHeadlessScene([&](Mesh& mesh) {
                    if (!mesh.allocateVertices(static_cast<uint32_t>(vertices.size())) ||
                        !mesh.allocateTriangles(static_cast<uint32_t>(triangles.size())))
                        return false;
                    for (uint32_t i = 0; i < vertices.size(); ++i)
                        mesh.setVertex(i, vertices[i].x, vertices[i].y, vertices[i].z);
                    for (size_t i = 0; i < triangles.size(); ++i)
                        for (int k = 0; k < 3; ++k) mesh.triangles[3 * i + k] = triangles[i][k];
                    return true;
                }) == 0);
    ASSERT_TRUE(fitCamera(*g_mesh, SCREEN_WIDTH, SCREEN_HEIGHT, *g_camera));
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    runScriptedLoop(KeyScript{}, 1, surface);
    int top = SCREEN_HEIGHT, bottom = -1, left = SCREEN_WIDTH, right = -1;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            if (g_depthBuffer[y * SCREEN_WIDTH + x] != DEPTH_CLEAR) {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
    g_screen = nullptr;
    SDL_FreeSurface(surface);
    g_mesh->release();
    const double half = 1000.0 / std::sqrt(1.0 + (2000.0 / 480.0) * (2000.0 / 480.0));  // 233.4
    EXPECT_NEAR(top, 240.0 - half, 1.5);
    EXPECT_NEAR(bottom, 240.0 + half, 1.5);
    EXPECT_NEAR(left, 320.0 - half, 1.5);
    EXPECT_NEAR(right, 320.0 + half, 1.5);
}

// The point at the centre's depth under the pointer at the press stays under it: the
// centre moves on the frame by the drag's pixels, and the camera turns not at all.
TEST(PanDrag, CentreFollowsThePointer) {
    const Vector3 centre{40, -25, 60};
    Camera turned = cameraAt({100, 80, -400}, {0, 0, 1}, {0, 1, 0});
    turned.yaw(0.4);
    turned.pitch(0.25);
    turned.roll(-0.6);
    struct Row {
        const char* what;
        Camera start;
        int dx, dy, height;
    };
    const Row rows[] = {
        {"right", startingCamera(), 60, 0, 480},
        {"down and left", startingCamera(), -35, 90, 480},
        {"turned camera", turned, 120, -70, 480},
        {"a taller frame", turned, -50, 40, 1080},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const MousePan pan{centre, row.start};
        Camera camera;
        placePannedCamera(pan, row.dx, row.dy, row.height, camera);
        const int width = row.height * 4 / 3;
        const ScreenPoint before = project(row.start, centre, width, row.height);
        const ScreenPoint after = project(camera, centre, width, row.height);
        EXPECT_NEAR(after.x - before.x, row.dx, 1e-6);
        EXPECT_NEAR(after.y - before.y, row.dy, 1e-6);
        EXPECT_NEAR(after.depth, before.depth, 1e-9);
        EXPECT_TRUE(sameVector(camera.forward, row.start.forward));
        EXPECT_TRUE(sameVector(camera.up, row.start.up));
    }
}

// No motion is the press camera exactly; a centre behind the camera pans at the near
// limit's depth instead of backwards.
TEST(PanDrag, StillPressAndCentreBehind) {
    const Camera start = startingCamera();
    Camera camera;
    placePannedCamera({{0, 0, 0}, start}, 0, 0, 480, camera);
    EXPECT_EQ(std::memcmp(&camera, &start, sizeof camera), 0);
    const MousePan behind{{0, 0, -900}, start};
    EXPECT_EQ(panUnitsPerPixel(behind, 480), NEAR_Z / 1000.0);
    placePannedCamera(behind, 10, 0, 480, camera);
    EXPECT_DOUBLE_EQ(camera.position.x, -10 * NEAR_Z / 1000.0);
}

}  // namespace
