// ifsview [FILE]: opens FILE, or asks for a mesh file on the console, then flies a camera
// around it in a window.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "app/shared/app.h"
#include "app/window/events.h"
#include "app/window/frame_rate.h"
#include "app/shared/globals.h"
#include "app/shared/offscreen_frame.h"
#include "app/window/key_card.h"
#include "app/window/key_card_lines.h"
#include "app/shared/light_mode.h"
#include "app/shared/look_options.h"
#include "app/window/screenshot.h"
#include "app/window/viewer_controls.h"
#include "app/window/viewer_options.h"
#include "app/window/viewer_threads.h"
#include "io/console/escaped_text.h"
#include "io/foreign/mesh_file.h"
#include "render/depth_cells.h"
#include "render/frame.h"
#include "render/parallel_frame.h"
#include "command_line/conventions.h"

namespace {

// The window asked to be of another size: the depth cells and the video mode follow, so
// that the next frame is drawn at that size. Where either cannot be had, the window keeps
// the frames of the size it had, with one line on standard error.
// A point cloud is counted by its points.
std::string meshCaption(const Mesh& mesh, std::optional<uint32_t> framesPerSecond) {
    return mesh.look.pointCloud ? windowCaption(mesh.name, mesh.vertexCount, framesPerSecond, "points")
                                : windowCaption(mesh.name, mesh.triangleCount, framesPerSecond);
}

void followWindowSize(FrameSize size, Uint32 videoFlags, DepthCells& depth) {
    const FrameSize before = depth.size();
    const std::string problem = depth.resize(size);
    SDL_Surface* screen = problem.empty() ? SDL_SetVideoMode(size.width, size.height, 32, videoFlags)
                                          : nullptr;
    if (!screen) {
        std::fprintf(stderr, "ifsview: the window cannot be %dx%d: %s\n", size.width, size.height,
                     problem.empty() ? SDL_GetError() : problem.c_str());
        depth.resize(before);
        screen = SDL_SetVideoMode(before.width, before.height, 32, videoFlags);
        if (!screen) {
            std::printf("Unable to set video: %s\n", SDL_GetError());
            std::exit(1);
        }
    }
    g_screen = screen;
    forgetFrameContents();
}

}  // namespace

int main(int argc, char* argv[]) {
    ViewerOptions options;
    const std::string problem = parseViewerOptions(argc, argv, options);
    if (!problem.empty()) return usageError("ifsview", problem);
    if (options.help) {
        std::fputs(viewerUsageText().c_str(), stdout);
        return 0;
    }
    if (options.version) return printVersion("ifsview");

    // Line-buffered even into a pipe, so that every console line appears as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    g_lightMode = options.light;
    // --fps wins over IFSVIEW_MAX_FPS, which wins over the default: 60 frames a second
    // with a FILE, none at the prompt.
    const int defaultPace = options.file.empty() ? 0 : FILE_FRAMES_PER_SECOND;
    FrameCap cap = options.fpsGiven ? FrameCap{options.fps, false}
                                    : parseFrameCap(std::getenv(MAX_FPS_VARIABLE));
    if (cap.refused) std::fputs(frameCapWarning(defaultPace).c_str(), stderr);
    if (!options.fpsGiven && cap.framesPerSecond == 0) cap.framesPerSecond = defaultPace;
    // --threads wins over IFSVIEW_THREADS, which is then not read.
    ViewerThreads threads{options.threads, false};
    if (options.threads == 0) {
        threads = parseViewerThreads(std::getenv(THREADS_VARIABLE));
        if (threads.refused) std::fputs(viewerThreadsWarning(), stderr);
    }

    if (!g_mesh || !g_camera || !g_light || !g_depthBuffer) {
        std::printf("error: nedostatek pameti\n");
        return 1;
    }
    // The frame's buffers follow the window's size, the window's own 640 x 480 at first
    // unless --size asks for another; a size that cannot fit ends the program at once.
    DepthCells depth;
    if (const std::string problem = depth.resize(options.size); !problem.empty())
        return failure("ifsview",
                       "--size " + std::to_string(options.size.width) + "x" +
                           std::to_string(options.size.height),
                       problem);
    // A file named on the command line is read before SDL starts: a foreign one is
    // imported in a child process, forked while this one has a single thread. A file
    // that fails ends the program at once, before any window.
    MeshFileLoad load;
    std::string lookWarning;
    const auto loadFile = [&](Mesh& mesh) {
        load = loadMeshFile(mesh, options.file, options.limits, options.up);
        if (load.ok) lookWarning = applyLookToMesh(mesh, options.look);
        return load.ok;
    };
    if (!options.file.empty() && setupSceneFromFile(loadFile) != 0)
        return failure("ifsview", options.file, load.reason);

    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::printf("Unable to init SDL: %s\n", SDL_GetError());
        std::exit(1);
    }
    std::printf("SDL initialized.\n");
    std::atexit(SDL_Quit);

    if (!options.file.empty()) {
        std::fputs(escapeLines(load.readerLines).c_str(), stdout);
    } else if (setupScene() != 0) {
        std::fflush(stdout);
        SDL_Delay(2000);
        return 0;
    } else {
        lookWarning = applyLookToMesh(*g_mesh, options.look);
    }
    if (!lookWarning.empty()) std::fprintf(stderr, "ifsview: %s\n", lookWarning.c_str());
    applyLookToFrames(options.look);

    // Named before it opens, so that the window is mapped with its caption.
    SDL_WM_SetCaption(meshCaption(*g_mesh, std::nullopt).c_str(), nullptr);
    // With a FILE or --size the window can be resized, and the frames follow its size; the
    // prompt's window stays 640 x 480 as it is.
    const bool resizable = !options.file.empty() || options.sizeGiven;
    const Uint32 videoFlags =
        SDL_HWSURFACE | SDL_DOUBLEBUF | (resizable ? static_cast<Uint32>(SDL_RESIZABLE) : 0u);
    g_screen = SDL_SetVideoMode(depth.size().width, depth.size().height, 32, videoFlags);
    if (!g_screen) {
        std::printf("Unable to set video: %s\n", SDL_GetError());
        std::exit(1);
    }
    std::printf("Set at %d bits-per-pixel mode\n", static_cast<int>(g_screen->format->BitsPerPixel));
    std::printf("Press Esc to quit\n");

    // More than one thread: each frame split as ifsrender --threads splits it.
    std::unique_ptr<ParallelFrame> split;
    if (threads.threads > 1) {
        try {
            split = std::make_unique<ParallelFrame>(threads.threads);
        } catch (const std::exception&) {
            std::fprintf(stderr, "ifsview: cannot start %u threads; frames are drawn on one thread\n",
                         threads.threads);
        }
    }

    FramesPerSecond counter(SDL_GetTicks());
    std::optional<uint32_t> lastRate;
    std::optional<FramePacer> pacer;
    if (cap.framesPerSecond > 0) pacer.emplace(cap.framesPerSecond, std::chrono::steady_clock::now());
    KeyCard card;
    const std::string screenshotBase = screenshotBaseName(g_mesh->name);
    uint64_t nextScreenshot = 1;
    bool quit = false;
    while (!quit) {
        FrameSize resizeTo = depth.size();
        quit = drainEvents(resizable ? &resizeTo : nullptr);
        if (resizeTo != depth.size()) followWindowSize(resizeTo, videoFlags, depth);
        const ControlRequests asked = takeControlRequests();
        for (int i = 0; i < asked.keyCardToggles; ++i) card.toggle();
        advanceScene();
        const FrameTarget frame{g_screen, depth.data(), depth.size()};
        if (split)
            split->draw(frame);
        else
            drawFrame(frame);
        // The frame as drawn, before the card goes over it.
        for (int i = 0; i < asked.screenshots; ++i) {
            const std::string said = saveScreenshot(g_screen, "", screenshotBase, nextScreenshot);
            std::fputs(escapeLines(said).c_str(), stderr);
            std::fflush(stderr);
        }
        if (card.shown())
            card.drawOver(g_screen, keyCardLines(*g_mesh, g_screen->w, g_screen->h, lastRate));
        SDL_Flip(g_screen);
        card.restore(g_screen);
        if (const auto perSecond = counter.frameDrawn(SDL_GetTicks())) {
            lastRate = perSecond;
            SDL_WM_SetCaption(meshCaption(*g_mesh, perSecond).c_str(), nullptr);
        }
        if (pacer && !quit) pacer->wait();
    }
    return 0;
}
