// A mesh's drawing in a frame, handed to the hot path (raster.h): which of its entry points
// draws the mesh (a point cloud's points, index order, or the mesh's drawing order with
// owner cells), and the owner cells that order needs. The tests a triangle passes (near,
// back face), its projection and its shade are the hot path's.
#pragma once

#include "render/raster.h"
#include "scene/mesh.h"

// Draws every triangle of the mesh in index order into g_screen and g_depthBuffer, lit
// from g_light. cameraVertices must be current. A mesh with a drawing order
// (drawing_order.h) is drawn in that order, to the same frame. drawn, when given, is
// widened to cover every pixel and depth cell written.
void drawMesh(const Mesh& mesh, FrameArea* drawn = nullptr);
struct FrameTarget;
// drawMesh into the frame, lit from light, each written cell's triangle index set in owners
// (cells like the frame's depth cells) where owners is given.
void drawMesh(const FrameTarget& frame, const Mesh& mesh, const Vector3& light, uint32_t* owners,
              FrameArea* drawn);
