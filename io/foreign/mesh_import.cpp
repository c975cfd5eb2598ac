#include "io/foreign/mesh_import.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <assimp/IOStream.hpp>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <cstring>
#include <memory>

#include "io/console/escaped_text.h"
#include "io/foreign/child/assimp_child.h"
#include "io/foreign/child/file_broker.h"
#include "io/foreign/format_sniffer.h"
#include "io/foreign/gltf_precheck.h"
#include "io/foreign/import_reply.h"
#include "io/foreign/mesh_topology.h"
#include "io/foreign/model_builder.h"
#include "io/foreign/model_textures.h"
#include "scene/mesh.h"

namespace {

// How assimp's structure check begins what it found.
constexpr const char* VALIDATION_FAILED = "Validation failed: ";

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The findings of assimp's structure check that leave the mesh data alone: a light or a
// camera that no node places, a mesh with no vertices or no faces (which holds no
// triangle). Any other stays a refusal: the unchecked reading that would follow trusts the
// scene, and loaders have broken it in other ways.
bool findingBesideMeshData(const std::string& finding) {
    if (finding.rfind(VALIDATION_FAILED, 0) != 0) return false;
    const std::string found = finding.substr(std::strlen(VALIDATION_FAILED));
    return (found.rfind("aiScene::", 0) == 0 && endsWith(found.substr(0, found.find(" (")),
                                                       "has no corresponding node in the scene graph")) ||
           (found.rfind("The mesh ", 0) == 0 && endsWith(found, " contains no vertices")) ||
           (found.rfind("Mesh ", 0) == 0 && endsWith(found, " contains no faces"));
}


// An importer reading through the confined file access, which it owns.
struct ConfinedImporter {
    explicit ConfinedImporter(const AskParent& ask) : io(new ConfinedIOSystem(ask)) {
        importer.SetIOHandler(io);
    }
    Assimp::Importer importer;
    ConfinedIOSystem* io;
};

// The file's first bytes and its size, through the confined access.
bool readInputHead(const std::string& path, std::string& head, uint64_t& size) {
    ConfinedIOSystem io;
    Assimp::IOStream* stream = io.Open(path.c_str(), "rb");
    if (!stream) return false;
    size = stream->FileSize();
    head.resize(std::min<uint64_t>(size, SNIFF_BYTES));
    head.resize(stream->Read(head.data(), 1, head.size()));
    io.Close(stream);
    return true;
}

// The import itself, in the child: behind its walls, then through assimp. When assimp
// read nothing of the file, the child also tells whether any importer claims its bytes,
// so that the parent needs no second child to find out.
AssimpOutcome importInChild(const std::string& path, const ImportOptions& options,
                            std::string& bytes, std::string& error) {
    if (!enterChildConfinement(error)) return AssimpOutcome::Failed;
    if (g_foreignFileChildHookForTests) g_foreignFileChildHookForTests();
    bool readNothing = false;
    try {
        if (importThroughAssimp(path, options, askParent, bytes, error, &readNothing))
            return AssimpOutcome::Done;
    } catch (const std::bad_alloc&) {
        throw;  // the containment names the limit
    } catch (const std::exception& e) {
        error = "assimp cannot import it: " + escapedLine(e.what());
        readNothing = true;
    }
    std::string head;
    uint64_t size = 0;
    if (readNothing && readInputHead(path, head, size) && formatClaiming(head, size).empty())
        return AssimpOutcome::Unclaimed;
    return AssimpOutcome::Failed;
}

}  // namespace

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

void (*g_foreignFileChildHookForTests)() = nullptr;

bool importThroughAssimp(const std::string& path, const ImportOptions& options, const AskParent& ask,
                         std::string& bytes, std::string& error, bool* readNothing) {
    auto first = std::make_unique<ConfinedImporter>(ask);
    if (!gltfLayoutSound(*first->io, path, error)) return false;
    const aiScene* scene =
        first->importer.ReadFile(path, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
    // assimp's structure check refuses files whose triangles are sound for a finding
    // elsewhere (a light without a node, an empty mesh beside the others): the file is
    // read again unchecked, by an importer of its own (a loader may keep what it read),
    // what the model is made of is checked here before anything else runs on it, and the
    // finding becomes a note. A finding in the mesh data stays the refusal.
    const std::string finding = first->importer.GetErrorString();
    std::unique_ptr<ConfinedImporter> second;
    std::string note;
    if (!scene && !first->io->refusedAny() && findingBesideMeshData(finding)) {
        second = std::make_unique<ConfinedImporter>(ask);
        scene = second->importer.ReadFile(path, 0);
        if (scene && sceneMeshDataSound(*scene)) {
            scene = second->importer.ApplyPostProcessing(aiProcess_Triangulate);
            note = "assimp's validation: " +
                   escapedLine(finding.substr(std::strlen(VALIDATION_FAILED)), 300) +
                   "; the mesh data is sound, so the import went on";
        } else {
            scene = nullptr;
        }
    }
    // A file refused is the reason, whether or not assimp went on without it; the parent
    // says which.
    if (first->io->refusedAny() || (second && second->io->refusedAny())) {
        error = "a file was refused";
        return false;
    }
    if (!scene) {
        error = "assimp cannot import it: " + escapedLine(finding);
        if (readNothing) *readNothing = true;
        return false;
    }
    ImportResult result;
    ConfinedIOSystem& io = second ? *second->io : *first->io;
    MaterialTextures textures(*scene, [&](const std::string& name, std::string& read, std::string& why) {
        return io.readTexture(name, read, why);
    });
    if (!buildIfsModelThrowing(*scene, options, result, error, &textures)) return false;
    // A point cloud is a mesh without faces to assimp's check: that finding is no news.
    const bool pointCloudFinding = result.look.pointCloud && endsWith(finding, " contains no faces");
    result.note = pointCloudFinding ? "" : note;
    if (!textures.notes().empty()) result.note += (result.note.empty() ? "" : "; ") + escapedLine(textures.notes(), 600);
    first.reset();  // the scenes go before the mesh is measured
    second.reset();
    result.closed = isClosedMesh(result.model);
    result.signedVolume = signedVolume(result.model);
    appendImportResult(result, bytes);
    return true;
}

uint64_t importInputBytes(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return 0;
    uint64_t bytes = static_cast<uint64_t>(info.st_size);
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return bytes;
    const std::string stem = name.substr(0, dot + 1);
    DIR* entries = opendir(folder.c_str());
    if (!entries) return bytes;
    while (const dirent* entry = readdir(entries)) {
        const std::string other = entry->d_name;
        if (other == name || other.compare(0, stem.size(), stem) != 0 ||
            other.find('.', stem.size()) != std::string::npos)
            continue;
        struct stat companion;
        if (fstatat(dirfd(entries), entry->d_name, &companion, 0) == 0 && S_ISREG(companion.st_mode))
            bytes += static_cast<uint64_t>(companion.st_size);
    }
    closedir(entries);
    return bytes;
}

ImportOutcome importForeignFile(const std::string& path, const ImportOptions& options,
                                ImportResult& result, std::string& error,
                                const ContainmentLimits& given, Mesh* into) {
    ContainmentLimits limits = given;
    if (limits.cpuSeconds == 0) limits.cpuSeconds = defaultCpuSeconds(importInputBytes(path));
    result = ImportResult{};
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return ImportOutcome::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return ImportOutcome::Failed;
    }
    // A reply holds what the model's IFS file does and a little more; no model is larger
    // than the child's memory.
    const uint64_t byteBudget = limits.memoryMiB << 20;
    ContainmentLimits replyLimits = limits;
    replyLimits.maxReplyBytes = std::min(limits.maxReplyBytes, byteBudget + 4096);
    // The parent opens every file the child reads.
    FileBroker broker(path, byteBudget);
    const ChildRequests requests = [&](std::string_view request) { return broker.answer(request); };
    // The child refuses the file with assimp's message; any other ending (a signal, a
    // limit, a broken reply) is why the file cannot be read.
    ImportReplyDecoder decoder(result, into);
    std::string confinement;
    const std::string& named = broker.absoluteInput();
    if (named.empty()) {
        error = "cannot read: the working folder is not known";
        return ImportOutcome::Failed;
    }
    AssimpOutcome outcome = runAssimpContained(
        [&](std::string& made, std::string& reason) {
            return importInChild(named, options, made, reason);
        },
        "import", "read", replyLimits, decoder, error, &confinement, &requests);
    // The mesh's arrays could not be had: as the IFS reader says it.
    if (decoder.outOfMemory()) error = "nedostatek pameti";
    // A file refused is the reason, whatever the child made of it.
    if (!broker.refusals().empty()) {
        const FileBroker::Refusal& refusal = broker.refusals().front();
        error = "refused to read '" + escapedLine(refusal.name, 200) + "': " + refusal.reason;
        outcome = AssimpOutcome::Failed;
    }
    if (outcome != AssimpOutcome::Done) {
        result = ImportResult{};
        if (into) into->release();
        return outcome == AssimpOutcome::Unclaimed ? ImportOutcome::NotAMesh : ImportOutcome::Failed;
    }
    result.confinement = confinement;
    result.companions = broker.companionsOpened();
    return ImportOutcome::Imported;
}

bool importMeshFile(const std::string& path, const ImportOptions& options, ImportResult& result,
                    std::string& error, const ContainmentLimits& limits) {
    return importForeignFile(path, options, result, error, limits) == ImportOutcome::Imported;
}
