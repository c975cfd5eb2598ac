// Per-frame mesh drawing: camera-space transform, near test, projection, back-face
// culling, flat shading, and the hand-over to the triangle fill.
#pragma once

#include "render/raster.h"
#include "scene/mesh.h"

// Draws every triangle of the mesh in index order into g_screen and g_depthBuffer,
// using g_camera's back-face test and g_light's shade. cameraVertices must be current.
// A mesh with a drawing order (drawing_order.h) is drawn in that order, to the same frame.
// drawn, when given, is widened to cover every pixel and depth cell written.
void drawMesh(const Mesh& mesh, FrameArea* drawn = nullptr);
struct FrameTarget;
// drawMesh into the frame, lit from light, each written cell's triangle index set in owners
// (cells like the frame's depth cells) where owners is given.
void drawMesh(const FrameTarget& frame, const Mesh& mesh, const Vector3& light, uint32_t* owners,
              FrameArea* drawn);
