// ifsconvert and ifsinfo run as programs: exit status, standard output and error, the files
// they leave behind; and ifsrender's picture of a converted model.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "io/ifs/ifs_writer.h"
#include "scene/mesh.h"
#include "support/run_program.h"
#include "support/gltf_with_buffer.h"
#include "support/quiet_reader.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// The trailing slash lets tests build a path by plain concatenation, as in MODELS + "OBJ/box.obj".
// The fixture's SetUp checks that the folder exists.
const std::string MODELS = "/usr/share/assimp/models/";
const std::string IFSCONVERT = IFSCONVERT_PATH;
const std::string IFSINFO = IFSINFO_PATH;
const std::string IFSVIEW = IFSVIEW_PATH;

// Runs the program with no standard input; memoryLimit, when not 0, caps its address space.
Outcome run(const std::string& program, const std::vector<std::string>& args,
            rlim_t memoryLimit = 0) {
    ChildSetup setup;
    setup.memoryLimit = memoryLimit;
    return runProgram(program, args, setup);
}

// Exit status 1 and exactly one line on standard error, from the named program.
void expectCleanRefusal(const Outcome& outcome, const std::string& program) {
    EXPECT_EQ(outcome.exitCode, 1) << "signal " << outcome.signal;
    // One newline here and a newline as the last character below together mean one complete line.
    // The count alone would also accept a line followed by unfinished text.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    // rfind with position 0 can match only at the start of the text, so this is a prefix test: the
    // line has to begin with the program's name and a colon.
    EXPECT_EQ(outcome.err.rfind(program + ": ", 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.err.back(), '\n');
}

// Exit status 2, the reason and the pointer to --help on standard error, nothing else.
void expectUsageError(const Outcome& outcome, const std::string& program) {
    EXPECT_EQ(outcome.exitCode, 2) << "signal " << outcome.signal;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.rfind(program + ": ", 0), 0u) << outcome.err;
    // The leading newline closes the line with the reason and the trailing one closes the pointer
    // to --help. That makes two in all, so the count of 2 below also keeps the reason to a single
    // line.
    const std::string tail = "\nTry '" + program + " --help' for more information.\n";
    // The size has to be checked before the subtraction below. For an output shorter than the tail
    // the unsigned difference would wrap round and substr would throw. ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_GE(outcome.err.size(), tail.size()) << outcome.err;
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - tail.size()), tail) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 2) << outcome.err;
}

// Runs the program with its standard output a pipe that is read to the end.
Outcome runPiped(const std::string& program, const std::vector<std::string>& args) {
    // The strings in words own the characters that argv points to. The pointers are taken only
    // once words is complete, because a growing vector moves its strings and would leave earlier
    // pointers dangling. execv needs the closing null pointer.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int fds[2];
    Outcome outcome;
    if (pipe(fds) != 0) return outcome;
    // Everything that allocates is done before the fork, so the child only rearranges descriptors
    // and calls execv. Standard error is not redirected: it goes wherever the test's own goes, and
    // Outcome::err is not filled in here.
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the flushing of stdio
        // buffers that the child copied from the test process; 127 is the status shells use for a
        // command they cannot run.
        _exit(127);
    }
    // The parent has to give up its own copy of the write end. While any writer is open, read
    // waits for more instead of reporting the end, and the loop below would never finish.
    close(fds[1]);
    char buffer[65536];
    // The pipe is drained before waitpid. A pipe holds a limited amount, so a child with a larger
    // picture blocks until someone reads, and waiting for its exit first would leave both sides
    // stuck.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) outcome.out.append(buffer, n);
    close(fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return outcome;
    // A child ended by a signal has no exit status, so exitCode then keeps the value it has in a
    // fresh Outcome.
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    return outcome;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class Programs : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so missing models show
    // up as one clear message and not as a string of failed conversions.
    void SetUp() override {
        ASSERT_TRUE(fs::is_directory(MODELS)) << MODELS << " is missing: install assimp-testmodels";
    }
};

TEST_F(Programs, IfsconvertConvertsRealFilesAndSaysWhatItDid) {
    struct Case {
        const char* input;
        const char* counts;  // the lines with the counts, as printed
        bool woundInward = false;  // the one warning line expected
    };
    const Case cases[] = {
        {"OBJ/box.obj", "  vertices: 8\n  triangles: 12\n  dropped: 0 points, 0 lines\n"},
        {"PLY/cube_binary.ply", "  vertices: 8\n  triangles: 12\n  dropped: 0 points, 0 lines\n"},
        {"STL/sphereWithHole.stl",
         "  vertices: 146\n  triangles: 285\n  dropped: 0 points, 0 lines\n"},
        {"OFF/Wuson.off", "  vertices: 2117\n  triangles: 3732\n  dropped: 0 points, 0 lines\n",
         true},
        {"OBJ/testmixed.obj", "  vertices: 8\n  triangles: 12\n  dropped: 24 points, 18 lines\n"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string output = folder.file("out.ifs");
        const Outcome outcome = run(IFSCONVERT, {MODELS + c.input, output});
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(contains(outcome.err, "ifsconvert: warning: "), c.woundInward) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), c.woundInward ? 1 : 0);
        EXPECT_TRUE(contains(outcome.out, c.counts)) << outcome.out;
        EXPECT_TRUE(contains(outcome.out, "  bounds before placement: (")) << outcome.out;
        EXPECT_TRUE(contains(outcome.out, "  bounds after placement: (")) << outcome.out;

        Mesh mesh;
        ASSERT_EQ(loadIfsQuietly(mesh, output), 0);
        EXPECT_TRUE(contains(c.counts, "vertices: " + std::to_string(mesh.vertexCount) + "\n"));
        const Outcome info = run(IFSINFO, {output});
        EXPECT_EQ(info.exitCode, 0) << info.out;
        EXPECT_TRUE(contains(info.out, "  viewer: loads it\n")) << info.out;
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.ifs"});
}

TEST_F(Programs, IfsconvertOptionsSetNamePlacementAndWinding) {
    ScratchFolder folder;
    const std::string input = MODELS + "PLY/cube_binary.ply";
    ASSERT_EQ(run(IFSCONVERT, {input, folder.file("plain.ifs")}).exitCode, 0);
    const Outcome kept =
        run(IFSCONVERT, {"--no-normalize", input, folder.file("kept.ifs"), "--name", "unit cube"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_TRUE(contains(kept.out,
                         "  bounds after placement (coordinates kept, z negated): "
                         "(0, 0, -1) to (1, 1, 0)\n"))
        << kept.out;
    ASSERT_EQ(run(IFSCONVERT, {input, folder.file("flipped.ifs"), "--flip-winding"}).exitCode, 0);

    Mesh plain, keptMesh, flipped;
    ASSERT_EQ(loadIfsQuietly(plain, folder.file("plain.ifs")), 0);
    ASSERT_EQ(loadIfsQuietly(keptMesh, folder.file("kept.ifs")), 0);
    ASSERT_EQ(loadIfsQuietly(flipped, folder.file("flipped.ifs")), 0);
    EXPECT_STREQ(plain.name, "cube_binary");
    EXPECT_STREQ(keptMesh.name, "unit cube");
    for (uint32_t i = 0; i < keptMesh.vertexCount; ++i) {
        const Vector3& v = keptMesh.baseVertices[i];
        EXPECT_TRUE((v.x == 0 || v.x == 1) && (v.y == 0 || v.y == 1) && (v.z == 0 || v.z == -1));
    }
    ASSERT_EQ(flipped.triangleCount, plain.triangleCount);
    for (uint32_t t = 0; t < plain.triangleCount; ++t) {
        const int32_t* p = plain.triangles + 3 * t;
        const int32_t* f = flipped.triangles + 3 * t;
        EXPECT_TRUE(p[0] == f[0] && p[1] == f[2] && p[2] == f[1]) << "triangle " << t;
    }
}

TEST_F(Programs, IfsconvertRoundTripThroughObjKeepsTheTriangles) {
    ScratchFolder folder;
    ASSERT_EQ(run(IFSCONVERT, {MODELS + "OFF/Wuson.off", folder.file("wuson.ifs")}).exitCode, 0);
    const Outcome out = run(IFSCONVERT, {folder.file("wuson.ifs"), folder.file("wuson.obj")});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    EXPECT_TRUE(contains(out.out, "  triangles: 3732\n")) << out.out;
    const Outcome back =
        run(IFSCONVERT, {folder.file("wuson.obj"), folder.file("back.ifs"), "--no-normalize"});
    ASSERT_EQ(back.exitCode, 0) << back.err;

    Mesh original, returned;
    ASSERT_EQ(loadIfsQuietly(original, folder.file("wuson.ifs")), 0);
    ASSERT_EQ(loadIfsQuietly(returned, folder.file("back.ifs")), 0);
    ASSERT_EQ(returned.triangleCount, original.triangleCount);
    ASSERT_EQ(returned.vertexCount, original.vertexCount);
    // The same triangles in the same order with the same corner order, up to where the
    // corner list starts; positions up to the last bit of assimp's number parsing.
    auto near = [](const Vector3& a, const Vector3& b) {
        return std::fabs(a.x - b.x) <= 1e-6 && std::fabs(a.y - b.y) <= 1e-6 &&
               std::fabs(a.z - b.z) <= 1e-6;
    };
    size_t differing = 0;
    for (uint32_t t = 0; t < original.triangleCount; ++t) {
        bool same = false;
        for (int shift = 0; shift < 3 && !same; ++shift) {
            same = true;
            for (int k = 0; k < 3; ++k)
                same = same &&
                       near(original.baseVertices[original.triangles[3 * t + k]],
                            returned.baseVertices[returned.triangles[3 * t + (k + shift) % 3]]);
        }
        if (!same) ++differing;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"back.ifs", "wuson.ifs", "wuson.obj"}));
}

TEST_F(Programs, IfsconvertRefusesBrokenInputsCleanly) {
    ScratchFolder folder;
    IfsModel triangle{"t", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}};
    const std::string valid = encodeIfs(triangle);
    // The made-up inputs live in a folder of their own. The output folder then starts empty, and
    // the check that it is still empty after each refusal catches any output or temporary file.
    ScratchFolder inputs;
    const std::string cases[] = {
        MODELS + "invalid/empty.3ds",
        MODELS + "invalid/empty.ase",
        MODELS + "invalid/empty.lwo",
        MODELS + "invalid/empty.md5mesh",
        MODELS + "invalid/empty.obj",
        MODELS + "invalid/empty.off",
        MODELS + "invalid/empty.ply",
        MODELS + "invalid/empty.raw",
        MODELS + "invalid/empty.smd",
        MODELS + "invalid/empty.x",
        MODELS + "invalid/emptyIrrMesh.xml",
        MODELS + "invalid/malformed.obj",
        MODELS + "OBJ/testpoints.obj",  // points only
        MODELS + "PLY/points.ply",
        inputs.file("missing.obj"),
        inputs.path(),  // a folder
        inputs.write("cut.ifs", valid.substr(0, valid.size() - 5)),
        inputs.write("garbage.ifs", "not an IFS file at all"),
        inputs.write("empty.ifs", encodeIfs({"none", {}, {}})),
    };
    for (const std::string& input : cases) {
        SCOPED_TRACE(input);
        // The output's extension follows from the input's, because exactly one side has to be an
        // IFS file. A wrong pair would be a usage error with status 2, and the row would no longer
        // reach the reader it is meant for.
        const bool fromIfs = input.size() > 4 && input.substr(input.size() - 4) == ".ifs";
        const Outcome outcome =
            run(IFSCONVERT, {input, folder.file(fromIfs ? "out.obj" : "out.ifs")});
        expectCleanRefusal(outcome, "ifsconvert");
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{});
    }
}

// assimp sizes this file's vertex array from a corrupt count of about 1.3 billion. With
// memory limited the allocation fails, and that failure must be a clean refusal too.
TEST_F(Programs, IfsconvertRefusesAnInputThatExhaustsMemory) {
#ifdef SANITIZED_PROGRAMS
    GTEST_SKIP() << "the sanitizers cannot run with a limited address space";
#endif
    ScratchFolder folder;
    // The cap is 2 << 30 = 2147483648 bytes, or 2 GiB. About 1.3 billion vertices of three floats
    // need over 15 GB, far beyond it. The rlim_t operand matters, since the same shift in int
    // would overflow.
    const Outcome outcome = run(
        IFSCONVERT, {MODELS + "invalid/OutOfMemory.off", folder.file("out.ifs")}, rlim_t{2} << 30);
    expectCleanRefusal(outcome, "ifsconvert");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{});
}

TEST_F(Programs, IfsconvertRefusesOutputsItCannotWrite) {
    ScratchFolder folder;
    ASSERT_EQ(run(IFSCONVERT, {MODELS + "OBJ/box.obj", folder.file("box.ifs")}).exitCode, 0);
    // A folder already standing under the output's name cannot be replaced by a file. One is made
    // for each direction, import and export, and the rows below pair each with a path whose
    // folders do not exist.
    fs::create_directory(folder.file("taken.ifs"));
    fs::create_directory(folder.file("taken.obj"));
    const std::vector<std::string> cases[] = {
        {MODELS + "OBJ/box.obj", folder.file("no/such/folder/box.ifs")},
        {MODELS + "OBJ/box.obj", folder.file("taken.ifs")},
        {folder.file("box.ifs"), folder.file("no/such/folder/box.obj")},
        {folder.file("box.ifs"), folder.file("taken.obj")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1]);
        const Outcome outcome = run(IFSCONVERT, args);
        expectCleanRefusal(outcome, "ifsconvert");
        EXPECT_EQ(folder.entries(),
                  (std::vector<std::string>{"box.ifs", "taken.ifs", "taken.obj"}));
        // The folders must also stay empty: an output written inside the folder that has its name
        // would not show in the list of entries above.
        EXPECT_TRUE(fs::is_empty(folder.file("taken.ifs")) &&
                    fs::is_empty(folder.file("taken.obj")));
    }
}

TEST_F(Programs, IfsconvertRefusesBadArguments) {
    const std::vector<std::string> cases[] = {
        {},
        {"in.obj"},
        {"in.obj", "out.ifs", "third.ifs"},
        {"--bogus", "in.obj", "out.ifs"},
        {"in.obj", "out.ifs", "--name"},
        {"a.ifs", "b.IFS"},
        {"a.obj", "b.xyz"},  // no format offered for it
        {"a.ifs", "b.nosuchformat"},
        {"a.ifs", "b.fbx"},  // assimp writes it but cannot read it back
        {"a.ifs", "-"},
        {"--flip-winding=yes", "a.obj", "b.ifs"},
        {"--n", "a.obj", "b.ifs"},  // --name or --no-normalize
        {"--name", "two\nlines", "a.obj", "b.ifs"},
        {"--name=\x1b[2J", "a.obj", "b.ifs"},
        {"--max-memory", "0", "a.obj", "b.ifs"},
        {"--max-memory=12x", "a.obj", "b.ifs"},
        {"--max-memory", "99999999999999", "a.obj", "b.ifs"},
        {"--timeout", "0", "a.obj", "b.ifs"},
        {"--timeout=-5", "a.obj", "b.ifs"},
        {"--timeout", "1.5", "a.obj", "b.ifs"},
        {"--timeout", "a.obj", "b.ifs"},
        {"--list-formats", "a.obj"},
        {"a.obj", "", "--"},
        {"--up", "z", "a.obj", "b.ifs"},
        {"--up", "+w", "a.obj", "b.ifs"},
        {"--up=", "a.obj", "b.ifs"},
        {"--up", "+z", "--up", "+z", "a.obj", "b.ifs"},
        {"--up", "+z", "a.ifs", "b.obj"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& arg : args) joined += arg + " ";
        SCOPED_TRACE(joined);
        expectUsageError(run(IFSCONVERT, args), "ifsconvert");
    }
    const Outcome help = run(IFSCONVERT, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: ifsconvert [--no-normalize] [--flip-winding] [--up AXIS] "
                             "[--name NAME]\n                  [--max-memory MIB] [--timeout "
                             "SECONDS] [--verbose] INPUT OUTPUT\n",
                             0),
              0u)
        << help.out;
}

TEST_F(Programs, IfsinfoReportsEachFileAndFailsIfAnyWouldNotLoad) {
    ScratchFolder folder;
    IfsModel model{"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 2, 1}, {0, 3, 2}}};
    const std::string good = folder.file("good.ifs");
    ASSERT_TRUE(writeIfsFile(good, model));
    const std::string cut = folder.write("cut.ifs", encodeIfs(model).substr(0, 40));

    const Outcome alone = run(IFSINFO, {good});
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_EQ(alone.err, "");
    EXPECT_TRUE(contains(alone.out, good + ":\n")) << alone.out;
    EXPECT_TRUE(contains(alone.out,
                         "  vertices: 4\n  triangle section title: \"TRIANGLES\" (10 bytes)\n"
                         "  triangles: 2\n"))
        << alone.out;
    EXPECT_TRUE(contains(alone.out,
                         "  bounds: (0, 0, 0) to (1, 1, 0)\n  degenerate triangles: 0\n"
                         "  viewer: loads it\n"))
        << alone.out;

    const Outcome mixed = run(IFSINFO, {good, cut, folder.file("missing.ifs")});
    EXPECT_EQ(mixed.exitCode, 1);
    const size_t first = mixed.out.find(good + ":\n"), second = mixed.out.find(cut + ":\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_TRUE(
        contains(mixed.out, "would not load it: error: soubor nelze otevrit (existuje?)\n"));
    // Each failure once more on standard error, as every tool says one; none for the good file.
    EXPECT_FALSE(contains(mixed.err, good)) << mixed.err;
    EXPECT_TRUE(contains(mixed.err, "ifsinfo: " + cut + ": ")) << mixed.err;
    EXPECT_TRUE(contains(mixed.err, "ifsinfo: " + folder.file("missing.ifs") +
                                        ": error: soubor nelze otevrit (existuje?)\n"))
        << mixed.err;
    EXPECT_EQ(std::count(mixed.err.begin(), mixed.err.end(), '\n'), 2) << mixed.err;

    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--"}, {"--bogus", good}, {"-x", good}})
        expectUsageError(run(IFSINFO, args), "ifsinfo");
    const Outcome help = run(IFSINFO, {good, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: ifsinfo FILE...\n", 0), 0u) << help.out;
}

// Every truncation of a valid file and a heap of random files, in one run each: the
// program reports every one as not loading and exits 1 by itself.
TEST_F(Programs, IfsinfoSurvivesTruncatedAndGarbageFiles) {
    ScratchFolder folder;
    const std::string valid = encodeIfs({"model", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}});
    std::vector<std::string> truncated;
    for (size_t size = 0; size < valid.size(); ++size)
        truncated.push_back(
            folder.write("cut" + std::to_string(size) + ".ifs", valid.substr(0, size)));
    std::mt19937 random(7);
    std::vector<std::string> garbage;
    for (int i = 0; i < 60; ++i) {
        std::string bytes(random() % 300, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        // Half of them start like an IFS file, so the later fields get garbage too.
        if (i % 2) bytes = valid.substr(0, 8 + random() % 20) + bytes;
        garbage.push_back(folder.write("garbage" + std::to_string(i) + ".ifs", bytes));
    }
    for (const auto* files : {&truncated, &garbage}) {
        const Outcome outcome = run(IFSINFO, *files);
        EXPECT_EQ(outcome.exitCode, 1) << "signal " << outcome.signal;
        EXPECT_EQ(static_cast<size_t>(std::count(outcome.err.begin(), outcome.err.end(), '\n')),
                  files->size());
        size_t refusals = 0;
        for (size_t at = outcome.out.find("  viewer: would not load it: "); at != std::string::npos;
             at = outcome.out.find("  viewer: would not load it: ", at + 1))
            ++refusals;
        EXPECT_EQ(refusals, files->size());
    }
}

#ifdef IFSRENDER_PATH

// No run may replace or truncate its input, replace a link or a device, or leave a
// temporary file: one row per way an output can meet a file, for ifsrender and ifsconvert.
struct OutputRow {
    const char* what;
    std::vector<std::string> args;  // the program first; names are inside the test's folder
    int status;
    std::vector<std::string> produced;  // files (beside the fixtures) that must exist after
};

TEST_F(Programs, OutputsNeverReplaceInputsLinksOrDevices) {
    ScratchFolder folder;
    const std::string& dir = folder.path();
    // The mesh is named like a frame, so that --out can name it too.
    IfsModel square{"sq", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 3, 2}, {0, 2, 1}}};
    const std::string meshBytes = encodeIfs(square);
    folder.write("mesh.png", meshBytes);
    folder.write("box.obj", readFile(MODELS + "OBJ/box.obj"));
    // A hard link is a second name for the same file, and nothing in the path tells. Recognizing
    // it takes the file's identity, not a comparison of names, even of resolved ones.
    ASSERT_EQ(link(folder.file("mesh.png").c_str(), folder.file("hard.png").c_str()), 0);
    ASSERT_EQ(symlink("mesh.png", folder.file("soft.png").c_str()), 0);
    folder.write("sq.ifs", meshBytes);
    // These two links give an input a second name with the other kind of extension. ifsconvert
    // wants one IFS side and one foreign side, so only such a link lets an output that is really
    // the input get past the argument check.
    ASSERT_EQ(symlink("sq.ifs", folder.file("soft.obj").c_str()), 0);
    ASSERT_EQ(symlink("box.obj", folder.file("soft.ifs").c_str()), 0);
    fs::create_directories(folder.file("sub"));
    fs::create_directories(folder.file("target"));
    // The link points to a file that does not exist yet. Writing through it has to create
    // target/frame.png and leave link.png a link.
    ASSERT_EQ(symlink("target/frame.png", folder.file("link.png").c_str()), 0);
    fs::create_directories(folder.file("ro"));
    ASSERT_EQ(chmod(folder.file("ro").c_str(), 0555), 0);
    // Root may write into a folder whatever its mode says, so for root the row with the read-only
    // folder expects success and a file in it.
    const bool rootIgnoresModes = geteuid() == 0;
    // The names are those directly inside the folder and have to match what entries() returns
    // while no output exists. A new fixture must be added here too, or all rows fail.
    const std::vector<std::string> fixtures{"box.obj", "hard.png", "link.png", "mesh.png", "ro",
                                            "soft.ifs", "soft.obj", "soft.png", "sq.ifs", "sub", "target"};
    const std::string R = IFSRENDER_PATH, C = IFSCONVERT;
    // The rows run in this order on shared fixtures. In the row that names the input as the depth
    // file, f.png alone would be a valid output; it must still not appear, so both targets have to
    // be checked before either is written.
    const OutputRow rows[] = {
        {"output is the input", {R, "mesh.png", "--out", "mesh.png"}, 1, {}},
        {"another path to the input", {R, "mesh.png", "--out", "sub/../mesh.png"}, 1, {}},
        {"a hard link to the input", {R, "mesh.png", "--out", "hard.png"}, 1, {}},
        {"a symbolic link to the input", {R, "mesh.png", "--out", "soft.png"}, 1, {}},
        {"depth is the input: no frame either",
         {R, "mesh.png", "--out", "f.png", "--depth", "hard.png"}, 1, {}},
        {"export onto its input by a link", {C, "sq.ifs", "soft.obj"}, 1, {}},
        {"import onto its input by a link", {C, "box.obj", "soft.ifs"}, 1, {}},
        {"a read-only folder", {R, "mesh.png", "--out", "ro/f.png"}, rootIgnoresModes ? 0 : 1,
         rootIgnoresModes ? std::vector<std::string>{"ro/f.png"} : std::vector<std::string>{}},
        {"a link is written through", {R, "mesh.png", "--out", "link.png"}, 0,
         {"target/frame.png"}},
        {"frame and depth", {R, "mesh.png", "--out", "f.png", "--depth", "f.u32"}, 0,
         {"f.png", "f.u32"}},
    };
    for (const OutputRow& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> args;
        // Words that begin with '-' are options and pass unchanged; the others are names inside
        // the test's folder, so "mesh.png" becomes the folder's path plus "/mesh.png". Word 0 is
        // the program and is skipped.
        for (size_t i = 1; i < row.args.size(); ++i)
            args.push_back(row.args[i][0] == '-' ? row.args[i] : dir + "/" + row.args[i]);
        const Outcome outcome = run(row.args[0], args);
        EXPECT_EQ(outcome.exitCode, row.status) << outcome.err;
        if (row.status == 1) {
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        }
        // The fixtures are compared after each row, so damage is reported under the row that
        // caused it and not under a later one.
        EXPECT_EQ(readFile(folder.file("mesh.png")), meshBytes) << "the input changed";
        EXPECT_EQ(readFile(folder.file("sq.ifs")), meshBytes) << "the input changed";
        EXPECT_TRUE(fs::is_symlink(folder.file("soft.png")) && fs::is_symlink(folder.file("link.png")));
        std::vector<std::string> expected = fixtures;
        for (const std::string& name : row.produced) {
            EXPECT_TRUE(fs::is_regular_file(folder.file(name))) << name;
            // entries() covers only the top level, so products in subfolders such as
            // target/frame.png are left out of the expected list. The line above has already
            // checked that they exist.
            if (name.find('/') == std::string::npos) expected.push_back(name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder.entries(), expected) << "a file was left behind or is missing";
        const bool intoReadOnly = std::any_of(row.produced.begin(), row.produced.end(),
                                              [](const std::string& n) { return n.rfind("ro/", 0) == 0; });
        EXPECT_EQ(fs::is_empty(folder.file("ro")), !intoReadOnly);
        // The subfolders need their own search for temporary files, since the comparison of
        // entries above does not look inside them.
        for (const char* inner : {"ro", "target", "sub"})
            for (const auto& entry : fs::directory_iterator(folder.file(inner)))
                EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                    << entry.path();
        // Removing the row's products brings the folder back to the bare fixtures for the next
        // row. link.png stays and points to nothing again.
        for (const std::string& name : row.produced) fs::remove(folder.file(name));
    }
    chmod(folder.file("ro").c_str(), 0755);

    // "-" into a pipe: the same bytes as the file; a FIFO is written as it is, not replaced.
    ASSERT_EQ(run(R, {folder.file("mesh.png"), "--out", folder.file("file.png")}).exitCode, 0);
    const std::string fileBytes = readFile(folder.file("file.png"));
    // The eight bytes are the PNG signature. Checking the reference file first keeps the
    // comparisons below from passing on two equally wrong outputs.
    ASSERT_EQ(fileBytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const Outcome piped = runPiped(R, {folder.file("mesh.png"), "--out", "-"});
    EXPECT_EQ(piped.exitCode, 0);
    // The comparison is done inside EXPECT_TRUE because EXPECT_EQ would print both binary strings
    // when they differ.
    EXPECT_TRUE(piped.out == fileBytes) << "the piped frame differs";
    const Outcome ifsPiped = runPiped(C, {folder.file("box.obj"), "-"});
    EXPECT_EQ(ifsPiped.exitCode, 0);
    ASSERT_EQ(run(C, {folder.file("box.obj"), folder.file("box.ifs")}).exitCode, 0);
    EXPECT_TRUE(ifsPiped.out == readFile(folder.file("box.ifs")));

    const std::string fifo = folder.file("fifo.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string fromFifo;
    // The reader has to run beside the program: opening a FIFO for writing normally waits until
    // someone has it open for reading, and a frame may be larger than the pipe's buffer. fromFifo
    // may be looked at only after the join.
    std::thread reader([&] { fromFifo = readFile(fifo); });
    const Outcome intoFifo = run(R, {folder.file("mesh.png"), "--out", fifo});
    reader.join();
    EXPECT_EQ(intoFifo.exitCode, 0) << intoFifo.err;
    EXPECT_TRUE(fromFifo == fileBytes) << "the FIFO got other bytes";
    struct stat info;
    // lstat looks at the name itself and does not follow a link, so a FIFO replaced by a link to
    // another FIFO would be noticed as well.
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
}

// The files an import read beside its input are inputs too: an output that is one of them,
// by a link or another name, is refused like the input, and the file stays as it was.
TEST_F(Programs, CompanionsAreNeverReplaced) {
    ScratchFolder folder;
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::string buffer(reinterpret_cast<const char*>(corners), sizeof corners);
    folder.write("g/sub/buf.bin", buffer);
    const std::string gltf = folder.write("g/m.gltf", gltfWithBuffer("sub/buf.bin"));
    folder.write("o/box.mtl", "newmtl shiny\nKd 0 1 0\n");
    const std::string obj = folder.write("o/box.obj", "mtllib box.mtl\nusemtl shiny\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_EQ(symlink("sub/buf.bin", folder.file("g/o.ifs").c_str()), 0);
    ASSERT_EQ(symlink("sub/buf.bin", folder.file("g/o.png").c_str()), 0);
    ASSERT_EQ(link(folder.file("o/box.mtl").c_str(), folder.file("o/hard.ifs").c_str()), 0);
    ASSERT_EQ(link(folder.file("g/sub/buf.bin").c_str(), folder.file("g/hard.ifs").c_str()), 0);
    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        std::string output, companion;
    } rows[] = {
        {"a link to the glTF file's buffer", IFSCONVERT, {gltf, folder.file("g/o.ifs")}, folder.file("g/o.ifs"),
         folder.file("g/sub/buf.bin")},
        {"a hard link to the buffer", IFSCONVERT, {gltf, folder.file("g/hard.ifs")}, folder.file("g/hard.ifs"),
         folder.file("g/sub/buf.bin")},
        {"a hard link to the material file", IFSCONVERT, {obj, folder.file("o/hard.ifs")}, folder.file("o/hard.ifs"),
         folder.file("o/box.mtl")},
        {"ifsrender's frame onto the buffer", IFSRENDER_PATH, {gltf, "--out", folder.file("g/o.png")},
         folder.file("g/o.png"), folder.file("g/sub/buf.bin")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Outcome outcome = run(row.program, row.args);
        const std::string program = row.program == IFSCONVERT ? "ifsconvert" : "ifsrender";
        expectCleanRefusal(outcome, program);
        EXPECT_EQ(outcome.err, program + ": " + row.output + ": would replace the input " + row.companion + "\n");
    }
    EXPECT_TRUE(readFile(folder.file("g/sub/buf.bin")) == buffer) << "the buffer changed";
    EXPECT_EQ(readFile(folder.file("o/box.mtl")), "newmtl shiny\nKd 0 1 0\n");
    EXPECT_TRUE(fs::is_symlink(folder.file("g/o.ifs")));
    // Elsewhere the same conversions write.
    EXPECT_EQ(run(IFSCONVERT, {gltf, folder.file("g/fine.ifs")}).exitCode, 0);
    EXPECT_EQ(run(IFSCONVERT, {obj, folder.file("o/fine.ifs")}).exitCode, 0);
}

// A write past the file-size limit (ulimit -f) is a failure like a full disk: one line,
// status 1, no temporary file, not death by SIGXFSZ.
TEST_F(Programs, FileSizeLimitEndsCleanly) {
    ScratchFolder folder;
    std::string big;
    for (int i = 0; i < 3000; ++i)
        big += "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i) + " 1 0\nv " + std::to_string(i) +
               " 0 1\nf " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) + " " +
               std::to_string(3 * i + 3) + "\n";
    const std::string obj = folder.write("big.obj", big);
    ASSERT_EQ(run(IFSCONVERT, {obj, folder.file("big.ifs")}).exitCode, 0);
    const std::vector<std::string> fixtures{"big.ifs", "big.obj", "out"};
    fs::create_directories(folder.file("out"));
    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        std::string output;
    } rows[] = {
        {"an IFS file", IFSCONVERT, {obj, folder.file("out/fs.ifs")}, folder.file("out/fs.ifs")},
        {"an export", IFSCONVERT, {folder.file("big.ifs"), folder.file("out/fs.stl")}, folder.file("out/fs.stl")},
        {"a depth dump", IFSRENDER_PATH, {folder.file("big.ifs"), "--out", folder.file("out/f.png"), "--depth",
                                          folder.file("out/f.u32")}, folder.file("out/f.u32")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ChildSetup setup;
        setup.fileSizeLimit = 20 * 1024;
        const Outcome outcome = runProgram(row.program, row.args, setup);
        const std::string program = row.program == IFSCONVERT ? "ifsconvert" : "ifsrender";
        expectCleanRefusal(outcome, program);
        EXPECT_EQ(outcome.err, program + ": " + row.output + ": File too large\n");
        EXPECT_TRUE(fs::is_empty(folder.file("out"))) << "a file was left";
        EXPECT_EQ(folder.entries(), fixtures);
    }
}

// "-" is standard output; when that is a terminal, no binary output goes there: one line
// that says to redirect it, status 1, nothing on the terminal.
TEST_F(Programs, BinaryOutputToATerminalIsRefused) {
    ScratchFolder folder;
    const std::string obj = folder.write("t.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_EQ(run(IFSCONVERT, {obj, folder.file("t.ifs")}).exitCode, 0);
    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> args;
    } rows[] = {
        {"an IFS file", IFSCONVERT, {obj, "-"}},
        {"a frame", IFSRENDER_PATH, {folder.file("t.ifs"), "--out", "-"}},
        {"a depth dump", IFSRENDER_PATH, {folder.file("t.ifs"), "--out", folder.file("f.png"), "--depth", "-"}},
        {"a thumbnail", IFSRENDER_PATH, {"--thumbnail", "64", folder.file("t.ifs"), "-"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        ChildSetup setup;
        setup.output = terminal;
        ScratchFolder logs("program_logs");
        const pid_t child = startProgram(row.program, row.args, logs, setup);
        close(terminal);
        // What reaches the terminal is read all along, so that a program writing there is
        // seen rather than left blocked; it is stopped after 30 s.
        fcntl(master, F_SETFL, O_NONBLOCK);
        std::string shown;
        int status = 0;
        const auto start = std::chrono::steady_clock::now();
        while (waitpid(child, &status, WNOHANG) != child) {
            char buffer[4096];
            for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(30)) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        close(master);
        const Outcome outcome = outcomeOf(status, logs);
        const std::string program = row.program == IFSCONVERT ? "ifsconvert" : "ifsrender";
        expectCleanRefusal(outcome, program);
        EXPECT_EQ(outcome.err, program + ": -: standard output is a terminal, and this is binary data; "
                                         "redirect it to a file or a pipe (> FILE or | PROGRAM)\n");
        EXPECT_EQ(shown.size(), 0u) << "bytes reached the terminal";
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"t.ifs", "t.obj"}));
    }
}

// A tmpfs of the given size at folder/small, unmounted again at the end of the scope.
class SmallFileSystem {
public:
    SmallFileSystem(const ScratchFolder& folder, const std::string& size)
        : path_(folder.file("small")) {
        fs::create_directories(path_);
        const std::string options = "size=" + size;
        // Mounting normally needs privileges, so a failure is only remembered here. Callers must
        // ask mounted() first: without the mount, path() is an ordinary folder with plenty of
        // room, and a write that should fail would succeed.
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount(path_.c_str());
    }
    // A copy would unmount the same path a second time when it goes out of scope, so copying is
    // ruled out.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// A file system too small for the frame: the write fails, nothing is left behind.
TEST_F(Programs, OutputOntoAFullFileSystemLeavesNothing) {
    ScratchFolder folder;
    // Declared after folder so that it is destroyed first: the file system has to be unmounted
    // before its mount point can be removed with the folder. The size of 4k cannot hold the depth
    // buffer, which takes 4 x 640 x 480 = 1228800 bytes.
    const SmallFileSystem small(folder, "4k");
    if (!small.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    const std::string& mount = small.path();
    IfsModel square{"sq", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 3, 2}, {0, 2, 1}}};
    const std::string mesh = folder.write("mesh.ifs", encodeIfs(square));
    const Outcome outcome =
        run(IFSRENDER_PATH, {mesh, "--out", mount + "/f.png", "--depth", mount + "/f.u32"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(contains(outcome.err, "No space left on device")) << outcome.err;
    // Both outputs are meant to vanish together: a frame that happened to fit must not stay behind
    // when its depth could not be written.
    EXPECT_TRUE(fs::is_empty(mount)) << "a file was left on the full file system";
}

// The frame ifsrender draws of an OBJ model converted with default options.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // A pixel counts as lit when it is not pure black. Three bytes are stored per pixel, row after
    // row, so column 200 of row 100 in a picture 640 wide starts at byte 3 x (100 x 640 + 200) =
    // 192600. The position is not checked and must lie inside the picture.
    bool lit(int column, int row) const {
        const size_t at = 3 * (static_cast<size_t>(row) * width + column);
        return rgb[at] != 0 || rgb[at + 1] != 0 || rgb[at + 2] != 0;
    }
};

Picture readPicture(const std::string& path) {
    Picture picture;
    png_image image;
    // libpng's simplified interface expects a zeroed structure with the version filled in, and
    // refuses to begin reading otherwise.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << "cannot read the frame: " << image.message;
        return picture;
    }
    // The format is chosen after the header has been read, because reading it fills in the size
    // and the file's own format. PNG_IMAGE_SIZE depends on both and gives three bytes a pixel for
    // RGB.
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << "cannot read the frame: " << image.message;
        png_image_free(&image);
        return {};
    }
    // The size is stored only once the pixels are in, so a failed read gives a picture of 0 x 0.
    // Tests check the size before they look at single pixels.
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

// The checks are EXPECT and not ASSERT because a function that returns a value cannot use the
// fatal kind. After a failed step the next one still runs and reports its own failure. The file
// names are fixed, so a second call with the same folder overwrites the first one's files.
Picture renderConverted(const ScratchFolder& folder, const std::string& obj) {
    const std::string input = folder.write("model.obj", obj);
    const Outcome converted = run(IFSCONVERT, {input, folder.file("model.ifs")});
    EXPECT_EQ(converted.exitCode, 0) << converted.err;
    const Outcome rendered =
        run(IFSRENDER_PATH, {folder.file("model.ifs"), "--out", folder.file("frame.png")});
    EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
    return readPicture(folder.file("frame.png"));
}

// A closed box of 2 x 1 x 3, wound outward: any turn or mirror on the way changes its picture.
const char* const LONG_BOX =
    "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 0 0 3\nv 2 0 3\nv 2 1 3\nv 0 1 3\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n";

// Every format offered comes back as it went out: the same triangles, the same frame
// (up to a few pixels, for formats that write numbers as text).
TEST_F(Programs, EveryOfferedExportFormatRoundTrips) {
    ScratchFolder folder;
    const std::string original = folder.file("box.ifs");
    ASSERT_EQ(run(IFSCONVERT, {folder.write("box.obj", LONG_BOX), original}).exitCode, 0);
    // The original and each returned model are drawn with the same key script, so a difference
    // between two frames can only come from the models.
    const std::vector<std::string> view{"--keys", "up*4,left*4"};
    auto render = [&](const std::string& mesh, const std::string& png) {
        std::vector<std::string> args{mesh, "--out", png};
        args.insert(args.end(), view.begin(), view.end());
        const Outcome rendered = run(IFSRENDER_PATH, args);
        EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
        return readPicture(png);
    };
    const Picture expected = render(original, folder.file("original.png"));
    ASSERT_EQ(expected.rgb.size(), 640u * 480u * 3u);

    const Outcome help = run(IFSCONVERT, {"--help"});
    // The order counts, because the list is compared line by line with what --list-formats prints.
    // A format added to the program has to be added here at the same place.
    const std::vector<std::string> table{"dae", "x", "obj", "stl", "ply", "3ds", "gltf", "glb", "assbin", "x3d"};
    // What --list-formats offers is this table, no more: one line each, extension first.
    const Outcome list = run(IFSCONVERT, {"--list-formats"});
    EXPECT_EQ(list.exitCode, 0);
    std::vector<std::string> listed;
    std::istringstream lines(list.out);
    // Takes the first word of the line. When there is no space, find returns npos and substr keeps
    // the whole line.
    for (std::string line; std::getline(lines, line);) listed.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(listed, table) << list.out;
    for (const std::string& extension : table) {
        SCOPED_TRACE(extension);
        EXPECT_TRUE(contains(help.out, extension)) << "not offered";
        // Each format gets an empty folder, since an export may consist of several files, as a
        // glTF file with its buffer does, and must not pick up those of another format.
        ScratchFolder out;
        const std::string exported = out.file("box." + extension);
        const Outcome there = run(IFSCONVERT, {original, exported});
        ASSERT_EQ(there.exitCode, 0) << there.err;
        EXPECT_TRUE(contains(there.out, "  triangles: 12\n")) << there.out;
        const Outcome back = run(IFSCONVERT, {exported, out.file("back.ifs")});
        ASSERT_EQ(back.exitCode, 0) << back.err;
        // Silence also says something about the winding: the box is closed and wound outward, so a
        // format that turned it inside out would bring the warning about inward winding here.
        EXPECT_EQ(back.err, "");
        EXPECT_TRUE(contains(back.out, "  triangles: 12\n")) << back.out;
        const Picture returned = render(out.file("back.ifs"), out.file("back.png"));
        ASSERT_EQ(returned.rgb.size(), expected.rgb.size());
        size_t differing = 0;
        for (size_t i = 0; i < expected.rgb.size(); i += 3)
            differing += std::memcmp(&expected.rgb[i], &returned.rgb[i], 3) != 0;
        // The limit is 200 of 640 x 480 = 307200 pixels, under 0.1 percent. That allows for
        // rounding along the edges but not for a turned or mirrored box.
        EXPECT_LT(differing, 200u) << "pixels differ";
    }
}

// Lit pixels in the rectangle of columns [left, right) and rows [top, bottom).
int litIn(const Picture& p, int left, int right, int top, int bottom) {
    int count = 0;
    for (int row = top; row < bottom; ++row)
        for (int column = left; column < right; ++column) count += p.lit(column, row);
    return count;
}

// A flat L facing +z, as an authoring tool shows it from the front: the bar on the left
// from top to bottom, the foot to the right along the bottom. Its box is already centred
// with half-extent 1, so the viewer (scale 100, 500 in front of the camera, focal
// length 1000) shows it at columns 320 + 200x and rows 240 - 200y: the bar at columns
// 120-280, rows 40-440, the foot at columns 280-520, rows 320-440. One-sided, so wrong
// corner order leaves the frame black.
const char* const L_SHAPE =
    "v -1 -1 0\nv -0.2 -1 0\nv -0.2 1 0\nv -1 1 0\n"      // bar
    "v -0.2 -1 0\nv 1 -1 0\nv 1 -0.4 0\nv -0.2 -0.4 0\n"  // foot
    "f 1 2 3 4\nf 5 6 7 8\n";

TEST_F(Programs, ConvertedLShapeShowsItsFootOnTheRightWithItsFrontLit) {
    ScratchFolder folder;
    const Picture p = renderConverted(folder, L_SHAPE);
    ASSERT_EQ(p.width, 640);
    ASSERT_EQ(p.height, 480);
    // Column 200, row 100 is x = (200 - 320) / 200 = -0.6 and y = (240 - 100) / 200 = 0.7, well
    // inside the bar. Column 420, row 400 is x = 0.5, y = -0.8, inside the foot.
    EXPECT_TRUE(p.lit(200, 100)) << "the bar's front is not lit";
    EXPECT_TRUE(p.lit(420, 400)) << "the foot's front is not lit";
    // Within this rectangle the foot covers columns 330 to 520 and rows 330 to 430, about 190 x
    // 100 = 19000 pixels, so 15000 leaves some slack. The two empty areas below stop 10 pixels
    // short of the shape and would be lit if the L were mirrored or upside down.
    EXPECT_GT(litIn(p, 330, 640, 330, 430), 15000) << "no foot in the lower right";
    EXPECT_EQ(litIn(p, 330, 640, 0, 310), 0) << "something above the foot";
    EXPECT_EQ(litIn(p, 0, 110, 0, 480), 0) << "something left of the bar";
}

// Two equal squares, the left one nearer the authoring tool's viewer (z = +1) than the
// right one (z = -1). Turned to face the viewer's camera, the left one is nearer there
// too and looks larger: 200 rows high at depth 400 against 133 rows at depth 600.
const char* const NEAR_AND_FAR_SQUARES =
    "v -0.9 -0.4 1\nv -0.1 -0.4 1\nv -0.1 0.4 1\nv -0.9 0.4 1\n"
    "v 0.1 -0.4 -1\nv 0.9 -0.4 -1\nv 0.9 0.4 -1\nv 0.1 0.4 -1\n"
    "f 1 2 3 4\nf 5 6 7 8\n";

TEST_F(Programs, ConvertedModelKeepsWhatIsNearAndFar) {
    ScratchFolder folder;
    const Picture p = renderConverted(folder, NEAR_AND_FAR_SQUARES);
    ASSERT_EQ(p.height, 480);
    // Counts the rows with at least one lit pixel between the two columns, which for a square seen
    // from the front is its height on the screen.
    auto rowsLit = [&](int left, int right) {
        int rows = 0;
        for (int row = 0; row < p.height; ++row) rows += litIn(p, left, right, row, row + 1) > 0;
        return rows;
    };
    // Each square stays in its own half of the picture. Its height of 0.8 is 80 after scaling by
    // 100, so it covers 80 x 1000 / 400 = 200 rows near the camera and 80 x 1000 / 600 = 133 rows
    // further away.
    const int nearRows = rowsLit(0, 320), farRows = rowsLit(320, 640);
    EXPECT_NEAR(nearRows, 200, 3);
    EXPECT_NEAR(farRows, 133, 3);
}

// A UV sphere of 12 x 6 cells, faces counter-clockwise from outside, with one triangle of
// its belt left out: a closed surface but for one small hole.
std::string sphereWithAHole() {
    std::string obj;
    const int around = 12, down = 6;
    // The poles come first and are vertices 1 and 2, as OBJ counts from 1. The five rings of 12
    // follow, so the rings start at vertex 3.
    obj += "v 0 1 0\nv 0 -1 0\n";
    for (int r = 1; r < down; ++r)
        for (int a = 0; a < around; ++a) {
            const double theta = M_PI * r / down, phi = 2 * M_PI * a / around;
            // With y up, the minus sign on z makes the angle run counter-clockwise as seen from
            // above. The corner orders below rely on that to face outward; without it the whole
            // sphere would be inside out.
            obj += "v " + std::to_string(std::sin(theta) * std::cos(phi)) + " " +
                   std::to_string(std::cos(theta)) + " " +
                   std::to_string(-std::sin(theta) * std::sin(phi)) + "\n";
        }
    // Gives the OBJ number of vertex a on ring r, counting rings from 1: ring(2, 5) is 3 + 12 + 5
    // = 20. The remainder closes the ring, so ring(1, 12) is vertex 3 again, the same as ring(1,
    // 0).
    auto ring = [&](int r, int a) { return std::to_string(3 + (r - 1) * around + a % around); };
    for (int a = 0; a < around; ++a) {
        obj += "f 1 " + ring(1, a) + " " + ring(1, a + 1) + "\n";
        obj += "f 2 " + ring(down - 1, a + 1) + " " + ring(down - 1, a) + "\n";
        for (int r = 1; r + 1 < down; ++r) {
            obj += "f " + ring(r, a) + " " + ring(r + 1, a) + " " + ring(r + 1, a + 1) + "\n";
            // Each cell of the belt is two triangles, and the second one of a single cell is
            // skipped. The full sphere would have 24 triangles at the poles and 4 x 24 in the
            // bands, 120 together; 119 are written.
            if (!(r == 2 && a == 5))
                obj += "f " + ring(r, a) + " " + ring(r + 1, a + 1) + " " + ring(r, a + 1) + "\n";
        }
    }
    return obj;
}

// An open grid of 100 x 100 cells bent into a bowl: few edges without a partner, but all
// of them on one rim across the whole mesh, so no small hole.
std::string bowlGrid() {
    std::string obj;
    const int cells = 100;
    for (int y = 0; y <= cells; ++y)
        for (int x = 0; x <= cells; ++x) {
            const double u = x / 50.0 - 1, v = y / 50.0 - 1;
            obj += "v " + std::to_string(u) + " " + std::to_string(v) + " " +
                   std::to_string(u * u + v * v) + "\n";
        }
    auto at = [&](int x, int y) { return std::to_string(1 + y * (cells + 1) + x); };
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            obj += "f " + at(x, y) + " " + at(x + 1, y) + " " + at(x + 1, y + 1) + "\n";
            obj += "f " + at(x, y) + " " + at(x + 1, y + 1) + " " + at(x, y + 1) + "\n";
        }
    return obj;
}

// One warning for a closed mesh wound inward, also with a small hole, none for an open one
// (also an open grid, either way round) or one wound outward; the conversion succeeds.
TEST_F(Programs, IfsconvertWarnsAboutClosedMeshesWoundInward) {
    ScratchFolder folder;
    const std::string box = folder.write("box.obj", LONG_BOX), open = folder.write("l.obj", L_SHAPE);
    const std::string holed = folder.write("holed.obj", sphereWithAHole());
    const std::string wuson = MODELS + "OFF/Wuson.off";  // wound inward, with a few holes
    const std::string grid = folder.write("grid.obj", bowlGrid());
    struct Row {
        std::vector<std::string> args;
        bool warns;
    };
    const Row rows[] = {
        {{box, folder.file("a.ifs")}, false},
        {{box, folder.file("b.ifs"), "--flip-winding"}, true},
        {{open, folder.file("c.ifs"), "--flip-winding"}, false},
        {{open, folder.file("d.ifs")}, false},
        {{holed, folder.file("e.ifs")}, false},
        {{holed, folder.file("f.ifs"), "--flip-winding"}, true},
        {{wuson, folder.file("g.ifs")}, true},
        {{wuson, folder.file("h.ifs"), "--flip-winding"}, false},
        {{grid, folder.file("i.ifs")}, false},
        {{grid, folder.file("j.ifs"), "--flip-winding"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args[1]);
        const Outcome outcome = run(IFSCONVERT, row.args);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.err.empty(), !row.warns) << outcome.err;
        if (row.warns) {
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1);
            EXPECT_TRUE(contains(outcome.err, "ifsconvert: warning: " + row.args[0] + ": "))
                << outcome.err;
            EXPECT_TRUE(contains(outcome.err, "--flip-winding")) << outcome.err;
        }
    }
}

// The long box as a model made with another axis up: every "v" line carried through
// `toModel`, the faces as they are.
std::string boxWithUp(const std::function<std::array<int, 3>(int, int, int)>& toModel) {
    std::istringstream lines(LONG_BOX);
    std::string line, obj;
    while (std::getline(lines, line)) {
        if (line.rfind("v ", 0) == 0) {
            int x, y, z;
            std::istringstream(line.substr(2)) >> x >> y >> z;
            const std::array<int, 3> m = toModel(x, y, z);
            line = "v " + std::to_string(m[0]) + " " + std::to_string(m[1]) + " " +
                   std::to_string(m[2]);
        }
        obj += line + "\n";
    }
    return obj;
}

// A model made with AXIS up, turned upright with --up AXIS, is the y-up model itself:
// the same IFS file, byte for byte, hence the same frames. The turn is no mirror: the
// closed box wound outward draws no warning, wound inward one, as with y up.
TEST_F(Programs, IfsconvertUpStandsModelsUpright) {
    ScratchFolder folder;
    const std::string upright = folder.file("upright.ifs");
    ASSERT_EQ(run(IFSCONVERT, {folder.write("y.obj", LONG_BOX), upright, "--name", "box"}).exitCode,
              0);
    const std::string expected = readFile(upright);
    struct Row {
        const char* axis;
        std::function<std::array<int, 3>(int, int, int)> toModel;  // y-up to AXIS-up
    };
    const Row rows[] = {
        {"+y", [](int x, int y, int z) { return std::array<int, 3>{x, y, z}; }},
        {"+z", [](int x, int y, int z) { return std::array<int, 3>{x, -z, y}; }},
        {"-z", [](int x, int y, int z) { return std::array<int, 3>{x, z, -y}; }},
        {"+x", [](int x, int y, int z) { return std::array<int, 3>{y, -x, z}; }},
        {"-x", [](int x, int y, int z) { return std::array<int, 3>{-y, x, z}; }},
        {"-y", [](int x, int y, int z) { return std::array<int, 3>{x, -y, -z}; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.axis);
        const std::string input = folder.write("model.obj", boxWithUp(row.toModel));
        const Outcome turned =
            run(IFSCONVERT, {"--up", row.axis, input, folder.file("t.ifs"), "--name", "box"});
        ASSERT_EQ(turned.exitCode, 0) << turned.err;
        EXPECT_EQ(turned.err, "");
        EXPECT_TRUE(readFile(folder.file("t.ifs")) == expected) << "not the upright model";
        const Outcome inward = run(IFSCONVERT, {"--up", row.axis, "--flip-winding", input,
                                                folder.file("f.ifs")});
        EXPECT_EQ(inward.exitCode, 0);
        EXPECT_TRUE(contains(inward.err, "is wound inward")) << inward.err;
    }
    // Without --up the z-up model stays as it was made, on its side.
    const std::string lying = folder.write("z.obj", boxWithUp(rows[1].toModel));
    ASSERT_EQ(run(IFSCONVERT, {lying, folder.file("l.ifs"), "--name", "box"}).exitCode, 0);
    EXPECT_FALSE(readFile(folder.file("l.ifs")) == expected);
}

// ifsrender draws a z-up model with --up +z as the y-up model, frame for frame of a
// turntable; without --up it is another picture. An IFS file is upright already: --up
// is refused for it there and in the viewer, and the viewer's prompt, which reads IFS
// files only, does not take it.
TEST_F(Programs, IfsrenderAndIfsviewUpStandForeignModelsUpright) {
    ScratchFolder folder;
    const std::string upright = folder.write("y.obj", LONG_BOX);
    const std::string lying = folder.write("z.obj", boxWithUp([](int x, int y, int z) {
        return std::array<int, 3>{x, -z, y};
    }));
    auto turntable = [&](const std::vector<std::string>& args, const std::string& prefix) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--orbit", "90", "--sequence", folder.file(prefix + "%d.png")});
        const Outcome outcome = run(IFSRENDER_PATH, all);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
    };
    turntable({upright}, "y");
    turntable({lying, "--up", "+z"}, "z");
    turntable({lying}, "l");
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        const std::string frame = readFile(folder.file("y" + std::to_string(k) + ".png"));
        ASSERT_FALSE(frame.empty());
        EXPECT_TRUE(readFile(folder.file("z" + std::to_string(k) + ".png")) == frame);
        EXPECT_FALSE(readFile(folder.file("l" + std::to_string(k) + ".png")) == frame);
    }

    ASSERT_EQ(run(IFSCONVERT, {upright, folder.file("box.ifs")}).exitCode, 0);
    const std::string refusal = "an IFS file is upright as it is; --up turns models in other formats";
    const Outcome rendered =
        run(IFSRENDER_PATH, {folder.file("box.ifs"), "--up", "+z", "--out", folder.file("o.png")});
    EXPECT_EQ(rendered.exitCode, 1);
    EXPECT_EQ(rendered.err, "ifsrender: " + folder.file("box.ifs") + ": " + refusal + "\n");
    const Outcome viewed = run(IFSVIEW, {"--up", "-x", folder.file("box.ifs")});
    EXPECT_EQ(viewed.exitCode, 1);
    EXPECT_EQ(viewed.err, "ifsview: " + folder.file("box.ifs") + ": " + refusal + "\n");
    EXPECT_EQ(viewed.out, "");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--up", "+z"}, {"--up", "z", upright}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        expectUsageError(run(IFSVIEW, args), "ifsview");
    }
    expectUsageError(run(IFSRENDER_PATH, {lying, "--up", "up", "--out", folder.file("o.png")}),
                     "ifsrender");
}

#endif

// ---- foreign files contained: limits, companions, FIFOs, full disks, signals, mutants ----

struct Guarded {
    std::string folder;  // working directory; empty: this one
    std::string input;   // standard input's bytes
    double seconds = 60;  // killed (SIGKILL) after this long
    int termAfterMs = -1;  // SIGTERM after this long, when not negative
    std::string termOnHiddenFileIn;  // or SIGTERM once a file named .* appears in this folder
    int term = SIGTERM;              // or this signal in its place
    bool hangupIgnoredAndSent = false;  // started with SIGHUP ignored, then sent it all along
};

bool holdsHiddenFile(const std::string& folder) {
    // The iterator does not report "." and "..", so a name with a leading dot is a real hidden
    // file.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string()[0] == '.') return true;
    return false;
}

// True once the process ignores SIGHUP (bit 0 of its ignored set): a SIGHUP sent before
// the started program came that far would be no test.
bool hangupIgnoredBy(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) & 1) != 0;
    return false;
}

// run() with a working directory, standard input and a watchdog: a program that hangs
// ends with signal SIGKILL instead of stopping the test.
Outcome runGuarded(const std::string& program, const std::vector<std::string>& args,
                   const Guarded& how) {
    ScratchFolder logs("program_logs");
    ChildSetup setup;
    setup.input = logs.write("in", how.input);
    setup.folder = how.folder;
    setup.ignoreHangup = how.hangupIgnoredAndSent;
    setup.ownProcessGroup = how.hangupIgnoredAndSent;  // a hangup reaches the whole group
    const pid_t child = startProgram(program, args, logs, setup);
    if (child < 0) return Outcome{};
    int status = 0;
    bool termed = false, hangupIgnored = false;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool termNow = how.termAfterMs >= 0 ? elapsed * 1000 >= how.termAfterMs
                             : !how.termOnHiddenFileIn.empty() && holdsHiddenFile(how.termOnHiddenFileIn);
        if (!termed && termNow) {
            kill(child, how.term);
            termed = true;
        }
        if (how.hangupIgnoredAndSent && (hangupIgnored || (hangupIgnored = hangupIgnoredBy(child))))
            kill(-child, SIGHUP);
        if (elapsed > how.seconds) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(how.hangupIgnoredAndSent ? 50 : 500));
    }
    return outcomeOf(status, logs);
}

// Hostile inputs end as one line naming what stopped them, status 1, and no output: a
// loader that loops, a count that would take all memory, companion files outside the
// input's folder or that are FIFOs, and a FIFO as the input itself.
TEST_F(Programs, IfsconvertContainsHostileInputs) {
    ScratchFolder folder;
    fs::create_directories(folder.file("in"));
    folder.write("outside.mtl", "newmtl stolen\nKd 1 0 0\n");
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The buffer holds nine floats, the three corners of a proper triangle. Its content gives no
    // reason to refuse it, so the refusal has to come from where the file lies.
    folder.write("outside.bin", std::string(reinterpret_cast<const char*>(corners), sizeof corners));
    // Nobody ever writes to these FIFOs. A program that simply opened one for reading would wait
    // for a writer until the watchdog kills it.
    ASSERT_EQ(mkfifo(folder.file("in/fifo.mtl").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(folder.file("in/fifo.bin").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(folder.file("in/fifo.obj").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(folder.file("in/fifo.ifs").c_str(), 0600), 0);
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    struct Case {
        const char* what;
        std::vector<std::string> args;  // the output is added
        const char* output;
        std::string reason;  // what the line says after "ifsconvert: INPUT: "
        // Marks the row that relies on a cap on address space, which the sanitizers cannot work
        // under; the loop leaves it out in such builds.
        bool needsAddressLimit;
    } cases[] = {
        {"a PLY header that never ends",
         {"--timeout", "1", folder.write("in/endless.ply", "ply\nformat ascii 1.0\n")},
         "out.ifs", "cannot read: CPU time limit of 1 s exceeded", false},
        {"an OFF claiming 400 million vertices",
         {"--max-memory", "256", folder.write("in/huge.off", "OFF\n400000000 1 0\n0 0 0\n0 0 1\n0 1 0\n3 0 1 2\n")},
         "out.ifs", "cannot read: memory limit of 256 MiB exceeded", true},
        {"an OBJ material file outside the folder",
         {folder.write("in/up.obj", "mtllib ../outside.mtl\nusemtl stolen\n" + triangle)},
         "out.ifs", "refused to read '" + folder.file("in/../outside.mtl") + "': outside the input's folder", false},
        {"a glTF buffer outside the folder",
         {folder.write("in/up.gltf", gltfWithBuffer("../outside.bin"))},
         "out.ifs", "refused to read '" + folder.file("in/../outside.bin") + "': outside the input's folder", false},
        {"an OBJ material file that is a FIFO",
         {folder.write("in/fifo-mtl.obj", "mtllib fifo.mtl\n" + triangle)},
         "out.ifs", "refused to read '" + folder.file("in/fifo.mtl") + "': not a regular file", false},
        {"a glTF buffer that is a FIFO",
         {folder.write("in/fifo-bin.gltf", gltfWithBuffer("fifo.bin"))},
         "out.ifs", "refused to read '" + folder.file("in/fifo.bin") + "': not a regular file", false},
        {"a FIFO as the foreign input", {folder.file("in/fifo.obj")}, "out.ifs",
         "not a regular file", false},
        {"a FIFO as the IFS input", {folder.file("in/fifo.ifs")}, "out.obj",
         "cannot open the file: not a regular file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef SANITIZED_PROGRAMS
        if (c.needsAddressLimit) continue;
#endif
        std::vector<std::string> args = c.args;
        const std::string output = folder.file(c.output);
        args.push_back(output);
        Guarded how;
        // Far above the 1 second of CPU time that the endless PLY file is given. A run that
        // reaches 30 seconds is killed and fails the refusal check through its missing exit
        // status.
        how.seconds = 30;
        const Outcome outcome = runGuarded(IFSCONVERT, args, how);
        expectCleanRefusal(outcome, "ifsconvert");
        // The output was added last, so the input is the second word from the end, whatever
        // options stand in front. The line is compared as a whole, which makes the reasons part of
        // the tested behaviour.
        EXPECT_EQ(outcome.err, "ifsconvert: " + args[args.size() - 2] + ": " + c.reason + "\n");
        EXPECT_EQ(outcome.out, "");
        EXPECT_FALSE(fs::exists(output));
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in", "outside.bin", "outside.mtl"}));
    }
}

// A small file that keeps the importer busy for good (a PLY header that never ends) is
// given up after the default CPU time for a file under 10 MiB, 11 s, not minutes; or, on a
// machine too loaded to give it 11 s of CPU in time, after the wall-clock limit that goes
// with it, twice that and 10 s. The guard's own bound only catches a hang.
TEST_F(Programs, IfsconvertGivesUpAHopelessSmallFileWithinTheDefaultLimit) {
    ScratchFolder folder;
    const std::string input = folder.write("endless.ply", "ply\nformat ascii 1.0\n");
    Guarded how;
    how.seconds = 300;
    const Outcome outcome = runGuarded(IFSCONVERT, {input, folder.file("out.ifs")}, how);
    expectCleanRefusal(outcome, "ifsconvert");
    const std::string reason = "ifsconvert: " + input + ": cannot read: ";
    EXPECT_TRUE(outcome.err == reason + "CPU time limit of 11 s exceeded\n" ||
                outcome.err == reason + "time limit of 32 s exceeded\n")
        << outcome.err;
}

// --verbose says the walls the child worked behind, one line on standard error for each
// way; without it nothing is said.
TEST_F(Programs, IfsconvertVerboseSaysTheChildsConfinement) {
    ScratchFolder folder;
    const std::string input = folder.write("t.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const Outcome quiet = run(IFSCONVERT, {input, folder.file("t.ifs")});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    for (const auto& [from, to, work] : {std::tuple<std::string, std::string, std::string>{
                                             input, folder.file("u.ifs"), "read"},
                                         {folder.file("t.ifs"), folder.file("t.ply"), "written"}}) {
        const Outcome told = run(IFSCONVERT, {"--verbose", from, to});
        EXPECT_EQ(told.exitCode, 0) << told.err;
        EXPECT_EQ(told.err.rfind("ifsconvert: " + from + ": " + work + " in a child with ", 0), 0u)
            << told.err;
        EXPECT_TRUE(contains(told.err, "seccomp filter, no new privileges\n")) << told.err;
        EXPECT_EQ(std::count(told.err.begin(), told.err.end(), '\n'), 1);
    }
    // A finding of assimp's that the import let pass is said too, and only with --verbose.
    const std::string lights = MODELS + "OpenGEX/camera.ogex";
    const Outcome plain = run(IFSCONVERT, {lights, folder.file("c.ifs")});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    const Outcome noted = run(IFSCONVERT, {"--verbose", lights, folder.file("d.ifs")});
    EXPECT_EQ(noted.exitCode, 0) << noted.err;
    EXPECT_TRUE(contains(noted.err, "\nifsconvert: " + lights + ": note: assimp's validation: aiScene::mLights[1] "
                                    "has no corresponding node in the scene graph (light1); the mesh data is "
                                    "sound, so the import went on\n"))
        << noted.err;
}

// A FIFO without a writer is refused by every tool at once; the viewer says it cannot open
// the file, as for any other file it cannot open.
TEST_F(Programs, FifoInputsAreRefusedByEveryTool) {
    ScratchFolder folder;
    fs::create_directories(folder.file("data"));
    ASSERT_EQ(mkfifo(folder.file("data/fifo.ifs").c_str(), 0600), 0);
    const std::string fifo = folder.file("data/fifo.ifs");
    Guarded how;
    how.seconds = 30;
    const Outcome info = runGuarded(IFSINFO, {fifo}, how);
    EXPECT_EQ(info.exitCode, 1) << "signal " << info.signal;
    EXPECT_TRUE(contains(info.out, "  problem: cannot open the file: not a regular file\n")) << info.out;
    expectCleanRefusal(runGuarded(IFSRENDER_PATH, {fifo, "--out", folder.file("f.png")}, how),
                       "ifsrender");

    // The viewer takes no arguments here: it reads the name from standard input and looks for the
    // file in the folder data. It therefore has to start in the test's folder, with the FIFO in
    // data.
    how.folder = folder.path();
    how.input = "fifo.ifs\n";
    // SDL's dummy driver needs no display. The variable is set in the test process itself and
    // stays set after this test.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const Outcome viewer = runGuarded(IFSVIEW, {}, how);
    EXPECT_EQ(viewer.exitCode, 0) << "signal " << viewer.signal;
    EXPECT_EQ(viewer.out,
              "SDL initialized.\nZadej soubor s objektem *.ifs:\ndata\\error: soubor nelze otevrit "
              "(existuje?)\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"data"});
}

// A name with a line break or an escape sequence: written as '_' into an export, so that
// it starts no OBJ directive, and shown as '?' by the tools that print the reader's lines.
TEST_F(Programs, NameWithControlCharactersReachesNoFileOrTerminalRaw) {
    ScratchFolder folder;
    // Written raw into an OBJ file, the line break in this name would start a new line "v 9 9 9",
    // which is a vertex. The rest of the name is an escape sequence that clears a terminal.
    const IfsModel triangle{"a\nv 9 9 9\x1b[2J", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 1}}};
    const std::string input = folder.write("named.ifs", encodeIfs(triangle));
    const Outcome exported = run(IFSCONVERT, {input, folder.file("named.obj")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const std::string obj = readFile(folder.file("named.obj"));
    EXPECT_FALSE(contains(obj, "\nv 9 9 9")) << obj;
    EXPECT_FALSE(contains(obj, "\x1b")) << obj;
    EXPECT_TRUE(contains(obj, "a_v 9 9 9_[2J")) << obj;
    const Outcome back = run(IFSCONVERT, {folder.file("named.obj"), folder.file("back.ifs")});
    // Three vertices after the way back confirm that the name added none: a fourth would have come
    // from the "v 9 9 9" inside it.
    EXPECT_TRUE(contains(back.out, "  vertices: 3\n  triangles: 1\n")) << back.out;

    const Outcome rendered =
        run(IFSRENDER_PATH, {input, "--verbose", "--out", folder.file("named.png")});
    EXPECT_EQ(rendered.exitCode, 0) << rendered.err;
    EXPECT_TRUE(contains(rendered.err, "Jmeno modelu: a?v 9 9 9?[2J\n")) << rendered.err;
}

// File names that hold escape sequences, C1 controls and broken UTF-8, in every program's
// lines (what it did, why it failed, a usage error, the walls): shown escaped, never raw.
TEST_F(Programs, FileNamesReachTheTerminalEscaped) {
    ScratchFolder folder;
    const std::string hostile = "x\x1b]0;PWNED\x07\xc2\x9b\xff";
    const std::string shown = "x\\x1b]0;PWNED\\x07\\xc2\\x9b\\xff";
    const std::string obj = folder.write(hostile + ".obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::string ifs = folder.file(hostile + ".ifs");
    ASSERT_EQ(run(IFSCONVERT, {obj, ifs}).exitCode, 0);
    const std::string missing = folder.file(hostile + "-missing.obj");
    const std::string R = IFSRENDER_PATH;
    const struct {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string shown = "";  // "": the name escaped
    } rows[] = {
        {"ifsconvert says what it did", IFSCONVERT, {obj, folder.file("o.ifs")}, 0},
        {"ifsconvert's walls", IFSCONVERT, {"--verbose", obj, folder.file("v.ifs")}, 0},
        {"ifsconvert exports", IFSCONVERT, {ifs, folder.file(hostile + ".stl")}, 0},
        {"ifsconvert cannot read it", IFSCONVERT, {missing, folder.file("m.ifs")}, 1},
        {"ifsconvert's usage error", IFSCONVERT, {ifs, folder.file(hostile + ".xyz")}, 2},
        {"ifsinfo names its format", IFSINFO, {obj}, 1},
        {"ifsinfo cannot open it", IFSINFO, {missing}, 1},
        {"ifsrender cannot read it", R, {missing, "--out", folder.file("f.png")}, 1},
        {"ifsrender's usage error", R, {obj, "--out", folder.file(hostile + ".txt")}, 2},
        // The model's name, from the file's: its C0 controls were made '_' when it was written,
        // and the reader shows its C1 control as '?'.
        {"ifsrender's reader lines", R, {ifs, "--verbose", "--out", folder.file("f.png")}, 0,
         "Jmeno modelu: x_]0;PWNED_?\\xff\n"},
        {"ifsview cannot read it", IFSVIEW, {missing}, 1},
    };
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Outcome outcome = run(row.program, row.args);
        EXPECT_EQ(outcome.exitCode, row.status) << outcome.err;
        const std::string said = outcome.out + outcome.err;
        EXPECT_TRUE(contains(said, row.shown.empty() ? shown : row.shown)) << said;
        for (const std::string& text : {outcome.out, outcome.err})
            for (size_t at = 0; at < text.size(); ++at) {
                const unsigned char c = static_cast<unsigned char>(text[at]);
                EXPECT_TRUE((c >= 0x20 && c < 0x7f) || c == '\n') << "a raw byte " << int(c) << " in " << text;
            }
    }
}

// An IFS grid of n by n squares, for exports larger than a small file system.
IfsModel gridModel(int n) {
    // Makes (n + 1) x (n + 1) vertices and 2 x n x n triangles, so n = 40 gives 1681 and 3200. The
    // heights vary between 0 and 6/7, which keeps the surface from being flat.
    IfsModel model{"grid", {}, {}};
    for (int row = 0; row <= n; ++row)
        for (int column = 0; column <= n; ++column)
            model.vertices.push_back({static_cast<float>(column) / n, static_cast<float>(row) / n,
                                      static_cast<float>((row * column) % 7) / 7.0f});
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            // a and b are neighbours in one row, c and d the vertices one row further on. For n =
            // 40, row 1, column 2 they are 43, 44, 84 and 85, since a row holds n + 1 vertices.
            const int32_t a = row * (n + 1) + column, b = a + 1, c = a + n + 1, d = c + 1;
            model.triangles.push_back({a, c, b});
            model.triangles.push_back({b, c, d});
        }
    }
    return model;
}

// On a full file system an export fails with the system's reason and leaves nothing, the
// glTF file's companion buffer included.
TEST_F(Programs, ExportOntoAFullFileSystemContainsTheFailure) {
    ScratchFolder folder;
    const SmallFileSystem small(folder, "16k");
    if (!small.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    const std::string& mount = small.path();
    // The 1681 positions alone take 1681 x 12 = 20172 bytes as floats, more than the 16384 bytes
    // of the file system.
    const std::string input = folder.write("grid.ifs", encodeIfs(gridModel(40)));
    for (const char* extension : {"obj", "stl", "gltf", "glb", "ply"}) {
        SCOPED_TRACE(extension);
        const std::string output = mount + "/grid." + extension;
        const Outcome outcome = run(IFSCONVERT, {input, output});
        expectCleanRefusal(outcome, "ifsconvert");
        EXPECT_TRUE(contains(outcome.err, "No space left on device")) << outcome.err;
        // The formats share the one small file system, so this check also makes sure that the next
        // one starts with all of its space free.
        EXPECT_TRUE(fs::is_empty(mount)) << "a file was left on the full file system";
    }
}

// SIGTERM while the export's child works, and each signal that ends a program while the
// output's temporary file is being written: either the export finished, or nothing of it
// is there (no temporary file, no part of the output), and the signal ended it.
TEST_F(Programs, SignalsDuringALargeExportLeaveNoTemporaryFile) {
    ScratchFolder folder;
    const std::string input = folder.write("grid.ifs", encodeIfs(gridModel(300)));
    const std::string output = folder.file("grid.stl");
    std::vector<Guarded> runs(1);
    runs[0].termAfterMs = 100;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGPROF,
                             SIGVTALRM, SIGRTMIN + 1}) {
        Guarded whileWriting;
        whileWriting.termOnHiddenFileIn = folder.path();
        whileWriting.term = signal;
        runs.push_back(whileWriting);
    }
    for (const Guarded& how : runs) {
        SCOPED_TRACE(std::to_string(how.term) + (how.termAfterMs >= 0 ? " in the child" : " while writing"));
        const Outcome outcome = runGuarded(IFSCONVERT, {input, output}, how);
        if (outcome.exitCode == 0) {
            EXPECT_EQ(folder.entries(), (std::vector<std::string>{"grid.ifs", "grid.stl"}));
            const Outcome back = run(IFSCONVERT, {output, folder.file("back.ifs")});
            EXPECT_TRUE(contains(back.out, "  triangles: 180000\n")) << back.out << back.err;
            fs::remove(folder.file("back.ifs"));
            fs::remove(output);
        } else {
            EXPECT_EQ(outcome.signal, how.term) << outcome.exitCode << " " << outcome.err;
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"grid.ifs"});
        }
    }
}

// Started under nohup and its process group sent SIGHUP all along, through the child's
// work and the writing of the output: the signal stays ignored in the tool and its child,
// and the conversion finishes.
TEST_F(Programs, IgnoredHangupStaysIgnoredThroughAConversion) {
    ScratchFolder folder;
    const std::string input = folder.write("grid.ifs", encodeIfs(gridModel(300)));
    Guarded how;
    how.hangupIgnoredAndSent = true;
    for (const char* output : {"grid.stl", "grid.gltf", "back.ifs"}) {
        SCOPED_TRACE(output);
        const std::string from = std::string(output) == "back.ifs" ? folder.file("grid.stl") : input;
        const Outcome outcome = runGuarded(IFSCONVERT, {from, folder.file(output)}, how);
        EXPECT_EQ(outcome.exitCode, 0) << "signal " << outcome.signal << " " << outcome.err;
        EXPECT_TRUE(fs::exists(folder.file(output)));
    }
}

// Mutated copies of real files (cut short or with bytes changed, from a fixed seed) end,
// each, in a valid IFS file or in one line and status 1: no crash, no hang, no broken output.
TEST_F(Programs, MutantFilesEndInAModelOrOneLine) {
#ifdef SANITIZED_PROGRAMS
    const int mutantsPerFile = 6;
    const int parallel = 2;
#else
    const int mutantsPerFile = 24;
    const int parallel = 6;
#endif
    const std::string originals[] = {
        "OBJ/box.obj",           "PLY/cube.ply",          "STL/triangle_with_two_solids.stl",
        "OFF/Cube.off",          "MD5/SimpleCube.md5mesh", "LWS/simple_cube.lwo",
        "OpenGEX/Example.ogex",  "X/test_cube_compressed.x", "3DS/CameraRollAnim.3ds",
        "3MF/box.3mf",           "AC/sample_subdiv.ac",   "Collada/cameras.dae",
    };
    ScratchFolder folder;
    std::mt19937 random(20240614);
    std::vector<std::string> mutants;
    for (const std::string& original : originals) {
        const std::string bytes = readFile(MODELS + original);
        ASSERT_FALSE(bytes.empty()) << original;
        const std::string extension = original.substr(original.find_last_of('.'));
        for (int m = 0; m < mutantsPerFile; ++m) {
            std::string mutant = bytes;
            if (m % 3 == 0) {
                mutant.resize(random() % mutant.size());
            } else {
                const int flips = 1 + static_cast<int>(random() % (m % 3 == 1 ? 4 : 32));
                for (int f = 0; f < flips; ++f)
                    mutant[random() % mutant.size()] = static_cast<char>(random() % 256);
            }
            const std::string name = fs::path(original).stem().string() + "_" +
                                     extension.substr(1) + "_" + std::to_string(m);
            fs::create_directories(folder.file(name));
            mutants.push_back(folder.write(name + "/" + name + extension, mutant));
        }
    }
    std::vector<Outcome> outcomes(mutants.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < parallel; ++w) {
        workers.emplace_back([&] {
            Guarded how;
            how.seconds = 30;
            for (size_t i = next++; i < mutants.size(); i = next++) {
                const std::string output = fs::path(mutants[i]).replace_extension(".ifs");
                outcomes[i] = runGuarded(IFSCONVERT, {"--timeout", "2", mutants[i], output}, how);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    for (size_t i = 0; i < mutants.size(); ++i) {
        SCOPED_TRACE(mutants[i]);
        const Outcome& outcome = outcomes[i];
        const std::string output = fs::path(mutants[i]).replace_extension(".ifs");
        const fs::path mutantFolder = fs::path(mutants[i]).parent_path();
        const size_t files = static_cast<size_t>(
            std::distance(fs::directory_iterator(mutantFolder), fs::directory_iterator()));
        if (outcome.exitCode == 0) {
            Mesh mesh;
            EXPECT_EQ(loadIfsQuietly(mesh, output), 0);
            EXPECT_GT(mesh.triangleCount, 0u);
            EXPECT_EQ(files, 2u);
        } else {
            expectCleanRefusal(outcome, "ifsconvert");
            EXPECT_EQ(files, 1u) << "an output or temporary file was left";
        }
    }
}

}  // namespace
