// A point cloud's frame: each vertex a square of pixels, depth-tested, in its colour
// (docs/look.md writes the rule down).
#pragma once

#include <cstdint>

#include "render/raster.h"
#include "scene/mesh.h"

// The vertices first <= i < end of the mesh, in index order, as squares of size x size
// pixels into the target's rows, projected for its size; the owner cells, where the target
// has them, take each written cell's vertex index. cameraVertices must be current.
void drawPointRange(const RasterTarget& target, const Mesh& mesh, int size, uint32_t first, uint32_t end);

// The word of point i's colour in the format, for a still frame's repaint.
Uint32 pointWord(const Mesh& mesh, uint32_t i, SDL_PixelFormat* format);
