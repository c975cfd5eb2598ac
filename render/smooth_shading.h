// Smooth shading's normals and greys, by the rule docs/look.md writes down operation by
// operation:
// - each triangle's unit normal from its base vertices, normalize(triangleNormal(a, b, c));
//   one that is not finite (a triangle of no area) takes part in no sum;
// - each corner's normal: the sum, in ascending triangle order, of the unit normals of the
//   triangles at its vertex (by index) whose normal n satisfies dot(own, n) >= cos(crease),
//   its own always included, then normalised; a corner of a triangle without a normal has
//   none (its grey is 127);
// - a vertex of more than MAX_SMOOTH_VALENCE corners gives each of them its triangle's own
//   normal, unless the normals of all its triangles lie within half the crease (less a
//   hundredth of a degree) of the first one's, when every corner takes the sum of all;
// - in each frame each shade point's grey: the triangle rule's, from the point's normal
//   and the direction from the light to its world vertex.
#pragma once

#include <cmath>
#include <cstdint>

#include "scene/mesh.h"

constexpr uint32_t MAX_SMOOTH_VALENCE = 128;

// cos(degrees * 3.141592653589793 / 180.0), as the crease test takes it.
double creaseCosine(double degrees);

// Makes mesh.smooth from the mesh's base vertices and triangles for a crease of 0 to 180
// degrees: its shade points (one per vertex and distinct normal) and each corner's point.
// False, leaving the mesh flat, when there is no memory for it or a corner names no vertex.
bool prepareSmoothShading(Mesh& mesh, double creaseDegrees);

// Keeps mesh.smooth.drawingCorner, the corners' shade points in the mesh's drawing order,
// where the mesh has both (empty otherwise, and when there is no memory for it: the points
// are then read through the drawing order's indices). prepareSmoothShading and the drawing
// order's making (drawing_order.h) call it.
void orderSmoothCorners(Mesh& mesh);

// The mesh is drawn smooth: every corner has its shade point.
inline bool hasSmoothShading(const Mesh& mesh) {
    return mesh.triangleCount > 0 && mesh.smooth.corner.size() == 3 * static_cast<size_t>(mesh.triangleCount) &&
           mesh.smooth.grey.size() == mesh.smooth.vertex.size();
}

// The grey level of a point of the given unit normal at world, lit from light: the
// triangle rule's, cosine * 128 + 127 truncated and held to 0..255, 127 for a NaN cosine.
inline double pointGrey(const Vector3& normal, const Vector3& world, const Vector3& light) {
    Vector3 toPoint{world.x - light.x, world.y - light.y, world.z - light.z};
    const double factor = 1.0 / std::sqrt(toPoint.x * toPoint.x + toPoint.y * toPoint.y + toPoint.z * toPoint.z);
    toPoint = {toPoint.x * factor, toPoint.y * factor, toPoint.z * factor};
    const double cosine = normal.x * toPoint.x + normal.y * toPoint.y + normal.z * toPoint.z;
    if (cosine != cosine) return 127.0;
    const double grey = cosine * 128.0 + 127.0;
    if (grey < 0.0) return 0.0;
    if (grey >= 255.0) return 255.0;
    return static_cast<double>(static_cast<int>(grey));
}

// The greys of the shade points first <= p < end, lit from light.
void shadePointRange(Mesh& mesh, const Vector3& light, uint32_t first, uint32_t end);
