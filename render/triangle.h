// Scan conversion of one projected, solid-coloured triangle.
#pragma once

#include <cstdint>

// One projected corner: screen column, screen row (growing downwards), camera-space depth.
struct ProjectedVertex {
    double x, y, z;
};

// Fills the triangle row by row from top to bottom through drawSpan, with 1/z-interpolated
// depths along its edges and columns stepped by the edge slopes. A triangle with a screen
// coordinate outside the 32-bit signed range is not drawn.
void fillTriangle(ProjectedVertex P0, ProjectedVertex P1, ProjectedVertex P2, int r, int g, int b);
