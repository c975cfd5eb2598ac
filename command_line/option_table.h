// Every program's options as one table: what getopt_long reads, what each option does to the
// program's settings, and the words the usage line and --help give it.
#pragma once

#include <getopt.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct CommandOption {
    const char* name;  // the long name, without "--"
    int hasValue;      // no_argument or required_argument
    char letter;       // the short letter; 0 for none
    std::string usage;  // its words in the usage line; "" for none
    std::string help;   // its lines in --help, without the last line's end; "" for none
    // Takes the option (value empty when it takes none): "" or why the value is refused.
    std::function<std::string(const std::string& value)> apply;
};
using OptionTable = std::vector<CommandOption>;

// getopt_long over argv with the table's options (see forEachOption): each option found is
// applied in turn. Returns the first refusal, else ""; optind is then at the first operand.
std::string parseOptions(int argc, char* const argv[], const OptionTable& table);

// The table's options as getopt_long takes them, ended by the zero entry.
std::vector<option> longOptionsOf(const OptionTable& table);

// "usage: PROGRAM", every option's usage words, then the operands', each line at most width
// columns and the next going on under the first word after the program's name.
std::string usageLine(const std::string& program, const OptionTable& table,
                      const std::vector<std::string>& operands, size_t width);

// Every option's help lines in the table's order, each with its line end.
std::string optionHelp(const OptionTable& table);

// --max-memory MIB and --timeout SECONDS, the limits of the child that reads or writes a
// foreign file, alike in every program that has one; the help says what that program's child
// reads.
CommandOption maxMemoryOption(uint64_t& memoryMiB, std::string help);
CommandOption timeoutOption(unsigned& cpuSeconds, std::string help);
