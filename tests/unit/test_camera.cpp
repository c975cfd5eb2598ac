// Camera moves, turns and view matrices, compared bit for bit where the arithmetic is exact.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene/camera.h"
#include "support/cameras.h"

namespace {

// Checks a camera's setters, moves, turns, view matrices and point transform against numbers
// worked out by hand or recomputed beside the call. Most tests begin with startingCamera(), which
// stands at (0, 0, -500), looks along +z and has +y up. Each test builds its own camera, so their
// order does not matter. Where equality is expected, the expected expression has to round just as
// the camera's arithmetic does, so regrouping either side can break a test.
const double C = std::cos(QUARTER_TURN);
const double S = std::sin(QUARTER_TURN);

// The comparison is ==, so -0.0 passes for 0.0. Failures are reported at these lines, which is why
// the table-driven tests add a SCOPED_TRACE.
void expectVector(const Vector3& actual, double x, double y, double z) {
    EXPECT_EQ(actual.x, x);
    EXPECT_EQ(actual.y, y);
    EXPECT_EQ(actual.z, z);
}

TEST(Camera, NewCameraIsAllZero) {
    const Camera camera;
    expectVector(camera.position, 0, 0, 0);
    expectVector(camera.forward, 0, 0, 0);
    expectVector(camera.up, 0, 0, 0);
}

TEST(Camera, SettersNormaliseTheDirectionsOnly) {
    Camera camera;
    camera.setPosition(3, 0, 4);
    camera.setForward(3, 0, 4);
    camera.setUp(0, 0, -2);
    expectVector(camera.position, 3, 0, 4);
    // The length is 5 and the setter scales by its reciprocal: 3 * 0.2 rounds to
    // 0.6000000000000001, whereas 3 / 5 would give 0.6 and fail here.
    expectVector(camera.forward, 3 * 0.2, 0, 4 * 0.2);
    expectVector(camera.up, 0, 0, -1);
}

TEST(Camera, MovesAlongItsOwnAxes) {
    struct Case {
        const char* what;
        void (Camera::*move)(double);
        double distance;
        Vector3 expected;
    } cases[] = {
        {"sideways", &Camera::moveSideways, 5.0, {5, 0, -500}},
        {"sideways back", &Camera::moveSideways, -5.0, {-5, 0, -500}},
        {"backwards", &Camera::moveForward, -5.0, {0, 0, -505}},
        {"forwards", &Camera::moveForward, 5.0, {0, 0, -495}},
        {"up", &Camera::moveUp, 5.0, {0, 5, -500}},
        {"down", &Camera::moveUp, -5.0, {0, -5, -500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera camera = startingCamera();
        (camera.*c.move)(c.distance);
        expectVector(camera.position, c.expected.x, c.expected.y, c.expected.z);
        expectVector(camera.forward, 0, 0, 1);
        expectVector(camera.up, 0, 1, 0);
    }
}

// The side vector is taken as it is, not normalised: half-length directions halve the move.
TEST(Camera, MoveSidewaysUsesTheUnnormalisedSideVector) {
    Camera camera;
    // Assigning the fields bypasses the normalising setters. Up cross forward is then (0.5 * 0.5,
    // 0, 0), so moving 8 gives x = 8 * 0.25 = 2.
    camera.forward = {0, 0, 0.5};
    camera.up = {0, 0.5, 0};
    camera.moveSideways(8);
    expectVector(camera.position, 2, 0, 0);
}

TEST(Camera, TurnsByOneUnit) {
    struct Case {
        const char* what;
        void (Camera::*turn)(double);
        // Turn amounts are multiples of QUARTER_TURN, so 1.0 must yield C and S themselves. The
        // signs fix the directions: for positive S, yaw swings forward towards -x, pitch tips it
        // towards -y, and roll leans up towards +x.
        Vector3 forward, up;
    } cases[] = {
        {"yaw", &Camera::yaw, {-S, 0, C}, {0, 1, 0}},
        {"pitch", &Camera::pitch, {0, -S, C}, {0, C, S}},
        {"roll", &Camera::roll, {0, 0, 1}, {S, C, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera camera = startingCamera();
        (camera.*c.turn)(1.0);
        expectVector(camera.forward, c.forward.x, c.forward.y, c.forward.z);
        expectVector(camera.up, c.up.x, c.up.y, c.up.z);
        expectVector(camera.position, 0, 0, -500);
    }
}

TEST(Camera, YawByOneKeyStep) {
    const double theta = 0.05 * QUARTER_TURN;
    Camera camera = startingCamera();
    camera.yaw(0.05);
    expectVector(camera.forward, -std::sin(theta), 0, std::cos(theta));
    expectVector(camera.up, 0, 1, 0);
}

// Turns write what they compute without renormalising: from a half-length forward the
// yawed forward keeps that half length.
TEST(Camera, TurnsDoNotRenormalise) {
    Camera camera = startingCamera();
    camera.forward = {0, 0, 0.5};
    camera.yaw(1.0);
    // Scaling by 0.5 loses no bits, so equality can be demanded; the length goes through squares
    // and a root, hence its tolerance.
    expectVector(camera.forward, -S * 0.5, 0, C * 0.5);
    EXPECT_NEAR(length(camera.forward), 0.5, 1e-15);
}

TEST(Camera, OppositeTurnsReturnUpToRounding) {
    Camera camera = startingCamera();
    camera.yaw(0.3);
    camera.pitch(-0.2);
    camera.roll(0.7);
    // Undone last turn first, because turns about different axes do not commute.
    camera.roll(-0.7);
    camera.pitch(0.2);
    camera.yaw(-0.3);
    EXPECT_NEAR(camera.forward.x, 0, 1e-12);
    EXPECT_NEAR(camera.forward.y, 0, 1e-12);
    EXPECT_NEAR(camera.forward.z, 1, 1e-12);
    EXPECT_NEAR(camera.up.x, 0, 1e-12);
    EXPECT_NEAR(camera.up.y, 1, 1e-12);
    EXPECT_NEAR(camera.up.z, 0, 1e-12);
}

TEST(Camera, ViewMatricesOfTheStartCamera) {
    const Camera camera = startingCamera();
    Matrix4 translation, rotation;
    // Fill both matrices with a value no element should have, so that one viewMatrices leaves
    // unwritten, even a zero, shows up below.
    for (int i = 0; i < 16; ++i) translation.m[i] = rotation.m[i] = 7e77;
    camera.viewMatrices(translation, rotation);

    for (int i = 0; i < 16; ++i) {
        // Elements 0, 5, 10 and 15 form the diagonal. Element 14 carries the z translation, the
        // negated camera z: -(-500) = 500.
        const double diagonal = i % 5 == 0 ? 1.0 : 0.0;
        EXPECT_EQ(rotation.m[i], diagonal) << "rotation element " << i;
        const double expected = i == 14 ? 500.0 : diagonal;
        EXPECT_EQ(translation.m[i], expected) << "translation element " << i;
    }

    Vector3 origin{0, 0, 0};
    camera.toCameraSpace(origin);
    expectVector(origin, 0, 0, 500);
}

TEST(Camera, ViewMatricesLeaveTheCameraAndRepeat) {
    Camera camera = startingCamera();
    camera.forward = {0.2, 0.1, 3};  // deliberately not unit length
    camera.up = {0, 2, -0.1};
    Matrix4 t1, r1, t2, r2;
    camera.viewMatrices(t1, r1);
    camera.viewMatrices(t2, r2);
    expectVector(camera.position, 0, 0, -500);
    expectVector(camera.forward, 0.2, 0.1, 3);
    expectVector(camera.up, 0, 2, -0.1);
    // memcmp is stricter than ==, since it also tells -0.0 from 0.0.
    EXPECT_EQ(0, std::memcmp(&t1, &t2, sizeof t1));
    EXPECT_EQ(0, std::memcmp(&r1, &r2, sizeof r1));
    // The rows built from normalised copies have unit length.
    EXPECT_NEAR(length({r1.m[2], r1.m[6], r1.m[10]}), 1.0, 1e-15);
    // A row's elements lie four apart. The side row (0, 4, 8) is left out: forward and up have the
    // dot product 0.2 - 0.3 = -0.1, so their cross product falls short of unit length.
    EXPECT_NEAR(length({r1.m[1], r1.m[5], r1.m[9]}), 1.0, 1e-15);
}

// Up (0, 3, 4) is normalised but not made perpendicular to forward: the side vector is
// about 0.6 long, so camera x shrinks by that factor.
TEST(Camera, UpIsNotStraightened) {
    Camera camera;
    camera.setForward(0, 0, 1);
    camera.setUp(0, 3, 4);
    expectVector(camera.up, 0, 3 * 0.2, 4 * 0.2);
    expectVector(camera.forward, 0, 0, 1);

    Matrix4 translation, rotation;
    camera.viewMatrices(translation, rotation);
    // Side is up cross forward: (0.6 * 1 - 0.8 * 0, 0, 0). A straightened up would be (0, 1, 0)
    // and give 1 here.
    EXPECT_NEAR(rotation.m[0], 0.6, 1e-15);
    EXPECT_EQ(rotation.m[4], 0.0);
    EXPECT_EQ(rotation.m[8], 0.0);

    Vector3 p{10, 0, 0};
    camera.toCameraSpace(p);
    EXPECT_NEAR(p.x, 6.0, 1e-13);
    EXPECT_EQ(p.y, 0.0);
    EXPECT_EQ(p.z, 0.0);
}

// Camera-space coordinates are the dot products of the point, less the position, with the
// rows of the rotation; toCameraSpace must give them to the bit.
TEST(Camera, ToCameraSpaceAgreesWithTheViewMatrices) {
    Camera camera = startingCamera();
    camera.moveSideways(12.5);
    camera.yaw(0.35);
    camera.pitch(-0.15);
    camera.roll(0.6);
    camera.moveUp(-3.25);
    Matrix4 translation, rotation;
    camera.viewMatrices(translation, rotation);
    const Vector3 side{rotation.m[0], rotation.m[4], rotation.m[8]};
    const Vector3 up{rotation.m[1], rotation.m[5], rotation.m[9]};
    const Vector3 forward{rotation.m[2], rotation.m[6], rotation.m[10]};

    const Vector3 points[] = {{0, 0, 0}, {100, -50, 25}, {-0.125, 3e3, -7}};
    for (const Vector3& p : points) {
        // The position is subtracted before the dot products; going through the translation matrix
        // could round differently and lose the exact match.
        const Vector3 d{p.x - camera.position.x, p.y - camera.position.y,
                        p.z - camera.position.z};
        // toCameraSpace overwrites its argument, so it gets a copy.
        Vector3 q = p;
        camera.toCameraSpace(q);
        expectVector(q, dot(side, d), dot(up, d), dot(forward, d));
    }
}

}  // namespace
