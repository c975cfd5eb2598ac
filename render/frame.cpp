// A frame, in the order it runs: renderFrame -> drawFrame -> the depth clear, the vertex
// transform (Mesh::transformVertices, draw_mesh.cpp), the screen clear, drawMesh
// (draw_mesh.cpp), which hands every triangle to the hot path (raster_kernel.inc).
#include "render/frame.h"

#include <cstddef>
#include <cstring>

#include "render/draw_mesh.h"
#include "scene/camera.h"
#include "scene/mesh.h"

namespace {

constexpr size_t FRAME_ROW_BYTES = SCREEN_WIDTH * 4;

// Sets the 640 x 480 pixels of 4 bytes to 0 (black), row by row when the rows are
// longer than 640 pixels, so that every visible row is cleared.
void clearScreen(SDL_Surface* surface) {
    auto* pixels = static_cast<unsigned char*>(surface->pixels);
    if (surface->pitch == FRAME_ROW_BYTES) {
        std::memset(pixels, 0, FRAME_ROW_BYTES * SCREEN_HEIGHT);
        return;
    }
    for (int row = 0; row < SCREEN_HEIGHT; ++row)
        std::memset(pixels + static_cast<size_t>(row) * surface->pitch, 0, FRAME_ROW_BYTES);
}

}  // namespace

void renderFrame(SDL_Surface* surface) {
    drawFrame(surface);
    SDL_Flip(surface);
}

void drawFrame(SDL_Surface* surface) {
    // The frame is 640 x 480 pixels of 4 bytes; a smaller surface has no room for it.
    if (surface->w < SCREEN_WIDTH || surface->h < SCREEN_HEIGHT ||
        surface->format->BytesPerPixel != 4)
        return;
    rasterKernel().clearDepthCells(rasterTarget(surface, g_depthBuffer), DEPTH_CLEAR);

    Matrix4 translation, rotation;
    g_camera->viewMatrices(translation, rotation);
    g_mesh->transformVertices(translation, rotation);

    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    clearScreen(surface);
    drawMesh(*g_mesh);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}
