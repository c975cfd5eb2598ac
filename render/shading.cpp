/*
 * Exposes the inline greyLevel as a method, lit from position.
 */
#include "render/shading.h"

#include "scene/orbit_light.h"

int OrbitLight::shadeTriangle(Vector3 a, Vector3 b, Vector3 c) const {
    return greyLevel(position, a, b, c);
}
