/*
 * Builds and combines the matrices that transformPoint applies to points. The builders start from
 * a zeroed or identity matrix and fill in what differs, and rotationMatrix chains its three turns
 * through multiply.
 */
#include "scene/vector_math.h"

#include <cmath>








void multiply(const Matrix4& A, const Matrix4& B, Matrix4& out) {
    // Clearing out first means an operand passed as out would be read as zeros.
    zeroMatrix(out);
    const double* a = A.m;
    const double* b = B.m;
    for (int k = 0; k < 4; ++k) {
        for (int r = 0; r < 4; ++r) {
            // Column k of the result is B applied to column k of A, so a point meets A first.
            out.m[4 * k + r] = a[4 * k] * b[r] + a[4 * k + 1] * b[4 + r] +
                               a[4 * k + 2] * b[8 + r] + a[4 * k + 3] * b[12 + r];
        }
    }
}

void identityMatrix(Matrix4& out) {
    zeroMatrix(out);
    out.m[0] = 1.0;
    out.m[5] = 1.0;
    out.m[10] = 1.0;
    out.m[15] = 1.0;
}

void zeroMatrix(Matrix4& out) {
    for (double& element : out.m) element = 0.0;
}

void translationMatrix(Matrix4& out, double tx, double ty, double tz) {
    Matrix4 t;
    identityMatrix(t);
    t.m[12] = tx;
    t.m[13] = ty;
    t.m[14] = tz;
    copyMatrix(t, out);
}

void scaleMatrix(Matrix4& out, double sx, double sy, double sz) {
    Matrix4 s;
    zeroMatrix(s);
    s.m[0] = sx;
    s.m[5] = sy;
    s.m[10] = sz;
    s.m[15] = 1.0;
    copyMatrix(s, out);
}

void rotationMatrix(Matrix4& out, double a, double b, double c) {
    // One unit falls just short of a right angle, so for a = 1 cosA is about 0.000006, not 0.
    const double alpha = a * QUARTER_TURN;
    const double beta = b * QUARTER_TURN;
    const double gamma = c * QUARTER_TURN;
    const double sinA = std::sin(alpha), cosA = std::cos(alpha);
    const double sinB = std::sin(beta), cosB = std::cos(beta);
    const double sinC = std::sin(gamma), cosC = std::cos(gamma);

    Matrix4 turnX, turnY, turnZ;
    identityMatrix(turnX);
    turnX.m[5] = cosA;
    turnX.m[6] = sinA;
    turnX.m[9] = -sinA;
    turnX.m[10] = cosA;

    identityMatrix(turnY);
    turnY.m[0] = cosB;
    turnY.m[2] = -sinB;
    turnY.m[8] = sinB;
    turnY.m[10] = cosB;

    identityMatrix(turnZ);
    turnZ.m[0] = cosC;
    // With c = 1 this carries +x to about -y, the opposite sense to the X and Y turns, which carry
    // y towards z and z towards x.
    turnZ.m[1] = -sinC;
    turnZ.m[4] = sinC;
    turnZ.m[5] = cosC;

    Matrix4 yThenZ;
    multiply(turnY, turnZ, yThenZ);
    // Turns do not commute, so swapping operands here changes the result.
    multiply(yThenZ, turnX, out);
}

void copyMatrix(const Matrix4& source, Matrix4& out) {
    zeroMatrix(out);
    for (int i = 0; i < 16; ++i) out.m[i] = source.m[i];
}
