#include <new>

#include "render/frame.h"
#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/orbit_light.h"

// The objects a frame reads, defined beside the frame so that render/ links on its own.
// Created during static initialisation in this order: mesh, camera, light, depth buffer.
// They live until the process ends.
Mesh* g_mesh = new (std::nothrow) Mesh();
Camera* g_camera = new (std::nothrow) Camera();
OrbitLight* g_light = new (std::nothrow) OrbitLight();
uint32_t* g_depthBuffer = new (std::nothrow) uint32_t[DEPTH_CELLS];

SDL_Surface* g_screen = nullptr;
