/*
 * Examines an IFS file in two independent ways: a walk over its fields that records each value
 * until the first fault, and a full load by loadIfsFile, whose result decides whether the report
 * says the file loads. The walk skips the vertex and triangle records, so lengths and counts can
 * be shown even for a file that the loader refuses. A loaded mesh is then measured for its bounds
 * and odd geometry; a refused one gets the last line of the loader's output as its reason. The
 * gathered report is finally turned into text.
 */
#include "io/ifs/ifs_inspect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/console/escaped_text.h"
#include "io/ifs/ifs_layout.h"
#include "io/ifs/ifs_reader.h"
#include "scene/mesh.h"

namespace {

// The open file and how many of its bytes are still unread. Every read is checked
// against that count first, so a field that runs past the end is found, not read.
class FieldReader {
public:
    // size must be the bytes from the file's current position on. problem is the caller's string,
    // held by reference: a failing read writes its reason there, and the caller must stop at it,
    // as the position is then no longer that of a field.
    FieldReader(FILE* file, uint64_t size, std::string& problem)
        : file_(file), remaining_(size), problem_(problem) {}

    uint64_t remaining() const { return remaining_; }

    bool readU32(const char* field, uint32_t& value) {
        unsigned char bytes[4];
        if (remaining_ < 4) {
            problem_ = std::string("the file ends inside the ") + field + " (" +
                       std::to_string(remaining_) + " of its 4 bytes are there)";
            return false;
        }
        // The count comes from the size taken at opening, so fread can still fall short when the
        // file has shrunk since.
        if (!readRaw(bytes, 4)) return false;
        value = decodeIfsU32(bytes);
        return true;
    }

    bool readF32(const char* field, float& value) {
        uint32_t bits;
        if (!readU32(field, bits)) return false;
        // The bits are copied, not converted: 0x3F800000 becomes 1.0, not 1065353216.
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }

    // A length-prefixed string: its length, its first bytes kept, the rest skipped.
    bool readString(const char* field, IfsStringField& out) {
        if (!readU32((std::string(field) + " length").c_str(), out.length)) return false;
        // Tested first because fseeko can move past the end without an error, and the missing
        // bytes would go unnoticed.
        if (out.length > remaining_) {
            problem_ = std::string("the ") + field + " announces " + std::to_string(out.length) +
                       " bytes, but only " + std::to_string(remaining_) + " follow";
            return false;
        }
        // At most SHOWN_STRING_BYTES are held in memory, whatever length the file announces; the
        // rest is skipped so that the next field is read from its right place.
        const uint32_t kept = out.length < SHOWN_STRING_BYTES ? out.length : SHOWN_STRING_BYTES;
        out.start.assign(kept, '\0');
        return readRaw(out.start.data(), kept) && skip(out.length - kept);
    }

    // Skips count records of recordSize bytes, the vertices or the triangles.
    bool skipRecords(const char* what, uint32_t count, uint32_t recordSize) {
        // Widened before multiplying: in 32 bits a count of 2^30 with records of, say, 12 bytes
        // would wrap to 0 and pass the test below.
        const uint64_t bytes = static_cast<uint64_t>(count) * recordSize;
        if (bytes > remaining_) {
            problem_ = std::string("the ") + what + " need " + std::to_string(bytes) +
                       " bytes, but only " + std::to_string(remaining_) + " follow";
            return false;
        }
        return skip(bytes);
    }

private:
    bool readRaw(void* out, size_t count) {
        if (std::fread(out, 1, count, file_) != count) {
            problem_ = "the file could not be read to the end";
            return false;
        }
        remaining_ -= count;
        return true;
    }

    bool skip(uint64_t count) {
        if (count == 0) return true;
        if (fseeko(file_, static_cast<off_t>(count), SEEK_CUR) != 0) {
            problem_ =
                std::string("the file could not be read to the end: ") + std::strerror(errno);
            return false;
        }
        remaining_ -= count;
        return true;
    }

    FILE* file_;
    uint64_t remaining_;
    std::string& problem_;
};

// The reads follow the order of the file, and each count is needed before its records can be
// passed over. A field is stored as soon as it is read, so after an early return the fields that
// are set are those before the fault.
void readFields(FieldReader& reader, IfsHeader& header) {
    IfsStringField field;
    if (!reader.readString("magic string", field)) return;
    // Stored before it is tested, so that the report can show what stood there instead.
    header.magic = field;
    if (!isIfsMagic(field.start.data(), field.length)) {
        header.problem = "not an IFS file: the magic string is not \"IFS\" and a zero byte";
        return;
    }
    float version;
    if (!reader.readF32("version", version)) return;
    header.version = version;
    if (!reader.readString("name", field)) return;
    header.name = field;
    if (!reader.readString("vertex section title", field)) return;
    header.vertexTitle = field;
    uint32_t count;
    if (!reader.readU32("vertex count", count)) return;
    header.vertexCount = count;
    if (!reader.skipRecords("vertices", count, IFS_VERTEX_RECORD_BYTES)) return;
    if (!reader.readString("triangle section title", field)) return;
    header.triangleTitle = field;
    if (!reader.readU32("triangle count", count)) return;
    header.triangleCount = count;
    if (!reader.skipRecords("triangles", count, IFS_TRIANGLE_RECORD_BYTES)) return;
    // Set only when the whole walk succeeded; 0 means that the file ends with its last triangle.
    header.trailingBytes = reader.remaining();
}

// A string field as text: its bytes but the closing zero byte, then its length.
std::string describe(const IfsStringField& field) {
    std::string shown = field.start;
    // When only the start was kept, the last byte is unknown: "..." marks the cut and nothing is
    // said of a closing zero. length counts that zero, so a field of I, F, S and zero is shown as
    // "IFS" (4 bytes).
    const bool complete = shown.size() == field.length;
    const bool zeroEnded = field.length > 0 && complete && shown.back() == '\0';
    if (zeroEnded) shown.pop_back();
    std::string out = "\"" + escapeQuoted(shown) + (complete ? "\"" : "\"...");
    out += " (" + std::to_string(field.length) + " bytes";
    if (complete && !zeroEnded) out += ", no closing zero byte";
    return out + ")";
}

std::string number(double value) {
    char text[32];
    // Nine significant digits tell any two floats apart: 0.1f is written as 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string point(const Vector3& p) {
    return "(" + number(p.x) + ", " + number(p.y) + ", " + number(p.z) + ")";
}

// Adds to the counters and bounds it finds, so it needs a fresh report. The corner numbers are
// used as indices directly and must lie within the vertices; inspectIfsFile calls this only after
// a successful load.
void measureMesh(const Mesh& mesh, IfsReport& report) {
    report.vertexCount = mesh.vertexCount;
    report.triangleCount = mesh.triangleCount;
    for (uint32_t i = 0; i < mesh.vertexCount; ++i) {
        const Vector3& v = mesh.baseVertices[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            ++report.nonFiniteVertices;
            continue;
        }
        // The first finite vertex seeds both corners. Starting from the default zeros would pull
        // the origin into the box: a model from 5 to 7 in x would get a minimum of 0.
        if (!report.hasBounds) {
            report.bounds.min = report.bounds.max = v;
            report.hasBounds = true;
            continue;
        }
        BoundingBox& b = report.bounds;
        b.min = {std::fmin(b.min.x, v.x), std::fmin(b.min.y, v.y), std::fmin(b.min.z, v.z)};
        b.max = {std::fmax(b.max.x, v.x), std::fmax(b.max.y, v.y), std::fmax(b.max.z, v.z)};
    }
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
        const int32_t* corners = mesh.triangles + 3 * static_cast<size_t>(t);
        Vector3 normal;
        triangleNormal(mesh.baseVertices[corners[0]], mesh.baseVertices[corners[1]],
                       mesh.baseVertices[corners[2]], normal);
        // Only an exactly zero normal counts. A sliver with a tiny normal does not, nor does a
        // normal of NaN, which is unequal to 0.
        if (normal.x == 0.0 && normal.y == 0.0 && normal.z == 0.0) ++report.degenerateTriangles;
    }
}

}  // namespace

// Line ends at the close are passed over first, so "a\nb\n\n" gives "b"; a text of nothing but
// line ends gives "".
std::string lastLineOf(const std::string& text) {
    const size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return "";
    const size_t newline = text.find_last_of('\n', end);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    return text.substr(start, end + 1 - start);
}

int loadIfsCapturingOutput(Mesh& mesh, const std::string& path, std::string& output) {
    output.clear();
    char* buffer = nullptr;
    size_t size = 0;
    FILE* capture = open_memstream(&buffer, &size);
    if (!capture) {
        // Without memory for the lines the file is read anyway; its reason is then lost.
        FILE* discard = std::fopen("/dev/null", "w");
        // When /dev/null cannot be opened either, the load is not tried and counts as failed.
        const int result = discard ? loadIfsFile(mesh, path.c_str(), discard) : -1;
        if (discard) std::fclose(discard);
        output = result == 0 ? "" : "error: nedostatek pameti\n";
        return result;
    }
    const int result = loadIfsFile(mesh, path.c_str(), capture);
    // Must come before buffer and size are used, since open_memstream brings them up to date only
    // on a flush or a close. The buffer is then the caller's to free.
    std::fclose(capture);
    if (buffer) output.assign(buffer, size);
    std::free(buffer);
    return result;
}

IfsHeader readIfsHeader(const std::string& path) {
    IfsHeader header;
    // Opened without blocking, so that a FIFO is refused rather than waited on.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        header.problem = std::string("cannot open the file: ") + std::strerror(errno);
        return header;
    }
    struct stat info;
    // O_NONBLOCK is wanted for the open alone, so it is cleared and the other flags are kept.
    // fstat asks the descriptor, not the path, so type and size belong to the very file that is
    // read below.
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        header.problem = "cannot open the file: not a regular file";
        close(fd);
        return header;
    }
    // From here on the stream owns the descriptor and fclose closes both. Only when fdopen fails
    // does fd need its own close, made after errno has been read, as close may change it.
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        header.problem = std::string("cannot open the file: ") + std::strerror(errno);
        close(fd);
        return header;
    }
    header.opened = true;
    header.fileSize = static_cast<uint64_t>(info.st_size);
    FieldReader reader(file, header.fileSize, header.problem);
    readFields(reader, header);
    std::fclose(file);
    return header;
}

IfsReport inspectIfsFile(const std::string& path) {
    IfsReport report;
    report.path = path;
    report.header = readIfsHeader(path);
    Mesh mesh;
    std::string output;
    // Tried whatever the header walk found: a problem noted there describes the file but does not
    // decide whether it loads.
    report.loads = loadIfsCapturingOutput(mesh, path, output) == 0;
    if (report.loads) {
        measureMesh(mesh, report);
    } else {
        report.reason = lastLineOf(output);
        if (report.reason.empty()) report.reason = "the reader gave no reason";
    }
    return report;
}

std::string formatIfsReport(const IfsReport& report) {
    const IfsHeader& h = report.header;
    // The path and the loader's reason are escaped, so that control bytes in them cannot break up
    // the lines of the report.
    std::string out = escapeBytes(report.path) + ":\n";
    if (h.opened) out += "  file size: " + std::to_string(h.fileSize) + " bytes\n";
    if (h.magic) out += "  magic: " + describe(*h.magic) + "\n";
    if (h.version) out += "  version: " + number(*h.version) + "\n";
    if (h.name) out += "  name: " + describe(*h.name) + "\n";
    if (h.vertexTitle) out += "  vertex section title: " + describe(*h.vertexTitle) + "\n";
    if (h.vertexCount) out += "  vertices: " + std::to_string(*h.vertexCount) + "\n";
    if (h.triangleTitle) out += "  triangle section title: " + describe(*h.triangleTitle) + "\n";
    if (h.triangleCount) out += "  triangles: " + std::to_string(*h.triangleCount) + "\n";
    if (h.trailingBytes)
        out += "  bytes after the triangles: " + std::to_string(*h.trailingBytes) + "\n";
    if (!h.problem.empty()) out += "  problem: " + h.problem + "\n";
    if (report.loads) {
        out += report.hasBounds ? "  bounds: " + point(report.bounds.min) + " to " +
                                      point(report.bounds.max) + "\n"
                                : "  bounds: none (no vertex with finite coordinates)\n";
        if (report.nonFiniteVertices > 0)
            out += "  vertices with a non-finite coordinate: " +
                   std::to_string(report.nonFiniteVertices) + "\n";
        out += "  degenerate triangles: " + std::to_string(report.degenerateTriangles) + "\n";
        out += "  viewer: loads it\n";
    } else {
        out += "  viewer: would not load it: " + escapeBytes(report.reason) + "\n";
    }
    return out;
}
