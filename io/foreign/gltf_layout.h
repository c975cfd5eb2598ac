// The byte layout a glTF file declares, checked before assimp reads it: every accessor
// (and its sparse parts) within its buffer view, every view within its buffer, every
// buffer no longer than its bytes, all in 64 bits without wrap-around. assimp trusts
// these numbers and would read outside its buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// True when the file is glTF as assimp would take it: by its extension (.gltf, .glb in
// any case) or by the binary container's "glTF" at its start.
bool looksLikeGltf(const std::string& path, const std::string& bytes);

// The size of the file a buffer's URI names beside the glTF file; -1 when not known.
using BufferFileSize = std::function<int64_t(const std::string& uri)>;

// Checks the layout of a glTF (JSON) or GLB (binary) file of either version, whose bytes
// are given. True when it is sound; false with one line naming the accessor, buffer view
// or buffer at fault ("accessor 2: offset 18446744073709551615 and 36 bytes reach past the
// 36 bytes of buffer view 0"), or what keeps the file from being checked.
bool checkGltfLayout(const std::string& bytes, const BufferFileSize& bufferFileSize,
                     std::string& error);

// The same on the file's head: its first bytes, through the JSON part and, in a GLB, the
// header of the chunk after it (glbHeadBytes), of a file of fileSize bytes.
bool checkGltfLayout(const std::string& head, uint64_t fileSize, const BufferFileSize& bufferFileSize,
                     std::string& error);

// The head a GLB's layout is checked on: the JSON part's length at byte 12, the JSON from
// byte 20, padded to four bytes, and the next chunk's 8-byte header.
constexpr uint64_t glbHeadBytes(uint32_t jsonLength) { return 20 + ((uint64_t{jsonLength} + 3) & ~uint64_t{3}) + 8; }
