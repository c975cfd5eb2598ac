// ifsrender's command line and the run it asks for: the mesh drawn with the viewer's
// scene and loop (scripted_loop.h), the final frame and depth written out, or every
// K-th frame of the run as a file sequence drawn by parallel workers.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/shared/key_script.h"
#include "app/shared/light_mode.h"
#include "app/shared/look_options.h"
#include "app/shared/view_direction.h"
#include "io/foreign/child/contained_run.h"
#include "io/foreign/up_axis.h"
#include "render/raster.h"
#include "tools/ifsrender/sequence_pattern.h"

// Thumbnails are made of files up to this size, as desktop thumbnailers cap their inputs.
constexpr uint64_t DEFAULT_MAX_SIZE_MIB = 100;
constexpr uint64_t MAX_MAX_SIZE_MIB = 1048576;
// A thumbnail's sides, and the side its supersampled frame stays within by default.
constexpr int MIN_THUMBNAIL_SIZE = MIN_FRAME_SIDE;
constexpr int MAX_THUMBNAIL_SIZE = MAX_FRAME_SIDE;
constexpr int THUMBNAIL_SAMPLED_SIDE = 2048;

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

    // The picture: where the camera looks from, samples per pixel, what nothing drew.
    bool viewGiven = false;  // --view: the starting camera looks from there
    ViewDirection view;
    int supersample = 1;      // --supersample K: K x K samples averaged into each pixel
    bool transparent = false;  // --background transparent: RGBA, alpha 0 where nothing drew

    // --thumbnail SIZE IN OUT, or --thumbnail SIZE --out-dir DIR FILE...
    bool thumbnail = false;
    int thumbnailSize = 0;
    std::vector<std::string> thumbnailInputs;  // IN, or the batch's FILEs, as given
    std::string outDir;                        // the batch's folder; empty for one IN OUT
    uint64_t maxSizeMiB = DEFAULT_MAX_SIZE_MIB;  // --max-size: larger inputs are refused
};

// Parses the arguments after the program name. Returns "" on success, or one line
// saying what is wrong.
std::string parseCommandLine(const std::vector<std::string>& args, RenderOptions& options);

// The --help text.
std::string usageText();

// The whole program after its arguments are parsed: set up, run, write the outputs,
// print the stats. Errors go to standard error as one line. Returns the exit status.
int renderHeadless(const RenderOptions& options);

// The frame as a PNG: the surface's pixels read back as they are (8-bit RGB), or reduced
// by supersample and with alpha as render/frame_image.h says.
bool encodeFramePng(SDL_Surface* surface, const uint32_t* depthCells, size_t depthRowLength,
                    int supersample, bool transparent, std::string& png, std::string& error);

// The size of the frames drawn: --size, each side times --supersample.
FrameSize drawnFrameSize(const RenderOptions& options);

// The starting camera as --view and --fit ask for it, after the mesh is loaded, the fit
// for a picture of that size (whatever --supersample draws, so that the camera is the
// same for every K). Returns "" or the reason it cannot be placed.
std::string startingView(const RenderOptions& options, FrameSize picture);

// The processors this process may run on (its affinity mask, as nproc counts them), at
// most MAX_SEQUENCE_JOBS.
unsigned usableProcessors();

// The program: parse, then --help, --version or renderHeadless. Returns the exit status.
int runIfsrender(int argc, const char* const argv[]);
