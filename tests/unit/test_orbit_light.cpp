// The orbiting light: its circle, its angle and the position each advance writes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "scene/orbit_light.h"

namespace {

// Drives an OrbitLight through set and advance, then compares its public fields with hand-computed
// values. set stores centre, radius and step; each advance adds the step to the angle first and
// then writes position from the new angle, with y taken straight from the centre. Most comparisons
// are exact, so the expected values must repeat the same floating-point operations.
void expectPosition(const OrbitLight& light, double x, double y, double z) {
    EXPECT_EQ(light.position.x, x);
    EXPECT_EQ(light.position.y, y);
    EXPECT_EQ(light.position.z, z);
}

TEST(OrbitLight, NewLightIsAllZero) {
    const OrbitLight light;
    expectPosition(light, 0, 0, 0);
    EXPECT_EQ(light.centre.x, 0.0);
    EXPECT_EQ(light.centre.y, 0.0);
    EXPECT_EQ(light.centre.z, 0.0);
    EXPECT_EQ(light.angle, 0.0);
    EXPECT_EQ(light.step, 0.0);
    EXPECT_EQ(light.radius, 0.0);
}

TEST(OrbitLight, SetWritesTheCircleButDoesNotMove) {
    OrbitLight light;
    light.set(1, 300, -2, 400, 0.1);
    EXPECT_EQ(light.centre.x, 1.0);
    EXPECT_EQ(light.centre.y, 300.0);
    EXPECT_EQ(light.centre.z, -2.0);
    EXPECT_EQ(light.radius, 400.0);
    EXPECT_EQ(light.step, 0.1);
    EXPECT_EQ(light.angle, 0.0);
    // The position stays at the origin, off the new circle, until the first advance.
    expectPosition(light, 0, 0, 0);
}

TEST(OrbitLight, FirstAndSecondAdvance) {
    OrbitLight light;
    light.set(0, 300, 0, 400, 0.1);

    light.advance();
    EXPECT_EQ(light.angle, 0.1);
    expectPosition(light, 400 * std::cos(0.1), 300, 400 * std::sin(0.1));

    light.advance();
    const double second = 0.1 + 0.1;
    EXPECT_EQ(light.angle, second);
    expectPosition(light, 400 * std::cos(second), 300, 400 * std::sin(second));
}

// A positive step carries the light from the +x side of the centre toward +z.
TEST(OrbitLight, AdvanceAddsTheCentre) {
    OrbitLight light;
    light.set(10, -5, 20, 2, 0.5);
    light.advance();
    expectPosition(light, std::cos(0.5) * 2 + 10, -5, std::sin(0.5) * 2 + 20);
    // sin(0.5) * 2 is about 0.96, so z ends near 20.96.
    EXPECT_GT(light.position.z, 20.0);
}

TEST(OrbitLight, SetAgainKeepsTheAngle) {
    OrbitLight light;
    light.set(0, 300, 0, 400, 0.1);
    light.advance();
    light.advance();
    light.set(10, -5, 20, 50, 0.3);
    // Only the step changed to 0.3; the angle stays at 0.2, so the next advance reaches 0.5.
    EXPECT_EQ(light.angle, 0.1 + 0.1);
    light.advance();
    const double angle = (0.1 + 0.1) + 0.3;
    EXPECT_EQ(light.angle, angle);
    expectPosition(light, std::cos(angle) * 50 + 10, -5, std::sin(angle) * 50 + 20);
}

// The angle is never wrapped: after a full circle it keeps growing past 2 pi.
TEST(OrbitLight, AngleGrowsPastAFullTurn) {
    OrbitLight light;
    light.set(0, 300, 0, 400, 0.1);
    // The 63rd step, near 6.3, is the first past 2 pi (about 6.283).
    for (int i = 0; i < 70; ++i) light.advance();
    EXPECT_GT(light.angle, 2 * std::numbers::pi);
    // Seventy additions of 0.1 accumulate rounding error, hence a tolerance here.
    EXPECT_NEAR(light.angle, 7.0, 1e-12);
    EXPECT_EQ(light.position.y, 300.0);
    EXPECT_NEAR(std::hypot(light.position.x, light.position.z), 400.0, 1e-9);
}

}  // namespace
