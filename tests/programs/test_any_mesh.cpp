// Any mesh file straight from the command line: ifsrender draws a foreign file exactly as
// the IFS file ifsconvert writes from it, ifsinfo names a foreign file for what its bytes
// are, and ifsview refuses a file it cannot load with one line before any window.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "io/ifs/ifs_writer.h"
#include "scan/scan_mesh.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

namespace {

const std::string IFSCONVERT = IFSCONVERT_PATH;
const std::string IFSINFO = IFSINFO_PATH;
const std::string IFSVIEW = IFSVIEW_PATH;
const std::string IFSRENDER = IFSRENDER_PATH;

// The square of side 2 about the origin, front towards +z (counter-clockwise), as the
// usual right-handed formats hold it.
const std::string SQUARE_OBJ = "o square\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n";
const std::string SQUARE_ASCII_STL =
    "solid square\n"
    " facet normal 0 0 1\n  outer loop\n   vertex -1 -1 0\n   vertex 1 -1 0\n   vertex 1 1 0\n"
    "  endloop\n endfacet\n"
    " facet normal 0 0 1\n  outer loop\n   vertex -1 -1 0\n   vertex 1 1 0\n   vertex -1 1 0\n"
    "  endloop\n endfacet\n"
    "endsolid square\n";
const std::string TETRA_PLY =
    "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
    "property float z\nelement face 4\nproperty list uchar int vertex_indices\nend_header\n"
    "0 0 1\n1 0 -1\n-1 0.5 -1\n0 -1 0\n3 0 1 2\n3 0 3 1\n3 1 3 2\n3 2 3 0\n";
const std::string TETRA_OFF = "OFF\n4 4 0\n0 0 1\n1 0 -1\n-1 0.5 -1\n0 -1 0\n"
                              "3 0 1 2\n3 0 3 1\n3 1 3 2\n3 2 3 0\n";

void putU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
}
void putF32(std::string& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putU32(out, bits);
}

// Binary STL: a header that names nothing (no "solid"), so only the size tells it.
std::string binaryStl(const std::vector<std::array<float, 9>>& triangles) {
    std::string out(80, 'x');
    putU32(out, static_cast<uint32_t>(triangles.size()));
    for (const auto& t : triangles) {
        for (int i = 0; i < 3; ++i) putF32(out, 0.0f);
        for (float c : t) putF32(out, c);
        out += std::string(2, '\0');
    }
    return out;
}

// A model as OBJ text, floats written so that they read back to the same bits.
std::string objText(const IfsModel& model) {
    std::string out;
    char line[128];
    for (const auto& v : model.vertices) {
        std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", v[0], v[1], v[2]);
        out += line;
    }
    for (const auto& t : model.triangles) {
        std::snprintf(line, sizeof line, "f %d %d %d\n", t[0] + 1, t[1] + 1, t[2] + 1);
        out += line;
    }
    return out;
}

struct ForeignMesh {
    const char* file;
    std::string bytes;
};

void PrintTo(const ForeignMesh& mesh, std::ostream* out) { *out << mesh.file; }

// What each run asks for; DIR/ is the run's own folder.
struct RenderMode {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> outputs;
};

std::vector<std::string> inFolder(const std::vector<std::string>& args, const std::string& dir) {
    std::vector<std::string> out;
    for (std::string arg : args) {
        if (arg.rfind("DIR/", 0) == 0) arg = dir + arg.substr(3);
        out.push_back(arg);
    }
    return out;
}

class ForeignRenderTest : public testing::TestWithParam<ForeignMesh> {};

TEST_P(ForeignRenderTest, FramesEqualTheConvertedFiles) {
    const ForeignMesh& mesh = GetParam();
    ScratchFolder folder("any_mesh");
    const std::string foreign = folder.write(mesh.file, mesh.bytes);
    const std::string converted = folder.file("converted.ifs");
    const Outcome conversion = runProgram(IFSCONVERT, {foreign, converted});
    ASSERT_EQ(conversion.exitCode, 0) << conversion.err;

    const RenderMode modes[] = {
        {"single", {"--out", "DIR/f.png", "--depth", "DIR/d.u32", "--keys", "w*20,left+up*6"},
         {"f.png", "d.u32"}},
        {"threads", {"--out", "DIR/f.png", "--keys", "s*4,right*9", "--threads", "3"}, {"f.png"}},
        {"sequence",
         {"--sequence", "DIR/s%d.png", "--depth-sequence", "DIR/s%d.u32", "--orbit", "40",
          "--frames", "4", "--jobs", "2"},
         {"s1.png", "s4.png", "s4.u32"}},
    };
    for (const RenderMode& mode : modes) {
        SCOPED_TRACE(mode.name);
        std::vector<std::string> bytes[2];
        int run = 0;
        for (const std::string& input : {foreign, converted}) {
            ScratchFolder out("any_mesh_out");
            std::vector<std::string> args{input};
            for (const std::string& arg : inFolder(mode.args, out.path())) args.push_back(arg);
            const Outcome outcome = runProgram(IFSRENDER, args);
            ASSERT_EQ(outcome.exitCode, 0) << input << ": " << outcome.err;
            EXPECT_EQ(outcome.err, "");
            for (const std::string& name : mode.outputs) bytes[run].push_back(readFile(out.file(name)));
            ++run;
        }
        ASSERT_EQ(bytes[0].size(), mode.outputs.size());
        for (size_t i = 0; i < mode.outputs.size(); ++i) {
            EXPECT_FALSE(bytes[0][i].empty()) << mode.outputs[i];
            EXPECT_TRUE(bytes[0][i] == bytes[1][i]) << mode.outputs[i] << " differs";
        }
    }
}

std::vector<ForeignMesh> foreignMeshes() {
    return {
        {"square.obj", SQUARE_OBJ},
        {"my square.stl", SQUARE_ASCII_STL},
        {"binary.stl", binaryStl({{-1, -1, 0, 1, -1, 0, 1, 1, 0}, {-1, -1, 0, 1, 1, 0, -1, 1, 0}})},
        {"tetra.ply", TETRA_PLY},
        {"tetra.off", TETRA_OFF},
        // Tens of thousands of small triangles in scattered order, as a scan holds them.
        {"scan.obj", objText(makeScanMesh(TriangleOrder::Scattered))},
    };
}

INSTANTIATE_TEST_SUITE_P(AnyMesh, ForeignRenderTest, testing::ValuesIn(foreignMeshes()),
                         [](const testing::TestParamInfo<ForeignMesh>& info) {
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// ifsinfo judges a file by its bytes: the name neither makes nor hides a format.
TEST(AnyMeshNotIfs, IfsinfoNamesTheFormatOfTheBytes) {
    ScratchFolder folder("not_ifs");
    const struct {
        const char* file;
        std::string bytes;
        const char* format;  // nullptr: no format claims it, the IFS report as before
    } cases[] = {
        {"duck.obj", SQUARE_OBJ, "Wavefront OBJ"},
        {"duck.ifs", SQUARE_OBJ, "Wavefront OBJ"},
        {"part.bin", SQUARE_ASCII_STL, "STL"},
        {"part.obj", binaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}}), "STL"},
        {"tetra", TETRA_PLY, "PLY"},
        {"tetra.stl", TETRA_OFF, "OFF"},
        {"notes.obj", "plain words, nothing of a mesh in them\n", nullptr},
        {"short.stl", binaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}}).substr(0, 120), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = folder.write(c.file, c.bytes);
        const Outcome outcome = runProgram(IFSINFO, {path});
        EXPECT_EQ(outcome.exitCode, 1);
        if (c.format) {
            EXPECT_EQ(outcome.err, "ifsinfo: " + path + ": not an IFS file (it looks like " +
                                       c.format + "); ifsconvert reads it\n");
            EXPECT_EQ(outcome.out, "");
        } else {
            EXPECT_EQ(outcome.err.find("looks like"), std::string::npos) << outcome.err;
            EXPECT_NE(outcome.out.find("would not load it"), std::string::npos) << outcome.out;
        }
    }
    // An IFS file is an IFS file whatever it is called.
    IfsModel square{"sq", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}}, {{0, 2, 1}}};
    ASSERT_TRUE(writeIfsFile(folder.file("sq.obj"), square));
    const Outcome ifs = runProgram(IFSINFO, {folder.file("sq.obj")});
    EXPECT_EQ(ifs.exitCode, 0) << ifs.err;
    EXPECT_NE(ifs.out.find("viewer: loads it"), std::string::npos) << ifs.out;
}

#ifdef HOSTILE_SNIFFER_PATH
// A sniffer's child taken over (code preloaded, as an attacker's file would run it) claims
// a format named by escape sequences: a short name is printed escaped, a long one (the
// audit sent 50 MB) is refused as it is announced, and nothing raw reaches the terminal.
TEST(AnyMeshNotIfs, AHostileSniffersFormatNameIsBoundedAndEscaped) {
    ScratchFolder folder("not_ifs");
    const std::string path = folder.write("duck.obj", SQUARE_OBJ);
    const struct {
        const char* bytes;
        const char* said;  // in the line; "" for the IFS report as for no format
    } cases[] = {
        {"60", "(it looks like \\x1b]0;PWNED\\x07\\xc2\\x9b\\x1b]0;PWNED\\x07"},
        {"50000000", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        setenv("LD_PRELOAD", HOSTILE_SNIFFER_PATH, 1);
        setenv("HOSTILE_FORMAT_BYTES", c.bytes, 1);
        const Outcome outcome = runProgram(IFSINFO, {path});
        unsetenv("LD_PRELOAD");
        unsetenv("HOSTILE_FORMAT_BYTES");
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_LT(outcome.out.size() + outcome.err.size(), 2000u);
        if (*c.said) {
            EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        } else {
            EXPECT_EQ(outcome.err.find("looks like"), std::string::npos) << outcome.err;
        }
        for (const std::string& text : {outcome.out, outcome.err})
            for (const char c : text)
                EXPECT_TRUE((c >= 0x20 && c < 0x7f) || c == '\n') << "a raw byte " << int(c);
    }
}
#endif

// A file on the viewer's command line that does not load: one line, status 1, and
// nothing on the console (no SDL, no prompt, no pause).
TEST(AnyMeshViewer, FileThatCannotLoadEndsWithOneLine) {
    ScratchFolder folder("viewer_file");
    std::string truncated = encodeIfs({"t", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}});
    truncated.resize(truncated.size() - 5);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {folder.file("missing.obj"), "soubor nelze otevrit (existuje?)"},
        {folder.write("notes.txt", "plain words, nothing of a mesh in them\n"),
         "not an IFS file, nor a mesh in a format ifsconvert reads"},
        {folder.write("cut.ifs", truncated), "pocet trojuhelniku 1 se do souboru nevejde"},
        {folder.path(), "soubor nelze otevrit (existuje?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Outcome outcome = runProgram(IFSVIEW, {c.path});
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "ifsview: " + c.path + ": " + c.reason + "\n");
    }
    const Outcome usage = runProgram(IFSVIEW, {"a.ifs", "b.ifs"});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_EQ(usage.err,
              "ifsview: more than one FILE given: 'a.ifs' and 'b.ifs'\n"
              "Try 'ifsview --help' for more information.\n");
}

// --max-memory reaches the import of both programs that draw a foreign file.
TEST(AnyMeshLimits, MaxMemoryBoundsTheImport) {
#ifdef SANITIZED_PROGRAMS
    GTEST_SKIP() << "the sanitizers need the whole address space";
#endif
    ScratchFolder folder("any_mesh_limits");
    std::string obj;
    char line[64];
    for (int i = 0; i < 200000; ++i) {
        std::snprintf(line, sizeof line, "v %d %d %d\n", i % 97, i % 89, i % 83);
        obj += line;
    }
    for (int i = 1; i + 2 <= 200000; i += 3) {
        std::snprintf(line, sizeof line, "f %d %d %d\n", i, i + 1, i + 2);
        obj += line;
    }
    const std::string path = folder.write("big.obj", obj);
    const std::string reason = path + ": cannot read: memory limit of 64 MiB exceeded\n";
    const Outcome render =
        runProgram(IFSRENDER, {"--max-memory", "64", path, "--out", folder.file("f.png")});
    EXPECT_EQ(render.exitCode, 1);
    EXPECT_EQ(render.err, "ifsrender: " + reason);
    // Bounded: a viewer that loaded the mesh would draw it until stopped.
    const Outcome view = runProgram("/usr/bin/timeout", {"60", IFSVIEW, "--max-memory=64", path});
    EXPECT_EQ(view.exitCode, 1);
    EXPECT_EQ(view.err, "ifsview: " + reason);
    EXPECT_EQ(view.out, "");
}

}  // namespace
