// The binary IFS layout, shared by the reader, the writer and the inspector: fields
// with nothing between them, all numbers little-endian; a string field is a 32-bit byte
// count and that many bytes, which end with a zero byte the count includes.
//   magic string, version (float), name, vertex section title, vertex count,
//   vertices (x y z floats), triangle section title, triangle count,
//   triangles (three 32-bit corner indices)
#pragma once

#include <cstdint>
#include <cstring>

// The magic string's first four bytes: the letters and the zero byte.
constexpr char IFS_MAGIC[4] = {'I', 'F', 'S', '\0'};
// The reader's scratch buffer holds the magic string and the section titles, zero included.
constexpr uint32_t IFS_SCRATCH_STRING_BYTES = 100;
constexpr uint32_t IFS_VERTEX_RECORD_BYTES = 12;
constexpr uint32_t IFS_TRIANGLE_RECORD_BYTES = 12;

// What the writer puts into the fields the reader does not examine.
constexpr float IFS_WRITTEN_VERSION = 1.0f;
constexpr const char* IFS_VERTEX_TITLE = "VERTICES";
constexpr const char* IFS_TRIANGLE_TITLE = "TRIANGLES";

inline uint32_t decodeIfsU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline float decodeIfsF32(const unsigned char* p) {
    const uint32_t bits = decodeIfsU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The magic check: at least four bytes, the first four IFS_MAGIC (its zero byte too).
inline bool isIfsMagic(const char* bytes, uint32_t length) {
    return length >= 4 && std::memcmp(bytes, IFS_MAGIC, 4) == 0;
}
