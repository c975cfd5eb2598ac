// A frame, in the order it runs: renderFrame -> drawFrame -> the depth clear, the vertex
// transform (Mesh::transformVertices, draw_mesh.cpp), the screen clear, drawMesh
// (draw_mesh.cpp), which hands every triangle to the hot path (raster_kernel.inc). Where
// the buffers are the last frame's, both clears are made at the start, over the area that
// frame drew (clearArea).
#include "render/frame.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <algorithm>
#include <cstring>

#include "render/draw_mesh.h"
#include "render/frame_look.h"
#include "render/smooth_shading.h"
#include "render/still_frame.h"
#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/orbit_light.h"

namespace {

// Sets the frame's pixels of 4 bytes to 0 (black), row by row when the surface's rows are
// longer than the frame's, so that every row of the frame is cleared; to the background
// where one is chosen.
void clearScreen(const FrameTarget& frame) {
    auto* pixels = static_cast<unsigned char*>(frame.surface->pixels);
    const size_t rowBytes = 4 * static_cast<size_t>(frame.size.width);
    const size_t pitch = static_cast<size_t>(frame.surface->pitch);
    if (g_frameLook.background) {
        clearPixelRows(frame.surface, 0, frame.size.height, 0, frame.size.width,
                       backgroundWord(frame.surface->format));
        return;
    }
    if (pitch == rowBytes) {
        std::memset(pixels, 0, rowBytes * static_cast<size_t>(frame.size.height));
        return;
    }
    for (int row = 0; row < frame.size.height; ++row)
        std::memset(pixels + static_cast<size_t>(row) * pitch, 0, rowBytes);
}

// The last frame drawFrame drew into a surface whose pixels stay where they are and
// belong to this process alone (a software surface that needs no lock): which pixels and
// depth cells, and the area it wrote. Everything else there still holds the clears, so
// the next frame into the same buffers need clear only that area.
struct LastFrame {
    bool known = false;
    FrameBuffers buffers;
    FrameArea drawn;
};
LastFrame g_lastFrame;
uint64_t g_contentsEpoch = 0;

// count depth cells from cells set to DEPTH_CLEAR, four at a time.
void clearCells(uint32_t* cells, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i clear = _mm_set1_epi32(static_cast<int>(DEPTH_CLEAR));
    for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), clear);
#endif
    for (; i < count; ++i) cells[i] = DEPTH_CLEAR;
}

// Both clears, over the area alone: background pixels and DEPTH_CLEAR depth cells.
void clearArea(const FrameTarget& frame, const FrameArea& area) {
    if (area.empty()) return;
    SDL_Surface* surface = frame.surface;
    const size_t columns = static_cast<size_t>(area.endColumn - area.firstColumn);
    const size_t width = static_cast<size_t>(frame.size.width);
    const Uint32 background = backgroundWord(surface->format);
    for (int row = area.firstRow; row < area.endRow; ++row) {
        clearCells(frame.depthCells + static_cast<size_t>(row) * width + area.firstColumn, columns);
        if (background == 0)
            std::memset(static_cast<unsigned char*>(surface->pixels) + static_cast<size_t>(row) * surface->pitch +
                            4 * static_cast<size_t>(area.firstColumn),
                        0, 4 * columns);
    }
    if (background != 0)
        clearPixelRows(surface, area.firstRow, area.endRow, area.firstColumn, area.endColumn, background);
}

// A still frame: the kept owners' new colours into the area the kept frame drew where the
// pixels outside it are still black, into the whole frame otherwise.
void drawStillFrame(const FrameTarget& frame, KeptFrame& kept, bool onlyDrawnArea) {
    SDL_Surface* surface = frame.surface;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    kept.shadeOwners(g_light->position, 0, kept.ownerCount());
    const FrameArea whole{0, frame.size.height, 0, frame.size.width};
    const FrameArea& area = onlyDrawnArea ? kept.drawn() : whole;
    kept.paintRows(static_cast<Uint32*>(surface->pixels), surface->pitch, area.firstRow, area.endRow,
                   area.firstColumn, area.endColumn);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

}  // namespace

void clearPixelRows(SDL_Surface* surface, int firstRow, int endRow, int firstColumn, int endColumn,
                    Uint32 word) {
    for (int row = firstRow; row < endRow; ++row) {
        Uint32* pixels = reinterpret_cast<Uint32*>(static_cast<unsigned char*>(surface->pixels) +
                                                   static_cast<size_t>(row) * surface->pitch);
        std::fill(pixels + firstColumn, pixels + endColumn, word);
    }
}

void forgetFrameContents() {
    g_lastFrame.known = false;
    ++g_contentsEpoch;
    keptFrame().forget();
}

uint64_t frameContentsEpoch() {
    return g_contentsEpoch;
}

FrameBuffers frameBuffers(const FrameTarget& frame) {
    return {frame.surface->pixels, frame.surface->pitch, frame.depthCells, frame.size,
            backgroundWord(frame.surface->format)};
}

bool surfaceKeepsItsPixels(const SDL_Surface* surface) {
    return !SDL_MUSTLOCK(surface) && (surface->flags & (SDL_HWSURFACE | SDL_DOUBLEBUF)) == 0;
}

void forgetDrawnArea() {
    g_lastFrame.known = false;
}

void renderFrame(SDL_Surface* surface) {
    renderFrame(windowFrame(surface));
}

void renderFrame(const FrameTarget& frame) {
    drawFrame(frame);
    SDL_Flip(frame.surface);
}

bool frameFits(const FrameTarget& frame) {
    const SDL_Surface* surface = frame.surface;
    return surface && surface->w >= frame.size.width && surface->h >= frame.size.height &&
           surface->format->BytesPerPixel == 4 && frame.depthCells;
}

void drawFrame(SDL_Surface* surface) {
    drawFrame(windowFrame(surface));
}

void drawFrame(const FrameTarget& frame) {
    // A smaller surface has no room for the frame.
    if (!frameFits(frame)) return;
    ++g_contentsEpoch;
    SDL_Surface* const surface = frame.surface;
    // Where this frame's buffers are the last frame's, only what it drew is cleared.
    const bool tracked = surfaceKeepsItsPixels(surface);
    const bool areaCleared = tracked && g_lastFrame.known && g_lastFrame.buffers == frameBuffers(frame);

    Matrix4 translation, rotation;
    g_camera->viewMatrices(translation, rotation);
    const StillStep step = planStillStep(*g_mesh, translation, rotation, frame, tracked, !tracked || areaCleared);
    if (step.still) return drawStillFrame(frame, keptFrame(), tracked);

    if (areaCleared)
        clearArea(frame, g_lastFrame.drawn);
    else
        rasterKernel().clearDepthCells(rasterTarget(surface, frame.depthCells, frame.size),
                                       DEPTH_CLEAR);
    g_lastFrame.known = false;

    g_mesh->transformVertices(translation, rotation);
    if (hasSmoothShading(*g_mesh)) shadePointRange(*g_mesh, g_light->position, 0, static_cast<uint32_t>(g_mesh->smooth.vertex.size()));

    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (!areaCleared) clearScreen(frame);
    FrameArea drawn;
    drawMesh(frame, *g_mesh, step.drawingLight(g_light->position), step.owners, &drawn);
    if (!finishStillStep(step, frame, drawn, g_light->position)) {
        // Nothing could be kept: the frame is drawn again with the true light.
        clearArea(frame, drawn);
        drawn = FrameArea{};
        drawMesh(frame, *g_mesh, g_light->position, nullptr, &drawn);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (tracked)
        g_lastFrame = {true, frameBuffers(frame), drawn};
}
