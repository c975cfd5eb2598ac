// Fuzz target: the rasterizer. Each input is a short list of operations drawn into the real
// depth buffer and a 640 x 480 offscreen surface set as g_screen:
//   - a projected triangle through fillTriangle, drawn a second time with its corners in
//     another order, which must give the same pixels and depths;
//   - a span through drawSpan, drawn a second time with its ends exchanged, likewise;
//   - a small mesh through drawFrame under an arbitrary camera, light and placement;
//   - a small mesh given in camera space straight to drawMesh, to reach the near limit;
//   each mesh now and then with colours, drawn smooth or as a point cloud.
// Numbers come from the tagged format of fuzz_bytes.h, so the edges (infinities, NaN, the
// 32-bit limits, depths a few steps past the near limit) are one byte away.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/shared/globals.h"
#include "fuzz_bytes.h"
#include "render/draw_mesh.h"
#include "render/frame.h"
#include "render/frame_look.h"
#include "render/smooth_shading.h"
#include "render/span.h"
#include "render/triangle.h"

namespace {

enum Operation : uint8_t { OP_TRIANGLE, OP_SPAN, OP_MESH, OP_CAMERA_SPACE_MESH, OP_COUNT };

// Bounds on the work of one input, so that every input finishes well within -timeout.
constexpr int MAX_OPERATIONS = 8;
constexpr uint8_t MAX_VERTICES = 8;
constexpr uint8_t MAX_TRIANGLES = 12;
constexpr uint8_t MAX_TURNS = 4;


SDL_Surface* g_surface = nullptr;

size_t rowBytes() {
    return static_cast<size_t>(g_surface->pitch);
}

uint8_t* pixelRow(int row) {
    return static_cast<uint8_t*>(g_surface->pixels) + static_cast<size_t>(row) * rowBytes();
}

// The depth cells and pixels of a band of rows, to draw the same thing twice from one state.
// The storage is sized for the whole screen once, so that saving a band allocates nothing.
class Band {
public:
    Band() : depth_(DEPTH_CELLS), pixels_(rowBytes() * SCREEN_HEIGHT) {}

    void save(int firstRow, int lastRow) {
        first_ = std::max(firstRow, 0);
        last_ = std::min(lastRow, SCREEN_HEIGHT - 1);
        if (last_ < first_) return;
        std::memcpy(depthAt(depth_.data(), first_), depthAt(g_depthBuffer, first_), depthBytes());
        std::memcpy(pixelsAt(pixels_.data(), first_), pixelRow(first_), pixelBytes());
    }

    void restore() const {
        if (last_ < first_) return;
        std::memcpy(depthAt(g_depthBuffer, first_), depthAt(depth_.data(), first_), depthBytes());
        std::memcpy(pixelRow(first_), pixelsAt(pixels_.data(), first_), pixelBytes());
    }

    bool matchesScreen() const {
        if (last_ < first_) return true;
        return std::memcmp(depthAt(g_depthBuffer, first_), depthAt(depth_.data(), first_),
                           depthBytes()) == 0 &&
               std::memcmp(pixelRow(first_), pixelsAt(pixels_.data(), first_), pixelBytes()) == 0;
    }

private:
    template <typename T>
    static T* depthAt(T* cells, int row) {
        return cells + static_cast<size_t>(row) * SCREEN_WIDTH;
    }
    template <typename T>
    static T* pixelsAt(T* bytes, int row) {
        return bytes + static_cast<size_t>(row) * rowBytes();
    }
    size_t rows() const { return static_cast<size_t>(last_ - first_ + 1); }
    size_t depthBytes() const { return rows() * SCREEN_WIDTH * sizeof(uint32_t); }
    size_t pixelBytes() const { return rows() * rowBytes(); }

    int first_ = 0;
    int last_ = -1;  // inclusive; last_ < first_ is an empty band
    std::vector<uint32_t> depth_;
    std::vector<uint8_t> pixels_;
};

// Before the first drawing, and after it; made once the surface exists.
Band* g_before = nullptr;
Band* g_once = nullptr;

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_raster: %s\n", what);
    std::abort();
}

ProjectedVertex readCorner(fuzzbytes::Reader& in) {
    ProjectedVertex v;
    v.x = in.number();
    v.y = in.number();
    v.z = in.number();
    return v;
}

// The screen rows a triangle with these corners can touch, which the two drawings compare.
// A corner whose row is not a finite number draws nothing; the whole screen is compared then.
void triangleRows(const ProjectedVertex (&p)[3], int& first, int& last) {
    first = 0;
    last = SCREEN_HEIGHT - 1;
    for (const ProjectedVertex& v : p)
        if (!std::isfinite(v.y)) return;
    const double top = std::min({p[0].y, p[1].y, p[2].y});
    const double bottom = std::max({p[0].y, p[1].y, p[2].y});
    if (top > 0.0) first = top >= SCREEN_HEIGHT ? SCREEN_HEIGHT : static_cast<int>(top);
    if (bottom < SCREEN_HEIGHT - 1) last = bottom < 0.0 ? -1 : static_cast<int>(bottom) + 1;
}

void triangleOperation(fuzzbytes::Reader& in) {
    ProjectedVertex p[3] = {readCorner(in), readCorner(in), readCorner(in)};
    const int grey = static_cast<int8_t>(in.byte());  // -128..127: -1 and 0 included
    const uint8_t order = in.byte() % 6;

    // The second drawing runs the six orders through one permutation table.
    static const int permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                           {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    const int* q = permutations[order];
    int first, last;
    triangleRows(p, first, last);

    g_before->save(first, last);
    fillTriangle(p[0], p[1], p[2], grey, grey, grey);
    g_once->save(first, last);
    g_before->restore();
    fillTriangle(p[q[0]], p[q[1]], p[q[2]], grey, grey, grey);
    if (!g_once->matchesScreen()) fail("the corners' order changed the triangle drawn");
}

void spanOperation(fuzzbytes::Reader& in) {
    const int32_t xA = in.integer();
    const int32_t y = in.integer();
    const int32_t xB = in.integer();
    const double zA = in.number();
    const double zB = in.number();
    const int grey = in.byte();

    g_before->save(y, y);
    drawSpan(xA, y, xB, zA, zB, grey, grey, grey);
    g_once->save(y, y);
    g_before->restore();
    drawSpan(xB, y, xA, zB, zA, grey, grey, grey);
    if (!g_once->matchesScreen()) fail("exchanging a span's ends changed the span drawn");
}

// Vertices and triangles into g_mesh: mostly valid corners, a few bytes name corners
// outside the vertex list (which drawMesh must skip).
void readMesh(fuzzbytes::Reader& in) {
    Mesh& mesh = *g_mesh;
    const uint8_t vertexCount = in.byte() % (MAX_VERTICES + 1);
    mesh.allocateVertices(vertexCount);
    for (uint8_t i = 0; i < vertexCount; ++i) {
        const double x = in.number();
        const double y = in.number();
        const double z = in.number();
        mesh.setVertex(i, x, y, z);
    }
    const uint8_t triangleCount = in.byte() % (MAX_TRIANGLES + 1);
    mesh.allocateTriangles(triangleCount);
    for (size_t k = 0; k < 3u * triangleCount; ++k) {
        const uint8_t b = in.byte();
        int32_t index = vertexCount ? b % vertexCount : 0;
        if (b == 0xFC) index = -1;
        if (b == 0xFD) index = vertexCount;
        if (b == 0xFE) index = INT32_MIN;
        if (b == 0xFF) index = INT32_MAX;
        mesh.triangles[k] = index;
    }
    // Now and then a look: colours of any bits, smooth shading at any crease (its normals
    // from whatever the vertices are), or the vertices as a point cloud of squares.
    const uint8_t look = in.byte();
    if (look & 1) {
        mesh.look.triangleColours.resize(triangleCount);
        for (uint32_t& colour : mesh.look.triangleColours) colour = static_cast<uint32_t>(in.integer()) & 0xFFFFFF;
    }
    if (look & 2) prepareSmoothShading(mesh, static_cast<double>(in.byte() % 181));
    if (look & 4) {
        mesh.look.pointCloud = true;
        if (look & 8) {
            mesh.look.pointColours.resize(vertexCount);
            for (uint32_t& colour : mesh.look.pointColours) colour = static_cast<uint32_t>(in.integer()) & 0xFFFFFF;
        }
        g_frameLook.pointSize = 1 + in.byte() % MAX_POINT_SIZE;
    }
}

// The vertices are taken as camera-space points as they stand (world and camera alike),
// so that corners land exactly on and a few steps past the near limit; drawMesh alone.
void cameraSpaceMeshOperation(fuzzbytes::Reader& in) {
    readMesh(in);
    Mesh& mesh = *g_mesh;
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) mesh.cameraVertices[i] = mesh.worldVertices[i];
    g_light->position = {in.number(), in.number(), in.number()};
    drawMesh(mesh);
}

// A mesh placed in the world and drawn as a whole frame under an arbitrary camera and light.
void meshOperation(fuzzbytes::Reader& in) {
    readMesh(in);
    Mesh& mesh = *g_mesh;
    const double px = in.number(), py = in.number(), pz = in.number();
    mesh.setPosition(px, py, pz);
    mesh.setScale(in.number());

    // The camera's fields as they come, unnormalised and degenerate ones included, then a
    // few turns and moves as the keys make them.
    Camera& camera = *g_camera;
    camera.position = {in.number(), in.number(), in.number()};
    camera.forward = {in.number(), in.number(), in.number()};
    camera.up = {in.number(), in.number(), in.number()};
    const uint8_t turns = in.byte() % (MAX_TURNS + 1);
    for (uint8_t i = 0; i < turns; ++i) {
        const uint8_t kind = in.byte() % 6;
        const double amount = in.number();
        switch (kind) {
            case 0: camera.roll(amount); break;
            case 1: camera.yaw(amount); break;
            case 2: camera.pitch(amount); break;
            case 3: camera.moveForward(amount); break;
            case 4: camera.moveSideways(amount); break;
            default: camera.moveUp(amount); break;
        }
    }

    OrbitLight& light = *g_light;
    const double cx = in.number(), cy = in.number(), cz = in.number();
    const double radius = in.number();
    light.set(cx, cy, cz, radius, in.number());
    light.angle = in.number();
    light.advance();

    drawFrame(g_surface);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // An offscreen surface of the window's size and depth; no video initialisation needed.
    g_surface = SDL_CreateRGBSurface(SDL_SWSURFACE, SCREEN_WIDTH, SCREEN_HEIGHT, 32, 0x00FF0000,
                                     0x0000FF00, 0x000000FF, 0);
    if (!g_surface || !g_depthBuffer || !g_mesh || !g_camera || !g_light) {
        std::fprintf(stderr, "fuzz_raster: cannot create the drawing buffers\n");
        std::exit(1);
    }
    g_screen = g_surface;
    g_before = new Band();
    g_once = new Band();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::fill(g_depthBuffer, g_depthBuffer + DEPTH_CELLS, DEPTH_CLEAR);
    std::memset(g_surface->pixels, 0, rowBytes() * SCREEN_HEIGHT);

    fuzzbytes::Reader in(data, size);
    for (int i = 0; i < MAX_OPERATIONS && !in.atEnd(); ++i) {
        switch (in.byte() % OP_COUNT) {
            case OP_TRIANGLE: triangleOperation(in); break;
            case OP_SPAN: spanOperation(in); break;
            case OP_MESH: meshOperation(in); break;
            default: cameraSpaceMeshOperation(in); break;
        }
    }
    g_mesh->release();
    return 0;
}
