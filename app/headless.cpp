/*
 * Renders the viewer's scene without a window: the arguments become RenderOptions, the scene is
 * set up, a key script is played frame by frame, and the last frame goes to a PNG, with the depth
 * buffer beside it on request. The parsing functions hand back an error text, empty on success,
 * which runIfsrender prints before it returns 1. The loop reaches the rest of the program through
 * shared globals: it fills g_keys, advanceScene acts on them, then the frame is drawn.
 * setupHeadlessScene has to come before runScriptedLoop, which draws whatever scene the globals
 * hold.
 */
#include "app/headless.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/globals.h"
#include "io/png_writer.h"
#include "render/frame.h"

namespace {

struct KeyName {
    const char* name;
    SDLKey key;
};

// The twelve keys the viewer's keyboard control reads.
constexpr KeyName KEY_NAMES[] = {
    {"w", SDLK_w},       {"s", SDLK_s},         {"a", SDLK_a},   {"d", SDLK_d},
    {"q", SDLK_q},       {"e", SDLK_e},         {"up", SDLK_UP}, {"down", SDLK_DOWN},
    {"left", SDLK_LEFT}, {"right", SDLK_RIGHT}, {"z", SDLK_z},   {"c", SDLK_c},
};

// A whole number from 1 to MAX_FRAMES written as plain decimal digits.
bool parseCount(const std::string& text, uint64_t& count) {
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char c : text) {
        // Signs, blanks and decimal points end here too, so "+3" and "2.0" are refused.
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > MAX_FRAMES) return false;  // also keeps the sum from overflowing
    }
    // "0" and "000" pass the digit test and are refused here; "007" is taken as 7. The caller's
    // count stays untouched on every refusal.
    if (value == 0) return false;
    count = value;
    return true;
}

// Keeps empty parts, so n separators give n + 1 parts: "a,,b" yields "a", "" and "b". A stray
// comma or plus therefore reaches the caller as an empty part and is refused there, not silently
// dropped.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Reads one KEYS*COUNT step, so "left+up*5" gives count 5 and two keys. The keys are appended,
// which is why step must arrive with none. After an error step may be partly filled, and
// parseKeyScript throws it away.
std::string parseStep(const std::string& text, KeyStep& step) {
    const std::string quoted = "'" + text + "'";
    // The first star splits the text, so "w*2*3" has the count "2*3", which parseCount refuses.
    const size_t star = text.find('*');
    if (star == std::string::npos) return "key script step " + quoted + " has no *COUNT";
    const std::string keys = text.substr(0, star);
    const std::string count = text.substr(star + 1);
    if (!parseCount(count, step.count))
        return "bad count '" + count + "' in key script step " + quoted +
               " (a whole number from 1 to " + std::to_string(MAX_FRAMES) + ")";
    // A lone "-" leaves the key list empty, yet the step still uses up its iterations. Mixed with
    // names, as in "-+w", it is refused as an unknown key.
    if (keys == "-") return "";
    if (keys.empty()) return "key script step " + quoted + " names no key (- holds none)";
    for (const std::string& name : split(keys, '+')) {
        const SDLKey key = keyFromName(name);
        if (key == SDLK_UNKNOWN)
            return "unknown key name '" + name + "' in key script step " + quoted +
                   " (keys: - or w s a d q e up down left right z c joined by +)";
        step.keys.push_back(key);
    }
    return "";
}

}  // namespace

// The match is exact, case included: "W" gives SDLK_UNKNOWN.
SDLKey keyFromName(const std::string& name) {
    for (const KeyName& entry : KEY_NAMES)
        if (name == entry.name) return entry.key;
    return SDLK_UNKNOWN;
}

// The caller gets either the whole script or an empty one, since the steps gather in a local copy
// that is moved out only after the last one has passed. "w*10,left+up*5,-*3" becomes three steps
// with a total of 18.
std::string parseKeyScript(const std::string& text, KeyScript& script) {
    script = KeyScript{};
    if (text.empty()) return "empty key script";
    KeyScript parsed;
    for (const std::string& stepText : split(text, ',')) {
        KeyStep step;
        const std::string error = parseStep(stepText, step);
        if (!error.empty()) return error;
        // Both the old total and the new count are at most MAX_FRAMES, so the sum cannot pass
        // twice that before the check below stops it.
        parsed.totalCount += step.count;
        if (parsed.totalCount > MAX_FRAMES)
            return "key script holds more than " + std::to_string(MAX_FRAMES) + " iterations";
        parsed.steps.push_back(std::move(step));
    }
    script = std::move(parsed);
    return "";
}

// Works in two passes: the loop only collects the values, and the checks that relate them come
// after it, so the order of the options does not matter. --help anywhere wins over every mistake
// in the other arguments.
std::string parseCommandLine(const std::vector<std::string>& args, RenderOptions& options) {
    options = RenderOptions{};
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        options.help = true;
        return "";
    }

    bool haveMesh = false, haveOut = false, haveDepth = false, haveKeys = false, haveFrames = false;
    std::string keysText, framesText;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--stats") {
            options.stats = true;
            continue;
        }
        if (arg == "--out" || arg == "--depth" || arg == "--keys" || arg == "--frames") {
            if (i + 1 >= args.size()) return "option " + arg + " needs a value";
            // The next argument is the value whatever it looks like: "--out --stats" names a file
            // "--stats" and switches no statistics on.
            const std::string& value = args[++i];
            // A reference to the flag of the option at hand, so that one test catches a repeat of
            // any of the four. --stats has no such flag and may be repeated.
            bool& given = arg == "--out"     ? haveOut
                          : arg == "--depth" ? haveDepth
                          : arg == "--keys"  ? haveKeys
                                             : haveFrames;
            if (given) return "option " + arg + " given twice";
            given = true;
            if (arg == "--out") options.outPath = value;
            if (arg == "--depth") options.depthPath = value;
            if (arg == "--keys") keysText = value;
            if (arg == "--frames") framesText = value;
            continue;
        }
        // An empty argument gets past this test and counts as the mesh name, to be refused below
        // as a missing MESH. A lone "-" is an unknown option.
        if (!arg.empty() && arg[0] == '-') return "unknown option '" + arg + "'";
        if (haveMesh)
            return "more than one MESH given: '" + options.meshPath + "' and '" + arg + "'";
        haveMesh = true;
        options.meshPath = arg;
    }

    if (!haveMesh || options.meshPath.empty()) return "no MESH file given";
    if (!haveOut || options.outPath.empty()) return "no --out FRAME.png given";
    if (haveDepth && options.depthPath.empty()) return "option --depth needs a file name";
    if (haveKeys) {
        const std::string error = parseKeyScript(keysText, options.script);
        if (!error.empty()) return error;
    }
    if (haveFrames) {
        if (!parseCount(framesText, options.frames))
            return "bad frame count '" + framesText + "' (a whole number from 1 to " +
                   std::to_string(MAX_FRAMES) + ")";
        // A script shorter than --frames is fine: 18 scripted iterations with --frames 20 leave
        // two without keys. With --frames 10 the last eight would never run, so that is refused.
        if (options.script.totalCount > options.frames)
            return "the key script holds " + std::to_string(options.script.totalCount) +
                   " iterations, more than --frames " + framesText;
    } else {
        options.frames = haveKeys ? options.script.totalCount : 1;
    }
    return "";
}

// The key names are written out by hand here and in parseStep's message, so a change to KEY_NAMES
// has to be carried into both.
const char* usageText() {
    return "usage: ifsrender MESH --out FRAME.png [--depth DEPTH.u32] [--keys SCRIPT] [--frames N] "
           "[--stats]\n"
           "\n"
           "Draws the IFS mesh MESH with the viewer's scene and loop, without a window, and\n"
           "writes the final frame.\n"
           "\n"
           "  --out FRAME.png    the final frame as an 8-bit RGB PNG\n"
           "  --depth DEPTH.u32  the final depth buffer: 640 x 480 little-endian unsigned\n"
           "                     32-bit cells, row by row\n"
           "  --keys SCRIPT      keys held in each iteration, as steps KEYS*COUNT joined by\n"
           "                     commas; KEYS is - (no key) or key names joined by +, from\n"
           "                     w s a d q e up down left right z c. Example: w*10,left+up*5,-*3\n"
           "  --frames N         iterations to run (default: the script's total, or 1);\n"
           "                     iterations past the script hold no key\n"
           "  --stats            print frames=N median_ms=X min_ms=X mean_ms=X over the\n"
           "                     frames drawn\n"
           "  --help             print this text\n";
}

// Red lies in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, with no alpha mask. The result
// is null on failure, and the caller frees it.
SDL_Surface* createOffscreenSurface() {
    return SDL_CreateRGBSurface(SDL_SWSURFACE, SCREEN_WIDTH, SCREEN_HEIGHT, 32, 0x00FF0000,
                                0x0000FF00, 0x000000FF, 0);
}

// Needs g_camera, g_light and g_mesh to exist, as it uses them untested; renderHeadless checks
// them first. Returns 0, or -1 when the mesh does not load, which leaves it unscaled.
int setupHeadlessScene(const char* meshPath) {
    // Back to the state the objects have at start, so that every run in one process
    // begins like a fresh viewer: in particular the light's angle starts from 0 again.
    *g_camera = Camera{};
    *g_light = OrbitLight{};
    g_mesh->release();
    g_mesh->position = {0.0, 0.0, 0.0};
    g_mesh->scale = 1.0;
    // Keys still held from an earlier run would otherwise move the camera.
    std::memset(g_keys, 0, sizeof g_keys);

    placeCameraAndLight();
    if (g_mesh->loadIfs(meshPath) != 0) return -1;
    g_mesh->setScale(100.0);
    return 0;
}

// Replaces the whole table, so keys of the step before are let go. A key listed twice is simply
// held, and a code outside the table is skipped to keep the write within bounds.
void holdKeys(const std::vector<SDLKey>& keys) {
    std::memset(g_keys, 0, sizeof g_keys);
    for (SDLKey key : keys)
        if (key >= 0 && key < KEY_TABLE_SIZE) g_keys[key] = 1;
}

// Returns the drawing time of each frame in milliseconds. step and usedOfStep mark the place in
// the script: with "w*2,-*1" and four frames, w is held in the first two, nothing in the third,
// and the fourth is past the script's end.
std::vector<double> runScriptedLoop(const KeyScript& script, uint64_t frames, SDL_Surface* surface,
                                    const FrameObserver& afterFrame) {
    g_screen = surface;
    std::vector<double> milliseconds;
    // The cap keeps a huge frames argument from claiming its memory up front; the vector still
    // grows if needed.
    milliseconds.reserve(std::min(frames, MAX_FRAMES));
    const std::vector<SDLKey> noKeys;
    size_t step = 0;
    uint64_t usedOfStep = 0;
    for (uint64_t i = 0; i < frames; ++i) {
        // A loop, not a single test, so that steps with a count of 0 in a script built by hand are
        // passed over.
        while (step < script.steps.size() && usedOfStep == script.steps[step].count) {
            ++step;
            usedOfStep = 0;
        }
        if (step < script.steps.size()) {
            holdKeys(script.steps[step].keys);
            ++usedOfStep;
        } else {
            holdKeys(noKeys);
        }
        advanceScene();
        // Only the drawing is timed; the keys, the scene step and the observer stay outside the
        // measurement.
        const auto start = std::chrono::steady_clock::now();
        drawFrame(surface);
        const auto end = std::chrono::steady_clock::now();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        // The observer is optional and is told how many frames are done, so 1 after the first.
        if (afterFrame) afterFrame(i + 1);
    }
    holdKeys(noKeys);
    return milliseconds;
}

// Sorts a copy, leaving the caller's times in frame order. For 4, 1, 3, 2 the middle index is 2,
// the median (2 + 3) / 2 = 2.5 and the minimum 1. No times at all leave the statistics at their
// defaults, which also avoids dividing by zero.
FrameStats summarizeFrameTimes(const std::vector<double>& milliseconds) {
    FrameStats stats;
    stats.frames = milliseconds.size();
    if (milliseconds.empty()) return stats;
    std::vector<double> sorted = milliseconds;
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    stats.medianMs =
        sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
    stats.minMs = sorted.front();
    double sum = 0.0;
    for (double ms : milliseconds) sum += ms;
    stats.meanMs = sum / static_cast<double>(milliseconds.size());
    return stats;
}

std::string formatFrameStats(const FrameStats& stats) {
    char line[160];
    std::snprintf(line, sizeof line, "frames=%llu median_ms=%.3f min_ms=%.3f mean_ms=%.3f",
                  static_cast<unsigned long long>(stats.frames), stats.medianMs, stats.minMs,
                  stats.meanMs);
    return line;
}

int renderHeadless(const RenderOptions& options) {
    auto fail = [](const std::string& message) {
        std::fflush(stdout);  // the reader's lines first, then the error
        std::fprintf(stderr, "ifsrender: %s\n", message.c_str());
        return 1;
    };
    // Tested before the set-up, which dereferences the first three.
    if (!g_mesh || !g_camera || !g_light || !g_depthBuffer) return fail("out of memory");
    if (setupHeadlessScene(options.meshPath.c_str()) != 0)
        return fail("cannot load mesh " + options.meshPath);

    SDL_Surface* surface = createOffscreenSurface();
    if (!surface) return fail(std::string("cannot create the frame surface: ") + SDL_GetError());
    const std::vector<double> milliseconds =
        runScriptedLoop(options.script, options.frames, surface);

    std::string error = writePngFile(options.outPath, surface);
    // The depth file is written only once the PNG has succeeded, so error holds the first failure.
    if (error.empty() && !options.depthPath.empty())
        error = writeDepthFile(options.depthPath, g_depthBuffer, DEPTH_CELLS);
    // The surface is let go before the error is looked at, so both outcomes free it, and g_screen
    // is cleared first so that it never points at freed memory.
    g_screen = nullptr;
    SDL_FreeSurface(surface);
    if (!error.empty()) return fail(error);

    if (options.stats)
        std::printf("%s\n", formatFrameStats(summarizeFrameTimes(milliseconds)).c_str());
    std::fflush(stdout);
    return 0;
}

int runIfsrender(int argc, const char* const argv[]) {
    std::vector<std::string> args;
    // Starts at 1 to leave out the program's own name.
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    RenderOptions options;
    const std::string error = parseCommandLine(args, options);
    if (!error.empty()) {
        std::fprintf(stderr, "ifsrender: %s (see ifsrender --help)\n", error.c_str());
        return 1;
    }
    if (options.help) {
        std::fputs(usageText(), stdout);
        std::fflush(stdout);
        return 0;
    }
    return renderHeadless(options);
}
