// The viewer run as a user runs it: on its own X server (Xvfb), with the mesh name on
// standard input, keys sent and the caption read through xdotool, and the window grabbed
// with xwd.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <png.h>

#include "app/fit_view.h"
#include "app/globals.h"
#include "app/headless.h"
#include "app/pan.h"
#include "app/light_mode.h"
#include "app/orbit.h"
#include "app/viewer_controls.h"
#include "io/ifs/ifs_writer.h"
#include "processes.h"
#include "support/quiet_reader.h"
#include "support/scratch_folder.h"
#include "support/shapes.h"
#include "xwd_image.h"

#if !defined(IFSVIEW_BINARY) || !defined(IFSRENDER_BINARY) || !defined(LSAN_SUPPRESSIONS)
#error "IFSVIEW_BINARY, IFSRENDER_BINARY and LSAN_SUPPRESSIONS must name the programs and the leak suppressions"
#endif

namespace {

// Generous bounds: CI may run this beside other tests on two cores, under the sanitizers.
const milliseconds START_TIMEOUT(60000);
const milliseconds COMMAND_TIMEOUT(30000);

const std::string PROMPT = "Zadej soubor s objektem *.ifs:\ndata\\";
const std::string CANNOT_OPEN = "error: soubor nelze otevrit (existuje?)\n";

// What the viewer prints for a mesh of two triangles and four corners (or as many as
// given), up to its loop.
std::string consoleForSquare(const std::string& name, int corners = 4, int triangles = 2) {
    return "SDL initialized.\n" + PROMPT + "IFS\nverze: 1.0\nJmeno modelu: " + name +
           "\nNacitam: " + std::to_string(corners) + " vrcholu!\nnacitam: " +
           std::to_string(triangles) + " trojuhelniku!\nSet at 32 bits-per-pixel mode\n"
           "Press Esc to quit\n";
}

// The display of the X server that this program starts; empty until it answers.
std::string g_display;

ChildOptions onDisplay() {
    ChildOptions options;
    // Under the sanitizers, X11's own start-up leaks are not the viewer's.
    options.setEnv = {{"DISPLAY", g_display},
                      {"LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0"}};
    options.unsetEnv = {"SDL_VIDEODRIVER", "IFSVIEW_MAX_FPS", "IFSVIEW_THREADS", "IFSVIEW_FONT"};
    return options;
}

CommandResult xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, onDisplay(), COMMAND_TIMEOUT);
}

// One Xvfb for the whole program. It picks a free display number itself (-displayfd
// writes it back once the server listens), so parallel runs never collide.
class XServer : public testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        // Above the standard streams, which the child replaces, even if ours are closed.
        const int writeEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, 3);
        close(fds[1]);
        fds[1] = writeEnd;
        ASSERT_GE(fds[1], 3);
        ChildOptions options;
        options.inheritFd = fds[1];
        const bool started = server_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen",
                                            "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                           options);
        close(fds[1]);
        std::string number;
        const bool answered = started && readUntil(fds[0], number, "\n", START_TIMEOUT);
        close(fds[0]);
        ASSERT_TRUE(answered) << "Xvfb did not start (is the package xvfb installed?)";
        const std::string display = ":" + number.substr(0, number.find('\n'));

        // Wait until clients can talk to it.
        g_display = display;
        const auto deadline = Clock::now() + START_TIMEOUT;
        while (xdotool({"getdisplaygeometry"}).status != 0) {
            if (Clock::now() > deadline) {
                g_display.clear();
                FAIL() << "Xvfb on " << display << " does not answer (is xdotool installed?)";
            }
            std::this_thread::sleep_for(milliseconds(100));
        }
    }
    void TearDown() override { server_.stop(); }

private:
    Child server_;
};

const testing::Environment* const x_server = testing::AddGlobalTestEnvironment(new XServer);

// A square of side 2 facing the starting camera; scaled by 100 it fills columns 120 to
// 520 and rows 40 to 440 of the window.
IfsModel square() {
    return IfsModel{"square",
                    {{-1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}},
                    {{0, 1, 2}, {3, 2, 1}}};
}

// The same square five units further away: from the start it fills the middle 200 x 200
// pixels, and each step toward it widens it by most of a pixel for over a hundred steps.
IfsModel farSquare() {
    return IfsModel{"far",
                    {{-1, -1, 5}, {-1, 1, 5}, {1, -1, 5}, {1, 1, 5}},
                    {{0, 1, 2}, {3, 2, 1}}};
}

// Which pixels are not black.
using Mask = std::vector<bool>;

Mask litPixels(const XwdImage& image) {
    Mask mask(image.rgb.size());
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = image.rgb[i] != 0;
    return mask;
}

Mask litPixels(const SDL_Surface& surface) {
    Mask mask(static_cast<size_t>(surface.w) * surface.h);
    const Uint32 colour = surface.format->Rmask | surface.format->Gmask | surface.format->Bmask;
    for (int y = 0; y < surface.h; ++y) {
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surface.pixels) +
                                                          static_cast<size_t>(y) * surface.pitch);
        for (int x = 0; x < surface.w; ++x) mask[static_cast<size_t>(y) * surface.w + x] = row[x] & colour;
    }
    return mask;
}

// The lit pixels of the first frame, rendered headless, after `moveCamera` has changed
// the starting camera.
std::optional<Mask> headlessMask(const std::string& meshPath,
                                 const std::function<void(Camera&)>& moveCamera) {
    if (setUpSceneQuietly(meshPath) != 0) return std::nullopt;
    moveCamera(*g_camera);
    SDL_Surface* surface = createOffscreenSurface();
    if (!surface) return std::nullopt;
    std::optional<Mask> mask;
    runScriptedLoop(KeyScript{}, 1, surface, [&](uint64_t) { mask = litPixels(*surface); });
    g_screen = nullptr;
    SDL_FreeSurface(surface);
    return mask;
}

// The first frame's colours, 0xRRGGBB per pixel, rendered headless with the light mode.
std::optional<std::vector<uint32_t>> headlessColours(const std::string& meshPath, LightMode light) {
    g_lightMode = light;
    const bool loaded = setUpSceneQuietly(meshPath) == 0;
    SDL_Surface* surface = loaded ? createOffscreenSurface() : nullptr;
    std::optional<std::vector<uint32_t>> colours;
    if (surface) {
        runScriptedLoop(KeyScript{}, 1, surface, nullptr);
        const std::vector<unsigned char> rgb = readSurfaceRgb(surface);
        colours.emplace();
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            colours->push_back(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
        g_screen = nullptr;
        SDL_FreeSurface(surface);
    }
    g_lightMode = LightMode::Orbit;
    return colours;
}

// The first frame's colours at a size, 0xRRGGBB per pixel, rendered headless with the light
// mode.
std::optional<std::vector<uint32_t>> headlessColoursAt(const std::string& meshPath, LightMode light,
                                                       FrameSize size) {
    g_lightMode = light;
    std::optional<std::vector<uint32_t>> colours;
    OffscreenFrame frame;
    if (setUpSceneQuietly(meshPath) == 0 && frame.create(size).empty()) {
        runScriptedLoop(KeyScript{}, 1, frame.target(), nullptr);
        const std::vector<unsigned char> rgb = readFrameRgb(frame.target());
        colours.emplace();
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            colours->push_back(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    }
    g_screen = nullptr;
    g_lightMode = LightMode::Orbit;
    return colours;
}

// The lit pixels after each of `frames` iterations of the viewer's own loop body with the
// script's keys (entry K after K frames; entry 0 stays empty), rendered headless.
std::vector<Mask> masksForScript(const std::string& meshPath, const std::string& scriptText,
                                 uint64_t frames) {
    std::vector<Mask> masks(frames + 1);
    KeyScript script;
    if (!parseKeyScript(scriptText, script).empty()) return {};
    if (setUpSceneQuietly(meshPath) != 0) return {};
    SDL_Surface* surface = createOffscreenSurface();
    if (!surface) return {};
    runScriptedLoop(script, frames, surface,
                    [&](uint64_t frame) { masks[frame] = litPixels(*surface); });
    g_screen = nullptr;
    SDL_FreeSurface(surface);
    return masks;
}

std::vector<Mask> masksHoldingW(const std::string& meshPath, uint64_t frames) {
    return masksForScript(meshPath, "w*" + std::to_string(frames), frames);
}

size_t countLit(const Mask& mask) {
    size_t n = 0;
    for (bool lit : mask) n += lit;
    return n;
}

// A PNG's pixels as 0xRRGGBB, row-major; nothing when it is no 8-bit RGB PNG.
std::optional<std::vector<uint32_t>> pngColours(const std::string& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return std::nullopt;
    std::vector<uint32_t> colours;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        colours.push_back(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
    return colours;
}

// A refused value of the variable is one line of standard error naming it; otherwise standard
// error stays empty.
void expectOneWarningOrNone(const std::string& errors, const char* variable, bool warns) {
    if (warns) {
        EXPECT_NE(errors.find(variable), std::string::npos) << errors;
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "not one line: " << errors;
    } else {
        EXPECT_EQ(errors, "");
    }
}

class ViewerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(g_display.empty()) << "no X server";
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ifsview-window-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        std::filesystem::create_directory(folder_ / "data");
        ASSERT_TRUE(writeIfsFile((folder_ / "data" / "square.ifs").string(), square()));
        ASSERT_TRUE(writeIfsFile((folder_ / "data" / "far.ifs").string(), farSquare()));
        ASSERT_TRUE(
            writeIfsFile((folder_ / "data" / "octahedron.ifs").string(), shapes::octahedron()));
    }
    void TearDown() override {
        viewer.stop();
        if (HasFailure()) {
            const std::string errors = errorOutput();
            if (!errors.empty()) std::printf("viewer's standard error:\n%s\n", errors.c_str());
        }
        std::filesystem::remove_all(folder_);
    }

    // Starts the viewer in the test folder; standard input is a pipe, or /dev/null when
    // `withInput` is false. `environment` is set for it on top of the display's.
    void startViewer(bool withInput,
                     const std::vector<std::pair<std::string, std::string>>& environment = {},
                     const std::vector<std::string>& args = {}) {
        ChildOptions options = onDisplay();
        options.setEnv.insert(options.setEnv.end(), environment.begin(), environment.end());
        options.directory = folder_.string();
        options.pipeStdin = withInput;
        options.pipeStdout = true;
        options.stderrFile = (folder_ / "stderr.txt").string();
        std::vector<std::string> argv{IFSVIEW_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(viewer.start(argv, options));
        started_ = Clock::now();
    }

    std::string meshPath(const std::string& name) const { return (folder_ / "data" / name).string(); }
    std::string inFolder(const std::string& name) const { return (folder_ / name).string(); }

    std::string errorOutput() const {
        std::string errors;
        const int fd = open((folder_ / "stderr.txt").c_str(), O_RDONLY);
        if (fd >= 0) {
            readUntil(fd, errors, "", milliseconds(1000));
            close(fd);
        }
        return errors;
    }

    milliseconds sinceStart() const {
        return std::chrono::duration_cast<milliseconds>(Clock::now() - started_);
    }

    // The viewer's window, once it is shown. (SDL makes its windows when video starts,
    // unmapped; only the mapped one is the viewer's window.)
    std::string findWindow() {
        const CommandResult found =
            xdotool({"search", "--sync", "--onlyvisible", "--pid", std::to_string(viewer.pid)});
        if (found.status != 0) return "";
        return found.output.substr(0, found.output.find('\n'));
    }

    // Starts the viewer, names data/MODEL.ifs on its console, checks the console's lines
    // and finds the window.
    void openWindow(const std::string& model, std::string& window,
                    const std::vector<std::pair<std::string, std::string>>& environment = {},
                    int corners = 4, int triangles = 2,
                    const std::vector<std::string>& args = {}) {
        startViewer(true, environment, args);
        namedAt_ = Clock::now();
        ASSERT_TRUE(viewer.writeStdin(model + ".ifs\n"));
        viewer.closeStdin();
        std::string output;
        EXPECT_TRUE(viewer.readStdoutUntil(output, "Press Esc to quit\n", START_TIMEOUT));
        ASSERT_EQ(output, consoleForSquare(model, corners, triangles));
        window = findWindow();
        ASSERT_FALSE(window.empty()) << "no window appeared";
    }

    // Escape ends the viewer with status 0.
    void quitWithEscape() {
        ASSERT_EQ(xdotool({"key", "Escape"}).status, 0);
        const std::optional<int> status = viewer.waitExit(COMMAND_TIMEOUT);
        ASSERT_TRUE(status) << "Escape did not end the viewer";
        EXPECT_EQ(*status, 0);
    }

    // Escape in the window, focused first, ends the viewer with nothing more on its console;
    // the console's pipe is closed, so that the next run in the same test has its own.
    void quitFromWindowSilently(const std::string& window) {
        ASSERT_EQ(xdotool({"windowfocus", "--sync", window}).status, 0);
        ASSERT_NO_FATAL_FAILURE(quitWithEscape());
        std::string rest;
        viewer.readStdoutUntil(rest, "", COMMAND_TIMEOUT);
        EXPECT_EQ(rest, "");
        close(viewer.stdoutFd);
        viewer.stdoutFd = -1;
    }

    bool hasWindow() {
        const std::string pid = std::to_string(viewer.pid);
        return xdotool({"search", "--onlyvisible", "--pid", pid}).status == 0;
    }

    std::string caption(const std::string& window) {
        const CommandResult name = xdotool({"getwindowname", window});
        EXPECT_EQ(name.status, 0) << "xdotool getwindowname failed";
        return name.output.substr(0, name.output.find('\n'));
    }

    // Waits for the caption that reports the frame rate, `base` followed by
    // " - F frames/s", and returns F; nothing when it never came.
    std::optional<int> framesPerSecond(const std::string& window, const std::string& base) {
        const std::string prefix = base + " - ", suffix = " frames/s";
        const auto deadline = Clock::now() + START_TIMEOUT;
        std::string text;
        while (Clock::now() < deadline) {
            text = caption(window);
            if (text.size() > prefix.size() + suffix.size() && text.starts_with(prefix) &&
                text.ends_with(suffix)) {
                const std::string number =
                    text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
                if (number.size() <= 9 &&
                    number.find_first_not_of("0123456789") == std::string::npos)
                    return std::stoi(number);
            }
            if (text != base) {
                ADD_FAILURE() << "a caption of neither form: " << text;
                return std::nullopt;
            }
            std::this_thread::sleep_for(milliseconds(100));
        }
        ADD_FAILURE() << "no frame rate in the caption; last seen: " << text;
        return std::nullopt;
    }

    std::optional<XwdImage> grab(const std::string& window) {
        const CommandResult dump =
            runCommand({"xwd", "-silent", "-id", window}, onDisplay(), COMMAND_TIMEOUT);
        XwdImage image;
        std::string error;
        if (dump.status != 0) {
            ADD_FAILURE() << "xwd failed with status " << dump.status;
            return std::nullopt;
        }
        if (!parseXwd(dump.output, image, error)) {
            ADD_FAILURE() << "window dump: " << error;
            return std::nullopt;
        }
        return image;
    }

    // Grabs until the frame stops changing shape between two grabs a little apart: the
    // light changes the grey levels from frame to frame, not which pixels are lit.
    std::optional<Mask> settledMask(const std::string& window) {
        const auto deadline = Clock::now() + START_TIMEOUT;
        std::optional<Mask> previous;
        while (Clock::now() < deadline) {
            const std::optional<XwdImage> image = grab(window);
            if (!image) return std::nullopt;
            Mask mask = litPixels(*image);
            if (previous && *previous == mask) return mask;
            previous = std::move(mask);
            std::this_thread::sleep_for(milliseconds(200));
        }
        ADD_FAILURE() << "the picture never settled";
        return std::nullopt;
    }

    // Starts the viewer on a FILE with the options, waits for its loop and finds the window,
    // focused for the keys.
    void openFileWindow(const std::vector<std::string>& args, std::string& window,
                        const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        startViewer(false, environment, args);
        std::string output;
        ASSERT_TRUE(viewer.readStdoutUntil(output, "Press Esc to quit\n", START_TIMEOUT)) << output;
        window = findWindow();
        ASSERT_FALSE(window.empty()) << "no window appeared";
        ASSERT_EQ(xdotool({"windowfocus", "--sync", window}).status, 0);
    }

    // Grabs until the window's colours pass the test; the last grab, or nothing at the
    // deadline.
    std::optional<std::vector<uint32_t>> grabUntil(
        const std::string& window, const std::function<bool(const std::vector<uint32_t>&)>& done,
        const char* what) {
        const auto deadline = Clock::now() + START_TIMEOUT;
        while (Clock::now() < deadline) {
            const std::optional<XwdImage> image = grab(window);
            if (!image) return std::nullopt;
            if (done(image->rgb)) return image->rgb;
            std::this_thread::sleep_for(milliseconds(100));
        }
        ADD_FAILURE() << "the window never showed " << what;
        return std::nullopt;
    }

    // ifsrender's frame of the mesh with the arguments, as colours.
    std::optional<std::vector<uint32_t>> ifsrenderColours(const std::vector<std::string>& args,
                                                          const std::string& png) {
        std::vector<std::string> argv{IFSRENDER_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--out", png});
        const CommandResult run = runCommand(argv, onDisplay(), COMMAND_TIMEOUT);
        if (run.status != 0) {
            ADD_FAILURE() << "ifsrender failed with status " << run.status;
            return std::nullopt;
        }
        return pngColours(png);
    }

    Child viewer;
    Clock::time_point namedAt_;  // when openWindow sent the model's name

private:
    std::filesystem::path folder_;
    Clock::time_point started_;
};

TEST_F(ViewerTest, ShowsTheMeshMovesWithHeldKeysAndEndsOnEscape) {
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openWindow("square", window));

    // The window opens with its caption; the frame rate joins it once a second has ended,
    // which cannot have happened if less than a second has passed since the name was sent.
    const std::string base = "ifsview - square - 2 triangles";
    const std::string opened = caption(window);
    if (Clock::now() - namedAt_ < milliseconds(1000)) {
        EXPECT_EQ(opened, base);
    } else {
        std::printf("note: the window was found too late to see its first caption\n");
    }
    const std::optional<int> rate = framesPerSecond(window, base);
    ASSERT_TRUE(rate);
    EXPECT_GE(*rate, 1);

    // The first frames may come a little after the window is mapped.
    std::optional<XwdImage> first;
    const auto deadline = Clock::now() + START_TIMEOUT;
    do {
        first = grab(window);
        ASSERT_TRUE(first);
        if (first->lit(320, 240)) break;
        std::this_thread::sleep_for(milliseconds(100));
    } while (Clock::now() < deadline);
    ASSERT_EQ(first->width, 640);
    ASSERT_EQ(first->height, 480);

    // The square where the camera sees it, and black around it.
    struct Probe {
        int x, y;
        bool lit;
    };
    const Probe probes[] = {{320, 240, true}, {130, 240, true},  {510, 240, true},
                            {320, 50, true},  {320, 430, true},  {5, 5, false},
                            {110, 240, false}, {530, 240, false}, {320, 30, false},
                            {320, 450, false}, {635, 475, false}};
    for (const Probe& p : probes) EXPECT_EQ(first->lit(p.x, p.y), p.lit) << p.x << "," << p.y;

    const std::optional<Mask> before = settledMask(window);
    ASSERT_TRUE(before);

    // S held: the camera backs away and the square shrinks about the centre. After the
    // release the picture holds still again.
    ASSERT_EQ(xdotool({"windowfocus", "--sync", window}).status, 0);
    ASSERT_EQ(xdotool({"keydown", "s"}).status, 0);
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_EQ(xdotool({"keyup", "s"}).status, 0);
    const std::optional<Mask> backed = settledMask(window);
    ASSERT_TRUE(backed);
    EXPECT_GT(countLit(*backed), 0u);
    EXPECT_LT(countLit(*backed), countLit(*before)) << "holding S did not move the camera back";
    EXPECT_TRUE((*backed)[240 * 640 + 320]);
    for (size_t i = 0; i < backed->size(); ++i) {
        if ((*backed)[i]) {
            ASSERT_TRUE((*before)[i]) << "pixel " << i << " lit outside the square";
        }
    }

    // W held: the camera flies toward the square, which grows, or passes it, which then
    // leaves nothing in view.
    ASSERT_EQ(xdotool({"keydown", "w"}).status, 0);
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_EQ(xdotool({"keyup", "w"}).status, 0);
    const std::optional<Mask> forward = settledMask(window);
    ASSERT_TRUE(forward);
    EXPECT_NE(*forward, *backed) << "holding W did not change the picture";
    if (countLit(*forward) > 0) {
        EXPECT_GT(countLit(*forward), countLit(*backed));
        for (size_t i = 0; i < backed->size(); ++i) {
            if ((*backed)[i]) {
                ASSERT_TRUE((*forward)[i]) << "pixel " << i << " went dark";
            }
        }
    }

    ASSERT_NO_FATAL_FAILURE(quitWithEscape());
    std::string rest;
    viewer.readStdoutUntil(rest, "", COMMAND_TIMEOUT);
    EXPECT_EQ(rest, "");
}

// Holds W for about a second at a cap of 50 frames per second, then finds how many steps
// the camera took by matching the window's picture against the frames of the headless
// loop: at the cap the count follows the time held, where uncapped it runs into thousands.
TEST_F(ViewerTest, FrameCapPacesTheLoopAndTheCameraSteps) {
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openWindow("far", window, {{"IFSVIEW_MAX_FPS", "50"}}));

    const std::optional<int> rate = framesPerSecond(window, "ifsview - far - 2 triangles");
    ASSERT_TRUE(rate);
    EXPECT_GE(*rate, 40);
    EXPECT_LE(*rate, 51);

    ASSERT_EQ(xdotool({"windowfocus", "--sync", window}).status, 0);
    const auto beforeDown = Clock::now();
    ASSERT_EQ(xdotool({"keydown", "w"}).status, 0);
    const auto afterDown = Clock::now();
    std::this_thread::sleep_for(milliseconds(1000));
    const auto beforeUp = Clock::now();
    ASSERT_EQ(xdotool({"keyup", "w"}).status, 0);
    const auto afterUp = Clock::now();
    const std::optional<Mask> flown = settledMask(window);
    ASSERT_TRUE(flown);

    // Every frame that began while W was surely down took a step, at 40 frames per second
    // at least; no more frames than 51 per second fit between the two commands.
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const int fewest = static_cast<int>(std::floor(40 * seconds(beforeUp - afterDown))) - 1;
    const int most = static_cast<int>(std::ceil(51 * seconds(afterUp - beforeDown))) + 1;
    const std::vector<Mask> masks = masksHoldingW(meshPath("far.ifs"), most + 20);
    ASSERT_FALSE(masks.empty()) << "the headless loop did not run";
    std::vector<int> matches;
    for (size_t k = 1; k < masks.size(); ++k)
        if (masks[k] == *flown) matches.push_back(static_cast<int>(k));
    ASSERT_FALSE(matches.empty()) << "the window shows none of the first " << masks.size() - 1
                                  << " steps toward the square";
    EXPECT_GE(matches.front(), fewest);
    EXPECT_LE(matches.back(), most);
    std::printf("W held for %.3f s: %d steps\n", seconds(beforeUp - afterDown), matches.front());

    ASSERT_NO_FATAL_FAILURE(quitWithEscape());
    EXPECT_EQ(errorOutput(), "");
}

// A scripted drag and wheel in the window against the headless frame of the camera the
// same arithmetic gives; plain motion changes nothing; Home brings the starting view
// back after the mouse and after a flight with keys.
TEST_F(ViewerTest, MouseOrbitsAndHomeResets) {
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openWindow("octahedron", window, {}, 6, 8));
    const std::string mesh = meshPath("octahedron.ifs");
    const std::optional<Mask> start = settledMask(window);
    ASSERT_TRUE(start);
    const std::optional<Mask> expectedStart = headlessMask(mesh, [](Camera&) {});
    ASSERT_TRUE(expectedStart);
    ASSERT_EQ(*start, *expectedStart) << "the window does not show the starting view";
    ASSERT_EQ(xdotool({"windowfocus", "--sync", window}).status, 0);

    auto mouse = [&](const std::vector<std::string>& args) {
        ASSERT_EQ(xdotool(args).status, 0) << testing::PrintToString(args);
    };
    auto moveTo = [&](int x, int y) {
        mouse({"mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y)});
    };
    // Plain motion does nothing.
    moveTo(200, 200);
    moveTo(320, 290);
    moveTo(400, 100);
    const std::optional<Mask> unmoved = settledMask(window);
    ASSERT_TRUE(unmoved);
    EXPECT_EQ(*unmoved, *start) << "plain motion moved the camera";

    // Left drag from (200, 200) to (260, 240), then two notches in and one out.
    moveTo(200, 200);
    mouse({"mousedown", "1"});
    moveTo(230, 210);
    moveTo(260, 240);
    mouse({"mouseup", "1"});
    mouse({"click", "4"});
    mouse({"click", "4"});
    mouse({"click", "5"});
    const std::optional<Mask> dragged = settledMask(window);
    ASSERT_TRUE(dragged);
    const std::optional<Mask> expectedDrag = headlessMask(mesh, [](Camera& camera) {
        MouseDrag drag;
        ASSERT_TRUE(meshCentre(*g_mesh, drag.centre));
        drag.start = camera;
        placeDraggedCamera(drag, 60, 40, camera);
        wheelCamera(drag.centre, true, camera);
        wheelCamera(drag.centre, true, camera);
        wheelCamera(drag.centre, false, camera);
    });
    ASSERT_TRUE(expectedDrag);
    EXPECT_NE(*dragged, *start) << "the drag did not move the camera";
    EXPECT_EQ(*dragged, *expectedDrag) << "the window shows another camera than the drag's";

    mouse({"key", "Home"});
    const std::optional<Mask> home = settledMask(window);
    ASSERT_TRUE(home);
    EXPECT_EQ(*home, *start) << "Home did not bring the starting view back after the mouse";

    // A flight with keys, then Home.
    mouse({"keydown", "s"});
    mouse({"keydown", "Left"});
    std::this_thread::sleep_for(milliseconds(200));
    mouse({"keyup", "Left"});
    mouse({"keyup", "s"});
    const std::optional<Mask> flown = settledMask(window);
    ASSERT_TRUE(flown);
    EXPECT_NE(*flown, *start) << "the keys did not move the camera";
    mouse({"key", "Home"});
    const std::optional<Mask> back = settledMask(window);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *start) << "Home did not bring the starting view back after a flight";

    EXPECT_EQ(errorOutput(), "");
    ASSERT_NO_FATAL_FAILURE(quitWithEscape());
    std::string rest;
    viewer.readStdoutUntil(rest, "", COMMAND_TIMEOUT);
    EXPECT_EQ(rest, "") << "the controls wrote on standard output";
}

// With a FILE the loop keeps about 60 frames a second, or the --fps given; --fps 0 and the
// prompt run unpaced. The caption's count is read with a wide margin: the machine is shared.
TEST_F(ViewerTest, FileIsPacedAtSixtyAndThePromptIsNot) {
    struct Row {
        const char* what;
        std::vector<std::string> args;  // empty: the prompt
        int fewest, most;
    };
    const Row rows[] = {
        {"a FILE", {"square.ifs"}, 45, 62},
        {"a FILE at --fps 30", {"--fps", "30", "square.ifs"}, 22, 31},
        {"a FILE at --fps 0", {"--fps", "0", "square.ifs"}, 100, 100000000},
        {"the prompt", {}, 100, 100000000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string window;
        if (row.args.empty()) {
            ASSERT_NO_FATAL_FAILURE(openWindow("square", window));
        } else {
            std::vector<std::string> args = row.args;
            args.back() = meshPath(args.back());
            ASSERT_NO_FATAL_FAILURE(openFileWindow(args, window));
        }
        const std::optional<int> rate = framesPerSecond(window, "ifsview - square - 2 triangles");
        ASSERT_TRUE(rate);
        std::printf("%s: %d frames/s\n", row.what, *rate);
        EXPECT_GE(*rate, row.fewest);
        EXPECT_LE(*rate, row.most);
        EXPECT_EQ(errorOutput(), "");
        ASSERT_EQ(xdotool({"windowfocus", "--sync", window}).status, 0);
        ASSERT_NO_FATAL_FAILURE(quitWithEscape());
        close(viewer.stdoutFd);
        viewer.stdoutFd = -1;
    }
}

// F1 lays the key card over the frame, H takes it off again: the window's pixels differ
// while it shows and are the frame's own after. A screenshot while it shows holds the
// frame alone, the PNG ifsrender writes. Without a font the card cannot show: the keys go
// to standard error instead, and the pixels stay.
TEST_F(ViewerTest, KeyCardShowsOverTheFrameAndNeverInAScreenshot) {
    const std::string mesh = meshPath("octahedron.ifs");
    const std::optional<std::vector<uint32_t>> expected =
        ifsrenderColours({mesh, "--light", "still"}, inFolder("expected.png"));
    ASSERT_TRUE(expected);
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openFileWindow({"--light", "still", mesh}, window));
    const auto same = [&](const std::vector<uint32_t>& rgb) { return rgb == *expected; };
    ASSERT_TRUE(grabUntil(window, same, "ifsrender's frame"));

    ASSERT_EQ(xdotool({"key", "F1"}).status, 0);
    const std::optional<std::vector<uint32_t>> shown =
        grabUntil(window, [&](const std::vector<uint32_t>& rgb) { return rgb != *expected; },
                  "the key card");
    ASSERT_TRUE(shown);
    size_t changed = 0, outside = 0;
    for (size_t i = 0; i < shown->size(); ++i) {
        if ((*shown)[i] == (*expected)[i]) continue;
        ++changed;
        if (i % 640 < 10 || i / 640 < 10) ++outside;  // the card keeps a margin
    }
    EXPECT_GT(changed, 20000u) << "too little drawn for a card of text";
    EXPECT_EQ(outside, 0u);
    ASSERT_EQ(xdotool({"key", "F12"}).status, 0);
    ASSERT_EQ(xdotool({"key", "h"}).status, 0);
    ASSERT_TRUE(grabUntil(window, same, "the frame again after H"));
    const std::string shot = inFolder("octahedron-1.png");
    const auto deadline = Clock::now() + COMMAND_TIMEOUT;
    while (errorOutput().empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(readFile(shot), readFile(inFolder("expected.png"))) << "the screenshot is not ifsrender's frame";
    EXPECT_EQ(errorOutput(), "ifsview: screenshot octahedron-1.png\n");
    ASSERT_NO_FATAL_FAILURE(quitWithEscape());
    close(viewer.stdoutFd);
    viewer.stdoutFd = -1;

    ASSERT_NO_FATAL_FAILURE(openFileWindow({"--light", "still", mesh}, window,
                                           {{"IFSVIEW_FONT", inFolder("no-such-font.ttf")}}));
    ASSERT_TRUE(grabUntil(window, same, "ifsrender's frame"));
    ASSERT_EQ(xdotool({"key", "F1"}).status, 0);
    const auto listed = Clock::now() + COMMAND_TIMEOUT;
    while (errorOutput().find("Esc") == std::string::npos && Clock::now() < listed)
        std::this_thread::sleep_for(milliseconds(50));
    const std::string errors = errorOutput();
    EXPECT_EQ(errors.rfind("ifsview: the key card cannot be drawn, the font " +
                               inFolder("no-such-font.ttf") + " (IFSVIEW_FONT) does not open; the keys:\n",
                           0),
              0u)
        << errors;
    EXPECT_TRUE(errors.ends_with(keyListText())) << errors;
    const std::optional<XwdImage> after = grab(window);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->rgb == *expected) << "something was drawn without a font";
    ASSERT_NO_FATAL_FAILURE(quitWithEscape());
}

// F frames the model as ifsrender --fit draws it, after the camera had been turned away
// too: F keeps the direction, so from the start it is --fit's frame exactly; Home then
// brings the start back.
TEST_F(ViewerTest, FFitsAsIfsrenderFitDraws) {
    const std::string mesh = meshPath("octahedron.ifs");
    const std::optional<std::vector<uint32_t>> fitted =
        ifsrenderColours({mesh, "--light", "still", "--fit"}, inFolder("fitted.png"));
    const std::optional<std::vector<uint32_t>> start =
        ifsrenderColours({mesh, "--light", "still"}, inFolder("start.png"));
    ASSERT_TRUE(fitted && start);
    ASSERT_NE(*fitted, *start);
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openFileWindow({"--light", "still", mesh}, window));
    ASSERT_TRUE(grabUntil(window, [&](const auto& rgb) { return rgb == *start; }, "the start"));
    ASSERT_EQ(xdotool({"key", "f"}).status, 0);
    EXPECT_TRUE(grabUntil(window, [&](const auto& rgb) { return rgb == *fitted; }, "--fit's frame"));
    ASSERT_EQ(xdotool({"key", "f"}).status, 0);
    std::this_thread::sleep_for(milliseconds(200));
    const std::optional<XwdImage> again = grab(window);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->rgb == *fitted) << "a second F moved the camera";
    ASSERT_EQ(xdotool({"key", "Home"}).status, 0);
    EXPECT_TRUE(grabUntil(window, [&](const auto& rgb) { return rgb == *start; }, "the start after Home"));
    ASSERT_NO_FATAL_FAILURE(quitWithEscape());
}

// Drags with the right button and with Shift and the left one pan: the window shows the
// headless frame of the camera the pan's arithmetic gives for the same pixels.
TEST_F(ViewerTest, PanDragsMatchTheHeadlessFrame) {
    const std::string mesh = meshPath("octahedron.ifs");
    struct Row {
        const char* what;
        const char* button;
        bool shift;
        int dx, dy;
    };
    const Row rows[] = {
        {"right drag", "3", false, 60, 40},
        {"middle drag", "2", false, -50, 25},
        {"shift + left drag", "1", true, -45, -30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string window;
        ASSERT_NO_FATAL_FAILURE(openFileWindow({mesh}, window));
        const std::optional<Mask> start = settledMask(window);
        ASSERT_TRUE(start);
        auto moveTo = [&](int x, int y) {
            ASSERT_EQ(xdotool({"mousemove", "--sync", "--window", window, std::to_string(x),
                               std::to_string(y)})
                          .status,
                      0);
        };
        moveTo(300, 200);
        if (row.shift) {
            ASSERT_EQ(xdotool({"keydown", "shift"}).status, 0);
        }
        ASSERT_EQ(xdotool({"mousedown", row.button}).status, 0);
        if (row.shift) {
            ASSERT_EQ(xdotool({"keyup", "shift"}).status, 0);
        }
        moveTo(300 + row.dx / 2, 200 + row.dy * 2);
        moveTo(300 + row.dx, 200 + row.dy);
        ASSERT_EQ(xdotool({"mouseup", row.button}).status, 0);
        const std::optional<Mask> panned = settledMask(window);
        ASSERT_TRUE(panned);
        const std::optional<Mask> expected = headlessMask(mesh, [&](Camera& camera) {
            MousePan pan;
            ASSERT_TRUE(meshCentre(*g_mesh, pan.centre));
            pan.start = camera;
            placePannedCamera(pan, row.dx, row.dy, SCREEN_HEIGHT, camera);
        });
        ASSERT_TRUE(expected);
        EXPECT_NE(*panned, *start) << "the drag did not move the camera";
        EXPECT_EQ(*panned, *expected) << "the window shows another camera than the pan's";
        ASSERT_NO_FATAL_FAILURE(quitWithEscape());
        close(viewer.stdoutFd);
        viewer.stdoutFd = -1;
    }
}

// F12 and P write NAME-N.png in the working folder, the next free N, never over a file
// that is there, each the PNG ifsrender writes for that camera and light; standard error
// names each file, standard output stays the console's.
TEST_F(ViewerTest, ScreenshotsAreIfsrendersFramesUnderFreeNames) {
    const std::string mesh = meshPath("octahedron.ifs");
    std::ofstream(inFolder("octahedron-1.png")) << "not mine";
    const std::optional<std::vector<uint32_t>> start =
        ifsrenderColours({mesh, "--light", "still"}, inFolder("start.png"));
    const std::optional<std::vector<uint32_t>> fitted =
        ifsrenderColours({mesh, "--light", "still", "--fit"}, inFolder("fitted.png"));
    ASSERT_TRUE(start && fitted);
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openFileWindow({"--light", "still", mesh}, window));
    ASSERT_TRUE(grabUntil(window, [&](const auto& rgb) { return rgb == *start; }, "the start"));
    ASSERT_EQ(xdotool({"key", "F12"}).status, 0);
    ASSERT_EQ(xdotool({"key", "f"}).status, 0);
    ASSERT_TRUE(grabUntil(window, [&](const auto& rgb) { return rgb == *fitted; }, "--fit's frame"));
    ASSERT_EQ(xdotool({"key", "p"}).status, 0);
    const std::string lines =
        "ifsview: screenshot octahedron-2.png\nifsview: screenshot octahedron-3.png\n";
    const auto deadline = Clock::now() + COMMAND_TIMEOUT;
    while (errorOutput().size() < lines.size() && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(errorOutput(), lines);
    EXPECT_EQ(readFile(inFolder("octahedron-1.png")), "not mine");
    EXPECT_EQ(readFile(inFolder("octahedron-2.png")), readFile(inFolder("start.png")));
    EXPECT_EQ(readFile(inFolder("octahedron-3.png")), readFile(inFolder("fitted.png")));
    ASSERT_NO_FATAL_FAILURE(quitWithEscape());
    std::string rest;
    viewer.readStdoutUntil(rest, "", COMMAND_TIMEOUT);
    EXPECT_EQ(rest, "");
}

// --light still and --light camera hold the picture, colours and all, at the headless
// first frame of the same light; --fps paces the loop as IFSVIEW_MAX_FPS does and wins
// over it, a refused value of the variable included, without its warning.
TEST_F(ViewerTest, LightAndFpsOptions) {
    struct Row {
        std::vector<std::string> args;
        const char* variable;
        LightMode light;
    };
    const Row rows[] = {
        {{"--light", "still", "--fps", "50"}, "fast", LightMode::Still},
        {{"--fps=50", "--light=camera"}, "1000", LightMode::Camera},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        std::string window;
        ASSERT_NO_FATAL_FAILURE(openWindow("octahedron", window,
                                           {{"IFSVIEW_MAX_FPS", row.variable}}, 6, 8, row.args));
        const std::optional<int> rate = framesPerSecond(window, "ifsview - octahedron - 8 triangles");
        ASSERT_TRUE(rate);
        EXPECT_GE(*rate, 40);
        EXPECT_LE(*rate, 51);

        const std::optional<std::vector<uint32_t>> expected =
            headlessColours(meshPath("octahedron.ifs"), row.light);
        ASSERT_TRUE(expected);
        for (int grab = 0; grab < 2; ++grab) {
            const std::optional<XwdImage> image = this->grab(window);
            ASSERT_TRUE(image);
            EXPECT_TRUE(image->rgb == *expected) << "grab " << grab;
            std::this_thread::sleep_for(milliseconds(200));
        }
        EXPECT_EQ(errorOutput(), "");

        ASSERT_NO_FATAL_FAILURE(quitFromWindowSilently(window));
    }
}

// A value that is not a cap is ignored with one warning line; an empty one silently.
TEST_F(ViewerTest, FrameCapValueThatIsNoCapLeavesTheLoopUnpaced) {
    struct Case {
        const char* value;
        bool warns;
    };
    const Case cases[] = {{"fast", true}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("IFSVIEW_MAX_FPS=") + c.value);
        std::string window;
        ASSERT_NO_FATAL_FAILURE(openWindow("square", window, {{"IFSVIEW_MAX_FPS", c.value}}));
        const std::optional<int> rate = framesPerSecond(window, "ifsview - square - 2 triangles");
        ASSERT_TRUE(rate);
        EXPECT_GT(*rate, 51) << "the frames are paced";

        expectOneWarningOrNone(errorOutput(), "IFSVIEW_MAX_FPS", c.warns);
        ASSERT_NO_FATAL_FAILURE(quitFromWindowSilently(window));
    }
}

// IFSVIEW_THREADS or --threads splits each frame across threads, to the one thread's
// picture; a variable that is no thread count is ignored with one warning line, and not
// read at all beside --threads.
TEST_F(ViewerTest, ThreadsDrawTheOneThreadPicture) {
    struct Case {
        const char* value;
        std::vector<std::string> args;
        bool warns;
    };
    const Case cases[] = {{"1", {}, false}, {"4", {}, false}, {"65", {}, true},
                          {"65", {"--threads", "3"}, false}};
    std::optional<Mask> oneThread;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("IFSVIEW_THREADS=") + c.value + (c.args.empty() ? "" : " --threads"));
        std::string window;
        ASSERT_NO_FATAL_FAILURE(openWindow("square", window, {{"IFSVIEW_THREADS", c.value}}, 4, 2, c.args));
        const std::optional<Mask> mask = settledMask(window);
        ASSERT_TRUE(mask);
        EXPECT_GT(countLit(*mask), 0u);
        if (!oneThread) oneThread = mask;
        EXPECT_EQ(*mask, *oneThread);

        expectOneWarningOrNone(errorOutput(), "IFSVIEW_THREADS", c.warns);
        ASSERT_NO_FATAL_FAILURE(quitFromWindowSilently(window));
    }
}

// With a FILE (or --size) the window can be resized: it opens at --size, and after xdotool
// resizes it each frame is drawn at the window's new size, the headless frame of that size
// to the pixel (the light held still, so that every frame has the first frame's colours).
TEST_F(ViewerTest, WindowResizedDrawsTheFrameOfItsNewSize) {
    const std::string mesh = meshPath("octahedron.ifs");
    startViewer(false, {}, {"--light", "still", "--size", "320x200", mesh});
    std::string output;
    ASSERT_TRUE(viewer.readStdoutUntil(output, "Press Esc to quit\n", START_TIMEOUT));
    const std::string window = findWindow();
    ASSERT_FALSE(window.empty()) << "no window appeared";

    // Grabs until the window shows the expected picture; the last grab's size otherwise.
    auto shows = [&](const std::vector<uint32_t>& expected, FrameSize size) {
        const auto deadline = Clock::now() + START_TIMEOUT;
        std::string last;
        while (Clock::now() < deadline) {
            const std::optional<XwdImage> image = grab(window);
            if (!image) return testing::AssertionFailure() << "no grab";
            if (image->width == size.width && image->height == size.height &&
                image->rgb == expected)
                return testing::AssertionSuccess();
            last = std::to_string(image->width) + "x" + std::to_string(image->height);
            std::this_thread::sleep_for(milliseconds(100));
        }
        return testing::AssertionFailure() << "the window never showed the frame of that size; "
                                           << "the last grab was " << last;
    };
    const FrameSize sizes[] = {{320, 200}, {700, 450}, {180, 600}, {641, 479}};
    for (const FrameSize size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        if (size != sizes[0]) {
            ASSERT_EQ(xdotool({"windowsize", "--sync", window, std::to_string(size.width),
                               std::to_string(size.height)})
                          .status,
                      0);
        }
        const std::optional<std::vector<uint32_t>> expected =
            headlessColoursAt(mesh, LightMode::Still, size);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(shows(*expected, size));
    }
    EXPECT_EQ(errorOutput(), "");
    ASSERT_EQ(xdotool({"windowfocus", "--sync", window}).status, 0);
    ASSERT_NO_FATAL_FAILURE(quitWithEscape());
}

// After a resize F frames the model for the window's new size and F12 writes a frame of
// that size: both as ifsrender --size draws them. A tall window makes its width the smaller
// side, which F must fill.
TEST_F(ViewerTest, FitAndScreenshotFollowTheWindowsSize) {
    const std::string mesh = meshPath("octahedron.ifs");
    const std::optional<std::vector<uint32_t>> fitted = ifsrenderColours(
        {mesh, "--light", "still", "--fit", "--size", "360x600"}, inFolder("fitted.png"));
    const std::optional<std::vector<uint32_t>> wide = ifsrenderColours(
        {mesh, "--light", "still", "--fit"}, inFolder("wide.png"));
    ASSERT_TRUE(fitted && wide);
    std::string window;
    ASSERT_NO_FATAL_FAILURE(openFileWindow({"--light", "still", mesh}, window));
    ASSERT_EQ(xdotool({"windowsize", "--sync", window, "360", "600"}).status, 0);
    ASSERT_TRUE(grabUntil(window, [&](const auto& rgb) { return rgb.size() == 360u * 600u; },
                          "the new size"));
    ASSERT_EQ(xdotool({"windowfocus", "--sync", window}).status, 0);
    ASSERT_EQ(xdotool({"key", "f"}).status, 0);
    EXPECT_TRUE(grabUntil(window, [&](const auto& rgb) { return rgb == *fitted; },
                          "ifsrender --size 360x600 --fit's frame"));
    ASSERT_EQ(xdotool({"key", "F12"}).status, 0);
    const auto deadline = Clock::now() + COMMAND_TIMEOUT;
    while (errorOutput().empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(errorOutput(), "ifsview: screenshot octahedron-1.png\n");
    EXPECT_EQ(readFile(inFolder("octahedron-1.png")), readFile(inFolder("fitted.png")));
    ASSERT_NO_FATAL_FAILURE(quitWithEscape());
}

TEST_F(ViewerTest, FailedLoadPausesAndEndsWithoutAWindow) {
    struct Case {
        const char* what;
        bool withInput;
        std::string input;
    };
    const Case cases[] = {
        {"a name that names no file", true, "missing.ifs\n"},
        {"standard input at its end", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startViewer(c.withInput);
        if (c.withInput) {
            ASSERT_TRUE(viewer.writeStdin(c.input));
            viewer.closeStdin();
        }
        std::string output;
        EXPECT_TRUE(viewer.readStdoutUntil(output, CANNOT_OPEN, START_TIMEOUT));
        EXPECT_EQ(output, "SDL initialized.\n" + PROMPT + CANNOT_OPEN);
        // Still in its pause, with no window.
        EXPECT_FALSE(hasWindow());

        const std::optional<int> status = viewer.waitExit(START_TIMEOUT);
        ASSERT_TRUE(status) << "the viewer did not end";
        EXPECT_EQ(*status, 0);
        EXPECT_GE(sinceStart().count(), 1900);
        std::string rest;
        viewer.readStdoutUntil(rest, "", COMMAND_TIMEOUT);
        EXPECT_EQ(rest, "");
        viewer.closeStdin();
        close(viewer.stdoutFd);
        viewer.stdoutFd = -1;
    }
}

// A file named on the command line opens without the prompt, from anywhere, in any
// format ifsconvert reads, and shows what the IFS file ifsconvert writes from it shows.
TEST_F(ViewerTest, FileOnTheCommandLineOpensWithoutThePrompt) {
    // Away from the origin and larger, so that only the converter's placement centres it.
    const std::string obj = "v 2 2 0\nv 6 2 0\nv 6 6 0\nv 2 6 0\nf 1 2 3 4\n";
    const std::string stl =
        "solid part\n facet normal 0 0 1\n  outer loop\n   vertex -1 -1 0\n   vertex 1 -1 0\n"
        "   vertex 1 1 0\n  endloop\n endfacet\n facet normal 0 0 1\n  outer loop\n"
        "   vertex -1 -1 0\n   vertex 1 1 0\n   vertex -1 1 0\n  endloop\n endfacet\n"
        "endsolid part\n";
    // A square facing the front of a z-up model: edge-on unless stood upright.
    const std::string zUp =
        "solid wall\n facet normal 0 -1 0\n  outer loop\n   vertex -1 0 -1\n   vertex 1 0 -1\n"
        "   vertex 1 0 1\n  endloop\n endfacet\n facet normal 0 -1 0\n  outer loop\n"
        "   vertex -1 0 -1\n   vertex 1 0 1\n   vertex -1 0 1\n  endloop\n endfacet\n"
        "endsolid wall\n";
    struct Case {
        const char* what;
        std::string file;   // relative to the viewer's working folder
        std::string bytes;  // empty: the square as IFS
        std::string name;   // the caption's and the console's
        std::vector<std::string> options;  // for the viewer and the converter alike
    };
    const Case cases[] = {
        {"an IFS file outside data/", "elsewhere/my square.ifs", "", "square", {}},
        {"an OBJ file", "models/duck.obj", obj, "duck", {}},
        {"an STL file", "part.stl", stl, "part", {}},
        {"a z-up STL file stood upright", "wall.stl", zUp, "wall", {"--up", "+z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = inFolder(c.file);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::string reference = path;
        if (c.bytes.empty()) {
            ASSERT_TRUE(writeIfsFile(path, square()));
        } else {
            std::ofstream(path, std::ios::binary) << c.bytes;
            reference = inFolder("converted.ifs");
            std::filesystem::remove(reference);
            std::vector<std::string> convert{IFSCONVERT_BINARY};
            convert.insert(convert.end(), c.options.begin(), c.options.end());
            convert.insert(convert.end(), {path, reference});
            const CommandResult converted = runCommand(convert, onDisplay(), COMMAND_TIMEOUT);
            ASSERT_EQ(converted.status, 0);
        }
        const std::vector<Mask> expected = masksForScript(reference, "-*1", 1);
        ASSERT_EQ(expected.size(), 2u);
        ASSERT_GT(countLit(expected[1]), 1000u);

        std::vector<std::string> args = c.options;
        args.push_back(c.file);
        startViewer(false, {}, args);
        std::string output;
        EXPECT_TRUE(viewer.readStdoutUntil(output, "Press Esc to quit\n", START_TIMEOUT));
        EXPECT_EQ(output, "SDL initialized.\nIFS\nverze: 1.0\nJmeno modelu: " + c.name +
                              "\nNacitam: 4 vrcholu!\nnacitam: 2 trojuhelniku!\n"
                              "Set at 32 bits-per-pixel mode\nPress Esc to quit\n");
        const std::string window = findWindow();
        ASSERT_FALSE(window.empty()) << "no window appeared";
        EXPECT_TRUE(framesPerSecond(window, "ifsview - " + c.name + " - 2 triangles"));
        const std::optional<Mask> shown = settledMask(window);
        ASSERT_TRUE(shown);
        EXPECT_TRUE(*shown == expected[1]) << "the window differs from the converted file's frame";
        ASSERT_NO_FATAL_FAILURE(quitWithEscape());
        close(viewer.stdoutFd);
        viewer.stdoutFd = -1;
    }
}

// A file that does not load ends the viewer at once: one line, status 1, no window.
TEST_F(ViewerTest, FileThatCannotLoadEndsAtOnceWithoutAWindow) {
    std::ofstream(inFolder("notes.txt")) << "plain words, nothing of a mesh in them\n";
    const struct {
        std::string file;
        std::string reason;
    } cases[] = {
        {"missing.stl", "soubor nelze otevrit (existuje?)"},
        {"notes.txt", "not an IFS file, nor a mesh in a format ifsconvert reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        startViewer(false, {}, {c.file});
        std::string output;
        viewer.readStdoutUntil(output, "", START_TIMEOUT);
        EXPECT_EQ(output, "");
        const std::optional<int> status = viewer.waitExit(START_TIMEOUT);
        ASSERT_TRUE(status) << "the viewer did not end";
        EXPECT_EQ(*status, 1);
        EXPECT_FALSE(hasWindow());
        EXPECT_EQ(errorOutput(), "ifsview: " + c.file + ": " + c.reason + "\n");
        close(viewer.stdoutFd);
        viewer.stdoutFd = -1;
    }
}

}  // namespace
