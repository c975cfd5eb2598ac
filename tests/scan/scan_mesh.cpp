#include "scan_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace {

struct Point {
    double x, y, z;
};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point operator*(Point a, double s) { return {a.x * s, a.y * s, a.z * s}; }

Point normalized(Point p) {
    const double length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return {p.x / length, p.y / length, p.z / length};
}

// splitmix64: a well-mixed 64-bit value for every input.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A value in [-1, 1) from a hash.
double signedUnit(uint64_t hash) {
    return static_cast<double>(hash >> 11) * 0x1p-52 - 1.0;
}

// Smooth value noise in [-1, 1]: hashed values at the integer lattice, blended with
// smoothstep weights.
double valueNoise(Point p, uint64_t seed) {
    const double fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
    const int64_t ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy),
                  iz = static_cast<int64_t>(fz);
    auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
    const double tx = smooth(p.x - fx), ty = smooth(p.y - fy), tz = smooth(p.z - fz);
    auto at = [&](int64_t dx, int64_t dy, int64_t dz) {
        const uint64_t key = mix(seed ^ mix(static_cast<uint64_t>(ix + dx) ^
                                            mix(static_cast<uint64_t>(iy + dy) ^
                                                mix(static_cast<uint64_t>(iz + dz)))));
        return signedUnit(key);
    };
    auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
    const double x00 = lerp(at(0, 0, 0), at(1, 0, 0), tx), x10 = lerp(at(0, 1, 0), at(1, 1, 0), tx);
    const double x01 = lerp(at(0, 0, 1), at(1, 0, 1), tx), x11 = lerp(at(0, 1, 1), at(1, 1, 1), tx);
    return lerp(lerp(x00, x10, ty), lerp(x01, x11, ty), tz);
}

// One closed blob: an icosahedron subdivided `levels` times, its vertices jittered along
// the surface and pushed in and out by noise at three scales. Triangles come depth-first,
// each face's four children after one another, so the order is locally coherent.
struct Blob {
    Point centre;
    double radius;
    double bumpiness;  // relative height of the largest bumps
    uint64_t seed;
};

constexpr int LEVELS = 5;  // 20 * 4^5 = 20,480 triangles per blob

void addBlob(const Blob& blob, std::vector<Point>& vertices,
             std::vector<std::array<int32_t, 3>>& triangles) {
    const double golden = (1.0 + std::sqrt(5.0)) / 2.0;
    const Point corners[12] = {{-1, golden, 0}, {1, golden, 0}, {-1, -golden, 0}, {1, -golden, 0},
                               {0, -1, golden}, {0, 1, golden}, {0, -1, -golden}, {0, 1, -golden},
                               {golden, 0, -1}, {golden, 0, 1}, {-golden, 0, -1}, {-golden, 0, 1}};
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    // Directions on the unit sphere first; the surface is made from them at the end.
    std::vector<Point> directions;
    for (const Point& c : corners) directions.push_back(normalized(c));
    std::map<std::pair<int32_t, int32_t>, int32_t> midpoints;
    auto midpoint = [&](int32_t a, int32_t b) {
        const auto key = std::minmax(a, b);
        const auto found = midpoints.find(key);
        if (found != midpoints.end()) return found->second;
        const int32_t index = static_cast<int32_t>(directions.size());
        directions.push_back(normalized((directions[a] + directions[b]) * 0.5));
        midpoints.emplace(key, index);
        return index;
    };
    std::vector<std::array<int32_t, 3>> own;
    auto subdivide = [&](auto& self, int32_t a, int32_t b, int32_t c, int level) -> void {
        if (level == 0) {
            own.push_back({a, b, c});
            return;
        }
        const int32_t ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
        self(self, a, ab, ca, level - 1);
        self(self, ab, b, bc, level - 1);
        self(self, ab, bc, ca, level - 1);
        self(self, ca, bc, c, level - 1);
    };
    for (const auto& f : faces) {
        // Outward faces wind counter-clockwise about their normal, which the viewer's
        // camera sees as clockwise from outside.
        const Point a = directions[f[0]], b = directions[f[1]], c = directions[f[2]];
        const Point u = b - a, v = c - a;
        const Point n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const bool outward = n.x * a.x + n.y * a.y + n.z * a.z > 0;
        subdivide(subdivide, f[0], outward ? f[1] : f[2], outward ? f[2] : f[1], LEVELS);
    }

    const int32_t first = static_cast<int32_t>(vertices.size());
    const double edge = 1.1 / static_cast<double>(1 << LEVELS);  // about one edge's length
    for (size_t i = 0; i < directions.size(); ++i) {
        const uint64_t h = mix(blob.seed ^ mix(i));
        const Point jitter{signedUnit(mix(h ^ 1)), signedUnit(mix(h ^ 2)), signedUnit(mix(h ^ 3))};
        const Point d = normalized(directions[i] + jitter * (0.3 * edge));
        const double height = 0.6 * valueNoise(d * 1.5, blob.seed + 11) +
                              0.3 * valueNoise(d * 4.0, blob.seed + 12) +
                              0.1 * valueNoise(d * 12.0, blob.seed + 13);
        vertices.push_back(blob.centre + d * (blob.radius * (1.0 + blob.bumpiness * height)));
    }
    for (const auto& t : own) triangles.push_back({first + t[0], first + t[1], first + t[2]});
}

// Blobs side by side and behind one another, so that most of the picture has three or more
// front faces over it, and cutting into one another, so that the depth test decides along
// their seams.
const Blob BLOBS[] = {
    {{-0.45, 0.05, 0.1}, 0.55, 0.45, 101},  {{0.4, -0.1, 0.25}, 0.55, 0.4, 202},
    {{-0.05, 0.1, -0.35}, 0.45, 0.5, 303},  {{0.05, -0.12, 0.65}, 0.6, 0.35, 404},
    {{0.35, 0.15, -0.3}, 0.35, 0.5, 505},
};

}  // namespace

IfsModel makeScanMesh(TriangleOrder order) {
    std::vector<Point> points;
    std::vector<std::array<int32_t, 3>> triangles;
    for (const Blob& blob : BLOBS) addBlob(blob, points, triangles);

    // Centred on the origin with the largest half-extent 1, as the viewer's meshes are.
    Point lo = points[0], hi = points[0];
    for (const Point& p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const Point centre = (lo + hi) * 0.5;
    const double halfExtent = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}) * 0.5;

    IfsModel model{scanMeshName(order), {}, {}};
    for (const Point& p : points) {
        const Point q = (p - centre) * (1.0 / halfExtent);
        model.vertices.push_back({static_cast<float>(q.x), static_cast<float>(q.y),
                                  static_cast<float>(q.z)});
    }
    // Each triangle starts at a corner of its own hash, as a scan's triangles do; the
    // winding stays.
    for (size_t i = 0; i < triangles.size(); ++i) {
        auto& t = triangles[i];
        std::rotate(t.begin(), t.begin() + static_cast<long>(mix(i ^ 0x5ca9) % 3), t.end());
    }
    if (order == TriangleOrder::Scattered) {
        for (size_t i = triangles.size() - 1; i > 0; --i)
            std::swap(triangles[i], triangles[mix(i ^ 0x5eed) % (i + 1)]);
    }
    model.triangles = std::move(triangles);
    return model;
}

std::string scanMeshName(TriangleOrder order) {
    return order == TriangleOrder::Coherent ? "scan_coherent" : "scan_scattered";
}
