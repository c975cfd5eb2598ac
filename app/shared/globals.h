// The program's shared state: the key table, and through render/frame.h the four scene
// objects and the window surface.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "render/frame.h"
#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/orbit_light.h"

// g_mesh, g_camera, g_light, g_depthBuffer (created in this order) and g_screen are
// declared and defined with the frame (render/frame.h, render/frame_objects.cpp), which
// reads them.

// One byte per SDL key code, 1 while the key is held.
constexpr int KEY_TABLE_SIZE = SDLK_LAST;
extern Uint8 g_keys[KEY_TABLE_SIZE];

// The entry of g_keys for a key code; 0 for a code outside the table.
Uint8 isKeyDown(int key);
