// F in the viewer and ifsrender --fit: the camera keeps its direction and moves to where
// the mesh's bounding sphere just fills the frame's smaller side. docs/fit-and-pan.md
// writes the arithmetic out step by step.
#pragma once

#include "scene/camera.h"
#include "scene/mesh.h"

struct BoundingSphere {
    Vector3 centre{0.0, 0.0, 0.0};  // the centre of the box around the world vertices
    double radius = 0.0;            // the largest distance from it to a vertex
};

// The sphere about the centre of the box of the mesh's world vertices (meshCentre), over
// the vertices whose coordinates are all finite. False when there is none.
bool meshBoundingSphere(const Mesh& mesh, BoundingSphere& sphere);

// How far in front of the camera the sphere's centre must lie for its outline to span the
// smaller side of a width x height frame, never nearer than keeps the whole sphere beyond
// the near limit.
double fitDistance(double radius, int width, int height);

// Moves the camera along its view to fitDistance from the mesh's bounding sphere's
// centre, which then lies in the middle of the frame; forward and up stay exactly as they
// are. False (the camera unchanged) when the mesh has no finite vertex or the camera has
// no direction.
bool fitCamera(const Mesh& mesh, int width, int height, Camera& camera);
