// The viewer run as a user runs it: on its own X server (Xvfb), with the mesh name on
// standard input, keys sent through xdotool and the window grabbed with xwd.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/ifs_writer.h"
#include "processes.h"
#include "xwd_image.h"

#if !defined(IFSVIEW_BINARY) || !defined(LSAN_SUPPRESSIONS)
#error "IFSVIEW_BINARY and LSAN_SUPPRESSIONS must name the viewer and the leak suppressions"
#endif

namespace {

// Generous bounds: CI may run this beside other tests on two cores, under the sanitizers.
const milliseconds START_TIMEOUT(60000);
const milliseconds COMMAND_TIMEOUT(30000);

const std::string PROMPT = "Zadej soubor s objektem *.ifs:\ndata\\";
const std::string CANNOT_OPEN = "error: soubor nelze otevrit (existuje?)\n";

// The display of the X server that this program starts; empty until it answers.
std::string g_display;

ChildOptions onDisplay() {
    ChildOptions options;
    // Under the sanitizers, X11's own start-up leaks are not the viewer's.
    options.setEnv = {{"DISPLAY", g_display},
                      {"LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS ":print_suppressions=0"}};
    options.unsetEnv = {"SDL_VIDEODRIVER"};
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

// Which pixels are not black.
using Mask = std::vector<bool>;

Mask litPixels(const XwdImage& image) {
    Mask mask(image.rgb.size());
    for (size_t i = 0; i < mask.size(); ++i) mask[i] = image.rgb[i] != 0;
    return mask;
}

size_t countLit(const Mask& mask) {
    size_t n = 0;
    for (bool lit : mask) n += lit;
    return n;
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
    }
    void TearDown() override {
        viewer.stop();
        if (HasFailure()) {
            std::string errors;
            const int fd = open((folder_ / "stderr.txt").c_str(), O_RDONLY);
            if (fd >= 0) {
                readUntil(fd, errors, "", milliseconds(1000));
                close(fd);
            }
            if (!errors.empty()) std::printf("viewer's standard error:\n%s\n", errors.c_str());
        }
        std::filesystem::remove_all(folder_);
    }

    // Starts the viewer in the test folder; standard input is a pipe, or /dev/null when
    // `withInput` is false.
    void startViewer(bool withInput) {
        ChildOptions options = onDisplay();
        options.directory = folder_.string();
        options.pipeStdin = withInput;
        options.pipeStdout = true;
        options.stderrFile = (folder_ / "stderr.txt").string();
        ASSERT_TRUE(viewer.start({IFSVIEW_BINARY}, options));
        started_ = Clock::now();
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

    bool hasWindow() {
        const std::string pid = std::to_string(viewer.pid);
        return xdotool({"search", "--onlyvisible", "--pid", pid}).status == 0;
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

    Child viewer;

private:
    std::filesystem::path folder_;
    Clock::time_point started_;
};

TEST_F(ViewerTest, ShowsTheMeshMovesWithHeldKeysAndEndsOnEscape) {
    startViewer(true);
    ASSERT_TRUE(viewer.writeStdin("square.ifs\n"));
    viewer.closeStdin();

    const std::string console = "SDL initialized.\n" + PROMPT +
                                "IFS\nverze: 1.0\nJmeno modelu: square\nNacitam: 4 vrcholu!\n"
                                "nacitam: 2 trojuhelniku!\nSet at 32 bits-per-pixel mode\n"
                                "Press Esc to quit\n";
    std::string output;
    EXPECT_TRUE(viewer.readStdoutUntil(output, "Press Esc to quit\n", START_TIMEOUT));
    ASSERT_EQ(output, console);

    const std::string window = findWindow();
    ASSERT_FALSE(window.empty()) << "no window appeared";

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

    ASSERT_EQ(xdotool({"key", "Escape"}).status, 0);
    const std::optional<int> status = viewer.waitExit(COMMAND_TIMEOUT);
    ASSERT_TRUE(status) << "Escape did not end the viewer";
    EXPECT_EQ(*status, 0);
    std::string rest;
    viewer.readStdoutUntil(rest, "", COMMAND_TIMEOUT);
    EXPECT_EQ(rest, "");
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

}  // namespace
