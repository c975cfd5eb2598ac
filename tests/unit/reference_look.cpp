/*
 * Draws a mesh into a frame's pixel and depth arrays, as smooth-shaded triangles or as square
 * points, and works out the corner normals the shading needs. referenceCornerNormals runs first;
 * its result goes to referenceSmoothMesh, which projects the triangles, turns the normals into
 * greys and passes each visible triangle to smoothTriangle, which cuts it into rows for
 * smoothSpan. referencePoints projects vertices the same way but takes no normals. Both drawing
 * functions test against the frame's depth without clearing it, so they can share a frame, and at
 * equal depth what was drawn first stays.
 */
#include "reference_look.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// A vertex with more corners than this gets one sum shared by its triangles, or none; at exactly
// 128 each triangle still picks its own neighbours.
constexpr uint32_t VALENCE_LIMIT = 128;

bool finiteVector(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A zero vector is not caught here: its factor is infinite and 0 times infinity gives NaN, which
// finiteVector and greyAt rely on to recognise it.
Vector3 unit(Vector3 v) {
    const double factor = 1.0 / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x * factor, v.y * factor, v.z * factor};
}

double dotOf(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The triangle rule's grey from a unit normal and the direction from the light to a point.
double greyAt(const Vector3& normal, const Vector3& point, const Vector3& light) {
    const Vector3 l = unit({point.x - light.x, point.y - light.y, point.z - light.z});
    // The light's direction runs towards the point, so a normal pointing into the solid gives a
    // positive cosine on the lit side: 1 gives 255, 0.5 gives 191, 0 gives 127 and -1 gives 0.
    const double cosine = dotOf(normal, l);
    // Only NaN differs from itself; a corner without a usable normal gets the middle grey.
    if (cosine != cosine) return 127.0;
    const double value = cosine * 128.0 + 127.0;
    return value < 0.0 ? 0.0 : value >= 255.0 ? 255.0 : static_cast<double>(static_cast<int>(value));
}

// A projected corner: x and y in pixels, z the camera depth, grey from 0 to 255. Sorting swaps
// whole corners, so the four stay together.
struct Corner {
    double x, y, z, grey;
};

// One row of a smooth triangle: the columns, depths and greys of both ends.
void smoothSpan(ReferenceFrame& frame, int32_t xA, int32_t y, int32_t xB, double zA, double zB, double gA,
                double gB, uint32_t colour) {
    if (y < 0 || y >= frame.height) return;
    const int32_t last = frame.width - 1;
    xA = xA < 0 ? 0 : xA > last ? last : xA;
    xB = xB < 0 ? 0 : xB > last ? last : xB;
    // Also drops a span wholly off one side, whose ends were both clamped to the same border
    // column, and keeps n at least 1 for the divisions below.
    if (xA == xB) return;
    if (xB < xA) {
        std::swap(xA, xB);
        std::swap(zA, zB);
        std::swap(gA, gB);
    }
    const int32_t n = xB - xA;
    // 1/z, not z, is linear across the screen, so the reciprocals are blended and inverted again
    // for each column.
    const double wLo = 1.0 / zA, wHi = 1.0 / zB;
    // The greys in 16.16 fixed point, from gA by a step a column.
    const int32_t start = static_cast<int32_t>(gA * 65536.0);
    // The step is cut to a whole number, so the last column can fall just short of gB: from 0 to
    // 100 over 3 columns the step is 2184533, and three of them give level 99.
    const int32_t step = static_cast<int32_t>((gB - gA) * 65536.0 * (1.0 / static_cast<double>(n)));
    for (int32_t x = xA; x <= xB; ++x) {
        const double t = static_cast<double>(x - xA) / static_cast<double>(n);
        const uint32_t d = referenceDepthCell(1.0 / ((1.0 - t) * wLo + t * wHi));
        int level = (start + (x - xA) * step) >> 16;
        level = level < 0 ? 0 : level > 255 ? 255 : level;
        const size_t cell = static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x);
        if (d < frame.depth[cell]) {
            frame.depth[cell] = d;
            // Level 255 keeps the colour; lower levels round down, so a channel of 200 at level
            // 127 becomes 99.
            frame.pixels[cell] = referenceColour(static_cast<int>((colour >> 16 & 0xFF) * level / 255),
                                                 static_cast<int>((colour >> 8 & 0xFF) * level / 255),
                                                 static_cast<int>((colour & 0xFF) * level / 255));
        }
    }
}

void smoothTriangle(ReferenceFrame& frame, Corner P0, Corner P1, Corner P2, uint32_t colour) {
    // One failing coordinate drops the whole triangle, before the start row is cast to int32_t,
    // which is undefined for a value out of range.
    if (!referenceFitsInt32(P0.x) || !referenceFitsInt32(P0.y) || !referenceFitsInt32(P1.x) || !referenceFitsInt32(P1.y) || !referenceFitsInt32(P2.x) ||
        !referenceFitsInt32(P2.y))
        return;
    // Puts the largest y in P2, then orders the other two: heights 5, 9, 2 become 5, 2, 9 and then
    // 2, 5, 9.
    if (P0.y >= P1.y && P0.y > P2.y)
        std::swap(P0, P2);
    else if (P1.y > P0.y && P1.y > P2.y)
        std::swap(P1, P2);
    if (P1.y < P0.y) std::swap(P0, P1);
    const double h01 = P1.y - P0.y, h02 = P2.y - P0.y, h12 = P2.y - P1.y;
    const double s01 = h01 > 0.0 ? (P1.x - P0.x) / h01 : 0.0;
    const double s02 = h02 > 0.0 ? (P2.x - P0.x) / h02 : 0.0;
    const double s12 = h12 > 0.0 ? (P2.x - P1.x) / h12 : 0.0;
    // The greys are stepped as the columns are, their slopes the differences times the
    // reciprocals of the heights.
    const double d01 = h01 > 0.0 ? (P1.grey - P0.grey) * (1.0 / h01) : 0.0;
    const double d02 = h02 > 0.0 ? (P2.grey - P0.grey) * (1.0 / h02) : 0.0;
    const double d12 = h12 > 0.0 ? (P2.grey - P1.grey) * (1.0 / h12) : 0.0;
    const double w0 = 1.0 / P0.z, w1 = 1.0 / P1.z, w2 = 1.0 / P2.z;
    // The first row lies strictly below a top at y >= 0: both 10.0 and 10.3 start at row 11. 64
    // bits keep the + 1 from overflowing.
    int64_t y = static_cast<int64_t>(static_cast<int32_t>(P0.y)) + 1;
    double x02 = P0.x, x01 = P0.x, g02 = P0.grey, g01 = P0.grey;
    // Rows outside the frame are stepped through too, because the edges advance by repeated
    // addition and a jump would round differently. With a flat top this loop never runs, so 1 /
    // h01 is not taken of zero.
    for (; static_cast<double>(y) < P1.y; ++y) {
        const double d = static_cast<double>(y) - P0.y;
        const double t = d * (1.0 / h02), u = d * (1.0 / h01);
        if (y >= 0 && y < frame.height)
            smoothSpan(frame, referenceTrunc(x02), static_cast<int32_t>(y), referenceTrunc(x01),
                       1.0 / ((1.0 - t) * w0 + t * w2), 1.0 / ((1.0 - u) * w0 + u * w1), g02, g01, colour);
        x02 = x02 + s02;
        x01 = x01 + s01;
        g02 = g02 + d02;
        g01 = g01 + d01;
    }
    // The short edge restarts at P1 itself, while x02 and g02 carry on down the long edge.
    double x12 = P1.x, g12 = P1.grey;
    for (; static_cast<double>(y) < P2.y; ++y) {
        const double t = (static_cast<double>(y) - P0.y) * (1.0 / h02);
        const double u = (static_cast<double>(y) - P1.y) * (1.0 / h12);
        if (y >= 0 && y < frame.height)
            smoothSpan(frame, referenceTrunc(x02), static_cast<int32_t>(y), referenceTrunc(x12),
                       1.0 / ((1.0 - t) * w0 + t * w2), 1.0 / ((1.0 - u) * w1 + u * w2), g02, g12, colour);
        x02 = x02 + s02;
        x12 = x12 + s12;
        g02 = g02 + d02;
        g12 = g12 + d12;
    }
}

}  // namespace

// Returns three normals a triangle, in the order of mesh.triangles, leaving NaN for triangles
// without a finite face normal. Vertex indices are used unchecked and must be below vertexCount.
std::vector<Vector3> referenceCornerNormals(const Mesh& mesh, double creaseDegrees) {
    const uint32_t triangles = mesh.triangleCount;
    const double cosCrease = std::cos(creaseDegrees * 3.141592653589793 / 180.0);
    // Two normals within half the crease of a third are within the whole crease of each other: for
    // 60 degrees the limit is 29.99, so no pair is more than 59.98 apart.
    const double cosHalf = std::cos((creaseDegrees / 2.0 - 0.01) * 3.141592653589793 / 180.0);
    std::vector<Vector3> face(triangles);
    std::vector<bool> valid(triangles);
    for (uint32_t t = 0; t < triangles; ++t) {
        const Vector3& a = mesh.baseVertices[mesh.triangles[3 * t]];
        const Vector3& b = mesh.baseVertices[mesh.triangles[3 * t + 1]];
        const Vector3& c = mesh.baseVertices[mesh.triangles[3 * t + 2]];
        const Vector3 e{a.x - b.x, a.y - b.y, a.z - b.z}, f{c.x - b.x, c.y - b.y, c.z - b.z};
        face[t] = unit({e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x});
        valid[t] = finiteVector(face[t]);
    }
    // The triangles at each vertex, ascending, once per corner.
    std::vector<std::vector<uint32_t>> at(mesh.vertexCount);
    // Triangles without a valid normal are listed as well, so they count towards VALENCE_LIMIT
    // though they add nothing to a sum.
    for (uint32_t t = 0; t < triangles; ++t)
        for (int k = 0; k < 3; ++k) at[static_cast<uint32_t>(mesh.triangles[3 * t + k])].push_back(t);
    std::vector<Vector3> normals(3 * static_cast<size_t>(triangles), Vector3{NAN, NAN, NAN});
    for (uint32_t t = 0; t < triangles; ++t) {
        if (!valid[t]) continue;
        for (int k = 0; k < 3; ++k) {
            const std::vector<uint32_t>& around = at[static_cast<uint32_t>(mesh.triangles[3 * t + k])];
            Vector3 sum{0.0, 0.0, 0.0};
            if (around.size() > VALENCE_LIMIT) {
                // Every valid normal within half the crease (less 0.01 degrees) of the first one:
                // all of them summed; else the triangle's own.
                const Vector3* seed = nullptr;
                // For a crease near 0 the half angle turns negative, and its cosine would accept
                // normals as if it were positive.
                bool within = creaseDegrees >= 0.1;
                for (uint32_t u : around) {
                    if (!valid[u]) continue;
                    if (!seed) seed = &face[u];
                    within = within && dotOf(*seed, face[u]) >= cosHalf;
                }
                if (!within) {
                    normals[3 * t + k] = face[t];
                    continue;
                }
                for (uint32_t u : around)
                    if (valid[u]) sum = {sum.x + face[u].x, sum.y + face[u].y, sum.z + face[u].z};
            } else {
                // The u == t test keeps the triangle's own normal even when rounding puts its dot
                // product with itself below cosCrease, as can happen at crease 0.
                for (uint32_t u : around)
                    if (valid[u] && (u == t || dotOf(face[t], face[u]) >= cosCrease))
                        sum = {sum.x + face[u].x, sum.y + face[u].y, sum.z + face[u].z};
            }
            // Each face counts equally, whatever its area. Opposite normals that cancel leave NaN.
            normals[3 * t + k] = unit(sum);
        }
    }
    return normals;
}

// The normals are used without any transform, so they must be in the axes of worldVertices and
// lightPosition, three for each triangle.
void referenceSmoothMesh(ReferenceFrame& frame, const Mesh& mesh, const std::vector<Vector3>& cornerNormals,
                         const Vector3& lightPosition) {
    const bool coloured = mesh.look.triangleColours.size() == mesh.triangleCount;
    // The focal length follows the height, so the view keeps its vertical extent: 1000 at 480
    // rows, 2000 at 960.
    const double focal = 1000.0 * frame.height / 480.0, centreX = frame.width / 2.0, centreY = frame.height / 2.0;
    for (uint32_t i = 0; i < mesh.triangleCount; ++i) {
        const uint32_t k[3] = {static_cast<uint32_t>(mesh.triangles[3 * i]),
                               static_cast<uint32_t>(mesh.triangles[3 * i + 1]),
                               static_cast<uint32_t>(mesh.triangles[3 * i + 2])};
        Corner p[3];
        bool nearOk = true;
        for (int s = 0; s < 3; ++s) {
            const Vector3& c = mesh.cameraVertices[k[s]];
            // Written as a negation so that NaN fails too. One corner at depth 5 or nearer drops
            // the whole triangle; nothing is clipped.
            if (!(c.z > 5.0)) nearOk = false;
            const double q = 1.0 / c.z;
            // Rows count downwards, hence the minus: in a 640 x 480 frame the camera point (1, 1,
            // 10) lands at x 420, y 140.
            p[s] = {(c.x * q) * focal + centreX, centreY - (q * c.y) * focal, c.z,
                    greyAt(cornerNormals[3 * i + s], mesh.worldVertices[k[s]], lightPosition)};
        }
        if (!nearOk) continue;
        const Vector3& c0 = mesh.cameraVertices[k[0]];
        const Vector3& c1 = mesh.cameraVertices[k[1]];
        const Vector3& c2 = mesh.cameraVertices[k[2]];
        const Vector3 u{c0.x - c1.x, c0.y - c1.y, c0.z - c1.z};
        const Vector3 w{c2.x - c1.x, c2.y - c1.y, c2.z - c1.z};
        const Vector3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        // Keeps triangles whose normal points away from the camera along z. The products with 0.0
        // matter: an infinite or NaN component makes the sum NaN, which is skipped like a zero
        // area.
        if (!(n.x * 0.0 + n.y * 0.0 + n.z * 1.0 > 0.0)) continue;
        smoothTriangle(frame, p[0], p[1], p[2], coloured ? mesh.look.triangleColours[i] : 0xFFFFFFu);
    }
}

void referencePoints(ReferenceFrame& frame, const Mesh& mesh, int size) {
    // Colours count only when there is one for each vertex; otherwise all points are light grey.
    const bool coloured = mesh.look.pointColours.size() == mesh.vertexCount;
    const double focal = 1000.0 * frame.height / 480.0, centreX = frame.width / 2.0, centreY = frame.height / 2.0;
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const Vector3& c = mesh.cameraVertices[i];
        if (!(c.z > 5.0)) continue;
        const double q = 1.0 / c.z;
        const double x = (c.x * q) * focal + centreX, y = centreY - (q * c.y) * focal;
        if (!referenceFitsInt32(x) || !referenceFitsInt32(y)) continue;
        const uint32_t rgb = coloured ? mesh.look.pointColours[i] : 0xC0C0C0u;
        const uint32_t colour = referenceColour(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                                                static_cast<int>(rgb & 0xFF));
        // An even size reaches one cell further left and up: size 3 covers x - 1 to x + 1, size 4
        // covers x - 2 to x + 1.
        const int64_t left = static_cast<int64_t>(static_cast<int32_t>(x)) - size / 2;
        const int64_t top = static_cast<int64_t>(static_cast<int32_t>(y)) - size / 2;
        // The whole square has its vertex's depth, so it lies flat to the screen.
        const uint32_t d = referenceDepthCell(c.z);
        for (int64_t row = top; row < top + size; ++row)
            for (int64_t column = left; column < left + size; ++column) {
                if (row < 0 || row >= frame.height || column < 0 || column >= frame.width) continue;
                const size_t cell = static_cast<size_t>(row) * static_cast<size_t>(frame.width) + static_cast<size_t>(column);
                if (d < frame.depth[cell]) {
                    frame.depth[cell] = d;
                    frame.pixels[cell] = colour;
                }
            }
    }
}
