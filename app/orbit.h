// The turntable of ifsrender: a tool feature, not a key. The camera goes round a
// horizontal circle about the vertical line through the mesh's centre, at the height
// and distance it starts at, always looking at the centre. Positive angles move it
// towards its right.
#pragma once

#include <cstdint>
#include <string>

#include "scene/camera.h"
#include "scene/mesh.h"

// Turns per frame larger than a full turn are refused as typing errors.
constexpr double MAX_ORBIT_DEGREES = 360.0;

struct Orbit {
    Vector3 centre{0.0, 0.0, 0.0};
    Vector3 start{0.0, 0.0, 0.0};  // the camera's position at angle 0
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

// Sets the camera's position, forward and up for frame k: at k times the turn per frame
// from the start, computed from k alone so that rounding does not build up; forward
// and up of unit length and perpendicular, up in the vertical plane through forward.
void placeOrbitCamera(const Orbit& orbit, uint64_t frame, Camera& camera);
