// Scan conversion of one projected, solid-coloured triangle.
#pragma once

#include <cstdint>

#include "render/raster.h"

// Fills the triangle row by row from top to bottom into g_screen and g_depthBuffer, with
// 1/z-interpolated depths along its edges and columns stepped by the edge slopes, each
// row as drawSpan fills it. A triangle with a screen coordinate outside the 32-bit signed
// range is not drawn. The mesh drawing's triangles take the same path, in batches.
void fillTriangle(ProjectedVertex P0, ProjectedVertex P1, ProjectedVertex P2, int r, int g, int b);
