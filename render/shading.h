// The back-face test (facesViewer, scene/camera.h) and the flat shade of one triangle,
// inlined by the mesh drawing; the shade is also OrbitLight::shadeTriangle's (shading.cpp).
#pragma once

#include "render/double_pair.h"
#include "scene/camera.h"
#include "scene/vector_math.h"

// Grey level 0..255 from the world corners and the light's position.
inline int greyLevel(const Vector3& lightPosition, const Vector3& a, const Vector3& b,
                     const Vector3& c) {
    Vector3 toCorner{a.x - lightPosition.x, a.y - lightPosition.y, a.z - lightPosition.z};
    Vector3 normal;
    triangleNormal(a, b, c, normal);
    // normalize(normal) and normalize(toCorner), their square roots and reciprocals
    // taken side by side in two vector lanes.
    const DoublePair squares =
        pairOf(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z,
               toCorner.x * toCorner.x + toCorner.y * toCorner.y + toCorner.z * toCorner.z);
    const DoublePair quotients = pairOfBoth(1.0) / sqrtPair(squares);
    const double factor[2] = {lane0(quotients), lane1(quotients)};
    normal = {normal.x * factor[0], normal.y * factor[0], normal.z * factor[0]};
    toCorner = {toCorner.x * factor[1], toCorner.y * factor[1], toCorner.z * factor[1]};
    const double cosine = dot(normal, toCorner);
    // No direction to the light (it sits on the first corner) or no normal: mid grey.
    if (cosine != cosine) return 127;
    const double grey = cosine * 128.0 + 127.0;
    // A cosine of exactly -1 gives -1, which as an 8-bit colour would be the brightest
    // grey; rounding can also carry a cosine a hair past 1. Keep the level in 0..255.
    if (grey < 0.0) return 0;
    if (grey >= 255.0) return 255;
    return static_cast<int>(grey);
}
