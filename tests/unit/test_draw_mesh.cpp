// Mesh drawing: the camera-space transform, the near test, the projection, back-face
// culling and the flat grey level from the light.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "render/draw_mesh.h"
#include "render/triangle.h"
#include "render_fixture.h"
#include "scene/camera.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Corners in camera space and in world space, and triangles over them.
void buildMesh(Mesh& mesh, const std::vector<Vector3>& cameraCorners,
               const std::vector<Vector3>& worldCorners,
               const std::vector<std::array<int32_t, 3>>& triangles) {
    ASSERT_EQ(cameraCorners.size(), worldCorners.size());
    ASSERT_TRUE(mesh.allocateVertices(static_cast<uint32_t>(cameraCorners.size())));
    ASSERT_TRUE(mesh.allocateTriangles(static_cast<uint32_t>(triangles.size())));
    for (size_t i = 0; i < cameraCorners.size(); ++i) {
        mesh.cameraVertices[i] = cameraCorners[i];
        mesh.worldVertices[i] = worldCorners[i];
    }
    for (size_t i = 0; i < triangles.size(); ++i)
        for (int k = 0; k < 3; ++k) mesh.triangles[3 * i + k] = triangles[i][k];
}

// World corners whose normal (a - b) x (c - b) is (0, 0, 1): the shade then depends only
// on where the light is.
const std::vector<Vector3> LIT_CORNERS = {{0, 0, 10}, {0, 1, 10}, {1, 0, 10}};

class DrawMeshTest : public testing::Test {
protected:
    void SetUp() override {
        savedLight_ = *g_light;
        // The light right in front of the lit corners: cosine 1, grey 255.
        g_light->position = {0, 0, 0};
    }
    void TearDown() override { *g_light = savedLight_; }

    // The frame that drawMesh leaves for the given camera-space triangle (world corners
    // LIT_CORNERS), and the frame of fillTriangle on the expected projected corners.
    FrameSnapshot frameOfMesh(const std::vector<Vector3>& cameraCorners) {
        Mesh mesh;
        buildMesh(mesh, cameraCorners, LIT_CORNERS, {{0, 1, 2}});
        target.clear();
        drawMesh(mesh);
        return target.snapshot();
    }
    FrameSnapshot frameOfProjected(ProjectedVertex a, ProjectedVertex b, ProjectedVertex c) {
        target.clear();
        fillTriangle(a, b, c, 255, 255, 255);
        return target.snapshot();
    }

    OffscreenTarget target;

private:
    OrbitLight savedLight_;
};

TEST(TransformVertices, TranslatesThenRotatesEveryVertex) {
    // Looking along +x from (1, 2, 3): the side axis is cross(up, forward) = (0, 0, -1).
    Camera camera;
    camera.setPosition(1, 2, 3);
    camera.setForward(1, 0, 0);
    camera.setUp(0, 1, 0);
    Matrix4 T, R;
    camera.viewMatrices(T, R);

    Mesh mesh;
    ASSERT_TRUE(mesh.allocateVertices(3));
    mesh.setVertex(0, 5, 2, -4);
    mesh.setVertex(1, 1, 2, 3);
    mesh.setVertex(2, 1, 3, 13);
    mesh.transformVertices(T, R);
    // Rotating before translating would give (3, 0, 2) for the first vertex.
    const Vector3 expected[] = {{7, 0, 4}, {0, 0, 0}, {-10, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh.cameraVertices[i].x, expected[i].x) << i;
        EXPECT_EQ(mesh.cameraVertices[i].y, expected[i].y) << i;
        EXPECT_EQ(mesh.cameraVertices[i].z, expected[i].z) << i;
    }
}

TEST_F(DrawMeshTest, ProjectsCornersOntoTheScreen) {
    struct Case {
        const char* what;
        std::vector<Vector3> camera;
        ProjectedVertex a, b, c;
    };
    const Case cases[] = {
        {"upright triangle", {{0, 0, 10}, {0, 1, 10}, {1, 0, 10}},
         {320, 240, 10}, {320, 140, 10}, {420, 240, 10}},
        {"corner (1, 0.5, 10) lands on (420, 190)", {{1, 0.5, 10}, {1, 1, 10}, {2, 0.5, 10}},
         {420, 190, 10}, {420, 140, 10}, {520, 190, 10}},
        // x * (1 / z) first: -3 * (1 / 20) lies just beyond -0.15, one step below column 170.
        {"reciprocal first", {{-1, -0.5, 10}, {0, -2, 10}, {-3, -2, 20}},
         {220, 290, 10}, {320, 440, 10}, {std::nextafter(170.0, 0.0), 340, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameSnapshot drawn = frameOfMesh(c.camera);
        EXPECT_FALSE(nothingDrawn());
        EXPECT_TRUE(sameFrame(frameOfProjected(c.a, c.b, c.c), drawn));
    }
    // The corner at column 169.99999999999997 is the middle one: row 340 starts at its
    // truncated column 169 (x * 1000 / z would make it 170).
    frameOfMesh(cases[2].camera);
    EXPECT_EQ(drawnExtent(340).lo, 169);
}

TEST_F(DrawMeshTest, NearLimitRejectsTheWholeTriangle) {
    struct Case {
        double z;
        bool drawn;
    };
    const Case cases[] = {{5.0, false}, {4.0, false}, {-10.0, false}, {0.0, false},
                          {NaN, false}, {5.01, true}};
    for (int slot = 0; slot < 3; ++slot) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "corner " << slot << " at z = " << c.z);
            std::vector<Vector3> corners = {{0, 0, 10}, {0, 1, 10}, {1, 0, 10}};
            corners[slot].z = c.z;
            frameOfMesh(corners);
            EXPECT_EQ(!nothingDrawn(), c.drawn);
        }
    }
}

TEST_F(DrawMeshTest, BackFacingAndDegenerateTrianglesAreRejected) {
    const std::vector<Vector3> cases[] = {
        {{0, 0, 10}, {1, 0, 10}, {0, 1, 10}},   // counter-clockwise on the screen: N = (0, 0, -1)
        {{0, 0, 10}, {1, 1, 10}, {2, 2, 10}},   // corners on one line: N = 0
        {{0, 0, 10}, {0, 0, 10}, {1, 0, 10}},   // two corners the same
        {{0, 0, 10}, {0, 1, 20}, {0, 0, 20}},   // in a plane parallel to the z axis: N.z = 0
    };
    for (const auto& corners : cases) {
        frameOfMesh(corners);
        EXPECT_TRUE(nothingDrawn());
    }
}

TEST(ShadeTriangle, GreyLevelFromTheCosine) {
    // The light at (x, y, z) shines on the first lit corner (0, 0, 10) along (-x, -y, 10 - z).
    // sqrt3 is chosen so that the length of (sqrt3, 0, 1) comes out as exactly 2.
    const double sqrt3 = std::nextafter(std::sqrt(3.0), 2.0);
    const double side99 = std::sqrt(1 - 0.99 * 0.99);
    struct Case {
        const char* what;
        Vector3 light;
        int grey;
    };
    const Case cases[] = {
        {"cosine 1", {0, 0, 9}, 255},
        {"cosine 0.5", {-sqrt3, 0, 9}, 191},
        {"cosine 0", {-1, 0, 10}, 127},
        {"cosine -0.5", {-sqrt3, 0, 11}, 63},
        {"cosine 0.99", {-side99, 0, 10 - 0.99}, 253},
        {"cosine -0.99", {-side99, 0, 10 + 0.99}, 0},
        {"cosine -1 is clamped to 0", {0, 0, 20}, 0},
        {"a far light", {0, 0, -1e6}, 255},
        {"light on the first corner", {0, 0, 10}, 127},
    };
    for (const Case& c : cases) {
        OrbitLight light;
        light.position = c.light;
        EXPECT_EQ(light.shadeTriangle(LIT_CORNERS[0], LIT_CORNERS[1], LIT_CORNERS[2]), c.grey)
            << c.what;
    }
    // A triangle without a normal gives no cosine either.
    OrbitLight light;
    light.position = {5, 5, 5};
    EXPECT_EQ(light.shadeTriangle({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), 127);
}

TEST_F(DrawMeshTest, TriangleIsFilledInItsGrey) {
    struct Case {
        Vector3 light;
        int grey;
    };
    const Case cases[] = {{{0, 0, 0}, 255}, {{-1, 0, 10}, 127}, {{0, 0, 20}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grey);
        g_light->position = c.light;
        frameOfMesh({{0, 0, 10}, {0, 1, 10}, {1, 0, 10}});
        // Inside the triangle, even when its grey is black.
        EXPECT_EQ(target.pixel(340, 220), target.mapped(c.grey, c.grey, c.grey));
        EXPECT_EQ(OffscreenTarget::depth(340, 220), 10u);
    }
}

TEST_F(DrawMeshTest, DrawsTrianglesInIndexOrder) {
    // Two triangles on the same corners: of equal depths the first drawn stays. The second
    // one's world corners face the light the other way.
    Mesh mesh;
    const std::vector<Vector3> camera = {{0, 0, 10}, {0, 1, 10}, {1, 0, 10}};
    buildMesh(mesh, {camera[0], camera[1], camera[2], camera[0], camera[1], camera[2]},
              {LIT_CORNERS[0], LIT_CORNERS[1], LIT_CORNERS[2], LIT_CORNERS[0], LIT_CORNERS[2],
               LIT_CORNERS[1]},
              {{3, 4, 5}, {0, 1, 2}});
    // Triangle 0 (vertices 3..5) has world normal (0, 0, -1): cosine -1, grey 0.
    drawMesh(mesh);
    EXPECT_EQ(target.pixel(340, 220), target.mapped(0, 0, 0));
    EXPECT_EQ(OffscreenTarget::depth(340, 220), 10u);
}

TEST_F(DrawMeshTest, SkipsTrianglesWithIndicesOutsideTheVertices) {
    const std::vector<Vector3> camera = {{0, 0, 10}, {0, 1, 10}, {1, 0, 10}};
    Mesh valid;
    buildMesh(valid, camera, LIT_CORNERS, {{0, 1, 2}});
    target.clear();
    drawMesh(valid);
    const FrameSnapshot expected = target.snapshot();

    const std::array<int32_t, 3> broken[] = {{0, 1, 3}, {-1, 1, 2}, {0, INT32_MAX, 2},
                                             {INT32_MIN, 1, 2}};
    for (const auto& bad : broken) {
        Mesh mesh;
        buildMesh(mesh, camera, LIT_CORNERS, {bad, {0, 1, 2}, bad});
        target.clear();
        drawMesh(mesh);
        EXPECT_TRUE(sameFrame(expected, target.snapshot()));
    }
}

}  // namespace
