#include "io/foreign/gltf_precheck.h"

#include <algorithm>
#include <assimp/IOStream.hpp>
#include <cstdint>

#include "io/foreign/gltf_layout.h"

namespace {

// Reads the stream's bytes from where head ends until it holds size of them (fewer at the
// file's end).
void readOn(Assimp::IOStream& stream, uint64_t size, std::string& head) {
    const size_t had = head.size();
    head.resize(static_cast<size_t>(std::min<uint64_t>(size, stream.FileSize())));
    if (head.size() <= had || stream.Seek(had, aiOrigin_SET) != aiReturn_SUCCESS) {
        head.resize(std::min(head.size(), had));
        return;
    }
    head.resize(had + stream.Read(head.data() + had, 1, head.size() - had));
}

}  // namespace

// The file is read once: what the check reads of it is what assimp then reads, from memory,
// so that no byte it parses can differ from the byte checked.
bool gltfLayoutSound(ConfinedIOSystem& io, const std::string& path, std::string& error) {
    Assimp::IOStream* stream = io.Open(path.c_str(), "rb");
    if (!stream) return true;
    std::string head;
    readOn(*stream, 20, head);
    if (!looksLikeGltf(path, head)) {
        io.reopenWith(path, stream, std::move(head));
        return true;
    }
    // A GLB's layout is in its JSON part and the chunk header after it; a glTF file is JSON.
    const bool binary = head.rfind("glTF", 0) == 0 && head.size() >= 16;
    const uint32_t jsonLength = binary ? uint32_t{static_cast<unsigned char>(head[12])} |
                                             uint32_t{static_cast<unsigned char>(head[13])} << 8 |
                                             uint32_t{static_cast<unsigned char>(head[14])} << 16 |
                                             uint32_t{static_cast<unsigned char>(head[15])} << 24
                                       : 0;
    readOn(*stream, binary ? glbHeadBytes(jsonLength) : stream->FileSize(), head);
    const uint64_t fileSize = stream->FileSize();
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const auto bufferSize = [&](const std::string& uri) -> int64_t {
        Assimp::IOStream* buffer = io.Open((folder + uri).c_str(), "rb");
        if (!buffer) return -1;
        const int64_t size = static_cast<int64_t>(buffer->FileSize());
        io.Close(buffer);
        return size;
    };
    const bool sound = checkGltfLayout(head, fileSize, bufferSize, error);
    io.reopenWith(path, stream, std::move(head));
    if (sound || io.refusedAny()) return true;
    error = "broken glTF layout: " + error;
    return false;
}
