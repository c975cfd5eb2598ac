// ifsinfo FILE...: for each IFS file its header fields, counts, bounding box, degenerate
// triangles and whether the viewer would load it. Exit status 1 if any would not.
#include <cstdio>
#include <string>

#include "io/foreign/mesh_file.h"
#include "io/ifs/ifs_inspect.h"
#include "command_line/conventions.h"
#include "command_line/option_table.h"

namespace {

const char* const PROGRAM = "ifsinfo";

OptionTable optionTable(bool& help, bool& version) {
    return {
        {"help", no_argument, 'h', "", "  -h, --help  print this text",
         [&help](const std::string&) { help = true; return std::string(); }},
        {"version", no_argument, 0, "", "  --version   print the version",
         [&version](const std::string&) { version = true; return std::string(); }},
    };
}

std::string usageText() {
    bool help = false, version = false;
    const OptionTable table = optionTable(help, version);
    return usageLine(PROGRAM, table, {"FILE..."}, 80) +
           "  Prints each IFS file's header fields, counts, bounding box and degenerate triangles,\n"
           "  and whether the viewer would load it (and why not). A file in another format is\n"
           "  named for what it looks like, and a point cloud for what it is.\n" +
           optionHelp(table) +
           "Exit status: 0 every file loads, 1 some file would not, 2 a bad command line.\n";
}

}  // namespace

int main(int argc, char** argv) {
    bool help = false, version = false;
    const std::string refused = parseOptions(argc, argv, optionTable(help, version));
    if (!refused.empty()) return usageError(PROGRAM, refused);
    if (help) {
        std::fputs(usageText().c_str(), stdout);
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
