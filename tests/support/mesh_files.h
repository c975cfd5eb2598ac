// Small mesh files of the common formats, made by the tests themselves: a box as OBJ and
// as a self-contained glTF (its buffer a data URI, so that the file alone is the model),
// a tetrahedron as ASCII STL and PLY. All wound counter-clockwise seen from outside, in
// the usual right-handed axes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A box of 2 x 1.2 x 1.6 about the origin, corner i at x = bit 0, y = bit 1, z = bit 2.
inline std::vector<float> boxCorners() {
    std::vector<float> corners;
    for (int i = 0; i < 8; ++i) {
        corners.push_back(i & 1 ? 1.0f : -1.0f);
        corners.push_back(i & 2 ? 0.6f : -0.6f);
        corners.push_back(i & 4 ? 0.8f : -0.8f);
    }
    return corners;
}

// Twelve triangles, counter-clockwise from outside, corners numbered from 0.
inline std::vector<uint32_t> boxTriangles() {
    return {0, 2, 3, 0, 3, 1,  // z = -0.8, seen from -z
            4, 5, 7, 4, 7, 6,  // z = +0.8
            0, 1, 5, 0, 5, 4,  // y = -0.6
            2, 6, 7, 2, 7, 3,  // y = +0.6
            0, 4, 6, 0, 6, 2,  // x = -1
            1, 3, 7, 1, 7, 5}; // x = +1
}

inline std::string boxObj() {
    std::string text = "o box\n";
    const std::vector<float> c = boxCorners();
    for (size_t i = 0; i < c.size(); i += 3)
        text += "v " + std::to_string(c[i]) + " " + std::to_string(c[i + 1]) + " " +
                std::to_string(c[i + 2]) + "\n";
    const std::vector<uint32_t> t = boxTriangles();
    for (size_t i = 0; i < t.size(); i += 3)
        text += "f " + std::to_string(t[i] + 1) + " " + std::to_string(t[i + 1] + 1) + " " +
                std::to_string(t[i + 2] + 1) + "\n";
    return text;
}

inline std::string base64(const std::string& bytes) {
    static const char* const DIGITS =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<uint8_t>(bytes[i + 2]);
        out += DIGITS[group >> 18 & 63];
        out += DIGITS[group >> 12 & 63];
        out += i + 1 < bytes.size() ? DIGITS[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? DIGITS[group & 63] : '=';
    }
    return out;
}

// The box as glTF 2.0: positions and 16-bit indices in one buffer, given inline.
inline std::string boxGltf() {
    std::string buffer;
    const std::vector<float> c = boxCorners();
    buffer.append(reinterpret_cast<const char*>(c.data()), c.size() * sizeof(float));
    for (uint32_t index : boxTriangles()) {
        const uint16_t short16 = static_cast<uint16_t>(index);
        buffer.append(reinterpret_cast<const char*>(&short16), 2);
    }
    const size_t positions = c.size() * sizeof(float);
    const size_t indices = buffer.size() - positions;
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
           R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
           R"("accessors":[{"bufferView":0,"componentType":5126,"count":8,"type":"VEC3",)"
           R"("min":[-1,-0.6,-0.8],"max":[1,0.6,0.8]},)"
           R"({"bufferView":1,"componentType":5123,"count":36,"type":"SCALAR"}],)"
           R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)" +
           std::to_string(positions) + R"(},{"buffer":0,"byteOffset":)" + std::to_string(positions) +
           R"(,"byteLength":)" + std::to_string(indices) + R"(}],)"
           R"("buffers":[{"byteLength":)" + std::to_string(buffer.size()) +
           R"(,"uri":"data:application/octet-stream;base64,)" + base64(buffer) + R"("}]})";
}

inline const std::string TETRA_ASCII_STL =
    "solid tetra\n"
    " facet normal 0 0 0\n  outer loop\n   vertex 0 0 1\n   vertex 1 0 -1\n   vertex -1 0.5 -1\n"
    "  endloop\n endfacet\n"
    " facet normal 0 0 0\n  outer loop\n   vertex 0 0 1\n   vertex 0 -1 0\n   vertex 1 0 -1\n"
    "  endloop\n endfacet\n"
    " facet normal 0 0 0\n  outer loop\n   vertex 1 0 -1\n   vertex 0 -1 0\n   vertex -1 0.5 -1\n"
    "  endloop\n endfacet\n"
    " facet normal 0 0 0\n  outer loop\n   vertex -1 0.5 -1\n   vertex 0 -1 0\n   vertex 0 0 1\n"
    "  endloop\n endfacet\n"
    "endsolid tetra\n";

inline const std::string TETRA_PLY =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
    "property float z\nelement face 4\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 1\n1 0 -1\n-1 0.5 -1\n0 -1 0\n3 0 1 2\n3 0 3 1\n3 1 3 2\n3 2 3 0\n";
