#include "io/foreign/mesh_topology.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

uint64_t directedEdge(int32_t from, int32_t to) {
    return static_cast<uint64_t>(static_cast<uint32_t>(from)) << 32 | static_cast<uint32_t>(to);
}

// Every directed edge of the triangles, sorted; sorted lists rather than a hash map, for
// the millions of edges of a scan.
std::vector<uint64_t> sortedEdges(const IfsModel& model) {
    std::vector<uint64_t> edges;
    edges.reserve(3 * model.triangles.size());
    for (const auto& t : model.triangles)
        for (int k = 0; k < 3; ++k) edges.push_back(directedEdge(t[k], t[(k + 1) % 3]));
    std::sort(edges.begin(), edges.end());
    return edges;
}

// The edges of the sorted list whose reverse is not in it.
std::vector<uint64_t> unpairedEdges(const std::vector<uint64_t>& edges) {
    std::vector<uint64_t> unpaired;
    for (const uint64_t e : edges) {
        const uint64_t reverse = e << 32 | e >> 32;
        if (!std::binary_search(edges.begin(), edges.end(), reverse)) unpaired.push_back(e);
    }
    return unpaired;
}

// The largest extent along one axis of the corners that name, among the given vertices.
double extentOf(const IfsModel& model, const std::vector<uint32_t>& corners) {
    float low[3], high[3];
    for (int i = 0; i < 3; ++i) low[i] = high[i] = model.vertices[corners.front()][i];
    for (const uint32_t v : corners)
        for (int i = 0; i < 3; ++i) {
            low[i] = std::fmin(low[i], model.vertices[v][i]);
            high[i] = std::fmax(high[i], model.vertices[v][i]);
        }
    return std::fmax(std::fmax(double{high[0]} - low[0], double{high[1]} - low[1]),
                     double{high[2]} - low[2]);
}

// True when every hole (edges without a partner joined at their corners) spans at most a
// half of the mesh: a grid or a bowl has one rim across the whole of it.
bool holesAreSmall(const IfsModel& model, const std::vector<uint64_t>& unpaired) {
    if (unpaired.empty()) return true;
    std::vector<uint32_t> corners;
    corners.reserve(2 * unpaired.size());
    for (const uint64_t e : unpaired) {
        corners.push_back(static_cast<uint32_t>(e >> 32));
        corners.push_back(static_cast<uint32_t>(e));
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    auto slot = [&](uint32_t v) {
        return static_cast<size_t>(std::lower_bound(corners.begin(), corners.end(), v) - corners.begin());
    };
    std::vector<size_t> parent(corners.size());
    for (size_t i = 0; i < parent.size(); ++i) parent[i] = i;
    auto root = [&](size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (const uint64_t e : unpaired)
        parent[root(slot(static_cast<uint32_t>(e >> 32)))] = root(slot(static_cast<uint32_t>(e)));
    std::vector<std::vector<uint32_t>> holes(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) holes[root(i)].push_back(corners[i]);
    // An import keeps only the triangles' corners, so the vertices are the mesh.
    std::vector<uint32_t> all(model.vertices.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint32_t>(i);
    const double whole = extentOf(model, all);
    for (const auto& hole : holes)
        if (!hole.empty() && extentOf(model, hole) > 0.5 * whole) return false;
    return true;
}

}  // namespace

bool isClosedMesh(const IfsModel& model) {
    if (model.triangles.empty()) return false;
    const std::vector<uint64_t> edges = sortedEdges(model);
    if (std::adjacent_find(edges.begin(), edges.end()) != edges.end()) return false;
    const std::vector<uint64_t> unpaired = unpairedEdges(edges);
    return unpaired.size() * 20 <= edges.size() && holesAreSmall(model, unpaired);
}

double signedVolume(const IfsModel& model) {
    // The apex of the tetrahedra: the mean start of the unpaired edges, which caps the
    // holes they surround; the origin for a mesh without holes.
    double apex[3] = {0.0, 0.0, 0.0};
    const std::vector<uint64_t> unpaired = unpairedEdges(sortedEdges(model));
    for (const uint64_t e : unpaired)
        for (int i = 0; i < 3; ++i) apex[i] += model.vertices[e >> 32][i];
    if (!unpaired.empty())
        for (double& c : apex) c /= static_cast<double>(unpaired.size());
    double sum = 0.0;
    for (const auto& t : model.triangles) {
        double p[3][3];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                p[k][i] = static_cast<double>(model.vertices[static_cast<size_t>(t[k])][i]) - apex[i];
        const double* a = p[0];
        const double* b = p[1];
        const double* c = p[2];
        sum += a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return sum / 6.0;
}
