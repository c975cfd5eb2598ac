#include "render/parallel_frame.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "render/draw_points.h"
#include "render/drawing_order.h"
#include "render/frame.h"
#include "render/frame_look.h"
#include "render/smooth_shading.h"
#include "render/still_frame.h"
#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/orbit_light.h"

namespace {

// The part-th of n equal shares of count, as [first, end).
void share(uint32_t count, unsigned part, unsigned n, uint32_t& first, uint32_t& end) {
    first = static_cast<uint32_t>(static_cast<uint64_t>(count) * part / n);
    end = static_cast<uint32_t>(static_cast<uint64_t>(count) * (part + 1) / n);
}

// How long a thread waiting for a step spins before it sleeps.
constexpr std::chrono::microseconds SPIN_LIMIT{50};

}  // namespace

ParallelFrame::ParallelFrame(unsigned threads)
    : threadCount_(std::clamp(threads, 1u, MAX_FRAME_THREADS)) {
    if (threadCount_ == 1) return;
    dealt_ = std::make_unique<Dealt[]>(threadCount_);
    chunks_.resize(static_cast<size_t>(threadCount_) * CHUNKS_PER_THREAD);
    try {
        for (unsigned part = 1; part < threadCount_; ++part)
            workers_.emplace_back([this, part] { workerLoop(part); });
    } catch (...) {
        stopWorkers();
        throw;
    }
}

ParallelFrame::~ParallelFrame() {
    stopWorkers();
}

void ParallelFrame::stopWorkers() {
    stopping_.store(true, std::memory_order_release);
    for (unsigned part = 1; part <= workers_.size(); ++part) wake(part);
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

void ParallelFrame::wake(unsigned part) {
    dealt_[part].wake.store(1, std::memory_order_release);
    dealt_[part].wake.notify_one();
}

// A started thread: woken for each frame, it wakes two more (the threads are woken as a
// tree, no thread waking them all one by one), then takes items until none is left.
void ParallelFrame::workerLoop(unsigned part) {
    std::atomic<uint32_t>& woken = dealt_[part].wake;
    for (;;) {
        woken.wait(0, std::memory_order_acquire);
        woken.store(0, std::memory_order_relaxed);
        if (stopping_.load(std::memory_order_acquire)) return;
        for (unsigned child = 2 * part + 1; child <= 2 * part + 2 && child < threadCount_; ++child)
            wake(child);
        takeItems(part);
    }
}

void ParallelFrame::runSteps() {
    uint32_t end = 0;
    done_.store(0, std::memory_order_relaxed);
    for (unsigned step = 0; step < STEPS; ++step) {
        stepEnd_[step] = end += static_cast<uint32_t>(order_[step].size());
        uint32_t first = 0;
        for (unsigned part = 0; part < threadCount_; ++part) {
            const uint32_t last = dealtEnd_[step][part];
            dealt_[part].left[step].store(static_cast<uint64_t>(first) << 32 | last,
                                          std::memory_order_release);
            first = last;
        }
    }
    for (unsigned child = 1; child <= 2 && child < threadCount_; ++child) wake(child);
    takeItems(0);
    waitForDone(end);
}

// The next item of the step dealt to part, from the front of its list, or else the last
// of another thread's; false when none is left.
bool ParallelFrame::takeItem(unsigned part, unsigned step, uint32_t& item) {
    for (unsigned k = 0; k < threadCount_; ++k) {
        std::atomic<uint64_t>& left = dealt_[(part + k) % threadCount_].left[step];
        uint64_t now = left.load(std::memory_order_acquire);
        for (;;) {
            const uint32_t front = static_cast<uint32_t>(now >> 32), back = static_cast<uint32_t>(now);
            if (front >= back) break;
            const uint64_t taken = k == 0 ? now + (uint64_t{1} << 32) : now - 1;
            if (left.compare_exchange_weak(now, taken, std::memory_order_acq_rel,
                                           std::memory_order_acquire)) {
                item = order_[step][k == 0 ? front : back - 1];
                return true;
            }
        }
    }
    return false;
}

// Each item taken holds its frame open until it is done, so what the frame's items read
// stays that frame's; an item taken late may be the next frame's, and is done as such. Once
// an item is counted done, its frame may end and the next one be dealt: nothing of the
// frame is read after that.
void ParallelFrame::takeItems(unsigned part) {
    for (unsigned step = 0; step < STEPS; ++step) {
        uint32_t item;
        while (takeItem(part, step, item)) {
            waitForDone(step == 0 ? 0 : stepEnd_[step - 1]);
            const uint32_t stepEnd = stepEnd_[step];
            runItem(step, item);
            const uint32_t done = done_.fetch_add(1, std::memory_order_seq_cst) + 1;
            if (done == stepEnd && sleepers_.load(std::memory_order_seq_cst) != 0)
                done_.notify_all();
        }
    }
}

namespace {

// A pause in a busy wait, which lets the processor's other thread or the hypervisor run.
inline void relaxProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace

// A step's last items take some tens of microseconds, about what waking a sleeping thread
// takes, so a waiting thread spins for a while first; then it sleeps, leaving its
// processor to a thread that has not yet finished its item.
void ParallelFrame::waitForDone(uint32_t count) {
    if (done_.load(std::memory_order_acquire) >= count) return;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned spins = 1;; ++spins) {
        relaxProcessor();
        if (done_.load(std::memory_order_acquire) >= count) return;
        if (spins % 64 == 0 && std::chrono::steady_clock::now() - start > SPIN_LIMIT) break;
    }
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
        const uint32_t done = done_.load(std::memory_order_seq_cst);
        if (done >= count) break;
        done_.wait(done, std::memory_order_seq_cst);
    }
    sleepers_.fetch_sub(1, std::memory_order_release);
}

int ParallelFrame::bandShift(int32_t height) const {
    const int32_t bands = static_cast<int32_t>(threadCount_) * BANDS_PER_THREAD;
    const int32_t rows = std::max(MIN_BAND_ROWS, (height + bands - 1) / bands);
    int shift = 0;
    while ((int32_t{1} << (shift + 1)) <= rows) ++shift;
    return shift;
}

void ParallelFrame::draw(const FrameTarget& frame) {
    if (threadCount_ == 1) return drawFrame(frame);
    if (!frameFits(frame)) return;
    forgetDrawnArea();  // the bands clear and write the whole frame their own way
    frame_ = frame;
    SDL_Surface* const surface = frame.surface;
    g_camera->viewMatrices(translation_, rotation_);
    lightPosition_ = g_light->position;

    // A still frame paints every pixel (its view keeps no pixels), so it needs nothing of
    // the last frame's.
    const StillStep step = planStillStep(*g_mesh, translation_, rotation_, frame, false, true);
    still_ = step.still;
    uint32_t* const keptOwners = step.owners;
    lightPosition_ = step.drawingLight(lightPosition_);

    // As one thread draws it: a mesh with a drawing order in that order, with owner cells
    // (its own when no frame is kept, or index order without room for them); any other in
    // index order, with the kept frame's owners where it has them.
    owners_ = keptOwners;
    inDrawingOrder_ = hasDrawingOrder(*g_mesh);
    if (inDrawingOrder_ && !owners_) {
        if (haveOwnerCells(frame.size.cells()))
            owners_ = ownCells_.data();
        else
            inDrawingOrder_ = false;
    }
    if (!inDrawingOrder_ && g_mesh->triangleCount > MAX_ORDERED_TRIANGLES) owners_ = nullptr;

    const uint32_t triangles = g_mesh->triangleCount;
    chunkCount_ = g_mesh->look.pointCloud
                      ? 0
                      : static_cast<unsigned>(std::min<uint64_t>(
                            chunks_.size(), std::max<uint64_t>(1, triangles / MIN_CHUNK_TRIANGLES)));
    bandShift_ = bandShift(frame.size.height);
    bandCount_ = static_cast<unsigned>(((frame.size.height - 1) >> bandShift_) + 1);
    const bool tracked = surfaceKeepsItsPixels(surface);
    areasKnown_ = tracked && last_.known && last_.buffers == frameBuffers(frame) &&
                  last_.bandShift == bandShift_ && last_.epoch == frameContentsEpoch() &&
                  bandDrawn_.size() == bandCount_;
    if (!areasKnown_) bandDrawn_.assign(bandCount_, FrameArea{});
    last_.known = false;

    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    runFrameSteps();
    if (keptOwners) {
        FrameArea drawn;
        for (const FrameArea& area : bandDrawn_) {
            if (area.empty()) continue;
            drawn.firstRow = std::min(drawn.firstRow, area.firstRow);
            drawn.endRow = std::max(drawn.endRow, area.endRow);
            drawn.firstColumn = std::min(drawn.firstColumn, area.firstColumn);
            drawn.endColumn = std::max(drawn.endColumn, area.endColumn);
        }
        if (!finishStillStep(step, frame, drawn, g_light->position)) {
            // Nothing could be kept: the frame is drawn again with the true light, in
            // index order where no owner cells are left for a drawing order.
            owners_ = inDrawingOrder_ && haveOwnerCells(frame.size.cells()) ? ownCells_.data()
                                                                            : nullptr;
            if (!owners_) inDrawingOrder_ = false;
            lightPosition_ = g_light->position;
            areasKnown_ = tracked;
            runFrameSteps();
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    last_ = {tracked, frameBuffers(frame), bandShift_, frameContentsEpoch()};
}

// Owner cells of the frame's size for a drawing order; false when there is no room.
bool ParallelFrame::haveOwnerCells(size_t cells) {
    if (ownCells_.size() >= cells) return true;
    try {
        ownCells_.resize(cells);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The frame's steps: a moving frame's preparation (a smooth mesh's camera-space vertices and
// shade points, which its set-up reads), its set-up and binning (and a flat mesh's
// camera-space vertices), then its bands; a still frame's shading of the kept owners, then
// the painting of its rows. Each thread is dealt its shares of the first steps and every
// threads()-th band from its number, so that its bands hold rows from the whole frame.
void ParallelFrame::runFrameSteps() {
    for (unsigned step = 0; step < STEPS; ++step) {
        order_[step].clear();
        dealtEnd_[step].clear();
    }
    auto deal = [&](unsigned step, uint32_t item) { order_[step].push_back(item); };
    auto endList = [&](unsigned step) {
        dealtEnd_[step].push_back(static_cast<uint32_t>(order_[step].size()));
    };
    if (still_) {
        stillShares_ = threadCount_;
        for (unsigned part = 0; part < threadCount_; ++part) {
            deal(STILL_SHADE, part);
            endList(STILL_SHADE);
            deal(STILL_PAINT, part);
            endList(STILL_PAINT);
            endList(STILL_PAINT + 1);
        }
        return runSteps();
    }
    // A smooth mesh's set-up reads the camera-space vertices and the shade points' greys,
    // made in a step of their own; a flat mesh's reads the world vertices, and the
    // camera-space vertices are shares of its set-up step (after the set-up shares).
    const bool smooth = hasSmoothShading(*g_mesh);
    transformShares_ = static_cast<unsigned>(std::clamp<uint64_t>(
        std::max<uint64_t>(g_mesh->vertexCount, smooth ? g_mesh->smooth.vertex.size() : 0) /
            MIN_SHARE_VERTICES,
        1, threadCount_));
    for (unsigned part = 0; part < threadCount_; ++part) {
        if (smooth && part < transformShares_) deal(PREPARE, part);
        endList(PREPARE);
        uint32_t first, end;
        share(chunkCount_, part, threadCount_, first, end);
        for (uint32_t chunk = first; chunk < end; ++chunk) deal(SET_UP, chunk);
        if (!smooth && part < transformShares_) deal(SET_UP, chunkCount_ + part);
        endList(SET_UP);
        for (unsigned band = part; band < bandCount_; band += threadCount_) deal(BANDS, band);
        endList(BANDS);
    }
    runSteps();
}

void ParallelFrame::runItem(unsigned step, uint32_t item) {
    uint32_t first, end;
    if (still_) {
        KeptFrame& kept = keptFrame();
        if (step == STILL_SHADE) {
            share(kept.ownerCount(), item, stillShares_, first, end);
            return kept.shadeOwners(lightPosition_, first, end);
        }
        share(static_cast<uint32_t>(frame_.size.height), item, stillShares_, first, end);
        return kept.paintRows(static_cast<Uint32*>(frame_.surface->pixels), frame_.surface->pitch,
                              static_cast<int>(first), static_cast<int>(end), 0,
                              frame_.size.width);
    }
    if (step == BANDS) return drawBand(item);
    const RasterKernel& kernel = rasterKernel();
    if (step == PREPARE) {
        share(g_mesh->vertexCount, item, transformShares_, first, end);
        kernel.transformVertexRange(*g_mesh, translation_, rotation_, first, end);
        share(static_cast<uint32_t>(g_mesh->smooth.vertex.size()), item, transformShares_, first, end);
        return shadePointRange(*g_mesh, lightPosition_, first, end);
    }
    if (item >= chunkCount_) {
        // The camera-space vertices, for what reads them after the frame (and a point
        // cloud's bands).
        share(g_mesh->vertexCount, item - chunkCount_, transformShares_, first, end);
        return kernel.transformVertexRange(*g_mesh, translation_, rotation_, first, end);
    }
    const RasterTarget whole = rasterTarget(frame_.surface, frame_.depthCells, frame_.size);
    share(g_mesh->triangleCount, item, chunkCount_, first, end);
    kernel.binTriangles(whole, *g_mesh, translation_, rotation_, lightPosition_, inDrawingOrder_,
                        first, end, bandShift_, chunks_[item]);
}

// One band: cleared (pixels and depth cells; only what the last frame drew there where that
// is known), then its binned triangles drawn into it.
void ParallelFrame::drawBand(unsigned b) {
    RasterTarget band = rasterTarget(frame_.surface, frame_.depthCells, frame_.size);
    band.depthOwners = owners_;
    auto* pixels = static_cast<unsigned char*>(frame_.surface->pixels);
    const size_t pitch = static_cast<size_t>(frame_.surface->pitch);
    const size_t width = static_cast<size_t>(frame_.size.width);
    const Uint32 background = backgroundWord(frame_.surface->format);
    band.firstRow = static_cast<int32_t>(b) << bandShift_;
    band.endRow = std::min(band.firstRow + (int32_t{1} << bandShift_), frame_.size.height);
    FrameArea& drawn = bandDrawn_[b];
    if (!areasKnown_) drawn = {band.firstRow, band.endRow, 0, frame_.size.width};
    const size_t first = static_cast<size_t>(drawn.firstColumn);
    for (int32_t row = drawn.firstRow; row < drawn.endRow; ++row) {
        if (background == 0)
            std::memset(pixels + static_cast<size_t>(row) * pitch + 4 * first, 0,
                        4 * (static_cast<size_t>(drawn.endColumn) - first));
        std::fill(frame_.depthCells + static_cast<size_t>(row) * width + first,
                  frame_.depthCells + static_cast<size_t>(row) * width + drawn.endColumn,
                  DEPTH_CLEAR);
    }
    if (background != 0 && !drawn.empty())
        clearPixelRows(frame_.surface, drawn.firstRow, drawn.endRow, drawn.firstColumn, drawn.endColumn,
                       background);
    drawn = FrameArea{};
    band.drawn = &drawn;
    // A point cloud has no triangles to bin: each band draws the points that reach it.
    if (g_mesh->look.pointCloud)
        drawPointRange(band, *g_mesh, g_frameLook.pointSize, 0, g_mesh->vertexCount);
    else
        rasterKernel().drawBand(band, chunks_.data(), chunkCount_, b);
}
