// Vector and matrix arithmetic, compared bit for bit: every result is a fixed sequence of
// IEEE double operations, so the expected values are exact doubles, not tolerances.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/vector_math.h"

namespace {

const double C = std::cos(QUARTER_TURN);  // small positive: one unit is just short of pi/2
const double S = std::sin(QUARTER_TURN);  // just below 1

void expectVector(const Vector3& actual, double x, double y, double z) {
    EXPECT_EQ(actual.x, x);
    EXPECT_EQ(actual.y, y);
    EXPECT_EQ(actual.z, z);
}

void expectMatrix(const Matrix4& actual, const Matrix4& expected) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(actual.m[i], expected.m[i]) << "element " << i;
}

Matrix4 garbageMatrix() {
    Matrix4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = 1e300 * (i + 7);
    return m;
}

Matrix4 identity() {
    Matrix4 m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0;
    return m;
}

Vector3 carry(const Vector3& p, const Matrix4& M) {
    Vector3 out;
    transformPoint(p, M, out);
    return out;
}

Matrix4 rotation(double a, double b, double c) {
    Matrix4 m = garbageMatrix();
    rotationMatrix(m, a, b, c);
    return m;
}

Matrix4 product(const Matrix4& A, const Matrix4& B) {
    Matrix4 out = garbageMatrix();
    multiply(A, B, out);
    return out;
}

Matrix4 translation(double x, double y, double z) {
    Matrix4 m = garbageMatrix();
    translationMatrix(m, x, y, z);
    return m;
}

TEST(VectorMath, DotSumsTheComponentProducts) {
    EXPECT_EQ(dot({1, 2, 3}, {4, -5, 6}), 12.0);
    EXPECT_EQ(dot({0, 0, 0}, {4, -5, 6}), 0.0);
}

TEST(VectorMath, Cross) {
    struct Case {
        Vector3 a, b, expected;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{2, 3, 4}, {2, 3, 4}, {0, 0, 0}},
        {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
    };
    for (const Case& c : cases) {
        Vector3 out;
        cross(c.a, c.b, out);
        expectVector(out, c.expected.x, c.expected.y, c.expected.z);
    }
}

TEST(VectorMath, CrossMayWriteIntoOneOfItsInputs) {
    Vector3 a{1, 2, 3};
    cross(a, {4, 5, 6}, a);
    expectVector(a, -3, 6, -3);
}

TEST(VectorMath, LengthIsEuclidean) {
    EXPECT_EQ(length({3, 0, 4}), 5.0);
    EXPECT_EQ(length({2, -3, 6}), 7.0);
}

// The factor 1/5 is the double nearest 0.2; 3 times it rounds to one step above the
// double nearest 0.6, which dividing 3 by 5 would give.
TEST(VectorMath, NormalizeMultipliesByTheReciprocal) {
    Vector3 v{3, 0, 4};
    normalize(v);
    EXPECT_EQ(v.x, std::nextafter(0.6, 1.0));
    EXPECT_NE(v.x, 3.0 / 5.0);
    EXPECT_EQ(v.y, 0.0);
    EXPECT_EQ(v.z, 0.8);
}

TEST(VectorMath, NormalizeOfZeroGivesNaN) {
    Vector3 v{0, 0, 0};
    normalize(v);
    EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z));
}

TEST(VectorMath, TriangleNormalFollowsTheCornerOrder) {
    Vector3 out;
    triangleNormal({1, 0, 0}, {0, 0, 0}, {0, 1, 0}, out);
    expectVector(out, 0, 0, 1);
    triangleNormal({0, 1, 0}, {0, 0, 0}, {1, 0, 0}, out);
    expectVector(out, 0, 0, -1);
    // Not normalised: twice the area of the triangle, measured from the middle corner.
    triangleNormal({3, 1, 0}, {1, 1, 0}, {1, 4, 0}, out);
    expectVector(out, 0, 0, 6);
}

TEST(VectorMath, MakeVector) {
    Vector3 out{9, 9, 9};
    makeVector(1.5, -2, 0.25, out);
    expectVector(out, 1.5, -2, 0.25);
}

TEST(VectorMath, TransformPointAddsTheTranslation) {
    expectVector(carry({0, 0, 0}, translation(1, 2, 3)), 1, 2, 3);
    expectVector(carry({10, 20, 30}, translation(1, 2, 3)), 11, 22, 33);
}

TEST(VectorMath, TransformPointIgnoresTheBottomRow) {
    Matrix4 M;
    for (int i = 0; i < 16; ++i) M.m[i] = i + 1;
    const Vector3 p{0.5, -2, 3};
    const Vector3 before = carry(p, M);
    expectVector(before, 1 * 0.5 + 5 * -2 + 9 * 3 + 13.0, 2 * 0.5 + 6 * -2 + 10 * 3 + 14.0,
                 3 * 0.5 + 7 * -2 + 11 * 3 + 15.0);
    for (int bottom : {3, 7, 11, 15}) {
        Matrix4 changed = M;
        changed.m[bottom] = -1e9;
        const Vector3 after = carry(p, changed);
        expectVector(after, before.x, before.y, before.z);
    }
}

TEST(VectorMath, BuildersWriteEveryElement) {
    Matrix4 m = garbageMatrix();
    identityMatrix(m);
    expectMatrix(m, identity());

    m = garbageMatrix();
    zeroMatrix(m);
    expectMatrix(m, Matrix4{});

    Matrix4 expected = identity();
    expected.m[12] = 4;
    expected.m[13] = -5;
    expected.m[14] = 6;
    expectMatrix(translation(4, -5, 6), expected);

    m = garbageMatrix();
    scaleMatrix(m, 2, 3, 4);
    expected = Matrix4{};
    expected.m[0] = 2;
    expected.m[5] = 3;
    expected.m[10] = 4;
    expected.m[15] = 1;
    expectMatrix(m, expected);
}

TEST(VectorMath, CopyMatrixIsAStraightCopy) {
    Matrix4 source;
    for (int i = 0; i < 16; ++i) source.m[i] = i * 1.25 - 3;
    Matrix4 out = garbageMatrix();
    copyMatrix(source, out);
    expectMatrix(out, source);
}

TEST(VectorMath, RotationOfZeroIsTheIdentity) {
    expectMatrix(rotation(0, 0, 0), identity());
}

// One unit is 1.57079 radians, so each turn stops just short of a right angle. The Z turn
// runs against the right-hand rule: x goes toward -y.
TEST(VectorMath, QuarterTurnsAboutEachAxis) {
    struct Case {
        double a, b, c;
        Vector3 point, expected;
    } cases[] = {
        {1, 0, 0, {0, 1, 0}, {0, C, S}},
        {1, 0, 0, {0, 0, 1}, {0, -S, C}},
        {0, 1, 0, {1, 0, 0}, {C, 0, -S}},
        {0, 1, 0, {0, 0, 1}, {S, 0, C}},
        {0, 0, 1, {1, 0, 0}, {C, -S, 0}},
        {0, 0, 1, {0, 1, 0}, {S, C, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "turn " << c.a << "," << c.b << "," << c.c);
        expectVector(carry(c.point, rotation(c.a, c.b, c.c)), c.expected.x, c.expected.y,
                     c.expected.z);
    }
}

TEST(VectorMath, RotationComposesYThenZThenX) {
    const double angles[][3] = {{0.3, -0.7, 1.9}, {0.05, 0.05, 0.05}, {2, 3, -1}, {1, 1, 1}};
    for (const auto& t : angles) {
        SCOPED_TRACE(testing::Message() << t[0] << "," << t[1] << "," << t[2]);
        const Matrix4 expected =
            product(product(rotation(0, t[1], 0), rotation(0, 0, t[2])), rotation(t[0], 0, 0));
        expectMatrix(rotation(t[0], t[1], t[2]), expected);
    }
}

// multiply(A, B) applies A first: a translation then a turn moves the point and turns it
// about the origin; a turn then a translation leaves the origin simply moved.
TEST(VectorMath, MultiplyAppliesItsFirstArgumentFirst) {
    expectVector(carry({0, 0, 0}, product(translation(1, 0, 0), rotation(0, 0, 1))), C, -S, 0);
    expectVector(carry({0, 0, 0}, product(rotation(0, 0, 1), translation(1, 0, 0))), 1, 0, 0);
}

TEST(VectorMath, MultiplyMatchesCarryingThroughBoth) {
    const Matrix4 A = product(rotation(0.4, 0, 0), translation(2, -3, 5));
    const Matrix4 B = rotation(0, 0.9, 0);
    const Vector3 p{7, 1, -2};
    const Vector3 viaProduct = carry(p, product(A, B));
    const Vector3 stepwise = carry(carry(p, A), B);
    EXPECT_NEAR(viaProduct.x, stepwise.x, 1e-12);
    EXPECT_NEAR(viaProduct.y, stepwise.y, 1e-12);
    EXPECT_NEAR(viaProduct.z, stepwise.z, 1e-12);
}

}  // namespace
