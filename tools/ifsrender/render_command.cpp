#include "tools/ifsrender/render_command.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "app/globals.h"
#include "io/ifs_inspect.h"
#include "io/output_file.h"
#include "io/png_writer.h"
#include "render/frame.h"
#include "tools/common/tool_conventions.h"

namespace {

const char* const PROGRAM = "ifsrender";

const option LONG_OPTIONS[] = {
    {"out", required_argument, nullptr, 'o'},   {"depth", required_argument, nullptr, 'd'},
    {"keys", required_argument, nullptr, 'k'},  {"frames", required_argument, nullptr, 'f'},
    {"stats", no_argument, nullptr, 's'},       {"verbose", no_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},        {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool endsInPng(const std::string& path) {
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png";
}

// The reader's last line, without its "error: ", as the reason a load failed.
std::string readerReason(const std::string& lines) {
    std::string reason = lastLineOf(lines);
    if (reason.rfind("error: ", 0) == 0) reason.erase(0, 7);
    return reason.empty() ? "cannot be loaded" : escapeBytes(reason);
}

}  // namespace

std::string parseCommandLine(const std::vector<std::string>& args, RenderOptions& options) {
    options = RenderOptions{};
    // --help and --version answer whatever else is given (before "--").
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return "";
        }
        if (arg == "--version") options.version = true;
    }
    if (options.version) return "";

    std::vector<std::string> words{PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    bool haveOut = false, haveDepth = false, haveKeys = false, haveFrames = false;
    std::string keysText, framesText;
    const std::string refused = forEachOption(
        argc, argv.data(), ":h", LONG_OPTIONS, [&](int option, const std::string& value) {
            auto once = [&](bool& given, const char* name, std::string& into) -> std::string {
                if (given) return std::string("option --") + name + " given twice";
                given = true;
                into = value;
                return "";
            };
            switch (option) {
                case 'o': return once(haveOut, "out", options.outPath);
                case 'd': return once(haveDepth, "depth", options.depthPath);
                case 'k': return once(haveKeys, "keys", keysText);
                case 'f': return once(haveFrames, "frames", framesText);
                case 's': options.stats = true; return std::string();
                case 'v': options.verbose = true; return std::string();
                default: return std::string("unknown option");
            }
        });
    if (!refused.empty()) return refused;

    const std::vector<std::string> operands(argv.begin() + optind, argv.begin() + argc);
    if (operands.size() > 1)
        return "more than one MESH given: '" + operands[0] + "' and '" + operands[1] + "'";
    if (operands.empty() || operands[0].empty()) return "no MESH file given";
    options.meshPath = operands[0];

    if (!haveOut || options.outPath.empty()) return "no --out FRAME.png given";
    if (options.outPath != "-" && !endsInPng(options.outPath))
        return "--out '" + options.outPath + "' does not end in .png (or is - for standard output)";
    if (haveDepth && options.depthPath.empty()) return "option --depth needs a file name";
    if (options.outPath == "-" && options.depthPath == "-")
        return "--out - and --depth - cannot both go to standard output";
    if (options.stats && (options.outPath == "-" || options.depthPath == "-"))
        return "--stats cannot share standard output with a file written to -";
    if (haveDepth && isSameFile(options.outPath, options.depthPath))
        return "--out and --depth name the same file '" + options.depthPath + "'";
    if (haveKeys) {
        const std::string error = parseKeyScript(keysText, options.script);
        if (!error.empty()) return error;
    }
    if (haveFrames) {
        if (!parseIterationCount(framesText, options.frames))
            return "bad frame count '" + framesText + "' (a whole number from 1 to " +
                   std::to_string(MAX_FRAMES) + ")";
        if (options.script.totalCount > options.frames)
            return "the key script holds " + std::to_string(options.script.totalCount) +
                   " iterations, more than --frames " + framesText;
    } else {
        options.frames = haveKeys ? options.script.totalCount : 1;
    }
    return "";
}

std::string usageText() {
    return "usage: ifsrender MESH --out FRAME.png [--depth DEPTH.u32] [--keys SCRIPT] [--frames N]\n"
           "                 [--stats] [--verbose]\n"
           "\n"
           "Draws the IFS mesh MESH with the viewer's scene and loop, without a window, and\n"
           "writes the final frame.\n"
           "\n"
           "  --out FRAME.png    the final frame as an 8-bit RGB PNG; - for standard output\n"
           "  --depth DEPTH.u32  the final depth buffer: 640 x 480 little-endian unsigned\n"
           "                     32-bit cells, row by row; - for standard output\n"
           "  --keys SCRIPT      keys held in each iteration, as steps KEYS*COUNT joined by\n"
           "                     commas; KEYS is - (no key) or key names joined by +, from\n"
           "                     " + keyNameList() + ". Example: w*10,left+up*5,-*3\n"
           "  --frames N         iterations to run (default: the script's total, or 1);\n"
           "                     iterations past the script hold no key\n"
           "  --stats            print frames=N median_ms=X min_ms=X mean_ms=X over the\n"
           "                     frames drawn\n"
           "  --verbose          print the mesh reader's lines on standard error\n"
           "  -h, --help         print this text\n"
           "  --version          print the version\n"
           "\n"
           "An output that is the mesh file itself is refused. Exit status: 0 done,\n"
           "1 the mesh could not be loaded or an output not written, 2 a bad command line.\n";
}

int renderHeadless(const RenderOptions& options) {
    if (!g_mesh || !g_camera || !g_light || !g_depthBuffer)
        return failure(PROGRAM, options.meshPath, "out of memory");

    // The reader's lines are kept for the reason of a failed load, or shown with --verbose.
    char* lines = nullptr;
    size_t linesSize = 0;
    FILE* console = options.verbose ? stderr : open_memstream(&lines, &linesSize);
    if (!console) return failure(PROGRAM, options.meshPath, "out of memory");
    const bool loaded = setupHeadlessScene(options.meshPath.c_str(), console) == 0;
    std::string reason;
    if (console != stderr) {
        std::fclose(console);
        reason = readerReason(lines ? std::string(lines, linesSize) : std::string());
        std::free(lines);
    }
    if (!loaded) return failure(PROGRAM, options.meshPath, options.verbose ? "cannot be loaded" : reason);

    SDL_Surface* surface = createOffscreenSurface();
    if (!surface)
        return failure(PROGRAM, options.outPath,
                       std::string("cannot create the frame surface: ") + SDL_GetError());
    const std::vector<double> milliseconds =
        runScriptedLoop(options.script, options.frames, surface);

    std::vector<OutputFile> outputs{{options.outPath, {}}};
    const std::vector<unsigned char> rgb = readSurfaceRgb(surface);
    std::string encodeError;
    const bool encoded =
        encodePng(rgb.data(), surface->w, surface->h, outputs[0].bytes, encodeError);
    g_screen = nullptr;
    SDL_FreeSurface(surface);
    if (!encoded) return failure(PROGRAM, options.outPath, encodeError);
    if (!options.depthPath.empty())
        outputs.push_back({options.depthPath, encodeDepthCells(g_depthBuffer, DEPTH_CELLS)});

    OutputError error;
    if (!writeOutputFiles(outputs, {options.meshPath}, error))
        return failure(PROGRAM, error.path, error.reason);

    if (options.stats)
        std::printf("%s\n", formatFrameStats(summarizeFrameTimes(milliseconds)).c_str());
    std::fflush(stdout);
    return 0;
}

int runIfsrender(int argc, const char* const argv[]) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    RenderOptions options;
    const std::string error = parseCommandLine(args, options);
    if (!error.empty()) return usageError(PROGRAM, error);
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (options.version) return printVersion(PROGRAM);
    return renderHeadless(options);
}
