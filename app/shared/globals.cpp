#include "app/shared/globals.h"

#include <new>

#include "render/frame.h"

// Created during static initialisation in this order: mesh, camera, light, depth buffer.
// They live until the process ends.
Mesh* g_mesh = new (std::nothrow) Mesh();
Camera* g_camera = new (std::nothrow) Camera();
OrbitLight* g_light = new (std::nothrow) OrbitLight();
uint32_t* g_depthBuffer = new (std::nothrow) uint32_t[DEPTH_CELLS];

SDL_Surface* g_screen = nullptr;
Uint8 g_keys[KEY_TABLE_SIZE] = {};

Uint8 isKeyDown(int key) {
    if (key < 0 || key >= KEY_TABLE_SIZE) return 0;
    return g_keys[key];
}
