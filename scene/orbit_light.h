// The scene's one light: a point circling a centre in the horizontal plane y = centre.y.
#pragma once

#include "scene/vector_math.h"

class OrbitLight {
public:
    Vector3 centre{0.0, 0.0, 0.0};
    Vector3 position{0.0, 0.0, 0.0};
    double angle = 0.0;   // radians, never reduced to a range
    double step = 0.0;    // radians added by each advance
    double radius = 0.0;

    // Sets the circle; the angle carries on from where it is.
    void set(double centreX, double centreY, double centreZ, double newRadius, double newStep);
    // One step along the circle.
    void advance();
    // Grey level 0..255 of a triangle from its world corners, lit from the current position.
    // Defined in render/shading.cpp: it is the hot path's greyLevel (render/shading.h), whose
    // square roots and reciprocals are taken in vector pairs, so that code outside the
    // drawing gets the very grey a frame draws.
    int shadeTriangle(Vector3 a, Vector3 b, Vector3 c) const;
};
