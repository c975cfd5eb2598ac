/*
 * Passes one triangle to the chosen raster kernel, aimed at the global screen and depth buffer.
 */
#include "render/triangle.h"

#include "render/frame.h"

void fillTriangle(ProjectedVertex P0, ProjectedVertex P1, ProjectedVertex P2, int r, int g, int b) {
    forgetFrameContents();
    rasterKernel().fillTriangle(rasterTarget(g_screen, g_depthBuffer), P0, P1, P2, r, g, b);
}
