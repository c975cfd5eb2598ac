// The reference rasterizer's ways of drawing a look (docs/look.md), written as the rules
// read, beside the flat drawing of reference_raster.h: smooth shading, its normals made
// pair by pair, and point clouds.
#pragma once

#include <cstdint>
#include <vector>

#include "reference_raster.h"
#include "scene/mesh.h"

// Each corner's unit normal, three per triangle in index order, for a crease of that many
// degrees: the sum over every pair of triangles at the corner's vertex.
std::vector<Vector3> referenceCornerNormals(const Mesh& mesh, double creaseDegrees);

// The mesh drawn smooth with those corner normals, lit from lightPosition, each triangle in
// its colour (mesh.look) where it has one.
void referenceSmoothMesh(ReferenceFrame& frame, const Mesh& mesh, const std::vector<Vector3>& cornerNormals,
                         const Vector3& lightPosition);

// The mesh's vertices as squares of size pixels, in their colours (mesh.look) or the
// points' grey.
void referencePoints(ReferenceFrame& frame, const Mesh& mesh, int size);
