// Fuzz target: the whole pipeline as ifsrender runs it. An input is a small mesh and a key
// script; the mesh is encoded as an IFS file (encodeIfs) into an in-memory file, read by the
// headless scene set-up through the real reader, and the script, parsed by the real parser,
// drives the scripted loop: held keys, camera moves and turns, the light's step, whole frames.
//
// Input layout (missing bytes read as zero):
//   vertex count (byte % 9), per vertex three bytes: signed coordinate / 12.8
//   triangle count (byte % 13), per corner one byte: index % vertex count, except 0xFE
//     (the vertex count, one past the end) and 0xFF (0xFFFFFFFF)
//   extra iterations after the script (byte % 4)
//   the rest, at most MAX_SCRIPT_BYTES: the key script text
//
// Checks beyond the sanitizers:
//   - the set-up fails exactly when a corner lies outside the vertex list, and otherwise
//     holds the encoded mesh, every vertex exact;
//   - the same input run twice gives the same final frame and depth buffer (the set-up
//     leaves nothing of the previous run behind).
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/shared/globals.h"
#include "app/shared/offscreen_frame.h"
#include "app/shared/app.h"
#include "tools/ifsrender/scripted_loop.h"
#include "app/shared/key_script.h"
#include "io/ifs/ifs_writer.h"
#include "memory_file.h"
#include "render/frame.h"

namespace {

// Bounds on the work of one input, so that every input finishes well within -timeout.
constexpr uint8_t MAX_VERTICES = 8;
constexpr uint8_t MAX_TRIANGLES = 12;
constexpr uint64_t MAX_ITERATIONS = 16;
constexpr size_t MAX_SCRIPT_BYTES = 200;

// Coordinates stay within +-10 in the file (+-1000 once scaled), where the camera's short
// flights reach the mesh; huge, tiny and non-finite coordinates are the rasterizer target's.
constexpr double COORDINATE_SCALE = 12.8;

MemoryFile* g_file = nullptr;
SDL_Surface* g_surface = nullptr;

struct Input {
    IfsModel model;
    bool cornerOutside = false;
    uint64_t iterations = 0;
    KeyScript script;
};

Input decode(const uint8_t* data, size_t size) {
    size_t pos = 0;
    auto next = [&]() -> uint8_t { return pos < size ? data[pos++] : 0; };

    Input input;
    input.model.name = "fuzz";
    const uint8_t vertices = next() % (MAX_VERTICES + 1);
    for (uint8_t i = 0; i < vertices; ++i) {
        std::array<float, 3> v;
        for (float& c : v) c = static_cast<float>(static_cast<int8_t>(next()) / COORDINATE_SCALE);
        input.model.vertices.push_back(v);
    }
    const uint8_t triangles = next() % (MAX_TRIANGLES + 1);
    for (uint8_t t = 0; t < triangles; ++t) {
        std::array<int32_t, 3> corners;
        for (int32_t& k : corners) {
            const uint8_t b = next();
            k = vertices ? b % vertices : 0;
            if (b == 0xFE || vertices == 0) k = vertices;
            if (b == 0xFF) k = -1;
            input.cornerOutside = input.cornerOutside || k < 0 || k >= vertices;
        }
        input.model.triangles.push_back(corners);
    }
    const uint64_t extra = next() % 4;

    const size_t scriptBytes = std::min(size - std::min(pos, size), MAX_SCRIPT_BYTES);
    const std::string text(reinterpret_cast<const char*>(data) + std::min(pos, size), scriptBytes);
    // A refused script leaves it empty, as parseKeyScript promises; the run then holds no key.
    parseKeyScript(text, input.script);
    input.iterations = std::min(input.script.totalCount + extra, MAX_ITERATIONS);
    if (input.iterations == 0) input.iterations = 1;
    return input;
}

void fail(const char* what) {
    std::fprintf(stderr, "fuzz_pipeline: %s\n", what);
    std::abort();
}

bool holdsModel(const IfsModel& model) {
    const Mesh& mesh = *g_mesh;
    if (mesh.vertexCount != model.vertices.size() || mesh.triangleCount != model.triangles.size())
        return false;
    for (size_t i = 0; i < model.vertices.size(); ++i) {
        const Vector3& v = mesh.baseVertices[i];
        const auto& w = model.vertices[i];
        if (v.x != w[0] || v.y != w[1] || v.z != w[2]) return false;
    }
    return model.triangles.empty() ||
           std::memcmp(mesh.triangles, model.triangles.data(),
                       model.triangles.size() * sizeof model.triangles[0]) == 0;
}

struct Frame {
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> depth;
    bool operator==(const Frame&) const = default;
};

Frame runOnce(const Input& input) {
    if (setupSceneFromFile(g_file->path()) != 0) fail("a valid mesh was refused when run again");
    runScriptedLoop(input.script, input.iterations, g_surface);
    const auto* pixels = static_cast<const uint8_t*>(g_surface->pixels);
    return {std::vector<uint8_t>(pixels, pixels + static_cast<size_t>(g_surface->pitch) * SCREEN_HEIGHT),
            std::vector<uint32_t>(g_depthBuffer, g_depthBuffer + DEPTH_CELLS)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardOutput();
    g_file = new MemoryFile("ifs-pipeline");
    g_surface = createOffscreenSurface();
    if (!g_surface || !g_depthBuffer || !g_mesh || !g_camera || !g_light) {
        std::fprintf(stderr, "fuzz_pipeline: cannot create the scene or the surface\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Input input = decode(data, size);
    const std::string file = encodeIfs(input.model);
    g_file->assign(file.data(), file.size());

    const int setup = setupSceneFromFile(g_file->path());
    if (input.cornerOutside) {
        if (setup != -1) fail("a mesh with a corner outside its vertices was accepted");
        return 0;
    }
    if (setup != 0) fail("a valid mesh was refused");
    if (!holdsModel(input.model)) fail("the mesh read differs from the mesh written");

    const Frame first = runOnce(input);
    const Frame second = runOnce(input);
    if (!(first == second)) fail("the same input drew two different final frames");
    g_mesh->release();
    return 0;
}
