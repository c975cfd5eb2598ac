// What ifsinfo reports about IFS files: header fields read without overreading, and the
// viewer's reader's verdict.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "io/console/escaped_text.h"
#include "io/ifs/ifs_inspect.h"
#include "io/ifs/ifs_writer.h"
#include "scene/mesh.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// One file, rewritten by each case.
class ScratchFile {
public:
    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file, so the bytes are on disk before the path is returned. Truncation keeps a shorter case
    // from inheriting the tail of a longer one. The returned reference is to a member and lasts
    // only as long as this object.
    const std::string& write(const std::string& bytes) const {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
        return path_;
    }
    const std::string& path() const { return path_; }

private:
    // Must stay declared before path_: members are initialised in declaration order, and the
    // initialiser of path_ calls folder_.
    ScratchFolder folder_;
    std::string path_ = folder_.file("model.ifs");
};

// Little-endian field builders for files broken at a chosen place.
std::string u32(uint32_t value) {
    std::string out;
    // The cast keeps the low eight bits of each shifted value, so the lowest byte goes first
    // whatever the host's byte order: 0x40000000 becomes 00 00 00 40.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift));
    return out;
}

// Copies the bit pattern instead of converting the number, so 1.0f is written as 0x3F800000, the
// bytes 00 00 80 3F.
std::string f32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return u32(bits);
}

// The length prefix counts the closing zero byte: "IFS" gives the length 4 and then four bytes,
// eight in all. Cases that need a wrong length or no closing zero build the prefix with u32
// directly.
std::string field(const std::string& text) {
    return u32(static_cast<uint32_t>(text.size() + 1)) + text + std::string(1, '\0');
}

// The start of a valid file up to the vertex count field.
std::string headUpToVertexCount(const std::string& name = "m") {
    // Ends right after the title, so the next four bytes a caller appends are read as the vertex
    // count.
    return field("IFS") + f32(1.0f) + field(name) + field("VERTICES");
}

// Three vertices, three triangles: one proper, one with a repeated corner, one with its
// corners on a line.
IfsModel smallModel() {
    // Vertex 3 at (2, 0, 0) lies on the line through vertices 0 and 1, so triangle {0, 1, 3} has
    // no area. Together with {0, 0, 1} that makes the two degenerate triangles expected below.
    return {
        "small", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2}, {0, 0, 1}, {0, 1, 3}}};
}

TEST(LoadIfsCapturingOutput, CollectsTheReadersLinesAndReturnsItsResult) {
    ScratchFile file;
    file.write(encodeIfs(smallModel()));
    Mesh mesh;
    std::string output;
    // This outer capture surrounds the call, so any line that escapes the function's own capturing
    // shows up in console, which has to stay empty.
    testing::internal::CaptureStdout();
    const int result = loadIfsCapturingOutput(mesh, file.path(), output);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(console, "");
    EXPECT_EQ(
        output,
        "IFS\nverze: 1.0\nJmeno modelu: small\nNacitam: 4 vrcholu!\nnacitam: 3 trojuhelniku!\n");
    EXPECT_EQ(mesh.triangleCount, 3u);
    // The real standard output is back in place.
    testing::internal::CaptureStdout();
    // If the call had left standard output redirected, this text would miss the new capture.
    std::printf("after");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "after");
}

TEST(LastLineOf, TakesTheLastNonEmptyLine) {
    // The last case shows that a line holding only a carriage return counts as empty, so the
    // search goes back past it to "b".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"one", "one"},
        {"a\nb\n", "b"},
        {"IFX\nTohle neni IFS soubor", "Tohle neni IFS soubor"},
        {"a\nb\n\n\r\n", "b"},
    };
    for (const auto& [text, line] : cases) EXPECT_EQ(lastLineOf(text), line) << text;
}

TEST(InspectIfs, ReportsTheFieldsCountsBoundsAndDegenerateTriangles) {
    ScratchFile file;
    // Three bytes past the last triangle: the file must still load, and they are reported as
    // trailing bytes.
    file.write(encodeIfs(smallModel()) + "xyz");
    const IfsReport report = inspectIfsFile(file.path());
    const IfsHeader& h = report.header;
    ASSERT_TRUE(h.opened);
    EXPECT_EQ(h.fileSize, encodeIfs(smallModel()).size() + 3);
    // Asserted, not expected, because the lines below dereference these optionals, which is
    // undefined for an empty one.
    ASSERT_TRUE(h.magic && h.version && h.name && h.vertexTitle && h.vertexCount &&
                h.triangleTitle && h.triangleCount && h.trailingBytes);
    // The explicit length keeps the zero byte in the expected string; construction from a plain
    // literal would stop before it.
    EXPECT_EQ(h.magic->start, std::string("IFS\0", 4));
    EXPECT_EQ(*h.version, 1.0f);
    EXPECT_EQ(h.name->length, 6u);
    EXPECT_EQ(h.vertexTitle->start, std::string("VERTICES\0", 9));
    EXPECT_EQ(*h.vertexCount, 4u);
    EXPECT_EQ(*h.triangleCount, 3u);
    EXPECT_EQ(*h.trailingBytes, 3u);
    EXPECT_EQ(h.problem, "");

    EXPECT_TRUE(report.loads);
    EXPECT_EQ(report.vertexCount, 4u);
    EXPECT_EQ(report.triangleCount, 3u);
    EXPECT_EQ(report.degenerateTriangles, 2u);
    ASSERT_TRUE(report.hasBounds);
    EXPECT_EQ(report.bounds.max.x, 2.0);
    EXPECT_EQ(report.bounds.max.y, 1.0);
    EXPECT_EQ(report.bounds.min.z, 0.0);

    const std::string text = formatIfsReport(report);
    EXPECT_NE(text.find("  name: \"small\" (6 bytes)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  degenerate triangles: 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  viewer: loads it\n"), std::string::npos) << text;
}

TEST(InspectIfs, VerticesThatAreNotFiniteAreCountedAndLeftOutOfTheBounds) {
    IfsModel model = smallModel();
    // The finite 5s show that one bad coordinate excludes the whole vertex: if y were still used,
    // the upper bound would be 5 instead of 1. Appending at the end keeps the triangles' corner
    // indices valid.
    model.vertices.push_back({NAN, 5, 5});
    model.vertices.push_back({INFINITY, 0, 0});
    ScratchFile file;
    file.write(encodeIfs(model));
    const IfsReport report = inspectIfsFile(file.path());
    ASSERT_TRUE(report.loads);
    EXPECT_EQ(report.nonFiniteVertices, 2u);
    EXPECT_EQ(report.bounds.max.x, 2.0);
    EXPECT_EQ(report.bounds.max.y, 1.0);
}

// Files the viewer refuses, each with what the header reading and the verdict must say.
TEST(InspectIfs, RefusedFilesSayWhereTheyBreakAndTheReadersReason) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* problem;  // a part of the header reading's problem ("" for none)
        const char* reason;   // the reader's line
    };
    const std::string valid = encodeIfs(smallModel());
    // The vertex count 0x40000000 at 12 bytes each needs 12884901888 bytes, more than 32 bits can
    // hold. The triangle count case drops the 36 bytes of three triangles and two more, leaving
    // half of the four-byte count. In the last two cases the header reading finds no problem and
    // only the reader refuses: corner 7 with a single vertex, and a title of 101 bytes with its
    // zero.
    const Case cases[] = {
        {"wrong magic", field("IFT") + f32(1.0f), "not an IFS file", "Tohle neni IFS soubor"},
        {"magic without its zero byte", u32(3) + "IFS" + f32(1.0f), "not an IFS file",
         "Tohle neni IFS soubor"},
        {"name longer than the file", field("IFS") + f32(1.0f) + u32(0xFFFFFFFFu) + "abc",
         "the name announces 4294967295 bytes, but only 3 follow", "error: jmeno modelu"},
        {"vertex count beyond the file", headUpToVertexCount() + u32(0x40000000u) + "12345678",
         "the vertices need 12884901888 bytes, but only 8 follow", "error: pocet vrcholu"},
        {"ends in the triangle count", valid.substr(0, valid.size() - 3 * 12 - 2),
         "the file ends inside the triangle count (2 of its 4 bytes are there)",
         "error: soubor konci predcasne"},
        {"corner index past the vertices",
         headUpToVertexCount() + u32(1) + f32(0) + f32(0) + f32(0) + field("TRIANGLES") + u32(1) +
             u32(0) + u32(0) + u32(7),
         "", "error: trojuhelnik 0 odkazuje na neexistujici vrchol 7"},
        {"title longer than the reader's buffer",
         field("IFS") + f32(1.0f) + field("m") + field(std::string(100, 'T')) + u32(0) +
             field("TRIANGLES") + u32(0),
         "", "error: retezec v souboru je delsi nez 100 bajtu"},
    };
    ScratchFile file;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const IfsReport report = inspectIfsFile(file.write(c.bytes));
        EXPECT_FALSE(report.loads);
        EXPECT_NE(report.header.problem.find(c.problem), std::string::npos)
            << report.header.problem;
        // Searching for an empty string succeeds in any text, so the check above proves nothing
        // for these cases and the problem is compared exactly.
        if (c.problem[0] == '\0') {
            EXPECT_EQ(report.header.problem, "");
        }
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix and leaves the rest of the line open.
        EXPECT_EQ(report.reason.rfind(c.reason, 0), 0u) << report.reason;
        const std::string text = formatIfsReport(report);
        EXPECT_NE(text.find("  viewer: would not load it: " + escapeBytes(report.reason)),
                  std::string::npos)
            << text;
    }
}

TEST(InspectIfs, PathsThatAreNoFileAreReported) {
    // One path does not exist and the other is a folder; both must count as not opened and give
    // the same reader's reason.
    for (const std::string& path :
         {std::string("/no/such/file.ifs"), fs::temp_directory_path().string()}) {
        SCOPED_TRACE(path);
        const IfsReport report = inspectIfsFile(path);
        EXPECT_FALSE(report.header.opened);
        EXPECT_EQ(report.header.problem.rfind("cannot open the file: ", 0), 0u);
        EXPECT_FALSE(report.loads);
        EXPECT_EQ(report.reason, "error: soubor nelze otevrit (existuje?)");
    }
}

// Cut at every length, a valid file yields the fields before the cut and nothing after,
// and a problem; it never loads.
TEST(InspectIfs, EveryTruncationIsReportedAsFarAsTheFileGoes) {
    const std::string valid = encodeIfs(smallModel());
    ScratchFile file;
    // Stops one byte short of the whole file, the only length that would load.
    for (size_t size = 0; size < valid.size(); ++size) {
        SCOPED_TRACE(size);
        const IfsReport report = inspectIfsFile(file.write(valid.substr(0, size)));
        const IfsHeader& h = report.header;
        EXPECT_FALSE(report.loads);
        EXPECT_FALSE(h.problem.empty());
        EXPECT_FALSE(h.trailingBytes.has_value());
        const bool present[] = {h.magic.has_value(),        h.version.has_value(),
                                h.name.has_value(),         h.vertexTitle.has_value(),
                                h.vertexCount.has_value(),  h.triangleTitle.has_value(),
                                h.triangleCount.has_value()};
        // A field may be present only if the one before it is, so the present fields form an
        // unbroken run from the magic onwards.
        for (size_t k = 1; k < std::size(present); ++k)
            EXPECT_TRUE(present[k - 1] || !present[k])
                << "field " << k << " without the one before";
    }
}

// Whatever the bytes, inspection ends with a verdict and its text holds no control byte.
TEST(InspectIfs, GarbageNeverBreaksTheInspection) {
    // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
    std::mt19937 random(12345);
    ScratchFile file;
    for (int round = 0; round < 300; ++round) {
        std::string bytes(random() % 200, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        // Some rounds start like an IFS file, so the later fields get garbage too.
        if (round % 2) bytes = headUpToVertexCount(bytes.substr(0, 20)) + bytes;
        const IfsReport report = inspectIfsFile(file.write(bytes));
        const std::string text = formatIfsReport(report);
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
        // would fail the comparison.
        for (char c : text) ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << text;
        EXPECT_NE(text.find("  viewer: "), std::string::npos);
    }
}

TEST(InspectIfs, StringFieldsAreShownEscapedAndCut) {
    struct Case {
        const char* name;
        std::string nameField;
        std::string shown;
    };
    // Reported sizes are the announced lengths, so they include a closing zero: "cube" as a field
    // is 5 bytes, and 1000 letters make 1001 although only the first SHOWN_STRING_BYTES appear.
    // The size also counts raw bytes, not escaped ones: the control byte case has six characters
    // and its zero, hence 7.
    const Case cases[] = {
        {"plain", field("cube"), "  name: \"cube\" (5 bytes)\n"},
        {"no closing zero byte", u32(4) + "cube",
         "  name: \"cube\" (4 bytes, no closing zero byte)\n"},
        {"control bytes and quotes", field("a\n\"b\"\x1b"),
         "  name: \"a\\x0a\\\"b\\\"\\x1b\" (7 bytes)\n"},
        {"longer than shown", field(std::string(1000, 'n')),
         "  name: \"" + std::string(SHOWN_STRING_BYTES, 'n') + "\"... (1001 bytes)\n"},
        {"empty", u32(0), "  name: \"\" (0 bytes, no closing zero byte)\n"},
    };
    ScratchFile file;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sections are empty and the rest of the file is well formed, so only the name field
        // differs between cases.
        const std::string bytes = field("IFS") + f32(1.0f) + c.nameField + field("VERTICES") +
                                  u32(0) + field("TRIANGLES") + u32(0);
        const std::string text = formatIfsReport(inspectIfsFile(file.write(bytes)));
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    }
}

}  // namespace
