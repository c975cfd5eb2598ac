#include "io/foreign/mesh_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <assimp/BaseImporter.h>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/importerdesc.h>

#include <assimp/Importer.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/console/escaped_text.h"
#include "io/foreign/child/assimp_child.h"
#include "io/foreign/child/confined_io_system.h"
#include "io/foreign/mesh_export.h"
#include "io/foreign/mesh_import.h"
#include "io/ifs/ifs_inspect.h"
#include "io/ifs/ifs_layout.h"
#include "io/ifs/ifs_reader.h"
#include "scene/mesh.h"

namespace {

// Importers look at a file's head only; this much is plenty and bounds what is read.
constexpr size_t SNIFF_BYTES = 64 * 1024;
// The longest format name the parent takes from the child.
constexpr size_t MAX_FORMAT_NAME_BYTES = 100;

// The file's first bytes (at most SNIFF_BYTES) and its size; false when it is no
// regular file that opens.
bool readHead(const std::string& path, std::string& head, uint64_t& size) {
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

// In the child: every importer asked about the file's head (read by the parent) under a
// name with no extension, so that only the bytes can make one claim it; assimp reaches no
// file at all.
bool sniffInChild(const std::string& head, uint64_t size, std::string& bytes, std::string& reason) {
    if (!enterChildConfinement(reason)) return false;
    if (g_foreignFileChildHookForTests) g_foreignFileChildHookForTests();
    if (isBinaryStl(head, size)) {
        bytes += "STL";
        return true;
    }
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
    bytes += format.substr(0, MAX_FORMAT_NAME_BYTES);
    return true;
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

// The reader's last line, without its "error: ", as the reason a load failed.
std::string readerReason(const std::string& lines) {
    std::string reason = lastLineOf(lines);
    if (reason.rfind("error: ", 0) == 0) reason.erase(0, 7);
    return reason.empty() ? "cannot be loaded" : escapeBytes(reason);
}

// The IFS reader on a file or on bytes, its lines collected.
template <typename Load>
bool readCollecting(Load load, std::string& lines) {
    char* text = nullptr;
    size_t textSize = 0;
    FILE* console = open_memstream(&text, &textSize);
    if (!console) {
        lines = "error: out of memory\n";
        return false;
    }
    const bool ok = load(console) == 0;
    std::fclose(console);
    lines = text ? std::string(text, textSize) : std::string();
    std::free(text);
    return ok;
}

}  // namespace

bool isIfsCandidate(const std::string& path) {
    std::string head;
    uint64_t size = 0;
    if (!readHead(path, head, size) || head.size() < 8) return true;
    return std::memcmp(head.data() + 4, IFS_MAGIC, 4) == 0;
}

std::string sniffMeshFormat(const std::string& path, const ContainmentLimits& limits) {
    // The head is read here: the child opens no file.
    std::string head, format, error;
    uint64_t size = 0;
    if (!readHead(path, head, size)) return "";
    ShortTextSink sink(format, MAX_FORMAT_NAME_BYTES);
    if (!runAssimpContained(
            [&](std::string& made, std::string& reason) { return sniffInChild(head, size, made, reason); },
            "inspect", "inspect", limits, sink, error))
        return "";
    // Nothing the child says is printed as it came.
    return escapeBytes(format);
}

std::string notIfsMessage(const std::string& path, const ContainmentLimits& limits) {
    if (isIfsCandidate(path)) return "";
    const std::string format = sniffMeshFormat(path, limits);
    if (format.empty()) return "";
    return "not an IFS file (it looks like " + format + "); ifsconvert reads it";
}

std::string foreignFileMessage(const std::string& path, const ContainmentLimits& limits) {
    if (isIfsCandidate(path)) return "";
    const std::string format = sniffMeshFormat(path, limits);
    if (format.empty()) return "";
    IfsModel model;
    MeshLook look;
    std::string reason;
    if (importForeignModel(path, limits, model, reason, UpAxis::PlusY, nullptr, nullptr, &look) && look.pointCloud)
        return "not an IFS file (it looks like " + format + "): a point cloud of " +
               std::to_string(model.vertices.size()) +
               " points, which ifsview and ifsrender draw; IFS files hold triangles";
    return "not an IFS file (it looks like " + format + "); ifsconvert reads it";
}

bool importForeignModel(const std::string& path, const ContainmentLimits& limits,
                        IfsModel& model, std::string& reason, UpAxis up,
                        std::vector<std::string>* companions, std::string* note, MeshLook* look) {
    ImportResult result;
    ImportOptions options;
    options.up = up;
    if (!importMeshFile(path, options, result, reason, limits)) {
        // assimp found no reader: say what the file is not, rather than assimp's words.
        if (reason.rfind("assimp cannot import it", 0) == 0 && sniffMeshFormat(path, limits).empty())
            reason = "not an IFS file, nor a mesh in a format ifsconvert reads";
        return false;
    }
    model = std::move(result.model);
    if (companions) *companions = std::move(result.companions);
    if (note) *note = std::move(result.note);
    model.name = exportableName(baseNameOf(path));
    if (look) *look = std::move(result.look);
    return true;
}

bool loadModel(Mesh& mesh, const IfsModel& model, MeshLook look, std::string& reason) {
    const std::string bytes = encodeIfs(model);
    std::string lines;
    if (!readCollecting([&](FILE* console) { return loadIfsBytes(mesh, bytes, console); }, lines)) {
        reason = readerReason(lines);
        return false;
    }
    mesh.look = std::move(look);
    return true;
}

MeshFileLoad loadMeshFile(Mesh& mesh, const std::string& path, const ContainmentLimits& limits,
                          UpAxis up) {
    MeshFileLoad load;
    if (isIfsCandidate(path)) {
        if (up != UpAxis::PlusY) {
            load.reason = "an IFS file is upright as it is; --up turns models in other formats";
            return load;
        }
        load.ok = readCollecting(
            [&](FILE* console) { return loadIfsFile(mesh, path.c_str(), console); },
            load.readerLines);
        if (!load.ok) load.reason = readerReason(load.readerLines);
        return load;
    }
    load.foreign = true;
    // The model is let go once encoded, before the mesh is made from the bytes.
    std::string bytes;
    MeshLook look;
    {
        IfsModel model;
        if (!importForeignModel(path, limits, model, load.reason, up, &load.companions, &load.note, &look))
            return load;
        bytes = encodeIfs(model);
    }
    load.ok = readCollecting([&](FILE* console) { return loadIfsBytes(mesh, bytes, console); },
                             load.readerLines);
    if (!load.ok) load.reason = readerReason(load.readerLines);
    if (load.ok) mesh.look = std::move(look);
    return load;
}
