// The viewer's pan: a drag with the right or middle button, or with Shift and the left
// one, moves the camera in its own plane so that the model follows the pointer.
#pragma once

#include "scene/camera.h"

// A pan drag: the mesh's centre, which sets how far a pixel moves the camera, and the
// camera at the press.
struct MousePan {
    Vector3 centre{0.0, 0.0, 0.0};
    Camera start;
};

// World units per pixel of drag: the centre's depth in front of the press camera (at
// least NEAR_Z) divided by the focal length of a frame of that height, so that a point at
// the centre's depth moves with the pointer.
double panUnitsPerPixel(const MousePan& pan, int frameHeight);

// Sets the camera for a pan moved by (dx, dy) pixels since its press (y grows
// downwards): the start moved dx steps to its left and dy steps up, along its side and
// up axes (normalised), its forward and up unchanged. Computed from the press alone.
void placePannedCamera(const MousePan& pan, int dx, int dy, int frameHeight, Camera& camera);
