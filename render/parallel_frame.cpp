#include "render/parallel_frame.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>

#include "render/frame.h"
#include "render/draw_points.h"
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

}  // namespace

ParallelFrame::ParallelFrame(unsigned threads)
    : threadCount_(std::clamp(threads, 1u, MAX_FRAME_THREADS)), barrier_(threadCount_) {
    if (threadCount_ == 1) return;
    chunks_.resize(threadCount_ - 1);
    for (ChunkFrame& chunk : chunks_) {
        chunk.pixels.assign(DEPTH_CELLS, 0);
        chunk.depthCells.assign(DEPTH_CELLS, DEPTH_CLEAR);
        chunk.drawnGroups.assign(SCREEN_HEIGHT, {0, 0});
    }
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

void ParallelFrame::draw(SDL_Surface* surface) {
    if (threadCount_ == 1) return drawFrame(surface);
    if (surface->w < SCREEN_WIDTH || surface->h < SCREEN_HEIGHT ||
        surface->format->BytesPerPixel != 4)
        return;
    forgetDrawnArea();  // the threads clear and write the whole frame their own way
    surface_ = surface;
    g_camera->viewMatrices(translation_, rotation_);
    lightPosition_ = g_light->position;

    KeptFrame& kept = keptFrame();
    const StillMode mode = stillMode();
    const FrameView view = frameView(*g_mesh, translation_, rotation_, surface, false, g_depthBuffer);
    const bool repeats = kept.noteView(view);
    const bool allowed = keepsFrames(*g_mesh) &&
                         (mode == StillMode::always || (mode == StillMode::normal && stillFramesAllowed()));
    still_ = mode == StillMode::normal && allowed && kept.holds(view);
    setLastFrameWasStill(still_);
    owners_ = nullptr;
    if (!still_) {
        if (allowed && (mode == StillMode::always || repeats))
            owners_ = kept.ownerCellsFor(drawnItemCount(*g_mesh));
        if (owners_ && !haveChunkOwners()) owners_ = nullptr;
        if (!owners_) kept.drop();
    }
    const bool repainted = owners_ && mode == StillMode::always;
    if (repainted) lightPosition_ = lightElsewhere(lightPosition_);

    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    barrier_.arrive_and_wait();
    drawPart(0);
    if (owners_) {
        FrameArea whole{0, SCREEN_HEIGHT, 0, SCREEN_WIDTH};
        if (kept.keep(view, g_depthBuffer, whole)) {
            if (repainted) {
                kept.shadeOwners(g_light->position, 0, kept.ownerCount());
                kept.paintRows(static_cast<Uint32*>(surface->pixels), surface->pitch, 0,
                               SCREEN_HEIGHT, 0, SCREEN_WIDTH);
            }
        } else if (repainted) {
            // Nothing could be kept: the frame is drawn again with the true light.
            owners_ = nullptr;
            lightPosition_ = g_light->position;
            barrier_.arrive_and_wait();
            drawPart(0);
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

// Owner cells for every chunk's frame, made the first time a frame is kept; false when
// there is no room for them.
bool ParallelFrame::haveChunkOwners() {
    try {
        for (ChunkFrame& chunk : chunks_) chunk.owners.resize(DEPTH_CELLS);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Three steps, every thread finishing one before any starts the next: the clears and the
// transform, the chunks, the merge. A small mesh is cut into fewer chunks than threads
// (each chunk costs a merge of the rows it drew in); the threads without one only
// transform, clear and merge.
void ParallelFrame::drawPart(unsigned part) {
    if (still_) return paintStillPart(part);
    clearAndTransform(part);
    barrier_.arrive_and_wait();

    // A point cloud's chunks are of its vertices.
    const uint32_t triangles = drawnItemCount(*g_mesh);
    const unsigned chunkCount = static_cast<unsigned>(
        std::min<uint64_t>(threadCount_, std::max<uint64_t>(1, triangles / MIN_CHUNK_TRIANGLES)));
    if (part < chunkCount) {
        uint32_t first, end;
        share(triangles, part, chunkCount, first, end);
        RasterTarget target =
            part == 0 ? rasterTarget(surface_, g_depthBuffer)
                      : RasterTarget{chunks_[part - 1].pixels.data(), SCREEN_WIDTH * 4,
                                     chunks_[part - 1].depthCells.data(), surface_->format};
        if (owners_) target.depthOwners = part == 0 ? owners_ : chunks_[part - 1].owners.data();
        if (g_mesh->look.pointCloud)
            drawPointRange(target, *g_mesh, g_frameLook.pointSize, first, end);
        else
            rasterKernel().drawTriangleRange(target, *g_mesh, lightPosition_, first, end);
        if (part > 0) markDrawnColumns(chunks_[part - 1]);
    }
    barrier_.arrive_and_wait();

    mergeBand(part, chunkCount);
    barrier_.arrive_and_wait();
}

// A still frame in two steps: the part's share of the kept owners shaded, then its band
// of rows painted.
void ParallelFrame::paintStillPart(unsigned part) {
    KeptFrame& kept = keptFrame();
    uint32_t first, end;
    share(kept.ownerCount(), part, threadCount_, first, end);
    kept.shadeOwners(lightPosition_, first, end);
    barrier_.arrive_and_wait();
    share(SCREEN_HEIGHT, part, threadCount_, first, end);
    kept.paintRows(static_cast<Uint32*>(surface_->pixels), surface_->pitch, static_cast<int>(first),
                   static_cast<int>(end), 0, SCREEN_WIDTH);
    barrier_.arrive_and_wait();
}

// The part's band of the target's rows cleared, and its share of the vertices transformed.
// The chunks' own frames were cleared by the last merge.
void ParallelFrame::clearAndTransform(unsigned part) {
    uint32_t firstRow, endRow;
    share(SCREEN_HEIGHT, part, threadCount_, firstRow, endRow);
    auto* pixels = static_cast<unsigned char*>(surface_->pixels);
    const Uint32 background = backgroundWord(surface_->format);
    if (background != 0)
        clearPixelRows(surface_, static_cast<int>(firstRow), static_cast<int>(endRow), 0, SCREEN_WIDTH,
                       background);
    else
        for (uint32_t row = firstRow; row < endRow; ++row)
            std::memset(pixels + static_cast<size_t>(row) * surface_->pitch, 0, SCREEN_WIDTH * 4);
    std::fill(g_depthBuffer + firstRow * SCREEN_WIDTH, g_depthBuffer + endRow * SCREEN_WIDTH,
              DEPTH_CLEAR);

    uint32_t first, end;
    share(g_mesh->vertexCount, part, threadCount_, first, end);
    rasterKernel().transformVertexRange(*g_mesh, translation_, rotation_, first, end);
    if (hasSmoothShading(*g_mesh)) {
        share(static_cast<uint32_t>(g_mesh->smooth.vertex.size()), part, threadCount_, first, end);
        shadePointRange(*g_mesh, lightPosition_, first, end);
    }
}

namespace {

// Whether the four depth cells at cells are not all DEPTH_CLEAR.
inline bool drawnIn(const uint32_t* cells) {
#if !defined(__SSE2__)
    return cells[0] != DEPTH_CLEAR || cells[1] != DEPTH_CLEAR || cells[2] != DEPTH_CLEAR ||
           cells[3] != DEPTH_CLEAR;
#else
    const __m128i clearDepth = _mm_set1_epi32(static_cast<int>(DEPTH_CLEAR));
    const __m128i same =
        _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cells)), clearDepth);
    return _mm_movemask_epi8(same) != 0xFFFF;
#endif
}

}  // namespace

// Where in each row of the chunk's frame depth cells were written, as whole groups of
// four columns, found by the thread that drew them while they are still in its cache, so
// that the merge reads and clears only there.
void ParallelFrame::markDrawnColumns(ChunkFrame& chunk) {
    constexpr int GROUPS = SCREEN_WIDTH / 4;
    for (int row = 0; row < SCREEN_HEIGHT; ++row) {
        const uint32_t* cells = chunk.depthCells.data() + row * SCREEN_WIDTH;
        int first = 0;
        while (first < GROUPS && !drawnIn(cells + 4 * first)) ++first;
        int end = GROUPS;
        if (first < GROUPS)
            while (!drawnIn(cells + 4 * (end - 1))) --end;
        else
            end = first = 0;
        chunk.drawnGroups[row] = {static_cast<uint16_t>(first), static_cast<uint16_t>(end)};
    }
}

// The part's band of rows: chunk by chunk in order, a cell taken where the chunk's depth is
// strictly below the best so far (as unsigned), so that of equal depths the earlier chunk
// keeps the cell. Only the columns a chunk drew in are read; the rest hold cleared cells.
// Each chunk's depth cells are cleared as they are read, ready for the next frame; its
// pixels need no clear, as a pixel is taken only where its depth cell was written in this
// frame, and the fill writes both.
void ParallelFrame::mergeBand(unsigned part, unsigned chunkCount) {
    uint32_t firstRow, endRow;
    share(SCREEN_HEIGHT, part, threadCount_, firstRow, endRow);
#if !defined(__SSE2__)
    for (uint32_t row = firstRow; row < endRow; ++row) {
        const size_t start = static_cast<size_t>(row) * SCREEN_WIDTH;
        auto* bestPixels = reinterpret_cast<Uint32*>(static_cast<unsigned char*>(surface_->pixels) +
                                                     static_cast<size_t>(row) * surface_->pitch);
        uint32_t* bestDepths = g_depthBuffer + start;
        for (unsigned c = 1; c < chunkCount; ++c) {
            ChunkFrame& chunk = chunks_[c - 1];
            const Uint32* pixels = chunk.pixels.data() + start;
            uint32_t* depths = chunk.depthCells.data() + start;
            const int end = 4 * chunk.drawnGroups[row].end;
            for (int i = 4 * chunk.drawnGroups[row].first; i < end; ++i) {
                const uint32_t depth = depths[i];
                depths[i] = DEPTH_CLEAR;
                if (depth < bestDepths[i]) {
                    bestDepths[i] = depth;
                    bestPixels[i] = pixels[i];
                    if (owners_) owners_[start + i] = chunk.owners[start + i];
                }
            }
        }
    }
#else
    const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i clearDepth = _mm_set1_epi32(static_cast<int>(DEPTH_CLEAR));
    for (uint32_t row = firstRow; row < endRow; ++row) {
        const size_t start = static_cast<size_t>(row) * SCREEN_WIDTH;
        auto* bestPixels =
            reinterpret_cast<__m128i*>(static_cast<unsigned char*>(surface_->pixels) +
                                       static_cast<size_t>(row) * surface_->pitch);
        auto* bestDepths = reinterpret_cast<__m128i*>(g_depthBuffer + start);
        for (unsigned c = 1; c < chunkCount; ++c) {
            ChunkFrame& chunk = chunks_[c - 1];
            auto* pixels = reinterpret_cast<__m128i*>(chunk.pixels.data() + start);
            auto* depths = reinterpret_cast<__m128i*>(chunk.depthCells.data() + start);
            const int end = chunk.drawnGroups[row].end;
            for (int i = chunk.drawnGroups[row].first; i < end; ++i) {
                const __m128i best = _mm_loadu_si128(bestDepths + i);
                const __m128i depth = _mm_loadu_si128(depths + i);
                // Unsigned depth < best, as a signed comparison with the top bits flipped.
                const __m128i nearer =
                    _mm_cmplt_epi32(_mm_xor_si128(depth, sign), _mm_xor_si128(best, sign));
                _mm_storeu_si128(depths + i, clearDepth);
                if (_mm_movemask_epi8(nearer) == 0) continue;
                _mm_storeu_si128(bestDepths + i, _mm_or_si128(_mm_and_si128(nearer, depth),
                                                              _mm_andnot_si128(nearer, best)));
                if (owners_) {
                    auto* bestOwners = reinterpret_cast<__m128i*>(owners_ + start) + i;
                    const __m128i owner =
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk.owners.data() + start) + i);
                    _mm_storeu_si128(bestOwners,
                                     _mm_or_si128(_mm_and_si128(nearer, owner),
                                                  _mm_andnot_si128(nearer, _mm_loadu_si128(bestOwners))));
                }
                const __m128i bestPixel = _mm_loadu_si128(bestPixels + i);
                const __m128i pixel = _mm_loadu_si128(pixels + i);
                _mm_storeu_si128(bestPixels + i, _mm_or_si128(_mm_and_si128(nearer, pixel),
                                                              _mm_andnot_si128(nearer, bestPixel)));
            }
        }
    }
#endif
}
