// The import's reply from its child to the parent: written by the child from its result, and
// read by the parent as it streams in, every record checked as it comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/foreign/child/contained_run.h"
#include "io/foreign/import_result.h"

class Mesh;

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
// record is checked as it comes. With a mesh, the vertices and triangles go straight into
// its arrays instead (result.model stays empty), which are all the parent then holds of
// them. result (and the mesh) are left partly filled when a check fails.
class ImportReplyDecoder : public ReplySink {
public:
    explicit ImportReplyDecoder(ImportResult& result, Mesh* mesh = nullptr);
    bool start(uint64_t byteCount) override;
    bool take(const char* data, size_t size) override;
    bool finish() override;

    // True when the reply was refused because the mesh's arrays could not be had.
    bool outOfMemory() const { return outOfMemory_; }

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
    Mesh* mesh_;
    bool outOfMemory_ = false;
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
