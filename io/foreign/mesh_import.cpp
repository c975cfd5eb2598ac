#include "io/console/escaped_text.h"
#include "io/foreign/mesh_import.h"

#include "io/foreign/child/assimp_child.h"
#include "io/foreign/child/confined_io_system.h"
#include "io/foreign/child/file_broker.h"
#include "io/foreign/gltf_layout.h"
#include "io/foreign/model_colours.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

using Point = std::array<double, 3>;

// The top three rows of a node transform; the bottom row of an affine transform is
// always (0, 0, 0, 1) and is not kept.
struct Affine {
    double m[3][4];
};

Affine affineOf(const aiMatrix4x4& t) {
    return {{{t.a1, t.a2, t.a3, t.a4}, {t.b1, t.b2, t.b3, t.b4}, {t.c1, t.c2, t.c3, t.c4}}};
}

// parent after child: the transform that takes a point through child, then parent.
Affine compose(const Affine& parent, const Affine& child) {
    Affine out{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = parent.m[r][0] * child.m[0][c] + parent.m[r][1] * child.m[1][c] +
                         parent.m[r][2] * child.m[2][c];
            if (c == 3) sum = sum + parent.m[r][3];
            out.m[r][c] = sum;
        }
    }
    return out;
}

Point apply(const Affine& a, const aiVector3D& v) {
    Point out;
    for (int r = 0; r < 3; ++r)
        out[r] = a.m[r][0] * v.x + a.m[r][1] * v.y + a.m[r][2] * v.z + a.m[r][3];
    return out;
}

// A mirroring transform turns the winding over; its linear part has a negative determinant.
bool mirrors(const Affine& a) {
    const auto& m = a.m;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    return det < 0;
}

struct MeshInstance {
    const aiMesh* mesh;
    Affine transform;
};

// Every mesh the node tree places, with its node's transform from the root. An explicit
// stack, so that a deeply nested file cannot exhaust the call stack.
bool collectInstances(const aiScene& scene, std::vector<MeshInstance>& instances,
                      std::string& error) {
    if (!scene.mRootNode) return true;
    std::vector<std::pair<const aiNode*, Affine>> pending;
    pending.push_back({scene.mRootNode, affineOf(scene.mRootNode->mTransformation)});
    while (!pending.empty()) {
        const auto [node, transform] = pending.back();
        pending.pop_back();
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const unsigned index = node->mMeshes[i];
            if (index >= scene.mNumMeshes || !scene.mMeshes[index]) {
                error = "a node refers to a mesh that the file does not hold";
                return false;
            }
            instances.push_back({scene.mMeshes[index], transform});
        }
        // Children go on the stack last first, so that they are taken in file order.
        for (unsigned i = node->mNumChildren; i-- > 0;) {
            const aiNode* child = node->mChildren[i];
            if (child)
                pending.push_back({child, compose(transform, affineOf(child->mTransformation))});
        }
    }
    return true;
}

void include(BoundingBox& box, const Point& p, bool first) {
    if (first) {
        box.min = box.max = {p[0], p[1], p[2]};
        return;
    }
    box.min = {std::fmin(box.min.x, p[0]), std::fmin(box.min.y, p[1]), std::fmin(box.min.z, p[2])};
    box.max = {std::fmax(box.max.x, p[0]), std::fmax(box.max.y, p[1]), std::fmax(box.max.z, p[2])};
}

// Joins vertices by their exact single-precision coordinates: an open-addressing table of
// vertex numbers (plus one; 0 is an empty slot) keyed by the bits of the vertex they name,
// which the model's own vertex list holds, so that no key is stored twice.
class VertexJoin {
public:
    VertexJoin(const std::vector<std::array<float, 3>>& vertices, uint64_t expected)
        : vertices_(vertices) {
        size_t capacity = 16;
        while (capacity < 2 * expected && capacity < (size_t{1} << 32)) capacity *= 2;
        slots_.assign(capacity, 0);
    }

    // The number of the vertex with these bits, or -1 when there is none yet.
    int64_t find(const uint32_t (&bits)[3]) const {
        for (size_t at = slotOf(bits);; at = (at + 1) & (slots_.size() - 1)) {
            const uint32_t slot = slots_[at];
            if (slot == 0) return -1;
            if (std::memcmp(vertices_[slot - 1].data(), bits, sizeof bits) == 0) return slot - 1;
        }
    }

    // Records that the vertex numbered index, already in the list, has these bits.
    void add(const uint32_t (&bits)[3], uint32_t index) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        place(bits, index);
        ++count_;
    }

private:
    size_t slotOf(const uint32_t (&bits)[3]) const {
        uint64_t h = (uint64_t{bits[0]} << 32 | bits[1]) * 0x9E3779B97F4A7C15ull;
        h ^= (h >> 29) ^ (uint64_t{bits[2]} * 0xC2B2AE3D27D4EB4Full);
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ull;
        h ^= h >> 32;
        return static_cast<size_t>(h) & (slots_.size() - 1);
    }

    void place(const uint32_t (&bits)[3], uint32_t index) {
        size_t at = slotOf(bits);
        while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = index + 1;
    }

    void grow() {
        std::vector<uint32_t> old(slots_.size() * 2, 0);
        old.swap(slots_);
        for (uint32_t slot : old) {
            if (slot == 0) continue;
            uint32_t bits[3];
            std::memcpy(bits, vertices_[slot - 1].data(), sizeof bits);
            place(bits, slot - 1);
        }
    }

    const std::vector<std::array<float, 3>>& vertices_;
    std::vector<uint32_t> slots_;
    size_t count_ = 0;
};

// Calls visit(a, b, c) for every triangle of the instances, with its corners in the
// input's coordinates and in counter-clockwise order (a mirrored instance's corners put
// back into it). Faces of more than three corners are split into a fan. Stops at the
// first false from visit, or at a corner index outside its mesh.
template <typename Visit>
bool forEachTriangle(const std::vector<MeshInstance>& instances, std::string& error, Visit visit) {
    for (const MeshInstance& instance : instances) {
        const aiMesh& mesh = *instance.mesh;
        const bool mirrored = mirrors(instance.transform);
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices < 3) continue;
            for (unsigned k = 0; k < face.mNumIndices; ++k) {
                if (face.mIndices[k] >= mesh.mNumVertices) {
                    error = "a face refers to a vertex that the mesh does not hold";
                    return false;
                }
            }
            for (unsigned k = 1; k + 1 < face.mNumIndices; ++k) {
                unsigned b = face.mIndices[k], c = face.mIndices[k + 1];
                if (mirrored) std::swap(b, c);
                if (!visit(apply(instance.transform, mesh.mVertices[face.mIndices[0]]),
                           apply(instance.transform, mesh.mVertices[b]),
                           apply(instance.transform, mesh.mVertices[c])))
                    return false;
            }
        }
    }
    return true;
}

bool isFinite(const Point& p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Centre the box and scale its largest half-extent to 1 (a box of no size is only
// centred); without normalising, nothing but the turn and z. z is negated, so that the side
// the authoring tool shows from +z faces the viewer's camera, which looks along +z from
// negative z.
struct Placement {
    Point centre{0.0, 0.0, 0.0};
    double divisor = 1.0;
    UpAxis up = UpAxis::PlusY;
};

Placement placementFor(const BoundingBox& box, const ImportOptions& options) {
    Placement placement;
    placement.up = options.up;
    double halfExtent = 0.0;
    if (options.normalize) {
        placement.centre = {(box.min.x + box.max.x) * 0.5, (box.min.y + box.max.y) * 0.5,
                            (box.min.z + box.max.z) * 0.5};
        halfExtent = std::fmax(std::fmax(box.max.x - box.min.x, box.max.y - box.min.y),
                               box.max.z - box.min.z) *
                     0.5;
    }
    placement.divisor = halfExtent > 0.0 ? halfExtent : 1.0;
    // Stood upright before the placement; the turn only moves and negates coordinates,
    // so the turned box has the turned centre and the same extents.
    placement.centre = turnUpright(placement.centre, options.up);
    return placement;
}

// The placed vertex in single precision; false, with the reason, when it does not fit.
bool place(const Placement& placement, const Point& corner, std::array<float, 3>& v,
           std::string& error) {
    const Point p = turnUpright(corner, placement.up);
    const Point& centre = placement.centre;
    const double divisor = placement.divisor;
    // Adding +0 turns a negative zero into a positive one, so that both join.
    v = {static_cast<float>((p[0] - centre[0]) / divisor) + 0.0f,
         static_cast<float>((p[1] - centre[1]) / divisor) + 0.0f,
         static_cast<float>(-((p[2] - centre[2]) / divisor)) + 0.0f};
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
        error = "a vertex coordinate is too large for single precision";
        return false;
    }
    return true;
}

const char* const NOT_FINITE = "the input has a vertex coordinate that is not a finite number";

std::vector<const aiMesh*> meshesOf(const std::vector<MeshInstance>& instances) {
    std::vector<const aiMesh*> meshes;
    meshes.reserve(instances.size());
    for (const MeshInstance& instance : instances) meshes.push_back(instance.mesh);
    return meshes;
}

// A model without triangles: every vertex of every placed mesh is a point, in order,
// placed as a mesh's corners are, none joined. The scene may come unvalidated (see
// readPointCloudScene), so every array read is checked to be there first.
bool buildPointCloud(const aiScene& scene, const std::vector<MeshInstance>& instances,
                     const ImportOptions& options, ImportResult& result, std::string& error) {
    uint64_t pointCount = 0;
    for (const MeshInstance& instance : instances) {
        if (instance.mesh->mNumVertices > 0 && !instance.mesh->mVertices) {
            error = "a mesh without its vertices";
            return false;
        }
        pointCount += instance.mesh->mNumVertices;
    }
    if (pointCount == 0) {
        error = "the input holds no triangles and no points";
        return false;
    }
    if (!checkIfsCounts(pointCount, 0, error)) return false;
    bool first = true;
    for (const MeshInstance& instance : instances)
        for (unsigned i = 0; i < instance.mesh->mNumVertices; ++i) {
            const Point p = apply(instance.transform, instance.mesh->mVertices[i]);
            if (!isFinite(p)) {
                error = NOT_FINITE;
                return false;
            }
            include(result.sourceBounds, p, first);
            first = false;
        }
    const Placement placement = placementFor(result.sourceBounds, options);
    IfsModel& model = result.model;
    model.vertices.reserve(static_cast<size_t>(pointCount));
    for (const MeshInstance& instance : instances)
        for (unsigned i = 0; i < instance.mesh->mNumVertices; ++i) {
            std::array<float, 3> v;
            if (!place(placement, apply(instance.transform, instance.mesh->mVertices[i]), v, error))
                return false;
            model.vertices.push_back(v);
            include(result.placedBounds, {v[0], v[1], v[2]}, model.vertices.size() == 1);
        }
    result.droppedPoints = result.droppedLines = 0;  // every vertex is a point
    result.look.pointCloud = true;
    result.look.pointColours = pointColoursOf(scene, meshesOf(instances));
    return true;
}

bool buildModel(const aiScene& scene, const ImportOptions& options, ImportResult& result,
                std::string& error) {
    result = ImportResult{};
    std::vector<MeshInstance> instances;
    if (!collectInstances(scene, instances, error)) return false;

    uint64_t triangleCount = 0;
    for (const MeshInstance& instance : instances) {
        const aiMesh& mesh = *instance.mesh;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const unsigned n = mesh.mFaces[f].mNumIndices;
            if (n == 1) ++result.droppedPoints;
            if (n == 2) ++result.droppedLines;
            if (n >= 3) triangleCount += n - 2;
        }
    }
    if (triangleCount == 0) {
        bool anyVertex = false;
        for (const MeshInstance& instance : instances) anyVertex = anyVertex || instance.mesh->mNumVertices > 0;
        if (anyVertex) return buildPointCloud(scene, instances, options, result, error);
        error = "the input holds no triangles (" + std::to_string(result.droppedPoints) +
                " points and " + std::to_string(result.droppedLines) + " lines dropped)";
        return false;
    }
    if (!checkIfsCounts(0, triangleCount, error)) return false;

    // First pass: the bounds, over the corners of triangles only.
    bool first = true;
    const bool bounded =
        forEachTriangle(instances, error, [&](const Point& a, const Point& b, const Point& c) {
            for (const Point* p : {&a, &b, &c}) {
                if (!isFinite(*p)) {
                    error = NOT_FINITE;
                    return false;
                }
                include(result.sourceBounds, *p, first);
                first = false;
            }
            return true;
        });
    if (!bounded) return false;
    const Placement placement = placementFor(result.sourceBounds, options);

    // Second pass: the placed vertices, joined by their exact single-precision values.
    // There are at most as many as the placed meshes hold, and at most three per triangle.
    uint64_t vertexBound = 0;
    for (const MeshInstance& instance : instances) vertexBound += instance.mesh->mNumVertices;
    vertexBound = std::min({vertexBound, 3 * triangleCount, MAX_IFS_VERTICES});
    IfsModel& model = result.model;
    VertexJoin join(model.vertices, vertexBound);
    model.triangles.reserve(static_cast<size_t>(triangleCount));
    auto indexOfCorner = [&](const Point& corner, int32_t& index) {
        std::array<float, 3> v;
        if (!place(placement, corner, v, error)) return false;
        uint32_t bits[3];
        std::memcpy(bits, v.data(), sizeof bits);
        const int64_t found = join.find(bits);
        if (found >= 0) {
            index = static_cast<int32_t>(found);
            return true;
        }
        if (!checkIfsCounts(model.vertices.size() + 1, 0, error)) return false;
        index = static_cast<int32_t>(model.vertices.size());
        model.vertices.push_back(v);
        join.add(bits, static_cast<uint32_t>(index));
        include(result.placedBounds, {v[0], v[1], v[2]}, model.vertices.size() == 1);
        return true;
    };
    const bool built =
        forEachTriangle(instances, error, [&](const Point& a, const Point& b, const Point& c) {
            int32_t ia, ib, ic;
            if (!indexOfCorner(a, ia) || !indexOfCorner(b, ib) || !indexOfCorner(c, ic)) return false;
            // With z negated the viewer's camera sees the front as the authoring tool does,
            // corners counter-clockwise on the screen; the viewer draws clockwise corners.
            if (options.flipWinding)
                model.triangles.push_back({ia, ib, ic});
            else
                model.triangles.push_back({ia, ic, ib});
            return true;
        });
    if (!built) return false;
    result.look.triangleColours = triangleColoursOf(scene, meshesOf(instances));
    return true;
}

}  // namespace

bool checkIfsCounts(uint64_t vertexCount, uint64_t triangleCount, std::string& error) {
    if (vertexCount > MAX_IFS_VERTICES) {
        error = "too many vertices for an IFS file: " + std::to_string(vertexCount) + " (at most " +
                std::to_string(MAX_IFS_VERTICES) + ")";
        return false;
    }
    if (triangleCount > MAX_IFS_TRIANGLES) {
        error = "too many triangles for an IFS file: " + std::to_string(triangleCount) +
                " (at most " + std::to_string(MAX_IFS_TRIANGLES) + ")";
        return false;
    }
    return true;
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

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

}  // namespace

namespace {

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

bool buildIfsModel(const aiScene& scene, const ImportOptions& options, ImportResult& result,
                   std::string& error) {
    try {
        return buildModel(scene, options, result, error);
    } catch (const std::bad_alloc&) {
        result = ImportResult{};
        error = "not enough memory for the model";
        return false;
    }
}

void (*g_foreignFileChildHookForTests)() = nullptr;

bool sceneMeshDataSound(const aiScene& scene) {
    if (scene.mNumMeshes > 0 && !scene.mMeshes) return false;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* mesh = scene.mMeshes[m];
        if (!mesh || (mesh->mNumVertices > 0 && !mesh->mVertices) || (mesh->mNumFaces > 0 && !mesh->mFaces))
            return false;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            // A face of no corners is no face: assimp's triangulation counts on one.
            if (face.mNumIndices == 0 || !face.mIndices) return false;
            for (unsigned k = 0; k < face.mNumIndices; ++k)
                if (face.mIndices[k] >= mesh->mNumVertices) return false;
        }
    }
    // A tree: every node is its children's parent, so that none is reached twice round.
    if (!scene.mRootNode || scene.mRootNode->mParent) return false;
    std::vector<const aiNode*> pending{scene.mRootNode};
    while (!pending.empty()) {
        const aiNode* node = pending.back();
        pending.pop_back();
        if (node->mNumMeshes > 0 && !node->mMeshes) return false;
        for (unsigned i = 0; i < node->mNumMeshes; ++i)
            if (node->mMeshes[i] >= scene.mNumMeshes) return false;
        if (node->mNumChildren > 0 && !node->mChildren) return false;
        for (unsigned i = 0; i < node->mNumChildren; ++i) {
            if (!node->mChildren[i] || node->mChildren[i]->mParent != node) return false;
            pending.push_back(node->mChildren[i]);
        }
    }
    return true;
}

namespace {

void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

void putU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i));
}

void putDouble(std::string& out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putU64(out, bits);
}

void putFloat(std::string& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putU32(out, bits);
}

uint32_t getU32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t getU64(const unsigned char* p) { return uint64_t{getU32(p + 4)} << 32 | getU32(p); }

double getDouble(const unsigned char* p) {
    const uint64_t bits = getU64(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float getFloat(const unsigned char* p) {
    const uint32_t bits = getU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// How assimp's structure check begins what it found.
constexpr const char* VALIDATION_FAILED = "Validation failed: ";

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The findings of assimp's structure check that leave the mesh data alone: a light or a
// camera that no node places, a mesh with no vertices or no faces (which holds no
// triangle). Any other stays a refusal: the unchecked reading that would follow trusts the
// scene, and loaders have broken it in other ways.
bool findingBesideMeshData(const std::string& finding) {
    if (finding.rfind(VALIDATION_FAILED, 0) != 0) return false;
    const std::string found = finding.substr(std::strlen(VALIDATION_FAILED));
    return (found.rfind("aiScene::", 0) == 0 && endsWith(found.substr(0, found.find(" (")),
                                                       "has no corresponding node in the scene graph")) ||
           (found.rfind("The mesh ", 0) == 0 && endsWith(found, " contains no vertices")) ||
           (found.rfind("Mesh ", 0) == 0 && endsWith(found, " contains no faces"));
}

// The look's part of the reply (scene/mesh_look.h): in the head, after the shape's counts,
// u8 point cloud (0 or 1), u32 triangle colours, u32 point colours; its arrays after the
// corners, each colour a u32 0xRRGGBB.
constexpr size_t LOOK_HEAD_BYTES = 1 + 4 + 4;

// The reply's head: the counts, the boxes, the winding, the note's length and the arrays'
// counts (see mesh_import.h), then the look's.
constexpr size_t REPLY_HEAD_BYTES = 8 + 8 + 48 + 48 + 1 + 8 + 4 + 4 + 4 + LOOK_HEAD_BYTES;

void appendLookHead(const MeshLook& look, std::string& out) {
    out += static_cast<char>(look.pointCloud ? 1 : 0);
    putU32(out, static_cast<uint32_t>(look.triangleColours.size()));
    putU32(out, static_cast<uint32_t>(look.pointColours.size()));
}

void appendLookArrays(const MeshLook& look, std::string& out) {
    for (const uint32_t colour : look.triangleColours) putU32(out, colour);
    for (const uint32_t colour : look.pointColours) putU32(out, colour);
}

// The look's head at p for a model of vertexCount vertices and triangleCount triangles: a
// point cloud has vertices and no triangles, a mesh triangles; colours come for every
// triangle (or point) or for none. False when it does not fit the model.
bool readLookHead(const unsigned char* p, uint32_t vertexCount, uint32_t triangleCount, MeshLook& look,
                  uint32_t& triangleColours, uint32_t& pointColours) {
    if (p[0] > 1) return false;
    look.pointCloud = p[0] == 1;
    triangleColours = getU32(p + 1);
    pointColours = getU32(p + 5);
    if (look.pointCloud)
        return triangleCount == 0 && vertexCount > 0 && triangleColours == 0 &&
               (pointColours == 0 || pointColours == vertexCount);
    return triangleCount > 0 && pointColours == 0 && (triangleColours == 0 || triangleColours == triangleCount);
}

// Colours of a reply's look: 0xRRGGBB, the top byte clear.
bool takeColours(const unsigned char* records, size_t count, std::vector<uint32_t>& colours) {
    for (size_t i = 0; i < count; ++i, records += 4) {
        const uint32_t colour = getU32(records);
        if (colour > 0xFFFFFF) return false;
        colours.push_back(colour);
    }
    return true;
}

// The whole of a file through the confined access; false when it cannot be read.
bool readThrough(ConfinedIOSystem& io, const std::string& path, size_t limit, std::string& bytes) {
    Assimp::IOStream* stream = io.Open(path.c_str(), "rb");
    if (!stream) return false;
    bytes.resize(std::min(stream->FileSize(), limit));
    bytes.resize(stream->Read(bytes.data(), 1, bytes.size()));
    io.Close(stream);
    return true;
}

// A glTF file's offsets and lengths, checked before assimp trusts them; a file of
// another format passes. A refused companion is left for the parent to report.
bool gltfLayoutSound(ConfinedIOSystem& io, const std::string& path, std::string& error) {
    std::string bytes;
    if (!readThrough(io, path, 4, bytes) || !looksLikeGltf(path, bytes)) return true;
    if (!readThrough(io, path, SIZE_MAX, bytes)) return true;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const auto fileSize = [&](const std::string& uri) -> int64_t {
        Assimp::IOStream* stream = io.Open((folder + uri).c_str(), "rb");
        if (!stream) return -1;
        const int64_t size = static_cast<int64_t>(stream->FileSize());
        io.Close(stream);
        return size;
    };
    if (checkGltfLayout(bytes, fileSize, error) || io.refusedAny()) return true;
    error = "broken glTF layout: " + error;
    return false;
}

// An importer reading through the confined file access, which it owns.
struct ConfinedImporter {
    explicit ConfinedImporter(const AskParent& ask) : io(new ConfinedIOSystem(ask)) {
        importer.SetIOHandler(io);
    }
    Assimp::Importer importer;
    ConfinedIOSystem* io;
};

// The import itself, in the child: behind its walls, then through assimp.
bool importInChild(const std::string& path, const ImportOptions& options, std::string& bytes,
                   std::string& error) {
    if (!enterChildConfinement(error)) return false;
    if (g_foreignFileChildHookForTests) g_foreignFileChildHookForTests();
    return importThroughAssimp(path, options, askParent, bytes, error);
}

}  // namespace

bool importThroughAssimp(const std::string& path, const ImportOptions& options, const AskParent& ask,
                         std::string& bytes, std::string& error) {
    auto first = std::make_unique<ConfinedImporter>(ask);
    if (!gltfLayoutSound(*first->io, path, error)) return false;
    const aiScene* scene =
        first->importer.ReadFile(path, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
    // assimp's structure check refuses files whose triangles are sound for a finding
    // elsewhere (a light without a node, an empty mesh beside the others): the file is
    // read again unchecked, by an importer of its own (a loader may keep what it read),
    // what the model is made of is checked here before anything else runs on it, and the
    // finding becomes a note. A finding in the mesh data stays the refusal.
    const std::string finding = first->importer.GetErrorString();
    std::unique_ptr<ConfinedImporter> second;
    std::string note;
    if (!scene && !first->io->refusedAny() && findingBesideMeshData(finding)) {
        second = std::make_unique<ConfinedImporter>(ask);
        scene = second->importer.ReadFile(path, 0);
        if (scene && sceneMeshDataSound(*scene)) {
            scene = second->importer.ApplyPostProcessing(aiProcess_Triangulate);
            note = "assimp's validation: " +
                   escapedLine(finding.substr(std::strlen(VALIDATION_FAILED)), 300) +
                   "; the mesh data is sound, so the import went on";
        } else {
            scene = nullptr;
        }
    }
    // A file refused is the reason, whether or not assimp went on without it; the parent
    // says which.
    if (first->io->refusedAny() || (second && second->io->refusedAny())) {
        error = "a file was refused";
        return false;
    }
    if (!scene) {
        error = "assimp cannot import it: " + escapedLine(finding);
        return false;
    }
    ImportResult result;
    if (!buildModel(*scene, options, result, error)) return false;
    // A point cloud is a mesh without faces to assimp's check: that finding is no news.
    const bool pointCloudFinding = result.look.pointCloud && endsWith(finding, " contains no faces");
    result.note = pointCloudFinding ? "" : note;
    first.reset();  // the scenes go before the mesh is measured
    second.reset();
    result.closed = isClosedMesh(result.model);
    result.signedVolume = signedVolume(result.model);
    appendImportResult(result, bytes);
    return true;
}

void appendImportResult(const ImportResult& result, std::string& out) {
    const std::string note = result.note.substr(0, MAX_IMPORT_NOTE_BYTES);
    out.reserve(out.size() + REPLY_HEAD_BYTES + note.size() + 12 * result.model.vertices.size() +
                12 * result.model.triangles.size() +
                4 * (result.look.triangleColours.size() + result.look.pointColours.size()));
    putU64(out, result.droppedPoints);
    putU64(out, result.droppedLines);
    for (const BoundingBox* b : {&result.sourceBounds, &result.placedBounds}) {
        for (double value : {b->min.x, b->min.y, b->min.z, b->max.x, b->max.y, b->max.z})
            putDouble(out, value);
    }
    out += static_cast<char>(result.closed ? 1 : 0);
    putDouble(out, result.signedVolume);
    putU32(out, static_cast<uint32_t>(note.size()));
    putU32(out, static_cast<uint32_t>(result.model.vertices.size()));
    putU32(out, static_cast<uint32_t>(result.model.triangles.size()));
    appendLookHead(result.look, out);
    out += note;
    for (const auto& v : result.model.vertices)
        for (float c : v) putFloat(out, c);
    for (const auto& t : result.model.triangles)
        for (int32_t corner : t) putU32(out, static_cast<uint32_t>(corner));
    appendLookArrays(result.look, out);
}

std::string encodeImportResult(const ImportResult& result) {
    std::string out;
    appendImportResult(result, out);
    return out;
}

ImportReplyDecoder::ImportReplyDecoder(ImportResult& result) : result_(result) {
    result_ = ImportResult{};
}

bool ImportReplyDecoder::start(uint64_t byteCount) {
    expected_ = byteCount;
    return byteCount >= REPLY_HEAD_BYTES;
}

bool ImportReplyDecoder::readHead() {
    const auto* p = reinterpret_cast<const unsigned char*>(head_.data());
    result_.droppedPoints = getU64(p);
    result_.droppedLines = getU64(p + 8);
    double* boxes[] = {&result_.sourceBounds.min.x, &result_.sourceBounds.min.y, &result_.sourceBounds.min.z,
                       &result_.sourceBounds.max.x, &result_.sourceBounds.max.y, &result_.sourceBounds.max.z,
                       &result_.placedBounds.min.x, &result_.placedBounds.min.y, &result_.placedBounds.min.z,
                       &result_.placedBounds.max.x, &result_.placedBounds.max.y, &result_.placedBounds.max.z};
    for (int i = 0; i < 12; ++i) *boxes[i] = getDouble(p + 16 + 8 * i);
    const unsigned char closed = p[112];
    result_.closed = closed == 1;
    result_.signedVolume = getDouble(p + 113);
    const uint32_t noteBytes = getU32(p + 121);
    vertexCount_ = getU32(p + 125);
    const uint32_t triangleCount = getU32(p + 129);
    uint32_t triangleColours, pointColours;
    if (closed > 1 || noteBytes > MAX_IMPORT_NOTE_BYTES || vertexCount_ > MAX_IFS_VERTICES ||
        !readLookHead(p + 133, vertexCount_, triangleCount, result_.look, triangleColours, pointColours))
        return false;
    // The arrays' sizes add up to exactly the bytes announced, so that what is reserved
    // below is what arrives.
    const uint64_t total = REPLY_HEAD_BYTES + uint64_t{noteBytes} + 12 * uint64_t{vertexCount_} +
                           12 * uint64_t{triangleCount} + 4 * (uint64_t{triangleColours} + pointColours);
    if (total != expected_) return false;
    result_.model.vertices.reserve(vertexCount_);
    result_.model.triangles.reserve(triangleCount);
    result_.look.triangleColours.reserve(triangleColours);
    result_.look.pointColours.reserve(pointColours);
    parts_ = {
        {1, noteBytes, &ImportReplyDecoder::takeNote},
        {12, vertexCount_, &ImportReplyDecoder::takePositions},
        {12, triangleCount, &ImportReplyDecoder::takeCorners},
        {4, triangleColours, &ImportReplyDecoder::takeTriangleColours},
        {4, pointColours, &ImportReplyDecoder::takePointColours},
    };
    return true;
}

bool ImportReplyDecoder::takeNote(const unsigned char* records, size_t count) {
    result_.note.append(reinterpret_cast<const char*>(records), count);
    return true;
}

bool ImportReplyDecoder::takePositions(const unsigned char* records, size_t count) {
    for (size_t i = 0; i < count; ++i, records += 12) {
        const std::array<float, 3> v{getFloat(records), getFloat(records + 4), getFloat(records + 8)};
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return false;
        result_.model.vertices.push_back(v);
    }
    return true;
}

bool ImportReplyDecoder::takeCorners(const unsigned char* records, size_t count) {
    for (size_t i = 0; i < count; ++i, records += 12) {
        std::array<int32_t, 3> t;
        for (int k = 0; k < 3; ++k) {
            const uint32_t corner = getU32(records + 4 * k);
            if (corner >= vertexCount_) return false;
            t[k] = static_cast<int32_t>(corner);
        }
        result_.model.triangles.push_back(t);
    }
    return true;
}

bool ImportReplyDecoder::takeTriangleColours(const unsigned char* records, size_t count) {
    return takeColours(records, count, result_.look.triangleColours);
}

bool ImportReplyDecoder::takePointColours(const unsigned char* records, size_t count) {
    return takeColours(records, count, result_.look.pointColours);
}

bool ImportReplyDecoder::take(const char* data, size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    while (size > 0) {
        if (head_.size() < REPLY_HEAD_BYTES) {
            const size_t piece = std::min(size, REPLY_HEAD_BYTES - head_.size());
            head_.append(reinterpret_cast<const char*>(bytes), piece);
            bytes += piece;
            size -= piece;
            if (head_.size() == REPLY_HEAD_BYTES && !readHead()) return false;
            continue;
        }
        while (part_ < parts_.size() && done_ == parts_[part_].count) {
            ++part_;
            done_ = 0;
        }
        if (part_ == parts_.size()) return false;  // more than the head announced
        const Part& part = parts_[part_];
        // A record split between two pieces is put together first.
        if (carried_ > 0 || size < part.recordBytes) {
            const size_t piece = std::min(size, part.recordBytes - carried_);
            std::memcpy(carry_ + carried_, bytes, piece);
            carried_ += piece;
            bytes += piece;
            size -= piece;
            if (carried_ < part.recordBytes) continue;
            carried_ = 0;
            if (!(this->*part.take)(carry_, 1)) return false;
            ++done_;
            continue;
        }
        const uint64_t whole = std::min<uint64_t>(size / part.recordBytes, part.count - done_);
        if (!(this->*part.take)(bytes, static_cast<size_t>(whole))) return false;
        done_ += whole;
        bytes += whole * part.recordBytes;
        size -= static_cast<size_t>(whole * part.recordBytes);
    }
    return true;
}

bool ImportReplyDecoder::finish() {
    if (head_.size() < REPLY_HEAD_BYTES || carried_ > 0) return false;
    while (part_ < parts_.size() && done_ == parts_[part_].count) {
        ++part_;
        done_ = 0;
    }
    return part_ == parts_.size();
}

bool decodeImportResult(const std::string& bytes, ImportResult& result, std::string& error) {
    ImportReplyDecoder decoder(result);
    if (!decoder.start(bytes.size()) || !decoder.take(bytes.data(), bytes.size()) || !decoder.finish()) {
        result = ImportResult{};
        error = "malformed reply";
        return false;
    }
    return true;
}

uint64_t importInputBytes(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return 0;
    uint64_t bytes = static_cast<uint64_t>(info.st_size);
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return bytes;
    const std::string stem = name.substr(0, dot + 1);
    DIR* entries = opendir(folder.c_str());
    if (!entries) return bytes;
    while (const dirent* entry = readdir(entries)) {
        const std::string other = entry->d_name;
        if (other == name || other.compare(0, stem.size(), stem) != 0 ||
            other.find('.', stem.size()) != std::string::npos)
            continue;
        struct stat companion;
        if (fstatat(dirfd(entries), entry->d_name, &companion, 0) == 0 && S_ISREG(companion.st_mode))
            bytes += static_cast<uint64_t>(companion.st_size);
    }
    closedir(entries);
    return bytes;
}

bool importMeshFile(const std::string& path, const ImportOptions& options, ImportResult& result,
                    std::string& error, const ContainmentLimits& given) {
    ContainmentLimits limits = given;
    if (limits.cpuSeconds == 0) limits.cpuSeconds = defaultCpuSeconds(importInputBytes(path));
    result = ImportResult{};
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return false;
    }
    // A reply holds what the model's IFS file does and a little more; no model is larger
    // than the child's memory.
    const uint64_t byteBudget = limits.memoryMiB << 20;
    ContainmentLimits replyLimits = limits;
    replyLimits.maxReplyBytes = std::min(limits.maxReplyBytes, byteBudget + 4096);
    // The parent opens every file the child reads.
    FileBroker broker(path, byteBudget);
    const ChildRequests requests = [&](std::string_view request) { return broker.answer(request); };
    // The child refuses the file with assimp's message; any other ending (a signal, a
    // limit, a broken reply) is why the file cannot be read.
    ImportReplyDecoder decoder(result);
    std::string confinement;
    const std::string& named = broker.absoluteInput();
    if (named.empty()) {
        error = "cannot read: the working folder is not known";
        return false;
    }
    const bool imported = runAssimpContained(
        [&](std::string& made, std::string& reason) {
            return importInChild(named, options, made, reason);
        },
        "import", "read", replyLimits, decoder, error, &confinement, &requests);
    // A file refused is the reason, whatever the child made of it.
    if (!broker.refusals().empty()) {
        const FileBroker::Refusal& refusal = broker.refusals().front();
        error = "refused to read '" + escapedLine(refusal.name, 200) + "': " + refusal.reason;
    }
    if (!imported || !broker.refusals().empty()) {
        result = ImportResult{};
        return false;
    }
    result.confinement = confinement;
    result.companions = broker.companionsOpened();
    return true;
}
