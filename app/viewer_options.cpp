/*
 * Reads the command line from one table of options. parseViewerOptions derives getopt_long's short
 * and long lists from OPTION_TABLE, hands an option found to its entry's apply, and then takes
 * what is left as the FILE operand. viewerUsageText prints the help lines of the same table, so
 * parsing and help stay in step.
 */
#include "app/viewer_options.h"

#include <array>
#include <vector>

#include "app/viewer_threads.h"
#include "tools/common/tool_conventions.h"

namespace {

// One option: its long name, whether it takes a value, its short letter (0 for none),
// its line in --help, and what it does to the options ("" or why the value is refused).
// A new option is one entry here and one field in ViewerOptions.
struct ViewerOptionSpec {
    const char* name;
    int hasValue;  // no_argument or required_argument
    char letter;
    const char* helpLine;
    std::string (*apply)(ViewerOptions& options, const std::string& value);
};

const std::array<ViewerOptionSpec, 3> OPTION_TABLE = {{
    {"help", no_argument, 'h', "  -h, --help     print this text",
     [](ViewerOptions& o, const std::string&) { o.help = true; return std::string(); }},
    {"version", no_argument, 0, "  --version      print the version",
     [](ViewerOptions& o, const std::string&) { o.version = true; return std::string(); }},
    {"threads", required_argument, 0,
     "  --threads N    draw each frame split across N threads (1 to 64, default 1, or\n"
     "                 IFSVIEW_THREADS), to the same picture",
     [](ViewerOptions& o, const std::string& value) {
         const ViewerThreads parsed = parseViewerThreads(value.c_str());
         // parseViewerThreads takes an empty value as no setting, not as a refusal, so --threads=
         // has to be caught here.
         if (parsed.refused || value.empty())
             return "bad --threads '" + value + "' (a whole number from 1 to 64)";
         o.threads = parsed.threads;
         return std::string();
     }},
}};

// getopt_long's value for table entry i when it has no short letter: above every char.
constexpr int FIRST_LONG_ONLY = 256;

}  // namespace

std::string parseViewerOptions(int argc, char* const argv[], ViewerOptions& options) {
    options = ViewerOptions{};
    // A leading colon keeps getopt_long from printing its own messages and makes it report a
    // missing value as ':' instead of '?'.
    std::string shortOptions = ":";
    std::vector<option> longOptions;
    for (size_t i = 0; i < OPTION_TABLE.size(); ++i) {
        const ViewerOptionSpec& spec = OPTION_TABLE[i];
        // help is found as 'h', while threads, entry 2 without a letter, gets 256 + 2 = 258. The
        // lookup below must use the same formula.
        const int value = spec.letter ? spec.letter : FIRST_LONG_ONLY + static_cast<int>(i);
        longOptions.push_back({spec.name, spec.hasValue, nullptr, value});
        if (spec.letter) {
            shortOptions += spec.letter;
            if (spec.hasValue == required_argument) shortOptions += ':';
        }
    }
    // getopt_long finds the end of the list by this all-zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    const std::string refused = forEachOption(
        argc, argv, shortOptions.c_str(), longOptions.data(),
        [&](int found, const std::string& value) {
            for (size_t i = 0; i < OPTION_TABLE.size(); ++i) {
                const ViewerOptionSpec& spec = OPTION_TABLE[i];
                if (found == (spec.letter ? spec.letter : FIRST_LONG_ONLY + static_cast<int>(i)))
                    return spec.apply(options, value);
            }
            return std::string("unknown option");
        });
    if (!refused.empty()) return refused;
    // --help and --version win over the operands, so even two FILEs are not refused beside them.
    if (options.help || options.version) return "";

    // optind now stands at the first argument that is not an option: for "ifsview --threads 4
    // a.ifs", argc is 4 and optind 3, which leaves one operand.
    const int operands = argc - optind;
    if (operands > 1)
        return "more than one FILE given: '" + std::string(argv[optind]) + "' and '" +
               std::string(argv[optind + 1]) + "'";
    if (operands == 1) {
        options.file = argv[optind];
        // An empty file field means that no FILE was given, so an explicit "" is refused rather
        // than taken for that.
        if (options.file.empty()) return "an empty file name";
    }
    return "";
}

std::string viewerUsageText() {
    std::string text =
        "usage: ifsview [--threads N] [FILE]\n"
        "  Shows the mesh in FILE (IFS, or any format ifsconvert reads) in a window, the\n"
        "  camera steered by the keys. Without FILE it asks for a name below ./data.\n";
    for (const ViewerOptionSpec& spec : OPTION_TABLE) text += std::string(spec.helpLine) + "\n";
    text +=
        "Exit status: 0 closed (also when the name typed at the prompt does not load),\n"
        "1 FILE could not be loaded or the window could not open, 2 a bad command line.\n";
    return text;
}
