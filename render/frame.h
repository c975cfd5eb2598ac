// The depth buffer and the drawing of one whole frame.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "render/raster.h"

class Camera;
class Mesh;
class OrbitLight;

// The shared objects the renderer reads, created before main (frame_objects.cpp).
// The window's 640 x 480 depth cells, row-major with a row length of 640; smaller is nearer.
extern uint32_t* g_depthBuffer;
// The surface drawn into: the window's, or an offscreen one for headless rendering.
extern SDL_Surface* g_screen;
extern Mesh* g_mesh;
extern Camera* g_camera;
extern OrbitLight* g_light;

// A frame to draw: the surface it goes to (32 bits a pixel, at least size pixels; the
// frame takes its top left), its depth cells (size.cells() of them, rows of size.width)
// and its size.
struct FrameTarget {
    SDL_Surface* surface;
    uint32_t* depthCells;
    FrameSize size;
};

// The window's frame in the surface: 640 x 480 with g_depthBuffer.
inline FrameTarget windowFrame(SDL_Surface* surface) {
    return {surface, g_depthBuffer, WINDOW_FRAME_SIZE};
}

// True when the surface holds the frame: 4 bytes a pixel, at least its size.
bool frameFits(const FrameTarget& frame);

// Clears both buffers, transforms g_mesh with g_camera's view and draws it with g_light
// into the frame. The surface is locked around the clear and the drawing where SDL
// requires it. Does not present. Where still frames are allowed and the view repeats the
// last frame's, only the light's effect is drawn (still_frame.h), to the same pixels. A
// surface that does not hold the frame is left alone.
void drawFrame(const FrameTarget& frame);
// The window's frame: drawFrame(windowFrame(surface)).
void drawFrame(SDL_Surface* surface);

// drawFrame clears only what its last frame drew where the buffers are that frame's (a
// software surface needing no lock, and the same depth buffer and size): code that writes
// into a frame's surface or depth cells otherwise calls this first, so that the next frame
// clears them whole.
void forgetFrameContents();
// The same for the area alone, for a split frame, which keeps its own still frames
// (still_frame.h) and its own areas.
void forgetDrawnArea();
// A number that changes whenever drawFrame draws or forgetFrameContents is called: a split
// frame trusts the areas it drew only while it is unchanged.
uint64_t frameContentsEpoch();
// True when the surface's pixels stay as they were drawn from frame to frame (a software
// surface that needs no lock), so that the next frame need clear only what the last drew.
bool surfaceKeepsItsPixels(const SDL_Surface* surface);
// The buffers a frame is drawn into, with the word of the pixels nothing draws: where the
// next frame's are the same, it finds there what the last one left.
struct FrameBuffers {
    const void* pixels = nullptr;
    int pitch = 0;
    const uint32_t* depthCells = nullptr;
    FrameSize size;
    Uint32 background = 0;
    bool operator==(const FrameBuffers&) const = default;
};
FrameBuffers frameBuffers(const FrameTarget& frame);

// The columns firstColumn <= x < endColumn of rows firstRow <= y < endRow set to word.
void clearPixelRows(SDL_Surface* surface, int firstRow, int endRow, int firstColumn, int endColumn,
                    Uint32 word);

// One frame in the window: drawFrame, then SDL_Flip.
void renderFrame(SDL_Surface* surface);
void renderFrame(const FrameTarget& frame);
