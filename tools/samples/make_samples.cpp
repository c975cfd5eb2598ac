// Writes the bundled sample meshes (cube, sphere, torus, each about 1 unit in size) into
// the folder given on the command line. Every triangle is wound so that its outside is
// the visible side: (b - a) x (c - a) points out of the solid.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "io/ifs/ifs_writer.h"

namespace {

using Point = std::array<double, 3>;

Point sub(const Point& a, const Point& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

Point crossOf(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dotOf(const Point& a, const Point& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Adds triangle (a, b, c), exchanging b and c when it would face inwards.
void addOriented(IfsModel& model, const std::function<Point(int)>& pointOf, int a, int b, int c,
                 const Point& outward) {
    const Point normal = crossOf(sub(pointOf(b), pointOf(a)), sub(pointOf(c), pointOf(a)));
    if (dotOf(normal, outward) < 0) std::swap(b, c);
    model.triangles.push_back({a, b, c});
}

Point pointAt(const IfsModel& model, int i) {
    const auto& v = model.vertices[static_cast<size_t>(i)];
    return {v[0], v[1], v[2]};
}

IfsModel makeCube() {
    IfsModel model{"cube", {}, {}};
    for (int i = 0; i < 8; ++i)
        model.vertices.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
    // Each face: the axis it is perpendicular to and its side.
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            int corners[4];
            int n = 0;
            const int other1 = 1 << ((axis + 1) % 3), other2 = 1 << ((axis + 2) % 3);
            const int base = side ? 1 << axis : 0;
            corners[n++] = base;
            corners[n++] = base | other1;
            corners[n++] = base | other1 | other2;
            corners[n++] = base | other2;
            Point outward{0, 0, 0};
            outward[static_cast<size_t>(axis)] = side ? 1.0 : -1.0;
            auto pointOf = [&](int i) { return pointAt(model, i); };
            addOriented(model, pointOf, corners[0], corners[1], corners[2], outward);
            addOriented(model, pointOf, corners[0], corners[2], corners[3], outward);
        }
    }
    return model;
}

// A closed grid surface: rows around one angle, columns around the other, both wrapping
// where the surface closes. outwardAt gives the outside direction at a point.
IfsModel makeGridSurface(const std::string& name, int rows, int columns,
                         const std::function<Point(double, double)>& surface,
                         const std::function<Point(const Point&)>& outwardAt, bool poles) {
    IfsModel model{name, {}, {}};
    const double pi = std::acos(-1.0);
    // Spheres keep the poles as single vertices; the torus wraps in both directions.
    const int ringCount = poles ? rows - 1 : rows;
    for (int i = 0; i < ringCount; ++i) {
        const double u = poles ? pi * (i + 1) / rows : 2 * pi * i / rows;
        for (int j = 0; j < columns; ++j) {
            const Point p = surface(u, 2 * pi * j / columns);
            model.vertices.push_back(
                {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
        }
    }
    auto index = [&](int i, int j) { return i * columns + (j % columns); };
    auto pointOf = [&](int i) { return pointAt(model, i); };
    auto addQuad = [&](int a, int b, int c, int d) {
        const Point centre = pointOf(a);
        addOriented(model, pointOf, a, b, c, outwardAt(centre));
        addOriented(model, pointOf, a, c, d, outwardAt(centre));
    };
    const int ringPairs = poles ? ringCount - 1 : ringCount;
    for (int i = 0; i < ringPairs; ++i)
        for (int j = 0; j < columns; ++j)
            addQuad(index(i, j), index(i, j + 1), index((i + 1) % ringCount, j + 1),
                    index((i + 1) % ringCount, j));
    if (poles) {
        const int top = static_cast<int>(model.vertices.size());
        const Point north = surface(0, 0), south = surface(pi, 0);
        model.vertices.push_back({static_cast<float>(north[0]), static_cast<float>(north[1]),
                                  static_cast<float>(north[2])});
        model.vertices.push_back({static_cast<float>(south[0]), static_cast<float>(south[1]),
                                  static_cast<float>(south[2])});
        for (int j = 0; j < columns; ++j) {
            addOriented(model, pointOf, top, index(0, j), index(0, j + 1), north);
            addOriented(model, pointOf, top + 1, index(ringCount - 1, j),
                        index(ringCount - 1, j + 1), south);
        }
    }
    return model;
}

IfsModel makeSphere() {
    auto surface = [](double u, double v) {
        return Point{std::sin(u) * std::cos(v), std::cos(u), std::sin(u) * std::sin(v)};
    };
    auto outward = [](const Point& p) { return p; };
    return makeGridSurface("sphere", 24, 48, surface, outward, true);
}

IfsModel makeTorus() {
    constexpr double ring = 0.7, tube = 0.3;
    auto surface = [=](double u, double v) {
        const double r = ring + tube * std::cos(u);
        return Point{r * std::cos(v), tube * std::sin(u), r * std::sin(v)};
    };
    // Outward from the nearest point of the tube's centre circle.
    auto outward = [=](const Point& p) {
        const double d = std::hypot(p[0], p[2]);
        return Point{p[0] - ring * p[0] / d, p[1], p[2] - ring * p[2] / d};
    };
    return makeGridSurface("torus", 24, 48, surface, outward, false);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    for (const IfsModel& model : {makeCube(), makeSphere(), makeTorus()}) {
        const std::string path = folder + "/" + model.name + ".ifs";
        if (!writeIfsFile(path, model)) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
