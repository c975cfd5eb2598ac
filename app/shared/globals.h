// The program's shared state: the four scene objects, the window surface and the key table.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "render/frame.h"
#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/orbit_light.h"

// g_mesh, g_camera, g_light, g_depthBuffer (created in this order) and g_screen are
// declared with the frame (render/frame.h), which reads them, and defined here.

// One byte per SDL key code, 1 while the key is held.
constexpr int KEY_TABLE_SIZE = SDLK_LAST;
extern Uint8 g_keys[KEY_TABLE_SIZE];

// The entry of g_keys for a key code; 0 for a code outside the table.
Uint8 isKeyDown(int key);
