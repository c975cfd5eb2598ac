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
    chunks_.resize(threadCount_);
    drawn_.resize(threadCount_);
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

int32_t ParallelFrame::rowsPerBand(int32_t height) const {
    const int32_t bands = static_cast<int32_t>(threadCount_) * BANDS_PER_THREAD;
    return std::max(MIN_BAND_ROWS, (height + bands - 1) / bands);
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
    chunkCount_ = static_cast<unsigned>(
        std::min<uint64_t>(threadCount_, std::max<uint64_t>(1, triangles / MIN_CHUNK_TRIANGLES)));
    rowsPerBand_ = rowsPerBand(frame.size.height);
    bandCount_ = static_cast<unsigned>((frame.size.height + rowsPerBand_ - 1) / rowsPerBand_);

    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    barrier_.arrive_and_wait();
    drawPart(0);
    if (keptOwners) {
        FrameArea drawn;
        for (const FrameArea& area : drawn_) {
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
            barrier_.arrive_and_wait();
            drawPart(0);
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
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
    if (part == 0) nextBand_.store(0, std::memory_order_relaxed);
    barrier_.arrive_and_wait();

    if (part < chunkCount_) {
        share(g_mesh->triangleCount, part, chunkCount_, first, end);
        const RasterTarget whole = rasterTarget(frame_.surface, frame_.depthCells, frame_.size);
        kernel.binTriangles(whole, *g_mesh, lightPosition_, inDrawingOrder_, first, end,
                            rowsPerBand_, chunks_[part]);
    }
    barrier_.arrive_and_wait();

    drawBands(part);
    barrier_.arrive_and_wait();
}

// Bands taken one at a time until none is left: each cleared (pixels and depth cells), then
// its binned triangles drawn into it.
void ParallelFrame::drawBands(unsigned part) {
    const RasterKernel& kernel = rasterKernel();
    FrameArea& drawn = drawn_[part];
    drawn = FrameArea{};
    RasterTarget band = rasterTarget(frame_.surface, frame_.depthCells, frame_.size);
    band.depthOwners = owners_;
    band.drawn = &drawn;
    auto* pixels = static_cast<unsigned char*>(frame_.surface->pixels);
    const size_t rowBytes = 4 * static_cast<size_t>(frame_.size.width);
    for (;;) {
        const unsigned b = nextBand_.fetch_add(1, std::memory_order_relaxed);
        if (b >= bandCount_) return;
        band.firstRow = static_cast<int32_t>(b) * rowsPerBand_;
        band.endRow = std::min(band.firstRow + rowsPerBand_, frame_.size.height);
        for (int32_t row = band.firstRow; row < band.endRow; ++row)
            std::memset(pixels + static_cast<size_t>(row) * frame_.surface->pitch, 0, rowBytes);
        kernel.clearDepthCells(band, DEPTH_CLEAR);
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
