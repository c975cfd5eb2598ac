// The program's shared state: the four scene objects, the window surface and the key table.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/orbit_light.h"

extern Mesh* g_mesh;
extern Camera* g_camera;
extern OrbitLight* g_light;
// g_depthBuffer is declared with the frame (render/frame.h) and created here, last.

// The surface drawn into: the window's, or an offscreen one for headless rendering.
extern SDL_Surface* g_screen;

// One byte per SDL key code, 1 while the key is held.
constexpr int KEY_TABLE_SIZE = SDLK_LAST;
extern Uint8 g_keys[KEY_TABLE_SIZE];

// The entry of g_keys for a key code; 0 for a code outside the table.
Uint8 isKeyDown(int key);
