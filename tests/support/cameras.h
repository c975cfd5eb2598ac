// Cameras for the tests: the viewer's starting camera, one placed anywhere, and the bit for
// bit comparison that the moves' exactness is checked with.
#pragma once

#include <cstring>

#include "scene/camera.h"

inline bool sameVector(const Vector3& a, const Vector3& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The same position, forward and up, to the bit (a NaN equal to the same NaN, 0 not to -0).
inline bool sameCamera(const Camera& a, const Camera& b) {
    return sameVector(a.position, b.position) && sameVector(a.forward, b.forward) &&
           sameVector(a.up, b.up);
}

// Through the setters, which normalise the directions.
inline Camera cameraAt(Vector3 position, Vector3 forward, Vector3 up) {
    Camera camera;
    camera.setPosition(position.x, position.y, position.z);
    camera.setForward(forward.x, forward.y, forward.z);
    camera.setUp(up.x, up.y, up.z);
    return camera;
}

// The viewer's starting camera: 500 units behind the origin, looking along +z, y up.
inline Camera startingCamera() {
    return cameraAt({0, 0, -500}, {0, 0, 1}, {0, 1, 0});
}
