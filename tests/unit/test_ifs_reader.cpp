// The IFS reader against valid and broken files: the exact console bytes, the result and
// what is left in the mesh. Every load also checks that no file descriptor stays open.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/ifs/ifs_writer.h"
#include "mesh_expectations.h"
#include "scene/mesh.h"
#include "unit/ifs_test_bytes.h"

namespace {

using namespace std::string_literals;

const std::string CANNOT_OPEN = "error: soubor nelze otevrit (existuje?)\n";
const std::string NOT_IFS = "Tohle neni IFS soubor";
const std::string TRUNCATED = "error: soubor konci predcasne, chybi data\n";
const std::string STRING_TOO_LONG = "error: retezec v souboru je delsi nez 100 bajtu\n";

// Console lines up to and including the name line, for a file named "m".
const std::string HEAD = "IFS\nverze: 1.0\nJmeno modelu: m\n";

size_t openDescriptorCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// A mesh that already holds arrays, a name and a placement, and a record of all of it,
// to show that a load which must leave the mesh untouched does so.
class PreparedMesh {
public:
    PreparedMesh() {
        mesh.allocateVertices(2);
        mesh.setVertex(0, 1, 2, 3);
        mesh.setVertex(1, 4, 5, 6);
        mesh.allocateTriangles(1);
        mesh.name = new char[4]{'o', 'l', 'd', '\0'};
        mesh.setPosition(1, 2, 3);
        mesh.setScale(7);
        before_ = {mesh.vertexCount, mesh.triangleCount, mesh.name, mesh.baseVertices,
                   mesh.worldVertices, mesh.cameraVertices, mesh.triangles};
    }

    void expectUntouched() const {
        EXPECT_EQ(mesh.vertexCount, before_.vertexCount);
        EXPECT_EQ(mesh.triangleCount, before_.triangleCount);
        EXPECT_EQ(mesh.name, before_.name);
        EXPECT_EQ(mesh.baseVertices, before_.baseVertices);
        EXPECT_EQ(mesh.worldVertices, before_.worldVertices);
        EXPECT_EQ(mesh.cameraVertices, before_.cameraVertices);
        EXPECT_EQ(mesh.triangles, before_.triangles);
        EXPECT_STREQ(mesh.name, "old");
        EXPECT_EQ(mesh.baseVertices[1].z, 6.0);
        EXPECT_EQ(mesh.worldVertices[1].z, 45.0);
        EXPECT_EQ(mesh.scale, 7.0);
    }

    Mesh mesh;

private:
    struct Snapshot {
        uint32_t vertexCount, triangleCount;
        const char* name;
        const Vector3 *baseVertices, *worldVertices, *cameraVertices;
        const int32_t* triangles;
    } before_{};
};

// A small valid file: magic, version, name "m", three vertices, one triangle.
IfsBytes withVertexSection(IfsBytes bytes) {
    return bytes.str("VERTICES").u32(3).vertex(0, 0, 0).vertex(1, 0, 0).vertex(0, 1, 0);
}

std::string smallFile() {
    return withVertexSection(IfsBytes().header("m")).str("TRIANGLES").u32(1).triangle(0, 1, 2).bytes();
}

const std::string SMALL_FILE_OUTPUT = HEAD + "Nacitam: 3 vrcholu!\nnacitam: 1 trojuhelniku!\n";

class IfsReader : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "ifs_reader_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(mkdtemp(buffer.data()), nullptr) << std::strerror(errno);
        dir_ = buffer.data();
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string write(const std::string& bytes, const std::string& file = "mesh.ifs") {
        const std::string path = dir_ + "/" + file;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << path;
        return path;
    }

    struct Load {
        int result;
        std::string output;
    };

    static Load load(Mesh& mesh, const std::string& path) {
        const size_t descriptors = openDescriptorCount();
        testing::internal::CaptureStdout();
        const int result = mesh.loadIfs(path.c_str());
        Load done{result, testing::internal::GetCapturedStdout()};
        EXPECT_EQ(openDescriptorCount(), descriptors) << "the reader left a file open";
        return done;
    }

    std::string dir_;
};

TEST_F(IfsReader, ReadsAnEightVertexTwelveTriangleFile) {
    std::vector<std::array<float, 3>> vertices;
    for (int i = 0; i < 8; ++i)
        vertices.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
    vertices[0] = {0.1f, -2.5f, 1e-3f};
    vertices[7] = {3.4028235e38f, -0.0f, 1e-45f};  // largest, negative zero, smallest subnormal
    std::vector<std::array<int32_t, 3>> triangles;
    for (int k = 0; k < 12; ++k) triangles.push_back({k % 8, (k + 3) % 8, (k * 5 + 7) % 8});

    IfsBytes bytes;
    bytes.header("cube").str("VERTICES").u32(8);
    for (const auto& v : vertices) bytes.vertex(v[0], v[1], v[2]);
    bytes.str("TRIANGLES").u32(12);
    for (const auto& t : triangles) bytes.triangle(t[0], t[1], t[2]);
    bytes.raw("bytes after the last triangle are not read");

    Mesh mesh;
    const Load done = load(mesh, write(bytes.bytes()));
    EXPECT_EQ(done.result, 0);
    EXPECT_EQ(done.output,
              "IFS\nverze: 1.0\nJmeno modelu: cube\nNacitam: 8 vrcholu!\n"
              "nacitam: 12 trojuhelniku!\n");

    ASSERT_EQ(mesh.vertexCount, 8u);
    ASSERT_EQ(mesh.triangleCount, 12u);
    EXPECT_STREQ(mesh.name, "cube");
    EXPECT_NE(mesh.worldVertices, nullptr);
    EXPECT_NE(mesh.cameraVertices, nullptr);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Widened exactly, compared as bit patterns so that -0 and subnormals count.
        const double expected[3] = {vertices[i][0], vertices[i][1], vertices[i][2]};
        EXPECT_EQ(0, std::memcmp(&mesh.baseVertices[i], expected, sizeof expected));
    }
    EXPECT_NE(mesh.baseVertices[0].x, 0.1);
    EXPECT_EQ(mesh.baseVertices[0].x, 0.100000001490116119384765625);
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(mesh.triangles[3 * k], triangles[k][0]);
        EXPECT_EQ(mesh.triangles[3 * k + 1], triangles[k][1]);
        EXPECT_EQ(mesh.triangles[3 * k + 2], triangles[k][2]);
    }
    // The scene set-up then places the mesh.
    mesh.setScale(100.0);
    EXPECT_EQ(mesh.worldVertices[1].x, 100.0);
}

// Variations that are still valid files; only the console output differs.
TEST_F(IfsReader, AcceptsUnusualButValidFields) {
    const std::string tail = "Nacitam: 0 vrcholu!\nnacitam: 0 trojuhelniku!\n";
    auto emptyModel = [](IfsBytes bytes) {
        return bytes.str("VERTICES").u32(0).str("TRIANGLES").u32(0).bytes();
    };
    const std::string title100 = std::string(99, 't') + '\0';
    struct Case {
        const char* what;
        std::string bytes, output;
    } cases[] = {
        {"counts 0 and 0", emptyModel(IfsBytes().header("m")), HEAD + tail},
        {"magic of 6 bytes, two after the zero", emptyModel(IfsBytes().counted("IFS\0xy"s).f32(1).str("m")),
         HEAD + tail},
        {"magic of 100 bytes", emptyModel(IfsBytes().counted("IFS\0"s + std::string(96, 'x')).f32(1).str("m")),
         HEAD + tail},
        {"version is printed, not examined", emptyModel(IfsBytes().header("m", 3.5f)),
         "IFS\nverze: 3.5\nJmeno modelu: m\n" + tail},
        {"empty name", emptyModel(IfsBytes().header("")), "IFS\nverze: 1.0\nJmeno modelu: \n" + tail},
        {"name of zero bytes", emptyModel(IfsBytes().str("IFS").f32(1).counted("")),
         "IFS\nverze: 1.0\nJmeno modelu: \n" + tail},
        {"name without a zero byte", emptyModel(IfsBytes().str("IFS").f32(1).counted("abc")),
         "IFS\nverze: 1.0\nJmeno modelu: abc\n" + tail},
        {"name printed up to its first zero", emptyModel(IfsBytes().str("IFS").f32(1).counted("ab\0cd\0"s)),
         "IFS\nverze: 1.0\nJmeno modelu: ab\n" + tail},
        // A control character could move the terminal's cursor or start an escape sequence;
        // the mesh keeps the name as the file has it.
        {"control characters shown as ?", emptyModel(IfsBytes().header("a\nb\x1b[2J\r\x7f\tc")),
         "IFS\nverze: 1.0\nJmeno modelu: a?b?[2J???c\n" + tail},
        {"UTF-8 and other high bytes as they are",
         emptyModel(IfsBytes().header("\xc5\xbeluv\xc3\xbd k\xc5\xaf\xc5\x88 \xa0\xe9\xff")),
         "IFS\nverze: 1.0\nJmeno modelu: \xc5\xbeluv\xc3\xbd k\xc5\xaf\xc5\x88 \xa0\xe9\xff\n" + tail},
        // 0x9B opens a control sequence on an 8-bit terminal, U+009B on some UTF-8 ones;
        // a continuation byte of the same value inside a character is no control.
        {"C1 controls shown as ?, as bytes and as characters",
         emptyModel(IfsBytes().header("\x9b" "31m\x80 \xc2\x9b" "2J \xc2\x85 \xc4\x8d\xc2\xa0")),
         "IFS\nverze: 1.0\nJmeno modelu: ?31m? ?2J ? \xc4\x8d\xc2\xa0\n" + tail},
        {"section titles of exactly 100 bytes",
         IfsBytes().header("m").counted(title100).u32(0).counted(title100).u32(0).bytes(), HEAD + tail},
        {"section titles of 0 bytes", IfsBytes().header("m").counted("").u32(0).counted("").u32(0).bytes(),
         HEAD + tail},
        {"section titles without zero bytes",
         IfsBytes().header("m").counted(std::string(100, 'v')).u32(0).counted("T").u32(0).bytes(), HEAD + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh mesh;
        const Load done = load(mesh, write(c.bytes));
        EXPECT_EQ(done.result, 0);
        EXPECT_EQ(done.output, c.output);
        EXPECT_EQ(mesh.vertexCount, 0u);
        EXPECT_EQ(mesh.triangleCount, 0u);
        EXPECT_NE(mesh.name, nullptr);
    }
}

TEST_F(IfsReader, NameWithoutZeroByteIsStoredTerminated) {
    Mesh mesh;
    const std::string bytes =
        IfsBytes().str("IFS").f32(1).counted("abc").str("V").u32(0).str("T").u32(0).bytes();
    ASSERT_EQ(load(mesh, write(bytes)).result, 0);
    EXPECT_STREQ(mesh.name, "abc");
}

// A wrong magic string is echoed up to its first zero byte (or its end), then refused;
// the mesh keeps everything it had.
TEST_F(IfsReader, RefusesAWrongMagicString) {
    struct Case {
        const char* what;
        std::string magic, echo;
    } cases[] = {
        {"IFT", "IFT\0"s, "IFT\n"},
        {"IFS without its zero byte", "IFS", "IFS\n"},
        {"lower case", "ifs\0"s, "ifs\n"},
        {"a fourth letter", "IFSX", "IFSX\n"},
        {"zero byte first", "\0IFS"s, "\n"},
        {"empty", "", "\n"},
        {"100 bytes without a zero", std::string(100, 'A'), std::string(100, 'A') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = withVertexSection(IfsBytes().counted(c.magic).f32(1).str("m"))
                                      .str("TRIANGLES").u32(1).triangle(0, 1, 2).bytes();
        PreparedMesh prepared;
        const Load done = load(prepared.mesh, write(bytes));
        EXPECT_EQ(done.result, -1);
        EXPECT_EQ(done.output, c.echo + NOT_IFS);
        prepared.expectUntouched();
    }
}

// A FIFO without a writer is refused at once, not waited on (a hang ends the test by alarm).
TEST_F(IfsReader, RefusesAPathThatCannotBeOpened) {
    std::filesystem::create_directory(dir_ + "/folder.ifs");
    ASSERT_EQ(mkfifo((dir_ + "/fifo.ifs").c_str(), 0600), 0) << std::strerror(errno);
    const std::string paths[] = {dir_ + "/missing.ifs", dir_ + "/folder.ifs", "",
                                 dir_ + "/no/such/folder/m.ifs", dir_ + "/fifo.ifs", "/dev/null"};
    alarm(30);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        PreparedMesh prepared;
        const Load done = load(prepared.mesh, path);
        EXPECT_EQ(done.result, -1);
        EXPECT_EQ(done.output, CANNOT_OPEN);
        prepared.expectUntouched();
    }
    alarm(0);
}

// Every prefix of a valid file is refused with a message naming the problem, and leaves
// nothing allocated. The layout of the 101-byte file:
//   0 magic length, 4 magic, 8 version, 12 name length, 16 name, 18 vertex title length,
//   22 vertex title, 31 vertex count, 35 vertices, 71 triangle title length,
//   75 triangle title, 85 triangle count, 89 triangle, 101 end.
TEST_F(IfsReader, RefusesEveryTruncationOfAValidFile) {
    const std::string file = smallFile();
    ASSERT_EQ(file.size(), 101u);
    {
        Mesh whole;
        const Load done = load(whole, write(file));
        ASSERT_EQ(done.result, 0);
        ASSERT_EQ(done.output, SMALL_FILE_OUTPUT);
    }
    const std::string named = HEAD;
    const std::string counted = named + "Nacitam: 3 vrcholu!\n";
    struct Range {
        size_t from, to;  // prefix lengths from <= n < to
        std::string output;
    } ranges[] = {
        {0, 8, TRUNCATED},
        {8, 12, "IFS\n" + TRUNCATED},
        {12, 16, "IFS\nverze: 1.0\n" + TRUNCATED},
        {16, 18, "IFS\nverze: 1.0\nerror: jmeno modelu (2 bajtu) je delsi nez zbytek souboru\n"},
        {18, 35, named + TRUNCATED},
        {35, 71, named + "error: pocet vrcholu 3 se do souboru nevejde\n"},
        {71, 89, counted + TRUNCATED},
        {89, 101, counted + "error: pocet trojuhelniku 1 se do souboru nevejde\n"},
    };
    size_t covered = 0;
    for (const Range& range : ranges) {
        ASSERT_EQ(range.from, covered);
        for (size_t n = range.from; n < range.to; ++n) {
            SCOPED_TRACE(testing::Message() << "prefix of " << n << " bytes");
            Mesh mesh;
            const Load done = load(mesh, write(file.substr(0, n)));
            EXPECT_EQ(done.result, -1);
            EXPECT_EQ(done.output, range.output);
            expectEmpty(mesh);
        }
        covered = range.to;
    }
    EXPECT_EQ(covered, file.size());
}

// Fields that announce more than the file holds, or more than the reader takes, and
// corners outside the vertex list. All are refused with the mesh left empty; the huge
// counts are refused from the file size, before anything is allocated for them.
TEST_F(IfsReader, RefusesMalformedFields) {
    const std::string counted = HEAD + "Nacitam: 3 vrcholu!\n";
    const std::string oneTriangle = counted + "nacitam: 1 trojuhelniku!\n";
    auto withTriangles = [](uint32_t count, std::vector<std::array<int32_t, 3>> corners) {
        IfsBytes bytes = withVertexSection(IfsBytes().header("m")).str("TRIANGLES").u32(count);
        for (const auto& t : corners) bytes.triangle(t[0], t[1], t[2]);
        return bytes.bytes();
    };
    const std::string title101 = std::string(100, 't') + '\0';
    struct Case {
        const char* what;
        std::string bytes, output;
    } cases[] = {
        {"magic of 101 bytes", IfsBytes().counted("IFS\0"s + std::string(97, 'x')).f32(1).str("m").bytes(),
         STRING_TOO_LONG},
        {"magic length 0xFFFFFFFF", IfsBytes().u32(0xFFFFFFFF).str("IFS").bytes(), STRING_TOO_LONG},
        {"vertex title of 101 bytes", IfsBytes().header("m").counted(title101).u32(0).str("T").u32(0).bytes(),
         HEAD + STRING_TOO_LONG},
        {"triangle title of 101 bytes",
         withVertexSection(IfsBytes().header("m")).counted(title101).u32(0).bytes(),
         counted + STRING_TOO_LONG},
        {"name longer than the rest of the file", IfsBytes().str("IFS").f32(1).u32(1000).raw("short").bytes(),
         "IFS\nverze: 1.0\nerror: jmeno modelu (1000 bajtu) je delsi nez zbytek souboru\n"},
        {"name length 0xFFFFFFFF", IfsBytes().str("IFS").f32(1).u32(0xFFFFFFFF).str("m").bytes(),
         "IFS\nverze: 1.0\nerror: jmeno modelu (4294967295 bajtu) je delsi nez zbytek souboru\n"},
        {"vertex count 0xFFFFFFFF", IfsBytes().header("m").str("V").u32(0xFFFFFFFF).vertex(1, 2, 3).bytes(),
         HEAD + "error: pocet vrcholu 4294967295 se do souboru nevejde\n"},
        // 12 times this count wraps to 8 in 32 bits, which would seem to fit.
        {"vertex count 0x15555556", IfsBytes().header("m").str("V").u32(0x15555556).vertex(1, 2, 3).bytes(),
         HEAD + "error: pocet vrcholu 357913942 se do souboru nevejde\n"},
        {"vertex count one more than the data",
         IfsBytes().header("m").str("V").u32(2).vertex(1, 2, 3).bytes(),
         HEAD + "error: pocet vrcholu 2 se do souboru nevejde\n"},
        {"triangle count 0xFFFFFFFF", withTriangles(0xFFFFFFFF, {{0, 1, 2}}),
         counted + "error: pocet trojuhelniku 4294967295 se do souboru nevejde\n"},
        {"triangle count 0x15555556", withTriangles(0x15555556, {{0, 1, 2}}),
         counted + "error: pocet trojuhelniku 357913942 se do souboru nevejde\n"},
        {"triangle count one more than the data", withTriangles(2, {{0, 1, 2}}),
         counted + "error: pocet trojuhelniku 2 se do souboru nevejde\n"},
        {"corner -1", withTriangles(1, {{0, -1, 2}}),
         oneTriangle + "error: trojuhelnik 0 odkazuje na neexistujici vrchol -1\n"},
        {"corner INT_MIN", withTriangles(1, {{INT_MIN, 1, 2}}),
         oneTriangle + "error: trojuhelnik 0 odkazuje na neexistujici vrchol -2147483648\n"},
        {"corner equal to the vertex count", withTriangles(1, {{0, 1, 3}}),
         oneTriangle + "error: trojuhelnik 0 odkazuje na neexistujici vrchol 3\n"},
        {"corner INT_MAX in the second triangle", withTriangles(2, {{0, 1, 2}, {2, INT_MAX, 0}}),
         counted + "nacitam: 2 trojuhelniku!\n" +
             "error: trojuhelnik 1 odkazuje na neexistujici vrchol 2147483647\n"},
        {"any corner when there are no vertices",
         IfsBytes().header("m").str("V").u32(0).str("T").u32(1).triangle(0, 0, 0).bytes(),
         HEAD + "Nacitam: 0 vrcholu!\nnacitam: 1 trojuhelniku!\n" +
             "error: trojuhelnik 0 odkazuje na neexistujici vrchol 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh mesh;
        const Load done = load(mesh, write(c.bytes));
        EXPECT_EQ(done.result, -1);
        EXPECT_EQ(done.output, c.output);
        expectEmpty(mesh);
    }
}

// Vertices and triangles arrive in chunks; a model just over one chunk shows that the
// second chunk lands at the right place and that an index error there names its triangle.
TEST_F(IfsReader, ReadsPastTheFirstChunk) {
    constexpr int32_t count = 4097;
    auto build = [](int32_t badTriangle) {
        IfsBytes bytes;
        bytes.header("big").str("VERTICES").u32(count);
        for (int32_t i = 0; i < count; ++i)
            bytes.vertex(static_cast<float>(i), static_cast<float>(-i), static_cast<float>(i) * 0.5f);
        bytes.str("TRIANGLES").u32(count);
        for (int32_t k = 0; k < count; ++k)
            bytes.triangle(k, (k + 1) % count, k == badTriangle ? count : (k + 2) % count);
        return bytes.bytes();
    };
    const std::string lines =
        "IFS\nverze: 1.0\nJmeno modelu: big\nNacitam: 4097 vrcholu!\nnacitam: 4097 trojuhelniku!\n";

    Mesh mesh;
    const Load done = load(mesh, write(build(-1)));
    ASSERT_EQ(done.result, 0);
    EXPECT_EQ(done.output, lines);
    for (int32_t i : {0, 4095, 4096}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mesh.baseVertices[i].x, i);
        EXPECT_EQ(mesh.baseVertices[i].y, -i);
        EXPECT_EQ(mesh.baseVertices[i].z, i * 0.5);
        EXPECT_EQ(mesh.triangles[3 * i], i);
        EXPECT_EQ(mesh.triangles[3 * i + 1], (i + 1) % count);
        EXPECT_EQ(mesh.triangles[3 * i + 2], (i + 2) % count);
    }

    Mesh broken;
    const Load refused = load(broken, write(build(4096), "broken.ifs"));
    EXPECT_EQ(refused.result, -1);
    EXPECT_EQ(refused.output, lines + "error: trojuhelnik 4096 odkazuje na neexistujici vrchol 4097\n");
    expectEmpty(broken);
}

// A second load replaces the first; a failed one leaves the mesh empty. The leak checker
// of the sanitizer build reports any array or name that is dropped instead of given back.
TEST_F(IfsReader, LoadingAgainReplacesOrEmptiesTheMesh) {
    Mesh mesh;
    ASSERT_EQ(load(mesh, write(smallFile())).result, 0);
    const std::string other = IfsBytes().header("two").str("V").u32(1).vertex(9, 8, 7)
                                  .str("T").u32(1).triangle(0, 0, 0).bytes();
    ASSERT_EQ(load(mesh, write(other, "two.ifs")).result, 0);
    EXPECT_STREQ(mesh.name, "two");
    EXPECT_EQ(mesh.vertexCount, 1u);
    EXPECT_EQ(mesh.baseVertices[0].x, 9.0);

    const std::string file = smallFile();
    const Load done = load(mesh, write(file.substr(0, file.size() - 1), "cut.ifs"));
    EXPECT_EQ(done.result, -1);
    expectEmpty(mesh);
}

// A file written in pieces holds the bytes written whole, whichever side of a piece's end
// its counts fall on.
TEST(IfsWriter, PiecesMakeTheWholeFile) {
    for (const size_t count : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{140000}}) {
        SCOPED_TRACE(count);
        IfsModel model{"pieces", {}, {}};
        for (size_t i = 0; i < count; ++i) {
            model.vertices.push_back({static_cast<float>(i), 0.5f, -1.0f});
            model.triangles.push_back({static_cast<int32_t>(i), 0, 1});
        }
        std::string pieces;
        size_t calls = 0;
        ASSERT_TRUE(encodeIfsPieces(model, [&](const char* data, size_t size) {
            pieces.append(data, size);
            ++calls;
            return size > 0;
        }));
        EXPECT_TRUE(pieces == encodeIfs(model)) << pieces.size();
        EXPECT_LE(calls, 2 + 2 * count / 65536);
        EXPECT_FALSE(encodeIfsPieces(model, [](const char*, size_t) { return false; }));
    }
}

}  // namespace
