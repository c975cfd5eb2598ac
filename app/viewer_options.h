// ifsview's command line: [OPTIONS] [FILE]. Without FILE the viewer asks on the console.
#pragma once

#include <string>

struct ViewerOptions {
    bool help = false;     // -h, --help: print the usage, nothing else
    bool version = false;  // --version: print the version, nothing else
    std::string file;      // FILE: opened as given; empty asks on the console
    unsigned threads = 0;  // --threads N, 1 to 64; 0: not given (IFSVIEW_THREADS, or one)
};

// Parses argv (argv[0] is the program). Returns "" on success, else the one line saying
// what is wrong, for usageError.
std::string parseViewerOptions(int argc, char* const argv[], ViewerOptions& options);

// The --help text: the usage line, then one line for every option.
std::string viewerUsageText();
