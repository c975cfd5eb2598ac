// Foreign mesh files (OBJ, PLY, STL, OFF, glTF, ... whatever assimp reads) into one IFS model,
// read by assimp in a contained child (io/foreign/child/) that replies with the model built
// (model_builder.h) and measured (mesh_topology.h), through import_reply.h.
#pragma once

#include <cstdint>
#include <string>

#include "io/foreign/child/confined_io_system.h"
#include "io/foreign/child/contained_run.h"
#include "io/foreign/import_result.h"

class Mesh;

// The file name without its folders and without its last extension ("a/box.obj" -> "box").
std::string baseNameOf(const std::string& path);

// The bytes an import of path works on, for its default CPU time: the file's and those of
// the regular files beside it of the same name but for the extension ("box.obj" and
// "box.mtl", "scene.gltf" and "scene.bin"). 0 when the file cannot be examined.
uint64_t importInputBytes(const std::string& path);

// How an import ended.
enum class ImportOutcome {
    Imported,
    Failed,    // the reason is in error
    NotAMesh,  // assimp read nothing, and none of its importers claims the file's bytes
};

// Reads the file with assimp (triangulating and validating it) and builds the model, all
// of it in a child process under limits: assimp reaches only the files this process opens
// for it (child/file_broker.h), together at most limits.memoryMiB MiB, and the reply streams
// into result, checked as it comes; with into, its vertices and triangles stream straight
// into that mesh's arrays instead (result.model stays empty; the mesh is emptied when the
// import fails). A file refused is the reason ("refused to read 'NAME': REASON"). The
// reason in error does not repeat the path; when the child crashed, hung, ran out of memory
// or replied nonsense it is "cannot read: " and what happened. A CPU time of 0 in limits is
// defaultCpuSeconds of importInputBytes.
ImportOutcome importForeignFile(const std::string& path, const ImportOptions& options,
                                ImportResult& result, std::string& error,
                                const ContainmentLimits& limits = {}, Mesh* into = nullptr);

// importForeignFile into result alone: true when it imported.
bool importMeshFile(const std::string& path, const ImportOptions& options, ImportResult& result,
                    std::string& error, const ContainmentLimits& limits = {});

// The import's work behind the child's walls: assimp reads path (checked first when it is
// glTF) through the confined file access, which asks with ask for every file, the model is
// built and measured, and its reply appended to bytes. False, with the reason (for a file
// refused, only that one was: the parent names it), and readNothing set, when given, if
// assimp read no scene of the file. importForeignFile runs it in the child; a fuzz target
// runs it on bytes served from memory.
bool importThroughAssimp(const std::string& path, const ImportOptions& options, const AskParent& ask,
                         std::string& bytes, std::string& error, bool* readNothing = nullptr);

// Called in the import's, the export's and the format sniffer's child just before assimp
// starts, behind the child's walls; tests set it to make the child crash, hang, exhaust
// its memory or try the walls.
extern void (*g_foreignFileChildHookForTests)();
