// The viewer's application steps, shared by the window program and the headless renderer.
#pragma once

#include <cstdio>

constexpr double MOVE_STEP = 5.0;
constexpr double TURN_STEP = 0.05;

// Prompts for the mesh name on the console, places camera and light, loads the mesh below
// data/ and scales it by 100. Returns 0 on success, -1 when the mesh cannot be loaded.
int setupScene();
// The same with the answer read from the given stream.
int setupScene(FILE* input);

// Places the camera and the light at their starting values.
void placeCameraAndLight();

// Moves and turns g_camera once for every held key.
void applyKeys();

// Takes every pending SDL event into g_keys; returns true when Escape or a close
// request was among them.
bool drainEvents();

// The part of each loop iteration that changes the scene: the held keys move the
// camera, then the light takes its step. The frame is drawn after it.
void advanceScene();
