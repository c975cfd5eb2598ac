// The mesh's arrays, its placement in the world and its release.
#include <gtest/gtest.h>

#include "mesh_expectations.h"
#include "scene/mesh.h"

namespace {

// Compares with exact equality and no tolerance, so callers must expect values that the double
// arithmetic reaches bit for bit; of unlike bit patterns only +0 and -0 pass as equal.
void expectVector(const Vector3& actual, double x, double y, double z) {
    EXPECT_EQ(actual.x, x);
    EXPECT_EQ(actual.y, y);
    EXPECT_EQ(actual.z, z);
}

TEST(Mesh, FreshMesh) {
    Mesh mesh;
    expectEmpty(mesh);
    expectVector(mesh.position, 0, 0, 0);
    expectVector(mesh.spare, 0, 0, 0);
    EXPECT_EQ(mesh.scale, 1.0);
    // An update with no arrays must find nothing to walk and leave the mesh empty.
    mesh.updateWorld();
    expectEmpty(mesh);
}

TEST(Mesh, AllocateSetsCountsAndSeparateArrays) {
    Mesh mesh;
    ASSERT_TRUE(mesh.allocateVertices(3));
    ASSERT_TRUE(mesh.allocateTriangles(2));
    EXPECT_EQ(mesh.vertexCount, 3u);
    EXPECT_EQ(mesh.triangleCount, 2u);
    // A null array ends the test here, before the loops below write through the pointers.
    ASSERT_NE(mesh.baseVertices, nullptr);
    ASSERT_NE(mesh.worldVertices, nullptr);
    ASSERT_NE(mesh.cameraVertices, nullptr);
    ASSERT_NE(mesh.triangles, nullptr);
    EXPECT_NE(mesh.baseVertices, mesh.worldVertices);
    EXPECT_NE(mesh.worldVertices, mesh.cameraVertices);
    // Every element is writable (the sanitizer build catches a short array).
    for (uint32_t i = 0; i < 3; ++i) mesh.cameraVertices[i] = {1, 2, 3};
    // The corner indices lie flat, three to a triangle, so two triangles take six; i % 3 keeps
    // each index within the three vertices.
    for (int i = 0; i < 6; ++i) mesh.triangles[i] = i % 3;
}

TEST(Mesh, ScaleThenPosition) {
    Mesh mesh;
    ASSERT_TRUE(mesh.allocateVertices(1));
    mesh.setVertex(0, 1, -2, 0.5);
    mesh.setScale(100.0);
    expectVector(mesh.worldVertices[0], 100, -200, 50);
    // The position is added after scaling: 1 * 100 + 10 = 110. Scaling the sum instead would give
    // 1100.
    mesh.setPosition(10, 0, 0);
    expectVector(mesh.worldVertices[0], 110, -200, 50);
    // World coordinates are worked out anew from the base array, so an update must leave it alone
    // or repeated updates would compound the scale.
    expectVector(mesh.baseVertices[0], 1, -2, 0.5);
}

// The product is rounded before the sum: 0.1 * 3 rounds up, and adding -0.3 afterwards
// leaves twice the remainder that a fused multiply-add would give.
TEST(Mesh, UpdateWorldRoundsTheProductFirst) {
    Mesh mesh;
    ASSERT_TRUE(mesh.allocateVertices(1));
    mesh.setVertex(0, 0.1, 0.1, 0.1);
    mesh.setPosition(-0.3, 1, 0);
    mesh.setScale(3);
    const double product = 0.1 * 3;
    expectVector(mesh.worldVertices[0], product + -0.3, product + 1, product + 0);
    // The literal does not depend on how this test is compiled: an expected sum fused in the same
    // way as the code under test would agree with it unnoticed.
    EXPECT_EQ(mesh.worldVertices[0].x, 0x1p-54);  // fused: 0x1p-55
}

TEST(Mesh, SetVertexIsUnscaledUntilTheNextUpdate) {
    Mesh mesh;
    ASSERT_TRUE(mesh.allocateVertices(2));
    mesh.setVertex(0, 1, 1, 1);
    mesh.setScale(100.0);
    mesh.setVertex(1, 2, 3, 4);
    expectVector(mesh.baseVertices[1], 2, 3, 4);
    expectVector(mesh.worldVertices[1], 2, 3, 4);
    expectVector(mesh.worldVertices[0], 100, 100, 100);
    // Any placement change recomputes every vertex, so the late vertex 1 catches up: z becomes 4 *
    // 100 + 1 = 401.
    mesh.setPosition(0, 0, 1);
    expectVector(mesh.worldVertices[1], 200, 300, 401);
}

TEST(Mesh, SetVertexOutsideTheArraysDoesNothing) {
    Mesh mesh;
    ASSERT_TRUE(mesh.allocateVertices(2));
    mesh.setVertex(0, 1, 2, 3);
    mesh.setVertex(1, 4, 5, 6);
    // Index 2 is the first one past the end; the extremes would expose a check that overflows or
    // that treats a negative index as small.
    for (int32_t index : {2, 3, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        mesh.setVertex(index, 9, 9, 9);
        expectVector(mesh.baseVertices[0], 1, 2, 3);
        expectVector(mesh.baseVertices[1], 4, 5, 6);
        expectVector(mesh.worldVertices[0], 1, 2, 3);
        expectVector(mesh.worldVertices[1], 4, 5, 6);
    }
    // With no arrays even index 0 is out of range.
    Mesh empty;
    empty.setVertex(0, 1, 2, 3);
    expectEmpty(empty);
}

// Allocating again gives the old arrays back (the leak checker of the sanitizer build
// would report them otherwise) and leaves arrays of the new size.
TEST(Mesh, AllocateOverExistingArrays) {
    Mesh mesh;
    ASSERT_TRUE(mesh.allocateVertices(4));
    ASSERT_TRUE(mesh.allocateTriangles(4));
    ASSERT_TRUE(mesh.allocateVertices(6));
    ASSERT_TRUE(mesh.allocateTriangles(1));
    EXPECT_EQ(mesh.vertexCount, 6u);
    EXPECT_EQ(mesh.triangleCount, 1u);
    // Indices 4 and 5 exist only in the new arrays, so a leftover array of four would be overrun
    // here.
    for (int32_t i = 0; i < 6; ++i) mesh.setVertex(i, i, i, i);
    mesh.setScale(2);
    expectVector(mesh.worldVertices[5], 10, 10, 10);
    for (int i = 0; i < 3; ++i) mesh.triangles[i] = i;
}

TEST(Mesh, AllocateZero) {
    Mesh mesh;
    // A count of zero is a success, and the mesh must stay usable for later calls.
    ASSERT_TRUE(mesh.allocateVertices(0));
    ASSERT_TRUE(mesh.allocateTriangles(0));
    EXPECT_EQ(mesh.vertexCount, 0u);
    EXPECT_EQ(mesh.triangleCount, 0u);
    mesh.setScale(100.0);
    mesh.setVertex(0, 1, 2, 3);
    EXPECT_EQ(mesh.scale, 100.0);
}

TEST(Mesh, ReleaseEmptiesAndMayRunTwice) {
    Mesh mesh;
    ASSERT_TRUE(mesh.allocateVertices(3));
    ASSERT_TRUE(mesh.allocateTriangles(1));
    // The test never deletes this array: it passes to the mesh, and release has to free it.
    mesh.name = new char[5]{'c', 'u', 'b', 'e', '\0'};
    mesh.setPosition(1, 2, 3);
    mesh.release();
    expectEmpty(mesh);
    // The second call must not free the same arrays again.
    mesh.release();
    expectEmpty(mesh);
    // The placement is not part of what is released.
    expectVector(mesh.position, 1, 2, 3);
    mesh.updateWorld();
}

}  // namespace
