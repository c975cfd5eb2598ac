// ifsview's command line: what each argument list gives, and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "app/window/viewer_options.h"

namespace {

// Checks parseViewerOptions from a table: a row of CASES pairs an argument list with the outcome
// it must give, and the parameterised test parses that list and compares first the problem text,
// then the option fields. Rows are filled by position, so the order of the members here is part of
// the table: a new member belongs at the end, with a default, or the existing rows shift. The
// trailing defaults are what an option that was not given must yield. The usage text has a test of
// its own, outside the table.
struct ParseCase {
    std::vector<std::string> args;  // after the program name
    std::string problem;            // "" when accepted
    std::string file;
    bool help;
    bool version;
    uint64_t memoryMiB = 4096;
    unsigned cpuSeconds = 0;  // 0: by the input's size
    LightMode light = LightMode::Orbit;
    // Needs a value apart from 0, because --fps 0 is a legal request: -1 expects fps 0 with
    // fpsGiven false, while 0 expects fps 0 with fpsGiven true.
    int fps = -1;  // -1: not given
    UpAxis up = UpAxis::PlusY;
    unsigned threads = 0;
    FrameSize size = WINDOW_FRAME_SIZE;
};

// Named by its arguments, in test names and failures.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << "ifsview";
    // The quotes keep an empty argument visible: {"--light", ""} prints as ifsview '--light' ''.
    for (const std::string& arg : c.args) *out << " '" << arg << "'";
}

// Lays the arguments out as main would receive them and returns the parser's problem text. The
// strings live in words, and argv only points into them, so words must be complete before the
// first pointer is taken: growing it later could move the strings.
std::string parse(std::vector<std::string> args, ViewerOptions& options) {
    std::vector<std::string> words{"ifsview"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Taken by reference, since a pointer into a loop copy would dangle after its turn.
    for (std::string& word : words) argv.push_back(word.data());
    // Ends the array with a null as main's argv does, but outside the count: {"--fps", "30"} gives
    // a count of 3 and an array of 4.
    argv.push_back(nullptr);
    return parseViewerOptions(static_cast<int>(words.size()), argv.data(), options);
}

class ViewerOptionsTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ViewerOptionsTest, Parses) {
    const ParseCase& c = GetParam();
    ViewerOptions options;
    // Accepted rows without a file expect an empty name, so they fail if this value survives the
    // parse.
    options.file = "left over";  // a second parse starts afresh
    EXPECT_EQ(parse(c.args, options), c.problem);
    // After a refusal only the message is compared, so the remaining columns of such a row are
    // mere fillers.
    if (!c.problem.empty()) return;
    EXPECT_EQ(options.file, c.file);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    EXPECT_EQ(options.limits.memoryMiB, c.memoryMiB);
    EXPECT_EQ(options.limits.cpuSeconds, c.cpuSeconds);
    EXPECT_EQ(options.light, c.light);
    EXPECT_EQ(options.fps, c.fps < 0 ? 0 : c.fps);
    EXPECT_EQ(options.fpsGiven, c.fps >= 0);
    EXPECT_EQ(options.up, c.up);
    EXPECT_EQ(options.size, c.size);
    // Worked out from the arguments instead of a column. The row with 640x480 expects the default
    // size, so there this flag alone shows that the option was seen. A row that sets the size has
    // to spell --size in full for this search to find it.
    EXPECT_EQ(options.sizeGiven, c.args.end() != std::find_if(c.args.begin(), c.args.end(),
                                                               [](const std::string& a) {
                                                                   // Searching backwards from position 0 can match only
                                                                   // at the start, so both --size and --size=16x8192
                                                                   // count.
                                                                   return a.rfind("--size", 0) == 0;
                                                               }));
    EXPECT_EQ(options.threads, c.threads);
}

// Limits are tested from both sides where it matters: --fps takes 1000 and refuses 1001, --threads
// takes 64 and refuses 65. Setting a late column means writing out those before it, as the
// --threads rows do with 4096, 0, Orbit, -1 and PlusY. A row's position gives its test name, so
// inserting one renumbers those after it.
const ParseCase CASES[] = {
    {{}, "", "", false, false},
    {{"mesh.ifs"}, "", "mesh.ifs", false, false},
    {{"/abs/my duck.obj"}, "", "/abs/my duck.obj", false, false},
    {{"-h"}, "", "", true, false},
    {{"--help"}, "", "", true, false},
    {{"--he"}, "", "", true, false},
    {{"--version"}, "", "", false, true},
    {{"a.ifs", "--help"}, "", "", true, false},
    {{"a.ifs", "b.ifs", "--help"}, "", "", true, false},
    {{"--", "--help"}, "", "--help", false, false},
    {{"--", "-"}, "", "-", false, false},
    {{"-x"}, "unknown option '-x'", "", false, false},
    {{"--bogus"}, "unknown option '--bogus'", "", false, false},
    {{"--help=yes"}, "option '--help' takes no value", "", false, false},
    {{"a.ifs", "b.ifs"}, "more than one FILE given: 'a.ifs' and 'b.ifs'", "", false, false},
    {{"--", "a.ifs", "-h"}, "more than one FILE given: 'a.ifs' and '-h'", "", false, false},
    {{""}, "an empty file name", "", false, false},
    {{"--max-memory", "64", "--timeout=1", "d.obj"}, "", "d.obj", false, false, 64, 1},
    {{"d.obj", "--max-mem=1048576"}, "", "d.obj", false, false, 1048576, 0},
    {{"--max-memory", "63", "d.obj"},
     "--max-memory takes a whole number of MiB from 64 to 1048576, not '63'", "", false, false},
    {{"--timeout", "0", "d.obj"},
     "--timeout takes a whole number of seconds from 1 to 86400, not '0'", "", false, false},
    {{"d.obj", "--timeout"}, "option '--timeout' needs a value", "", false, false},
    {{"--light", "still"}, "", "", false, false, 4096, 0, LightMode::Still},
    {{"--light=camera", "m.ifs"}, "", "m.ifs", false, false, 4096, 0, LightMode::Camera},
    {{"--light", "orbit"}, "", "", false, false, 4096, 0, LightMode::Orbit},
    {{"--light", "Still"}, "bad light 'Still' (orbit, still or camera)", "", false, false},
    {{"--light", ""}, "bad light '' (orbit, still or camera)", "", false, false},
    {{"--fps", "30", "m.ifs"}, "", "m.ifs", false, false, 4096, 0, LightMode::Orbit, 30},
    {{"--fps=1000"}, "", "", false, false, 4096, 0, LightMode::Orbit, 1000},
    {{"--fps", "1", "--light", "camera"}, "", "", false, false, 4096, 0, LightMode::Camera, 1},
    {{"--fps", "0", "m.ifs"}, "", "m.ifs", false, false, 4096, 0, LightMode::Orbit, 0},
    {{"--fps=000"}, "", "", false, false, 4096, 0, LightMode::Orbit, 0},
    {{"--fps", "1001"}, "bad --fps '1001' (an integer from 0 to 1000)", "", false, false},
    {{"--fps", "-5"}, "bad --fps '-5' (an integer from 0 to 1000)", "", false, false},
    {{"--fps", "30.5"}, "bad --fps '30.5' (an integer from 0 to 1000)", "", false, false},
    {{"--fps", ""}, "bad --fps '' (an integer from 0 to 1000)", "", false, false},
    {{"--up", "+z", "spider.stl"}, "", "spider.stl", false, false, 4096, 0, LightMode::Orbit, -1,
     UpAxis::PlusZ},
    {{"--up=-x", "m.obj"}, "", "m.obj", false, false, 4096, 0, LightMode::Orbit, -1, UpAxis::MinusX},
    {{"--up", "+y"}, "", "", false, false},
    {{"--up", "z", "m.obj"}, "bad up axis 'z' (+x, -x, +y, -y, +z or -z)", "", false, false},
    {{"--up", "-z"}, "--up turns a FILE in another format; the prompt reads IFS files only", "",
     false, false},
    {{"--threads", "4"}, "", "", false, false, 4096, 0, LightMode::Orbit, -1, UpAxis::PlusY, 4},
    {{"--threads=64", "m.ifs"}, "", "m.ifs", false, false, 4096, 0, LightMode::Orbit, -1, UpAxis::PlusY, 64},
    {{"m.ifs", "--threads", "1"}, "", "m.ifs", false, false, 4096, 0, LightMode::Orbit, -1, UpAxis::PlusY, 1},
    {{"--threads", "0"}, "bad --threads '0' (a whole number from 1 to 64)", "", false, false},
    {{"--threads", "65"}, "bad --threads '65' (a whole number from 1 to 64)", "", false, false},
    {{"--threads", "4x"}, "bad --threads '4x' (a whole number from 1 to 64)", "", false, false},
    {{"--threads="}, "bad --threads '' (a whole number from 1 to 64)", "", false, false},
    {{"--size", "1920x1080", "m.ifs"}, "", "m.ifs", false, false, 4096, 0, LightMode::Orbit, -1,
     UpAxis::PlusY, 0, {1920, 1080}},
    {{"--size=16x8192"}, "", "", false, false, 4096, 0, LightMode::Orbit, -1, UpAxis::PlusY, 0,
     {16, 8192}},
    {{"--size", "640x480"}, "", "", false, false},
    {{"--size", "8193x100"}, "--size takes WIDTHxHEIGHT, each side a whole number from 16 to 8192, not '8193x100'", "", false, false},
    {{"--size", "100"}, "--size takes WIDTHxHEIGHT, each side a whole number from 16 to 8192, not '100'", "", false, false},
};

INSTANTIATE_TEST_SUITE_P(Table, ViewerOptionsTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             // GoogleTest wants unique names of plain letters and digits, which
                             // the arguments cannot supply; the index can, counted from 0, so the
                             // mesh.ifs row is case1. PrintTo shows the arguments themselves.
                             return "case" + std::to_string(info.index);
                         });

TEST(ViewerOptionsUsage, ListsEveryOption) {
    const std::string text = viewerUsageText();
    // The result is 0 only if the text begins with exactly this synopsis, line breaks and
    // indentation included; an added option changes it here too.
    EXPECT_EQ(text.rfind("usage: ifsview [--light MODE] [--fps N] [--up AXIS] [--threads N] [--size WxH]\n"
                         "               [--color MODE] [--shade MODE] [--crease DEGREES] [--point-size N]\n"
                         "               [--background COLOR] [--max-memory MIB] [--timeout SECONDS]\n"
                         "               [FILE]\n",
                         0),
              0u);
    // A missing entry does not stop the loop, so one run names all that are absent.
    for (const char* option : {"-h, --help", "--version", "--light MODE", "--fps N", "--up AXIS",
                               "--threads N", "--size WxH", "--color MODE", "--shade MODE", "--crease DEGREES",
                               "--point-size N", "--background COLOR", "--max-memory MIB",
                               "--timeout SECONDS"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

}  // namespace
