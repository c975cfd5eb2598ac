// ifsview's command line: [OPTIONS] [FILE]. Without FILE the viewer asks on the console.
#pragma once

#include <string>

#include "app/shared/light_mode.h"
#include "app/shared/look_options.h"
#include "io/foreign/child/contained_run.h"
#include "io/foreign/up_axis.h"
#include "render/raster.h"

struct ViewerOptions {
    bool help = false;     // -h, --help: print the usage, nothing else
    bool version = false;  // --version: print the version, nothing else
    std::string file;      // FILE: opened as given; empty asks on the console
    ContainmentLimits limits;  // --max-memory, --timeout: the import of a foreign FILE
    LightMode light = LightMode::Orbit;  // --light MODE
    int fps = 0;           // --fps N: the frame cap, as IFSVIEW_MAX_FPS=N gives it; 0 unpaced
    bool fpsGiven = false;  // --fps wins over IFSVIEW_MAX_FPS
    UpAxis up = UpAxis::PlusY;  // --up AXIS: a FILE in another format turned to stand upright
    unsigned threads = 0;  // --threads N, 1 to 64; 0: not given (IFSVIEW_THREADS, or one)
    FrameSize size;        // --size WxH: the window's first size, 640 x 480 unless given
    bool sizeGiven = false;
    LookOptions look;      // --color, --shade, --crease, --point-size, --background
};

// Parses argv (argv[0] is the program). Returns "" on success, else the one line saying
// what is wrong, for usageError.
std::string parseViewerOptions(int argc, char* const argv[], ViewerOptions& options);

// The --help text: the usage line, then the lines of every option.
std::string viewerUsageText();
