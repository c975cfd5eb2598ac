/*
 * Reads ifsrender's command line and carries out the run it asks for. parseCommandLine turns the
 * words into RenderOptions or a one-line refusal, and runIfsrender then picks help, version,
 * thumbnails or renderHeadless. renderHeadless loads the mesh into the global scene, places the
 * starting camera, and draws either a single run or a sequence. Final outputs are encoded in
 * memory first and written together at the end, while the frames of a sequence are written as they
 * are drawn. The camera must be placed after the load and before an orbit is made from it.
 */
#include "tools/ifsrender/render_command.h"

#include <sched.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>

#include "app/shared/app.h"
#include "app/shared/fit_view.h"
#include "app/shared/frame_size_option.h"
#include "app/shared/globals.h"
#include "app/shared/offscreen_frame.h"
#include "app/shared/orbit.h"
#include "command_line/conventions.h"
#include "command_line/option_table.h"
#include "io/console/escaped_text.h"
#include "io/foreign/mesh_file.h"
#include "io/output/output_file.h"
#include "io/output/png_writer.h"
#include "render/depth_cells.h"
#include "render/frame.h"
#include "render/frame_image.h"
#include "render/parallel_frame.h"
#include "tools/ifsrender/frame_sequence.h"
#include "tools/ifsrender/scripted_loop.h"
#include "tools/ifsrender/sequence_progress.h"
#include "tools/ifsrender/thumbnail_command.h"

namespace {

const char* const PROGRAM = "ifsrender";

// Ignores case, so "A.PNG" passes. The length test comes first because substr would throw on a
// start beyond the end of a shorter path.
bool endsInPng(const std::string& path) {
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png";
}

}  // namespace

// The affinity mask's processors, else the online ones.
unsigned usableProcessors() {
    // Falls back step by step: the affinity call can fail, for instance when the machine has more
    // processors than cpu_set_t can hold, and sysconf can return -1. The result is at least 1 and
    // at most MAX_SEQUENCE_JOBS, so this default stays within the range that --jobs itself
    // accepts.
    cpu_set_t mask;
    long count = 0;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) count = CPU_COUNT(&mask);
    if (count < 1) count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1) return 1;
    return count > static_cast<long>(MAX_SEQUENCE_JOBS) ? MAX_SEQUENCE_JOBS
                                                        : static_cast<unsigned>(count);
}

namespace {

// What --thumbnail takes and refuses, once the options are read: the operands, the
// options of other runs, and the defaults of a thumbnail for what was not given.
std::string finishThumbnailLine(const std::vector<std::string>& operands, bool haveOutDir,
                                bool haveLight, bool haveSupersample, bool haveBackground,
                                const std::vector<std::string>& otherRuns,
                                RenderOptions& options) {
    // Only the first of the conflicting options is named; which one that is depends on the order
    // of the table in parseCommandLine, not on the order they were typed in.
    if (!otherRuns.empty())
        return "--thumbnail makes its picture alone; it cannot take --" + otherRuns.front();
    if (haveOutDir) {
        if (options.outDir.empty()) return "--out-dir needs a folder";
        if (operands.empty()) return "no FILE given to make thumbnails of";
        for (const std::string& operand : operands)
            if (operand.empty()) return "an empty FILE name";
    } else {
        // Without a folder the operands are exactly IN and OUT. A count of 1 gets the singular
        // "name" in the message, while 0 and 3 get "names".
        if (operands.size() != 2)
            return "--thumbnail SIZE takes IN and OUT (or --out-dir DIR and FILEs), not " +
                   std::to_string(operands.size()) + (operands.size() == 1 ? " name" : " names");
        if (operands[0].empty()) return "no IN file given";
        if (operands[1].empty()) return "no OUT file given";
        options.outPath = operands[1];
    }
    // Both forms leave their inputs in thumbnailInputs. In the single form the last operand is
    // OUT, already copied to outPath, so it is taken off again; without that the output would be
    // treated as a second input.
    options.thumbnailInputs = operands;
    if (!haveOutDir) options.thumbnailInputs.pop_back();
    if (!haveLight) options.light = LightMode::Camera;
    // The name is a fixed one, so the returned error is not looked at. viewGiven is then set even
    // though the user gave no --view, because startingView places the camera only when it is true.
    if (!options.viewGiven) parseViewDirection("iso", options.view);
    options.viewGiven = true;
    options.fit = true;
    // With --background given, parseCommandLine has already set transparent from the colour, and
    // that choice has to stay.
    if (!haveBackground) options.transparent = true;
    if (!haveSupersample) {
        options.supersample = 1;
        // Takes the largest factor whose drawn side stays within THUMBNAIL_SAMPLED_SIDE, up to
        // MAX_SUPERSAMPLE. The test looks at the next factor before stepping to it, so the result
        // is 1 when even doubling would be too large. For a picture of 512 pixels, the factor 4
        // named in the help draws 2048 pixels a side.
        while (options.supersample < MAX_SUPERSAMPLE &&
               options.thumbnailSize * (options.supersample + 1) <= THUMBNAIL_SAMPLED_SIDE)
            ++options.supersample;
    } else if (options.thumbnailSize * options.supersample > MAX_THUMBNAIL_SIZE) {
        // A factor the user gave is not lowered to fit, unlike the default above: the line is
        // refused with both numbers, so the picture is not quietly made with fewer samples than
        // asked for.
        return "--thumbnail " + std::to_string(options.thumbnailSize) + " with --supersample " +
               std::to_string(options.supersample) + " draws a frame larger than " +
               std::to_string(MAX_THUMBNAIL_SIZE) + " pixels a side";
    }
    return "";
}

// What the options gave, read into RenderOptions afterwards in the order that keeps the
// order of their refusals.
struct GivenOptions {
    // Flags for the options whose value is read later or whose repeat must be noticed. Options
    // that the runs themselves ask about, such as sequence, orbit and threadsGiven, keep their
    // flag in RenderOptions instead.
    bool haveOut = false, haveDepth = false, haveKeys = false, haveFrames = false;
    bool haveEvery = false, haveJobs = false, haveLight = false, haveUp = false;
    bool haveSize = false;
    bool haveSupersample = false, haveBackground = false, haveOutDir = false, haveMaxSize = false;
    bool haveColour = false, haveShade = false, havePointSize = false;
    std::string keysText, framesText, sequenceText, depthSequenceText, everyText, jobsText,
        orbitText, threadsText, lightText, upText, sizeText, viewText, supersampleText,
        backgroundText, thumbnailText, maxSizeText;
};

// The option's value kept as given, once: a second one is refused.
std::function<std::string(const std::string&)> once(bool& given, const char* name,
                                                    std::string& into) {
    // The returned handler keeps references to the flag and the text, so both must live as long as
    // the option table. An empty string means the value was accepted; a repeat leaves the first
    // value in place and returns the refusal.
    return [&given, name, &into](const std::string& value) {
        if (given) return std::string("option --") + name + " given twice";
        given = true;
        into = value;
        return std::string();
    };
}

// --help and --version are answered before the options are read, whatever else is given;
// reached here (written shorter), they are refused.
std::string refusedHere(const std::string&) {
    return "unknown option";
}

// Every option in the order of --help: its long name, whether it takes a value, its short
// letter, its lines in --help and what it does. ifsrender's usage lines name its four runs
// and are written in usageText.
OptionTable optionTable(RenderOptions& options, GivenOptions& given) {
    // The handlers capture options and given by reference, so both objects must outlive the table
    // and its use in parseOptions. Most values are only stored as text here and are checked later
    // in parseCommandLine, which fixes the order of the error messages.
    return {
        {"out", required_argument, 0, "",
         "  --out FRAME.png    the final frame as an 8-bit RGB PNG; - for standard output",
         once(given.haveOut, "out", options.outPath)},
        {"depth", required_argument, 0, "",
         "  --depth DEPTH.u32  the final depth buffer: W x H (640 x 480 unless --size)\n"
         "                     little-endian unsigned 32-bit cells, row by row; - for\n"
         "                     standard output",
         once(given.haveDepth, "depth", options.depthPath)},
        {"size", required_argument, 0, "",
         "  --size WxH         frames of W x H pixels, each side 16 to 8192 (default\n"
         "                     640x480), with 640 x 480's vertical field of view",
         once(given.haveSize, "size", given.sizeText)},
        {"keys", required_argument, 0, "",
         "  --keys SCRIPT      keys held in each iteration, as steps KEYS*COUNT joined by\n"
         "                     commas; KEYS is - (no key) or key names joined by +, from\n"
         "                     " + keyNameList() + ". Example: w*10,left+up*5,-*3",
         once(given.haveKeys, "keys", given.keysText)},
        {"frames", required_argument, 0, "",
         "  --frames N         iterations to run (default: the script's total, a full turn\n"
         "                     with --orbit, or 1); iterations past the script hold no key",
         once(given.haveFrames, "frames", given.framesText)},
        {"fit", no_argument, 0, "",
         "  --fit              start from the camera the viewer's F gives: moved along its\n"
         "                     view until the mesh's bounding sphere fills the frame's\n"
         "                     smaller side (keys and --orbit then start from there)",
         [&options](const std::string&) { options.fit = true; return std::string(); }},
        {"stats", no_argument, 0, "",
         "  --stats            print frames=N median_ms=X min_ms=X mean_ms=X over the\n"
         "                     frames drawn (not with a sequence); where some frames\n"
         "                     held the view still (drawn from the last one), then\n"
         "                     moving_frames=N moving_median_ms=X still_frames=N\n"
         "                     still_median_ms=X; and threads=N with --threads",
         [&options](const std::string&) { options.stats = true; return std::string(); }},
        {"threads", required_argument, 0, "",
         "  --threads N        split each frame across N threads, 1 to " +
         std::to_string(MAX_FRAME_THREADS) + " (default 1;\n"
         "                     not with a sequence): the same pixels and depth cells as\n"
         "                     one thread, each thread drawing bands of the frame's rows",
         once(options.threadsGiven, "threads", given.threadsText)},
        {"verbose", no_argument, 0, "",
         "  --verbose          print the mesh reader's lines on standard error, and what\n"
         "                     of assimp's findings the import of a foreign MESH let pass",
         [&options](const std::string&) { options.verbose = true; return std::string(); }},
        maxMemoryOption(
            options.limits.memoryMiB,
            "  --max-memory MIB   memory for importing a MESH that is not IFS, which happens\n"
            "                     in a separate process; also bounds the bytes it may read\n"
            "                     (default 4096)"),
        timeoutOption(
            options.limits.cpuSeconds,
            "  --timeout SECONDS  CPU time for that process (default 10 and 1 more for each\n"
            "                     10 MiB begun of the file it reads and the files beside\n"
            "                     it of its name; twice as long and 10 s more in real time)"),
        {"sequence", required_argument, 0, "",
         "  --sequence PATTERN frame k (k = 1..N), the PNG a run of the first k iterations\n"
         "                     writes, to PATTERN with k for its one %d (%0Nd and %Nd pad\n"
         "                     it, %% is a literal %), e.g. flight/f%04d.png; --out is then\n"
         "                     optional",
         once(options.sequence, "sequence", given.sequenceText)},
        {"depth-sequence", required_argument, 0, "",
         "  --depth-sequence PATTERN  the depth buffer of frame k alike",
         once(options.depthSequence, "depth-sequence", given.depthSequenceText)},
        {"every", required_argument, 0, "",
         "  --every K          write only frames K, 2K, ... of a sequence",
         once(given.haveEvery, "every", given.everyText)},
        {"jobs", required_argument, 0, "",
         "  --jobs N           worker processes drawing a sequence's frames, or a batch's\n"
         "                     thumbnails, at once (default: the CPUs this process may\n"
         "                     use, here " +
         std::to_string(usableProcessors()) + "); each holds its own frame and depth\n"
         "                     buffers and camera-space vertices",
         once(given.haveJobs, "jobs", given.jobsText)},
        {"orbit", required_argument, 0, "",
         "  --orbit DEGREES    a turntable instead of keys: the starting camera turned by\n"
         "                     (k - 1) x DEGREES about the vertical line through the mesh's\n"
         "                     centre for frame k, so frame 1 is the starting view;\n"
         "                     --frames defaults to 360/|DEGREES| rounded (a full turn)",
         once(options.orbit, "orbit", given.orbitText)},
        {"light", required_argument, 0, "",
         "  --light MODE       orbit: the light circles one step per frame (default);\n"
         "                     still: it stays where its first step put it; camera: it\n"
         "                     sits at the camera, lighting a turntable alike in every frame",
         once(given.haveLight, "light", given.lightText)},
        {"up", required_argument, 0, "",
         "  --up AXIS          a MESH in another format made with AXIS up (+x -x +y -y +z\n"
         "                     -z; default +y), turned, not mirrored, to stand upright",
         once(given.haveUp, "up", given.upText)},
        {"color", required_argument, 0, "",
         "  --color MODE       auto: a MESH in another format in its own colours where it\n"
         "                     has some (default); grey: in greys, as the IFS file made\n"
         "                     from it",
         [&](const std::string& value) {
             // Written out and not made with once() because the value is parsed on the spot into
             // options.look. A bad mode is therefore refused while the options are still being
             // read, ahead of the checks that parseCommandLine makes afterwards.
             if (given.haveColour) return std::string("option --color given twice");
             given.haveColour = true;
             return parseColourMode(value, options.look);
         }},
        {"shade", required_argument, 0, "",
         "  --shade MODE       flat: one grey per triangle (default); smooth: a grey per\n"
         "                     corner, from normals shared across edges, blended across\n"
         "                     the triangle",
         [&](const std::string& value) {
             if (given.haveShade) return std::string("option --shade given twice");
             given.haveShade = true;
             return parseShadeMode(value, options.look);
         }},
        {"crease", required_argument, 0, "",
         "  --crease DEGREES   with --shade smooth: triangles whose faces turn by more than\n"
         "                     DEGREES (0 to 180, default 60) keep their edge sharp",
         [&options](const std::string& value) {
             // There is no separate flag here: the test for a repeat reads creaseGiven in the
             // look, so it relies on parseCrease to set it.
             if (options.look.creaseGiven) return std::string("option --crease given twice");
             return parseCrease(value, options.look);
         }},
        {"point-size", required_argument, 0, "",
         "  --point-size N     a point cloud's points as squares of N x N pixels (1 to 64,\n"
         "                     default 2)",
         [&](const std::string& value) {
             if (given.havePointSize) return std::string("option --point-size given twice");
             given.havePointSize = true;
             return parsePointSize(value, options.look);
         }},
        {"view", required_argument, 0, "",
         "  --view DIR         the starting camera looks from DIR at the centre of the\n"
         "                     mesh's box, 500 units away: front, iso, top, or x,y,z in\n"
         "                     the model's axes (x right, y up, z towards the viewer of\n"
         "                     the front view)",
         once(options.viewGiven, "view", given.viewText)},
        {"supersample", required_argument, 0, "",
         "  --supersample K    K x K samples averaged into each pixel, 1 to " +
         std::to_string(MAX_SUPERSAMPLE) + " (default 1)",
         once(given.haveSupersample, "supersample", given.supersampleText)},
        {"background", required_argument, 0, "",
         "  --background COLOR the pixels nothing drew: #rrggbb, black (default), white,\n"
         "                     grey, darkgrey or lightgrey; transparent: an 8-bit RGBA\n"
         "                     PNG, alpha 0 where nothing drew",
         once(given.haveBackground, "background", given.backgroundText)},
        {"thumbnail", required_argument, 0, "",
         "  --thumbnail SIZE   IN's thumbnail, SIZE x SIZE pixels (" +
         std::to_string(MIN_THUMBNAIL_SIZE) + " to " + std::to_string(MAX_THUMBNAIL_SIZE) +
         "), to\n"
         "                     OUT as a PNG: fitted, --view iso, --light camera,\n"
         "                     supersampled (4 up to 512, fewer above), transparent\n"
         "                     background, unless those options say otherwise; IN is a\n"
         "                     path or a file:// URI",
         once(options.thumbnail, "thumbnail", given.thumbnailText)},
        {"max-size", required_argument, 0, "",
         "  --max-size MIB     a thumbnail's input larger than this is refused before it\n"
         "                     is read (default " +
         std::to_string(DEFAULT_MAX_SIZE_MIB) + ")",
         once(given.haveMaxSize, "max-size", given.maxSizeText)},
        {"out-dir", required_argument, 0, "",
         "  --out-dir DIR      a batch: every FILE's thumbnail to DIR/NAME.png, NAME its\n"
         "                     file name (duck.obj.png), on --jobs workers",
         once(given.haveOutDir, "out-dir", options.outDir)},
        {"help", no_argument, 'h', "",
         "  -h, --help         print this text",
         refusedHere},
        {"version", no_argument, 0, "",
         "  --version          print the version",
         refusedHere},
    };
}

}  // namespace

// Returns "" for a line that can be run, else the first problem found. The checks run in a fixed
// order, so moving one changes which message a line with two mistakes gets. Values are parsed
// before the checks that compare them, such as --size before the supersampled side and the key
// script before --frames.
std::string parseCommandLine(const std::vector<std::string>& args, RenderOptions& options) {
    options = RenderOptions{};
    // --help and --version answer whatever else is given (before "--").
    for (const std::string& arg : args) {
        // Words after "--" are operands, so a file really named --help can still be given there.
        if (arg == "--") break;
        // Help returns at once, while version only sets its flag and lets the scan go on, so
        // "--version --help" prints the help. A word counts wherever it stands, even as another
        // option's value: "--keys --help" prints the help too.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return "";
        }
        if (arg == "--version") options.version = true;
    }
    // Nothing else on the line is checked for --version, so a missing MESH or a bad value does not
    // get in its way.
    if (options.version) return "";

    GivenOptions given;
    const OptionTable table = optionTable(options, given);
    // The options ifsrender had before frames of other sizes, the fit and the thumbnails
    // came: their abbreviations keep their meaning (--f is --frames, not --fit).
    static const std::vector<std::string> EARLIER_OPTIONS = {
        "out",   "depth",          "keys",  "frames", "stats",   "verbose",    "help",
        "version", "sequence",     "depth-sequence", "every",    "jobs",       "orbit",
        "threads", "max-memory",   "timeout", "light", "up"};
    // Done before the option parser sees the words, because it would find --f ambiguous between
    // --frames and --fit. Options that came later have to stay out of the list above, or they
    // would change what the old short forms mean.
    const std::vector<std::string> expanded =
        expandEarlierAbbreviations(args, longOptionsOf(table).data(), EARLIER_OPTIONS);
    std::vector<std::string> words{PROGRAM};
    words.insert(words.end(), expanded.begin(), expanded.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not grow or change from here on.
    // The program's name fills slot 0, where option parsing expects it.
    for (std::string& word : words) argv.push_back(word.data());
    // The closing null pointer is what argv has by convention; argc is taken from words and does
    // not count it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    const std::string refused = parseOptions(argc, argv.data(), table);
    if (!refused.empty()) return refused;

    // Operands are read from argv and not from words, because option parsing may reorder the
    // pointers to bring the operands to the end. optind is then the index of the first of them,
    // and the closing null pointer is left out.
    const std::vector<std::string> operands(argv.begin() + optind, argv.begin() + argc);
    // Read ahead of the thumbnail branch since both kinds of run can take a view, as are
    // --supersample and --background below.
    if (options.viewGiven) {
        const std::string error = parseViewDirection(given.viewText, options.view);
        if (!error.empty()) return error;
    }
    if (given.haveSupersample) {
        uint64_t factor = 0;
        if (!parseWholeNumber(given.supersampleText, 1, MAX_SUPERSAMPLE, factor))
            return "bad --supersample '" + given.supersampleText + "' (a whole number from 1 to " +
                   std::to_string(MAX_SUPERSAMPLE) + ")";
        // The value has passed the range check up to MAX_SUPERSAMPLE, so narrowing it to int loses
        // nothing.
        options.supersample = static_cast<int>(factor);
    }
    if (given.haveBackground) {
        const std::string error = parseBackground(given.backgroundText, options.look, true);
        if (!error.empty()) return error;
        // Copied out of the look because the encoding functions take transparency from
        // options.transparent.
        options.transparent = options.look.transparent;
    }
    // The light and the axis are read where they always were for the other runs, so that
    // their usage errors keep their order.
    const auto lightAndUp = [&]() -> std::string {
        if (given.haveLight) {
            const std::string error = parseLightMode(given.lightText, options.light);
            if (!error.empty()) return error;
        }
        if (given.haveUp) {
            const std::string error = parseUpAxis(given.upText, options.up);
            if (!error.empty()) return error;
        }
        return "";
    };
    if (given.haveMaxSize) {
        // Refused and not ignored, so the user does not believe that a limit applies to a run that
        // would not check it.
        if (!options.thumbnail) return "--max-size caps the files --thumbnail reads";
        if (!parseWholeNumber(given.maxSizeText, 1, MAX_MAX_SIZE_MIB, options.maxSizeMiB))
            return "bad --max-size '" + given.maxSizeText + "' (a whole number of MiB from 1 to " +
                   std::to_string(MAX_MAX_SIZE_MIB) + ")";
    }
    if (given.haveOutDir && !options.thumbnail) return "--out-dir is the folder of --thumbnail's batch";
    // The default for sequences and batches alike, set before either branch reads --jobs and may
    // replace it. A single frame is drawn without workers, whatever this number is.
    options.jobs = usableProcessors();
    // This block returns on all its paths, so a thumbnail does not meet the checks that follow it.
    // An option of another run is therefore refused by name and its value is not parsed:
    // "--thumbnail 128 --keys nonsense" complains about --keys as such, not about the script.
    if (options.thumbnail) {
        uint64_t size = 0;
        if (!parseWholeNumber(given.thumbnailText, MIN_THUMBNAIL_SIZE, MAX_THUMBNAIL_SIZE, size))
            return "bad --thumbnail size '" + given.thumbnailText + "' (a whole number of pixels from " +
                   std::to_string(MIN_THUMBNAIL_SIZE) + " to " + std::to_string(MAX_THUMBNAIL_SIZE) +
                   ")";
        options.thumbnailSize = static_cast<int>(size);
        const std::string error = lightAndUp();
        if (!error.empty()) return error;
        if (given.haveJobs) {
            if (!given.haveOutDir) return "--jobs needs --out-dir with --thumbnail";
            uint64_t jobs = 0;
            // The count is read as 64 bits and held to MAX_SEQUENCE_JOBS before the cast, so a
            // huge number is refused and cannot wrap to a small one.
            if (!parseIterationCount(given.jobsText, jobs) || jobs > MAX_SEQUENCE_JOBS)
                return "bad --jobs '" + given.jobsText + "' (a whole number from 1 to " +
                       std::to_string(MAX_SEQUENCE_JOBS) + ")";
            options.jobs = static_cast<unsigned>(jobs);
        }
        std::vector<std::string> otherRuns;
        // The order here decides which option the refusal names, since finishThumbnailLine reports
        // only the first entry. With both --size and --out on the line, --out is named.
        const std::pair<bool, const char*> otherRunOptions[] = {
            {given.haveOut, "out"},       {given.haveDepth, "depth"},
            {options.sequence, "sequence"}, {options.depthSequence, "depth-sequence"},
            {given.haveEvery, "every"},   {given.haveKeys, "keys"},
            {given.haveFrames, "frames"}, {options.orbit, "orbit"},
            {options.stats, "stats"}, {options.threadsGiven, "threads"},
            {given.haveSize, "size"},
        };
        for (const auto& [isGiven, name] : otherRunOptions)
            if (isGiven) otherRuns.push_back(name);
        const std::string refusedLine =
            finishThumbnailLine(operands, given.haveOutDir, given.haveLight, given.haveSupersample,
                                given.haveBackground, otherRuns, options);
        // The look options are checked only once the rest of the line is accepted, so a wrong
        // operand count is reported ahead of them.
        return refusedLine.empty() ? checkLookOptions(options.look) : refusedLine;
    }
    if (operands.size() > 1)
        return "more than one MESH given: '" + operands[0] + "' and '" + operands[1] + "'";
    // An empty name, as an unset shell variable in quotes gives, is refused here and does not
    // reach the loader.
    if (operands.empty() || operands[0].empty()) return "no MESH file given";
    options.meshPath = operands[0];

    const bool anySequence = options.sequence || options.depthSequence;
    if (options.sequence) {
        const std::string error = parseSequencePattern(given.sequenceText, options.sequencePattern);
        if (!error.empty()) return "--sequence '" + given.sequenceText + "': " + error;
        // The ending is tested on the path of frame 1 and not on the pattern, whose %d and %% only
        // become plain text by formatting. The PNG encoder is used whatever the name says, so
        // another ending would mislabel the files.
        if (!endsInPng(formatSequencePath(options.sequencePattern, 1)))
            return "--sequence '" + given.sequenceText + "' does not end in .png";
    }
    if (options.depthSequence) {
        const std::string error =
            parseSequencePattern(given.depthSequenceText, options.depthSequencePattern);
        if (!error.empty()) return "--depth-sequence '" + given.depthSequenceText + "': " + error;
    }
    if (options.sequence && options.depthSequence &&
        isSameFile(formatSequencePath(options.sequencePattern, 1),
                   formatSequencePath(options.depthSequencePattern, 1)))
        return "--sequence and --depth-sequence name the same files '" + given.depthSequenceText + "'";
    if (given.haveEvery) {
        // --every has a meaning only where frames are kept, so without a sequence it is an error.
        // This test precedes the parsing, and a bad number is then not mentioned.
        if (!anySequence) return "--every needs --sequence or --depth-sequence";
        if (!parseIterationCount(given.everyText, options.every))
            return "bad --every '" + given.everyText + "' (a whole number from 1 to " +
                   std::to_string(MAX_FRAMES) + ")";
    }
    if (given.haveJobs) {
        if (!anySequence) return "--jobs needs --sequence or --depth-sequence";
        uint64_t jobs = 0;
        if (!parseIterationCount(given.jobsText, jobs) || jobs > MAX_SEQUENCE_JOBS)
            return "bad --jobs '" + given.jobsText + "' (a whole number from 1 to " +
                   std::to_string(MAX_SEQUENCE_JOBS) + ")";
        options.jobs = static_cast<unsigned>(jobs);
    }

    if (options.threadsGiven) {
        // Threads divide one frame, jobs divide the frames of a sequence; allowing both would
        // multiply the two counts.
        if (anySequence)
            return "--threads splits the frames of a single run; a sequence's frames use --jobs";
        uint64_t threads = 0;
        if (!parseIterationCount(given.threadsText, threads) || threads > MAX_FRAME_THREADS)
            return "bad --threads '" + given.threadsText + "' (a whole number from 1 to " +
                   std::to_string(MAX_FRAME_THREADS) + ")";
        options.threads = static_cast<unsigned>(threads);
    }

    // With a sequence the final frame is optional.
    if (given.haveOut && options.outPath.empty()) return "no --out FRAME.png given";
    if (!given.haveOut && !anySequence) return "no --out FRAME.png given";
    // "-" has no ending to test and is let through, as it stands for standard output.
    if (given.haveOut && options.outPath != "-" && !endsInPng(options.outPath))
        return "--out '" + options.outPath + "' does not end in .png (or is - for standard output)";
    if (given.haveDepth && options.depthPath.empty()) return "option --depth needs a file name";
    // Standard output can carry one thing only. Two files there would run into each other, and the
    // line of --stats would end up inside the bytes of a PNG or a depth buffer, which the next
    // check prevents.
    if (options.outPath == "-" && options.depthPath == "-")
        return "--out - and --depth - cannot both go to standard output";
    if (options.stats && (options.outPath == "-" || options.depthPath == "-"))
        return "--stats cannot share standard output with a file written to -";
    if (options.stats && anySequence)
        return "--stats times the frames of a single run, not of a sequence";
    // Skipped without --depth, when depthPath is empty and there is nothing to compare.
    if (given.haveDepth && isSameFile(options.outPath, options.depthPath))
        return "--out and --depth name the same file '" + options.depthPath + "'";
    if (options.supersample > 1 && (given.haveDepth || options.depthSequence))
        return "--supersample draws the frame larger than the picture; its depth cells are "
               "not written (no --depth or --depth-sequence)";
    if (given.haveKeys) {
        // Parsed ahead of --frames, because the script's total is both the lower bound for
        // --frames and the default when it is not given.
        const std::string error = parseKeyScript(given.keysText, options.script);
        if (!error.empty()) return error;
    }
    {
        const std::string error = lightAndUp();
        if (!error.empty()) return error;
    }
    if (given.haveSize) {
        const std::string error = parseFrameSize(given.sizeText, options.size);
        if (!error.empty()) return error;
    }
    // The limit applies to the frame that is drawn, not to the picture that comes out. With the
    // 8192 pixels a side the help gives, 4096x4096 with --supersample 2 is drawn at 8192x8192 and
    // passes, while a factor of 3 needs 12288 and is refused.
    if (options.size.width * options.supersample > MAX_FRAME_SIDE ||
        options.size.height * options.supersample > MAX_FRAME_SIDE)
        return "--supersample " + std::to_string(options.supersample) + " draws a frame of " +
               std::to_string(options.size.width * options.supersample) + "x" +
               std::to_string(options.size.height * options.supersample) + ", more than " +
               std::to_string(MAX_FRAME_SIDE) + " pixels a side";
    if (options.orbit) {
        if (given.haveKeys) return "--orbit sets the camera of every frame; it cannot take --keys";
        const std::string error = parseOrbitDegrees(given.orbitText, options.orbitDegrees);
        if (!error.empty()) return error;
    }
    if (given.haveFrames) {
        if (!parseIterationCount(given.framesText, options.frames))
            return "bad frame count '" + given.framesText + "' (a whole number from 1 to " +
                   std::to_string(MAX_FRAMES) + ")";
        // A script may be shorter than the run, the rest holding no key, but not longer.
        // "w*10,left+up*5,-*3" holds 18 iterations, so --frames 18 passes and --frames 17 is
        // refused.
        if (options.script.totalCount > options.frames)
            return "the key script holds " + std::to_string(options.script.totalCount) +
                   " iterations, more than --frames " + given.framesText;
    } else if (options.orbit) {
        // One full turn; a still camera (0 degrees) draws one frame.
        const double turn =
            options.orbitDegrees == 0.0 ? 1.0 : 360.0 / std::fabs(options.orbitDegrees);
        // Must come before the rounding, since llround has no defined result for a number too
        // large for its type. Written as "not at most", the test would also catch a NaN.
        if (!(turn <= static_cast<double>(MAX_FRAMES)))
            return "a full turn at --orbit " + given.orbitText + " takes more than " +
                   std::to_string(MAX_FRAMES) + " frames; give --frames";
        // 7 degrees give 360 / 7 = 51.43, so 51 frames; the sign does not matter. 1000 degrees
        // give 0.36, which rounds to 0 and is raised to 1, because a run needs at least one
        // iteration.
        options.frames = std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(turn)));
    } else {
        // Without --frames and --orbit the run lasts as long as its script, or a single iteration
        // when there is no script either.
        options.frames = given.haveKeys ? options.script.totalCount : 1;
    }
    // Checked only now because the number of frames may be a default worked out just above. It
    // makes sure a sequence keeps at least one frame: --every 5 needs 5 frames or more.
    if (anySequence && options.every > options.frames)
        return "--every " + given.everyText + " keeps no frame of " + std::to_string(options.frames);
    return checkLookOptions(options.look);
}

// Takes the option lines from the same table that parses them, so the two cannot drift apart; the
// usage lines at the top are written by hand and must be kept in step. The scratch objects only
// give the handlers something to refer to, and no handler is called.
std::string usageText() {
    RenderOptions scratch;
    GivenOptions scratchGiven;
    return "usage: ifsrender MESH --out FRAME.png [--depth DEPTH.u32] [--keys SCRIPT] [--frames N]\n"
           "                 [--fit] [--light MODE] [--threads N] [--stats] [--verbose]\n"
           "                 [--max-memory MIB] [--timeout SECONDS] [--up AXIS] [--size WxH]\n"
           "                 [--view DIR] [--supersample K] [LOOK]\n"
           "       ifsrender MESH --sequence PATTERN [--depth-sequence PATTERN] [--every K]\n"
           "                 [--jobs N] [--orbit DEGREES | --keys SCRIPT] [--frames N] [--fit]\n"
           "                 [--light MODE] [--up AXIS] [--size WxH] [--out ...] [--view DIR]\n"
           "                 [--supersample K] [LOOK]\n"
           "       ifsrender --thumbnail SIZE [--max-size MIB] [--view DIR] [LOOK] [...] IN OUT\n"
           "       ifsrender --thumbnail SIZE --out-dir DIR [--jobs N] [...] FILE...\n"
           "       LOOK: [--color MODE] [--shade MODE] [--crease DEGREES] [--point-size N]\n"
           "             [--background COLOR]\n"
           "\n"
           "Draws the mesh MESH with the viewer's scene and loop, without a window, and\n"
           "writes the final frame, or every frame of the run as a sequence of files. MESH\n"
           "is an IFS file or in any format ifsconvert reads, drawn as the IFS file\n"
           "ifsconvert writes from it, in its own colours where it has some; a point cloud\n"
           "(vertices and no triangles) as its points. --thumbnail draws a file's thumbnail\n"
           "instead.\n"
           "\n" +
           optionHelp(optionTable(scratch, scratchGiven)) +
           "\n"
           "Every file is written atomically; an output that is the mesh file itself is\n"
           "refused. A sequence or a batch shows its progress on standard error when that\n"
           "is a terminal; a sequence's failure stops it with one line, leaving the frames\n"
           "written before it and no partial file; a batch goes on past a file that fails,\n"
           "with one line for it. With a sequence, --out and --depth still write frame N.\n"
           "Exit status: 0 done, 1 the mesh could not be loaded or an output not written\n"
           "(for a batch: some file got no thumbnail), 2 a bad command line.\n";
}

// Encodes a drawn frame into png. The surface and the depth cells have the drawn size, which is
// supersample times the picture in each direction, and depthRowLength is the number of cells in a
// row at that size. On failure the result is false and error holds the reason.
bool encodeFramePng(SDL_Surface* surface, const uint32_t* depthCells, size_t depthRowLength,
                    int supersample, bool transparent, std::string& png, std::string& error) {
    // A frame that needs neither averaging nor alpha is converted directly, and the depth cells
    // and their row length are not used.
    if (supersample == 1 && !transparent) {
        const std::vector<unsigned char> rgb = readSurfaceRgb(surface);
        return encodePng(rgb.data(), surface->w, surface->h, png, error);
    }
    const FrameImage image = reduceFrame(surface, depthCells, depthRowLength, supersample, transparent);
    // The image's own alpha flag picks the encoder, not the transparent argument, so the layout of
    // the bytes and the PNG's colour type agree.
    return image.alpha ? encodePngRgba(image.bytes.data(), image.width, image.height, png, error)
                       : encodePng(image.bytes.data(), image.width, image.height, png, error);
}

// The size of the surface and depth buffer, not of the picture: 640x480 with supersample 2 draws
// 1280x960. The memory check, the frame's creation and the row length for encoding all use it and
// must agree, while options.size stays the picture's size.
FrameSize drawnFrameSize(const RenderOptions& options) {
    return {options.size.width * options.supersample, options.size.height * options.supersample};
}

// Leaves the camera alone when neither a view nor a fit is asked for. The mesh must already be in
// the global scene. Returns "" or the reason that the camera could not be placed.
std::string startingView(const RenderOptions& options, FrameSize picture) {
    if (options.viewGiven) {
        const std::string error = placeViewCamera(*g_mesh, options.view, *g_camera);
        if (!error.empty()) return error;
    }
    // Comes after the view because the fit moves the camera along the direction it already looks
    // in; the other way round, placing the view would undo the fit.
    if (options.fit && !fitCamera(*g_mesh, picture.width, picture.height, *g_camera))
        return "cannot fit: the mesh has no vertex to frame";
    return "";
}

namespace {

// A failure already worded "PATH: reason".
int failureLine(const std::string& line) {
    // Flushed first, so that output already printed comes before the error when both streams go to
    // the same place. The line may contain file names, whose odd bytes are escaped before they
    // reach the terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", PROGRAM, escapeBytes(line).c_str());
    return 1;
}

// The final frame's outputs, as --out and --depth ask for them.
std::string encodeFinalFrame(const RenderOptions& options, SDL_Surface* surface,
                             const uint32_t* depthCells, std::vector<OutputFile>& outputs) {
    outputs.clear();
    if (!options.outPath.empty()) {
        // The entry is added first and the PNG encoded straight into its bytes, which saves a
        // copy. After a failure the list holds an unfinished entry, so a caller must not write it;
        // both callers pass the error on and stop.
        outputs.push_back({options.outPath, {}});
        std::string encodeError;
        if (!encodeFramePng(surface, depthCells, drawnFrameSize(options).width, options.supersample,
                            options.transparent, outputs.back().bytes, encodeError))
            return options.outPath + ": " + encodeError;
    }
    // Uses the picture's size, which equals the drawn size here because parseCommandLine refuses
    // --depth together with a supersample above 1.
    if (!options.depthPath.empty())
        outputs.push_back({options.depthPath, encodeDepthCells(depthCells, options.size.cells())});
    return "";
}

// Every kept frame to its files, frame and depth of one frame both or neither. The
// mesh and the files its import read are inputs: a pattern that names one is refused
// before anything is written.
SequenceWriter sequenceWriter(const RenderOptions& options, const std::vector<std::string>& inputs) {
    // The writer keeps references to options and inputs, so both must live until the sequence is
    // done; in renderHeadless they do. With several jobs this body runs in a worker, and only the
    // files and the returned line get back to the parent.
    return [&options, &inputs](uint64_t frame, SDL_Surface* surface, const uint32_t* depthCells) {
        std::vector<OutputFile> outputs;
        if (options.sequence) {
            const std::string path = formatSequencePath(options.sequencePattern, frame);
            outputs.push_back({path, {}});
            std::string encodeError;
            if (!encodeFramePng(surface, depthCells, drawnFrameSize(options).width,
                                options.supersample, options.transparent, outputs.back().bytes,
                                encodeError))
                return path + ": " + encodeError;
        }
        if (options.depthSequence)
            outputs.push_back({formatSequencePath(options.depthSequencePattern, frame),
                               encodeDepthCells(depthCells, options.size.cells())});
        OutputError error;
        // Called once with both files of the frame, after the encoding has succeeded, so a frame
        // that cannot be encoded leaves no depth file behind.
        if (!writeOutputFiles(outputs, inputs, error))
            return error.path + ": " + error.reason;
        return std::string();
    };
}

// The sequence, then the final frame of the run when --out or --depth asks for it:
// drawn once more from the scene's start, after the stepping alone.
std::string runSequence(const RenderOptions& options, const std::vector<std::string>& inputs,
                        const Orbit* orbit, std::vector<OutputFile>& outputs) {
    // With one job the sequence moves the global camera and light, so the start is kept for the
    // second run below. With several jobs the restore changes nothing, as the workers move only
    // their own copies.
    const Camera startCamera = *g_camera;
    const OrbitLight startLight = *g_light;
    SequenceRun run;
    run.script = options.script;
    run.frames = options.frames;
    run.every = options.every;
    run.jobs = options.jobs;
    run.orbit = orbit;
    // The drawn size, so the surface handed to the writer still has its extra samples;
    // encodeFramePng brings it down to the picture.
    run.size = drawnFrameSize(options);
    SequenceProgress progress = progressOnStandardError();
    const std::string error =
        renderFrameSequence(run, sequenceWriter(options, inputs),
                            [&](uint64_t done, uint64_t total) { progress.update(done, total); });
    // Finished on failure as well, before the caller prints its error line, so the two do not mix
    // on standard error.
    progress.finish();
    if (!error.empty() || (options.outPath.empty() && options.depthPath.empty())) return error;

    *g_camera = startCamera;
    *g_light = startLight;
    // With every equal to the number of frames, exactly one frame is kept, the last: 120 / 120 =
    // 1. One job is needed because the callback stores its result in outputs, and a worker's
    // memory would be lost when it ends.
    run.every = run.frames;
    run.jobs = 1;
    return renderFrameSequence(run, [&](uint64_t, SDL_Surface* surface, const uint32_t* cells) {
        return encodeFinalFrame(options, surface, cells, outputs);
    });
}

}  // namespace

// Runs one accepted command line to its end and returns the exit status. What can be refused
// cheaply, such as a frame too large for memory or binary output to a terminal, is checked before
// the mesh is loaded. The scene's global objects must have been created before the call.
int renderHeadless(const RenderOptions& options) {
    // These globals are used without further tests from here on, so a missing one ends the run at
    // once.
    if (!g_mesh || !g_camera || !g_light || !g_depthBuffer)
        return failure(PROGRAM, options.meshPath, "out of memory");
    // Frames that cannot fit are refused before anything is read or drawn.
    const bool anySequence = options.sequence || options.depthSequence;
    // A sequence is judged by its job count, since each worker holds buffers of its own; a single
    // run counts as one, even though options.jobs still has its default there.
    const std::string tooLarge =
        frameMemoryProblem(drawnFrameSize(options), anySequence ? options.jobs : 1);
    if (!tooLarge.empty())
        return failure(PROGRAM,
                       "--size " + std::to_string(options.size.width) + "x" +
                           std::to_string(options.size.height),
                       tooLarge);

    // One of the two may be empty when only one output, or only a sequence, was asked for. Doing
    // this before the load spares the user a long import that ends in a refusal.
    for (const std::string& path : {options.outPath, options.depthPath}) {
        const std::string terminal = terminalOutputRefusal(path);
        if (!terminal.empty()) return failure(PROGRAM, path, terminal);
    }
    // The reader's lines are kept for the reason of a failed load, or shown with --verbose.
    // A foreign mesh is imported here, before any worker or thread starts.
    g_lightMode = options.light;
    // Declared outside the callback because its reason, reader lines and companion files are
    // needed after the scene has been set up.
    MeshFileLoad load;
    std::string lookWarning;
    // A result of 0 means success. The look is applied inside the callback, so it acts on the mesh
    // before the rest of the scene's setup continues, and only if the load worked; a failed load
    // is passed on by returning false.
    const bool loaded = setupSceneFromFile([&](Mesh& mesh) {
                            load = loadMeshFile(mesh, options.meshPath, options.limits, options.up);
                            if (load.ok) lookWarning = applyLookToMesh(mesh, options.look);
                            return load.ok;
                        }) == 0;
    // Printed before the result is tested, so the reader's lines appear for a failed load too,
    // where they help most.
    if (options.verbose) {
        std::fputs(escapeLines(load.readerLines).c_str(), stderr);
        if (!load.note.empty())
            std::fprintf(stderr, "%s: %s: note: %s\n", PROGRAM, escapeBytes(options.meshPath).c_str(),
                         escapeBytes(load.note).c_str());
    }
    // With --verbose the reader's lines have just shown what is wrong with an IFS file, so a short
    // phrase is enough. A foreign mesh still gets its reason in full.
    if (!loaded)
        return failure(PROGRAM, options.meshPath,
                       options.verbose && !load.foreign ? "cannot be loaded" : load.reason);

    if (!lookWarning.empty()) std::fprintf(stderr, "%s: %s\n", PROGRAM, lookWarning.c_str());
    applyLookToFrames(options.look, options.supersample);
    // The mesh and the files its import read, handed to writeOutputFiles so that an output naming
    // one of them is refused and a source is not overwritten.
    std::vector<std::string> inputs{options.meshPath};
    inputs.insert(inputs.end(), load.companions.begin(), load.companions.end());

    {
        // The fit is given the picture's size. Supersampling scales both sides alike, so the view
        // is the same for the larger frame that is drawn.
        const std::string error = startingView(options, options.size);
        if (!error.empty()) return failure(PROGRAM, options.meshPath, error);
    }
    Orbit orbit;
    if (options.orbit) {
        // Made from the camera as --view and --fit left it, because the turntable starts from that
        // view; it therefore has to follow startingView.
        const std::string error = makeOrbit(*g_mesh, *g_camera, options.orbitDegrees, orbit);
        if (!error.empty()) return failure(PROGRAM, options.meshPath, error);
    }
    // A null pointer tells the loops below that there is no orbit, so the unused object is not
    // mistaken for one.
    const Orbit* const orbitUsed = options.orbit ? &orbit : nullptr;

    std::vector<OutputFile> outputs;
    std::vector<double> milliseconds;
    std::vector<bool> still;
    if (anySequence) {
        // outputs stays empty when neither --out nor --depth was given. No frame times are
        // collected on this path, which is why --stats is refused with a sequence.
        const std::string error = runSequence(options, inputs, orbitUsed, outputs);
        if (!error.empty()) {
            return failureLine(error);
        }
    } else {
        OffscreenFrame frame;
        const std::string problem = frame.create(drawnFrameSize(options));
        if (!problem.empty())
            return failure(PROGRAM, options.outPath.empty() ? options.depthPath : options.outPath,
                           problem);
        std::unique_ptr<ParallelFrame> parallel;
        // Starting threads can throw when the system has none left to give; caught here, it
        // becomes an ordinary error line and exit status.
        try {
            parallel = std::make_unique<ParallelFrame>(options.threads);
        } catch (const std::exception&) {
            return failure(PROGRAM, options.meshPath,
                           "cannot start " + std::to_string(options.threads) + " threads");
        }
        // The parallel drawer is passed on only for more than one thread; with one, the loop gets
        // null. The orbit pointer may be null as well.
        milliseconds = runScriptedLoop(options.script, options.frames, frame.target(), nullptr,
                                       orbitUsed, options.threads > 1 ? parallel.get() : nullptr,
                                       &still);
        // Encoded while the frame exists: outputs keeps its own bytes, and the surface and depth
        // cells end with this block.
        const std::string error =
            encodeFinalFrame(options, frame.surface(), frame.target().depthCells, outputs);
        // Cleared before the error test, so both ways out of the block leave no global pointing at
        // a surface that is about to go.
        g_screen = nullptr;
        if (!error.empty()) {
            return failureLine(error);
        }
    }

    OutputError error;
    // The single frame and the final frame of a sequence meet here, and PNG and depth buffer go
    // out in one call. A sequence without --out and --depth has nothing left to write.
    if (!outputs.empty() && !writeOutputFiles(outputs, inputs, error))
        return failure(PROGRAM, error.path, error.reason);

    // Printed only after the files are written, so a failed write ends with its error and no
    // statistics. The thread count is added only when --threads was given, even if it was 1.
    if (options.stats)
        std::printf("%s%s%s\n", formatFrameStats(summarizeFrameTimes(milliseconds)).c_str(),
                    formatMovingAndStill(milliseconds, still).c_str(),
                    options.threadsGiven ? (" threads=" + std::to_string(options.threads)).c_str()
                                         : "");
    std::fflush(stdout);
    return 0;
}

// Gives 2 for a command line that was refused, through usageError, and otherwise the status of the
// chosen run. argv[0] is skipped, as parseCommandLine puts the program's name in itself.
int runIfsrender(int argc, const char* const argv[]) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    RenderOptions options;
    const std::string error = parseCommandLine(args, options);
    if (!error.empty()) return usageError(PROGRAM, error);
    // Tested before the version, which matches parseCommandLine: both flags can be set when
    // --version comes ahead of --help.
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (options.version) return printVersion(PROGRAM);
    // An empty outDir means the single form. An --out-dir with an empty name cannot be taken for
    // it, because finishThumbnailLine has refused that already.
    if (options.thumbnail)
        return options.outDir.empty() ? runThumbnail(options) : runThumbnailBatch(options);
    return renderHeadless(options);
}
