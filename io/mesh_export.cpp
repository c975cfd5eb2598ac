/*
 * Converts a loaded mesh to another 3D format through assimp. The path's extension selects a
 * format id, sceneOf copies the mesh into an assimp scene, and exportToMemory lets the exporter
 * write into a temporary folder and collects the results as OutputFile entries. Only
 * exportMeshFile then passes them to the output module, so a failed export never touches the
 * destination. The format id also matters to sceneOf, because the axes depend on it.
 */
#include "io/mesh_export.h"

#include <assimp/material.h>
#include <assimp/scene.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <assimp/Exporter.hpp>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "io/mesh_import.h"
#include "scene/mesh.h"

namespace {

std::string lowerExtensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "v1.2/model" has no extension, while
    // "v1.2/model.OBJ" gives "obj".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot + 1);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of a UTF-8 name can be.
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

// One mesh under one root node with one plain material, which every exporter expects.
std::unique_ptr<aiScene> sceneOf(const Mesh& mesh, const ExportOptions& options,
                                 const std::string& formatId) {
    auto scene = std::make_unique<aiScene>();
    // The caller's name wins, then the mesh's own; mesh.name may be null and then gives an empty
    // name.
    const std::string name = !options.name.empty() ? options.name : mesh.name ? mesh.name : "";

    // The scene owns all that is attached to it and frees it in its destructor. Each count is set
    // after its slot is filled, so that an exception in between cannot make the destructor delete
    // an uninitialized pointer.
    scene->mMaterials = new aiMaterial*[1];
    scene->mMaterials[0] = new aiMaterial();
    scene->mNumMaterials = 1;
    const aiString materialName("default");
    scene->mMaterials[0]->AddProperty(&materialName, AI_MATKEY_NAME);

    scene->mMeshes = new aiMesh*[1];
    scene->mMeshes[0] = new aiMesh();
    scene->mNumMeshes = 1;
    aiMesh& out = *scene->mMeshes[0];
    out.mName = aiString(name);
    out.mMaterialIndex = 0;
    out.mPrimitiveTypes = aiPrimitiveType_TRIANGLE;

    // The file's z points away from the viewer's camera; the usual formats' z towards it.
    out.mVertices = new aiVector3D[mesh.vertexCount];
    out.mNumVertices = mesh.vertexCount;
    // 3DS files are z-up and assimp turns them y-up when it reads them, but writes them
    // as given: the turn back is made here, (x, y, z) to (x, -z, y).
    const bool zUp = formatId == "3ds";
    // Vertices are copied one for one, even those no triangle uses, so the corner indices need no
    // renumbering.
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const Vector3& v = mesh.baseVertices[i];
        const float x = static_cast<float>(v.x), y = static_cast<float>(v.y),
                    z = static_cast<float>(-v.z);
        // Here z is already negated: a vertex (1, 2, 3) goes out as (1, 2, -3), or as (1, 3, 2)
        // for 3DS, which the turn on reading brings back to (1, 2, -3).
        out.mVertices[i] = zUp ? aiVector3D(x, -z, y) : aiVector3D(x, y, z);
    }
    out.mFaces = new aiFace[mesh.triangleCount];
    out.mNumFaces = mesh.triangleCount;
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
        const int32_t* corners = mesh.triangles + 3 * static_cast<size_t>(t);
        aiFace& face = out.mFaces[t];
        face.mNumIndices = 3;
        face.mIndices = new unsigned[3];
        // Corner 0 stays first and the other two trade places: corners (0, 1, 2) go out as (0, 2,
        // 1), or unchanged with flipWinding.
        face.mIndices[0] = static_cast<unsigned>(corners[0]);
        // The viewer's clockwise corners back to counter-clockwise, unless asked to keep them.
        face.mIndices[1] = static_cast<unsigned>(options.flipWinding ? corners[1] : corners[2]);
        face.mIndices[2] = static_cast<unsigned>(options.flipWinding ? corners[2] : corners[1]);
    }

    scene->mRootNode = new aiNode(name);
    // The node refers to the mesh by its index in mMeshes; a mesh that no node names is not part
    // of the scene's hierarchy.
    scene->mRootNode->mMeshes = new unsigned[1]{0};
    scene->mRootNode->mNumMeshes = 1;
    return scene;
}

// The exporter writes into a private folder of its own; every file it makes there (an
// exporter may write companions, such as an OBJ's material file) is taken into memory,
// to be written beside path under the same name, and the folder is removed.
bool exportToMemory(const aiScene& scene, const std::string& formatId, const std::string& path,
                    std::vector<OutputFile>& files, std::string& error) {
    const char* temporaryRoot = std::getenv("TMPDIR");
    std::string pattern =
        std::string(temporaryRoot && *temporaryRoot ? temporaryRoot : "/tmp") + "/ifsconvert-XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so pattern holds the real folder name only
    // after this call.
    if (!mkdtemp(pattern.data())) {
        error = std::string("cannot make a folder for the exporter: ") + std::strerror(errno);
        return false;
    }
    const std::string staging = pattern;

    bool ok = false;
    try {
        Assimp::Exporter exporter;
        // The final file name is used already here, so that companion names derived from it, and
        // references to them inside the files, still fit once the files stand beside path.
        ok = exporter.Export(&scene, formatId, staging + "/" + fileNameOf(path)) == aiReturn_SUCCESS;
        if (!ok) error = "assimp cannot export it: " + oneLineMessage(exporter.GetErrorString());
    } catch (const std::exception& e) {
        // Caught here rather than in the caller so that the clean-up below still runs; ok is still
        // false.
        error = "assimp cannot export it: " + oneLineMessage(e.what());
    }

    const size_t slash = path.find_last_of('/');
    // Keeps the slash: "out/a.obj" gives "out/", a bare "a.obj" gives an empty prefix.
    const std::string besidePath = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    DIR* dir = opendir(staging.c_str());
    // If the folder cannot be opened the loop is skipped, and an export that had succeeded ends as
    // "assimp wrote nothing".
    while (const dirent* entry = dir ? readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string from = staging + "/" + name;
        // After a failure the remaining entries are no longer read, only deleted, because rmdir
        // removes nothing but an empty folder.
        if (ok) {
            std::ifstream in(from, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (in.bad()) {
                error = "cannot read back what assimp wrote";
                ok = false;
            }
            files.push_back({besidePath + name, std::move(bytes)});
        }
        std::remove(from.c_str());
    }
    if (dir) closedir(dir);
    rmdir(staging.c_str());
    if (ok && files.empty()) {
        error = "assimp wrote nothing";
        ok = false;
    }
    return ok;
}

}  // namespace

// The id of the assimp format for path's extension, or an empty string when it is not offered or
// this assimp has no exporter for it. Several formats may share an extension; the first listed
// wins, except for OBJ.
std::string exportFormatFor(const std::string& path) {
    const std::string extension = lowerExtensionOf(path);
    if (!isOffered(extension)) return "";
    Assimp::Exporter exporter;
    std::string first;
    for (size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
        const aiExportFormatDesc* format = exporter.GetExportFormatDescription(i);
        if (!format || extension != format->fileExtension) continue;
        // The OBJ variant without a material file is preferred wherever it stands in the list;
        // plain OBJ is the fallback. The id is copied into the returned string before the exporter
        // that owns the description goes away.
        if (extension == "obj" && std::strcmp(format->id, "objnomtl") == 0) return format->id;
        if (first.empty()) first = format->id;
    }
    return first;
}

std::string exportExtensions() {
    Assimp::Exporter exporter;
    std::vector<std::string> extensions;
    for (size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
        const aiExportFormatDesc* format = exporter.GetExportFormatDescription(i);
        // Lists only what is both offered here and registered in assimp, once per extension even
        // when several formats share it.
        if (format && isOffered(format->fileExtension) &&
            std::find(extensions.begin(), extensions.end(), format->fileExtension) ==
                extensions.end())
            extensions.push_back(format->fileExtension);
    }
    std::string list;
    for (const std::string& extension : extensions) list += (list.empty() ? "" : ", ") + extension;
    return list;
}

bool exportMeshFiles(const Mesh& mesh, const std::string& path, const ExportOptions& options,
                     std::vector<OutputFile>& files, std::string& error) {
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
    // bad_alloc derives from std::exception, so its handler has to come first. These handlers
    // cover building the scene and reading the files back; exceptions from the exporter itself are
    // handled in exportToMemory.
    try {
        const std::unique_ptr<aiScene> scene = sceneOf(mesh, options, formatId);
        if (exportToMemory(*scene, formatId, path, files, error)) return true;
    } catch (const std::bad_alloc&) {
        error = "not enough memory to export it";
    } catch (const std::exception& e) {
        error = "assimp cannot export it: " + oneLineMessage(e.what());
    }
    // Reached after a false return as well as after an exception: files may already hold part of
    // the set, and the caller must not get a partial one.
    files.clear();
    return false;
}

bool exportMeshFile(const Mesh& mesh, const std::string& path, const ExportOptions& options,
                    const std::vector<std::string>& inputs, OutputError& error) {
    std::vector<OutputFile> files;
    std::string reason;
    if (!exportMeshFiles(mesh, path, options, files, reason)) {
        // Code 0 says that no errno stands behind this reason.
        error = {path, reason, 0};
        return false;
    }
    return writeOutputFiles(files, inputs, error);
}
