#include "app/shared/fit_view.h"

#include <algorithm>
#include <cmath>

#include "app/shared/orbit.h"
#include "render/raster.h"

namespace {

bool isFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

bool meshBoundingSphere(const Mesh& mesh, BoundingSphere& sphere) {
    Vector3 centre;
    if (!meshCentre(mesh, centre)) return false;
    double largest = 0.0;  // squared
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const Vector3& v = mesh.worldVertices[i];
        if (!isFinite(v)) continue;
        const double dx = v.x - centre.x, dy = v.y - centre.y, dz = v.z - centre.z;
        largest = std::fmax(largest, dx * dx + dy * dy + dz * dz);
    }
    sphere = {centre, std::sqrt(largest)};
    return true;
}

double fitDistance(double radius, int width, int height) {
    // The focal length in pixels for a frame of this height (1000 at 480 rows), and the
    // sphere's outline, F r / sqrt(d^2 - r^2) pixels from the middle, set to half the
    // smaller side s: d = r sqrt(1 + (2 F / s)^2).
    const double focal = 1000.0 * static_cast<double>(height) / 480.0;
    const double side = static_cast<double>(std::min(width, height));
    const double t = 2.0 * focal / side;
    const double distance = radius * std::sqrt(1.0 + t * t);
    // A corner must lie deeper than NEAR_Z to be drawn: keep the sphere's front 2 NEAR_Z
    // beyond the camera.
    return std::fmax(distance, radius + 2.0 * NEAR_Z);
}

bool fitCamera(const Mesh& mesh, int width, int height, Camera& camera) {
    BoundingSphere sphere;
    if (!meshBoundingSphere(mesh, sphere)) return false;
    const double size = length(camera.forward);
    if (!(size > 0.0) || !std::isfinite(size)) return false;
    const double reciprocal = 1.0 / size;
    const Vector3 view{camera.forward.x * reciprocal, camera.forward.y * reciprocal,
                       camera.forward.z * reciprocal};
    const double distance = fitDistance(sphere.radius, width, height);
    const Vector3 position{sphere.centre.x - distance * view.x, sphere.centre.y - distance * view.y,
                           sphere.centre.z - distance * view.z};
    if (!isFinite(position)) return false;
    camera.position = position;
    return true;
}
