// One frame drawn by several threads, with the same pixels and depth cells as drawFrame.
//
// The frame is split by rows, not by triangles. The threads first set up and shade the
// triangles once, in consecutive shares (in the mesh's drawing order), their corners
// carried into camera space as they are read (a smooth mesh's camera-space vertices and
// shade points are made first, in a step of their own), and bin every triangle that can
// draw to the bands of rows it reaches (triangle_bins.h); then each band is drawn by one
// thread, its triangles in drawing order, straight into the frame's own pixels and depth
// cells.
// Bands are disjoint, so no cell is written by two threads, and within its band a cell sees
// the very fragments, in the very order, that one thread drawing the whole frame gives it:
// a triangle entering a band below its top has its columns stepped there by the same
// repeated additions (edge_step.h). Still frames are painted band by band too.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "render/frame.h"
#include "render/raster.h"
#include "render/triangle_bins.h"

// The most threads one frame may be split across.
constexpr unsigned MAX_FRAME_THREADS = 64;
// A mesh is set up in shares of at least this many triangles (and at least one share), at
// most CHUNKS_PER_THREAD a thread, dealt to the threads alike frame after frame.
constexpr uint32_t MIN_CHUNK_TRIANGLES = 512;
constexpr unsigned CHUNKS_PER_THREAD = 4;
// The vertices are carried into camera space in shares of at least this many, at most
// one a thread.
constexpr uint32_t MIN_SHARE_VERTICES = 2048;
// Bands are a power of two rows, at least MIN_BAND_ROWS; a frame is cut into about
// BANDS_PER_THREAD bands a thread or more, so that a thread whose bands hold little of the
// mesh takes more of them, from the other threads' lists.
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
    // A frame's work is numbered items in steps: a moving frame's preparation (a smooth
    // mesh's camera-space vertices and shade points, which its set-up reads; nothing for a
    // flat mesh), its set-up shares (with a flat mesh's shares of the camera-space
    // vertices, which only a point cloud's bands read) and its bands; a still frame's
    // shading shares and painting shares. An item starts only when every item of
    // the steps before it is done. Each step's items are dealt to the threads alike from
    // frame to frame, so that a thread finds in its caches the vertices, bins and rows it
    // had the frame before; a thread takes its own items first, then, with none left,
    // those of others from the back of their lists. A thread that wakes late or is held up
    // elsewhere delays nobody: it finds its items taken.
    enum Step : unsigned { PREPARE, SET_UP, BANDS, STILL_SHADE = 0, STILL_PAINT = 1 };
    static constexpr unsigned STEPS = 3;
    // What a thread was dealt, on cache lines of its own.
    struct alignas(64) Dealt {
        // Per step, the positions in the step's order left to the thread, as
        // front << 32 | back: front <= position < back.
        std::atomic<uint64_t> left[STEPS];
        // Set when there are items for the thread, which sleeps on it between frames.
        std::atomic<uint32_t> wake{0};
    };
    // Deals the items of order_[s] in step s, each thread's list of them from
    // dealtEnd_[s][part - 1] (0 for the first) to dealtEnd_[s][part], and takes them with
    // the other threads until every one is done.
    void runSteps();
    // Takes items as thread part until none is left in any step.
    void takeItems(unsigned part);
    bool takeItem(unsigned part, unsigned step, uint32_t& item);
    void runItem(unsigned step, uint32_t item);
    // Waits until at least count items are done.
    void waitForDone(uint32_t count);
    void wake(unsigned part);
    void workerLoop(unsigned part);
    void stopWorkers();
    void runFrameSteps();
    void drawBand(unsigned band);
    bool haveOwnerCells(size_t cells);

    const unsigned threadCount_;
    std::unique_ptr<Dealt[]> dealt_;    // per thread, the calling thread's first
    std::vector<TriangleBins> chunks_;  // one per share of the triangles, kept between frames
    // Per band, what the last frame drew there; where the buffers are that frame's and
    // nothing else wrote them since (areasKnown_), only that is cleared.
    std::vector<FrameArea> bandDrawn_;
    bool areasKnown_ = false;
    struct LastBands {
        bool known = false;
        FrameBuffers buffers;
        int bandShift = 0;
        uint64_t epoch = 0;
    } last_;
    std::vector<uint32_t> ownCells_;    // owner cells of a drawing order, when no frame is kept
    std::vector<std::thread> workers_;

    // The frame being drawn, set by draw() before the threads start on it.
    FrameTarget frame_{};
    Matrix4 translation_, rotation_;
    Vector3 lightPosition_;
    bool still_ = false;          // drawn from the kept frame
    uint32_t* owners_ = nullptr;  // the cells' owners, kept or own; null in index order unkept
    bool inDrawingOrder_ = false;
    unsigned chunkCount_ = 0;
    unsigned transformShares_ = 0;
    unsigned stillShares_ = 0;
    int bandShift_ = 3;
    unsigned bandCount_ = 0;
    // Per step, its items in the order dealt (each thread's list in turn), and where each
    // thread's list ends.
    std::vector<uint32_t> order_[STEPS];
    std::vector<uint32_t> dealtEnd_[STEPS];
    // The end of each step's items among all the frame's items.
    uint32_t stepEnd_[STEPS] = {};

    // The items done; a thread waiting for a step sleeps on it once it has spun a while.
    alignas(64) std::atomic<uint32_t> done_{0};
    std::atomic<uint32_t> sleepers_{0};
    std::atomic<bool> stopping_{false};
    [[maybe_unused]] char pastTheCounters_[64 - 2 * sizeof(std::atomic<uint32_t>) - sizeof(std::atomic<bool>)];
};
