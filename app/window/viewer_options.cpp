/*
 * Reads the viewer's command line into ViewerOptions and writes its help text, both from one
 * option table. Each entry joins an option's wording to a handler that stores the value, so
 * parsing and help cannot list different options. Handlers and checks share one convention: an
 * empty string means success, anything else is the message to show. parseViewerOptions() runs the
 * handlers first, then looks at the operands, and last at rules that involve more than one option.
 */
#include "app/window/viewer_options.h"

#include <vector>

#include "app/window/frame_rate.h"
#include "app/window/viewer_threads.h"
#include "app/shared/frame_size_option.h"
#include "io/console/escaped_text.h"
#include "command_line/conventions.h"
#include "command_line/option_table.h"

namespace {

// Returns the message for a bad value and leaves the options untouched in that case. "60" stores
// 60; "0" and "000" both store 0.
std::string applyFps(ViewerOptions& o, const std::string& value) {
    // 0 turns the pace off; otherwise the values IFSVIEW_MAX_FPS takes.
    const bool zero = !value.empty() && value.find_first_not_of('0') == std::string::npos;
    // Also runs for a zero, whose result is then ignored: zero is judged by its digits alone,
    // whatever the parser makes of it.
    const FrameCap cap = parseFrameCap(value.c_str());
    // Empty text is tested by itself, so the outcome does not depend on how parseFrameCap treats
    // it.
    if (!zero && (value.empty() || cap.refused))
        return "bad --fps '" + escapeBytes(value) + "' (an integer from 0 to " +
               std::to_string(MAX_FPS_LIMIT) + ")";
    o.fps = zero ? 0 : cap.framesPerSecond;
    // A separate flag is needed because fps 0 is a real choice. Without it main could not tell
    // --fps 0 from no option and would apply IFSVIEW_MAX_FPS or the default pace.
    o.fpsGiven = true;
    return "";
}

// Every option: its long name, whether it takes a value, its short letter, its words in the
// usage line, its lines in --help, and what it does to the options. A new option is one entry
// here and one field in ViewerOptions.
OptionTable viewerOptionTable(ViewerOptions& o) {
    // The handlers hold o by reference, so the table must not be used after the options object is
    // gone.
    return {
        {"help", no_argument, 'h', "", "  -h, --help         print this text",
         [&o](const std::string&) { o.help = true; return std::string(); }},
        {"version", no_argument, 0, "", "  --version          print the version",
         [&o](const std::string&) { o.version = true; return std::string(); }},
        {"light", required_argument, 0, "[--light MODE]",
         "  --light MODE       orbit: the light circles one step per frame (default); still:\n"
         "                     it stays where its first step put it; camera: it sits at the\n"
         "                     camera",
         [&o](const std::string& value) {
             // The message is escaped as a whole, so control bytes in it cannot act on the
             // terminal. An empty message stays empty and still means success.
             return escapeBytes(parseLightMode(value, o.light));
         }},
        {"fps", required_argument, 0, "[--fps N]",
         "  --fps N            at most N frames a second, 1 to 1000, as IFSVIEW_MAX_FPS=N\n"
         "                     (which it overrides); 0 for as fast as frames are drawn.\n"
         "                     Default: 60 with FILE, unpaced at the prompt. Every key and\n"
         "                     the light step once per frame",
         [&o](const std::string& value) { return applyFps(o, value); }},
        {"up", required_argument, 0, "[--up AXIS]",
         "  --up AXIS          FILE in another format was made with AXIS up (+x -x +y -y +z\n"
         "                     -z; default +y): it is turned, not mirrored, to stand upright",
         [&o](const std::string& value) {
             return escapeBytes(parseUpAxis(value, o.up));
         }},
        {"threads", required_argument, 0, "[--threads N]",
         "  --threads N        draw each frame split across N threads (1 to 64, default 1, or\n"
         "                     IFSVIEW_THREADS), to the same picture",
         [&o](const std::string& value) {
             // The same parser serves IFSVIEW_THREADS, so both accept the same numbers. An empty
             // value is an error here, and o.threads is written only for a good one: main takes 0
             // there as not given and goes on to read the variable.
             const ViewerThreads parsed = parseViewerThreads(value.c_str());
             if (parsed.refused || value.empty())
                 return "bad --threads '" + escapeBytes(value) + "' (a whole number from 1 to 64)";
             o.threads = parsed.threads;
             return std::string();
         }},
        {"size", required_argument, 0, "[--size WxH]",
         "  --size WxH         open the window at W x H pixels, each side 16 to 8192 (default\n"
         "                     640x480); with it, or with FILE, the window can be resized and\n"
         "                     each frame is drawn at the window's size",
         [&o](const std::string& value) {
             // Recorded apart from the size, since --size 640x480 equals the default and must
             // still make the window resizable. Setting it before the parse does no harm, because
             // a bad size ends the program with a usage error.
             o.sizeGiven = true;
             return parseFrameSize(value, o.size);
         }},
        {"color", required_argument, 0, "[--color MODE]",
         "  --color MODE       auto: a FILE in another format in its own colours where it has\n"
         "                     some (default); grey: in greys, as the IFS file made from it",
         [&o](const std::string& v) { return parseColourMode(v, o.look); }},
        {"shade", required_argument, 0, "[--shade MODE]",
         "  --shade MODE       flat: one grey per triangle (default); smooth: a grey per corner,\n"
         "                     from normals shared across edges, blended across the triangle",
         [&o](const std::string& v) { return parseShadeMode(v, o.look); }},
        {"crease", required_argument, 0, "[--crease DEGREES]",
         "  --crease DEGREES   with --shade smooth: triangles whose faces turn by more than\n"
         "                     DEGREES (0 to 180, default 60) keep their edge sharp",
         [&o](const std::string& v) { return parseCrease(v, o.look); }},
        {"point-size", required_argument, 0, "[--point-size N]",
         "  --point-size N     a point cloud's points as squares of N x N pixels (1 to 64,\n"
         "                     default 2)",
         [&o](const std::string& v) { return parsePointSize(v, o.look); }},
        {"background", required_argument, 0, "[--background COLOR]",
         "  --background COLOR the pixels nothing drew: #rrggbb, black (default), white, grey,\n"
         "                     darkgrey or lightgrey",
         [&o](const std::string& v) { return parseBackground(v, o.look); }},
        maxMemoryOption(
            o.limits.memoryMiB,
            "  --max-memory MIB   memory for importing a FILE that is not IFS, which happens in a\n"
            "                     separate process; also bounds the bytes it may read (default 4096)"),
        timeoutOption(
            o.limits.cpuSeconds,
            "  --timeout SECONDS  CPU time for that process (default 10 and 1 more for each\n"
            "                     10 MiB begun of the file it reads and the files beside it of\n"
            "                     its name; twice as long and 10 s more in real time)"),
    };
}

}  // namespace

std::string parseViewerOptions(int argc, char* const argv[], ViewerOptions& options) {
    // Starts from the defaults, so nothing the caller had stored earlier survives.
    options = ViewerOptions{};
    const std::string refused = parseOptions(argc, argv, viewerOptionTable(options));
    if (!refused.empty()) return refused;
    // Help and version skip the checks below, so --help with two file names still prints the help.
    if (options.help || options.version) return "";

    // optind is where getopt left the first operand. For "ifsview --fps 30 a.ifs" argc is 4 and
    // optind 3, which leaves one FILE.
    const int operands = argc - optind;
    if (operands > 1)
        return "more than one FILE given: '" + std::string(argv[optind]) + "' and '" +
               std::string(argv[optind + 1]) + "'";
    if (operands == 1) {
        options.file = argv[optind];
        // Refused because an empty file means the prompt everywhere else: an unset shell variable
        // in quotes would otherwise open the prompt unasked.
        if (options.file.empty()) return "an empty file name";
    }
    // Compares the axis, not whether the option was given, so "--up +y" without a FILE passes as
    // the default.
    if (options.up != UpAxis::PlusY && options.file.empty())
        return "--up turns a FILE in another format; the prompt reads IFS files only";
    // Runs once every option has been stored, so the outcome does not hang on their order on the
    // command line.
    return checkLookOptions(options.look);
}

std::string viewerUsageText() {
    // Exists only for the handlers to refer to while the table's wording is read; it is declared
    // first so that it outlives the table.
    ViewerOptions scratch;
    const OptionTable table = viewerOptionTable(scratch);
    std::string text = usageLine("ifsview", table, {"[FILE]"}, 80);
    text +=
        "  Shows the mesh in FILE (IFS, or any format ifsconvert reads) in a window, the\n"
        "  camera steered by the keys. Without FILE it asks for a name below ./data.\n";
    text += optionHelp(table);
    text +=
        "Exit status: 0 closed (also when the name typed at the prompt does not load),\n"
        "1 FILE could not be loaded or the window could not open, 2 a bad command line.\n";
    return text;
}
