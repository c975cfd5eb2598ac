#include "render/smooth_shading.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

bool finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void add(Vector3& sum, const Vector3& v) {
    sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z};
}

Vector3 normalized(Vector3 v) {
    normalize(v);
    return v;
}

bool sameBits(const Vector3& a, const Vector3& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

double creaseCosine(double degrees) {
    return std::cos(degrees * 3.141592653589793 / 180.0);
}

bool prepareSmoothShading(Mesh& mesh, double creaseDegrees) {
    mesh.smooth = SmoothShading{};
    const uint32_t triangles = mesh.triangleCount, vertices = mesh.vertexCount;
    if (triangles == 0) return true;
    for (size_t i = 0; i < 3 * static_cast<size_t>(triangles); ++i)
        if (static_cast<uint32_t>(mesh.triangles[i]) >= vertices) return false;
    try {
        const double cosCrease = creaseCosine(creaseDegrees);
        // Within this of the first normal, every pair lies within the crease with room to
        // spare for the rounding of the dot products.
        const bool shortcut = creaseDegrees >= 0.1;
        const double cosHalf = creaseCosine(creaseDegrees / 2.0 - 0.01);

        std::vector<Vector3> faceNormal(triangles);
        std::vector<uint8_t> valid(triangles);
        for (uint32_t t = 0; t < triangles; ++t) {
            const int32_t* k = mesh.triangles + 3 * static_cast<size_t>(t);
            Vector3 n;
            triangleNormal(mesh.baseVertices[k[0]], mesh.baseVertices[k[1]], mesh.baseVertices[k[2]], n);
            normalize(n);
            faceNormal[t] = n;
            valid[t] = finite(n);
        }
        // Each vertex's corners in ascending triangle order, as a corner number 3t + slot.
        std::vector<uint32_t> start(static_cast<size_t>(vertices) + 1, 0);
        for (size_t i = 0; i < 3 * static_cast<size_t>(triangles); ++i) ++start[mesh.triangles[i] + 1];
        for (uint32_t v = 0; v < vertices; ++v) start[v + 1] += start[v];
        std::vector<uint32_t> corners(3 * static_cast<size_t>(triangles));
        {
            std::vector<uint32_t> next(start.begin(), start.end() - 1);
            for (size_t i = 0; i < corners.size(); ++i) corners[next[mesh.triangles[i]]++] = static_cast<uint32_t>(i);
        }

        SmoothShading& smooth = mesh.smooth;
        smooth.corner.assign(corners.size(), 0);
        smooth.vertex.reserve(vertices);
        smooth.normal.reserve(vertices);
        std::vector<Vector3> cornerNormal;
        for (uint32_t v = 0; v < vertices; ++v) {
            const uint32_t* first = corners.data() + start[v];
            const uint32_t count = start[v + 1] - start[v];
            if (count == 0) continue;
            Vector3 all{0.0, 0.0, 0.0};
            const Vector3* seed = nullptr;
            bool allWithin = shortcut;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t u = first[i] / 3;
                if (!valid[u]) continue;
                if (!seed) seed = &faceNormal[u];
                allWithin = allWithin && dot(*seed, faceNormal[u]) >= cosHalf;
                add(all, faceNormal[u]);
            }
            cornerNormal.assign(count, Vector3{NAN, NAN, NAN});
            const Vector3 shared = normalized(all);
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t t = first[i] / 3;
                if (!valid[t]) continue;
                if (allWithin) {
                    cornerNormal[i] = shared;
                } else if (count > MAX_SMOOTH_VALENCE) {
                    cornerNormal[i] = faceNormal[t];
                } else {
                    Vector3 sum{0.0, 0.0, 0.0};
                    for (uint32_t j = 0; j < count; ++j) {
                        const uint32_t u = first[j] / 3;
                        if (valid[u] && (u == t || dot(faceNormal[t], faceNormal[u]) >= cosCrease))
                            add(sum, faceNormal[u]);
                    }
                    cornerNormal[i] = normalized(sum);
                }
            }
            // One point per distinct normal of the vertex; each corner of a vertex of many
            // corners drawn flat a point of its own.
            const size_t firstPoint = smooth.vertex.size();
            for (uint32_t i = 0; i < count; ++i) {
                size_t point = smooth.vertex.size();
                if (count <= MAX_SMOOTH_VALENCE || allWithin)
                    for (size_t p = firstPoint; p < smooth.vertex.size(); ++p)
                        if (sameBits(smooth.normal[p], cornerNormal[i])) {
                            point = p;
                            break;
                        }
                if (point == smooth.vertex.size()) {
                    smooth.vertex.push_back(v);
                    smooth.normal.push_back(cornerNormal[i]);
                }
                smooth.corner[first[i]] = static_cast<uint32_t>(point);
            }
        }
        smooth.grey.assign(smooth.vertex.size(), 127.0);
    } catch (const std::bad_alloc&) {
        mesh.smooth = SmoothShading{};
        return false;
    }
    return true;
}

void shadePointRange(Mesh& mesh, const Vector3& light, uint32_t first, uint32_t end) {
    SmoothShading& smooth = mesh.smooth;
    for (uint32_t p = first; p < end; ++p)
        smooth.grey[p] = pointGrey(smooth.normal[p], mesh.worldVertices[smooth.vertex[p]], light);
}
