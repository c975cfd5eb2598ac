// Foreign mesh files (OBJ, PLY, STL, OFF, glTF, ... whatever assimp reads) into one IFS model:
// every mesh the scene's nodes place, merged, triangulated, with identical positions joined,
// placed for the viewer's fixed camera and turned from the usual right-handed,
// counter-clockwise-front convention into the viewer's (z negated, corners clockwise).
#pragma once

#include <cstdint>
#include <string>

#include "io/ifs/bounding_box.h"
#include "io/foreign/contained_run.h"
#include "io/foreign/library_message.h"
#include "io/ifs/ifs_writer.h"
#include "io/foreign/up_axis.h"
#include "scene/mesh_look.h"

struct aiScene;

struct ImportOptions {
    bool normalize = true;     // centre the bounding box on the origin, largest half-extent 1
    bool flipWinding = false;  // reverse each triangle's corners once more
    UpAxis up = UpAxis::PlusY;  // the model's axis that is turned to point up
};

struct ImportResult {
    IfsModel model;  // the name is left empty; the caller chooses it
    uint64_t droppedPoints = 0;
    uint64_t droppedLines = 0;
    BoundingBox sourceBounds;  // the input's own coordinates, node transforms applied
    BoundingBox placedBounds;  // the coordinates written to the IFS file
    std::string confinement;   // the walls the import's child had, as it told them
    // What the file shows beyond the model's shape (io/foreign/model_colours.h): the
    // triangles' colours, or that the model is a point cloud (vertices alone, none joined)
    // and its points' colours.
    MeshLook look;
};

// Largest counts a model may have: the file's counts are unsigned 32-bit, but corner
// indices are signed 32-bit in the file's readers, so vertices stop at the largest index.
constexpr uint64_t MAX_IFS_VERTICES = 2147483647u;
constexpr uint64_t MAX_IFS_TRIANGLES = 4294967295u;

// False, with the reason in error, when a count is beyond those limits.
bool checkIfsCounts(uint64_t vertexCount, uint64_t triangleCount, std::string& error);

// The file name without its folders and without its last extension ("a/box.obj" -> "box").
std::string baseNameOf(const std::string& path);

// The triangles agree on which side is outside and close around a volume, but for a few
// small holes: no directed edge is used twice, at most one edge in twenty has no partner
// running the other way, and no hole spans more than half of the mesh (scanned and
// modelled meshes often have such holes; an open grid's rim is no small hole).
bool isClosedMesh(const IfsModel& model);

// The volume the triangles enclose, positive when their corners face outward as the
// viewer draws them (clockwise seen from outside in its left-handed space). Measured from
// the middle of the edges without a partner, if any, so that small holes count as capped.
double signedVolume(const IfsModel& model);

// Builds the model from a scene as assimp delivers it. Faces of one corner count as
// dropped points, of two as dropped lines; faces of more than three corners are split
// into a fan. Where the placed meshes hold no triangle but vertices, the model is a point
// cloud of all their vertices. False, with a one-line reason in error, when nothing can be
// written.
bool buildIfsModel(const aiScene& scene, const ImportOptions& options, ImportResult& result,
                   std::string& error);

// The import's reply through the pipe: the counts, both boxes, the look and the model's
// IFS bytes.
std::string encodeImportResult(const ImportResult& result);

// False, with a reason in error, unless bytes are exactly what encodeImportResult writes:
// a well-formed IFS model whose corners all name one of its vertices, nothing after it,
// with triangles, or a point cloud of vertices alone, and colours for all of them or none.
bool decodeImportResult(const std::string& bytes, ImportResult& result, std::string& error);

// The bytes an import of path works on, for its default CPU time: the file's and those of
// the regular files beside it of the same name but for the extension ("box.obj" and
// "box.mtl", "scene.gltf" and "scene.bin"). 0 when the file cannot be examined.
uint64_t importInputBytes(const std::string& path);

// Reads the file with assimp (triangulating and validating it) and builds the model, all
// of it in a child process under limits: assimp reaches only the files ConfinedIOSystem
// allows, together at most limits.memoryMiB MiB. The reason in error does not repeat the
// path; when the child crashed, hung, ran out of memory or replied nonsense it is
// "cannot read: " and what happened. A CPU time of 0 in limits is defaultCpuSeconds of
// importInputBytes.
bool importMeshFile(const std::string& path, const ImportOptions& options, ImportResult& result,
                    std::string& error, const ContainmentLimits& limits = {});

// Called in the import's and the export's child just before assimp starts, behind the
// child's walls; tests set it to make the child crash, hang, exhaust its memory or try
// the walls.
extern void (*g_foreignFileChildHookForTests)();
