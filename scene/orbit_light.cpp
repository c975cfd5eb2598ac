/*
 * Moves the light by stepping the angle and recomputing the position from the centre, so the
 * circle does not drift.
 */
#include "scene/orbit_light.h"

#include <cmath>

void OrbitLight::set(double centreX, double centreY, double centreZ, double newRadius,
                     double newStep) {
    // The position stays as it was until advance runs.
    centre = {centreX, centreY, centreZ};
    radius = newRadius;
    step = newStep;
}

void OrbitLight::advance() {
    angle = angle + step;
    position.y = centre.y;
    position.x = std::cos(angle) * radius + centre.x;
    position.z = std::sin(angle) * radius + centre.z;
}
