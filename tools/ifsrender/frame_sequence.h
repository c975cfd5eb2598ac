// Frame sequences: frames 1..N of a key script's run, every K-th of them handed to a
// writer, drawn in one process or by several worker processes at once.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/shared/key_script.h"
#include "app/shared/orbit.h"
#include "tools/ifsrender/scripted_loop.h"

// Called with each kept frame: its number k (from 1), the surface it was drawn into and
// its depth cells (the run's size of them), exactly what runScriptedLoop over k iterations
// leaves.
// Returns "" or the reason it failed, one line. With more than one job it runs in a
// worker process, so what it changes in memory is lost: it must leave its results in
// files (each written atomically, so that a stopped worker leaves no half-written one).
using SequenceWriter =
    std::function<std::string(uint64_t frame, SDL_Surface* surface, const uint32_t* depthCells)>;

// Called in the calling process as frames are done.
using SequenceProgressCallback = std::function<void(uint64_t done, uint64_t total)>;

// More workers than this are refused by the command line and never started here.
constexpr unsigned MAX_SEQUENCE_JOBS = 1024;

struct SequenceRun {
    KeyScript script;
    uint64_t frames = 0;  // iterations N
    uint64_t every = 1;   // K: the frames kept are K, 2K, ... up to N, nothing else
    unsigned jobs = 1;    // worker processes, at most the kept frames and MAX_SEQUENCE_JOBS;
                          // 1 (or 0) draws in the calling process
    // With an orbit, the camera of every kept frame k is set by placeOrbitCamera(k) after
    // the iteration's keys, so keys do not move it.
    const Orbit* orbit = nullptr;
    FrameSize size;  // every frame's
};

// The number of frames kept: the multiples of every up to frames.
uint64_t keptFrameCount(uint64_t frames, uint64_t every);

// Runs the sequence from the scene as it is now (setupSceneFromFile done, no frame
// drawn). Returns "" when every kept frame was written, else one line: the first
// failure; the other workers are then stopped and every worker is reaped.
//
// Workers are forked after the mesh is loaded and share its arrays copy-on-write. Each
// computes the camera and light of every iteration up to its last frame (the loop's key
// and light steps, cheap) and draws only the kept frames j = w+1, w+1+jobs, ... (round
// robin, which keeps workers even when frames cost unequally along a flight). Peak
// memory: the caller's process plus, per worker, its own copy of the pages it writes:
// the camera-space vertices (24 bytes a vertex), the depth buffer and the surface
// (1.2 MB each at 640 x 480, 4 bytes a pixel), and what the writer needs for one frame (the
// PNG bytes).
//
// With one job the scene's globals are left as the last kept frame left them; with
// more, the caller's scene is not changed. g_keys is cleared in both cases.
std::string renderFrameSequence(const SequenceRun& run, const SequenceWriter& write,
                                const SequenceProgressCallback& progress = nullptr);
