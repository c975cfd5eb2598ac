// The depth buffer and the drawing of one whole frame.
#pragma once

#include <SDL.h>

#include <cstdint>

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 480;
constexpr uint32_t DEPTH_CLEAR = 2000000000u;
constexpr int DEPTH_CELLS = SCREEN_WIDTH * SCREEN_HEIGHT;

// 640 x 480 depth cells, row-major with a row length of 640; smaller is nearer.
extern uint32_t* g_depthBuffer;

// Clears both buffers, transforms the mesh with the camera's view and draws it into the
// surface (which must also be g_screen, the surface the span fill writes to). The surface
// is locked around the clear and the drawing where SDL requires it. Does not present.
void drawFrame(SDL_Surface* surface);

// One frame in the window: drawFrame, then SDL_Flip.
void renderFrame(SDL_Surface* surface);
