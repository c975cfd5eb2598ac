/*
 * Steps the scene through a key script, draws each frame with the clock around the drawing alone,
 * and boils the times down to text. The loop works on shared globals: g_screen, g_camera and the
 * key table. Its vector of milliseconds goes to summarizeFrameTimes, whose result formatFrameStats
 * prints, while formatMovingAndStill splits the same vector by the flags the loop collected in the
 * same order.
 */
#include "tools/ifsrender/scripted_loop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/shared/globals.h"
#include "app/shared/key_script_cursor.h"
#include "app/shared/light_mode.h"
#include "app/shared/orbit.h"
#include "render/parallel_frame.h"
#include "render/still_frame.h"

std::vector<double> runScriptedLoop(const KeyScript& script, uint64_t frames,
                                    const FrameTarget& frame, const FrameObserver& afterFrame,
                                    const Orbit* orbit, ParallelFrame* parallel,
                                    std::vector<bool>* still) {
    // This still points at the frame's surface after the loop returns, so a caller that frees the
    // surface has to reset g_screen itself.
    g_screen = frame.surface;
    std::vector<double> milliseconds;
    milliseconds.reserve(std::min(frames, MAX_FRAMES));
    KeyScriptCursor keys(script);
    for (uint64_t i = 0; i < frames; ++i) {
        stepScriptedScene(keys);
        // The orbit comes after the step, so its camera replaces whatever the keys did, and the
        // light is moved once that camera is in place. The first frame gets position 1, not 0.
        if (orbit) {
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
        // The flag is appended, so a caller must pass an empty vector for entry i to belong to
        // milliseconds[i].
        if (still) still->push_back(lastFrameWasStill());
        if (afterFrame) afterFrame(i + 1);
    }
    holdKeys({});
    return milliseconds;
}

FrameStats summarizeFrameTimes(const std::vector<double>& milliseconds) {
    FrameStats stats;
    stats.frames = milliseconds.size();
    // Without this return an empty run would read before the start of sorted and divide by zero;
    // the stats stay at zero instead.
    if (milliseconds.empty()) return stats;
    std::vector<double> sorted = milliseconds;
    std::sort(sorted.begin(), sorted.end());
    // For 1, 2, 4, 9 the middle is 2 and the median (2 + 4) / 2 = 3; for three values it is
    // sorted[1].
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


std::string formatMovingAndStill(const std::vector<double>& milliseconds,
                                 const std::vector<bool>& still) {
    std::vector<double> moving, kept;
    // A frame without a flag counts as moving; the size is tested first so that a short still
    // vector is not read past its end.
    for (size_t i = 0; i < milliseconds.size(); ++i)
        (i < still.size() && still[i] ? kept : moving).push_back(milliseconds[i]);
    if (kept.empty()) return "";
    char text[160];
    std::snprintf(text, sizeof text, " moving_frames=%llu moving_median_ms=%.3f still_frames=%llu still_median_ms=%.3f",
                  static_cast<unsigned long long>(moving.size()), summarizeFrameTimes(moving).medianMs,
                  static_cast<unsigned long long>(kept.size()), summarizeFrameTimes(kept).medianMs);
    return text;
}
