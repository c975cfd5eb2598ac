// Geometric value types and the free functions that compute with them.
// All arithmetic is IEEE double precision, each operation rounded on its own;
// sums are evaluated left to right in the order written.
#pragma once

#include <cmath>

constexpr double QUARTER_TURN = 1.57079;  // radians of one unit of turning angle

struct Vector3 {
    double x, y, z;
};

// Element in row r and column c is m[4c + r]: stored column after column,
// translation in m[12..14].
struct Matrix4 {
    double m[16];
};

inline double dot(Vector3 a, Vector3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline void cross(Vector3 a, Vector3 b, Vector3& out) {
    out.x = a.y * b.z - a.z * b.y;
    out.y = a.z * b.x - a.x * b.z;
    out.z = a.x * b.y - a.y * b.x;
}

inline double length(Vector3 v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Scales v by the reciprocal of its length (multiplies, never divides).
inline void normalize(Vector3& v) {
    const double factor = 1.0 / length(v);
    v.x = v.x * factor;
    v.y = v.y * factor;
    v.z = v.z * factor;
}

// Unnormalised normal (a - b) x (c - b).
inline void triangleNormal(Vector3 a, Vector3 b, Vector3 c, Vector3& out) {
    const Vector3 u{a.x - b.x, a.y - b.y, a.z - b.z};
    const Vector3 w{c.x - b.x, c.y - b.y, c.z - b.z};
    cross(u, w, out);
}

inline void makeVector(double x, double y, double z, Vector3& out) {
    out.x = x;
    out.y = y;
    out.z = z;
}

// Carries p through M; out must not be p. The bottom row of M is never read.
inline void transformPoint(const Vector3& p, const Matrix4& M, Vector3& out) {
    const double* m = M.m;
    out.x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    out.y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    out.z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
}

// The matrix of A followed by B (B.A in row-and-column terms); out must differ from A and B.
void multiply(const Matrix4& A, const Matrix4& B, Matrix4& out);

void identityMatrix(Matrix4& out);
void zeroMatrix(Matrix4& out);
void translationMatrix(Matrix4& out, double tx, double ty, double tz);
void scaleMatrix(Matrix4& out, double sx, double sy, double sz);
// Angles in quarter turns: the Y turn acts first, then the Z turn, then the X turn.
void rotationMatrix(Matrix4& out, double a, double b, double c);
// Straight element-by-element copy; source and out must differ.
void copyMatrix(const Matrix4& source, Matrix4& out);
