/*
 * Moves the camera around a mesh, either by a fixed angle per frame or by mouse drag and wheel.
 * For an orbit, makeOrbit checks the geometry and stores the starting camera, and placeOrbitCamera
 * then works out any frame from that start alone. Drags likewise restart from the camera stored in
 * MouseDrag, so rounding does not build up over many small moves. Position, forward and up are
 * turned by the same angle, which keeps the centre at the same place in the view.
 */
#include "app/shared/orbit.h"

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
    // Counts digits on both sides of the point, so ".5" and "5." pass while "-" and "." are
    // refused.
    size_t digits = 0;
    while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    }
    if (digits == 0 || at != text.size()) return refused;
    // Only digits, a sign and a point are left, which strtod reads the same in the
    // C locale the tools run in.
    const double value = std::strtod(text.c_str(), nullptr);
    // A very long run of digits can make strtod return infinity, which this bound refuses as well.
    if (!(std::fabs(value) <= MAX_ORBIT_DEGREES)) return refused;
    degrees = value;
    return "";
}

// Takes the middle of the bounding box, not the average vertex: x values 0, 0 and 10 give 5.
// Vertices with a coordinate that is not finite are passed over, and centre is left alone when
// none remain.
bool meshCentre(const Mesh& mesh, Vector3& centre) {
    bool any = false;
    Vector3 lo{0.0, 0.0, 0.0}, hi{0.0, 0.0, 0.0};
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const Vector3& v = mesh.worldVertices[i];
        if (!isFinite(v)) continue;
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
    // Height is left out because the orbit turns about a vertical axis; a camera directly above
    // the centre has radius 0 and would only spin in place.
    const double dx = camera.position.x - centre.x, dz = camera.position.z - centre.z;
    const double radius = std::sqrt(dx * dx + dz * dz);
    if (!(radius > 0.0) || !std::isfinite(radius))
        return "cannot orbit: the camera is straight above or below the mesh's centre";
    orbit = {centre, camera.position, camera.forward, camera.up, degreesPerFrame};
    return "";
}

namespace {

// The cosine and sine of an angle in degrees, reduced to one turn first.
void cosineAndSine(double degrees, double& c, double& s) {
    // Taking off whole turns first keeps the radians small: 725 degrees becomes 5.
    const double radians = std::fmod(degrees, 360.0) * (std::numbers::pi / 180.0);
    c = std::cos(radians);
    s = std::sin(radians);
}

// A quarter turn (c = 0, s = 1) takes (1, 0, 0) to (0, 0, 1); y never changes.
Vector3 turnedAboutVertical(const Vector3& v, double c, double s) {
    return {v.x * c - v.z * s, v.y, v.x * s + v.z * c};
}

// Turned about the unit axis k, right-handed: v c + (k x v) s + k (k . v)(1 - c).
Vector3 turnedAboutAxis(const Vector3& v, const Vector3& k, double c, double s) {
    Vector3 kv;
    cross(k, v, kv);
    const double along = dot(k, v) * (1.0 - c);
    return {v.x * c + kv.x * s + k.x * along, v.y * c + kv.y * s + k.y * along,
            v.z * c + kv.z * s + k.z * along};
}

Vector3 offsetFrom(const Vector3& centre, const Vector3& p) {
    return {p.x - centre.x, p.y - centre.y, p.z - centre.z};
}

Vector3 at(const Vector3& centre, const Vector3& offset) {
    return {centre.x + offset.x, centre.y + offset.y, centre.z + offset.z};
}

}  // namespace

void placeOrbitCamera(const Orbit& orbit, uint64_t frame, Camera& camera) {
    camera.position = orbit.start;
    camera.forward = orbit.startForward;
    camera.up = orbit.startUp;
    // Frames count from 1 and the first shows the starting view: at 2 degrees per frame, frame 4
    // is turned by 3 * 2 = 6. Frame 0 is treated like frame 1.
    const uint64_t steps = frame > 0 ? frame - 1 : 0;
    turnCameraAboutVertical(orbit.centre,
                            std::fmod(static_cast<double>(steps) * orbit.degreesPerFrame, 360.0),
                            camera);
}

void turnCameraAboutVertical(const Vector3& centre, double degrees, Camera& camera) {
    double c = 1.0, s = 0.0;
    cosineAndSine(degrees, c, s);
    // Turning by nothing adds rounding only: the camera stays exactly where it is.
    if (s == 0.0 && c == 1.0) return;
    camera.position = at(centre, turnedAboutVertical(offsetFrom(centre, camera.position), c, s));
    camera.forward = turnedAboutVertical(camera.forward, c, s);
    camera.up = turnedAboutVertical(camera.up, c, s);
}

void tipCameraOverSide(const Vector3& centre, double degrees, Camera& camera) {
    double c = 1.0, s = 0.0;
    cosineAndSine(degrees, c, s);
    if (s == 0.0 && c == 1.0) return;
    Vector3 side;
    // The tipping axis is worked out once, before forward and up change, so that all three vectors
    // turn about the same line.
    cross(camera.up, camera.forward, side);
    // When up and forward are parallel there is no sideways axis, and normalizing a zero vector
    // would be meaningless, so the camera stays put.
    if (!(length(side) > 0.0)) return;
    normalize(side);
    camera.position = at(centre, turnedAboutAxis(offsetFrom(centre, camera.position), side, c, s));
    camera.forward = turnedAboutAxis(camera.forward, side, c, s);
    camera.up = turnedAboutAxis(camera.up, side, c, s);
}

// Returns the part of degrees that keeps the view's elevation within TIP_LIMIT_DEGREES of level,
// or 0 when forward has no usable length.
double limitedTipDegrees(const Camera& camera, double degrees) {
    const double size = length(camera.forward);
    if (!(size > 0.0) || !std::isfinite(size)) return 0.0;
    // Rounding can push the quotient just past 1, where asin would give NaN.
    const double sine = std::fmax(-1.0, std::fmin(1.0, camera.forward.y / size));
    // A tip by t lowers the view's elevation by about t (exactly so without roll).
    const double elevation = std::asin(sine) * (180.0 / std::numbers::pi);
    // Tipping by t leaves elevation - t, so t may run from elevation - limit to elevation + limit.
    // Bringing 0 into that range lets a view already past the limit tip back but no further,
    // without being moved by a drag of 0.
    const double lowest = std::fmin(0.0, elevation - TIP_LIMIT_DEGREES);
    const double highest = std::fmax(0.0, elevation + TIP_LIMIT_DEGREES);
    return std::fmax(lowest, std::fmin(highest, degrees));
}

// dx and dy are the whole distance from the drag's start, not the last movement, so returning the
// pointer to its start restores the starting camera. The turn leaves forward.y unchanged, so it
// does not affect the tip limit worked out after it.
void placeDraggedCamera(const MouseDrag& drag, int dx, int dy, Camera& camera) {
    camera = drag.start;
    turnCameraAboutVertical(drag.centre, -static_cast<double>(dx) * DRAG_DEGREES_PER_PIXEL,
                            camera);
    tipCameraOverSide(drag.centre,
                      limitedTipDegrees(camera, static_cast<double>(dy) * DRAG_DEGREES_PER_PIXEL),
                      camera);
}

void wheelCamera(const Vector3& centre, bool towards, Camera& camera) {
    const Vector3 offset = offsetFrom(centre, camera.position);
    // Using the reciprocal makes one notch in and one out cancel, apart from rounding.
    const double factor = towards ? WHEEL_FACTOR : 1.0 / WHEEL_FACTOR;
    const Vector3 moved{offset.x * factor, offset.y * factor, offset.z * factor};
    const double distance = length(moved);
    // Each limit stops only the notches that go past it, so a camera beyond one can
    // always come back.
    if (!std::isfinite(distance)) return;
    // The limits are tested on the distance after the notch; a refused notch leaves the camera
    // where it was instead of moving it to the limit.
    if (towards ? !(distance >= WHEEL_NEAREST) : !(distance <= WHEEL_FURTHEST)) return;
    camera.position = at(centre, moved);
}
