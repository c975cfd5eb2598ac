#include "io/foreign/gltf_precheck.h"

#include <algorithm>
#include <assimp/IOStream.hpp>
#include <cstdint>

#include "io/foreign/gltf_layout.h"

namespace {

// The whole of a file through the confined access; false when it cannot be read.
bool readThrough(ConfinedIOSystem& io, const std::string& path, size_t limit, std::string& bytes) {
    Assimp::IOStream* stream = io.Open(path.c_str(), "rb");
    if (!stream) return false;
    bytes.resize(std::min(stream->FileSize(), limit));
    bytes.resize(stream->Read(bytes.data(), 1, bytes.size()));
    io.Close(stream);
    return true;
}

}  // namespace

// A glTF file's offsets and lengths, checked before assimp trusts them; a file of
// another format passes. A refused companion is left for the parent to report.
bool gltfLayoutSound(ConfinedIOSystem& io, const std::string& path, std::string& error) {
    std::string bytes;
    if (!readThrough(io, path, 4, bytes) || !looksLikeGltf(path, bytes)) return true;
    if (!readThrough(io, path, SIZE_MAX, bytes)) return true;
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const auto fileSize = [&](const std::string& uri) -> int64_t {
        Assimp::IOStream* stream = io.Open((folder + uri).c_str(), "rb");
        if (!stream) return -1;
        const int64_t size = static_cast<int64_t>(stream->FileSize());
        io.Close(stream);
        return size;
    };
    if (checkGltfLayout(bytes, fileSize, error) || io.refusedAny()) return true;
    error = "broken glTF layout: " + error;
    return false;
}
