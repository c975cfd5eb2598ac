// One frame split across threads, with the same pixels and depth cells as drawFrame.
//
// The depth test keeps a fragment only where it is strictly nearer than the cell, so a
// cell of the whole frame ends as the nearest fragment of all triangles, coloured by the
// first triangle in index order that reaches that depth. Each thread draws one contiguous
// chunk of the triangles in order into a frame of its own (the first chunk into the
// target itself; a small mesh has fewer chunks than threads); the chunks are then merged
// cell by cell in chunk order, a later chunk taken only where it is strictly nearer,
// which is the one-thread frame exactly. The vertex transform, the clears and the merge
// are split across the threads by vertex ranges and row bands.
#pragma once

#include <SDL.h>

#include <barrier>
#include <cstdint>
#include <thread>
#include <vector>

#include "render/raster.h"

// The most threads one frame may be split across; every thread beyond the first holds
// a frame of its own (640 x 480 colour words and depth cells, 2.4 MB).
constexpr unsigned MAX_FRAME_THREADS = 64;
// A mesh is cut into at most one chunk per this many triangles (and at least one).
constexpr uint32_t MIN_CHUNK_TRIANGLES = 2048;

class ParallelFrame {
public:
    // threads from 1 to MAX_FRAME_THREADS; the threads beyond the first start here and
    // wait for frames until the object is destroyed. Throws std::bad_alloc or
    // std::system_error when the frames or the threads cannot be had (none is left running).
    explicit ParallelFrame(unsigned threads);
    ~ParallelFrame();
    ParallelFrame(const ParallelFrame&) = delete;
    ParallelFrame& operator=(const ParallelFrame&) = delete;

    unsigned threads() const { return threadCount_; }

    // drawFrame(surface) drawn by all the threads: the same bits in the surface and in
    // g_depthBuffer, still frames included. With one thread it is drawFrame itself.
    void draw(SDL_Surface* surface);

private:
    // The calling thread draws the first share of the work, each started thread one more.
    void drawPart(unsigned part);
    void paintStillPart(unsigned part);
    bool haveChunkOwners();
    void clearAndTransform(unsigned part);
    void mergeBand(unsigned part, unsigned chunkCount);

    struct ChunkFrame {
        std::vector<Uint32> pixels;
        std::vector<uint32_t> depthCells;
        // Per row, the groups of four columns first <= g < end holding every depth cell
        // written in this frame.
        struct Groups {
            uint16_t first, end;
        };
        std::vector<Groups> drawnGroups;
        std::vector<uint32_t> owners;  // when a frame is kept (still_frame.h)
    };
    static void markDrawnColumns(ChunkFrame& chunk);

    const unsigned threadCount_;
    std::vector<ChunkFrame> chunks_;  // the frames of the started threads, cleared between frames
    std::barrier<> barrier_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;

    // The frame being drawn, set by draw() before the threads start on it.
    SDL_Surface* surface_ = nullptr;
    Matrix4 translation_, rotation_;
    Vector3 lightPosition_;
    bool still_ = false;           // drawn from the kept frame
    uint32_t* owners_ = nullptr;   // the kept frame's owner cells, when this frame is kept
};
