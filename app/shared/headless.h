// Headless rendering: the viewer's loop body driven by a key script instead of the
// keyboard, drawing into an offscreen surface instead of a window.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/shared/key_script.h"
#include "app/shared/key_script_cursor.h"
#include "render/depth_cells.h"
#include "render/frame.h"

// The 32-bit software surface of size (the window's by default) that frames are drawn into
// (null when SDL cannot make one). The caller frees it with SDL_FreeSurface.
SDL_Surface* createOffscreenSurface(FrameSize size = WINDOW_FRAME_SIZE);

// A frame of any size drawn away from any window: a surface of its size and its depth
// cells (g_depthBuffer at the window's size).
class OffscreenFrame {
public:
    OffscreenFrame() = default;
    ~OffscreenFrame();
    OffscreenFrame(const OffscreenFrame&) = delete;
    OffscreenFrame& operator=(const OffscreenFrame&) = delete;

    // Makes the frame, its memory checked first; "" on success, else the one-line reason.
    std::string create(FrameSize size);
    FrameTarget target() const { return {surface_, depth_.data(), depth_.size()}; }
    SDL_Surface* surface() const { return surface_; }
    FrameSize size() const { return depth_.size(); }

private:
    SDL_Surface* surface_ = nullptr;
    DepthCells depth_;
};

// One frame of g_mesh from g_camera, lit by g_light, into the frame, as the viewer draws
// its window's frames (drawFrame).
void drawOffscreenFrame(const OffscreenFrame& frame);

// The viewer's scene set-up for a mesh file given as is: the scene objects back to
// their state at start, camera and light placed, the mesh read (its messages go to
// standard output) and scaled by 100. 0 on success, -1 when the mesh cannot be loaded.
int setupHeadlessScene(const char* meshPath);
// The same with the reader's messages sent to console.
int setupHeadlessScene(const char* meshPath, FILE* console);

class Mesh;
// The same with the mesh read by loadMesh (true when it loaded).
int setupHeadlessScene(const std::function<bool(Mesh& mesh)>& loadMesh);

struct Orbit;
class ParallelFrame;

// Called after each frame is drawn, with the number of frames drawn so far (from 1).
using FrameObserver = std::function<void(uint64_t frame)>;

// Runs frames iterations of the viewer's loop body with the script's keys: hold the
// iteration's keys, advanceScene, drawFrame into the frame (whose surface becomes g_screen), then
// the observer if one is given. With an orbit, the camera of iteration k is set by
// placeOrbitCamera(k) after its keys. Returns the milliseconds each drawFrame call took
// (the observer is not timed). With parallel, each frame is drawn by parallel->draw
// instead of drawFrame. With still, each frame's entry tells whether it was a still frame
// (render/still_frame.h). The key table is cleared after.
std::vector<double> runScriptedLoop(const KeyScript& script, uint64_t frames,
                                    const FrameTarget& frame,
                                    const FrameObserver& afterFrame = nullptr,
                                    const Orbit* orbit = nullptr,
                                    ParallelFrame* parallel = nullptr,
                                    std::vector<bool>* still = nullptr);
// The same into the window's frame of the surface.
inline std::vector<double> runScriptedLoop(const KeyScript& script, uint64_t frames,
                                           SDL_Surface* surface,
                                           const FrameObserver& afterFrame = nullptr,
                                           const Orbit* orbit = nullptr,
                                           ParallelFrame* parallel = nullptr,
                                           std::vector<bool>* still = nullptr) {
    return runScriptedLoop(script, frames, windowFrame(surface), afterFrame, orbit, parallel,
                           still);
}

struct FrameStats {
    uint64_t frames = 0;
    double medianMs = 0.0;  // the mean of the two middle values for an even count
    double minMs = 0.0;
    double meanMs = 0.0;
};

FrameStats summarizeFrameTimes(const std::vector<double>& milliseconds);

// "frames=N median_ms=X min_ms=X mean_ms=X" with three decimals, no line end.
std::string formatFrameStats(const FrameStats& stats);
// Where some of the frames were still frames (still[i] for frame i), " moving_frames=N
// moving_median_ms=X still_frames=N still_median_ms=X", so that frames that reuse the last
// one are never taken for drawing speed; "" when every frame moved.
std::string formatMovingAndStill(const std::vector<double>& milliseconds,
                                 const std::vector<bool>& still);

// The surface's pixels as RGB rows from the top, each colour read back with SDL_GetRGB.
std::vector<unsigned char> readSurfaceRgb(SDL_Surface* surface);
// The frame's pixels alike (the top left of its surface, of the frame's size).
std::vector<unsigned char> readFrameRgb(const FrameTarget& frame);

// The surface as a PNG file. Returns "" on success, or the reason it could not be written.
std::string writePngFile(const std::string& path, SDL_Surface* surface);
