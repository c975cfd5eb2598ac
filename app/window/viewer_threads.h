// How many threads the viewer draws each frame with: IFSVIEW_THREADS, or --threads, which
// wins. One thread is the viewer's own loop; more split each frame as ifsrender --threads
// does, to the same pixels and depth cells.
#pragma once

constexpr const char* THREADS_VARIABLE = "IFSVIEW_THREADS";

struct ViewerThreads {
    unsigned threads = 1;
    bool refused = false;  // a value was given that is not an integer from 1 to 64
};

// Reads a value: null or empty gives one thread; decimal digits only, 1 to
// MAX_FRAME_THREADS.
ViewerThreads parseViewerThreads(const char* value);

// The line printed on standard error for a refused IFSVIEW_THREADS.
const char* viewerThreadsWarning();
