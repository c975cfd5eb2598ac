#include "io/mesh_import.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <sys/stat.h>

#include <array>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <unordered_map>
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

// Joins vertices by their exact single-precision coordinates as written.
struct FloatKey {
    uint32_t bits[3];
    bool operator==(const FloatKey& other) const {
        return std::memcmp(bits, other.bits, sizeof bits) == 0;
    }
};

struct FloatKeyHash {
    size_t operator()(const FloatKey& k) const {
        uint64_t h = k.bits[0];
        h = h * 0x9E3779B97F4A7C15ull ^ k.bits[1];
        h = h * 0x9E3779B97F4A7C15ull ^ k.bits[2];
        return static_cast<size_t>(h ^ h >> 29);
    }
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
                    error = "the input has a vertex coordinate that is not a finite number";
                    return false;
                }
                include(result.sourceBounds, *p, first);
                first = false;
            }
            return true;
        });
    if (!bounded) return false;

    // Placement: centre the box and scale its largest half-extent to 1 (a box of no size
    // is only centred). z is negated, so that the side the authoring tool shows from +z
    // faces the viewer's camera, which looks along +z from negative z.
    Point centre{0.0, 0.0, 0.0};
    double halfExtent = 0.0;
    if (options.normalize) {
        const BoundingBox& box = result.sourceBounds;
        centre = {(box.min.x + box.max.x) * 0.5, (box.min.y + box.max.y) * 0.5,
                  (box.min.z + box.max.z) * 0.5};
        halfExtent = std::fmax(std::fmax(box.max.x - box.min.x, box.max.y - box.min.y),
                               box.max.z - box.min.z) *
                     0.5;
    }
    const double divisor = halfExtent > 0.0 ? halfExtent : 1.0;

    // Second pass: the placed vertices, joined by their exact single-precision values.
    std::unordered_map<FloatKey, int32_t, FloatKeyHash> indexOf;
    IfsModel& model = result.model;
    model.triangles.reserve(static_cast<size_t>(triangleCount));
    auto indexOfCorner = [&](const Point& p, int32_t& index) {
        // Adding +0 turns a negative zero into a positive one, so that both join.
        const std::array<float, 3> v{static_cast<float>((p[0] - centre[0]) / divisor) + 0.0f,
                                     static_cast<float>((p[1] - centre[1]) / divisor) + 0.0f,
                                     static_cast<float>(-((p[2] - centre[2]) / divisor)) + 0.0f};
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) {
            error = "a vertex coordinate is too large for single precision";
            return false;
        }
        FloatKey key;
        std::memcpy(key.bits, v.data(), sizeof key.bits);
        const auto found = indexOf.find(key);
        if (found != indexOf.end()) {
            index = found->second;
            return true;
        }
        if (!checkIfsCounts(model.vertices.size() + 1, 0, error)) return false;
        index = static_cast<int32_t>(model.vertices.size());
        indexOf.emplace(key, index);
        model.vertices.push_back(v);
        include(result.placedBounds, {v[0], v[1], v[2]}, model.vertices.size() == 1);
        return true;
    };
    return forEachTriangle(instances, error, [&](const Point& a, const Point& b, const Point& c) {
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

std::string oneLineMessage(const char* text) {
    std::string out;
    for (const char* c = text ? text : ""; *c; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte == '\n' || byte == '\r' || byte == '\t') {
            out += ' ';
        } else if (byte < 0x20 || byte == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        } else {
            out += static_cast<char>(byte);
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out.empty() ? "unknown error" : out;
}

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

bool isClosedMesh(const IfsModel& model) {
    if (model.triangles.empty()) return false;
    std::unordered_map<uint64_t, uint32_t> uses;  // directed edge -> how often
    auto edge = [](int32_t from, int32_t to) {
        return static_cast<uint64_t>(static_cast<uint32_t>(from)) << 32 | static_cast<uint32_t>(to);
    };
    for (const auto& t : model.triangles)
        for (int k = 0; k < 3; ++k) ++uses[edge(t[k], t[(k + 1) % 3])];
    for (const auto& [key, count] : uses) {
        const auto reverse = uses.find(key << 32 | key >> 32);
        if (count != 1 || reverse == uses.end() || reverse->second != 1) return false;
    }
    return true;
}

double signedVolume(const IfsModel& model) {
    double sum = 0.0;
    for (const auto& t : model.triangles) {
        const auto& a = model.vertices[static_cast<size_t>(t[0])];
        const auto& b = model.vertices[static_cast<size_t>(t[1])];
        const auto& c = model.vertices[static_cast<size_t>(t[2])];
        // a . (b x c), each corner widened to double.
        sum += static_cast<double>(a[0]) * (static_cast<double>(b[1]) * c[2] - static_cast<double>(b[2]) * c[1]) +
               static_cast<double>(a[1]) * (static_cast<double>(b[2]) * c[0] - static_cast<double>(b[0]) * c[2]) +
               static_cast<double>(a[2]) * (static_cast<double>(b[0]) * c[1] - static_cast<double>(b[1]) * c[0]);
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

bool importMeshFile(const std::string& path, const ImportOptions& options, ImportResult& result,
                    std::string& error) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return false;
    }
    try {
        Assimp::Importer importer;
        const aiScene* scene =
            importer.ReadFile(path, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
        if (!scene) {
            error = "assimp cannot import it: " + oneLineMessage(importer.GetErrorString());
            return false;
        }
        return buildModel(*scene, options, result, error);
    } catch (const std::bad_alloc&) {
        error = "not enough memory to import it";
    } catch (const std::exception& e) {
        error = "assimp cannot import it: " + oneLineMessage(e.what());
    }
    result = ImportResult{};
    return false;
}
