// ifsinfo FILE...: for each IFS file its header fields, counts, bounding box, degenerate
// triangles and whether the viewer would load it. Exit status 1 if any would not.
#include <cstdio>
#include <cstring>
#include <string>

#include "io/ifs_inspect.h"

namespace {

const char* const USAGE =
    "usage: ifsinfo FILE...\n"
    "  Prints each IFS file's header fields, counts, bounding box and degenerate triangles,\n"
    "  and whether the viewer would load it (and why not). Exit status 1 if any would not.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "ifsinfo: no FILE given (try --help)\n");
        return 1;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const IfsReport report = inspectIfsFile(argv[i]);
        std::fputs(formatIfsReport(report).c_str(), stdout);
        if (!report.loads) status = 1;
    }
    return status;
}
