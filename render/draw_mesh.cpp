#include "render/draw_mesh.h"

#include "app/globals.h"
#include "render/triangle.h"

void Mesh::transformVertices(const Matrix4& T, const Matrix4& R) {
    for (uint32_t i = 0; i < vertexCount; ++i) {
        Vector3 translated;
        transformPoint(worldVertices[i], T, translated);
        transformPoint(translated, R, cameraVertices[i]);
    }
}

bool Camera::isFrontFacing(Vector3 a, Vector3 b, Vector3 c) const {
    Vector3 normal;
    triangleNormal(a, b, c, normal);
    return dot(normal, Vector3{0.0, 0.0, 1.0}) > 0.0;
}

int OrbitLight::shadeTriangle(Vector3 a, Vector3 b, Vector3 c) const {
    Vector3 toCorner{a.x - position.x, a.y - position.y, a.z - position.z};
    Vector3 normal;
    triangleNormal(a, b, c, normal);
    normalize(normal);
    normalize(toCorner);
    const double cosine = dot(normal, toCorner);
    // No direction to the light (it sits on the first corner) or no normal: mid grey.
    if (cosine != cosine) return 127;
    const double grey = cosine * 128.0 + 127.0;
    // A cosine of exactly -1 gives -1, which as an 8-bit colour would be the brightest
    // grey; rounding can also carry a cosine a hair past 1. Keep the level in 0..255.
    if (grey < 0.0) return 0;
    if (grey >= 255.0) return 255;
    return static_cast<int>(grey);
}

namespace {

// Projects a camera-space corner; false when it is not strictly beyond the near limit.
bool project(const Vector3& c, ProjectedVertex& out) {
    if (!(c.z > NEAR_Z)) return false;
    const double q = 1.0 / c.z;
    out.x = (c.x * q) * FOCAL_LENGTH + 320.0;
    out.y = 240.0 - (q * c.y) * FOCAL_LENGTH;
    out.z = c.z;
    return true;
}

}  // namespace

void drawMesh(const Mesh& mesh) {
    const int32_t* corners = mesh.triangles;
    for (uint32_t i = 0; i < mesh.triangleCount; ++i, corners += 3) {
        const uint32_t k0 = static_cast<uint32_t>(corners[0]);
        const uint32_t k1 = static_cast<uint32_t>(corners[1]);
        const uint32_t k2 = static_cast<uint32_t>(corners[2]);
        // Indices are checked when a file is read; a mesh built in code is checked here,
        // so that nothing is ever read outside the vertex arrays.
        if (k0 >= mesh.vertexCount || k1 >= mesh.vertexCount || k2 >= mesh.vertexCount) continue;

        const Vector3& c0 = mesh.cameraVertices[k0];
        const Vector3& c1 = mesh.cameraVertices[k1];
        const Vector3& c2 = mesh.cameraVertices[k2];
        ProjectedVertex p0, p1, p2;
        if (!project(c0, p0) || !project(c1, p1) || !project(c2, p2)) continue;
        if (!g_camera->isFrontFacing(c0, c1, c2)) continue;

        const int grey = g_light->shadeTriangle(mesh.worldVertices[k0], mesh.worldVertices[k1],
                                                mesh.worldVertices[k2]);
        fillTriangle(p0, p1, p2, grey, grey, grey);
    }
}
