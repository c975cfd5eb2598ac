// What ifsinfo reports about one IFS file: the header fields as the file holds them, and
// whether the viewer's own reader, Mesh::loadIfs, accepts the file (and if not, why not).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "io/ifs/bounding_box.h"

class Mesh;

// Mesh::loadIfs with the lines it prints collected into output instead of reaching
// the console.
int loadIfsCapturingOutput(Mesh& mesh, const std::string& path, std::string& output);

// The last non-empty line of the reader's output: its reason when it refuses a file.
std::string lastLineOf(const std::string& text);

// Bytes of a string field kept for display; the rest is skipped, whatever its length.
constexpr uint32_t SHOWN_STRING_BYTES = 80;

struct IfsStringField {
    uint32_t length = 0;  // as the file announces it
    std::string start;    // its first bytes, at most SHOWN_STRING_BYTES
};

// The fields in file order; each is set once the file has held all of its bytes.
struct IfsHeader {
    bool opened = false;
    uint64_t fileSize = 0;
    std::optional<IfsStringField> magic;
    std::optional<float> version;
    std::optional<IfsStringField> name;
    std::optional<IfsStringField> vertexTitle;
    std::optional<uint32_t> vertexCount;
    std::optional<IfsStringField> triangleTitle;
    std::optional<uint32_t> triangleCount;
    std::optional<uint64_t> trailingBytes;  // bytes after the last triangle
    std::string problem;                    // why reading stopped early; empty if it did not
};

// Reads the fields without reading past the file's end and without allocating by any
// count or length from the file.
IfsHeader readIfsHeader(const std::string& path);

struct IfsReport {
    std::string path;
    IfsHeader header;
    bool loads = false;  // Mesh::loadIfs accepted the file
    std::string reason;  // the reader's last console line when it refused the file
    // From the loaded mesh, when it loads:
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    bool hasBounds = false;  // some vertex has finite coordinates
    BoundingBox bounds;      // over the vertices with finite coordinates
    uint32_t nonFiniteVertices = 0;
    // Triangles whose normal (a - b) x (c - b) is exactly zero: a repeated corner or three
    // corners on one line. The viewer never draws them.
    uint32_t degenerateTriangles = 0;
};

IfsReport inspectIfsFile(const std::string& path);

// The report as indented lines under the file's path. Bytes from the file are shown
// escaped, so that no control character reaches the terminal.
std::string formatIfsReport(const IfsReport& report);
