// ifsrender's loop: the viewer's loop body driven by a key script instead of the keyboard,
// drawing into an offscreen frame instead of a window, and the frame times it measures.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/shared/key_script.h"
#include "render/frame.h"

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

