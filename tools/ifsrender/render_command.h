// ifsrender's command line and the run it asks for: the mesh drawn with the viewer's
// scene and loop (app/headless.h), the final frame and depth written out, or every
// K-th frame of the run as a file sequence drawn by parallel workers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/headless.h"
#include "app/light_mode.h"
#include "app/look_options.h"
#include "io/foreign/up_axis.h"
#include "app/sequence_pattern.h"
#include "io/foreign/contained_run.h"

struct RenderOptions {
    bool help = false;     // --help: print the usage, nothing else
    bool version = false;  // --version: print the version, nothing else
    std::string meshPath;
    std::string outPath;    // empty: no final frame (only with a sequence); "-" for standard output
    std::string depthPath;  // empty: no depth dump; "-" for standard output
    KeyScript script;
    uint64_t frames = 0;  // iterations to run, already defaulted from the script or the orbit
    bool sequence = false;  // --sequence: frame k's PNG to sequencePattern formatted with k
    SequencePattern sequencePattern;
    bool depthSequence = false;  // --depth-sequence: frame k's depth cells alike
    SequencePattern depthSequencePattern;
    uint64_t every = 1;  // only every K-th frame of a sequence is written
    unsigned jobs = 1;   // worker processes for a sequence, already defaulted to the CPUs
    bool fit = false;    // --fit: the starting camera moved along its view to frame the mesh
    bool orbit = false;  // --orbit: the camera set on a turntable circle for every frame
    double orbitDegrees = 0.0;
    LightMode light = LightMode::Orbit;  // --light
    UpAxis up = UpAxis::PlusY;            // --up: a foreign MESH turned so that it points up
    unsigned threads = 1;  // --threads: threads one frame of a single run is split across
    bool threadsGiven = false;  // --stats then names the threads
    FrameSize size;  // --size: every frame's, 640 x 480 unless given
    bool stats = false;
    bool verbose = false;  // the reader's lines to standard error
    ContainmentLimits limits;  // --max-memory, --timeout: the import of a foreign MESH
    LookOptions look;  // --color, --shade, --crease, --point-size, --background
};

// Parses the arguments after the program name. Returns "" on success, or one line
// saying what is wrong.
std::string parseCommandLine(const std::vector<std::string>& args, RenderOptions& options);

// The --help text.
std::string usageText();

// The whole program after its arguments are parsed: set up, run, write the outputs,
// print the stats. Errors go to standard error as one line. Returns the exit status.
int renderHeadless(const RenderOptions& options);

// The program: parse, then --help, --version or renderHeadless. Returns the exit status.
int runIfsrender(int argc, const char* const argv[]);
