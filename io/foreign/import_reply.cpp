/*
 * Turns an import's result into one flat byte string and back. The writing side appends the head,
 * the note and the arrays in a fixed order; ImportReplyDecoder takes the same bytes in pieces of
 * any size. It gathers the head first, checks its counts and reserves from them, then hands whole
 * records to one handler per array. Calls go start, take for each piece, then finish, and a false
 * from one of them ends the decoding. The two sides share the offsets and the order of the arrays,
 * so a change to one needs the same change in the other.
 */
#include "io/foreign/import_reply.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "scene/mesh.h"

namespace {

// Shifts rather than copies the memory, so the order is little-endian on any machine: 0x01020304
// goes out as 04 03 02 01.
void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

void putU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i));
}

// The bit pattern is sent, not a rounded text, so the value comes back exactly, NaN and minus zero
// included.
void putDouble(std::string& out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putU64(out, bits);
}

void putFloat(std::string& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putU32(out, bits);
}

// The bytes must be unsigned: a signed 0xFF would spread ones over the higher bytes. p needs no
// alignment, which matters as the head's one-byte fields leave later numbers at odd offsets.
uint32_t getU32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t getU64(const unsigned char* p) { return uint64_t{getU32(p + 4)} << 32 | getU32(p); }

double getDouble(const unsigned char* p) {
    const uint64_t bits = getU64(p);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float getFloat(const unsigned char* p) {
    const uint32_t bits = getU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// u8 point cloud (0 or 1), u32 triangle colours, u32 point colours; its arrays after the
// corners, each colour a u32 0xRRGGBB.
constexpr size_t LOOK_HEAD_BYTES = 1 + 4 + 4;

// The reply's head: the counts, the boxes, the winding, the note's length and the arrays'
// counts (see import_reply.h), then the look's.
constexpr size_t REPLY_HEAD_BYTES = 8 + 8 + 48 + 48 + 1 + 8 + 4 + 4 + 4 + LOOK_HEAD_BYTES;

void appendLookHead(const MeshLook& look, std::string& out) {
    out += static_cast<char>(look.pointCloud ? 1 : 0);
    putU32(out, static_cast<uint32_t>(look.triangleColours.size()));
    putU32(out, static_cast<uint32_t>(look.pointColours.size()));
}

void appendLookArrays(const MeshLook& look, std::string& out) {
    for (const uint32_t colour : look.triangleColours) putU32(out, colour);
    for (const uint32_t colour : look.pointColours) putU32(out, colour);
}

// The look's head at p for a model of vertexCount vertices and triangleCount triangles: a
// point cloud has vertices and no triangles, a mesh triangles; colours come for every
// triangle (or point) or for none. False when it does not fit the model.
bool readLookHead(const unsigned char* p, uint32_t vertexCount, uint32_t triangleCount, MeshLook& look,
                  uint32_t& triangleColours, uint32_t& pointColours) {
    // A flag byte other than 0 or 1 is refused rather than read as true.
    if (p[0] > 1) return false;
    look.pointCloud = p[0] == 1;
    triangleColours = getU32(p + 1);
    pointColours = getU32(p + 5);
    // A cloud of 5 points passes with 0 or 5 point colours, not with 4, and an empty cloud is
    // refused.
    if (look.pointCloud)
        return triangleCount == 0 && vertexCount > 0 && triangleColours == 0 &&
               (pointColours == 0 || pointColours == vertexCount);
    // This also refuses a model without triangles that is not marked as a point cloud.
    return triangleCount > 0 && pointColours == 0 && (triangleColours == 0 || triangleColours == triangleCount);
}

// Colours of a reply's look: 0xRRGGBB, the top byte clear.
bool takeColours(const unsigned char* records, size_t count, std::vector<uint32_t>& colours) {
    for (size_t i = 0; i < count; ++i, records += 4) {
        const uint32_t colour = getU32(records);
        // Checked before it is stored; colours of earlier records stay in the vector when a later
        // one fails.
        if (colour > 0xFFFFFF) return false;
        colours.push_back(colour);
    }
    return true;
}

}  // namespace

void appendImportResult(const ImportResult& result, std::string& out) {
    // Cut here because the decoder refuses a reply whose note is longer than the limit.
    const std::string note = result.note.substr(0, MAX_IMPORT_NOTE_BYTES);
    // out may already hold bytes, so its size is counted in. 12 is three 4-byte numbers, a
    // position or a triangle's corners.
    out.reserve(out.size() + REPLY_HEAD_BYTES + note.size() + 12 * result.model.vertices.size() +
                12 * result.model.triangles.size() +
                4 * (result.look.triangleColours.size() + result.look.pointColours.size()));
    putU64(out, result.droppedPoints);
    putU64(out, result.droppedLines);
    // Source box before placed box, each minimum before maximum: readHead lists its pointers in
    // this same order.
    for (const BoundingBox* b : {&result.sourceBounds, &result.placedBounds}) {
        for (double value : {b->min.x, b->min.y, b->min.z, b->max.x, b->max.y, b->max.z})
            putDouble(out, value);
    }
    out += static_cast<char>(result.closed ? 1 : 0);
    putDouble(out, result.signedVolume);
    putU32(out, static_cast<uint32_t>(note.size()));
    putU32(out, static_cast<uint32_t>(result.model.vertices.size()));
    putU32(out, static_cast<uint32_t>(result.model.triangles.size()));
    appendLookHead(result.look, out);
    out += note;
    for (const auto& v : result.model.vertices)
        for (float c : v) putFloat(out, c);
    // A negative corner wraps to a large number, -1 to 4294967295, which the decoder then refuses
    // as not below the vertex count.
    for (const auto& t : result.model.triangles)
        for (int32_t corner : t) putU32(out, static_cast<uint32_t>(corner));
    appendLookArrays(result.look, out);
}

std::string encodeImportResult(const ImportResult& result) {
    std::string out;
    appendImportResult(result, out);
    return out;
}

// The old contents are cleared at once, since the handlers append to the note and the arrays.
ImportReplyDecoder::ImportReplyDecoder(ImportResult& result, Mesh* mesh) : result_(result), mesh_(mesh) {
    result_ = ImportResult{};
}

bool ImportReplyDecoder::start(uint64_t byteCount) {
    // Kept for readHead, which compares it with the size the counts give. A reply shorter than the
    // head is refused before a byte is read.
    expected_ = byteCount;
    return byteCount >= REPLY_HEAD_BYTES;
}

// Runs once, when head_ is complete. Its offsets are running sums of the written fields: the boxes
// take 12 x 8 bytes from 16, so the closed flag is at 112 and the look's head at 133.
bool ImportReplyDecoder::readHead() {
    const auto* p = reinterpret_cast<const unsigned char*>(head_.data());
    result_.droppedPoints = getU64(p);
    result_.droppedLines = getU64(p + 8);
    double* boxes[] = {&result_.sourceBounds.min.x, &result_.sourceBounds.min.y, &result_.sourceBounds.min.z,
                       &result_.sourceBounds.max.x, &result_.sourceBounds.max.y, &result_.sourceBounds.max.z,
                       &result_.placedBounds.min.x, &result_.placedBounds.min.y, &result_.placedBounds.min.z,
                       &result_.placedBounds.max.x, &result_.placedBounds.max.y, &result_.placedBounds.max.z};
    for (int i = 0; i < 12; ++i) *boxes[i] = getDouble(p + 16 + 8 * i);
    const unsigned char closed = p[112];
    result_.closed = closed == 1;
    result_.signedVolume = getDouble(p + 113);
    const uint32_t noteBytes = getU32(p + 121);
    vertexCount_ = getU32(p + 125);
    const uint32_t triangleCount = getU32(p + 129);
    uint32_t triangleColours, pointColours;
    // The vertex limit keeps each corner index within a signed 32-bit number, on which the cast in
    // takeCorners relies.
    if (closed > 1 || noteBytes > MAX_IMPORT_NOTE_BYTES || vertexCount_ > MAX_IFS_VERTICES ||
        !readLookHead(p + 133, vertexCount_, triangleCount, result_.look, triangleColours, pointColours))
        return false;
    // The arrays' sizes add up to exactly the bytes announced, so that what is reserved
    // below is what arrives.
    const uint64_t total = REPLY_HEAD_BYTES + uint64_t{noteBytes} + 12 * uint64_t{vertexCount_} +
                           12 * uint64_t{triangleCount} + 4 * (uint64_t{triangleColours} + pointColours);
    // With a head of 142 bytes, no note, 3 vertices, 1 triangle and no colours, the total is 142 +
    // 36 + 12 = 190. The 64-bit factors keep large counts from wrapping.
    if (total != expected_) return false;
    if (mesh_) {
        // The flag lets the caller tell a lack of memory from a malformed reply, as both return
        // false.
        outOfMemory_ = !mesh_->allocateVertices(vertexCount_) || !mesh_->allocateTriangles(triangleCount);
        if (outOfMemory_) return false;
    } else {
        result_.model.vertices.reserve(vertexCount_);
        result_.model.triangles.reserve(triangleCount);
    }
    result_.look.triangleColours.reserve(triangleColours);
    result_.look.pointColours.reserve(pointColours);
    // In the order appendImportResult writes them. An array that is absent stays in the list with
    // count 0 and is stepped over.
    parts_ = {
        {1, noteBytes, &ImportReplyDecoder::takeNote},
        {12, vertexCount_, &ImportReplyDecoder::takePositions},
        {12, triangleCount, &ImportReplyDecoder::takeCorners},
        {4, triangleColours, &ImportReplyDecoder::takeTriangleColours},
        {4, pointColours, &ImportReplyDecoder::takePointColours},
    };
    return true;
}

bool ImportReplyDecoder::takeNote(const unsigned char* records, size_t count) {
    result_.note.append(reinterpret_cast<const char*>(records), count);
    return true;
}

bool ImportReplyDecoder::takePositions(const unsigned char* records, size_t count) {
    for (size_t i = 0; i < count; ++i, records += 12) {
        const std::array<float, 3> v{getFloat(records), getFloat(records + 4), getFloat(records + 8)};
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return false;
        // done_ is raised after a handler returns, so here it is still the index of this call's
        // first record.
        if (mesh_)
            mesh_->baseVertices[done_ + i] = {v[0], v[1], v[2]};
        else
            result_.model.vertices.push_back(v);
    }
    return true;
}

bool ImportReplyDecoder::takeCorners(const unsigned char* records, size_t count) {
    for (size_t i = 0; i < count; ++i, records += 12) {
        std::array<int32_t, 3> t;
        for (int k = 0; k < 3; ++k) {
            const uint32_t corner = getU32(records + 4 * k);
            if (corner >= vertexCount_) return false;
            t[k] = static_cast<int32_t>(corner);
        }
        // The mesh keeps its corners in one flat array, so triangle 5 starts at element 15.
        if (mesh_)
            std::copy(t.begin(), t.end(), mesh_->triangles + 3 * (done_ + i));
        else
            result_.model.triangles.push_back(t);
    }
    return true;
}

bool ImportReplyDecoder::takeTriangleColours(const unsigned char* records, size_t count) {
    return takeColours(records, count, result_.look.triangleColours);
}

bool ImportReplyDecoder::takePointColours(const unsigned char* records, size_t count) {
    return takeColours(records, count, result_.look.pointColours);
}

// Each pass uses up part of the piece: head bytes, a split record or a run of whole records. What
// follows the head in the same piece is handled by the next pass.
bool ImportReplyDecoder::take(const char* data, size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    while (size > 0) {
        if (head_.size() < REPLY_HEAD_BYTES) {
            const size_t piece = std::min(size, REPLY_HEAD_BYTES - head_.size());
            head_.append(reinterpret_cast<const char*>(bytes), piece);
            bytes += piece;
            size -= piece;
            if (head_.size() == REPLY_HEAD_BYTES && !readHead()) return false;
            continue;
        }
        // A loop, since several empty parts can follow each other, such as an empty note before a
        // point cloud's positions.
        while (part_ < parts_.size() && done_ == parts_[part_].count) {
            ++part_;
            done_ = 0;
        }
        if (part_ == parts_.size()) return false;  // more than the head announced
        const Part& part = parts_[part_];
        // A record split between two pieces is put together first.
        if (carried_ > 0 || size < part.recordBytes) {
            // If a piece ends 5 bytes into a 12-byte record, those 5 wait in carry_ and the next
            // piece gives up to 7 more. carry_ must hold the largest record.
            const size_t piece = std::min(size, part.recordBytes - carried_);
            std::memcpy(carry_ + carried_, bytes, piece);
            carried_ += piece;
            bytes += piece;
            size -= piece;
            if (carried_ < part.recordBytes) continue;
            carried_ = 0;
            if (!(this->*part.take)(carry_, 1)) return false;
            ++done_;
            continue;
        }
        // Capped at what the part still lacks, so the next part's bytes are left for its own
        // handler. With 30 bytes and 12-byte records, two are taken and the last 6 are carried.
        const uint64_t whole = std::min<uint64_t>(size / part.recordBytes, part.count - done_);
        if (!(this->*part.take)(bytes, static_cast<size_t>(whole))) return false;
        done_ += whole;
        bytes += whole * part.recordBytes;
        size -= static_cast<size_t>(whole * part.recordBytes);
    }
    return true;
}

bool ImportReplyDecoder::finish() {
    if (head_.size() < REPLY_HEAD_BYTES || carried_ > 0) return false;
    // take stops when its bytes run out, so the last full part and empty ones after it, such as
    // absent colours, are stepped over here. A part still short of records makes the result false.
    while (part_ < parts_.size() && done_ == parts_[part_].count) {
        ++part_;
        done_ = 0;
    }
    return part_ == parts_.size();
}

bool decodeImportResult(const std::string& bytes, ImportResult& result, std::string& error) {
    ImportReplyDecoder decoder(result);
    if (!decoder.start(bytes.size()) || !decoder.take(bytes.data(), bytes.size()) || !decoder.finish()) {
        // The decoder fills result directly, so a failure would otherwise leave a partial model
        // behind.
        result = ImportResult{};
        error = "malformed reply";
        return false;
    }
    return true;
}
