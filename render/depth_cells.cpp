/*
 * Finds the depth cells for a frame size, after comparing what the frame needs with what the
 * process may use. A resize keeps its current cells, borrows the window's shared buffer or
 * allocates its own, and only the last passes through the memory check.
 */
#include "render/depth_cells.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "render/frame.h"

namespace {

constexpr uint64_t MIB = 1024 * 1024;

// What this process may have: its address-space limit, and the machine's memory.
uint64_t usableBytes() {
    uint64_t usable = UINT64_MAX;
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        usable = static_cast<uint64_t>(limit.rlim_cur);
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        usable = std::min(usable, static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize));
    return usable;
}

}  // namespace

uint64_t frameBytes(FrameSize size) {
    return 12 * static_cast<uint64_t>(size.cells());
}

std::string frameMemoryProblem(FrameSize size, unsigned frames) {
    const uint64_t needed = frameBytes(size) * std::max(frames, 1u), usable = usableBytes();
    if (needed < usable) return "";
    // The need is rounded up and the allowance down: 10.5 MiB reads as 11 when needed and as 10
    // when available.
    return (frames > 1 ? std::to_string(frames) + " frames at once need " : "the frame needs ") +
           std::to_string((needed + MIB - 1) / MIB) + " MiB of memory, and this process may have " +
           std::to_string(usable / MIB) + " MiB";
}

std::string DepthCells::resize(FrameSize size) {
    // The same size again keeps the contents too: only newly allocated cells are set to
    // DEPTH_CLEAR here.
    if (cells_ && size == size_) return "";
    if (size == WINDOW_FRAME_SIZE && g_depthBuffer) {
        own_ = {};
        cells_ = g_depthBuffer;
        size_ = size;
        return "";
    }
    const std::string problem = frameMemoryProblem(size);
    if (!problem.empty()) return problem;
    try {
        // Built aside and then swapped in, so a failed allocation leaves own_, and the pointer
        // into it, untouched.
        std::vector<uint32_t> cells(size.cells(), DEPTH_CLEAR);
        own_.swap(cells);
    } catch (const std::bad_alloc&) {
        return "no room for the frame's depth cells";
    }
    cells_ = own_.data();
    size_ = size;
    return "";
}
