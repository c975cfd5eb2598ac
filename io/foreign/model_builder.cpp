#include "io/foreign/model_builder.h"

#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "io/foreign/model_colours.h"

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
                     const ImportOptions& options, ImportResult& result, std::string& error,
                     MaterialTextures* textures) {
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
    result.look.pointColours = pointColoursOf(scene, meshesOf(instances), textures);
    return true;
}

}  // namespace

bool buildIfsModelThrowing(const aiScene& scene, const ImportOptions& options, ImportResult& result,
                           std::string& error, MaterialTextures* textures) {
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
        if (anyVertex) return buildPointCloud(scene, instances, options, result, error, textures);
        // Points and lines have vertices, which make a point cloud: none was dropped here.
        error = "the input holds no triangles and no points";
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
    result.look.triangleColours = triangleColoursOf(scene, meshesOf(instances), textures);
    return true;
}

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

bool buildIfsModel(const aiScene& scene, const ImportOptions& options, ImportResult& result,
                   std::string& error) {
    try {
        return buildIfsModelThrowing(scene, options, result, error);
    } catch (const std::bad_alloc&) {
        result = ImportResult{};
        error = "not enough memory for the model";
        return false;
    }
}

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
