// ifsrender: its command line, the key script against the viewer's own loop, the PNG and
// depth files read back, and the stats line.
#include <gtest/gtest.h>
#include <png.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/globals.h"
#include "support/address_limit.h"
#include "support/address_sanitizer.h"
#include "support/quiet_reader.h"
#include "support/scratch_folder.h"
#include "app/headless.h"
#include "io/ifs/ifs_writer.h"
#include "io/output/output_file.h"
#include "io/output/png_writer.h"
#include "render/frame.h"
#include "render/pixels.h"
#include "render/still_frame.h"
#include "tools/ifsrender/render_command.h"

namespace {

// Replaces every "DIR/" in text by the folder's path and a slash.
std::string inFolder(std::string text, const std::string& folder) {
    // Only the three letters are replaced, so the slash after them stays. The search resumes
    // behind the inserted folder and its slash, so a folder path that itself holds "DIR/" is not
    // expanded again and the loop ends. With folder "/tmp/x", "DIR/a.png" becomes "/tmp/x/a.png"
    // and p moves from 0 to 7.
    for (size_t p = text.find("DIR/"); p != std::string::npos; p = text.find("DIR/", p))
        text.replace(p, 3, folder), p += folder.size() + 1;
    return text;
}

// A 2 x 2 square (world 200 x 200 at scale 100) in the plane z = 0, facing the start
// camera: it covers the middle of the screen and leaves the border black.
IfsModel squareModel() {
    // The two triangles share the diagonal from vertex 0 to vertex 2. Other tests depend on these
    // values: the --verbose test expects the name "square", 4 vertices and 2 triangles word for
    // word, and the set-up test reads vertex 2 as x = 100 after scaling.
    return {"square", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 3, 2}, {0, 2, 1}}};
}

// Uses EXPECT and not ASSERT because gtest's ASSERT macros return without a value and so compile
// only in functions returning void. A failed write marks the test failed, yet the path still comes
// back and the test goes on. FailedWritesLeaveNothingBehind lists the folder and counts on the
// name "square.ifs".
std::string writeSquare(const ScratchFolder& dir) {
    const std::string path = dir.file("square.ifs");
    EXPECT_TRUE(writeIfsFile(path, squareModel()));
    return path;
}

// What one call of runProgram gave: the value runIfsrender returned and the full text of both
// output streams.
struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// Calls runIfsrender inside the test process and does not start a program. The scene globals
// therefore outlive the call, and RenderedFrameAndDepthReadBack uses this to compare g_depthBuffer
// with the file. The arguments come by value, so the program name can be put in front without
// touching the caller's list.
RunResult runProgram(std::vector<std::string> args) {
    args.insert(args.begin(), "ifsrender");
    // The pointers refer to the strings inside args, so args must not change after this loop. No
    // null pointer ends the array; the count passed along is the only mark of its end.
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    // gtest allows one capture per stream at a time, so both are started here and both collected
    // before the return. An early return between the two would make the next runProgram fail.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = runIfsrender(static_cast<int>(argv.size()), argv.data());
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {status, out, err};
}

// ---- The command line ----

struct GoodCommandLine {
    // One accepted command line and the options it must parse to. An empty depth means that no
    // --depth was given.
    std::vector<std::string> args;
    std::string mesh, out, depth;
    uint64_t frames;
    bool stats;
    // The number of steps in the key script, not of iterations: "w*10,left+up*5,-*3" has 3 steps
    // but runs 18 iterations.
    size_t steps;
};

// A case passes when parseCommandLine returns an empty string, its sign for "accepted", and each
// field has the expected value.
TEST(IfsrenderCommandLine, AcceptsTheDocumentedForms) {
    // Without --frames the count is the script's total, 10 + 5 + 3 = 18, or 1 when there is no
    // script. A --frames value may equal the total (10 with w*10) or exceed it (30 with w*10); a
    // smaller one is refused in the test of bad lines. The extension is matched without regard to
    // case, and "-" names standard output and needs none.
    const GoodCommandLine cases[] = {
        {{"m.ifs", "--out", "f.png"}, "m.ifs", "f.png", "", 1, false, 0},
        {{"--out", "f.png", "m.ifs"}, "m.ifs", "f.png", "", 1, false, 0},
        {{"m.ifs", "--out", "f.png", "--keys", "w*10,left+up*5,-*3"},
         "m.ifs",
         "f.png",
         "",
         18,
         false,
         3},
        {{"m.ifs", "--keys", "w*10", "--frames", "30", "--out", "f.png"},
         "m.ifs",
         "f.png",
         "",
         30,
         false,
         1},
        {{"m.ifs", "--keys", "w*10", "--frames", "10", "--out", "f.png"},
         "m.ifs",
         "f.png",
         "",
         10,
         false,
         1},
        {{"m.ifs", "--frames", "5", "--out", "f.png"}, "m.ifs", "f.png", "", 5, false, 0},
        {{"m.ifs", "--out", "f.png", "--depth", "d.u32", "--stats"},
         "m.ifs",
         "f.png",
         "d.u32",
         1,
         true,
         0},
        {{"m.ifs", "--stats", "--stats", "--out", "f.png"}, "m.ifs", "f.png", "", 1, true, 0},
        {{"m.ifs", "--frames", "1000000", "--out", "f.png"},
         "m.ifs",
         "f.png",
         "",
         1000000,
         false,
         0},
        // getopt_long's forms: --opt=VALUE, unambiguous prefixes, "--" before an operand
        // that looks like an option, options after it taken as operands.
        {{"m.ifs", "--out=f.png", "--depth=d.u32"}, "m.ifs", "f.png", "d.u32", 1, false, 0},
        {{"--ou", "f.png", "--st", "--fr=4", "m.ifs"}, "m.ifs", "f.png", "", 4, true, 0},
        {{"--out", "f.png", "--", "--mesh.ifs"}, "--mesh.ifs", "f.png", "", 1, false, 0},
        {{"--out", "-", "m.ifs"}, "m.ifs", "-", "", 1, false, 0},
        {{"--out", "f.png", "--depth", "-", "m.ifs"}, "m.ifs", "f.png", "-", 1, false, 0},
        {{"--out", "F.PNG", "m.ifs", "--verbose"}, "m.ifs", "F.PNG", "", 1, false, 0},
        {{"--out", "dir/.x.Png", "-"}, "-", "dir/.x.Png", "", 1, false, 0},
    };
    for (const GoodCommandLine& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A new object per case, so no value of one command line can carry over into the next.
        RenderOptions options;
        // An ASSERT returns from the whole test, so the first refused line ends the loop. The
        // comparisons below would say little about options that were not fully parsed.
        ASSERT_EQ(parseCommandLine(c.args, options), "");
        EXPECT_FALSE(options.help);
        EXPECT_EQ(options.meshPath, c.mesh);
        EXPECT_EQ(options.outPath, c.out);
        EXPECT_EQ(options.depthPath, c.depth);
        EXPECT_EQ(options.frames, c.frames);
        EXPECT_EQ(options.stats, c.stats);
        EXPECT_EQ(options.script.steps.size(), c.steps);
    }
}

// The number of CPUs the calling thread may run on, or 0 when the mask cannot be read, for
// instance because the kernel's mask is larger than cpu_set_t.
unsigned affinityProcessors() {
    cpu_set_t mask;
    return sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask) : 0;
}

// One accepted command line that uses the sequence, job or orbit options. The patterns are checked
// through the names they produce, not through their stored form.
struct GoodSequenceLine {
    std::vector<std::string> args;
    std::string out;
    std::string frame3, depth3;  // the sequences' names for frame 3, "" for none
    uint64_t frames, every;
    unsigned jobs;  // 0: the default, the CPUs of the affinity mask
    bool orbit;
    // The step per frame in degrees, sign included; 0 both for a still orbit and for no orbit at
    // all, which the flag above tells apart.
    double degrees;
};

TEST(IfsrenderCommandLine, AcceptsSequencesJobsAndOrbits) {
    // A full turn takes 360 / |step| frames, rounded to the nearest: 11 gives 32.7 and so 33, 7
    // gives 51.4 and so 51, and -1 gives 360. Step 0 would divide by zero and yields one frame. In
    // patterns "%3d" pads with blanks ("d  3"), "%04d" with zeros, and "%%" stands for one percent
    // sign.
    const GoodSequenceLine cases[] = {
        // With a sequence --out is optional, and still the final frame when given.
        {{"m.ifs", "--sequence", "f/f%04d.png"}, "", "f/f0003.png", "", 1, 1, 0, false, 0},
        {{"m.ifs", "--sequence", "f%d.PNG", "--keys", "w*10", "--every", "5", "--jobs", "4",
          "--out", "-"},
         "-", "f3.PNG", "", 10, 5, 4, false, 0},
        {{"m.ifs", "--depth-sequence", "d%3d", "--frames", "3"}, "", "", "d  3", 3, 1, 0, false, 0},
        {{"m.ifs", "--seq=a%%%d.png", "--depth-seq=b%d.u32", "--jobs=1024", "--every=2",
          "--frames=2"},
         "", "a%3.png", "b3.u32", 2, 2, 1024, false, 0},
        // --frames defaults to a full turn, rounded; a still orbit draws one frame.
        {{"m.ifs", "--orbit", "45", "--sequence", "t%d.png"}, "", "t3.png", "", 8, 1, 0, true, 45},
        {{"m.ifs", "--orbit", "-1", "--out", "f.png"}, "f.png", "", "", 360, 1, 0, true, -1},
        {{"m.ifs", "--orbit", "11", "--out", "f.png"}, "f.png", "", "", 33, 1, 0, true, 11},
        {{"m.ifs", "--orbit", "7", "--out", "f.png"}, "f.png", "", "", 51, 1, 0, true, 7},
        {{"m.ifs", "--orbit", "72.00000000000001", "--out", "f.png"}, "f.png", "", "", 5, 1, 0, true,
         72.00000000000001},
        {{"m.ifs", "--orbit", "360", "--out", "f.png"}, "f.png", "", "", 1, 1, 0, true, 360},
        {{"m.ifs", "--orbit", "0", "--out", "f.png"}, "f.png", "", "", 1, 1, 0, true, 0},
        {{"m.ifs", "--orbit", "0.00036", "--out", "f.png"}, "f.png", "", "", 1000000, 1, 0, true,
         0.00036},
        {{"m.ifs", "--orbit", ".5", "--frames", "10", "--sequence", "a%d.png"}, "", "a3.png", "",
         10, 1, 0, true, 0.5},
    };
    for (const GoodSequenceLine& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RenderOptions options;
        ASSERT_EQ(parseCommandLine(c.args, options), "");
        EXPECT_EQ(options.outPath, c.out);
        EXPECT_EQ(options.sequence, !c.frame3.empty());
        // The pattern is formatted only when the sequence is on. Frame 3 lies past the end of some
        // of these runs, as in the first case with its single frame; that does no harm, since only
        // the naming is tested here.
        if (options.sequence) {
            EXPECT_EQ(formatSequencePath(options.sequencePattern, 3), c.frame3);
        }
        EXPECT_EQ(options.depthSequence, !c.depth3.empty());
        if (options.depthSequence) {
            EXPECT_EQ(formatSequencePath(options.depthSequencePattern, 3), c.depth3);
        }
        EXPECT_EQ(options.frames, c.frames);
        EXPECT_EQ(options.every, c.every);
        // A 0 in the table cannot be a real expectation, because --jobs accepts 1 to 1024; it
        // selects the default, which depends on the machine and is therefore computed here.
        EXPECT_EQ(options.jobs, c.jobs ? c.jobs : affinityProcessors());
        EXPECT_EQ(options.orbit, c.orbit);
        // Compared exactly, so the text must be parsed to the same double as the literal in the
        // table. A parser working in float would turn 72.00000000000001 into 72 and fail.
        EXPECT_EQ(options.orbitDegrees, c.degrees);
    }
}

// Under taskset the machine has more processors than the process may use.
TEST(IfsrenderCommandLine, JobsDefaultToTheAffinityMask) {
    // The full mask is kept so that it can be put back; it also tells which CPUs may be chosen at
    // all.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    // CPU 0 need not be in the mask, for instance when the tests themselves run under taskset, so
    // the first permitted one is looked up. The mask was read successfully and holds at least one
    // CPU, which ends the search.
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    RenderOptions options;
    // The result is only stored at this point. Checking it before the mask is restored could leave
    // the test early and keep all later tests on a single CPU.
    const std::string error = parseCommandLine({"m.ifs", "--sequence", "f%d.png"}, options);
    sched_setaffinity(0, sizeof all, &all);
    ASSERT_EQ(error, "");
    EXPECT_EQ(options.jobs, 1u);
}

// The default is one thread, unlike --jobs, whose default follows the affinity mask. Whether the
// option was given is recorded separately, because "--threads 1" and no option at all lead to the
// same count.
TEST(IfsrenderCommandLine, ThreadsSplitOneRunsFrames) {
    const struct {
        std::vector<std::string> args;
        unsigned threads;
        bool given;
    } cases[] = {
        {{"m.ifs", "--out", "f.png"}, 1, false},
        {{"m.ifs", "--out", "f.png", "--threads", "1"}, 1, true},
        {{"m.ifs", "--out", "f.png", "--threads=15", "--stats"}, 15, true},
        {{"m.ifs", "--thr", "64", "--out", "f.png"}, 64, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RenderOptions options;
        ASSERT_EQ(parseCommandLine(c.args, options), "");
        EXPECT_EQ(options.threads, c.threads);
        EXPECT_EQ(options.threadsGiven, c.given);
    }
}

// Help succeeds even where the rest of the line would be refused: with an unknown option, or
// without a mesh and --out. It also wins over --version, whichever of the two comes first on the
// line.
TEST(IfsrenderCommandLine, HelpWinsOverEverythingElse) {
    // The first element names its type so that the compiler can deduce a list of string vectors;
    // the bare braces after it convert to that type.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"m.ifs", "--out", "f.png", "--help"},
                                                 {"--bogus", "--help"},
                                                 {"-h"},
                                                 {"--version", "-h"}}) {
        RenderOptions options;
        EXPECT_EQ(parseCommandLine(args, options), "");
        EXPECT_TRUE(options.help);
    }
    // --version likewise silences an unknown option before it, but leaves help off.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"--bogus", "--version", "m.ifs"}}) {
        RenderOptions options;
        EXPECT_EQ(parseCommandLine(args, options), "");
        EXPECT_TRUE(options.version);
        EXPECT_FALSE(options.help);
    }
}

// A command line that must be refused. The text is looked up anywhere in the message, so a case
// pins down the reason without fixing the full wording.
struct BadCommandLine {
    std::vector<std::string> args;
    const char* complaint;  // a part of the error text
};

TEST(IfsrenderCommandLine, RefusesBadOnesWithTheReason) {
    // Limits are tried one step outside: 1000001 frames, 1025 jobs, 65 threads, sides of 15 and
    // 8193. 18446744073709551617 is 2^64 + 1 and would pass as 1 if the parser let it wrap.
    // "--ver" fits both --verbose and --version and is ambiguous, while "--output" is longer than
    // --out and so no prefix of it. "./f.png" and "f.png" count as one file. A step of 0.0001
    // degrees would need 3600000 frames.
    const BadCommandLine cases[] = {
        {{}, "no MESH"},
        {{"--out", "f.png"}, "no MESH"},
        {{"", "--out", "f.png"}, "no MESH"},
        {{"m.ifs"}, "no --out"},
        {{"m.ifs", "--out", ""}, "no --out"},
        {{"m.ifs", "--out"}, "option '--out' needs a value"},
        {{"m.ifs", "--out", "f.png", "--keys"}, "option '--keys' needs a value"},
        {{"m.ifs", "--out", "f.png", "--depth", ""}, "--depth needs a file name"},
        {{"m.ifs", "--out", "f.png", "--out", "g.png"}, "--out given twice"},
        {{"m.ifs", "--out", "f.png", "--frames", "2", "--frames", "3"}, "--frames given twice"},
        {{"m.ifs", "n.ifs", "--out", "f.png"}, "more than one MESH"},
        {{"m.ifs", "--out", "f.png", "--fast"}, "unknown option '--fast'"},
        {{"m.ifs", "-o", "f.png"}, "unknown option '-o'"},
        {{"m.ifs", "--out=f.png", "--stats=yes"}, "option '--stats' takes no value"},
        {{"m.ifs", "--out=f.png", "--ver"}, "ambiguous option '--ver'"},
        {{"m.ifs", "--output", "f.png"}, "unknown option '--output'"},
        {{"m.ifs", "--out", "f.jpg"}, "'f.jpg' does not end in .png"},
        {{"m.ifs", "--out", "png"}, "'png' does not end in .png"},
        {{"m.ifs", "--out", "f.png.u32"}, "does not end in .png"},
        {{"m.ifs", "--out", "-", "--depth", "-"}, "cannot both go to standard output"},
        {{"m.ifs", "--out", "-", "--stats"}, "--stats cannot share standard output"},
        {{"m.ifs", "--out", "f.png", "--depth", "-", "--stats"}, "--stats cannot share"},
        {{"m.ifs", "--out", "f.png", "--depth", "f.png"}, "name the same file 'f.png'"},
        {{"m.ifs", "--out", "f.png", "--depth", "./f.png"}, "name the same file"},
        {{"m.ifs", "--out", "f.png", "--frames", "0"}, "bad frame count '0'"},
        {{"m.ifs", "--out", "f.png", "--frames", "-3"}, "bad frame count '-3'"},
        {{"m.ifs", "--out", "f.png", "--frames", "ten"}, "bad frame count 'ten'"},
        {{"m.ifs", "--out", "f.png", "--frames", ""}, "bad frame count ''"},
        {{"m.ifs", "--out", "f.png", "--frames", "1000001"}, "bad frame count"},
        {{"m.ifs", "--out", "f.png", "--frames", "18446744073709551617"}, "bad frame count"},
        {{"m.ifs", "--out", "f.png", "--keys", "w*3", "--frames", "2"},
         "holds 3 iterations, more than --frames 2"},
        {{"m.ifs", "--out", "f.png", "--keys", "jump*3"}, "unknown key name 'jump'"},
        {{"m.ifs", "--out", "f.png", "--keys", ""}, "empty key script"},
        {{"m.ifs", "--sequence", "f.png"}, "--sequence 'f.png': the pattern has no %d"},
        {{"m.ifs", "--sequence", "-"}, "the pattern has no %d"},
        {{"m.ifs", "--sequence", "f%d%d.png"}, "more than one %d"},
        {{"m.ifs", "--sequence", "f%s.png"}, "unsupported directive '%s'"},
        {{"m.ifs", "--sequence", "f%-4d.png"}, "unsupported directive"},
        {{"m.ifs", "--sequence", "f%d.jpg"}, "--sequence 'f%d.jpg' does not end in .png"},
        {{"m.ifs", "--sequence", "f.png%d"}, "does not end in .png"},
        {{"m.ifs", "--sequence", ""}, "the pattern has no %d"},
        {{"m.ifs", "--depth-sequence", "d.u32"}, "--depth-sequence 'd.u32': the pattern has no %d"},
        {{"m.ifs", "--sequence", "a%d.png", "--sequence", "b%d.png"}, "--sequence given twice"},
        {{"m.ifs", "--sequence", "f%d.png", "--depth-sequence", "./f%d.png"},
         "--sequence and --depth-sequence name the same files"},
        {{"m.ifs", "--out", "f.png", "--every", "2"}, "--every needs --sequence"},
        {{"m.ifs", "--out", "f.png", "--jobs", "2"}, "--jobs needs --sequence"},
        {{"m.ifs", "--sequence", "f%d.png", "--every", "0"}, "bad --every '0'"},
        {{"m.ifs", "--sequence", "f%d.png", "--every", "x"}, "bad --every 'x'"},
        {{"m.ifs", "--sequence", "f%d.png", "--jobs", "0"}, "bad --jobs '0' (a whole number from 1 to 1024)"},
        {{"m.ifs", "--sequence", "f%d.png", "--jobs", "1025"}, "bad --jobs '1025'"},
        {{"m.ifs", "--sequence", "f%d.png", "--jobs", "-1"}, "bad --jobs '-1'"},
        {{"m.ifs", "--sequence", "f%d.png", "--frames", "3", "--every", "4"},
         "--every 4 keeps no frame of 3"},
        {{"m.ifs", "--sequence", "f%d.png", "--stats"}, "--stats times the frames of a single run"},
        {{"m.ifs", "--sequence", "f%d.png", "--out", ""}, "no --out"},
        {{"m.ifs", "--sequence", "f%d.png", "--out", "f.jpg"}, "'f.jpg' does not end in .png"},
        {{"m.ifs", "--orbit", "10", "--keys", "w*1", "--out", "f.png"}, "it cannot take --keys"},
        {{"m.ifs", "--orbit", "ten", "--out", "f.png"}, "bad orbit step 'ten'"},
        {{"m.ifs", "--light", "dim", "--out", "f.png"}, "bad light 'dim' (orbit, still or camera)"},
        {{"m.ifs", "--light", "", "--out", "f.png"}, "bad light ''"},
        {{"m.ifs", "--light", "still", "--light", "camera", "--out", "f.png"},
         "option --light given twice"},
        {{"m.ifs", "--orbit", "361", "--out", "f.png"}, "bad orbit step '361'"},
        {{"m.ifs", "--orbit", "nan", "--out", "f.png"}, "bad orbit step 'nan'"},
        {{"m.ifs", "--orbit", "0.0001", "--out", "f.png"},
         "a full turn at --orbit 0.0001 takes more than 1000000 frames; give --frames"},
        {{"m.ifs", "--orbit", "1"}, "no --out"},
        {{"m.ifs", "--out", "f.png", "--threads", "0"}, "bad --threads '0' (a whole number from 1 to 64)"},
        {{"m.ifs", "--out", "f.png", "--threads", "65"}, "bad --threads '65'"},
        {{"m.ifs", "--out", "f.png", "--threads", "-2"}, "bad --threads '-2'"},
        {{"m.ifs", "--out", "f.png", "--threads", "four"}, "bad --threads 'four'"},
        {{"m.ifs", "--out", "f.png", "--threads", ""}, "bad --threads ''"},
        {{"m.ifs", "--out", "f.png", "--threads", "2", "--threads", "3"}, "--threads given twice"},
        {{"m.ifs", "--out", "f.png", "--size", "15x480"}, "each side a whole number from 16 to 8192, not '15x480'"},
        {{"m.ifs", "--out", "f.png", "--size", "640x8193"}, "--size takes WIDTHxHEIGHT"},
        {{"m.ifs", "--out", "f.png", "--size", "640*480"}, "not '640*480'"},
        {{"m.ifs", "--out", "f.png", "--size", "640x"}, "--size takes WIDTHxHEIGHT"},
        {{"m.ifs", "--out", "f.png", "--size", "x480"}, "--size takes WIDTHxHEIGHT"},
        {{"m.ifs", "--out", "f.png", "--size", "640x480x2"}, "--size takes WIDTHxHEIGHT"},
        {{"m.ifs", "--out", "f.png", "--size", "+640x480"}, "--size takes WIDTHxHEIGHT"},
        {{"m.ifs", "--out", "f.png", "--size", ""}, "--size takes WIDTHxHEIGHT"},
        {{"m.ifs", "--out", "f.png", "--size", "64x64", "--size", "32x32"}, "--size given twice"},
        {{"m.ifs", "--sequence", "f%d.png", "--threads", "2"}, "a sequence's frames use --jobs"},
    };
    for (const BadCommandLine& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RenderOptions options;
        // The streamed text is evaluated only when the check fails, so a passing case parses its
        // line once.
        EXPECT_NE(parseCommandLine(c.args, options).find(c.complaint), std::string::npos)
            << parseCommandLine(c.args, options);
    }
}

// ---- The key script ----

struct GoodScript {
    // A valid script and the steps it must parse to, each a list of SDL key codes and a repeat
    // count.
    const char* text;
    std::vector<KeyStep> steps;
};

TEST(IfsrenderKeyScript, ParsesStepsAndKeyNames) {
    // A lone "-" is a step without keys, hence the empty lists. A key named twice stays in the
    // list twice. Counts are read as decimal despite leading zeros (007 is 7) and may go up to
    // 1000000.
    const GoodScript cases[] = {
        {"w*10,left+up*5,-*3", {{{SDLK_w}, 10}, {{SDLK_LEFT, SDLK_UP}, 5}, {{}, 3}}},
        {"-*1", {{{}, 1}}},
        {"w+s+a+d+q+e+up+down+left+right+z+c*2",
         {{{SDLK_w, SDLK_s, SDLK_a, SDLK_d, SDLK_q, SDLK_e, SDLK_UP, SDLK_DOWN, SDLK_LEFT,
            SDLK_RIGHT, SDLK_z, SDLK_c},
           2}}},
        {"w+w*2", {{{SDLK_w, SDLK_w}, 2}}},
        {"right*007", {{{SDLK_RIGHT}, 7}}},
        {"down*1000000", {{{SDLK_DOWN}, 1000000}}},
    };
    for (const GoodScript& c : cases) {
        SCOPED_TRACE(c.text);
        KeyScript script;
        ASSERT_EQ(parseKeyScript(c.text, script), "");
        // The sizes must agree before the loop, which runs over the expected steps and would index
        // past the end of a shorter parsed list.
        ASSERT_EQ(script.steps.size(), c.steps.size());
        uint64_t total = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            EXPECT_EQ(script.steps[i].keys, c.steps[i].keys) << "step " << i;
            EXPECT_EQ(script.steps[i].count, c.steps[i].count) << "step " << i;
            total += c.steps[i].count;
        }
        // The sum is built from the expected counts, so the stored total is checked independently
        // of the parsed steps.
        EXPECT_EQ(script.totalCount, total);
    }
}

struct BadScript {
    const char* text;
    const char* complaint;
};

TEST(IfsrenderKeyScript, RefusesMalformedScripts) {
    // The count is everything after the first "*", which is why "w*2*3" complains about '2*3'.
    // Names match exactly, with case and blanks. A comma at the start, at the end or doubled
    // leaves an empty step. In the last case both counts are allowed on their own, and only their
    // sum, 1000001, passes the limit.
    const BadScript cases[] = {
        {"", "empty key script"},
        {"w", "'w' has no *COUNT"},
        {"w*", "bad count ''"},
        {"w*0", "bad count '0'"},
        {"w*-1", "bad count '-1'"},
        {"w*+1", "bad count '+1'"},
        {"w*1e3", "bad count '1e3'"},
        {"w*2*3", "bad count '2*3'"},
        {"w*1000001", "bad count '1000001'"},
        {"w*99999999999999999999999", "bad count"},
        {"x*1", "unknown key name 'x'"},
        {"W*1", "unknown key name 'W'"},
        {"esc*1", "unknown key name 'esc'"},
        {"w *1", "unknown key name 'w '"},
        {"w+*1", "unknown key name ''"},
        {"-+w*1", "unknown key name '-'"},
        {"*1", "names no key"},
        {"w*1,", "'' has no *COUNT"},
        {",w*1", "'' has no *COUNT"},
        {"w*1,,s*1", "'' has no *COUNT"},
        {"w*600000,s*400001", "more than 1000000 iterations"},
    };
    for (const BadScript& c : cases) {
        SCOPED_TRACE(c.text);
        KeyScript script;
        const std::string error = parseKeyScript(c.text, script);
        EXPECT_NE(error.find(c.complaint), std::string::npos) << error;
        // A refused script must leave the object empty even when good steps came before the bad
        // one, as in "w*1," or in the script whose total is too large. The caller is not handed
        // half a script.
        EXPECT_TRUE(script.steps.empty());
        EXPECT_EQ(script.totalCount, 0u);
    }
}

// ---- The scripted loop against the viewer's loop ----

struct SceneState {
    // Copies of everything the two loops are compared by. They are values, so the next set-up and
    // the next drawing into the same surface and buffers cannot change them.
    Camera camera;
    OrbitLight light;
    std::vector<uint32_t> depth;
    std::vector<Uint32> pixels;
};

SceneState captureState(SDL_Surface* surface) {
    // The braces around the two depth pointers build the vector from a range of DEPTH_CELLS cells;
    // the pixel list starts empty and is filled below.
    SceneState state{*g_camera, *g_light, {g_depthBuffer, g_depthBuffer + DEPTH_CELLS}, {}};
    const auto* first = static_cast<const Uint32*>(surface->pixels);
    // The pitch is a row's length in bytes and is divided by 4 to count 32-bit pixels. With rows
    // of 640 * 4 = 2560 bytes, 480 rows give 307200 pixels. If a surface had padding at its row
    // ends, the padding would be copied and compared too.
    state.pixels.assign(first, first + surface->h * surface->pitch / 4);
    return state;
}

// Compares bytes and not numbers, so it is stricter than ==: 0.0 and -0.0 differ here. Both loops
// are expected to do the same arithmetic in the same order, which leaves no room for a tolerance.
void expectSameBits(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0)
        << what << ": (" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
        << ", " << b.z << ")";
}

// A script as text and, separately, the keys it should hold down. The expected side is written by
// hand and does not come from parseKeyScript, so a parsing error cannot cancel itself out.
struct ScriptRun {
    const char* keys;
    uint64_t frames;
    // The keys the viewer would hold, per step, as SDL key codes.
    std::vector<KeyStep> held;
};

TEST(IfsrenderLoop, ScriptGivesTheViewersCameraLightAndFrame) {
    ScratchFolder dir;
    const std::string mesh = writeSquare(dir);
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);

    // The counts in the held list must add up to the frame count, or the two loops would draw
    // different numbers of frames. The last case runs 6 frames on a script of 3 iterations, so its
    // list ends with 3 iterations of no key.
    const ScriptRun cases[] = {
        {"w*10", 10, {{{SDLK_w}, 10}}},
        {"w*10,left+up*5,-*3", 18, {{{SDLK_w}, 10}, {{SDLK_LEFT, SDLK_UP}, 5}, {{}, 3}}},
        {"up+left+z*7,s+a+q*4",
         11,
         {{{SDLK_UP, SDLK_LEFT, SDLK_z}, 7}, {{SDLK_s, SDLK_a, SDLK_q}, 4}}},
        {"w+s+a+d+q+e+up+down+left+right+z+c*3",
         3,
         {{{SDLK_w, SDLK_s, SDLK_a, SDLK_d, SDLK_q, SDLK_e, SDLK_UP, SDLK_DOWN, SDLK_LEFT,
            SDLK_RIGHT, SDLK_z, SDLK_c},
           3}}},
        // Past the script's end no key is held.
        {"c+right*2,d*1", 6, {{{SDLK_c, SDLK_RIGHT}, 2}, {{SDLK_d}, 1}, {{}, 3}}},
    };
    for (const ScriptRun& c : cases) {
        SCOPED_TRACE(c.keys);
        KeyScript script;
        ASSERT_EQ(parseKeyScript(c.keys, script), "");

        // Both runs begin with a set-up, which puts the camera and the light back to their start.
        // Without the second one, the viewer's loop would continue from where the script had left
        // them.
        ASSERT_EQ(setUpSceneQuietly(mesh), 0);
        const std::vector<double> times = runScriptedLoop(script, c.frames, surface);
        EXPECT_EQ(times.size(), c.frames);
        // Captured before the second set-up, because the viewer's loop below works on the same
        // globals and draws over the same surface.
        const SceneState scripted = captureState(surface);
        // The scripted loop has to leave the shared key table clear, or the next loop to read it
        // would see keys still held. The ASSERT stops at the first such key and does not report
        // the whole table.
        for (int key = 0; key < KEY_TABLE_SIZE; ++key) ASSERT_EQ(g_keys[key], 0) << "key " << key;

        // The viewer's loop body with the keys set as its event loop would set them.
        ASSERT_EQ(setUpSceneQuietly(mesh), 0);
        g_screen = surface;
        for (const KeyStep& step : c.held) {
            for (uint64_t i = 0; i < step.count; ++i) {
                // Clearing first releases the keys of the step before. In "w*10,left+up*5" the w
                // would otherwise stay down during the turn.
                std::memset(g_keys, 0, sizeof g_keys);
                for (SDLKey key : step.keys) g_keys[key] = 1;
                // The order matters: the keys move the camera, then the light advances, then the
                // frame is drawn, so a frame shows the state after its own iteration. Drawing
                // first would leave the picture one iteration behind the camera and light it is
                // compared with.
                applyKeys();
                g_light->advance();
                drawFrame(surface);
            }
        }
        // The table is global, so the last step's keys would otherwise stay down for the next case
        // and for later tests.
        std::memset(g_keys, 0, sizeof g_keys);
        const SceneState viewer = captureState(surface);

        expectSameBits(scripted.camera.position, viewer.camera.position, "position");
        expectSameBits(scripted.camera.forward, viewer.camera.forward, "forward");
        expectSameBits(scripted.camera.up, viewer.camera.up, "up");
        EXPECT_EQ(scripted.light.angle, viewer.light.angle);
        expectSameBits(scripted.light.position, viewer.light.position, "light");
        // The comparison sits inside EXPECT_TRUE, so a failure prints the short message and not
        // the contents of two large buffers.
        EXPECT_TRUE(scripted.depth == viewer.depth) << "depth buffers differ";
        EXPECT_TRUE(scripted.pixels == viewer.pixels) << "frames differ";
    }
    // The global is cleared before the surface is freed, so it does not point at released memory
    // while later tests run.
    g_screen = nullptr;
    SDL_FreeSurface(surface);
}

TEST(IfsrenderLoop, TenStepsForwardFromTheStartingCamera) {
    ScratchFolder dir;
    const std::string mesh = writeSquare(dir);
    SDL_Surface* surface = createOffscreenSurface();
    KeyScript script;
    ASSERT_EQ(parseKeyScript("w*10", script), "");
    ASSERT_EQ(setUpSceneQuietly(mesh), 0);
    runScriptedLoop(script, 10, surface);
    EXPECT_EQ(g_camera->position.x, 0.0);
    EXPECT_EQ(g_camera->position.y, 0.0);
    // The start is z = -500, as EverySetUpStartsFromTheViewersStart checks, so ten steps along +z
    // cover 50 units, 5 for each step. All these numbers are exact in a double and can be compared
    // exactly.
    EXPECT_EQ(g_camera->position.z, -450.0);
    // The light starts at angle 0 and gains 0.1 per frame. A double cannot hold 0.1 exactly, so
    // the sum is compared with gtest's tolerance of a few units in the last place.
    EXPECT_DOUBLE_EQ(g_light->angle, 1.0);
    g_screen = nullptr;
    SDL_FreeSurface(surface);
}

// A second run in the same process starts from the viewer's start, not from where the
// first one left the camera and the light.
TEST(IfsrenderLoop, EverySetUpStartsFromTheViewersStart) {
    ScratchFolder dir;
    const std::string mesh = writeSquare(dir);
    SDL_Surface* surface = createOffscreenSurface();
    KeyScript script;
    ASSERT_EQ(parseKeyScript("w*3,left*2", script), "");
    ASSERT_EQ(setUpSceneQuietly(mesh), 0);
    // The script's 3 + 2 iterations fill the 5 frames, so both the position and the direction of
    // the camera have changed before the second set-up.
    runScriptedLoop(script, 5, surface);
    ASSERT_EQ(setUpSceneQuietly(mesh), 0);
    EXPECT_EQ(g_camera->position.z, -500.0);
    EXPECT_EQ(g_camera->forward.z, 1.0);
    EXPECT_EQ(g_camera->up.y, 1.0);
    EXPECT_EQ(g_light->angle, 0.0);
    EXPECT_EQ(g_mesh->scale, 100.0);
    // Vertex 2 of the square is (1, 1, 0); at scale 100 its world x is 100. A set-up that scaled
    // vertices already scaled would show up here.
    EXPECT_EQ(g_mesh->worldVertices[2].x, 100.0);
    g_screen = nullptr;
    SDL_FreeSurface(surface);
}

// ---- The output files ----

// Reads an 8-bit RGB PNG back with libpng; false when it is anything else.
bool readRgbPng(const std::string& path, png_uint_32& width, png_uint_32& height,
                std::vector<png_byte>& rgb) {
    png_image image;
    // libpng's simplified interface requires a zeroed structure with its version filled in before
    // the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Once begun, the structure reports the format of the file itself. It is checked here because
    // the finishing call would convert other formats to the one requested, and a grey, 16-bit or
    // alpha image would then pass unnoticed. Leaving at this point needs png_image_free, since the
    // read has started but not finished.
    if (image.format != PNG_FORMAT_RGB) {
        png_image_free(&image);
        return false;
    }
    width = image.width;
    height = image.height;
    rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps, so the colour of pixel (x, y) starts at
    // byte 3 * (y * width + x). The call also releases what libpng allocated, on success and on
    // failure.
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

TEST(IfsrenderOutput, PngHoldsEveryPixelsColourInRgbOrder) {
    // A pattern whose three channels differ everywhere, so that a swapped channel, a
    // transposed image or a wrong row length all show.
    SDL_Surface* surface = createOffscreenSurface();
    ASSERT_NE(surface, nullptr);
    // The mask keeps each channel within a byte. Pixel (300, 2) gets red 300 & 255 = 44, green 2
    // and blue (2100 + 6) & 255 = 58, and the check below computes the same three values again.
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
        for (int x = 0; x < SCREEN_WIDTH; ++x)
            putPixel(surface, x, y, x & 255, y & 255, (x * 7 + y * 3) & 255);
    ScratchFolder dir;
    const std::string path = dir.file("pattern.png");
    ASSERT_EQ(writePngFile(path, surface), "");

    png_uint_32 width = 0, height = 0;
    std::vector<png_byte> rgb;
    ASSERT_TRUE(readRgbPng(path, width, height, rgb));
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            // Three bytes per pixel, rows of 640 pixels packed without gaps, as readRgbPng
            // delivers them.
            const png_byte* p = &rgb[3 * (static_cast<size_t>(y) * 640 + x)];
            ASSERT_EQ(p[0], x & 255) << x << "," << y;
            ASSERT_EQ(p[1], y & 255) << x << "," << y;
            ASSERT_EQ(p[2], (x * 7 + y * 3) & 255) << x << "," << y;
        }
    }
    SDL_FreeSurface(surface);
}

TEST(IfsrenderOutput, DepthCellsAreLittleEndianInOrder) {
    // The first value has four different bytes, so any wrong order shows. 2000000000 is 0x77359400
    // and must come out as 00 94 35 77. The last two are the extremes, all bits clear and all bits
    // set.
    const uint32_t cells[] = {0x01020304u, 2000000000u, 0u, 0xFFFFFFFFu};
    const std::string bytes = encodeDepthCells(cells, 4);
    const unsigned char expected[] = {4, 3, 2, 1, 0x00, 0x94, 0x35, 0x77,
                                      0, 0, 0, 0, 255,  255,  255,  255};
    ASSERT_EQ(bytes.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof expected), 0);
}

// Runs the whole program and ties three things together cell by cell: the depth file, the depth
// buffer still in memory, and the colours of the PNG.
TEST(IfsrenderOutput, RenderedFrameAndDepthReadBack) {
    ScratchFolder dir;
    const std::string mesh = writeSquare(dir);
    const std::string png = dir.file("frame.png"), depth = dir.file("frame.u32");
    const RunResult run = runProgram({mesh, "--out", png, "--depth", depth});
    ASSERT_EQ(run.status, 0) << run.err;
    // A successful run without --stats and --verbose prints nothing on either stream.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");

    png_uint_32 width = 0, height = 0;
    std::vector<png_byte> rgb;
    ASSERT_TRUE(readRgbPng(png, width, height, rgb));
    ASSERT_EQ(width * height, static_cast<png_uint_32>(DEPTH_CELLS));
    const std::string cells = readFile(depth);
    ASSERT_EQ(cells.size(), 4u * DEPTH_CELLS);

    // The square covers columns and rows 120..520 and 40..440 (its edges at 320 +- 200 and
    // 240 +- 200); grey where its depth was stored, black with a clear cell elsewhere.
    int covered = 0;
    for (int i = 0; i < DEPTH_CELLS; ++i) {
        // The bytes are read as unsigned because plain char may be signed, and a byte of 128 or
        // more would then spread its sign over the upper bits of the cell.
        const auto* b = reinterpret_cast<const unsigned char*>(cells.data()) + 4 * i;
        // Put together from the lowest byte up, so the result does not depend on the byte order of
        // the machine. The top byte is widened to unsigned first, since 128 or more shifted by 24
        // does not fit in an int.
        const uint32_t cell = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
        // Works because runProgram ran in this process: the buffer still holds the frame just
        // written.
        ASSERT_EQ(cell, g_depthBuffer[i]) << "cell " << i;
        const png_byte* p = &rgb[3 * static_cast<size_t>(i)];
        const int x = i % 640, y = i / 640;
        if (cell == DEPTH_CLEAR) {
            ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << x << "," << y;
        } else {
            ++covered;
            ASSERT_TRUE(p[0] > 0 && p[0] == p[1] && p[1] == p[2]) << x << "," << y;
            // The camera stands at z = -500 and the square lies in the plane z = 0, so its depth
            // is 500; 499 is also accepted, for a value that falls just short and is cut to a
            // whole number.
            ASSERT_TRUE(cell >= 499 && cell <= 500) << cell;
            ASSERT_TRUE(x >= 120 && x <= 520 && y >= 40 && y <= 440) << x << "," << y;
        }
    }
    // The checks in the loop only stop the square from being too large. This bound catches one
    // that is too small or full of holes: the full area of 401 x 401 is 160801 cells, and more
    // than 152100 are demanded.
    EXPECT_GT(covered, 390 * 390);
}

// Frames of other sizes: the PNG of the size, the depth file of its cells, row by row, and
// the square where the projection of that size puts it (its edges at the centre +- 200 rows
// of 480 scaled to the height, the vertical field of view kept).
TEST(IfsrenderOutput, SizeGivesTheFrameAndDepthOfThatSize) {
    // Extra arguments added to the common command line, and the frame size they must lead to.
    struct Case {
        std::vector<std::string> extra;
        FrameSize size;
    };
    // The sizes cover odd sides, a frame larger than the default, a frame far narrower than the
    // square drawn with several threads, and no --size at all, which must give 640 x 480.
    const Case cases[] = {
        {{"--size", "37x23"}, {37, 23}},
        {{"--size=1920x1080"}, {1920, 1080}},
        {{"--size", "16x300", "--threads", "5"}, {16, 300}},
        {{}, {640, 480}},
    };
    ScratchFolder dir;
    const std::string mesh = writeSquare(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.extra));
        const std::string png = dir.file("frame.png"), depth = dir.file("frame.u32");
        std::vector<std::string> args{mesh, "--out", png, "--depth", depth};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult run = runProgram(args);
        ASSERT_EQ(run.status, 0) << run.err;
        png_uint_32 width = 0, height = 0;
        std::vector<png_byte> rgb;
        ASSERT_TRUE(readRgbPng(png, width, height, rgb));
        EXPECT_EQ(width, static_cast<png_uint_32>(c.size.width));
        EXPECT_EQ(height, static_cast<png_uint_32>(c.size.height));
        const std::string cells = readFile(depth);
        ASSERT_EQ(cells.size(), 4 * c.size.cells());
        // The square's half width follows the height alone: 200 rows at 480, 450 at 1080, 125 at
        // 300. In the 16 x 300 frame, 125 is far more than the 8 columns on either side of the
        // centre, so the square fills the full width and only its upper and lower edges are
        // visible.
        const double half = 200.0 * c.size.height / 480.0;
        const double cx = c.size.width / 2.0, cy = c.size.height / 2.0;
        for (int y = 0; y < c.size.height; ++y)
            for (int x = 0; x < c.size.width; ++x) {
                const size_t i = static_cast<size_t>(y) * c.size.width + x;
                const auto* b = reinterpret_cast<const unsigned char*>(cells.data()) + 4 * i;
                const uint32_t cell = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
                // A margin of one pixel on each side of the edge leaves the exact rounding open.
                // At 37 x 23 the half width is 9.58 and the centre 18.5, so columns 10 to 27 count
                // as inside, and those up to 7 or from 30 on as outside. Cells in between are
                // tested only for agreement of colour and depth.
                const bool inside = x > cx - half + 1 && x < cx + half - 1 && y > cy - half + 1 &&
                                    y < cy + half - 1;
                const bool outside = x < cx - half - 1 || x > cx + half + 1 || y < cy - half - 1 ||
                                     y > cy + half + 1;
                if (inside) {
                    ASSERT_NE(cell, DEPTH_CLEAR) << x << "," << y;
                }
                if (outside) {
                    ASSERT_EQ(cell, DEPTH_CLEAR) << x << "," << y;
                }
                // Holds for all cells, the edge band included: a pixel has colour exactly when its
                // depth cell was written.
                ASSERT_EQ(rgb[3 * i] != 0, cell != DEPTH_CLEAR) << x << "," << y;
            }
    }
}

// A frame that cannot fit in the memory the process may have is refused before anything
// is read or drawn: one line, status 1, no file.
TEST(IfsrenderProgram, FrameTooLargeForTheMemoryIsRefusedWithOneLine) {
    if (ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizers cannot run with a limited address space";
    if (!addressSpaceLimitHolds()) GTEST_SKIP() << ADDRESS_LIMIT_IGNORED;
    ScratchFolder dir;
    const std::string mesh = writeSquare(dir);
    const std::string png = dir.file("large.png");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The memory limit is set in a child process, because it applies to the whole process and,
    // with the hard limit lowered too, an ordinary user could not raise it again for the tests
    // that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // The child's standard error goes into the pipe, which is how the parent gets to read the
        // message.
        dup2(fds[1], 2);
        const rlimit limit{size_t{512} << 20, size_t{512} << 20};
        // 99 is unlike the expected status 1, so a limit that could not be set is not mistaken for
        // a refused frame.
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(99);
        const char* argv[] = {"ifsrender", mesh.c_str(), "--out", png.c_str(), "--size", "8192x8192"};
        // _exit ends the child at once. A normal exit would run the exit handlers inherited from
        // the test program and could write its buffered output a second time.
        _exit(runIfsrender(6, argv));
    }
    // The parent has to close its own copy of the write end. While any copy is open, the read loop
    // below would not see the end of the data and would wait forever.
    close(fds[1]);
    std::string err;
    char buffer[512];
    // Reads until the child has closed its end. This comes before waitpid, because a child blocked
    // on a full pipe could not exit while the parent waited for it.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Only the start of the line is compared, since the amount the process may have depends on the
    // machine. 8192 x 8192 is 67108864 pixels, and 768 MiB is 12 bytes for each of them. The text
    // must begin at position 0, so nothing may be printed before it.
    EXPECT_EQ(err.rfind("ifsrender: --size 8192x8192: the frame needs 768 MiB of memory, and this "
                        "process may have ", 0),
              0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(std::filesystem::exists(png));
}

TEST(IfsrenderOutput, FailedWritesLeaveNothingBehind) {
    ScratchFolder dir;
    const std::string mesh = writeSquare(dir);
    SDL_Surface* surface = createOffscreenSurface();

    // Into a missing folder: the temporary file cannot even be made.
    const std::string missing = dir.file("no/such/folder/frame.png");
    // The contents do not matter here; the cells only supply data of a real file's size.
    const std::string depth = encodeDepthCells(g_depthBuffer, DEPTH_CELLS);
    OutputError error;
    EXPECT_NE(writePngFile(missing, surface).find(missing), std::string::npos);
    EXPECT_FALSE(writeOutputFile(missing, depth, {}, error));
    // The error names the file that was asked for and not the temporary one, which the user would
    // not recognise.
    EXPECT_EQ(error.path, missing);

    // Onto a folder: refused before any temporary file is made.
    const std::string folder = dir.file("taken");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_NE(writePngFile(folder, surface), "");
    EXPECT_FALSE(writeOutputFile(folder, depth, {}, error));
    // The whole folder is compared, so any stray file fails the test whatever its name. It also
    // shows that the missing folders "no/such/folder" were not created along the way.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"square.ifs", "taken"}))
        << "a temporary file was left behind";
    SDL_FreeSurface(surface);
}

// ---- The program's ends ----

struct FailingRun {
    // One run that must fail, written with placeholders because the scratch folder's path is known
    // only while the test runs.
    std::vector<std::string> args;  // MESH is the test's square; DIR/ its scratch folder
    int status;
    const char* complaint;  // the first line on standard error, after "ifsrender: "
    const char* absent;     // a file that must not exist afterwards, or ""
};

// A usage error is two lines and status 2; a failure while working one line and status 1.
TEST(IfsrenderProgram, ErrorsGoToStandardErrorWithTheirStatus) {
    ScratchFolder dir;
    const std::string mesh = writeSquare(dir);
    OutputError written;
    // The length is given because the text contains zero bytes; without it the string would stop
    // at the first one and hold a single byte. The 9 counts four bytes and the five letters of
    // "hello".
    ASSERT_TRUE(
        writeOutputFile(dir.file("text.ifs"), std::string("\x05\0\0\0hello", 9), {}, written));
    // The first three are refused as usage errors; the others fail on a file. The last one fails
    // on the depth file alone, and even then the PNG must not be there, so a run leaves either all
    // of its files or none.
    const FailingRun cases[] = {
        {{"MESH", "--out", "DIR/a.png", "--keys", "w*2,fly*3"},
         2,
         "unknown key name 'fly'",
         "DIR/a.png"},
        {{"MESH", "--bogus", "--out", "DIR/a.png"}, 2, "unknown option '--bogus'", "DIR/a.png"},
        {{"MESH", "--out", "DIR/a.jpg"}, 2, "--out 'DIR/a.jpg' does not end in .png", "DIR/a.jpg"},
        {{"DIR/none.ifs", "--out", "DIR/b.png"},
         1,
         "DIR/none.ifs: soubor nelze otevrit (existuje?)",
         "DIR/b.png"},
        {{"DIR/text.ifs", "--out", "DIR/c.png"},
         1,
         "DIR/text.ifs: not an IFS file, nor a mesh in a format ifsconvert reads",
         "DIR/c.png"},
        {{"MESH", "--out", "DIR/missing/d.png"},
         1,
         "DIR/missing/d.png: No such file or directory",
         ""},
        {{"MESH", "--out", "DIR/e.png", "--depth", "DIR/missing/e.u32"},
         1,
         "DIR/missing/e.u32: No such file or directory",
         "DIR/e.png"},
    };
    for (const FailingRun& c : cases) {
        std::vector<std::string> args;
        // "MESH" is replaced only when it is the entire argument; the rest goes through inFolder,
        // as do the expected message and the absent file below, so all three name the same paths.
        for (const std::string& arg : c.args)
            args.push_back(arg == "MESH" ? mesh : inFolder(arg, dir.path()));
        SCOPED_TRACE(testing::PrintToString(args));
        const RunResult run = runProgram(args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        std::string expected = "ifsrender: " + inFolder(c.complaint, dir.path()) + "\n";
        // For a usage error the expected line is compared without its line end, so the message may
        // go on after the quoted part. The count of line ends then makes sure that only the hint
        // follows.
        if (c.status == 2) {
            EXPECT_EQ(run.err.rfind(expected.substr(0, expected.size() - 1), 0), 0u) << run.err;
            EXPECT_NE(run.err.find("\nTry 'ifsrender --help' for more information.\n"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
        } else {
            // A failure while working must match to the last character, which also proves that
            // nothing else was printed.
            EXPECT_EQ(run.err, expected);
        }
        if (*c.absent) {
            EXPECT_FALSE(std::filesystem::exists(inFolder(c.absent, dir.path()))) << c.absent;
        }
    }
}

TEST(IfsrenderProgram, HelpAndVersionPrintOnStandardOutputAndSucceed) {
    const RunResult help = runProgram({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: ifsrender MESH --out FRAME.png", 0), 0u) << help.out;
    const RunResult version = runProgram({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    // A pattern and not a fixed text, so the test does not have to change with the version number.
    // The full match also rules out any extra line.
    EXPECT_TRUE(testing::internal::RE::FullMatch(version.out, "ifsrender [0-9]+\\.[0-9]+\\.[0-9]+\n"))
        << version.out;
}

// The reader's lines stay off standard output: gone without --verbose, on standard
// error with it.
TEST(IfsrenderProgram, ReaderLinesOnlyWithVerboseAndOnStandardError) {
    ScratchFolder dir;
    const std::string mesh = writeSquare(dir);
    const RunResult quiet = runProgram({mesh, "--out", dir.file("a.png")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    const RunResult verbose = runProgram({mesh, "--out", dir.file("b.png"), "--verbose"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.out, "");
    // Name and counts are those of squareModel; the text is compared in full, so a change to the
    // model or to the reader's messages has to be repeated here.
    EXPECT_EQ(verbose.err,
              "IFS\nverze: 1.0\nJmeno modelu: square\nNacitam: 4 vrcholu!\n"
              "nacitam: 2 trojuhelniku!\n");
    // Without --verbose the reader's own lines are gone, but its reason for failing still reaches
    // the user, once and with the program name and the path in front.
    const RunResult missing = runProgram({"/nonexistent/mesh.ifs", "--out", "/nonexistent/f.png"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "ifsrender: /nonexistent/mesh.ifs: soubor nelze otevrit (existuje?)\n");
}

// ---- The stats line ----

// Digits, a point and exactly three digits.
bool isMilliseconds(const std::string& text) {
    // "12.345" has its point at 2 and a size of 6, and 6 - 2 = 4 stands for the point and three
    // digits. ".123" fails for lack of a digit before the point, an empty text for lack of a
    // point, and "-1.000" or a second point in the digit check below. The cast is needed because
    // isdigit is undefined for negative values.
    const size_t point = text.find('.');
    if (point == 0 || point == std::string::npos || text.size() - point != 4) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != point && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

// " moving_frames=N moving_median_ms=X still_frames=N still_median_ms=X", the counts those
// given.
bool isMovingAndStill(const std::string& text, const std::string& moving, const std::string& still) {
    // The two counts are built into the labels, so a wrong count makes the search fail; only the
    // two times are then left to check.
    const std::string start = " moving_frames=" + moving + " moving_median_ms=";
    const std::string middle = " still_frames=" + still + " still_median_ms=";
    const size_t at = text.find(middle);
    // The start is tested first, and && stops there if it does not match. Otherwise substr could
    // be asked to begin past the end of a short text and would throw.
    return text.rfind(start, 0) == 0 && at != std::string::npos &&
           isMilliseconds(text.substr(start.size(), at - start.size())) &&
           isMilliseconds(text.substr(at + middle.size()));
}

// "frames=N median_ms=X min_ms=X mean_ms=X", where some frames were still frames the
// moving and still split (isMovingAndStill, any counts), and a line end.
bool isStatsLine(const std::string& line, const std::string& frames) {
    const std::string start = "frames=" + frames + " median_ms=";
    // A line that begins with the expected start is not empty, so taking its last character is
    // valid.
    if (line.rfind(start, 0) != 0 || line.back() != '\n') return false;
    std::string rest = line.substr(start.size(), line.size() - start.size() - 1);
    // The moving and still part is optional. When present it is checked and then cut off, which
    // leaves the same "X min_ms=X mean_ms=X" as in a line without it.
    if (const size_t split = rest.find(" moving_frames="); split != std::string::npos) {
        const std::string movingAndStill = rest.substr(split);
        const size_t still = movingAndStill.find(" still_frames=");
        if (still == std::string::npos) return false;
        // 15 is the length of " moving_frames=" and 14 below that of " still_frames=". Each count
        // runs up to the next blank; searching from one past the label's start skips the blank the
        // label begins with. The counts found are handed back to isMovingAndStill, so any numbers
        // are accepted here.
        const std::string moving = movingAndStill.substr(15, movingAndStill.find(' ', 1) - 15);
        const std::string stillCount =
            movingAndStill.substr(still + 14, movingAndStill.find(' ', still + 1) - still - 14);
        if (!isMovingAndStill(movingAndStill, moving, stillCount)) return false;
        rest = rest.substr(0, split);
    }
    // The positions split the rest into three times; 8 and 9 are the lengths of the two labels. In
    // "2.000 min_ms=1.000 mean_ms=2.000" they are 5 and 18, so the middle time has 18 - 5 - 8 = 5
    // characters. The labels must come in this order, or that length would wrap around.
    const size_t min = rest.find(" min_ms="), mean = rest.find(" mean_ms=");
    if (min == std::string::npos || mean == std::string::npos || mean < min) return false;
    return isMilliseconds(rest.substr(0, min)) &&
           isMilliseconds(rest.substr(min + 8, mean - min - 8)) &&
           isMilliseconds(rest.substr(mean + 9));
}

struct StatsCase {
    std::vector<double> ms;
    const char* line;
};

TEST(IfsrenderStats, MedianMinAndMeanWithThreeDecimals) {
    // The times are unsorted on purpose of the median: 3, 1, 2 gives 2. An even number of times
    // averages the middle two, so 4, 1, 3, 2 gives 2.5. In the fourth case one slow frame of 100
    // lifts the mean to 109.875 / 5 = 21.975 but leaves the median at 0.5. The last case shows
    // rounding, not cutting, to three decimals.
    const StatsCase cases[] = {
        {{2.0}, "frames=1 median_ms=2.000 min_ms=2.000 mean_ms=2.000"},
        {{3.0, 1.0, 2.0}, "frames=3 median_ms=2.000 min_ms=1.000 mean_ms=2.000"},
        {{4.0, 1.0, 3.0, 2.0}, "frames=4 median_ms=2.500 min_ms=1.000 mean_ms=2.500"},
        {{0.25, 9.0, 0.5, 0.125, 100.0}, "frames=5 median_ms=0.500 min_ms=0.125 mean_ms=21.975"},
        {{1234.5678}, "frames=1 median_ms=1234.568 min_ms=1234.568 mean_ms=1234.568"},
    };
    for (const StatsCase& c : cases) EXPECT_EQ(formatFrameStats(summarizeFrameTimes(c.ms)), c.line);
}

TEST(IfsrenderStats, ProgramPrintsOnlyTheStatsLine) {
    ScratchFolder dir;
    const std::string mesh = writeSquare(dir);
    // The script covers 2 of the 3 frames, so the count in the line must come from --frames and
    // not from the script's length.
    const RunResult run =
        runProgram({mesh, "--out", dir.file("f.png"), "--keys", "w*2", "--frames", "3", "--stats"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(isStatsLine(run.out, "3")) << run.out;
    // Without --stats no such line.
    const RunResult quiet = runProgram({mesh, "--out", dir.file("g.png")});
    EXPECT_EQ(quiet.out.find("frames="), std::string::npos);
}

// Frames that hold the view still are counted and timed apart from those that move: the
// first frame of a view and the one after it are drawn whole (the second kept), the rest
// from it; a turntable moves every frame.
TEST(IfsrenderStats, StillFramesApartFromMovingOnes) {
    // The environment can force another way of drawing still frames, and the counts below hold
    // only for the normal one.
    if (stillMode() != StillMode::normal) GTEST_SKIP() << "IFSVIEW_STILL decides the frames";
    ScratchFolder dir;
    const std::string mesh = writeSquare(dir);
    struct Case {
        std::vector<std::string> keys;
        const char* frames;
        const char* moving;
        const char* still;  // null: no split printed
    };
    // In "-*5" frames 1 and 2 are drawn whole and 3 to 5 come from the kept one: 2 and 3. In
    // "w*3,-*4" the third step already shows the view that then stays, so frame 4 is the second of
    // that view and only 5 to 7 are still: 4 and 3. The last two cases change the view in each
    // frame and must print no split.
    const Case cases[] = {
        {{"--keys", "-*5"}, "5", "2", "3"},
        {{"--keys", "w*3,-*4"}, "7", "4", "3"},
        {{"--keys", "w*4"}, "4", nullptr, nullptr},
        {{"--orbit", "45", "--frames", "6"}, "6", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys[0] + " " + c.keys[1]);
        std::vector<std::string> args = {mesh, "--out", dir.file("f.png"), "--stats"};
        args.insert(args.end(), c.keys.begin(), c.keys.end());
        const RunResult run = runProgram(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(isStatsLine(run.out, c.frames)) << run.out;
        const size_t split = run.out.find(" moving_frames=");
        if (!c.still) {
            EXPECT_EQ(split, std::string::npos) << run.out;
            continue;
        }
        ASSERT_NE(split, std::string::npos) << run.out;
        // The final line end is cut off, because isMovingAndStill expects its text to end with the
        // last digit.
        EXPECT_TRUE(isMovingAndStill(run.out.substr(split, run.out.size() - split - 1), c.moving, c.still))
            << run.out;
    }
}

// --threads draws the same files as one thread, and --stats names the threads.
TEST(IfsrenderThreads, SameFilesAsOneThread) {
    ScratchFolder dir;
    const std::string mesh = writeSquare(dir);
    const std::string keys = "w*20,left+up*3,-*2";
    // The reference run gives no --threads and so uses the default of one. The loop then includes
    // an explicit 1, which must differ only in the stats line.
    ASSERT_EQ(runProgram({mesh, "--out", dir.file("one.png"), "--depth", dir.file("one.u32"),
                          "--keys", keys})
                  .status,
              0);
    for (const char* threads : {"1", "2", "7", "16"}) {
        SCOPED_TRACE(threads);
        const RunResult run = runProgram({mesh, "--out", dir.file("many.png"), "--depth",
                                          dir.file("many.u32"), "--keys", keys, "--threads",
                                          threads, "--stats"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string suffix = std::string(" threads=") + threads + "\n";
        // Guards the subtraction below: with a shorter output the unsigned sizes would wrap around
        // and substr would throw.
        ASSERT_GT(run.out.size(), suffix.size());
        EXPECT_EQ(run.out.substr(run.out.size() - suffix.size()), suffix);
        // The thread count follows the last time, where isStatsLine allows nothing more, so it is
        // removed and the line end put back. The 25 frames are the script's 20 + 3 + 2.
        EXPECT_TRUE(isStatsLine(run.out.substr(0, run.out.size() - suffix.size()) + "\n", "25"))
            << run.out;
        // The files are compared byte for byte, so the compressed PNG data must be the same as
        // well and not just the picture. Each thread count writes over the files of the one
        // before.
        EXPECT_EQ(readFile(dir.file("many.png")), readFile(dir.file("one.png")));
        EXPECT_EQ(readFile(dir.file("many.u32")), readFile(dir.file("one.u32")));
    }
}

}  // namespace
