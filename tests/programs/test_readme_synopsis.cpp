// The README's synopsis of each program and its --help name the same options, so that
// neither can gain or lose one alone.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <ostream>
#include <sstream>
#include <string>

#include "support/run_program.h"

namespace {

// The long options named in text (a short one is only another spelling).
std::set<std::string> optionsIn(const std::string& text) {
    std::set<std::string> options;
    const std::regex option(R"((^|[\s\[|(])(--[a-z][a-z-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator();
         ++it)
        options.insert((*it)[2]);
    return options;
}

// The README's code lines that start with the program's name, and the lines indented
// further that continue them.
std::string readmeSynopsis(const std::string& readme, const std::string& program) {
    std::istringstream lines(readme);
    std::string line, synopsis;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line.rfind("    " + program + " ", 0) == 0 || line == "    " + program) {
            inside = true;
            synopsis += line + "\n";
        } else if (inside && line.rfind("     ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos &&
                   line[line.find_first_not_of(' ')] == '[') {
            synopsis += line + "\n";
        } else {
            inside = false;
        }
    }
    return synopsis;
}

// The options --help lists, each at the start of its own line.
std::string helpOptionLines(const std::string& help) {
    std::istringstream lines(help);
    std::string line, listed;
    const std::regex listedOption(R"(^ {1,4}(-[a-zA-Z], )?--[a-z])");
    while (std::getline(lines, line))
        if (std::regex_search(line, listedOption)) listed += line.substr(0, line.find("  ", 2)) + "\n";
    return listed;
}

// --help's usage lines: the first, "usage: ...", and those indented under it.
std::string helpUsageLines(const std::string& help) {
    std::istringstream lines(help);
    std::string line, usage;
    while (std::getline(lines, line)) {
        const bool starts = usage.empty() && line.rfind("usage: ", 0) == 0;
        const bool continues = !usage.empty() && line.rfind("       ", 0) == 0;
        if (starts || continues)
            usage += line + "\n";
        else if (!usage.empty())
            break;
    }
    return usage;
}

struct Program {
    const char* name;
    const char* path;
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class ReadmeSynopsisTest : public testing::TestWithParam<Program> {};

TEST_P(ReadmeSynopsisTest, NamesTheOptionsOfHelp) {
    const std::string program = GetParam().name;
    std::ifstream in(README_PATH);
    const std::string readme((std::istreambuf_iterator<char>(in)), {});
    const std::string synopsis = readmeSynopsis(readme, program);
    ASSERT_FALSE(synopsis.empty()) << "no synopsis of " << program << " in the README";
    const Outcome help = runProgram(GetParam().path, {"--help"});
    ASSERT_EQ(help.exitCode, 0);
    const std::string listed = helpOptionLines(help.out);
    EXPECT_EQ(optionsIn(synopsis), optionsIn(listed)) << "README:\n" << synopsis << "--help:\n" << listed;
    // The usage lines too name every option, but for the two every program has.
    std::set<std::string> usage = optionsIn(helpUsageLines(help.out));
    usage.insert({"--help", "--version"});
    EXPECT_EQ(optionsIn(synopsis), usage) << "README:\n" << synopsis << "usage:\n" << helpUsageLines(help.out);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ReadmeSynopsisTest,
    testing::Values(Program{"ifsview", IFSVIEW_PATH}, Program{"ifsrender", IFSRENDER_PATH},
                    Program{"ifsconvert", IFSCONVERT_PATH}, Program{"ifsinfo", IFSINFO_PATH}),
    [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
