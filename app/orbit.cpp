/*
 * Reads a turn per frame, builds an orbit from a mesh and a camera, and places the camera for a
 * given frame. makeOrbit takes the centre from meshCentre and the start from the camera;
 * placeOrbitCamera needs only that orbit and the frame number, so frames can be placed in any
 * order. The functions that can fail write their result only on success.
 */
#include "app/orbit.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

bool isFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string parseOrbitDegrees(const std::string& text, double& degrees) {
    const std::string refused =
        "bad orbit step '" + text + "' (degrees per frame, a decimal number from -360 to 360)";
    size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    size_t digits = 0;
    while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    }
    // "5." and ".75" pass, while "-" and "." have no digit and "1e3" stops at its e.
    if (digits == 0 || at != text.size()) return refused;
    // Only digits, a sign and a point are left, which strtod reads the same in the
    // C locale the tools run in.
    const double value = std::strtod(text.c_str(), nullptr);
    // A number too long for a double becomes infinity and is refused here as well.
    if (!(std::fabs(value) <= MAX_ORBIT_DEGREES)) return refused;
    degrees = value;
    return "";
}

bool meshCentre(const Mesh& mesh, Vector3& centre) {
    bool any = false;
    Vector3 lo{0.0, 0.0, 0.0}, hi{0.0, 0.0, 0.0};
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const Vector3& v = mesh.worldVertices[i];
        if (!isFinite(v)) continue;
        // The first finite vertex starts the box; starting from the zeros would pull the origin
        // into it.
        if (!any) {
            lo = hi = v;
            any = true;
            continue;
        }
        lo = {std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z)};
        hi = {std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z)};
    }
    if (!any) return false;
    // Halves first: the sum of two huge coordinates could overflow.
    centre = {lo.x * 0.5 + hi.x * 0.5, lo.y * 0.5 + hi.y * 0.5, lo.z * 0.5 + hi.z * 0.5};
    return true;
}

std::string makeOrbit(const Mesh& mesh, const Camera& camera, double degreesPerFrame,
                      Orbit& orbit) {
    Vector3 centre;
    if (!meshCentre(mesh, centre)) return "cannot orbit: the mesh has no vertex to turn around";
    if (!isFinite(camera.position)) return "cannot orbit: the camera's position is not finite";
    const double dx = camera.position.x - centre.x, dz = camera.position.z - centre.z;
    const double radius = std::sqrt(dx * dx + dz * dz);
    // The negated test also catches NaN. At radius zero the view would be vertical, and
    // placeOrbitCamera could get no side direction from its cross product with the vertical.
    if (!(radius > 0.0) || !std::isfinite(radius))
        return "cannot orbit: the camera is straight above or below the mesh's centre";
    orbit = {centre, camera.position, degreesPerFrame};
    return "";
}

void placeOrbitCamera(const Orbit& orbit, uint64_t frame, Camera& camera) {
    // Whole turns are dropped before the conversion: frame 100 at 7.5 degrees gives 750, which
    // becomes 30.
    const double turn = std::fmod(static_cast<double>(frame) * orbit.degreesPerFrame, 360.0);
    const double radians = turn * (std::numbers::pi / 180.0);
    const double c = std::cos(radians), s = std::sin(radians);
    const Vector3 offset{orbit.start.x - orbit.centre.x, orbit.start.y - orbit.centre.y,
                         orbit.start.z - orbit.centre.z};
    // A turn about the vertical that keeps the height: at 90 degrees the offset (0, y, -500)
    // becomes (500, y, 0).
    const Vector3 turned{offset.x * c - offset.z * s, offset.y, offset.x * s + offset.z * c};
    camera.position = {orbit.centre.x + turned.x, orbit.centre.y + turned.y,
                       orbit.centre.z + turned.z};

    Vector3 forward{-turned.x, -turned.y, -turned.z};
    normalize(forward);
    Vector3 side;
    // The order of the factors fixes the signs: forward (0, 0, 1) gives side (1, 0, 0) and up (0,
    // 1, 0).
    cross(Vector3{0.0, 1.0, 0.0}, forward, side);
    normalize(side);
    Vector3 up;
    cross(forward, side, up);
    camera.forward = forward;
    camera.up = up;
}
