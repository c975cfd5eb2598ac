// The viewer's application steps, shared by the window program and the headless renderer.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdio>
#include <functional>

class Camera;

constexpr double MOVE_STEP = 5.0;
constexpr double TURN_STEP = 0.05;

// Prompts for the mesh name on the console, places camera and light, loads the mesh below
// data/ and scales it by 100. Returns 0 on success, -1 when the mesh cannot be loaded.
int setupScene();
// The same with the answer read from the given stream.
int setupScene(FILE* input);

// The viewer's scene set-up for a mesh file given as is: the scene objects back to
// their state at start, camera and light placed, the mesh read (its messages go to
// standard output) and scaled by 100. 0 on success, -1 when the mesh cannot be loaded.
int setupSceneFromFile(const char* meshPath);
// The same with the reader's messages sent to console.
int setupSceneFromFile(const char* meshPath, FILE* console);

class Mesh;
// The same with the mesh read by loadMesh (true when it loaded).
int setupSceneFromFile(const std::function<bool(Mesh& mesh)>& loadMesh);

// Places the camera and the light at their starting values.
void placeCameraAndLight();
// Places the camera alone at its starting values.
void placeCamera();

// The twelve keys of the keyboard control, each with its script name and its step,
// in the order applyKeys tests them: all moves before all turns, and the turns as
// pitch, yaw, roll, since each turn starts from the axes the one before it left.
struct KeyBinding {
    const char* name;  // in ifsrender's key scripts
    SDLKey key;
    void (*apply)(Camera& camera);
};
extern const std::array<KeyBinding, 12> KEY_BINDINGS;

// Moves and turns g_camera once for every held key.
void applyKeys();

// The part of each loop iteration that changes the scene: the held keys move the
// camera, then the light takes its step. The frame is drawn after it.
void advanceScene();
