/*
 * Checks a thread count given as text, digit by digit, and tells an absent value from a refused
 * one.
 */
#include "app/viewer_threads.h"

#include "render/parallel_frame.h"

ViewerThreads parseViewerThreads(const char* value) {
    ViewerThreads parsed;
    if (!value || !*value) return parsed;
    unsigned number = 0;
    for (const char* c = value; *c; ++c) {
        // Testing the limit after each digit stops a long number before it can overflow.
        if (*c < '0' || *c > '9' || (number = number * 10 + (*c - '0')) > MAX_FRAME_THREADS) {
            parsed.refused = true;
            return parsed;
        }
    }
    if (number < 1) {
        parsed.refused = true;
        return parsed;
    }
    parsed.threads = number;
    return parsed;
}

const char* viewerThreadsWarning() {
    return "ifsview: IFSVIEW_THREADS is not an integer from 1 to 64; frames are drawn on one thread\n";
}
