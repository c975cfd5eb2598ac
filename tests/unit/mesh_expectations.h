// Checks on a mesh's state shared by the mesh and reader tests.
#pragma once

#include <gtest/gtest.h>

#include "scene/mesh.h"

// No counts, no arrays, no name: the state after construction or a release.
inline void expectEmpty(const Mesh& mesh) {
    EXPECT_EQ(mesh.vertexCount, 0u);
    EXPECT_EQ(mesh.triangleCount, 0u);
    EXPECT_EQ(mesh.name, nullptr);
    EXPECT_EQ(mesh.baseVertices, nullptr);
    EXPECT_EQ(mesh.worldVertices, nullptr);
    EXPECT_EQ(mesh.cameraVertices, nullptr);
    EXPECT_EQ(mesh.triangles, nullptr);
}
