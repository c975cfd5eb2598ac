// The depth cells of a frame of any size, and the memory a frame needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/raster.h"

// The bytes a frame of size needs besides the mesh: its pixels, its depth cells and the
// owner cells of a drawing order (4 bytes a pixel each).
uint64_t frameBytes(FrameSize size);

// "" when frames of size (that many at once, one in each worker) fit in the memory this
// process may have (its address-space limit and the machine's memory), else one line
// saying what they need and what there is.
std::string frameMemoryProblem(FrameSize size, unsigned frames = 1);

// The depth cells of one frame: g_depthBuffer at the window's size, cells of their own at
// any other.
class DepthCells {
public:
    // Cells for a frame of size; "" on success, else the reason (the memory check, or no
    // room when they were allocated), the cells then left as they were.
    std::string resize(FrameSize size);
    uint32_t* data() const { return cells_; }
    FrameSize size() const { return size_; }

private:
    std::vector<uint32_t> own_;
    uint32_t* cells_ = nullptr;
    FrameSize size_;
};
