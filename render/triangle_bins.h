// Triangles set up once and sorted into bands of rows, for a frame drawn by several threads
// at once: each band's triangles, in drawing order, are drawn by one thread into that band's
// rows alone (parallel_frame.h).
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What the row walk of a triangle needs: its top and middle corners, the slopes of its
// three edges (0 for an edge without height, which is never stepped through a row), the
// reciprocals of the corner depths and of the edge heights, and its rows (screenEnd: the
// end of its rows within those drawn).
struct WalkSetUp {
    double x0, y0, x1, y1;
    double s02, s01, s12;
    double w0, w1, w2;
    double r02, r01, r12;
    int64_t firstRow, middleRow, screenEnd;
};

// A triangle set up for its walk over the whole frame, with its colour and its index in
// the mesh (the owner of the cells it writes): a WalkSetUp in two cache lines, its rows as
// 32-bit numbers (the middle row held to one past the end of its rows, which walks alike).
struct alignas(64) BinnedTriangle {
    double x0, y0, x1, y1;
    double s02, s01, s12;
    double w0, w1, w2;
    double r02, r01, r12;
    int32_t firstRow, middleRow, screenEnd;
    Uint32 colour;
    uint32_t meshIndex;

    static BinnedTriangle of(const WalkSetUp& w, Uint32 colour, uint32_t meshIndex) {
        return {w.x0, w.y0, w.x1, w.y1, w.s02, w.s01, w.s12, w.w0, w.w1, w.w2, w.r02, w.r01,
                w.r12, static_cast<int32_t>(w.firstRow),
                static_cast<int32_t>(std::min(w.middleRow, w.screenEnd + 1)),
                static_cast<int32_t>(w.screenEnd), colour, meshIndex};
    }
    // Its walk, its rows ending at end at the latest.
    WalkSetUp walk(int64_t end) const {
        return {x0, y0, x1, y1, s02, s01, s12, w0, w1, w2, r02, r01, r12, firstRow, middleRow,
                std::min<int64_t>(screenEnd, end)};
    }
};
static_assert(sizeof(BinnedTriangle) == 128);

// A smooth triangle's edges' greys (raster_smooth.inc): the top and middle corners' greys
// and the slopes of the long and the two short edges.
struct CornerGreys {
    double g0, g1, dLong, dUpper, dLower;
};

// One consecutive share of a mesh's triangles (in its drawing order): those that can draw,
// set up and shaded in that order, and for each band of 2^bandShift rows the positions in
// triangles of those whose rows reach it, in order. Kept from frame to frame so that their
// storage is reused; each share in storage of its own (and on cache lines of its own), as
// the threads that fill neighbouring shares write at every triangle.
struct alignas(64) TriangleBins {
    std::unique_ptr<BinnedTriangle[]> triangles;  // count of them, room for capacity
    uint32_t count = 0, capacity = 0;
    std::vector<std::vector<uint32_t>> bands;     // per band, positions in triangles
    int bandShift = 0;
    // For a mesh drawn smooth: each triangle's corners' greys at its position in triangles
    // (room for as many), and the triangle's colour is the colour its greys tint (not a
    // pixel word).
    bool smooth = false;
    std::vector<CornerGreys> greys;

    // Empty, with room for at most most triangles in bandCount bands.
    void clear(uint32_t most, size_t bandCount, int shift) {
        if (capacity < most) {
            triangles.reset(new BinnedTriangle[most]);
            capacity = most;
        }
        count = 0;
        smooth = false;
        if (bands.size() != bandCount) bands.resize(bandCount);
        for (std::vector<uint32_t>& band : bands) band.clear();
        bandShift = shift;
    }
    // A triangle takes the next place in triangles (written there later), and joins the
    // bands of its rows first <= y < end (all in the frame).
    void bin(int64_t first, int64_t end) {
        const uint32_t position = count++;
        const int64_t last = (end - 1) >> bandShift;
        for (int64_t band = first >> bandShift; band <= last; ++band)
            bands[static_cast<size_t>(band)].push_back(position);
    }
    size_t bandCount() const { return bands.size(); }
};
