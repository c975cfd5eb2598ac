// Small files in foreign formats that carry a look of their own, made here: vertex colours
// (PLY, glTF), material colours (glTF, OBJ with its MTL), a textured glTF box, materials
// that assimp makes up, and point clouds. Each comes with the colours the import gives it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace look_files {

inline std::string base64(const std::string& bytes) {
    static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        out += DIGITS[group >> 18 & 63];
        out += DIGITS[group >> 12 & 63];
        out += i + 1 < bytes.size() ? DIGITS[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? DIGITS[group & 63] : '=';
    }
    return out;
}

inline void putFloats(std::string& out, const std::vector<float>& values) {
    for (float v : values) {
        char bytes[4];
        std::memcpy(bytes, &v, 4);
        out.append(bytes, 4);
    }
}

// A box of side 2 about the origin: 8 corners and 12 triangles, counter-clockwise from
// outside as the usual formats hold them.
inline const std::vector<float>& boxCorners() {
    static const std::vector<float> corners = {-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1,
                                               -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1};
    return corners;
}
inline const std::vector<int>& boxTriangles() {
    static const std::vector<int> triangles = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                               3, 7, 6, 3, 6, 2, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3};
    return triangles;
}

// A glTF of one primitive (mode 4 triangles, 0 points) over the box's corners, its buffer
// inline; with colours (three floats per corner) as COLOR_0, and a material of the given
// base colour factor (none: no material), with a texture when textured.
inline std::string gltfBox(int mode, const std::vector<float>& colours, const float* baseColour,
                           bool textured) {
    std::string buffer;
    putFloats(buffer, boxCorners());
    const size_t positionsBytes = buffer.size();
    std::string indices;
    if (mode == 4)
        for (int i : boxTriangles()) {
            const uint16_t index = static_cast<uint16_t>(i);
            indices.append(reinterpret_cast<const char*>(&index), 2);
        }
    putFloats(buffer, colours);
    const size_t coloursBytes = buffer.size() - positionsBytes;
    const size_t indicesOffset = buffer.size();
    buffer += indices;
    std::string attributes = R"("POSITION":0)";
    std::string accessors =
        R"({"bufferView":0,"componentType":5126,"count":8,"type":"VEC3","min":[-1,-1,-1],"max":[1,1,1]})";
    std::string views = R"({"buffer":0,"byteOffset":0,"byteLength":)" + std::to_string(positionsBytes) + "}";
    int next = 1;
    if (!colours.empty()) {
        attributes += R"(,"COLOR_0":)" + std::to_string(next);
        accessors += R"(,{"bufferView":)" + std::to_string(next) + R"(,"componentType":5126,"count":8,"type":"VEC3"})";
        views += R"(,{"buffer":0,"byteOffset":)" + std::to_string(positionsBytes) + R"(,"byteLength":)" +
                 std::to_string(coloursBytes) + "}";
        ++next;
    }
    std::string primitive = R"({"attributes":{)" + attributes + R"(},"mode":)" + std::to_string(mode);
    if (mode == 4) {
        primitive += R"(,"indices":)" + std::to_string(next);
        accessors += R"(,{"bufferView":)" + std::to_string(next) + R"(,"componentType":5123,"count":36,"type":"SCALAR"})";
        views += R"(,{"buffer":0,"byteOffset":)" + std::to_string(indicesOffset) + R"(,"byteLength":72})";
    }
    std::string materials;
    if (baseColour) {
        primitive += R"(,"material":0)";
        std::string pbr = R"("baseColorFactor":[)" + std::to_string(baseColour[0]) + "," +
                          std::to_string(baseColour[1]) + "," + std::to_string(baseColour[2]) + ",1]";
        if (textured) pbr += R"(,"baseColorTexture":{"index":0})";
        materials = R"(,"materials":[{"name":"paint","pbrMetallicRoughness":{)" + pbr + "}}]";
        if (textured)
            // A one-pixel PNG, inline, which the import does not open.
            materials += R"(,"textures":[{"source":0}],"images":[{"uri":"data:image/png;base64,)"
                         R"(iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC"}])";
    }
    primitive += "}";
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
           R"("meshes":[{"primitives":[)" + primitive + R"(]}],"accessors":[)" + accessors +
           R"(],"bufferViews":[)" + views + R"(],"buffers":[{"byteLength":)" + std::to_string(buffer.size()) +
           R"(,"uri":"data:application/octet-stream;base64,)" + base64(buffer) + R"("}])" + materials + "}";
}

// An ASCII PLY of the box as six quads (split in two by the import), each corner an 8-bit
// colour; with faces or, as a point cloud, without.
inline std::string plyBox(const std::vector<std::array<int, 3>>& colours, bool faces) {
    std::string out = "ply\nformat ascii 1.0\nelement vertex 8\nproperty float x\nproperty float y\n"
                      "property float z\n";
    if (!colours.empty()) out += "property uchar red\nproperty uchar green\nproperty uchar blue\n";
    if (faces) out += "element face 6\nproperty list uchar int vertex_indices\n";
    out += "end_header\n";
    const std::vector<float>& c = boxCorners();
    for (int v = 0; v < 8; ++v) {
        out += std::to_string(static_cast<int>(c[3 * v])) + " " + std::to_string(static_cast<int>(c[3 * v + 1])) +
               " " + std::to_string(static_cast<int>(c[3 * v + 2]));
        if (!colours.empty())
            for (int k = 0; k < 3; ++k) out += " " + std::to_string(colours[v][k]);
        out += "\n";
    }
    if (faces)
        out += "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 3 7 6 2\n4 1 2 6 5\n4 0 4 7 3\n";
    return out;
}

// The box as OBJ, its faces in two groups of the materials named, with the MTL text that
// defines them (empty: the file names no material library).
inline std::string objBox(const std::string& library, const char* first, const char* second) {
    std::string out = library.empty() ? "" : "mtllib " + library + "\n";
    const std::vector<float>& c = boxCorners();
    for (int v = 0; v < 8; ++v)
        out += "v " + std::to_string(c[3 * v]) + " " + std::to_string(c[3 * v + 1]) + " " +
               std::to_string(c[3 * v + 2]) + "\n";
    const std::vector<int>& t = boxTriangles();
    for (int i = 0; i < 12; ++i) {
        if (i == 0 && first) out += std::string("usemtl ") + first + "\n";
        if (i == 4 && second) out += std::string("usemtl ") + second + "\n";
        out += "f " + std::to_string(t[3 * i] + 1) + " " + std::to_string(t[3 * i + 1] + 1) + " " +
               std::to_string(t[3 * i + 2] + 1) + "\n";
    }
    return out;
}

}  // namespace look_files
