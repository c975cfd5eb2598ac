#include "render/parallel_frame.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "render/drawing_order.h"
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

}  // namespace

ParallelFrame::ParallelFrame(unsigned threads)
    : threadCount_(std::clamp(threads, 1u, MAX_FRAME_THREADS)), barrier_(threadCount_) {
    if (threadCount_ == 1) return;
    chunks_.resize(static_cast<size_t>(threadCount_) * CHUNKS_PER_THREAD);
    try {
        for (unsigned part = 1; part < threadCount_; ++part)
            workers_.emplace_back([this, part] {
                for (;;) {
                    barrier_.arrive_and_wait();  // a frame, or the end
                    if (stopping_) return;
                    drawPart(part);
                }
            });
    } catch (...) {
        // The threads that started are ended: the parts that did not start leave the
        // barrier, and the rest pass it once with stopping_ set.
        for (size_t missing = workers_.size() + 1; missing < threadCount_; ++missing)
            barrier_.arrive_and_drop();
        stopping_ = true;
        barrier_.arrive_and_wait();
        for (std::thread& worker : workers_) worker.join();
        throw;
    }
}

ParallelFrame::~ParallelFrame() {
    if (workers_.empty()) return;
    stopping_ = true;
    barrier_.arrive_and_wait();
    for (std::thread& worker : workers_) worker.join();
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

    KeptFrame& kept = keptFrame();
    const StillMode mode = stillMode();
    const FrameView view = frameView(*g_mesh, translation_, rotation_, frame, false);
    const bool repeats = kept.noteView(view);
    const bool allowed =
        mode == StillMode::always || (mode == StillMode::normal && stillFramesAllowed());
    still_ = mode == StillMode::normal && allowed && kept.holds(view);
    setLastFrameWasStill(still_);
    uint32_t* keptOwners = nullptr;
    if (!still_) {
        if (allowed && (mode == StillMode::always || repeats))
            keptOwners = kept.ownerCellsFor(g_mesh->triangleCount, frame.size);
        if (!keptOwners) kept.drop();
    }
    const bool repainted = keptOwners && mode == StillMode::always;
    if (repainted) lightPosition_ = lightElsewhere(lightPosition_);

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
    chunkCount_ = static_cast<unsigned>(std::min<uint64_t>(
        chunks_.size(), std::max<uint64_t>(1, triangles / MIN_CHUNK_TRIANGLES)));
    bandShift_ = bandShift(frame.size.height);
    bandCount_ = static_cast<unsigned>(((frame.size.height - 1) >> bandShift_) + 1);
    const bool tracked = surfaceKeepsItsPixels(surface);
    areasKnown_ = tracked && last_.known && last_.pixels == surface->pixels &&
                  last_.pitch == surface->pitch && last_.depthCells == frame.depthCells &&
                  last_.size == frame.size && last_.bandShift == bandShift_ &&
                  last_.epoch == frameContentsEpoch() && bandDrawn_.size() == bandCount_;
    if (!areasKnown_) bandDrawn_.assign(bandCount_, FrameArea{});
    last_.known = false;

    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    barrier_.arrive_and_wait();
    drawPart(0);
    if (keptOwners) {
        FrameArea drawn;
        for (const FrameArea& area : bandDrawn_) {
            if (area.empty()) continue;
            drawn.firstRow = std::min(drawn.firstRow, area.firstRow);
            drawn.endRow = std::max(drawn.endRow, area.endRow);
            drawn.firstColumn = std::min(drawn.firstColumn, area.firstColumn);
            drawn.endColumn = std::max(drawn.endColumn, area.endColumn);
        }
        if (kept.keep(view, frame.depthCells, drawn)) {
            if (repainted) {
                kept.shadeOwners(g_light->position, 0, kept.ownerCount());
                kept.paintRows(static_cast<Uint32*>(surface->pixels), surface->pitch,
                               drawn.firstRow, drawn.endRow, drawn.firstColumn, drawn.endColumn);
            }
        } else if (repainted) {
            // Nothing could be kept: the frame is drawn again with the true light, in
            // index order where no owner cells are left for a drawing order.
            owners_ = inDrawingOrder_ && haveOwnerCells(frame.size.cells()) ? ownCells_.data()
                                                                            : nullptr;
            if (!owners_) inDrawingOrder_ = false;
            lightPosition_ = g_light->position;
            areasKnown_ = tracked;
            barrier_.arrive_and_wait();
            drawPart(0);
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    last_ = {tracked, surface->pixels, surface->pitch, frame.depthCells, frame.size, bandShift_,
             frameContentsEpoch()};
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

// Three steps, every thread finishing one before any starts the next: the transform, the
// set-up and binning, the bands.
void ParallelFrame::drawPart(unsigned part) {
    if (still_) return paintStillPart(part);
    const RasterKernel& kernel = rasterKernel();
    uint32_t first, end;
    share(g_mesh->vertexCount, part, threadCount_, first, end);
    kernel.transformVertexRange(*g_mesh, translation_, rotation_, first, end);
    if (part == 0) {
        nextChunk_.store(0, std::memory_order_relaxed);
        nextBand_.store(0, std::memory_order_relaxed);
    }
    barrier_.arrive_and_wait();

    // Shares taken one at a time until none is left, as the bands are: a share of a mesh in
    // its drawing order can lie wholly on the far side and cost little.
    const RasterTarget whole = rasterTarget(frame_.surface, frame_.depthCells, frame_.size);
    for (;;) {
        const unsigned chunk = nextChunk_.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= chunkCount_) break;
        share(g_mesh->triangleCount, chunk, chunkCount_, first, end);
        kernel.binTriangles(whole, *g_mesh, lightPosition_, inDrawingOrder_, first, end,
                            bandShift_, chunks_[chunk]);
    }
    barrier_.arrive_and_wait();

    drawBands(part);
    barrier_.arrive_and_wait();
}

// Bands taken one at a time until none is left: each cleared (pixels and depth cells; only
// what the last frame drew there where that is known), then its binned triangles drawn
// into it.
void ParallelFrame::drawBands(unsigned) {
    const RasterKernel& kernel = rasterKernel();
    RasterTarget band = rasterTarget(frame_.surface, frame_.depthCells, frame_.size);
    band.depthOwners = owners_;
    auto* pixels = static_cast<unsigned char*>(frame_.surface->pixels);
    const size_t pitch = static_cast<size_t>(frame_.surface->pitch);
    const size_t width = static_cast<size_t>(frame_.size.width);
    for (;;) {
        const unsigned b = nextBand_.fetch_add(1, std::memory_order_relaxed);
        if (b >= bandCount_) return;
        band.firstRow = static_cast<int32_t>(b) << bandShift_;
        band.endRow = std::min(band.firstRow + (int32_t{1} << bandShift_), frame_.size.height);
        FrameArea& drawn = bandDrawn_[b];
        if (!areasKnown_) drawn = {band.firstRow, band.endRow, 0, frame_.size.width};
        const size_t first = static_cast<size_t>(drawn.firstColumn);
        for (int32_t row = drawn.firstRow; row < drawn.endRow; ++row) {
            std::memset(pixels + static_cast<size_t>(row) * pitch + 4 * first, 0,
                        4 * (static_cast<size_t>(drawn.endColumn) - first));
            std::fill(frame_.depthCells + static_cast<size_t>(row) * width + first,
                      frame_.depthCells + static_cast<size_t>(row) * width + drawn.endColumn,
                      DEPTH_CLEAR);
        }
        drawn = FrameArea{};
        band.drawn = &drawn;
        kernel.drawBand(band, chunks_.data(), chunkCount_, b);
    }
}

// A still frame in two steps: the part's share of the kept owners shaded, then its band
// of rows painted.
void ParallelFrame::paintStillPart(unsigned part) {
    KeptFrame& kept = keptFrame();
    uint32_t first, end;
    share(kept.ownerCount(), part, threadCount_, first, end);
    kept.shadeOwners(lightPosition_, first, end);
    barrier_.arrive_and_wait();
    share(static_cast<uint32_t>(frame_.size.height), part, threadCount_, first, end);
    kept.paintRows(static_cast<Uint32*>(frame_.surface->pixels), frame_.surface->pitch,
                   static_cast<int>(first), static_cast<int>(end), 0, frame_.size.width);
    barrier_.arrive_and_wait();
}
