// The turntable of ifsrender and the mouse of the viewer share one arithmetic: the
// camera turned rigidly (position, forward and up alike) about a line through the
// mesh's centre. Positive turns about the vertical move the camera towards its right;
// positive tips over the side axis raise it.
#pragma once

#include <cstdint>
#include <string>

#include "scene/camera.h"
#include "scene/mesh.h"

// Turns per frame larger than a full turn are refused as typing errors.
constexpr double MAX_ORBIT_DEGREES = 360.0;

struct Orbit {
    Vector3 centre{0.0, 0.0, 0.0};
    Vector3 start{0.0, 0.0, 0.0};  // the camera of frame 1: its position,
    Vector3 startForward{0.0, 0.0, 0.0};  // its forward
    Vector3 startUp{0.0, 0.0, 0.0};       // and its up
    double degreesPerFrame = 0.0;
};

// A decimal number of degrees such as "1", "-2.5" or ".75", at most MAX_ORBIT_DEGREES
// either way. Returns "" on success, or the reason the text was refused.
std::string parseOrbitDegrees(const std::string& text, double& degrees);

// The centre of the box around the mesh's world vertices, leaving out vertices with a
// coordinate that is not finite. False when no vertex is left.
bool meshCentre(const Mesh& mesh, Vector3& centre);

// The orbit around the mesh's centre from where the camera is. Returns "" on success,
// or the reason there is no such circle (no vertex, or the camera straight above or
// below the centre).
std::string makeOrbit(const Mesh& mesh, const Camera& camera, double degreesPerFrame, Orbit& orbit);

// Sets the camera for frame k (from 1): the starting camera turned by k - 1 times the
// turn per frame about the vertical line through the centre, computed from k alone so
// that rounding does not build up. Frame 1, and every frame at a whole number of full
// turns, is the starting camera exactly. Frame 0 is taken as frame 1.
void placeOrbitCamera(const Orbit& orbit, uint64_t frame, Camera& camera);

// The camera turned by degrees about the vertical line through centre; 0 (or a whole
// number of full turns) leaves it exactly as it is.
void turnCameraAboutVertical(const Vector3& centre, double degrees, Camera& camera);

// The camera tipped by degrees over the line through centre along its side axis; 0
// leaves it exactly as it is.
void tipCameraOverSide(const Vector3& centre, double degrees, Camera& camera);

// ---- The viewer's mouse ----

// Degrees of turn or tip for one pixel of drag.
constexpr double DRAG_DEGREES_PER_PIXEL = 0.5;
// How far short of straight up or down a tip stops the view, in degrees.
constexpr double TIP_LIMIT_DEGREES = 89.0;
// One wheel notch towards the centre multiplies the distance by this; away, divides.
constexpr double WHEEL_FACTOR = 0.9;
// A notch that would bring the camera nearer or further than these does nothing.
constexpr double WHEEL_NEAREST = 10.0;
constexpr double WHEEL_FURTHEST = 1.0e6;

// A left-button drag: where it started from.
struct MouseDrag {
    Vector3 centre{0.0, 0.0, 0.0};
    Camera start;
};

// The tip the drag asks for, limited so that the starting camera's view, tipped, stays
// short of straight up and down (a view already beyond the limit may tip back only).
double limitedTipDegrees(const Camera& camera, double degrees);

// Sets the camera for a drag moved by (dx, dy) pixels since its press (y grows
// downwards): the start turned about the vertical by -dx steps, so that the model
// follows the pointer, then tipped over its side axis by dy steps, limited as above.
// Computed from the press alone, so the motion events between do not matter.
void placeDraggedCamera(const MouseDrag& drag, int dx, int dy, Camera& camera);

// One wheel notch: towards the centre when towards is true, else away; the camera's
// axes stay as they are and it never reaches or passes the centre.
void wheelCamera(const Vector3& centre, bool towards, Camera& camera);
