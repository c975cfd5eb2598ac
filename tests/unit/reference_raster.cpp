/*
 * Draws shaded triangles into a ReferenceFrame under a depth test, and shrinks a finished frame
 * into picture bytes. referenceMesh projects and shades each triangle, referenceTriangle sends it
 * through referenceTriangleSpans, and that walk hands its rows to a sink, here referenceSpan,
 * which writes pixel and depth cell together. Both walk and fill interpolate 1/z, which is linear
 * across the screen where z is not. Rounding depends on the order of operations, so regrouping an
 * expression can change a pixel. referenceReduce works apart from this path.
 */
#include "reference_raster.h"

#include <cmath>
#include <utility>

uint32_t referenceColour(int r, int g, int b) {
    return static_cast<uint32_t>(static_cast<uint8_t>(r)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(g)) << 8 | static_cast<uint8_t>(b);
}

uint32_t referenceDepthCell(double z) {
    if (z >= 0.0 && z < 4294967296.0) return static_cast<uint32_t>(z);
    if (z < 0.0) return 0;
    return 0xFFFFFFFFu;
}

int32_t referenceTrunc(double x) {
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

// The bounds are open and lie one past the int32 range, so 2147483647.9 passes, since it truncates
// to INT32_MAX. A NaN fails both comparisons and is refused.
bool referenceFitsInt32(double v) {
    return v > -2147483649.0 && v < 2147483648.0;
}

void referenceSpan(ReferenceFrame& frame, int32_t xA, int32_t y, int32_t xB, double zA, double zB,
                   int r, int g, int b) {
    const int32_t width = frame.width;
    if (y < 0 || y >= frame.height) return;
    const uint32_t colour = referenceColour(r, g, b);
    // Clamping moves an end but keeps its depth: a span from -100 to 50 has zA at column 0. A span
    // wholly off one side collapses to one column and leaves at the equality test, which also
    // keeps n above zero.
    if (xA < 0) xA = 0;
    if (xA >= width) xA = width - 1;
    if (xB < 0) xB = 0;
    if (xB >= width) xB = width - 1;
    if (xA == xB) return;
    int32_t lo = xA, hi = xB;
    double zLo = zA, zHi = zB;
    if (xB < xA) {
        lo = xB;
        hi = xA;
        zLo = zB;
        zHi = zA;
    }
    const int32_t n = hi - lo;
    const double wLo = 1.0 / zLo;
    const double wHi = 1.0 / zHi;
    // Both ends are drawn. With lo 10, hi 14, zLo 100 and zHi 300, column 12 has t 0.5 and z 1 /
    // (0.005 + 0.00167) = 150, not the 200 a plain mean would give.
    for (int32_t x = lo; x <= hi; ++x) {
        const double t = static_cast<double>(x - lo) / static_cast<double>(n);
        const double z = 1.0 / ((1.0 - t) * wLo + t * wHi);
        const uint32_t d = referenceDepthCell(z);
        const size_t cell = static_cast<size_t>(y) * width + x;
        // Only a strictly nearer depth wins, so at equal depth the pixel drawn first stays.
        if (d < frame.depth[cell]) {
            frame.pixels[cell] = colour;
            frame.depth[cell] = d;
        }
    }
}

void referenceTriangleSpans(ProjectedVertex P0, ProjectedVertex P1, ProjectedVertex P2,
                            const SpanSink& sink, int32_t height) {
    if (!referenceFitsInt32(P0.x) || !referenceFitsInt32(P0.y) || !referenceFitsInt32(P1.x) || !referenceFitsInt32(P1.y) || !referenceFitsInt32(P2.x) ||
        !referenceFitsInt32(P2.y))
        return;
    // The vertex with the greatest y becomes P2, then the other two are put in order. For y values
    // 5, 5, 2 the first swap gives 2, 5, 5.
    if (P0.y >= P1.y && P0.y > P2.y)
        std::swap(P0, P2);
    else if (P1.y > P0.y && P1.y > P2.y)
        std::swap(P1, P2);
    if (P1.y < P0.y) std::swap(P0, P1);

    const double h01 = P1.y - P0.y;
    const double h02 = P2.y - P0.y;
    const double h12 = P2.y - P1.y;
    // A level edge gets slope 0 instead of a division by zero; the loop that would step along it
    // runs no rows.
    const double s01 = h01 > 0.0 ? (P1.x - P0.x) / h01 : 0.0;
    const double s02 = h02 > 0.0 ? (P2.x - P0.x) / h02 : 0.0;
    const double s12 = h12 > 0.0 ? (P2.x - P1.x) / h12 : 0.0;

    // The first row lies strictly below P0: y 10.0 and 10.7 both start at 11. The sum is made in
    // 64 bits because P0.y may truncate to INT32_MAX.
    int64_t y = static_cast<int64_t>(static_cast<int32_t>(P0.y)) + 1;
    double x02 = P0.x;
    double x01 = P0.x;
    if (static_cast<double>(y) < P1.y) {
        const double r02 = 1.0 / h02;
        const double r01 = 1.0 / h01;
        const double w0 = 1.0 / P0.z;
        const double w1 = 1.0 / P1.z;
        const double w2 = 1.0 / P2.z;
        while (static_cast<double>(y) < P1.y) {
            const double d = static_cast<double>(y) - P0.y;
            const double t = d * r02;
            const double zLong = 1.0 / ((1.0 - t) * w0 + t * w2);
            const double u = d * r01;
            const double zShort = 1.0 / ((1.0 - u) * w0 + u * w1);
            // Rows outside the frame are still stepped through, because the columns are running
            // sums and jumping ahead by a multiplication could round differently.
            if (y >= 0 && y < height)
                sink(referenceTrunc(x02), static_cast<int32_t>(y), referenceTrunc(x01), zLong, zShort);
            x02 = x02 + s02;
            y = y + 1;
            x01 = x01 + s01;
        }
    }
    // The long edge goes on with the y and x02 the first loop left; only the short edge starts
    // afresh, at P1.
    double x12 = P1.x;
    if (static_cast<double>(y) < P2.y) {
        const double r02 = 1.0 / h02;
        const double w0 = 1.0 / P0.z;
        const double r12 = 1.0 / h12;
        const double w1 = 1.0 / P1.z;
        const double w2 = 1.0 / P2.z;
        while (static_cast<double>(y) < P2.y) {
            const double t = (static_cast<double>(y) - P0.y) * r02;
            const double zLong = 1.0 / ((1.0 - t) * w0 + t * w2);
            const double u = (static_cast<double>(y) - P1.y) * r12;
            const double zShort = 1.0 / ((1.0 - u) * w1 + u * w2);
            if (y >= 0 && y < height)
                sink(referenceTrunc(x02), static_cast<int32_t>(y), referenceTrunc(x12), zLong, zShort);
            x02 = x02 + s02;
            y = y + 1;
            x12 = x12 + s12;
        }
    }
}

void referenceTriangle(ReferenceFrame& frame, ProjectedVertex P0, ProjectedVertex P1,
                       ProjectedVertex P2, int r, int g, int b) {
    referenceTriangleSpans(
        P0, P1, P2,
        [&](int32_t xA, int32_t y, int32_t xB, double zA, double zB) {
            referenceSpan(frame, xA, y, xB, zA, zB, r, g, b);
        },
        frame.height);
}

void referenceMesh(ReferenceFrame& frame, const Mesh& mesh, const Vector3& lightPosition) {
    const double focal = 1000.0 * frame.height / 480.0;
    const double centreX = frame.width / 2.0, centreY = frame.height / 2.0;
    for (uint32_t i = 0; i < mesh.triangleCount; ++i) {
        const uint32_t k[3] = {static_cast<uint32_t>(mesh.triangles[3 * i]),
                               static_cast<uint32_t>(mesh.triangles[3 * i + 1]),
                               static_cast<uint32_t>(mesh.triangles[3 * i + 2])};
        if (k[0] >= mesh.vertexCount || k[1] >= mesh.vertexCount || k[2] >= mesh.vertexCount)
            continue;
        ProjectedVertex p[3];
        bool nearOk = true;
        for (int s = 0; s < 3 && nearOk; ++s) {
            const Vector3& c = mesh.cameraVertices[k[s]];
            // Written as a negation so that a NaN depth is refused too. One vertex at z 5 or
            // nearer drops the whole triangle, as nothing is clipped.
            if (!(c.z > 5.0)) {
                nearOk = false;
                break;
            }
            const double q = 1.0 / c.z;
            p[s].x = (c.x * q) * focal + centreX;
            p[s].y = centreY - (q * c.y) * focal;
            p[s].z = c.z;
        }
        if (!nearOk) continue;
        const Vector3& c0 = mesh.cameraVertices[k[0]];
        const Vector3& c1 = mesh.cameraVertices[k[1]];
        const Vector3& c2 = mesh.cameraVertices[k[2]];
        const Vector3 u{c0.x - c1.x, c0.y - c1.y, c0.z - c1.z};
        const Vector3 w{c2.x - c1.x, c2.y - c1.y, c2.z - c1.z};
        const Vector3 n{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        // Multiplying by 0.0 looks idle, but an infinite or NaN x or y makes the sum NaN and the
        // triangle is dropped. Triangles facing away or of no area fail here as well.
        if (!(n.x * 0.0 + n.y * 0.0 + n.z * 1.0 > 0.0)) continue;

        const Vector3& a = mesh.worldVertices[k[0]];
        const Vector3& b = mesh.worldVertices[k[1]];
        const Vector3& c = mesh.worldVertices[k[2]];
        // l runs from the light to the vertex, so a face turned squarely to the light has cosine
        // 1: corners (0,0,0), (0,1,0), (1,0,0) give normal (0,0,1), and a light at (0,0,-500)
        // gives l (0,0,1).
        Vector3 l{a.x - lightPosition.x, a.y - lightPosition.y, a.z - lightPosition.z};
        const Vector3 e{a.x - b.x, a.y - b.y, a.z - b.z};
        const Vector3 f{c.x - b.x, c.y - b.y, c.z - b.z};
        Vector3 normal{e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x};
        const double nf = 1.0 / std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
        normal = {normal.x * nf, normal.y * nf, normal.z * nf};
        const double lf = 1.0 / std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z);
        l = {l.x * lf, l.y * lf, l.z * lf};
        const double cosine = normal.x * l.x + normal.y * l.y + normal.z * l.z;
        int grey;
        // A NaN arises when the triangle has no area in world space or the light sits on the
        // vertex, as 0 times infinity is NaN. It must be caught before the cast to int.
        if (cosine != cosine) {
            grey = 127;
        } else {
            const double value = cosine * 128.0 + 127.0;
            grey = value < 0.0 ? 0 : value >= 255.0 ? 255 : static_cast<int>(value);
        }
        // A triangle's own colour, channel by channel times the grey over 255, truncated.
        if (mesh.look.triangleColours.size() == mesh.triangleCount) {
            const uint32_t colour = mesh.look.triangleColours[i];
            const int red = static_cast<int>(colour >> 16 & 0xFF), green = static_cast<int>(colour >> 8 & 0xFF),
                      blue = static_cast<int>(colour & 0xFF);
            referenceTriangle(frame, p[0], p[1], p[2], red * grey / 255, green * grey / 255,
                              blue * grey / 255);
            continue;
        }
        referenceTriangle(frame, p[0], p[1], p[2], grey, grey, grey);
    }
}

std::vector<uint8_t> referenceReduce(const std::vector<uint32_t>& pixels,
                                     const std::vector<uint32_t>& depth, int width, int height,
                                     int factor, bool transparent) {
    const auto rounded = [](uint64_t sum, uint64_t count) {
        return static_cast<uint8_t>((2 * sum + count) / (2 * count));
    };
    std::vector<uint8_t> out;
    for (int y = 0; y < height / factor; ++y) {
        for (int x = 0; x < width / factor; ++x) {
            std::vector<uint32_t> samples;
            int all = 0;
            for (int sy = y * factor; sy < (y + 1) * factor; ++sy)
                for (int sx = x * factor; sx < (x + 1) * factor; ++sx) {
                    ++all;
                    const size_t at = static_cast<size_t>(sy) * width + sx;
                    if (!transparent || depth[at] < 2000000000u) samples.push_back(pixels[at]);
                }
            for (int shift : {16, 8, 0}) {
                uint64_t sum = 0;
                for (uint32_t p : samples) sum += p >> shift & 0xFF;
                // With no drawn sample the channel is 0; the test also keeps the count from being
                // a zero divisor.
                out.push_back(samples.empty() ? 0 : rounded(sum, samples.size()));
            }
            if (transparent) out.push_back(rounded(255 * samples.size(), all));
        }
    }
    return out;
}
