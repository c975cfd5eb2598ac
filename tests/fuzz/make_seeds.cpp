// Writes the seed corpora of the fuzz targets below the folder given on the command line:
//   reader/  valid IFS files made by encodeIfs, each cut short at every field boundary, with
//            counts and lengths changed, wrong magic strings and corners outside the vertices;
//   raster/  triangles, spans and meshes in the tagged byte format of fuzz_bytes.h: the
//            worked cases of the rasterizer and the edges (near limit, huge, NaN, infinity);
//   pipeline/ small meshes with key scripts, in the format of fuzz_pipeline.cpp;
//   gltf_layout/ glTF text and binary files of one triangle, sound and broken, each behind
//            the size of its buffer file;
//   import_file/ small files of each format fuzz_import_file.cpp reads, written here and
//            taken from assimp's own test models where those are installed.
#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "io/ifs/ifs_writer.h"
#include "io/output/png_writer.h"

namespace {

std::string g_root;
int g_written = 0;

bool makeFolder(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

void writeSeed(const std::string& folder, const std::string& name, const std::string& bytes) {
    const std::string path = g_root + "/" + folder + "/" + name;
    OutputError error;
    if (!writeOutputFile(path, bytes, {}, error)) {
        std::fprintf(stderr, "make_seeds: %s: %s\n", error.path.c_str(), error.reason.c_str());
        std::exit(1);
    }
    ++g_written;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

void putU32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// ---- reader seeds ----

IfsModel cube() {
    IfsModel model{"cube", {}, {}};
    for (int i = 0; i < 8; ++i)
        model.vertices.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        model.triangles.push_back({f[0], f[1], f[2]});
        model.triangles.push_back({f[0], f[2], f[3]});
    }
    return model;
}

IfsModel oneTriangle() {
    return {"t", {{0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}, {{0, 1, 2}}};
}

// Where the fields of an encodeIfs file start: magic "IFS", version, name, title "VERTICES",
// count, vertices, title "TRIANGLES", count, triangles.
struct Layout {
    size_t version, nameLength, vertexTitleLength, vertexCount, vertices, triangleTitleLength,
        triangleCount, triangles, end;
};

Layout layoutOf(const IfsModel& model) {
    Layout at{};
    at.version = 4 + 4;
    at.nameLength = at.version + 4;
    at.vertexTitleLength = at.nameLength + 4 + model.name.size() + 1;
    at.vertexCount = at.vertexTitleLength + 4 + 9;
    at.vertices = at.vertexCount + 4;
    at.triangleTitleLength = at.vertices + 12 * model.vertices.size();
    at.triangleCount = at.triangleTitleLength + 4 + 10;
    at.triangles = at.triangleCount + 4;
    at.end = at.triangles + 12 * model.triangles.size();
    return at;
}

void readerSeedsFor(const std::string& label, const IfsModel& model) {
    const std::string file = encodeIfs(model);
    const Layout at = layoutOf(model);
    writeSeed("reader", label, file);

    // Cut short at every field boundary, one byte either side, and inside the arrays.
    const size_t cuts[] = {0, 1, 4, 7, at.version, at.nameLength, at.nameLength + 4,
                           at.vertexTitleLength, at.vertexCount, at.vertexCount + 2, at.vertices,
                           at.vertices + 5, at.triangleTitleLength, at.triangleCount,
                           at.triangles, at.triangles + 11, at.end - 1};
    for (size_t cut : cuts)
        if (cut < file.size()) writeSeed("reader", label + "-cut-" + std::to_string(cut), file.substr(0, cut));

    // Counts changed: one more or less than the data, none, and values whose byte counts
    // overflow 32 bits (0x15555556 * 12 wraps to 8) or exceed any memory.
    const uint32_t vertices = static_cast<uint32_t>(model.vertices.size());
    const uint32_t triangles = static_cast<uint32_t>(model.triangles.size());
    const uint32_t counts[] = {0, 1, 0x15555556u, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t count : counts) {
        std::string changed = file;
        putU32(changed, at.vertexCount, count);
        writeSeed("reader", label + "-vertices-" + hex(count), changed);
        changed = file;
        putU32(changed, at.triangleCount, count);
        writeSeed("reader", label + "-triangles-" + hex(count), changed);
    }
    for (int delta : {-1, 1}) {
        std::string changed = file;
        putU32(changed, at.vertexCount, vertices + static_cast<uint32_t>(delta));
        writeSeed("reader", label + "-vertices" + (delta < 0 ? "-less" : "-more"), changed);
        changed = file;
        putU32(changed, at.triangleCount, triangles + static_cast<uint32_t>(delta));
        writeSeed("reader", label + "-triangles" + (delta < 0 ? "-less" : "-more"), changed);
    }

    // String lengths: none, past the scratch buffer, past the file.
    const uint32_t lengths[] = {0, 100, 101, 0xFFFFFFFFu};
    for (uint32_t length : lengths) {
        std::string changed = file;
        putU32(changed, at.nameLength, length);
        writeSeed("reader", label + "-name-length-" + hex(length), changed);
        changed = file;
        putU32(changed, at.vertexTitleLength, length);
        writeSeed("reader", label + "-title-length-" + hex(length), changed);
        changed = file;
        putU32(changed, 0, length);
        writeSeed("reader", label + "-magic-length-" + hex(length), changed);
    }

    // A corner outside the vertex list, and a negative one.
    if (triangles > 0) {
        std::string changed = file;
        putU32(changed, at.triangles, vertices);
        writeSeed("reader", label + "-corner-past-end", changed);
        putU32(changed, at.triangles, 0xFFFFFFFFu);
        writeSeed("reader", label + "-corner-negative", changed);
    }
}

// A field of bytes with its 32-bit length in front.
std::string field(const std::string& bytes) {
    std::string out(4, '\0');
    putU32(out, 0, static_cast<uint32_t>(bytes.size()));
    return out + bytes;
}

void readerSeeds() {
    readerSeedsFor("cube", cube());
    readerSeedsFor("triangle", oneTriangle());
    readerSeedsFor("empty", IfsModel{"", {}, {}});

    // The magic string's edge cases: another letter, no zero byte, a longer field.
    const std::string body = encodeIfs(oneTriangle()).substr(8);
    writeSeed("reader", "magic-ift", field(std::string("IFT\0", 4)) + body);
    writeSeed("reader", "magic-no-zero", field("IFS") + body);
    writeSeed("reader", "magic-six-bytes", field(std::string("IFS\0xy", 6)) + body);
    writeSeed("reader", "magic-100-bytes", field(std::string("IFS\0", 4) + std::string(96, 'm')) + body);

    // A 100-byte file that claims four billion vertices.
    std::string claim = field(std::string("IFS\0", 4)) + std::string("\0\0\x80\x3f", 4) +
                        field(std::string("big\0", 4)) + field(std::string("VERTICES\0", 9));
    claim += std::string("\x00\x28\x6b\xee", 4);  // 4000000000
    claim.resize(100, '\0');
    writeSeed("reader", "claims-4e9-vertices", claim);
}

// ---- rasterizer seeds ----

using fuzzbytes::Writer;

enum RasterOperation : uint8_t { OP_TRIANGLE, OP_SPAN, OP_MESH, OP_CAMERA_SPACE_MESH };

void corner(Writer& w, double x, double y, double z) {
    w.number(x);
    w.number(y);
    w.number(z);
}

std::string triangleSeed(const std::array<double, 9>& c, int grey, uint8_t order) {
    Writer w;
    w.byte(OP_TRIANGLE);
    for (double v : c) w.number(v);
    w.byte(static_cast<uint8_t>(grey));
    w.byte(order);
    return w.bytes;
}

std::string spanSeed(double xA, double y, double xB, double zA, double zB) {
    Writer w;
    w.byte(OP_SPAN);
    w.number(xA);
    w.number(y);
    w.number(xB);
    w.number(zA);
    w.number(zB);
    w.byte(200);
    return w.bytes;
}

// The mesh operation: vertices, triangles, placement, camera, turns, light.
std::string meshSeed(const IfsModel& model, double scale, const std::array<double, 9>& camera) {
    Writer w;
    w.byte(OP_MESH);
    w.byte(static_cast<uint8_t>(model.vertices.size()));
    for (const auto& v : model.vertices)
        for (float c : v) w.number(c);
    w.byte(static_cast<uint8_t>(model.triangles.size()));
    for (const auto& t : model.triangles)
        for (int32_t k : t) w.byte(static_cast<uint8_t>(k));
    corner(w, 0.0, 0.0, 0.0);
    w.number(scale);
    for (double v : camera) w.number(v);
    w.byte(0);  // no turns
    corner(w, 0.0, 300.0, 0.0);
    w.number(400.0);
    w.number(0.1);
    w.number(0.0);
    return w.bytes;
}

void rasterSeeds() {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double big = std::numeric_limits<double>::max();
    struct Named {
        const char* name;
        std::array<double, 9> corners;
    };
    const Named triangles[] = {
        {"worked", {10, 10, 10, 30, 20, 20, 0, 30, 40}},
        {"flat-top", {10, 10, 10, 30, 10, 10, 20, 30, 10}},
        {"flat-bottom", {10, 30, 10, 30, 30, 10, 20, 10, 10}},
        {"one-row", {10, 10.2, 10, 20, 10.5, 10, 30, 10.9, 10}},
        {"above-screen-top", {10, -0.5, 10, 40, 20, 10, 10, 30, 10}},
        {"fractional-top", {10, 10.5, 10, 40, 20, 10, 10, 30, 10}},
        {"whole-screen", {-1000, -1000, 10, 2000, -1000, 20, 320, 3000, 30}},
        {"int32-limits", {-2147483648.0, 100, 10, 2147483647.0, 200, 10, 320, 479.5, 10}},
        {"past-int32", {2147483648.0, 100, 10, 0, 200, 10, 320, 300, 10}},
        {"far-below", {100, 100, 10, 300, 2e9, 10, 50, 2e9, 10}},
        {"tall-above", {100, -1e5, 10, 300, 200, 10, 50, 400, 10}},
        {"nan-corner", {nan, 100, 10, 300, 200, 10, 50, 400, 10}},
        {"inf-row", {100, -inf, 10, 300, 200, 10, 50, 400, 10}},
        {"huge", {big, -big, 10, 300, 200, 10, 50, 400, 10}},
        {"tiny-height", {100, 100, 10, 300, 100.0000000001, 10, 50, 100.0000000002, 10}},
        {"zero-depth", {100, 100, 0, 300, 200, -0.0, 50, 400, 1e-300}},
        {"infinite-depth", {100, 100, inf, 300, 200, nan, 50, 400, 10}},
        {"huge-depth", {100, 100, 1e300, 300, 200, 4294967296.0, 50, 400, 2000000000.0}},
    };
    for (const Named& t : triangles)
        for (uint8_t order : {0, 5}) writeSeed("raster", std::string("triangle-") + t.name + "-" + std::to_string(order), triangleSeed(t.corners, 127, order));
    writeSeed("raster", "triangle-grey-minus-one", triangleSeed(triangles[0].corners, -1, 3));

    struct NamedSpan {
        const char* name;
        double xA, y, xB, zA, zB;
    };
    const NamedSpan spans[] = {
        {"two-pixels", 10, 5, 11, 10, 20},   {"clamped-left", -100, 5, 100, 10, 20},
        {"five", 0, 5, 4, 10, 20},           {"depth-93", 10, 5, 11, 93, 93},
        {"both-left", -50, 5, -10, 10, 20},  {"both-right", 700, 5, 650, 10, 20},
        {"row-above", 0, -1, 639, 10, 20},   {"row-below", 0, 480, 639, 10, 20},
        {"full-row", -2147483648.0, 479, 2147483647.0, 1e-300, 1e300},
        {"depth-clear", 0, 0, 639, 2000000000.0, 4294967296.0},
        {"nan-depth", 0, 0, 639, nan, inf},  {"negative-depth", 0, 0, 639, -10, -0.0},
    };
    for (const NamedSpan& s : spans)
        writeSeed("raster", std::string("span-") + s.name, spanSeed(s.xA, s.y, s.xB, s.zA, s.zB));

    const std::array<double, 9> viewer = {0, 0, -500, 0, 0, 1, 0, 1, 0};
    writeSeed("raster", "mesh-cube", meshSeed(cube(), 100.0, viewer));
    writeSeed("raster", "mesh-triangle", meshSeed(oneTriangle(), 100.0, viewer));
    // The camera just short of the cube's front face: corners a step past the near limit.
    writeSeed("raster", "mesh-cube-close", meshSeed(cube(), 100.0, {0, 0, -105.0000001, 0, 0, 1, 0, 1, 0}));
    writeSeed("raster", "mesh-cube-inside", meshSeed(cube(), 100.0, {0, 0, 0, 0, 0, 1, 0, 1, 0}));
    writeSeed("raster", "mesh-zero-axes", meshSeed(cube(), 100.0, {0, 0, -500, 0, 0, 0, 0, 0, 0}));
    writeSeed("raster", "mesh-huge-scale", meshSeed(cube(), 1e300, viewer));
    writeSeed("raster", "mesh-nan-scale", meshSeed(cube(), nan, viewer));

    // One triangle whose corner lies a few steps past the near limit, straight through
    // the near-limit tag.
    Writer w;
    w.byte(OP_TRIANGLE);
    corner(w, 320, 240, 10);
    w.number(100000);
    w.number(-100);
    w.nearLimit(1);
    corner(w, 0, 300, 10);
    w.byte(127);
    w.byte(1);
    writeSeed("raster", "triangle-near-limit", w.bytes);

    // Camera-space triangles straight to drawMesh: one facing the viewer, its mirror image,
    // and the same with a corner on the near limit, one step past it and one step short.
    for (int variant = 0; variant < 5; ++variant) {
        Writer m;
        m.byte(OP_CAMERA_SPACE_MESH);
        m.byte(3);
        corner(m, 0, 0, 10);
        if (variant == 1) {
            corner(m, 1, 0, 10);
            corner(m, 0, 1, 10);
        } else {
            corner(m, 0, 1, 10);
            m.number(1);
            m.number(0);
            if (variant == 0)
                m.number(10);
            else
                m.nearLimit(static_cast<int8_t>(variant - 3));
        }
        m.byte(1);
        m.byte(0);
        m.byte(1);
        m.byte(2);
        corner(m, 0, 0, 0);  // the light
        writeSeed("raster", "camera-space-" + std::to_string(variant), m.bytes);
    }

    // Several operations in one input.
    writeSeed("raster", "mixed", triangleSeed(triangles[0].corners, 90, 2) + spanSeed(0, 15, 639, 5, 50) +
                                     triangleSeed(triangles[6].corners, 30, 4));
}

// ---- pipeline seeds ----

// The pipeline target's layout: counts and corners as bytes, coordinates as signed bytes of
// 1/12.8 units, the extra iterations, then the script text. A corner outside the vertex
// list is written as the byte the target reads as one past the end (0xFE) or as -1 (0xFF).
std::string pipelineSeed(const IfsModel& model, uint8_t extra, const std::string& script) {
    std::string bytes;
    bytes.push_back(static_cast<char>(model.vertices.size()));
    for (const auto& v : model.vertices)
        for (float c : v) bytes.push_back(static_cast<char>(static_cast<int8_t>(c * 12.8f)));
    bytes.push_back(static_cast<char>(model.triangles.size()));
    for (const auto& t : model.triangles)
        for (int32_t k : t) {
            const bool pastEnd = static_cast<size_t>(k) >= model.vertices.size();
            bytes.push_back(static_cast<char>(k < 0 ? 0xFF : pastEnd ? 0xFE : k));
        }
    bytes.push_back(static_cast<char>(extra));
    return bytes + script;
}

void pipelineSeeds() {
    const IfsModel box = cube();
    const struct {
        const char* name;
        const char* script;
    } scripts[] = {
        {"none", ""},
        {"forward", "w*20"},
        {"every-key", "w*2,s*2,a*2,d*2,q*2,e*2,up*2,down*2,left*2,right*2,z*2,c*2"},
        {"held-together", "w+a+q+up+left+z*12"},
        {"into-the-cube", "w*23"},  // the camera ends just inside the front face
        {"pauses", "-*3,left*5,-*1"},
        {"count-zero", "w*0"},
        {"unknown-key", "x*3"},
        {"no-count", "w"},
        {"empty-step", "w*1,,s*1"},
        {"too-many", "w*1000001"},
        {"long", "right*999999"},
    };
    for (const auto& s : scripts) writeSeed("pipeline", std::string("cube-") + s.name, pipelineSeed(box, 1, s.script));
    writeSeed("pipeline", "triangle-forward", pipelineSeed(oneTriangle(), 0, "w*5,up*3"));
    writeSeed("pipeline", "empty-mesh", pipelineSeed(IfsModel{"", {}, {}}, 2, "d*4"));

    IfsModel outside = oneTriangle();
    outside.triangles[0][2] = 3;
    writeSeed("pipeline", "corner-past-end", pipelineSeed(outside, 0, "w*1"));
    outside.triangles[0][2] = -1;
    writeSeed("pipeline", "corner-negative", pipelineSeed(outside, 0, "w*1"));
}

// One triangle's positions from buffer 0 (the file tri.bin), with members added to the
// accessor, as the unit tests write them.
std::string gltfTriangle(const std::string& accessorExtra, bool withUri = true) {
    auto with = [](const std::string& extra) { return extra.empty() ? "" : extra + ","; };
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
           R"("accessors":[{)" + with(accessorExtra) + R"("bufferView":0,"componentType":5126,)"
           R"("count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]}],)"
           R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
           R"("buffers":[{)" + std::string(withUri ? R"("uri":"tri.bin",)" : "") + R"("byteLength":36}]})";
}

std::string triangleFloats() {
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return std::string(reinterpret_cast<const char*>(corners), sizeof corners);
}

std::string littleEndian(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

std::string glb(std::string json, const std::string& binary) {
    while (json.size() % 4) json += ' ';
    const std::string chunks = littleEndian(static_cast<uint32_t>(json.size())) + "JSON" + json +
                               littleEndian(static_cast<uint32_t>(binary.size())) + std::string("BIN\0", 4) +
                               binary;
    return "glTF" + littleEndian(2) + littleEndian(static_cast<uint32_t>(12 + chunks.size())) + chunks;
}

void gltfLayoutSeeds() {
    writeSeed("gltf_layout", "sound", littleEndian(36) + gltfTriangle(""));
    writeSeed("gltf_layout", "short-buffer", littleEndian(20) + gltfTriangle(""));
    writeSeed("gltf_layout", "offset", littleEndian(36) + gltfTriangle(R"("byteOffset":4)"));
    writeSeed("gltf_layout", "wrapping-offset", littleEndian(36) + gltfTriangle(R"("byteOffset":18446744073709551612)"));
    writeSeed("gltf_layout", "sparse",
              littleEndian(36) + gltfTriangle(R"("sparse":{"count":1,"indices":{"bufferView":0,"componentType":5125},)"
                                              R"("values":{"bufferView":0}})"));
    writeSeed("gltf_layout", "unknown-size", littleEndian(0xffffffffu) + gltfTriangle(""));
    writeSeed("gltf_layout", "binary", littleEndian(0) + glb(gltfTriangle("", false), triangleFloats()));
    writeSeed("gltf_layout", "binary-short", littleEndian(0) + glb(gltfTriangle("", false), triangleFloats().substr(0, 20)));
}

// The formats in fuzz_import_file.cpp's order.
const char* const IMPORT_FORMATS[] = {"obj", "stl", "off", "gltf", "glb"};

std::string importSeed(int format, const std::string& file, const std::string& companion = "",
                       bool withCompanion = false) {
    std::string seed{static_cast<char>(format), '\0', '\x3f'};
    seed += file;
    if (withCompanion) seed += std::string("\0companion\0", 11) + companion;
    return seed;
}

std::string readSmallFile(const std::string& path, size_t limit) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return "";
    std::string bytes(limit + 1, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    return bytes.size() > limit ? "" : bytes;
}

// assimp's own test models of a format, those small enough to be a seed.
void collectModels(const std::string& folder, int depth, std::vector<std::string>& found) {
    DIR* entries = opendir(folder.c_str());
    if (!entries) return;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (name[0] == '.') continue;
        const std::string path = folder + "/" + name;
        struct stat info;
        if (stat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode) && depth < 3) collectModels(path, depth + 1, found);
        else if (S_ISREG(info.st_mode) && info.st_size <= 3500) found.push_back(path);
    }
    closedir(entries);
}

void importFileSeeds() {
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    writeSeed("import_file", "obj", importSeed(0, triangle));
    writeSeed("import_file", "obj-material",
              importSeed(0, "mtllib m.mtl\nusemtl red\n" + triangle, "newmtl red\nKd 1 0 0\n", true));
    writeSeed("import_file", "obj-quad", importSeed(0, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\nl 1 3\np 2\n"));
    writeSeed("import_file", "stl", importSeed(1, "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\n"
                                                  "vertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid t\n"));
    writeSeed("import_file", "off", importSeed(2, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"));
    writeSeed("import_file", "gltf", importSeed(3, gltfTriangle(""), triangleFloats(), true));
    writeSeed("import_file", "gltf-short-buffer", importSeed(3, gltfTriangle(""), triangleFloats().substr(0, 30), true));
    writeSeed("import_file", "glb", importSeed(4, glb(gltfTriangle("", false), triangleFloats())));
    std::vector<std::string> models;
    collectModels("/usr/share/assimp/models", 0, models);
    int taken = 0;
    for (const std::string& path : models) {
        const size_t dot = path.find_last_of('.');
        std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (int format = 0; format < static_cast<int>(sizeof IMPORT_FORMATS / sizeof IMPORT_FORMATS[0]); ++format) {
            if (extension != IMPORT_FORMATS[format]) continue;
            const std::string bytes = readSmallFile(path, 3500);
            if (!bytes.empty()) writeSeed("import_file", "model-" + std::to_string(taken++), importSeed(format, bytes));
        }
    }
}

// Small pictures of each kind the texture decoder reads, behind the hint byte (1: a TGA).
void textureSeeds() {
    const unsigned char rgb[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 200, 40};
    std::string png, error;
    if (encodePng(rgb, 2, 2, png, error)) writeSeed("texture", "png", std::string(1, '\0') + png);
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 24;
    tga += std::string(reinterpret_cast<const char*>(rgb), sizeof rgb);
    writeSeed("texture", "tga", std::string(1, '\1') + tga);
    std::string rle = tga;
    rle[2] = 10;
    writeSeed("texture", "tga-rle", std::string(1, '\1') + rle.substr(0, 18) + std::string("\x83\x10\x20\x30", 4));
    // BITMAPINFOHEADER, 2 x 2 at 24 bits, rows padded to 4 bytes.
    std::string bmp = "BM";
    const auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    put(14 + 40 + 16, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(2, 4);
    put(2, 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(16, 4);
    put(0, 16);
    for (int row = 0; row < 2; ++row) bmp += std::string(reinterpret_cast<const char*>(rgb) + 6 * row, 6) + std::string(2, '\0');
    writeSeed("texture", "bmp", std::string(1, '\0') + bmp);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    for (const char* folder : {"", "/reader", "/raster", "/pipeline", "/gltf_layout", "/import_file", "/texture"}) {
        if (!makeFolder(g_root + folder)) {
            std::fprintf(stderr, "make_seeds: cannot create %s%s: %s\n", g_root.c_str(), folder,
                         std::strerror(errno));
            return 1;
        }
    }
    readerSeeds();
    rasterSeeds();
    pipelineSeeds();
    gltfLayoutSeeds();
    importFileSeeds();
    textureSeeds();
    std::printf("%d seeds written below %s\n", g_written, g_root.c_str());
    return 0;
}
