// Geometric value types and the free functions that compute with them.
// All arithmetic is IEEE double precision, each operation rounded on its own;
// sums are evaluated left to right in the order written.
#pragma once

constexpr double QUARTER_TURN = 1.57079;  // radians of one unit of turning angle

struct Vector3 {
    double x, y, z;
};

// Element in row r and column c is m[4c + r]: stored column after column,
// translation in m[12..14].
struct Matrix4 {
    double m[16];
};

double dot(Vector3 a, Vector3 b);
void cross(Vector3 a, Vector3 b, Vector3& out);
double length(Vector3 v);
// Scales v by the reciprocal of its length (multiplies, never divides).
void normalize(Vector3& v);
// Unnormalised normal (a - b) x (c - b).
void triangleNormal(Vector3 a, Vector3 b, Vector3 c, Vector3& out);
void makeVector(double x, double y, double z, Vector3& out);

// Carries p through M; out must not be p. The bottom row of M is never read.
void transformPoint(const Vector3& p, const Matrix4& M, Vector3& out);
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
