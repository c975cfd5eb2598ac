// The mesh's two steps of a frame, handed to the hot path (raster_kernel.inc) with the
// frame's target: the transform into camera space, and the drawing of its triangles (or
// points) in index order or in its drawing order.
#include "render/draw_mesh.h"

#include <new>
#include <vector>

#include "render/draw_points.h"
#include "render/drawing_order.h"
#include "render/frame_look.h"
#include "render/frame.h"
#include "scene/orbit_light.h"

// Every world vertex through T, then R, with the arithmetic of transformPoint.
void Mesh::transformVertices(const Matrix4& T, const Matrix4& R) {
    rasterKernel().transformVertices(*this, T, R);
}

void drawMesh(const Mesh& mesh, FrameArea* drawn) {
    drawMesh(windowFrame(g_screen), mesh, g_light->position, nullptr, drawn);
}

void drawMesh(const FrameTarget& frame, const Mesh& mesh, const Vector3& light, uint32_t* owners,
              FrameArea* drawn) {
    RasterTarget target = rasterTarget(frame.surface, frame.depthCells, frame.size);
    target.drawn = drawn;
    target.depthOwners = owners;
    if (mesh.look.pointCloud) return drawPointRange(target, mesh, g_frameLook.pointSize, 0, mesh.vertexCount);
    if (!hasDrawingOrder(mesh)) return rasterKernel().drawMesh(target, mesh, light);
    // The owner cells are held from the first frame drawn in a drawing order on, grown
    // with the frame; without room for them the mesh is drawn in index order, to the
    // same frame.
    static std::vector<uint32_t> ownCells;
    if (!owners) {
        if (ownCells.size() < frame.size.cells()) {
            try {
                ownCells.resize(frame.size.cells());
            } catch (const std::bad_alloc&) {
                return rasterKernel().drawMesh(target, mesh, light);
            }
        }
        target.depthOwners = ownCells.data();
    }
    rasterKernel().drawMeshInDrawingOrder(target, mesh, light);
}
