// The mesh's two steps of a frame, handed to the hot path (raster_kernel.inc) with the
// frame's target; the two per-triangle operations of the camera and the light.
#include "render/draw_mesh.h"

#include "render/frame.h"
#include "render/shading.h"
#include "scene/camera.h"
#include "scene/orbit_light.h"

// Every world vertex through T, then R, with the arithmetic of transformPoint.
void Mesh::transformVertices(const Matrix4& T, const Matrix4& R) {
    rasterKernel().transformVertices(*this, T, R);
}

void drawMesh(const Mesh& mesh) {
    rasterKernel().drawMesh(rasterTarget(g_screen, g_depthBuffer), mesh, g_light->position);
}

bool Camera::isFrontFacing(Vector3 a, Vector3 b, Vector3 c) const {
    return facesViewer(a, b, c);
}

int OrbitLight::shadeTriangle(Vector3 a, Vector3 b, Vector3 c) const {
    return greyLevel(position, a, b, c);
}
