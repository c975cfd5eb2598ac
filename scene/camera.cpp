#include "scene/camera.h"

void Camera::setPosition(double x, double y, double z) {
    position = {x, y, z};
}

void Camera::setForward(double x, double y, double z) {
    forward = {x, y, z};
    normalize(forward);
}

void Camera::setUp(double x, double y, double z) {
    up = {x, y, z};
    normalize(up);
}

void Camera::moveAlong(const Vector3& v, double d) {
    position.x = d * v.x + position.x;
    position.y = d * v.y + position.y;
    position.z = d * v.z + position.z;
}

void Camera::moveForward(double d) {
    moveAlong(forward, d);
}

void Camera::moveSideways(double d) {
    Vector3 side;
    cross(up, forward, side);
    moveAlong(side, d);
}

void Camera::moveUp(double d) {
    moveAlong(up, d);
}

// Every turn is one scheme: a unit axis given in the camera's own frame (x along forward,
// y along up, z along the side vector) is rotated by rotationMatrix(a, b, c) and carried
// back into the world with the fields as they are before the turn; side is that frame's
// side vector, cross(up, forward).
Vector3 Camera::turnedAxis(const Vector3& local, double a, double b, double c,
                           Vector3& side) const {
    cross(up, forward, side);
    Matrix4 M;
    rotationMatrix(M, a, b, c);
    Vector3 V;
    transformPoint(local, M, V);
    return {V.x * forward.x + V.y * up.x + V.z * side.x,
            V.x * forward.y + V.y * up.y + V.z * side.y,
            V.x * forward.z + V.y * up.z + V.z * side.z};
}

void Camera::roll(double t) {
    Vector3 side;
    up = turnedAxis({0.0, 1.0, 0.0}, t, 0.0, 0.0, side);
}

void Camera::yaw(double t) {
    Vector3 side;
    forward = turnedAxis({1.0, 0.0, 0.0}, 0.0, t, 0.0, side);
}

void Camera::pitch(double t) {
    Vector3 side;
    forward = turnedAxis({1.0, 0.0, 0.0}, 0.0, 0.0, t, side);
    cross(forward, side, up);  // with the side from before the turn
}

void Camera::viewMatrices(Matrix4& translation, Matrix4& rotation) const {
    const double lf = length(forward);
    const double lu = length(up);
    const double rf = 1.0 / lf;
    const double ru = 1.0 / lu;
    const Vector3 f{forward.x * rf, forward.y * rf, forward.z * rf};
    const Vector3 u{up.x * ru, up.y * ru, up.z * ru};
    Vector3 s;
    cross(u, f, s);

    translationMatrix(translation, -position.x, -position.y, -position.z);

    zeroMatrix(rotation);
    rotation.m[0] = s.x;
    rotation.m[4] = s.y;
    rotation.m[8] = s.z;
    rotation.m[1] = u.x;
    rotation.m[5] = u.y;
    rotation.m[9] = u.z;
    rotation.m[2] = f.x;
    rotation.m[6] = f.y;
    rotation.m[10] = f.z;
    rotation.m[15] = 1.0;
}

void Camera::toCameraSpace(Vector3& p) const {
    Matrix4 translation, rotation;
    viewMatrices(translation, rotation);
    Vector3 moved;
    transformPoint(p, translation, moved);
    transformPoint(moved, rotation, p);
}
