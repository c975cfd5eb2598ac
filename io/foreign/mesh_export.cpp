#include "io/console/escaped_text.h"
#include "io/foreign/mesh_export.h"

#include "io/foreign/child/assimp_child.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <sys/random.h>
#include <unistd.h>

#include <assimp/Exporter.hpp>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "io/foreign/child/confined_io_system.h"
#include "io/foreign/mesh_import.h"
#include "scene/mesh.h"

namespace {

std::string lowerExtensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the formats whose files assimp reads back as it wrote them: FBX, 3MF, STEP, the
// XML and JSON dumps and PBRT are written by assimp but come back broken or not at all.
constexpr const char* OFFERED_EXTENSIONS[] = {"dae", "x",  "obj",  "stl",    "ply",
                                              "3ds", "gltf", "glb", "assbin", "x3d"};

bool isOffered(const std::string& extension) {
    for (const char* offered : OFFERED_EXTENSIONS)
        if (extension == offered) return true;
    return false;
}

}  // namespace

std::string exportableName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    return out;
}

bool formatHoldsColours(const std::string& formatId) {
    // assimp writes no vertex colours into STL and 3DS files, and its glTF writer joins the
    // corners at one position whatever their colours.
    for (const char* without : {"stl", "stlb", "3ds", "gltf2", "glb2"})
        if (formatId == without) return false;
    return !formatId.empty();
}

bool writesColours(const Mesh& mesh, const std::string& formatId) {
    return formatHoldsColours(formatId) && mesh.look.triangleColours.size() == mesh.triangleCount &&
           mesh.triangleCount > 0 && uint64_t{mesh.triangleCount} * 3 <= UINT32_MAX;
}

namespace {

// One mesh under one root node with one plain material, which every exporter expects.
std::unique_ptr<aiScene> sceneOf(const Mesh& mesh, const ExportOptions& options,
                                 const std::string& formatId) {
    auto scene = std::make_unique<aiScene>();
    const std::string name =
        exportableName(!options.name.empty() ? options.name : mesh.name ? mesh.name : "");

    scene->mMaterials = new aiMaterial*[1];
    scene->mMaterials[0] = new aiMaterial();
    scene->mNumMaterials = 1;
    const aiString materialName("default");
    scene->mMaterials[0]->AddProperty(&materialName, AI_MATKEY_NAME);
    // White, said outright: an exporter left to its own default writes a grey (0.8 in
    // X3D), which would read back as a colour. White draws as no colour does.
    const aiColor4D white(1.0f, 1.0f, 1.0f, 1.0f);
    scene->mMaterials[0]->AddProperty(&white, 1, AI_MATKEY_COLOR_DIFFUSE);
    scene->mMaterials[0]->AddProperty(&white, 1, AI_MATKEY_BASE_COLOR);

    scene->mMeshes = new aiMesh*[1];
    scene->mMeshes[0] = new aiMesh();
    scene->mNumMeshes = 1;
    aiMesh& out = *scene->mMeshes[0];
    out.mName = aiString(name);
    out.mMaterialIndex = 0;
    out.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;

    // The file's z points away from the viewer's camera; the usual formats' z towards it.
    // 3DS files are z-up and assimp turns them y-up when it reads them, but writes them
    // as given: the turn back is made here, (x, y, z) to (x, -z, y).
    const bool zUp = formatId == "3ds";
    auto exported = [&](uint32_t i) {
        const Vector3& v = mesh.baseVertices[i];
        const float x = static_cast<float>(v.x), y = static_cast<float>(v.y),
                    z = static_cast<float>(-v.z);
        return zUp ? aiVector3D(x, -z, y) : aiVector3D(x, y, z);
    };
    // Coloured triangles get corners of their own, each with the triangle's colour.
    const bool coloured = writesColours(mesh, formatId);
    out.mNumVertices = coloured ? 3 * mesh.triangleCount : mesh.vertexCount;
    out.mVertices = new aiVector3D[out.mNumVertices];
    if (coloured) {
        out.mColors[0] = new aiColor4D[out.mNumVertices];
        for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
            const uint32_t colour = mesh.look.triangleColours[t];
            const aiColor4D value(static_cast<float>(redOf(colour)) / 255.0f,
                                  static_cast<float>(greenOf(colour)) / 255.0f,
                                  static_cast<float>(blueOf(colour)) / 255.0f, 1.0f);
            for (int k = 0; k < 3; ++k) {
                out.mVertices[3 * t + k] =
                    exported(static_cast<uint32_t>(mesh.triangles[3 * static_cast<size_t>(t) + k]));
                out.mColors[0][3 * t + k] = value;
            }
        }
    } else {
        for (uint32_t i = 0; i < mesh.vertexCount; ++i) out.mVertices[i] = exported(i);
    }
    out.mFaces = new aiFace[mesh.triangleCount];
    out.mNumFaces = mesh.triangleCount;
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
        const int32_t* corners = mesh.triangles + 3 * static_cast<size_t>(t);
        const unsigned own[3] = {3 * t, 3 * t + 1, 3 * t + 2};
        auto corner = [&](int k) {
            return coloured ? own[k] : static_cast<unsigned>(corners[k]);
        };
        aiFace& face = out.mFaces[t];
        face.mNumIndices = 3;
        face.mIndices = new unsigned[3];
        face.mIndices[0] = corner(0);
        // The viewer's clockwise corners back to counter-clockwise, unless asked to keep them.
        face.mIndices[1] = options.flipWinding ? corner(1) : corner(2);
        face.mIndices[2] = options.flipWinding ? corner(2) : corner(1);
    }

    scene->mRootNode = new aiNode(name);
    scene->mRootNode->mMeshes = new unsigned[1]{0};
    scene->mRootNode->mNumMeshes = 1;
    return scene;
}

void putU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i));
}

// Files one export may make: the main one and a few companions, whose names are short.
constexpr size_t MAX_EXPORT_FILES = 8;
constexpr uint64_t MAX_BLOB_NAME_BYTES = 64;

// The export's reply as it streams in: each file's name and bytes straight into their
// strings, every length checked against what is left before anything is reserved.
class ExportReplyDecoder : public ReplySink {
public:
    explicit ExportReplyDecoder(std::vector<std::pair<std::string, std::string>>& blobs)
        : blobs_(blobs) {}

    bool start(uint64_t byteCount) override {
        left_ = byteCount;
        return true;
    }

    bool take(const char* data, size_t size) override {
        if (size > left_) return false;
        while (size > 0) {
            const bool number = stage_ == NAME_SIZE || stage_ == DATA_SIZE;
            std::string& into = number ? number_ : stage_ == NAME ? blobs_.back().first : blobs_.back().second;
            const uint64_t wanted = number ? 8 : wanted_;
            const size_t piece = static_cast<size_t>(std::min<uint64_t>(size, wanted - into.size()));
            into.append(data, piece);
            data += piece;
            size -= piece;
            left_ -= piece;
            if (into.size() < wanted) continue;
            if (!number) next();
            else if (!readNumber()) return false;
        }
        return true;
    }

    bool finish() override { return stage_ == NAME_SIZE && number_.empty() && !blobs_.empty(); }

private:
    enum Stage { NAME_SIZE, NAME, DATA_SIZE, DATA };

    bool readNumber() {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= uint64_t{static_cast<unsigned char>(number_[i])} << (8 * i);
        number_.clear();
        if (value > left_) return false;
        wanted_ = value;
        if (stage_ == NAME_SIZE) {
            if (blobs_.size() == MAX_EXPORT_FILES || value > MAX_BLOB_NAME_BYTES) return false;
            blobs_.emplace_back();
            stage_ = NAME;
        } else {
            blobs_.back().second.reserve(static_cast<size_t>(value));
            stage_ = DATA;
        }
        if (wanted_ == 0) next();
        return true;
    }

    void next() { stage_ = stage_ == NAME ? DATA_SIZE : NAME_SIZE; }

    std::vector<std::pair<std::string, std::string>>& blobs_;
    uint64_t left_ = 0;  // bytes still to come
    Stage stage_ = NAME_SIZE;
    std::string number_;
    uint64_t wanted_ = 0;
};

// The export itself, in the child: every file assimp makes, as (name, bytes) pairs, each
// a 64-bit little-endian length and the bytes. The main file's name is empty; a
// companion's is what assimp calls it (its extension: "mtl", "bin").
bool exportInChild(const Mesh& mesh, const ExportOptions& options, const std::string& formatId,
                   std::string& bytes, std::string& error) {
    if (!enterChildConfinement(error)) return false;
    if (g_foreignFileChildHookForTests) g_foreignFileChildHookForTests();
    const std::unique_ptr<aiScene> scene = sceneOf(mesh, options, formatId);
    Assimp::Exporter exporter;
    const aiExportDataBlob* blob = exporter.ExportToBlob(scene.get(), formatId);
    if (!blob) {
        error = "assimp cannot export it: " + escapedLine(exporter.GetErrorString());
        return false;
    }
    for (; blob; blob = blob->next) {
        const std::string name(blob->name.C_Str(), blob->name.length);
        putU64(bytes, name.size());
        bytes += name;
        putU64(bytes, blob->size);
        bytes.append(static_cast<const char*>(blob->data), blob->size);
    }
    return true;
}

// A companion's name as assimp gives it: a plain extension-like word, nothing that could
// leave the output's folder or reach the terminal.
bool isPlainCompanionName(const std::string& name) {
    if (name.empty() || name.size() > 32 || name[0] == '.') return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
    return name.find("..") == std::string::npos;
}

// A name the main file may refer to its companions by, as written into it (a glTF file's
// buffer URI): no quote, escape, percent sign or control character.
bool isReferableFileName(const std::string& name) {
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ' ' || c >= 0x80))
            return false;
    return !name.empty();
}

// Sixteen hexadecimal digits no one can predict, for a companion's new name.
bool uniqueTag(std::string& tag) {
    unsigned char random[8];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    char text[17];
    for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02x", random[i]);
    tag = text;
    return true;
}

// The files for path from the child's reply, checked: every file non-empty, the main file
// first, companions plainly named and written beside the file path's links lead to, under
// its base name, a new unique tag and theirs ("box.0123456789abcdef.bin"), so that the
// old main file keeps its own companions until the new one replaces it. assimp's
// in-memory files call the main file "$blobfile"; its references to the companions are
// turned to the names they are written under.
bool filesFromReply(std::vector<std::pair<std::string, std::string>>& blobs, const std::string& path,
                    std::vector<OutputFile>& files, std::string& error) {
    if (blobs.empty() || !blobs[0].first.empty()) {
        error = "malformed reply";
        return false;
    }
    std::string target = path;
    if (blobs.size() > 1 && !resolveOutputPath(path, target)) {
        error = std::string("cannot follow its links: ") + std::strerror(errno);
        return false;
    }
    // The extension is the one chosen by, which links do not change.
    const size_t dot = target.find_last_of('.'), slash = target.find_last_of('/');
    const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? target.substr(0, dot)
                                 : target;
    const std::string baseName = fileNameOf(base);
    std::string tag;
    if (blobs.size() > 1 && !uniqueTag(tag)) {
        error = std::string("cannot name its companion files: ") + std::strerror(errno);
        return false;
    }
    std::string main = std::move(blobs[0].second);
    files.clear();
    files.push_back({path, ""});
    for (size_t i = 1; i < blobs.size(); ++i) {
        const std::string& name = blobs[i].first;
        if (!isPlainCompanionName(name)) {
            error = "assimp made a companion file of an unusable name '" +
                    escapedLine(name, 80) + "'";
            return false;
        }
        if (!isReferableFileName(baseName)) {
            error = "its companion ." + name +
                    " file can only be referred to from a file name of letters, digits, "
                    "spaces and -_.";
            return false;
        }
        const std::string placeholder = "$blobfile." + name;
        const std::string written = baseName + "." + tag + "." + name;
        for (size_t at = main.find(placeholder); at != std::string::npos;
             at = main.find(placeholder, at + written.size()))
            main.replace(at, placeholder.size(), written);
        files.push_back({base + "." + tag + "." + name, std::move(blobs[i].second)});
    }
    files[0].bytes = std::move(main);
    for (const OutputFile& file : files) {
        if (file.bytes.empty()) {
            error = "assimp made an empty file for " + escapedLine(fileNameOf(file.path), 200);
            return false;
        }
    }
    return true;
}

}  // namespace

std::string exportFormatFor(const std::string& path) {
    const std::string extension = lowerExtensionOf(path);
    if (!isOffered(extension)) return "";
    Assimp::Exporter exporter;
    std::string first;
    for (size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
        const aiExportFormatDesc* format = exporter.GetExportFormatDescription(i);
        if (!format || extension != format->fileExtension) continue;
        if (extension == "obj" && std::strcmp(format->id, "objnomtl") == 0) return format->id;
        if (first.empty()) first = format->id;
    }
    return first;
}

std::vector<OfferedFormat> offeredFormats() {
    Assimp::Exporter exporter;
    std::vector<OfferedFormat> formats;
    for (size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
        const aiExportFormatDesc* format = exporter.GetExportFormatDescription(i);
        if (!format || !isOffered(format->fileExtension)) continue;
        const std::string extension = format->fileExtension;
        if (exportFormatFor("x." + extension) != format->id) continue;
        formats.push_back({extension, format->description ? format->description : ""});
    }
    return formats;
}

std::string exportExtensions() {
    std::string list;
    for (const OfferedFormat& format : offeredFormats())
        list += (list.empty() ? "" : ", ") + format.extension;
    return list;
}

bool exportMeshFiles(const Mesh& mesh, const std::string& path, const ExportOptions& options,
                     std::vector<OutputFile>& files, std::string& error,
                     const ContainmentLimits& limits, std::string* confinement) {
    files.clear();
    const std::string formatId = exportFormatFor(path);
    if (formatId.empty()) {
        error = "no exporter for this extension (known: " + exportExtensions() + ")";
        return false;
    }
    if (mesh.triangleCount == 0) {
        error = "the mesh holds no triangles; nothing to write";
        return false;
    }
    // By default the CPU time grows with the mesh as an import's does with its file.
    ContainmentLimits childLimits = limits;
    if (childLimits.cpuSeconds == 0)
        childLimits.cpuSeconds =
            defaultCpuSeconds(12 * (uint64_t{mesh.vertexCount} + mesh.triangleCount));
    // The exporter's own reason, or why the child ended without files; then every file
    // the child sent is checked before any is written.
    std::vector<std::pair<std::string, std::string>> blobs;
    ExportReplyDecoder decoder(blobs);
    const auto work = [&](std::string& result, std::string& reason) {
        return exportInChild(mesh, options, formatId, result, reason) ? AssimpOutcome::Done
                                                                      : AssimpOutcome::Failed;
    };
    if (runAssimpContained(work, "export", "write", childLimits, decoder, error, confinement) !=
        AssimpOutcome::Done)
        return false;
    if (!filesFromReply(blobs, path, files, error)) {
        if (error.empty()) error = "malformed reply";
        error = "cannot write: " + error;
        files.clear();
        return false;
    }
    return true;
}

namespace {

// The companions the main file at path names that an earlier export made: the buffer URIs
// of the form BASE.TAG.EXTENSION or BASE.EXTENSION (as exports before tags wrote them)
// beside it, with an extension of the new companions. A file that names anything else
// keeps it.
std::vector<std::string> earlierCompanions(const std::string& path,
                                           const std::vector<OutputFile>& files) {
    std::vector<std::string> found;
    std::string target;
    if (files.size() < 2 || !resolveOutputPath(path, target)) return found;
    FILE* in = std::fopen(target.c_str(), "rb");
    if (!in) return found;
    std::string text(size_t{1} << 20, '\0');  // assimp writes the buffer's name near the top
    text.resize(std::fread(text.data(), 1, text.size(), in));
    std::fclose(in);
    const std::string companionBase = files[1].path.substr(0, files[1].path.find_last_of('.'));
    const std::string folderPart = companionBase.substr(0, companionBase.find_last_of('/') + 1);
    const std::string baseName = fileNameOf(companionBase.substr(0, companionBase.find_last_of('.')));
    for (size_t at = text.find("\"uri\""); at != std::string::npos; at = text.find("\"uri\"", at + 5)) {
        const size_t open = text.find('"', text.find(':', at + 5));
        const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
        if (close == std::string::npos) break;
        const std::string uri = text.substr(open + 1, close - open - 1);
        for (size_t i = 1; i < files.size(); ++i) {
            const std::string extension = files[i].path.substr(files[i].path.find_last_of('.'));
            const std::string tag = uri.size() == baseName.size() + 17 + extension.size()
                                        ? uri.substr(baseName.size() + 1, 16)
                                        : "";
            const bool tagged = tag.size() == 16 &&
                                tag.find_first_not_of("0123456789abcdef") == std::string::npos &&
                                uri == baseName + "." + tag + extension;
            if (tagged || uri == baseName + extension) found.push_back(folderPart + uri);
        }
        at = close;
    }
    return found;
}

}  // namespace

bool exportMeshFile(const Mesh& mesh, const std::string& path, const ExportOptions& options,
                    const std::vector<std::string>& inputs, OutputError& error,
                    const ContainmentLimits& limits, std::string* confinement) {
    std::vector<OutputFile> files;
    std::string reason;
    if (!exportMeshFiles(mesh, path, options, files, reason, limits, confinement)) {
        error = {path, reason, 0};
        return false;
    }
    // The companions under their new names first, the main file that names them last:
    // a reader sees the old set or the new one. The old companions go after.
    const std::vector<std::string> earlier = earlierCompanions(path, files);
    std::vector<OutputFile> ordered(files.begin() + 1, files.end());
    ordered.push_back(std::move(files[0]));
    if (!writeOutputFiles(ordered, inputs, error)) return false;
    for (const std::string& old : earlier) {
        bool isInput = false;
        for (const std::string& input : inputs) isInput = isInput || isSameFile(old, input);
        if (!isInput) unlink(old.c_str());
    }
    return true;
}
