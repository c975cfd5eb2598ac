// ifsconvert INPUT OUTPUT [options]: a mesh in any format assimp reads into an IFS file,
// or an IFS file out to any format assimp writes, chosen by OUTPUT's extension.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/console/escaped_text.h"
#include "io/ifs/ifs_inspect.h"
#include "io/ifs/ifs_writer.h"
#include "io/foreign/mesh_export.h"
#include "io/foreign/mesh_file.h"
#include "io/foreign/mesh_import.h"
#include "scene/mesh.h"
#include "command_line/conventions.h"
#include "command_line/option_table.h"

namespace {

// Goes into the messages built through usageError, failure and the --verbose lines, but usageText,
// warnIfInsideOut and the point cloud refusal spell the name out in their own strings, so a rename
// has to reach those too.
const char* const PROGRAM = "ifsconvert";

// What the command line asked for, filled by the handlers of optionTable and by parseArguments,
// then passed as const to the conversions. The initial values are the defaults: an option that is
// absent leaves its field untouched.
struct Arguments {
    bool help = false;
    bool version = false;
    bool listFormats = false;
    bool verbose = false;
    // One set of limits serves both directions. convertForeign passes it to the import and again
    // to the export.
    ContainmentLimits limits;
    std::string input;
    std::string output;
    bool normalize = true;
    bool flipWinding = false;
    // Kept apart from up because "--up +y" and no --up at all both leave PlusY there. The flag
    // lets a second --up be refused, and lets main refuse the option for an IFS input whatever
    // axis it names.
    bool upGiven = false;
    UpAxis up = UpAxis::PlusY;
    // Tells an explicit name, even an empty one from --name "", from no option, where the import
    // falls back to the input's file name.
    bool nameGiven = false;
    std::string name;
};

// Looks only at the last four characters, in any case: "cube.IFS" passes, "cube.ifs.obj" does not,
// and neither does a bare "ifs".
bool isIfsPath(const std::string& path) {
    // Without this the subtraction below would wrap for a short path and substr would throw
    // std::out_of_range.
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    // tolower is defined only for EOF and unsigned char values, so a byte above 0x7f must not
    // reach it as a negative char.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".ifs";
}

// Finds the bytes 0x00 to 0x1f and 0x7f. The loop variable is unsigned so that the bytes of UTF-8
// letters, 0x80 and up, are not taken for values below 0x20 where char is signed; "é" (0xc3 0xa9)
// is accepted.
bool hasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// Every option: its long name, whether it takes a value, its short letter, its words in the
// usage line, its lines in --help, and what it does to the arguments.
OptionTable optionTable(Arguments& args) {
    // The handlers capture args by reference, so args must outlive the returned table. Each
    // handler returns "" to accept its option or the reason for refusing it, which parseArguments
    // hands on to main.
    return {
        {"no-normalize", no_argument, 0, "[--no-normalize]",
         "  --no-normalize  into IFS: keep the coordinates (default: centre the model and scale\n"
         "                  it to a largest half-extent of 1, which the viewer shows whole)",
         [&args](const std::string&) { args.normalize = false; return std::string(); }},
        {"flip-winding", no_argument, 0, "[--flip-winding]",
         "  --flip-winding  reverse every triangle's corners, for meshes wound the other way",
         [&args](const std::string&) { args.flipWinding = true; return std::string(); }},
        {"up", required_argument, 0, "[--up AXIS]",
         "  --up AXIS       into IFS: the model's axis that points up, +x -x +y -y +z or -z\n"
         "                  (default +y); the model is turned, not mirrored, so that it does",
         [&args](const std::string& value) {
             // A repeated --up is refused, not settled by the last one: "--up +z --up -x" stops
             // here at the second. The flag is set before the value is parsed, and a bad value is
             // then reported by parseUpAxis.
             if (args.upGiven) return std::string("option --up given twice");
             args.upGiven = true;
             return parseUpAxis(value, args.up);
         }},
        {"name", required_argument, 0, "[--name NAME]",
         "  --name NAME     the model's name (default: INPUT's file name without extension);\n"
         "                  control characters are refused",
         [&args](const std::string& value) {
             // Checked before anything is stored, so a refused name leaves the arguments as they
             // were. A second --name simply replaces the first.
             if (hasControlCharacter(value)) return std::string("the name holds a control character");
             args.nameGiven = true;
             args.name = value;
             return std::string();
         }},
        maxMemoryOption(
            args.limits.memoryMiB,
            "  --max-memory MIB  memory for reading or writing the foreign file, which happens\n"
            "                  in a separate process; also bounds the bytes it may read\n"
            "                  (default 4096)"),
        timeoutOption(
            args.limits.cpuSeconds,
            "  --timeout SECONDS  CPU time for that process (default 10 and 1 more for each\n"
            "                  10 MiB begun of the file it reads, INPUT and the files beside it\n"
            "                  of its name, or of an IFS INPUT's model; twice as long and 10 s\n"
            "                  more in real time)"),
        {"verbose", no_argument, 0, "[--verbose]",
         "  --verbose       say on standard error behind which walls that process worked,\n"
         "                  what of assimp's findings the import let pass, and which\n"
         "                  colours of INPUT are not written",
         [&args](const std::string&) { args.verbose = true; return std::string(); }},
        {"list-formats", no_argument, 0, "",
         "  --list-formats  print the formats offered for OUTPUT, one a line, and exit",
         [&args](const std::string&) { args.listFormats = true; return std::string(); }},
        {"help", no_argument, 'h', "", "  -h, --help      print this text",
         [&args](const std::string&) { args.help = true; return std::string(); }},
        {"version", no_argument, 0, "", "  --version       print the version",
         [&args](const std::string&) { args.version = true; return std::string(); }},
    };
}

std::string usageText() {
    // The table binds to an Arguments even when only its texts are wanted, so the help gets one of
    // its own and the user's stays out of it. It is declared before the table because the table
    // refers to it.
    Arguments scratch;
    const OptionTable table = optionTable(scratch);
    return usageLine(PROGRAM, table, {"INPUT OUTPUT"}, 81) +
           "       ifsconvert --list-formats\n"
           "  INPUT in any format assimp reads (OBJ, PLY, STL, OFF, glTF, ...) and OUTPUT .ifs\n"
           "  (or - for standard output), or INPUT .ifs and OUTPUT in one of the formats\n"
           "  offered: " + exportExtensions() + ". Both in other formats: the model as it would\n"
           "  come into IFS and go out again, with the colours of INPUT kept where OUTPUT's\n"
           "  format holds them (IFS holds none).\n" +
           optionHelp(table) +
           "An output that is the input itself is refused. Exit status: 0 done, 1 a file could\n"
           "not be read or written, 2 a bad command line.\n";
}

// "" when the arguments are usable, else the reason they are not.
std::string parseArguments(int argc, char** argv, Arguments& args) {
    // A refused option ends the parse before --help or --version is looked at. What follows relies
    // on optind standing at the first operand, with all operands gathered behind the options.
    const std::string refused = parseOptions(argc, argv, optionTable(args));
    if (!refused.empty()) return refused;
    // Both need no files, so the operands are neither counted nor stored; "ifsconvert --help
    // a.obj" still prints the help.
    if (args.help || args.version) return "";
    if (args.listFormats) return argc - optind == 0 ? "" : "--list-formats takes no paths";
    const int operands = argc - optind;
    // Exactly two paths are required: "ifsconvert a.obj" leaves one operand and is answered with
    // "got 1 paths".
    if (operands != 2)
        return "expected INPUT and OUTPUT, got " + std::to_string(operands) + " paths";
    args.input = argv[optind];
    args.output = argv[optind + 1];
    // An argument can be present and yet empty, as "" in a shell, and would pass the count above.
    if (args.input.empty() || args.output.empty()) return "an empty file name";
    return "";
}

// Nine significant digits, enough to tell any two floats apart, without trailing zeros: 0.5 prints
// as 0.5 and a third as 0.333333333. The longest result, such as -1.23456789e-308, is well within
// the 32 bytes.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Two corners in one line, for example (-1, -0.5, 0) to (1, 0.5, 2).
std::string box(const BoundingBox& b) {
    return "(" + number(b.min.x) + ", " + number(b.min.y) + ", " + number(b.min.z) + ") to (" +
           number(b.max.x) + ", " + number(b.max.y) + ", " + number(b.max.z) + ")";
}

// With --verbose: the walls the child had, which are fewer where the kernel lacks some.
void sayConfinement(const Arguments& args, const char* work, const std::string& confinement) {
    // The confinement text may be empty, and then there is nothing to report even with --verbose.
    if (!args.verbose || confinement.empty()) return;
    // Standard output may be buffered while standard error is not; flushing first keeps the lines
    // in order when both go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s in a child with %s\n", PROGRAM, escapeBytes(args.input).c_str(),
                 work, escapeBytes(confinement).c_str());
}

// The viewer draws only the side its corners face; a closed mesh wound the other way
// shows its inside, which assimp's files do not always say. The import's child measured
// it, where the memory for the mesh's edges is its own.
void warnIfInsideOut(const Arguments& args, const ImportResult& result) {
    // The sign of the volume says something about the winding only when the mesh is closed. The
    // comparison is negated so that a NaN volume, like a zero one, gives no warning.
    if (!result.closed || !(result.signedVolume < 0.0)) return;
    std::fflush(stdout);
    std::fprintf(stderr,
                 "ifsconvert: warning: %s: the closed mesh is wound inward (its volume is "
                 "negative), so the viewer shows its inside; %s\n",
                 escapeBytes(args.input).c_str(),
                 args.flipWinding ? "convert it without --flip-winding"
                                  : "convert it with --flip-winding");
}

// With --verbose: the colours INPUT has that OUTPUT will not hold.
void sayColoursDropped(const Arguments& args, const MeshLook& look, const char* where) {
    if (!args.verbose || look.triangleColours.empty()) return;
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: its colours are not written: %s\n", PROGRAM,
                 escapeBytes(args.input).c_str(), where);
}

// The foreign INPUT as a model, placed and wound as the arguments ask; 0, or the failure's
// status. A point cloud is refused: every output is made of triangles.
int importInput(const Arguments& args, ImportResult& result) {
    ImportOptions options;
    options.normalize = args.normalize;
    options.flipWinding = args.flipWinding;
    options.up = args.up;
    std::string reason;
    // On failure the message is printed here and its status returned, so the callers only pass a
    // non-zero status on.
    if (!importMeshFile(args.input, options, result, reason, args.limits))
        return failure(PROGRAM, args.input, reason);
    sayConfinement(args, "read", result.confinement);
    if (args.verbose && !result.note.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s: note: %s\n", PROGRAM, escapeBytes(args.input).c_str(),
                     escapeBytes(result.note).c_str());
    }
    // Stops before the model gets a name or reaches a writer, so the callers can count on a mesh
    // that is not a point cloud.
    if (result.look.pointCloud)
        return failure(PROGRAM, args.input,
                       "a point cloud of " + std::to_string(result.model.vertices.size()) +
                           " points and no triangles, which ifsview and ifsrender draw; "
                           "ifsconvert writes meshes of triangles");
    // A name from --name has already been checked for control characters by its handler; one taken
    // from the file name has not, and goes through exportableName.
    result.model.name = args.nameGiven ? args.name : exportableName(baseNameOf(args.input));
    return 0;
}

// INPUT and the files the import read beside it: none may be replaced.
std::vector<std::string> inputsOf(const Arguments& args, const ImportResult& result) {
    std::vector<std::string> inputs{args.input};
    inputs.insert(inputs.end(), result.companions.begin(), result.companions.end());
    return inputs;
}

// Foreign input to an IFS file or to standard output: import, warn, write, then print a summary.
// The summary comes only after the write has succeeded, so its first line can be read as a sign
// that the file is there.
int convertToIfs(const Arguments& args) {
    // Asked before the import, so that a refused output costs no reading of the foreign file.
    const std::string terminal = terminalOutputRefusal(args.output);
    if (!terminal.empty()) return failure(PROGRAM, args.output, terminal);
    ImportResult result;
    if (const int status = importInput(args, result)) return status;
    sayColoursDropped(args, result.look, "IFS files hold none");
    warnIfInsideOut(args, result);
    const std::vector<std::string> inputs = inputsOf(args, result);
    OutputError error;
    // The error brings its own path, which is reported in place of args.output.
    if (!writeIfsFile(args.output, result.model, inputs, error))
        return failure(PROGRAM, error.path, error.reason);
    if (args.output == "-") return 0;  // standard output carries the file alone

    std::printf("%s -> %s\n", escapeBytes(args.input).c_str(), escapeBytes(args.output).c_str());
    std::printf("  name: \"%s\"\n", escapeQuoted(result.model.name).c_str());
    std::printf("  vertices: %zu\n", result.model.vertices.size());
    std::printf("  triangles: %zu\n", result.model.triangles.size());
    // The casts match %llu whatever integer type the counters have.
    std::printf("  dropped: %llu points, %llu lines\n",
                static_cast<unsigned long long>(result.droppedPoints),
                static_cast<unsigned long long>(result.droppedLines));
    std::printf("  bounds before placement: %s\n", box(result.sourceBounds).c_str());
    // Normalizing adds no remark, even with --up. "--no-normalize --up +z" prints the longer
    // remark, and --no-normalize alone or with "--up +y" the shorter one.
    std::printf("  bounds after placement%s: %s\n",
                args.normalize                ? ""
                : args.up != UpAxis::PlusY ? " (coordinates kept, turned upright, z negated)"
                                           : " (coordinates kept, z negated)",
                box(result.placedBounds).c_str());
    return 0;
}

// An IFS file out to a foreign format. main has already made sure that the output's extension has
// a format and that --up was not given.
int convertFromIfs(const Arguments& args) {
    Mesh mesh;
    std::string readerOutput;
    // The reader's output is captured so that it does not mix with the tool's own messages; its
    // last line serves as the reason when the header check finds no problem.
    if (loadIfsCapturingOutput(mesh, args.input, readerOutput) != 0) {
        // Where the file breaks, if it does; else the viewer's reader's own reason.
        const std::string problem = readIfsHeader(args.input).problem;
        return failure(PROGRAM, args.input,
                       problem.empty() ? lastLineOf(readerOutput) : problem);
    }
    ExportOptions options;
    options.flipWinding = args.flipWinding;
    // Without --name the option keeps its default; the input's file name is not used here.
    if (args.nameGiven) options.name = args.name;
    OutputError error;
    std::string confinement;
    // An IFS input has no companion files, so the input itself is the one path handed over as not
    // to be replaced.
    if (!exportMeshFile(mesh, args.output, options, {args.input}, error, args.limits, &confinement))
        return failure(PROGRAM, error.path, error.reason);
    sayConfinement(args, "written", confinement);

    std::printf("%s -> %s (%s)\n", escapeBytes(args.input).c_str(), escapeBytes(args.output).c_str(),
                exportFormatFor(args.output).c_str());
    std::printf("  vertices: %u\n", mesh.vertexCount);
    std::printf("  triangles: %u\n", mesh.triangleCount);
    return 0;
}

// Foreign to foreign: the model as it would come into IFS, and out again as from an IFS
// file, with its colours.
int convertForeign(const Arguments& args) {
    ImportResult result;
    if (const int status = importInput(args, result)) return status;
    warnIfInsideOut(args, result);
    const std::vector<std::string> inputs = inputsOf(args, result);
    Mesh mesh;
    std::string reason;
    // The look is moved into the mesh here, so from this point the colours must be read from
    // mesh.look and not from result.look.
    if (!loadModel(mesh, result.model, std::move(result.look), reason))
        return failure(PROGRAM, args.input, reason);
    const std::string formatId = exportFormatFor(args.output);
    // Reports only colours that exist and will be lost. If the format can hold colours, the mesh
    // itself is the obstacle, being too large; otherwise the format is.
    if (!mesh.look.triangleColours.empty() && !writesColours(mesh, formatId))
        sayColoursDropped(args, mesh.look,
                          formatHoldsColours(formatId) ? "too many triangles for corners of their own"
                                                       : "assimp keeps none in this format");
    ExportOptions options;
    options.flipWinding = args.flipWinding;
    OutputError error;
    std::string confinement;
    if (!exportMeshFile(mesh, args.output, options, inputs, error, args.limits, &confinement))
        return failure(PROGRAM, error.path, error.reason);
    sayConfinement(args, "written", confinement);

    std::printf("%s -> %s (%s)\n", escapeBytes(args.input).c_str(), escapeBytes(args.output).c_str(),
                formatId.c_str());
    std::printf("  vertices: %u\n", mesh.vertexCount);
    std::printf("  triangles: %u\n", mesh.triangleCount);
    std::printf("  colours: %s\n", writesColours(mesh, formatId) ? "kept" : "none");
    return 0;
}

}  // namespace

// Refuses unusable combinations before any file is opened, then picks one of three conversions by
// the two extensions. Bad command lines return usageError's status 2, and the conversions return 0
// or the status of failure, 1.
int main(int argc, char** argv) {
    Arguments args;
    const std::string problem = parseArguments(argc, argv, args);
    if (!problem.empty()) return usageError(PROGRAM, problem);
    // When several of these are given, --help wins over --version, and --version over
    // --list-formats.
    if (args.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (args.version) return printVersion(PROGRAM);
    if (args.listFormats) {
        for (const OfferedFormat& format : offeredFormats())
            std::printf("%-7s %s\n", format.extension.c_str(), escapeBytes(format.description).c_str());
        return 0;
    }

    const bool fromIfs = isIfsPath(args.input);
    // "-" counts as an IFS output because standard output can carry only that format. An IFS input
    // with "-" is therefore refused below as IFS to IFS.
    const bool toIfs = isIfsPath(args.output) || args.output == "-";
    if (fromIfs && toIfs)
        return usageError(PROGRAM, "INPUT and OUTPUT are both IFS files; nothing to convert");
    // This list of offers includes ifs, since a foreign input may also become an IFS file. The
    // similar check for an IFS input leaves it out.
    if (!fromIfs && !toIfs && exportFormatFor(args.output).empty())
        return usageError(PROGRAM, "no format offered for '" + args.output + "' (offered: ifs, " +
                                       exportExtensions() + ")");
    if (fromIfs && args.upGiven)
        return usageError(PROGRAM, "--up turns a model coming into IFS; INPUT is an IFS file");
    if (fromIfs && exportFormatFor(args.output).empty())
        return usageError(PROGRAM, "no format offered for '" + args.output +
                                       "' (offered: " + exportExtensions() + ")");
    // IFS to IFS is already gone, so three routes remain: a.obj to b.stl is foreign to foreign,
    // a.obj to b.ifs or "-" goes into IFS, and a.ifs to b.stl comes out of it.
    if (!fromIfs && !toIfs) return convertForeign(args);
    return toIfs ? convertToIfs(args) : convertFromIfs(args);
}
