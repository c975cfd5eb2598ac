// Convex shapes made here for the tests, placed as the viewer's meshes are (about
// the origin, within [-1, 1]) and wound so that their outsides face the viewer's camera: the
// normal (a - b) x (c - b) of every face points into the solid.
#pragma once

#include <cmath>
#include <cstdint>

#include "io/ifs/ifs_writer.h"

namespace shapes {

// Turns every triangle whose normal points away from the origin, which lies inside the
// shape (every face is then seen from outside as the viewer sees a front face).
inline IfsModel woundInward(IfsModel model) {
    for (auto& t : model.triangles) {
        const auto& a = model.vertices[t[0]];
        const auto& b = model.vertices[t[1]];
        const auto& c = model.vertices[t[2]];
        const double u[3] = {double{a[0]} - b[0], double{a[1]} - b[1], double{a[2]} - b[2]};
        const double w[3] = {double{c[0]} - b[0], double{c[1]} - b[1], double{c[2]} - b[2]};
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const double centre[3] = {(double{a[0]} + b[0] + c[0]) / 3, (double{a[1]} + b[1] + c[1]) / 3,
                                  (double{a[2]} + b[2] + c[2]) / 3};
        if (n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] > 0) std::swap(t[1], t[2]);
    }
    return model;
}

// The cube of side 1.2: 8 corners shared by its 12 triangles.
inline IfsModel cube() {
    IfsModel model{"cube", {}, {}};
    for (int i = 0; i < 8; ++i)
        model.vertices.push_back({i & 1 ? 0.6f : -0.6f, i & 2 ? 0.6f : -0.6f, i & 4 ? 0.6f : -0.6f});
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        model.triangles.push_back({f[0], f[1], f[2]});
        model.triangles.push_back({f[0], f[2], f[3]});
    }
    return woundInward(model);
}

// A sphere of radius 0.9 of rings of latitude and slices of longitude, its two poles shared
// by a slice each.
inline IfsModel sphere(int rings, int slices) {
    IfsModel model{"sphere", {}, {}};
    const double pi = 3.141592653589793;
    model.vertices.push_back({0.0f, 0.9f, 0.0f});
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < slices; ++s) {
            const double theta = pi * r / rings, phi = 2 * pi * s / slices;
            model.vertices.push_back({static_cast<float>(0.9 * std::sin(theta) * std::cos(phi)),
                                      static_cast<float>(0.9 * std::cos(theta)),
                                      static_cast<float>(0.9 * std::sin(theta) * std::sin(phi))});
        }
    model.vertices.push_back({0.0f, -0.9f, 0.0f});
    const int south = static_cast<int>(model.vertices.size()) - 1;
    auto at = [&](int r, int s) { return 1 + (r - 1) * slices + (s % slices); };
    for (int s = 0; s < slices; ++s) {
        model.triangles.push_back({0, at(1, s), at(1, s + 1)});
        model.triangles.push_back({south, at(rings - 1, s + 1), at(rings - 1, s)});
    }
    for (int r = 1; r + 1 < rings; ++r)
        for (int s = 0; s < slices; ++s) {
            model.triangles.push_back({at(r, s), at(r + 1, s), at(r + 1, s + 1)});
            model.triangles.push_back({at(r, s), at(r + 1, s + 1), at(r, s + 1)});
        }
    return woundInward(model);
}

// An octahedron off the starting camera's axis, so that its outline changes with every turn
// and keys, the light and the orbit all change the picture. Written out already wound.
inline IfsModel octahedron() {
    return {"octahedron",
            {{0.3f, 0.2f, 0.0f},
             {-0.9f, 0.1f, 0.1f},
             {0.2f, 1.0f, -0.1f},
             {0.1f, -1.0f, 0.0f},
             {0.0f, 0.0f, 1.0f},
             {0.1f, 0.1f, -1.0f}},
            {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}}};
}

// A cone whose apex is shared by slices triangles, on a disc of as many.
inline IfsModel cone(int slices) {
    IfsModel model{"cone", {{0.0f, 0.9f, 0.0f}, {0.0f, -0.6f, 0.0f}}, {}};
    const double pi = 3.141592653589793;
    for (int s = 0; s < slices; ++s)
        model.vertices.push_back({static_cast<float>(0.8 * std::cos(2 * pi * s / slices)), -0.6f,
                                  static_cast<float>(0.8 * std::sin(2 * pi * s / slices))});
    for (int s = 0; s < slices; ++s) {
        const int a = 2 + s, b = 2 + (s + 1) % slices;
        model.triangles.push_back({0, a, b});
        model.triangles.push_back({1, b, a});
    }
    return woundInward(model);
}

}  // namespace shapes
