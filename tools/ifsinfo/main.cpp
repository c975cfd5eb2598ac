// ifsinfo FILE...: for each IFS file its header fields, counts, bounding box, degenerate
// triangles and whether the viewer would load it. Exit status 1 if any would not.
#include <cstdio>
#include <string>

#include "io/foreign/mesh_file.h"
#include "io/ifs/ifs_inspect.h"
#include "command_line/conventions.h"

namespace {

const char* const PROGRAM = "ifsinfo";

const char* const USAGE =
    "usage: ifsinfo FILE...\n"
    "  Prints each IFS file's header fields, counts, bounding box and degenerate triangles,\n"
    "  and whether the viewer would load it (and why not). A file in another format is\n"
    "  named for what it looks like, and a point cloud for what it is.\n"
    "  -h, --help  print this text\n"
    "  --version   print the version\n"
    "Exit status: 0 every file loads, 1 some file would not, 2 a bad command line.\n";

const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv) {
    bool help = false, version = false;
    const std::string refused =
        forEachOption(argc, argv, ":h", LONG_OPTIONS, [&](int option, const std::string&) {
            (option == 'h' ? help : version) = true;
            return std::string();
        });
    if (!refused.empty()) return usageError(PROGRAM, refused);
    if (help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (version) return printVersion(PROGRAM);
    if (optind >= argc) return usageError(PROGRAM, "no FILE given");

    int status = 0;
    for (int i = optind; i < argc; ++i) {
        // A mesh in another format is named as such, not taken apart as a broken IFS file.
        const std::string notIfs = foreignFileMessage(argv[i]);
        if (!notIfs.empty()) {
            status = failure(PROGRAM, argv[i], notIfs);
            continue;
        }
        const IfsReport report = inspectIfsFile(argv[i]);
        std::fputs(formatIfsReport(report).c_str(), stdout);
        if (!report.loads) {
            // The report stays on standard output; the failure is said where every tool says it.
            std::fflush(stdout);
            status = failure(PROGRAM, report.path, report.reason);
        }
    }
    return status;
}
