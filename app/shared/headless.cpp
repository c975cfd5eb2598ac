/*
 * Draws the scene into memory: it prepares a surface with depth cells, resets and loads the shared
 * scene objects, plays a key script while timing each frame, and turns pixels and times into PNG
 * files and text. An OffscreenFrame owns its surface, while g_screen merely borrows it during and
 * after the loop. The set-up has to precede the loop, because it resets the camera, light and keys
 * that the loop goes on to change.
 */
#include "app/shared/headless.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/shared/app.h"
#include "app/shared/globals.h"
#include "app/shared/key_script_cursor.h"
#include "app/shared/light_mode.h"
#include "app/shared/orbit.h"
#include "io/ifs/ifs_reader.h"
#include "io/output/output_file.h"
#include "io/output/png_writer.h"
#include "render/drawing_order.h"
#include "render/frame.h"
#include "render/parallel_frame.h"
#include "render/pixels.h"
#include "render/still_frame.h"

SDL_Surface* createOffscreenSurface(FrameSize size) {
    return SDL_CreateRGBSurface(SDL_SWSURFACE, size.width, size.height, 32, 0x00FF0000,
                                0x0000FF00, 0x000000FF, 0);
}

OffscreenFrame::~OffscreenFrame() {
    // Cleared only when it points at this surface; another frame's surface may be the current one
    // by now.
    if (g_screen == surface_) g_screen = nullptr;
    if (surface_) SDL_FreeSurface(surface_);
}

// Can be called again for a new size. The new surface and cells are obtained before the old
// surface is freed, so a failure leaves the old surface in place.
std::string OffscreenFrame::create(FrameSize size) {
    const std::string problem = frameMemoryProblem(size);
    if (!problem.empty()) return problem;
    SDL_Surface* surface = createOffscreenSurface(size);
    if (!surface) return std::string("cannot create the frame surface: ") + SDL_GetError();
    const std::string noCells = depth_.resize(size);
    if (!noCells.empty()) {
        // Nothing owns the new surface yet, so it has to be freed by hand here.
        SDL_FreeSurface(surface);
        return noCells;
    }
    if (surface_) {
        if (g_screen == surface_) g_screen = nullptr;
        SDL_FreeSurface(surface_);
    }
    surface_ = surface;
    return "";
}

void drawOffscreenFrame(const OffscreenFrame& frame) {
    drawFrame(frame.target());
}

int setupHeadlessScene(const char* meshPath) {
    return setupHeadlessScene(meshPath, stdout);
}

int setupHeadlessScene(const char* meshPath, FILE* console) {
    return setupHeadlessScene(
        [&](Mesh& mesh) { return loadIfsFile(mesh, meshPath, console) == 0; });
}

// The other overloads end up here, differing only in how loadMesh reads the mesh. It is called on
// a released mesh at scale 1, with camera and light already placed.
int setupHeadlessScene(const std::function<bool(Mesh& mesh)>& loadMesh) {
    // Back to the state the objects have at start, so that every run in one process
    // begins like a fresh viewer: in particular the light's angle starts from 0 again.
    *g_camera = Camera{};
    *g_light = OrbitLight{};
    g_mesh->release();
    g_mesh->position = {0.0, 0.0, 0.0};
    g_mesh->scale = 1.0;
    std::memset(g_keys, 0, sizeof g_keys);

    placeCameraAndLight();
    // Switched off while the mesh changes, and left off when the load fails, since the early
    // return skips the call that allows still frames again.
    allowStillFrames(false);
    if (!loadMesh(*g_mesh)) return -1;
    g_mesh->setScale(100.0);
    // Runs after the scaling, so that the order is chosen for the mesh as it will be drawn.
    chooseDrawingOrder(*g_mesh);
    // The mesh stays as it is from here on.
    allowStillFrames(true);
    return 0;
}

// orbit, parallel and still may each be null, meaning no turntable, drawing by drawFrame, and no
// record of still frames.
std::vector<double> runScriptedLoop(const KeyScript& script, uint64_t frames,
                                    const FrameTarget& frame, const FrameObserver& afterFrame,
                                    const Orbit* orbit, ParallelFrame* parallel,
                                    std::vector<bool>* still) {
    g_screen = frame.surface;
    std::vector<double> milliseconds;
    milliseconds.reserve(std::min(frames, MAX_FRAMES));
    KeyScriptCursor keys(script);
    for (uint64_t i = 0; i < frames; ++i) {
        stepScriptedScene(keys);
        if (orbit) {
            // Frame 0 is the starting position, so the first frame drawn is already one turn on:
            // at 2 degrees per frame it shows 2, the next 4. This overrides where the keys put the
            // camera, and the light has to follow again afterwards.
            placeOrbitCamera(*orbit, i + 1, *g_camera);
            lightFollowsCamera();
        }
        const auto start = std::chrono::steady_clock::now();
        if (parallel)
            parallel->draw(frame);
        else
            drawFrame(frame);
        const auto end = std::chrono::steady_clock::now();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        // Asked right after the draw, while the answer still belongs to this frame, so that
        // still[i] matches milliseconds[i].
        if (still) still->push_back(lastFrameWasStill());
        if (afterFrame) afterFrame(i + 1);
    }
    holdKeys({});
    return milliseconds;
}

FrameStats summarizeFrameTimes(const std::vector<double>& milliseconds) {
    FrameStats stats;
    stats.frames = milliseconds.size();
    if (milliseconds.empty()) return stats;
    std::vector<double> sorted = milliseconds;
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    // An odd count has one middle value: 5, 1, 3 sort to 1, 3, 5 and give 3.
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

std::vector<unsigned char> readSurfaceRgb(SDL_Surface* surface) {
    // The depth cells are null because only colours are read.
    return readFrameRgb({surface, nullptr, {surface->w, surface->h}});
}

// Packs three bytes per pixel, row by row without padding. In a frame 640 wide, pixel (2, 1)
// starts at byte 3 * (640 + 2) = 1926.
std::vector<unsigned char> readFrameRgb(const FrameTarget& frame) {
    SDL_Surface* surface = frame.surface;
    const size_t width = static_cast<size_t>(frame.size.width);
    std::vector<unsigned char> rgb(3 * width * static_cast<size_t>(frame.size.height));
    lockSurface(surface);
    for (int y = 0; y < frame.size.height; ++y) {
        for (int x = 0; x < frame.size.width; ++x) {
            unsigned char* p = &rgb[3 * (static_cast<size_t>(y) * width + static_cast<size_t>(x))];
            getPixel(surface, x, y, &p[0], &p[1], &p[2]);
        }
    }
    unlockSurface(surface);
    return rgb;
}

std::string writePngFile(const std::string& path, SDL_Surface* surface) {
    const std::vector<unsigned char> rgb = readSurfaceRgb(surface);
    std::string png, reason;
    if (!encodePng(rgb.data(), surface->w, surface->h, png, reason)) return reason;
    OutputError error;
    if (!writeOutputFile(path, png, {}, error)) return error.path + ": " + error.reason;
    return "";
}

// Times 10, 1, 12 with only the second frame still give a moving median of 11 and a still median
// of 1. The text starts with a blank so that it can follow other statistics on one line, and is
// empty when no frame was still.
std::string formatMovingAndStill(const std::vector<double>& milliseconds,
                                 const std::vector<bool>& still) {
    std::vector<double> moving, kept;
    // A frame without an entry in still counts as moving.
    for (size_t i = 0; i < milliseconds.size(); ++i)
        (i < still.size() && still[i] ? kept : moving).push_back(milliseconds[i]);
    if (kept.empty()) return "";
    char text[160];
    std::snprintf(text, sizeof text, " moving_frames=%llu moving_median_ms=%.3f still_frames=%llu still_median_ms=%.3f",
                  static_cast<unsigned long long>(moving.size()), summarizeFrameTimes(moving).medianMs,
                  static_cast<unsigned long long>(kept.size()), summarizeFrameTimes(kept).medianMs);
    return text;
}
