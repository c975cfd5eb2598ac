// ifsview [FILE]: opens FILE, or asks for a mesh file on the console, then flies a camera
// around it in a window.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/app.h"
#include "app/frame_rate.h"
#include "app/globals.h"
#include "app/headless.h"
#include "app/light_mode.h"
#include "app/look_options.h"
#include "app/viewer_options.h"
#include "app/viewer_threads.h"
#include "io/foreign/mesh_file.h"
#include "render/frame.h"
#include "render/parallel_frame.h"
#include "tools/common/tool_conventions.h"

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
    const FrameCap cap = options.fpsGiven ? FrameCap{options.fps, false}
                                          : parseFrameCap(std::getenv(MAX_FPS_VARIABLE));
    if (cap.refused) std::fputs(frameCapWarning(), stderr);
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
    // A file named on the command line is read before SDL starts: a foreign one is
    // imported in a child process, forked while this one has a single thread. A file
    // that fails ends the program at once, before any window.
    MeshFileLoad load;
    const auto loadFile = [&](Mesh& mesh) {
        load = loadMeshFile(mesh, options.file, options.limits, options.up);
        if (load.ok) applyLookToMesh(mesh, options.look);
        return load.ok;
    };
    if (!options.file.empty() && setupHeadlessScene(loadFile) != 0)
        return failure("ifsview", options.file, load.reason);

    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::printf("Unable to init SDL: %s\n", SDL_GetError());
        std::exit(1);
    }
    std::printf("SDL initialized.\n");
    std::atexit(SDL_Quit);

    if (!options.file.empty()) {
        std::fputs(load.readerLines.c_str(), stdout);
    } else if (setupScene() != 0) {
        std::fflush(stdout);
        SDL_Delay(2000);
        return 0;
    } else {
        applyLookToMesh(*g_mesh, options.look);
    }
    applyLookToFrames(options.look);

    // Named before it opens, so that the window is mapped with its caption.
    SDL_WM_SetCaption(windowCaption(g_mesh->name, g_mesh->triangleCount, std::nullopt).c_str(),
                      nullptr);
    g_screen = SDL_SetVideoMode(SCREEN_WIDTH, SCREEN_HEIGHT, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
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
    bool quit = false;
    while (!quit) {
        const auto frameStart = std::chrono::steady_clock::now();
        quit = drainEvents();
        advanceScene();
        if (split) {
            split->draw(g_screen);
            SDL_Flip(g_screen);
        } else {
            renderFrame(g_screen);
        }
        if (const auto perSecond = counter.frameDrawn(SDL_GetTicks())) {
            SDL_WM_SetCaption(
                windowCaption(g_mesh->name, g_mesh->triangleCount, perSecond).c_str(), nullptr);
        }
        if (cap.framesPerSecond > 0 && !quit)
            waitForFramePeriod(frameStart, framePeriod(cap.framesPerSecond));
    }
    return 0;
}
