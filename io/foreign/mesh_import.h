// Foreign mesh files (OBJ, PLY, STL, OFF, glTF, ... whatever assimp reads) into one IFS model:
// every mesh the scene's nodes place, merged, triangulated, with identical positions joined,
// placed for the viewer's fixed camera and turned from the usual right-handed,
// counter-clockwise-front convention into the viewer's (z negated, corners clockwise).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/ifs/bounding_box.h"
#include "io/foreign/child/confined_io_system.h"
#include "io/foreign/child/contained_run.h"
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
    bool closed = false;        // isClosedMesh of the model, as the child found it
    double signedVolume = 0.0;  // and signedVolume
    std::string note;           // what the import let pass, for --verbose; "" for nothing
    std::string confinement;    // the walls the import's child had, as it told them
    std::vector<std::string> companions;  // the files read beside the input (file_broker.h)
    // What the file shows beyond the model's shape (io/foreign/model_colours.h): the
    // triangles' colours, or that the model is a point cloud (vertices alone, none joined)
    // and its points' colours.
    MeshLook look;
};

// The longest note a reply may carry.
constexpr size_t MAX_IMPORT_NOTE_BYTES = 400;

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

// The parts of a scene the model is built from, checked as assimp's structure check
// would check them: every mesh's vertex and face arrays there, every face with corners, each
// naming one of its mesh's vertices, and the nodes a tree whose meshes exist. What else a scene holds
// (lights, cameras, materials, animations) is not looked at.
bool sceneMeshDataSound(const aiScene& scene);

// Builds the model from a scene as assimp delivers it. Faces of one corner count as
// dropped points, of two as dropped lines; faces of more than three corners are split
// into a fan. Where the placed meshes hold no triangle but vertices, the model is a point
// cloud of all their vertices. False, with a one-line reason in error, when nothing can be
// written.
bool buildIfsModel(const aiScene& scene, const ImportOptions& options, ImportResult& result,
                   std::string& error);

// The import's reply through the pipe, all numbers little-endian: a head of fixed size, the
// note, then each array in turn.
//   u64 dropped points, u64 dropped lines, 6 f64 source box, 6 f64 placed box, u8 closed
//   (0 or 1), f64 signed volume, u32 note bytes N, u32 vertex count V, u32 triangle count T
//   N bytes of note (at most MAX_IMPORT_NOTE_BYTES)
//   V x 3 f32 positions, every one finite
//   T x 3 u32 corners, every one below V
// and the look's (MeshLook): in the head after T, u8 point cloud (0 or 1), u32 triangle
// colours C, u32 point colours P; after the corners C then P u32 colours 0xRRGGBB. A mesh
// has T at least 1, C 0 or T and P 0; a point cloud V at least 1, T 0, C 0 and P 0 or V.
// A further per-vertex or per-triangle array joins as one more count in the head and one
// more part in ImportReplyDecoder, after the arrays there are. The model's name is not
// sent. appendImportResult appends it to out.
void appendImportResult(const ImportResult& result, std::string& out);
std::string encodeImportResult(const ImportResult& result);

// Decodes the reply as it streams in, into result itself: the arrays are reserved once
// from the head, whose counts must add up to exactly the bytes announced, and every
// record is checked as it comes. result is left partly filled when a check fails.
class ImportReplyDecoder : public ReplySink {
public:
    explicit ImportReplyDecoder(ImportResult& result);
    bool start(uint64_t byteCount) override;
    bool take(const char* data, size_t size) override;
    bool finish() override;

private:
    // One array of the reply: its records' size and count, and what takes whole records.
    struct Part {
        size_t recordBytes;
        uint64_t count;
        bool (ImportReplyDecoder::*take)(const unsigned char* records, size_t count);
    };
    bool readHead();
    bool takeNote(const unsigned char* records, size_t count);
    bool takePositions(const unsigned char* records, size_t count);
    bool takeCorners(const unsigned char* records, size_t count);
    bool takeTriangleColours(const unsigned char* records, size_t count);
    bool takePointColours(const unsigned char* records, size_t count);

    ImportResult& result_;
    uint64_t expected_ = 0;
    std::string head_;
    uint32_t vertexCount_ = 0;
    std::vector<Part> parts_;
    size_t part_ = 0;    // the part being read
    uint64_t done_ = 0;  // its records taken
    unsigned char carry_[16];
    size_t carried_ = 0;
};

// False, with "malformed reply" in error, unless bytes are exactly one well-formed reply.
bool decodeImportResult(const std::string& bytes, ImportResult& result, std::string& error);

// The bytes an import of path works on, for its default CPU time: the file's and those of
// the regular files beside it of the same name but for the extension ("box.obj" and
// "box.mtl", "scene.gltf" and "scene.bin"). 0 when the file cannot be examined.
uint64_t importInputBytes(const std::string& path);

// Reads the file with assimp (triangulating and validating it) and builds the model, all
// of it in a child process under limits: assimp reaches only the files this process opens
// for it (file_broker.h), together at most limits.memoryMiB MiB, and the reply streams
// into result, checked as it comes. A file refused is the reason ("refused to read 'NAME':
// REASON"). The reason in error does not repeat the path; when the child crashed, hung, ran
// out of memory or replied nonsense it is "cannot read: " and what happened. A CPU time of
// 0 in limits is defaultCpuSeconds of importInputBytes.
bool importMeshFile(const std::string& path, const ImportOptions& options, ImportResult& result,
                    std::string& error, const ContainmentLimits& limits = {});

// The import's work behind the child's walls: assimp reads path (checked first when it is
// glTF) through the confined file access, which asks with ask for every file, the model is
// built and measured, and its reply appended to bytes. False, with the reason (for a file
// refused, only that one was: the parent names it). importMeshFile runs it in the child;
// a fuzz target runs it on bytes served from memory.
bool importThroughAssimp(const std::string& path, const ImportOptions& options, const AskParent& ask,
                         std::string& bytes, std::string& error);

// Called in the import's, the export's and the format sniffer's child just before assimp
// starts, behind the child's walls; tests set it to make the child crash, hang, exhaust
// its memory or try the walls.
extern void (*g_foreignFileChildHookForTests)();
