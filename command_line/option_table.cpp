/*
 * Turns one table of options into what getopt_long needs and into the usage and help texts, so
 * that parsing and wording come from the same entries. Parsing gives each entry a number, lets
 * getopt_long report that number, and looks the entry up again to run its apply function. The
 * ready-made limit options at the end write straight into the caller's settings.
 */
#include "command_line/option_table.h"

#include <utility>

#include "command_line/conventions.h"

namespace {

// getopt_long's value for table entry i when it has no short letter: above every char.
constexpr int FIRST_LONG_ONLY = 256;

// The entry at index 2 without a letter gets 258, so it cannot collide with a short letter.
// Building the options and looking them up must both use this function, or a found option would
// reach the wrong entry.
int getoptValue(const OptionTable& table, size_t i) {
    return table[i].letter ? table[i].letter : FIRST_LONG_ONLY + static_cast<int>(i);
}

}  // namespace

// The entries borrow the name pointers of the table, so those names must outlive the result.
std::vector<option> longOptionsOf(const OptionTable& table) {
    std::vector<option> longOptions;
    for (size_t i = 0; i < table.size(); ++i)
        longOptions.push_back({table[i].name, table[i].hasValue, nullptr, getoptValue(table, i)});
    longOptions.push_back({nullptr, 0, nullptr, 0});
    return longOptions;
}

std::string parseOptions(int argc, char* const argv[], const OptionTable& table) {
    // The leading colon makes getopt_long return ':' for a missing value, apart from '?' for an
    // unknown option, and print no message itself.
    std::string shortOptions = ":";
    for (const CommandOption& entry : table) {
        if (!entry.letter) continue;
        shortOptions += entry.letter;
        if (entry.hasValue == required_argument) shortOptions += ':';
    }
    const std::vector<option> longOptions = longOptionsOf(table);
    return forEachOption(argc, argv, shortOptions.c_str(), longOptions.data(),
                         [&](int found, const std::string& value) {
                             for (size_t i = 0; i < table.size(); ++i)
                                 if (found == getoptValue(table, i)) return table[i].apply(value);
                             return std::string("unknown option");
                         });
}

std::string usageLine(const std::string& program, const OptionTable& table,
                      const std::vector<std::string>& operands, size_t width) {
    const std::string indent(std::string("usage: " + program).size(), ' ');
    std::string text = "usage: " + program, line = text;
    auto add = [&](const std::string& words) {
        // Words are moved to the next line whole and never split, so a piece wider than the line
        // still overruns it.
        if (line.size() + 1 + words.size() > width) {
            text += "\n" + indent;
            line = indent;
        }
        text += " " + words;
        line += " " + words;
    };
    for (const CommandOption& entry : table)
        if (!entry.usage.empty()) add(entry.usage);
    for (const std::string& words : operands) add(words);
    return text + "\n";
}

std::string optionHelp(const OptionTable& table) {
    std::string text;
    for (const CommandOption& entry : table)
        if (!entry.help.empty()) text += entry.help + "\n";
    return text;
}

// The function keeps a reference to memoryMiB, which must therefore outlive the table entry.
CommandOption maxMemoryOption(uint64_t& memoryMiB, std::string help) {
    return {"max-memory", required_argument, 0, "[--max-memory MIB]", std::move(help),
            [&memoryMiB](const std::string& value) { return parseMaxMemory(value, memoryMiB); }};
}

CommandOption timeoutOption(unsigned& cpuSeconds, std::string help) {
    return {"timeout", required_argument, 0, "[--timeout SECONDS]", std::move(help),
            [&cpuSeconds](const std::string& value) { return parseTimeout(value, cpuSeconds); }};
}
