/*
 * Encodes an IfsModel into the layout the reader parses and hands it to the output module. The
 * append helpers write each field at the end of a string; encodeIfs gathers the whole file in one
 * string, while encodeIfsPieces sends the same fields through a callback whenever a batch of
 * records is full. Both spell out the field order, so a change to one has to be made in the other
 * too. They cast sizes to 32 bits unchecked, which is why writeIfsFile tests the limits before
 * anything is encoded.
 */
#include "io/ifs/ifs_writer.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "io/ifs/ifs_layout.h"

namespace {

void appendU32(std::string& out, uint32_t value) {
    // Shifts of 0, 8, 16 and 24 put the low byte first whatever the host's byte order: 0x01020304
    // goes out as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
}

void appendF32(std::string& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(out, bits);
}

// A length-prefixed string whose bytes end with a zero byte that the length counts.
void appendString(std::string& out, const std::string& text) {
    appendU32(out, static_cast<uint32_t>(text.size() + 1));
    out.append(text);
    out.push_back('\0');
}

}  // namespace

bool encodeIfsPieces(const IfsModel& model, const PutPiece& put) {
    // 65,536 records of 12 bytes are 786,432 bytes, the batch after which out is flushed and
    // reused.
    constexpr size_t RECORDS = 1 << 16;
    std::string out;
    out.reserve(64 + model.name.size() + 12 * RECORDS);
    // Only the three letters are taken, since appendString adds the zero byte: length 4, as
    // isIfsMagic expects.
    appendString(out, std::string(IFS_MAGIC, 3));
    appendF32(out, IFS_WRITTEN_VERSION);
    appendString(out, model.name);
    appendString(out, IFS_VERTEX_TITLE);
    appendU32(out, static_cast<uint32_t>(model.vertices.size()));
    for (size_t i = 0; i < model.vertices.size(); ++i) {
        for (float c : model.vertices[i]) appendF32(out, c);
        if ((i + 1) % RECORDS == 0) {
            if (!put(out.data(), out.size())) return false;
            out.clear();
        }
    }
    // Vertices of an unfinished batch are still in out here and leave with the first triangles.
    appendString(out, IFS_TRIANGLE_TITLE);
    appendU32(out, static_cast<uint32_t>(model.triangles.size()));
    for (size_t i = 0; i < model.triangles.size(); ++i) {
        for (int32_t corner : model.triangles[i]) appendU32(out, static_cast<uint32_t>(corner));
        if ((i + 1) % RECORDS == 0) {
            if (!put(out.data(), out.size())) return false;
            out.clear();
        }
    }
    // Out is empty when the triangle count is a nonzero multiple of RECORDS; put is then not
    // called again with zero bytes.
    return out.empty() || put(out.data(), out.size());
}

std::string encodeIfs(const IfsModel& model) {
    std::string out;
    out.reserve(64 + model.name.size() + 12 * model.vertices.size() + 12 * model.triangles.size());
    appendString(out, std::string(IFS_MAGIC, 3));
    appendF32(out, IFS_WRITTEN_VERSION);
    appendString(out, model.name);
    appendString(out, IFS_VERTEX_TITLE);
    appendU32(out, static_cast<uint32_t>(model.vertices.size()));
    for (const auto& v : model.vertices)
        for (float c : v) appendF32(out, c);
    appendString(out, IFS_TRIANGLE_TITLE);
    appendU32(out, static_cast<uint32_t>(model.triangles.size()));
    for (const auto& t : model.triangles)
        for (int32_t i : t) appendU32(out, static_cast<uint32_t>(i));
    return out;
}

bool writeIfsFile(const std::string& path, const IfsModel& model,
                  const std::vector<std::string>& inputs, OutputError& error) {
    constexpr size_t limit = std::numeric_limits<uint32_t>::max();
    if (model.vertices.size() > limit || model.triangles.size() > limit ||
        model.name.size() + 1 > limit) {
        error = {path, std::strerror(EOVERFLOW), EOVERFLOW};
        return false;
    }
    // The lambda refers to model without copying it, so file must not outlive this call.
    OutputFile file{path, {}, [&model](const PutPiece& put) { return encodeIfsPieces(model, put); }};
    return writeOutputFiles({file}, inputs, error);
}

bool writeIfsFile(const std::string& path, const IfsModel& model) {
    OutputError error;
    if (writeIfsFile(path, model, {}, error)) return true;
    // A zero code means the reason had no errno; EIO keeps the caller from seeing a failure with
    // errno 0.
    errno = error.code != 0 ? error.code : EIO;
    return false;
}
