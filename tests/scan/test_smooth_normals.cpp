// Smooth shading's normals against the reference's, which takes every pair of triangles at a
// vertex as the rule says: bit for bit at every corner, on shapes whose vertices are shared
// by few and by many triangles, at several creases, with triangles of no area among them,
// and on the scan-shaped meshes.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "io/foreign/mesh_file.h"
#include "render/smooth_shading.h"
#include "scan_mesh.h"
#include "support/shapes.h"
#include "unit/reference_look.h"

namespace {

void loadInto(Mesh& mesh, const IfsModel& model) {
    std::string reason;
    ASSERT_TRUE(loadModel(mesh, model, MeshLook{}, reason)) << reason;
}

std::string bitsOf(const Vector3& v) {
    char text[64];
    std::snprintf(text, sizeof text, "(%a, %a, %a)", v.x, v.y, v.z);
    return text;
}

// A sphere with a triangle of no area at a pole and one whose corners are one vertex.
IfsModel sphereWithSlivers() {
    IfsModel model = shapes::sphere(10, 16);
    model.triangles.push_back({0, 0, 0});
    model.triangles.push_back({0, 1, 1});
    return model;
}

// Every quad of a grid split the same way, its middle raised: vertices of six triangles
// whose normals differ by a few degrees.
IfsModel bumpyGrid() {
    IfsModel model{"grid", {}, {}};
    const int n = 24;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const float x = -0.9f + 1.8f * i / n, y = -0.9f + 1.8f * j / n;
            model.vertices.push_back({x, y, 0.1f * static_cast<float>(std::sin(3.0 * x) * std::cos(2.0 * y))});
        }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int a = i * (n + 1) + j, b = a + 1, c = a + n + 1, d = c + 1;
            model.triangles.push_back({a, b, d});
            model.triangles.push_back({a, d, c});
        }
    return model;
}

struct NormalCase {
    const char* name;
    IfsModel model;
    double crease;
};

std::vector<NormalCase> normalCases() {
    return {
        {"cube_60", shapes::cube(), 60.0},
        {"cube_95", shapes::cube(), 95.0},
        {"sphere_60", shapes::sphere(8, 12), 60.0},
        {"sphere_0", shapes::sphere(8, 12), 0.0},
        {"sphere_0_05", shapes::sphere(8, 12), 0.05},
        {"sphere_180", shapes::sphere(8, 12), 180.0},
        {"sphere_12_degrees", shapes::sphere(16, 24), 12.0},
        {"sphere_poles_of_200", shapes::sphere(24, 200), 60.0},
        {"sphere_poles_of_200_flat", shapes::sphere(4, 200), 60.0},
        {"cone_apex_of_100", shapes::cone(100), 60.0},
        {"cone_apex_of_200", shapes::cone(200), 60.0},
        {"cone_apex_of_200_180", shapes::cone(200), 180.0},
        {"slivers", sphereWithSlivers(), 60.0},
        {"grid_3", bumpyGrid(), 3.0},
        {"grid_30", bumpyGrid(), 30.0},
        {"scan_coherent", makeScanMesh(TriangleOrder::Coherent), 60.0},
        {"scan_scattered_20", makeScanMesh(TriangleOrder::Scattered), 20.0},
    };
}

void PrintTo(const NormalCase& c, std::ostream* out) { *out << c.name; }

class SmoothNormals : public testing::TestWithParam<NormalCase> {};

TEST_P(SmoothNormals, AreTheReferencesBitForBit) {
    const NormalCase& c = GetParam();
    Mesh mesh;
    loadInto(mesh, c.model);
    ASSERT_TRUE(prepareSmoothShading(mesh, c.crease));
    ASSERT_TRUE(hasSmoothShading(mesh));
    const std::vector<Vector3> expected = referenceCornerNormals(mesh, c.crease);
    int wrong = 0;
    for (size_t corner = 0; corner < expected.size(); ++corner) {
        const uint32_t point = mesh.smooth.corner[corner];
        ASSERT_LT(point, mesh.smooth.vertex.size());
        EXPECT_EQ(mesh.smooth.vertex[point], static_cast<uint32_t>(mesh.triangles[corner]));
        const Vector3& got = mesh.smooth.normal[point];
        if (std::memcmp(&got, &expected[corner], sizeof got) != 0 && wrong++ < 5)
            ADD_FAILURE() << "corner " << corner << ": " << bitsOf(got) << ", expected "
                          << bitsOf(expected[corner]);
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SmoothNormals, testing::ValuesIn(normalCases()),
                         [](const testing::TestParamInfo<NormalCase>& info) { return std::string(info.param.name); });

// What the rule makes of the shapes: a cube keeps its edges, a sphere shares one normal at
// each vertex, the apex of a cone of more triangles than the limit is drawn flat.
TEST(SmoothShapes, CubeKeepsItsEdgesAndSphereItsCurve) {
    Mesh cube;
    loadInto(cube, shapes::cube());
    ASSERT_TRUE(prepareSmoothShading(cube, 60.0));
    EXPECT_EQ(cube.smooth.vertex.size(), 24u);  // three faces at each corner, each its own normal
    Mesh sphere;
    loadInto(sphere, shapes::sphere(8, 12));
    ASSERT_TRUE(prepareSmoothShading(sphere, 60.0));
    EXPECT_EQ(sphere.smooth.vertex.size(), sphere.vertexCount);
    Mesh cone;
    loadInto(cone, shapes::cone(200));
    ASSERT_TRUE(prepareSmoothShading(cone, 60.0));
    uint32_t apexPoints = 0;
    for (uint32_t v : cone.smooth.vertex) apexPoints += v == 0;
    EXPECT_EQ(apexPoints, 200u);
}

}  // namespace
