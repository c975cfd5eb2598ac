#include "io/foreign/format_sniffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <assimp/BaseImporter.h>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/importerdesc.h>

#include <assimp/Importer.hpp>
#include <cstring>

#include "io/console/escaped_text.h"
#include "io/foreign/child/assimp_child.h"
#include "io/foreign/mesh_import.h"
#include "io/ifs/ifs_layout.h"

namespace {

// Binary STL says nothing about itself but its size: an 80-byte header, a triangle
// count, 50 bytes per triangle.
bool isBinaryStl(const std::string& head, uint64_t size) {
    if (head.size() < 84) return false;
    const uint64_t count = decodeIfsU32(reinterpret_cast<const unsigned char*>(head.data()) + 80);
    return count > 0 && size == 84 + 50 * count;
}

// A short name for an importer: by its first extension for the common formats, else
// its own description without the word for importer.
std::string formatName(const aiImporterDesc& info) {
    const std::string extensions = info.mFileExtensions ? info.mFileExtensions : "";
    const std::string first = extensions.substr(0, extensions.find(' '));
    static const char* const KNOWN[][2] = {
        {"obj", "Wavefront OBJ"}, {"stl", "STL"},      {"ply", "PLY"},   {"off", "OFF"},
        {"gltf", "glTF"},         {"glb", "glTF"},     {"fbx", "FBX"},   {"dae", "Collada"},
        {"3ds", "3D Studio"},     {"x", "DirectX X"},  {"blend", "Blender"},
    };
    for (const auto& known : KNOWN)
        if (first == known[0]) return known[1];
    std::string name = info.mName ? info.mName : first;
    for (const char* suffix : {" Importer", " importer", " Reader", " reader", " Loader"}) {
        const size_t at = name.rfind(suffix);
        if (at != std::string::npos && at + std::strlen(suffix) == name.size()) name.erase(at);
    }
    return name;
}

// At most maxBytes of text; a longer reply is refused as it is announced.
class ShortTextSink : public ReplySink {
public:
    ShortTextSink(std::string& text, size_t maxBytes) : text_(text), maxBytes_(maxBytes) {}
    bool start(uint64_t byteCount) override { return byteCount <= maxBytes_; }
    bool take(const char* data, size_t size) override {
        text_.append(data, size);
        return text_.size() <= maxBytes_;
    }
    bool finish() override { return true; }

private:
    std::string& text_;
    size_t maxBytes_;
};

}  // namespace

// The file's first bytes (at most SNIFF_BYTES) and its size; false when it is no
// regular file that opens.
bool readFileHead(const std::string& path, std::string& head, uint64_t& size) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    head.resize(SNIFF_BYTES);
    size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = read(fd, head.data() + got, head.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    head.resize(got);
    return true;
}

std::string formatClaiming(const std::string& head, uint64_t size) {
    if (isBinaryStl(head, size)) return "STL";
    Assimp::Importer importer;
    Assimp::MemoryIOSystem memory(reinterpret_cast<const uint8_t*>(head.data()), head.size(),
                                  nullptr);
    std::string format;
    for (size_t i = 0; i < importer.GetImporterCount(); ++i) {
        Assimp::BaseImporter* candidate = importer.GetImporter(i);
        if (!candidate || !candidate->CanRead(AI_MEMORYIO_MAGIC_FILENAME, &memory, true)) continue;
        if (const aiImporterDesc* info = candidate->GetInfo()) format = formatName(*info);
        if (!format.empty()) break;
    }
    return format.substr(0, MAX_FORMAT_NAME_BYTES);
}

std::string sniffMeshFormat(const std::string& path, const ContainmentLimits& limits) {
    // The head is read here: the child opens no file.
    std::string head, format, error;
    uint64_t size = 0;
    if (!readFileHead(path, head, size)) return "";
    ShortTextSink sink(format, MAX_FORMAT_NAME_BYTES);
    const auto work = [&](std::string& made, std::string& reason) {
        if (!enterChildConfinement(reason)) return AssimpOutcome::Failed;
        if (g_foreignFileChildHookForTests) g_foreignFileChildHookForTests();
        made += formatClaiming(head, size);
        return AssimpOutcome::Done;
    };
    if (runAssimpContained(work, "inspect", "inspect", limits, sink, error) != AssimpOutcome::Done)
        return "";
    // Nothing the child says is printed as it came.
    return escapeBytes(format);
}
