/*
 * Turns a drag in pixels into a camera shift within the view plane. The depth of the mesh's centre
 * gives the world step for one pixel, and the shift is applied to the camera saved at the press,
 * so repeated calls do not pile up rounding errors.
 */
#include "app/window/pan.h"

#include <cmath>

#include "render/raster.h"

namespace {

Vector3 scaled(const Vector3& v, double factor) {
    return {v.x * factor, v.y * factor, v.z * factor};
}

}  // namespace

double panUnitsPerPixel(const MousePan& pan, int frameHeight) {
    const Camera& camera = pan.start;
    const Vector3 view = scaled(camera.forward, 1.0 / length(camera.forward));
    const Vector3 offset{pan.centre.x - camera.position.x, pan.centre.y - camera.position.y,
                         pan.centre.z - camera.position.z};
    // Depth along the view axis, not straight distance. The floor keeps the step positive when the
    // centre is beside or behind the camera.
    const double depth = std::fmax(dot(view, offset), NEAR_Z);
    // At depth 10 a pixel is 10 / 1000 = 0.01 units in a 480-row frame and 0.005 in a 960-row one.
    const double focal = 1000.0 * static_cast<double>(frameHeight) / 480.0;
    return depth / focal;
}

void placePannedCamera(const MousePan& pan, int dx, int dy, int frameHeight, Camera& camera) {
    camera = pan.start;
    if (dx == 0 && dy == 0) return;
    const double step = panUnitsPerPixel(pan, frameHeight);
    const Vector3 view = scaled(camera.forward, 1.0 / length(camera.forward));
    const Vector3 up = scaled(camera.up, 1.0 / length(camera.up));
    Vector3 side;
    cross(up, view, side);
    const double sideLength = length(side);
    // Up parallel to forward gives no side axis; the negated test catches NaN as well. The camera
    // then stays as at the press.
    if (!(sideLength > 0.0) || !std::isfinite(step)) return;
    side = scaled(side, 1.0 / sideLength);
    const double across = -static_cast<double>(dx) * step, along = static_cast<double>(dy) * step;
    const Vector3 moved{camera.position.x + across * side.x + along * up.x,
                        camera.position.y + across * side.y + along * up.y,
                        camera.position.z + across * side.z + along * up.z};
    if (std::isfinite(moved.x) && std::isfinite(moved.y) && std::isfinite(moved.z))
        camera.position = moved;
}
