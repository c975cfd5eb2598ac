// What every tool's command line shares: the version line, and the shapes of a usage
// error (status 2) and of a failure while working (status 1), both on standard error.
#pragma once

#include <getopt.h>

#include <string>
#include <vector>

#include "io/foreign/child/contained_run.h"
#include "render/raster.h"

constexpr int EXIT_USAGE = 2;

// "NAME VERSION" on standard output; returns 0.
int printVersion(const char* program);

// "NAME: message" and "Try 'NAME --help' for more information."; returns EXIT_USAGE. The
// message is printed through escapeBytes (io/console/escaped_text.h), as is every part of a
// failure's line: arguments and file names may hold any byte.
int usageError(const char* program, const std::string& message);

// "NAME: PATH: reason", both escaped; returns 1.
int failure(const char* program, const std::string& path, const std::string& reason);

// --size WIDTHxHEIGHT of the programs that draw: "" when the value is taken into size (each
// side from MIN_FRAME_SIDE to MAX_FRAME_SIDE), else why it is refused.
std::string parseFrameSize(const std::string& value, FrameSize& size);

// --max-memory MIB and --timeout SECONDS of the tools that read foreign files: "" when
// the value is taken into limits, else why it is refused.
std::string parseMaxMemory(const std::string& value, ContainmentLimits& limits);
std::string parseTimeout(const std::string& value, ContainmentLimits& limits);

// getopt_long with the tool's own words for what it refuses: runs over argv (operands
// may stand among the options, "--" ends them) and calls onOption for each option found
// (value empty when it takes none). On a refused option returns its message, else "".
// The option string must start with ':' so that a missing value is told apart.
template <typename OnOption>
std::string forEachOption(int argc, char* const argv[], const char* shortOptions,
                          const option* longOptions, OnOption onOption);

// A tool that gains options keeps the abbreviations its users wrote before: each word
// "--NAME" or "--NAME=VALUE" (before "--", and not the value of the option before it)
// whose NAME is no full option name but begins exactly one of earlierNames, the options
// the tool had before, is written out as that option; the new options are reached by
// their full names or by abbreviations that no earlier option shares.
std::vector<std::string> expandEarlierAbbreviations(const std::vector<std::string>& args,
                                                    const option* longOptions,
                                                    const std::vector<std::string>& earlierNames);

// The message for getopt_long's '?' or ':' at the current optind.
std::string refusedOptionMessage(int result, int argc, char* const argv[],
                                 const option* longOptions);

template <typename OnOption>
std::string forEachOption(int argc, char* const argv[], const char* shortOptions,
                          const option* longOptions, OnOption onOption) {
    optind = 0;  // a full restart, also for a second run in one process
    opterr = 0;
    for (;;) {
        int index = -1;
        const int result = getopt_long(argc, argv, shortOptions, longOptions, &index);
        if (result == -1) return "";
        if (result == '?' || result == ':') return refusedOptionMessage(result, argc, argv, longOptions);
        const std::string message = onOption(result, optarg ? std::string(optarg) : std::string());
        if (!message.empty()) return message;
    }
}
