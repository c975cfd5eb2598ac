// ifsrender's command line and the run it asks for: the mesh drawn with the viewer's
// scene and loop (app/headless.h), the final frame and depth written out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/headless.h"

struct RenderOptions {
    bool help = false;     // --help: print the usage, nothing else
    bool version = false;  // --version: print the version, nothing else
    std::string meshPath;
    std::string outPath;    // "-" for standard output
    std::string depthPath;  // empty: no depth dump; "-" for standard output
    KeyScript script;
    uint64_t frames = 0;  // iterations to run, already defaulted from the script
    bool stats = false;
    bool verbose = false;  // the reader's lines to standard error
};

// Parses the arguments after the program name. Returns "" on success, or one line
// saying what is wrong.
std::string parseCommandLine(const std::vector<std::string>& args, RenderOptions& options);

// The --help text.
std::string usageText();

// The whole program after its arguments are parsed: set up, run, write the outputs,
// print the stats. Errors go to standard error as one line. Returns the exit status.
int renderHeadless(const RenderOptions& options);

// The program: parse, then --help, --version or renderHeadless. Returns the exit status.
int runIfsrender(int argc, const char* const argv[]);
