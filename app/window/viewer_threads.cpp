/*
 * Turns thread-count text into a number; refused text keeps the default of one thread and sets a
 * flag.
 */
#include "app/window/viewer_threads.h"

#include <string>

#include "app/shared/key_script.h"
#include "render/parallel_frame.h"

ViewerThreads parseViewerThreads(const char* value) {
    ViewerThreads parsed;
    if (!value || !*value) return parsed;
    uint64_t number = 0;
    // The limit is checked in 64 bits before the narrowing cast, so 4294967297 is refused rather
    // than becoming 1.
    if (!parseIterationCount(value, number) || number > MAX_FRAME_THREADS) {
        parsed.refused = true;
        return parsed;
    }
    parsed.threads = static_cast<unsigned>(number);
    return parsed;
}

const char* viewerThreadsWarning() {
    return "ifsview: IFSVIEW_THREADS is not an integer from 1 to 64; frames are drawn on one thread\n";
}
