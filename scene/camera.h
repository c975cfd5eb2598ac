// The viewer of the scene: a position and the two directions forward and up.
// Camera space: x along cross(up, forward), y along up, z along forward.
#pragma once

#include "scene/vector_math.h"

// Camera-space corners in index order: true when the normal (a - b) x (c - b) points
// along +z, that is when the corners run clockwise on the screen. The hot path inlines it.
inline bool facesViewer(const Vector3& a, const Vector3& b, const Vector3& c) {
    Vector3 normal;
    triangleNormal(a, b, c, normal);
    return dot(normal, Vector3{0.0, 0.0, 1.0}) > 0.0;
}

class Camera {
public:
    Vector3 position{0.0, 0.0, 0.0};
    Vector3 forward{0.0, 0.0, 0.0};
    Vector3 up{0.0, 0.0, 0.0};

    void setPosition(double x, double y, double z);
    void setForward(double x, double y, double z);  // normalised
    void setUp(double x, double y, double z);       // normalised

    void moveForward(double d);
    void moveSideways(double d);
    void moveUp(double d);

    // Turns, angles in quarter turns. The results are not renormalised.
    void roll(double t);   // up turns about forward
    void yaw(double t);    // forward turns about up
    void pitch(double t);  // forward and up turn about the side vector

    // Translation by minus the position, then rotation onto the side, up and forward axes
    // (from normalised copies; the camera is not changed).
    void viewMatrices(Matrix4& translation, Matrix4& rotation) const;
    void toCameraSpace(Vector3& p) const;

    // Back-face test on camera-space corners (facesViewer).
    bool isFrontFacing(Vector3 a, Vector3 b, Vector3 c) const { return facesViewer(a, b, c); }

private:
    void moveAlong(const Vector3& v, double d);
    // The camera-frame axis local (x forward, y up, z side) turned by rotationMatrix(a, b, c),
    // in world coordinates; side receives cross(up, forward) as it was before the turn.
    Vector3 turnedAxis(const Vector3& local, double a, double b, double c, Vector3& side) const;
};
