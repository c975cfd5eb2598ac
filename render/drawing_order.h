// The order a mesh's triangles are drawn in. A real scan often lists its triangles in an
// order that scatters across the surface; drawn that way, neighbouring triangles share
// neither vertices in the cache nor rows of the frame, nor their facing. Such a mesh is
// drawn in an order that keeps nearby triangles together, with the same frames: where
// two triangles reach a cell at the same depth, the one that comes first in index order
// keeps it, as in index order (the fill keeps each cell's triangle index for that, in
// RasterTarget's depthOwners).
#pragma once

#include "scene/mesh.h"

// Meshes of fewer triangles stay in index order: their vertices and the rows they draw
// stay in the cache anyway, and the owner cells would cost more than the order gains.
constexpr uint32_t MIN_REORDERED_TRIANGLES = 32768;
// Index order is kept when at least this share of the triangles has a corner in common
// with one of the eight before it.
constexpr double COHERENT_SHARE = 0.5;

// The share of the triangles (0 to 1) that have a corner index in common with one of the
// eight triangles before them in index order, from 65536 triangles spread evenly over a
// larger mesh; 1 for a mesh without triangles.
double neighbourShare(const Mesh& mesh);

// Sets the mesh's drawing order: the triangles sorted by the Morton code of their
// centroids within the base vertices' bounding box (equal codes in index order). A mesh
// of more than MAX_ORDERED_TRIANGLES (raster.h), or one for whose order memory runs out, is
// left without one.
void orderForDrawing(Mesh& mesh);

// orderForDrawing where it pays (at least MIN_REORDERED_TRIANGLES triangles, and a
// neighbourShare below COHERENT_SHARE); index order otherwise.
void chooseDrawingOrder(Mesh& mesh);

// True when the mesh's drawing order is set and covers its triangles.
inline bool hasDrawingOrder(const Mesh& mesh) {
    return !mesh.drawingIndex.empty() && mesh.drawingIndex.size() == mesh.triangleCount &&
           mesh.drawingCorners.size() == 3 * static_cast<size_t>(mesh.triangleCount);
}
