// Per-frame mesh drawing: camera-space transform, near test, projection, back-face
// culling, flat shading, and the hand-over to the triangle fill.
#pragma once

#include "scene/mesh.h"

constexpr double NEAR_Z = 5.0;          // a corner must lie strictly deeper than this
constexpr double FOCAL_LENGTH = 1000.0;  // screen units per unit of x/z and y/z

// Draws every triangle of the mesh in index order into g_screen and g_depthBuffer,
// using g_camera's back-face test and g_light's shade. cameraVertices must be current.
void drawMesh(const Mesh& mesh);
