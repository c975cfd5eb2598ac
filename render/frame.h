// The depth buffer and the drawing of one whole frame.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "render/raster.h"

class Camera;
class Mesh;
class OrbitLight;

// The shared objects the renderer reads; the program defines and creates them (globals.cpp).
// 640 x 480 depth cells, row-major with a row length of 640; smaller is nearer.
extern uint32_t* g_depthBuffer;
// The surface drawn into: the window's, or an offscreen one for headless rendering.
extern SDL_Surface* g_screen;
extern Mesh* g_mesh;
extern Camera* g_camera;
extern OrbitLight* g_light;

// Clears both buffers, transforms g_mesh with g_camera's view and draws it with g_light
// into the surface (which must also be g_screen, the surface the drawing writes to). The
// surface is locked around the clear and the drawing where SDL requires it. Does not
// present. Where still frames are allowed and the view repeats the last frame's, only
// the light's effect is drawn (still_frame.h), to the same pixels.
void drawFrame(SDL_Surface* surface);

// drawFrame clears only what its last frame drew where the buffers are that frame's (a
// software surface needing no lock, and the same depth buffer): code that writes into
// g_screen or g_depthBuffer otherwise calls this first, so that the next frame clears
// them whole.
void forgetFrameContents();
// The same for the area alone, for a split frame, which keeps its own still frames
// (still_frame.h).
void forgetDrawnArea();

// The columns firstColumn <= x < endColumn of rows firstRow <= y < endRow set to word.
void clearPixelRows(SDL_Surface* surface, int firstRow, int endRow, int firstColumn, int endColumn,
                    Uint32 word);

// One frame in the window: drawFrame, then SDL_Flip.
void renderFrame(SDL_Surface* surface);
