// The option table every program reads its command line with: which entry takes which
// option, where reading stops, and where the usage line wraps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line/option_table.h"

namespace {

// A table whose entries note what they were given, in the order given; --bad refuses.
OptionTable notingTable(std::vector<std::string>& taken) {
    const auto note = [&taken](const char* name) {
        return [&taken, name](const std::string& value) {
            taken.push_back(std::string(name) + "=" + value);
            return std::string();
        };
    };
    return {
        {"all", no_argument, 'a', "[--all]", "", note("all")},
        {"size", required_argument, 's', "[--size N]", "", note("size")},
        {"colour", required_argument, 0, "[--colour C]", "", note("colour")},
        {"bad", no_argument, 0, "", "", [](const std::string&) { return std::string("no"); }},
    };
}

struct ParseCase {
    const char* name;
    std::vector<std::string> args;  // after the program's name
    std::string refused;
    std::vector<std::string> taken;
};

TEST(OptionTable, EachOptionReachesItsOwnEntry) {
    const ParseCase cases[] = {
        {"letters", {"-a", "-s", "3"}, "", {"all=", "size=3"}},
        {"long_names", {"--size=4", "--colour", "red", "--all"}, "", {"size=4", "colour=red", "all="}},
        {"long_only_between_letters", {"-s1", "--colour=x", "-a"}, "", {"size=1", "colour=x", "all="}},
        {"abbreviated", {"--col", "x", "--si", "2"}, "", {"colour=x", "size=2"}},
        {"operands_among_options", {"f", "-a", "g"}, "", {"all="}},
        {"refusal_stops_reading", {"-a", "--bad", "--size", "5"}, "no", {"all="}},
        {"unknown", {"--size", "1", "--nope", "-a"}, "unknown option '--nope'", {"size=1"}},
        {"missing_value", {"--colour"}, "option '--colour' needs a value", {}},
        {"after_the_end", {"--", "-a"}, "", {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words{"prog"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> taken;
        EXPECT_EQ(parseOptions(static_cast<int>(words.size()), argv.data(), notingTable(taken)),
                  c.refused);
        EXPECT_EQ(taken, c.taken);
    }
}

TEST(OptionTable, UsageLineWrapsPastTheWidthUnderTheFirstOption) {
    std::vector<std::string> unused;
    const OptionTable table = notingTable(unused);
    // "usage: prog [--all] [--size N] [--colour C] FILE" is 48 columns; a line that goes on
    // starts under the space after the program's name.
    struct WrapCase {
        size_t width;
        std::string expected;
    };
    const WrapCase cases[] = {
        {48, "usage: prog [--all] [--size N] [--colour C] FILE\n"},
        {47, "usage: prog [--all] [--size N] [--colour C]\n            FILE\n"},
        {43, "usage: prog [--all] [--size N] [--colour C]\n            FILE\n"},
        {42, "usage: prog [--all] [--size N]\n            [--colour C] FILE\n"},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(usageLine("prog", table, {"FILE"}, c.width), c.expected);
    }
}

TEST(OptionTable, HelpHoldsEveryEntrysLinesInOrder) {
    std::vector<std::string> unused;
    OptionTable table = notingTable(unused);
    table[0].help = "  --all     every one";
    table[2].help = "  --colour  the colour,\n            named";
    EXPECT_EQ(optionHelp(table), "  --all     every one\n  --colour  the colour,\n            named\n");
}

}  // namespace
