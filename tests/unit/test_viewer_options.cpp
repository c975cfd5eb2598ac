// ifsview's command line: what each argument list gives, and what is refused.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/viewer_options.h"

namespace {

struct ParseCase {
    std::vector<std::string> args;  // after the program name
    std::string problem;            // "" when accepted
    std::string file;
    bool help;
    bool version;
    unsigned threads = 0;
};

// Named by its arguments, in test names and failures.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << "ifsview";
    for (const std::string& arg : c.args) *out << " '" << arg << "'";
}

std::string parse(std::vector<std::string> args, ViewerOptions& options) {
    std::vector<std::string> words{"ifsview"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return parseViewerOptions(static_cast<int>(words.size()), argv.data(), options);
}

class ViewerOptionsTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ViewerOptionsTest, Parses) {
    const ParseCase& c = GetParam();
    ViewerOptions options;
    options.file = "left over";  // a second parse starts afresh
    EXPECT_EQ(parse(c.args, options), c.problem);
    if (!c.problem.empty()) return;
    EXPECT_EQ(options.file, c.file);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    EXPECT_EQ(options.threads, c.threads);
}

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
    {{"--threads", "4"}, "", "", false, false, 4},
    {{"--threads=64", "m.ifs"}, "", "m.ifs", false, false, 64},
    {{"m.ifs", "--threads", "1"}, "", "m.ifs", false, false, 1},
    {{"--threads", "0"}, "bad --threads '0' (a whole number from 1 to 64)", "", false, false},
    {{"--threads", "65"}, "bad --threads '65' (a whole number from 1 to 64)", "", false, false},
    {{"--threads", "4x"}, "bad --threads '4x' (a whole number from 1 to 64)", "", false, false},
    {{"--threads="}, "bad --threads '' (a whole number from 1 to 64)", "", false, false},
};

INSTANTIATE_TEST_SUITE_P(Table, ViewerOptionsTest, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

TEST(ViewerOptionsUsage, ListsEveryOption) {
    const std::string text = viewerUsageText();
    EXPECT_EQ(text.rfind("usage: ifsview [--threads N] [FILE]\n", 0), 0u);
    for (const char* option : {"-h, --help", "--version", "--threads N"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

}  // namespace
