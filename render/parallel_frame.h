// One frame drawn by several threads, with the same pixels and depth cells as drawFrame.
//
// The frame is split by rows, not by triangles. The threads first carry the vertices into
// camera space, each a share of them; then each sets up and shades one consecutive share of
// the triangles (in the mesh's drawing order) once, and bins every triangle that can draw
// to the bands of rows it reaches (triangle_bins.h); then each band is drawn by one thread,
// its triangles in drawing order, straight into the frame's own pixels and depth cells.
// Bands are disjoint, so no cell is written by two threads, and within its band a cell sees
// the very fragments, in the very order, that one thread drawing the whole frame gives it:
// a triangle entering a band below its top has its columns stepped there by the same
// repeated additions (edge_step.h). Still frames are painted band by band too.
#pragma once

#include <SDL.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <thread>
#include <vector>

#include "render/frame.h"
#include "render/raster.h"
#include "render/triangle_bins.h"

// The most threads one frame may be split across.
constexpr unsigned MAX_FRAME_THREADS = 64;
// A mesh is set up in shares of at least this many triangles (and at least one share), at
// most CHUNKS_PER_THREAD a thread, handed out as threads come free.
constexpr uint32_t MIN_CHUNK_TRIANGLES = 512;
constexpr unsigned CHUNKS_PER_THREAD = 4;
// Bands are a power of two rows, at least MIN_BAND_ROWS; a frame is cut into about
// BANDS_PER_THREAD bands a thread or more, handed out as threads come free, so that a thread
// whose bands hold little of the mesh takes more of them.
constexpr int32_t MIN_BAND_ROWS = 8;
constexpr int32_t BANDS_PER_THREAD = 4;

class ParallelFrame {
public:
    // threads from 1 to MAX_FRAME_THREADS; the threads beyond the first start here and
    // wait for frames until the object is destroyed. Throws std::system_error when the
    // threads cannot be had (none is left running).
    explicit ParallelFrame(unsigned threads);
    ~ParallelFrame();
    ParallelFrame(const ParallelFrame&) = delete;
    ParallelFrame& operator=(const ParallelFrame&) = delete;

    unsigned threads() const { return threadCount_; }

    // drawFrame(frame) drawn by all the threads: the same bits in the surface and in the
    // depth cells, still frames included. With one thread it is drawFrame itself.
    void draw(const FrameTarget& frame);
    // The window's frame, drawFrame(surface)'s.
    void draw(SDL_Surface* surface) { draw(windowFrame(surface)); }

    // The rows of each band for a frame of that many rows, as a power of two.
    int bandShift(int32_t height) const;

private:
    // The calling thread takes part 0 of each step, each started thread one more part.
    void drawPart(unsigned part);
    void paintStillPart(unsigned part);
    void drawBands(unsigned part);
    bool haveOwnerCells(size_t cells);

    const unsigned threadCount_;
    std::vector<TriangleBins> chunks_;  // one per share of the triangles, kept between frames
    // Per band, what the last frame drew there; where the buffers are that frame's and
    // nothing else wrote them since (areasKnown_), only that is cleared.
    std::vector<FrameArea> bandDrawn_;
    bool areasKnown_ = false;
    struct LastBands {
        bool known = false;
        const void* pixels = nullptr;
        int pitch = 0;
        const uint32_t* depthCells = nullptr;
        FrameSize size;
        int bandShift = 0;
        uint64_t epoch = 0;
    } last_;
    std::vector<uint32_t> ownCells_;    // owner cells of a drawing order, when no frame is kept
    std::barrier<> barrier_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;

    // The frame being drawn, set by draw() before the threads start on it.
    FrameTarget frame_{};
    Matrix4 translation_, rotation_;
    Vector3 lightPosition_;
    bool still_ = false;          // drawn from the kept frame
    uint32_t* owners_ = nullptr;  // the cells' owners, kept or own; null in index order unkept
    bool inDrawingOrder_ = false;
    unsigned chunkCount_ = 0;
    int bandShift_ = 3;
    unsigned bandCount_ = 0;
    // The next share and band to take, each on a cache line of its own, away from what the
    // threads read as they take them.
    alignas(64) std::atomic<unsigned> nextChunk_{0};
    alignas(64) std::atomic<unsigned> nextBand_{0};
    [[maybe_unused]] char pastTheCounters_[64 - sizeof(std::atomic<unsigned>)];
};
