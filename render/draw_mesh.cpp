#include "render/draw_mesh.h"

#include "app/globals.h"
#include "render/raster.h"
#include "render/shading.h"

// Every world vertex through T, then R, with the arithmetic of transformPoint.
void Mesh::transformVertices(const Matrix4& T, const Matrix4& R) {
    if (rasterUsesAvx2())
        raster_avx2::transformMeshVertices(*this, T, R);
    else
        raster_plain::transformMeshVertices(*this, T, R);
}

bool Camera::isFrontFacing(Vector3 a, Vector3 b, Vector3 c) const {
    return facesViewer(a, b, c);
}

int OrbitLight::shadeTriangle(Vector3 a, Vector3 b, Vector3 c) const {
    return greyLevel(position, a, b, c);
}

void drawMesh(const Mesh& mesh) {
    if (rasterUsesAvx2())
        raster_avx2::drawMeshTriangles(mesh);
    else
        raster_plain::drawMeshTriangles(mesh);
}
