/*
 * Builds the tables for drawing a mesh smooth and lights them. prepareSmoothShading computes face
 * normals, groups triangle corners by vertex and turns them into shade points, each a vertex
 * number with a normal. Corners refer to points by index, so shadePointRange lights a point once
 * however many triangles share it. Preparation has to succeed before any lighting, because it
 * sizes the grey array; orderSmoothCorners only rearranges corner indices and can be repeated when
 * the drawing order changes.
 */
#include "render/smooth_shading.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "render/raster.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Compares bytes, not values: identical NaN normals count as one, which == would keep apart, while
// 0.0 and -0.0 stay distinct.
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
    // The cast turns a negative index into a huge one, so one comparison rejects both ends before
    // any index is used as a subscript.
    for (size_t i = 0; i < 3 * static_cast<size_t>(triangles); ++i)
        if (static_cast<uint32_t>(mesh.triangles[i]) >= vertices) return false;
    try {
        const double cosCrease = creaseCosine(creaseDegrees);
        // Within this of the first normal, every pair lies within the crease with room to
        // spare for the rounding of the dot products.
        const bool shortcut = creaseDegrees >= 0.1;
        // With a crease of 30 degrees this is cos(14.99): two normals each within 14.99 degrees of
        // the first are at most 29.98 apart, so every corner would sum the same set anyway. For
        // tiny creases the reduced half angle nears zero or falls below it, hence the lower limit
        // on the shortcut.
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
        // Counting sort by vertex. Counts go one place up so that the running sum leaves start[v]
        // at the first entry of v: triangles (0,1,2) and (0,2,3) give start 0,2,3,5,6 and corners
        // 0,3,1,2,4,5.
        for (size_t i = 0; i < 3 * static_cast<size_t>(triangles); ++i) ++start[mesh.triangles[i] + 1];
        for (uint32_t v = 0; v < vertices; ++v) start[v + 1] += start[v];
        std::vector<uint32_t> corners(3 * static_cast<size_t>(triangles));
        {
            // next advances as corners are placed, while start must stay intact for the loop over
            // vertices. Taking i upwards keeps each group ascending, and the rounding of the sums
            // depends on that order.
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
            // Corners whose triangle has no normal are skipped below and keep this NaN, which
            // later gives a NaN cosine.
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
                        // u == t is tested by itself because a unit normal's dot product with
                        // itself can round to just under 1, which would fail a crease of 0
                        // degrees.
                        if (valid[u] && (u == t || dot(faceNormal[t], faceNormal[u]) >= cosCrease))
                            add(sum, faceNormal[u]);
                    }
                    cornerNormal[i] = normalized(sum);
                }
            }
            // One point per distinct normal of the vertex; each corner of a vertex of many
            // corners drawn flat a point of its own.
            const size_t firstPoint = smooth.vertex.size();
            // The search starts at this vertex's own first point, so points are not shared between
            // vertices even where their normals agree.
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
        smooth.grey.assign(smooth.vertex.size(), 127);
    } catch (const std::bad_alloc&) {
        // The reset matters: corner may already have its full length while vertex and grey are
        // both empty, and hasSmoothShading would take that for a smooth mesh.
        mesh.smooth = SmoothShading{};
        return false;
    }
    orderSmoothCorners(mesh);
    return true;
}

void orderSmoothCorners(Mesh& mesh) {
    SmoothShading& smooth = mesh.smooth;
    // Emptied before the tests, so that a table made for an earlier drawing order does not survive
    // an early return.
    smooth.drawingCorner = {};
    const size_t triangles = mesh.triangleCount;
    if (smooth.corner.size() != 3 * triangles || mesh.drawingIndex.size() != triangles || triangles == 0) return;
    try {
        smooth.drawingCorner.resize(3 * triangles);
    } catch (const std::bad_alloc&) {
        smooth.drawingCorner = {};
        return;
    }
    for (size_t k = 0; k < triangles; ++k) {
        const size_t t = mesh.drawingIndex[k];
        if (t >= triangles) {
            smooth.drawingCorner = {};
            return;
        }
        // With drawingIndex[0] = 5, entries 0 to 2 take corner[15] to corner[17].
        for (size_t c = 0; c < 3; ++c) smooth.drawingCorner[3 * k + c] = smooth.corner[3 * t + c];
    }
}

namespace {

#if defined(__x86_64__)
// pointGrey of four points at a time in vector lanes, the same operations in the same order;
// returns how many were done (a multiple of four).
__attribute__((target("avx2"))) uint32_t shadeFourPointsAtATime(Mesh& mesh, const Vector3& light, uint32_t first,
                                                                uint32_t end) {
    SmoothShading& smooth = mesh.smooth;
    const Vector3* world = mesh.worldVertices;
    const __m256d lx = _mm256_set1_pd(light.x), ly = _mm256_set1_pd(light.y), lz = _mm256_set1_pd(light.z);
    const __m256d one = _mm256_set1_pd(1.0), scale = _mm256_set1_pd(128.0), offset = _mm256_set1_pd(127.0);
    const __m256d lowest = _mm256_setzero_pd(), highest = _mm256_set1_pd(255.0), middle = _mm256_set1_pd(127.0);
    uint32_t p = first;
    for (; p + 4 <= end; p += 4) {
        const Vector3* v[4];
        const Vector3* n = smooth.normal.data() + p;
        for (int lane = 0; lane < 4; ++lane) v[lane] = &world[smooth.vertex[p + lane]];
        const __m256d x = _mm256_sub_pd(_mm256_setr_pd(v[0]->x, v[1]->x, v[2]->x, v[3]->x), lx);
        const __m256d y = _mm256_sub_pd(_mm256_setr_pd(v[0]->y, v[1]->y, v[2]->y, v[3]->y), ly);
        const __m256d z = _mm256_sub_pd(_mm256_setr_pd(v[0]->z, v[1]->z, v[2]->z, v[3]->z), lz);
        const __m256d squares =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)), _mm256_mul_pd(z, z));
        const __m256d factor = _mm256_div_pd(one, _mm256_sqrt_pd(squares));
        // The four normals, twelve doubles in a row, turned into their x, y and z lanes.
        static_assert(sizeof(Vector3) == 3 * sizeof(double));
        const double* d = &n[0].x;
        const __m256d r0 = _mm256_loadu_pd(d), r1 = _mm256_loadu_pd(d + 4), r2 = _mm256_loadu_pd(d + 8);
        // r0 = x0 y0 z0 x1, r1 = y1 z1 x2 y2, r2 = z2 x3 y3 z3
        const __m256d a = _mm256_permute2f128_pd(r0, r1, 0x30);  // x0 y0 x2 y2
        const __m256d b = _mm256_permute2f128_pd(r0, r2, 0x21);  // z0 x1 z2 x3
        const __m256d c = _mm256_permute2f128_pd(r1, r2, 0x30);  // y1 z1 y3 z3
        const __m256d nx = _mm256_blend_pd(a, b, 0xA);  // x0 x1 x2 x3
        const __m256d ny = _mm256_blend_pd(_mm256_permute_pd(a, 0x5), _mm256_permute_pd(c, 0x5), 0xA);  // y0 y1 y2 y3
        const __m256d nz = _mm256_blend_pd(b, c, 0xA);  // z0 z1 z2 z3
        const __m256d cosine = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(nx, _mm256_mul_pd(x, factor)), _mm256_mul_pd(ny, _mm256_mul_pd(y, factor))),
            _mm256_mul_pd(nz, _mm256_mul_pd(z, factor)));
        // grey = cosine * 128 + 127 held to 0..255 and truncated; 127 for a NaN cosine.
        __m256d grey = _mm256_add_pd(_mm256_mul_pd(cosine, scale), offset);
        // max returns its second operand when the first is NaN, so such a lane is 0 here until the
        // blend sets 127. A cosine of 0.5 gives 191; one of -1 gives -1, held to 0.
        grey = _mm256_round_pd(_mm256_min_pd(_mm256_max_pd(grey, lowest), highest), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        grey = _mm256_blendv_pd(grey, middle, _mm256_cmp_pd(cosine, cosine, _CMP_UNORD_Q));
        // Whole levels 0..255: their bytes, packed.
        const __m128i levels = _mm256_cvttpd_epi32(grey);
        // Levels within 0..255 pass both saturating packs unchanged, and the lowest 32 bits end up
        // as the greys of points p to p + 3 in order.
        const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(levels, levels), levels));
        std::memcpy(smooth.grey.data() + p, &bytes, 4);
    }
    return p - first;
}
#endif

}  // namespace

// Writes only grey[first] to grey[end - 1], so disjoint ranges never write the same byte. World
// vertices are read as they stand and must be up to date. For a range of 10 points the vector
// lanes take 8 and the scalar loop the last 2.
void shadePointRange(Mesh& mesh, const Vector3& light, uint32_t first, uint32_t end) {
    SmoothShading& smooth = mesh.smooth;
    uint32_t p = first;
#if defined(__x86_64__)
    // The vector lanes where the hot path uses them (IFSVIEW_RASTER=plain turns both off).
    static const bool avx2 = std::strcmp(rasterKernel().name, "avx2") == 0;
    if (avx2) p += shadeFourPointsAtATime(mesh, light, first, end);
#endif
    for (; p < end; ++p)
        smooth.grey[p] = static_cast<uint8_t>(pointGrey(smooth.normal[p], mesh.worldVertices[smooth.vertex[p]], light));
}
