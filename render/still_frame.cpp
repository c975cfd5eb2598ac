/*
 * Spares the renderer from drawing a view again when it repeats: which triangle or point owns each
 * pixel is then unchanged, so only the owners' colours need computing. planStillStep runs before
 * drawing and either reports a still frame or hands out cells for the drawing to fill with owner
 * numbers. finishStillStep runs after it and has keep() condense those cells into a list of owners
 * and a slot number per pixel. From then on shadeOwners fills one colour per slot and paintRows
 * copies colours through the slots, in that order. The state lives in the one object behind
 * keptFrame().
 */
#include "render/still_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "render/draw_points.h"
#include "render/frame.h"
#include "render/frame_look.h"
#include "render/smooth_shading.h"
#include "render/shading.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The two words must match exactly; anything else, or no variable at all, gives normal.
StillMode readStillMode() {
    const char* value = std::getenv("IFSVIEW_STILL");
    if (value && std::strcmp(value, "off") == 0) return StillMode::off;
    if (value && std::strcmp(value, "always") == 0) return StillMode::always;
    return StillMode::normal;
}

// Starts out false, so normal mode keeps nothing until allowStillFrames(true); StillMode::always
// does not consult it.
bool g_stillFramesAllowed = false;
bool g_lastFrameWasStill = false;

bool sameBits(const void* a, const void* b, size_t bytes) {
    return std::memcmp(a, b, bytes) == 0;
}

#if defined(__x86_64__)
// One coordinate of one corner of four triangles, in lane order.
__attribute__((target("avx2"))) inline __m256d coordinate(const Vector3* world, const int32_t* const* t,
                                                          int corner, double Vector3::*axis) {
    return _mm256_setr_pd(world[t[0][corner]].*axis, world[t[1][corner]].*axis,
                          world[t[2][corner]].*axis, world[t[3][corner]].*axis);
}

__attribute__((target("avx2"))) inline __m256d squares(__m256d x, __m256d y, __m256d z) {
    return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)), _mm256_mul_pd(z, z));
}

// greyLevel of count owners' triangles, four at a time in vector lanes with the same
// operations in the same order (as the AVX2 hot path shades a batch), their colours into
// colours; returns how many were done (a multiple of four).
__attribute__((target("avx2"))) uint32_t shadeFourAtATime(const Mesh& mesh, const uint32_t* owners,
                                                          uint32_t count, const Vector3& light,
                                                          const Uint32* greyColours,
                                                          const uint32_t* triangleColours,
                                                          const ChannelWords& channels, Uint32* colours) {
    const Vector3* world = mesh.worldVertices;
    uint32_t done = 0;
    for (; done + 4 <= count; done += 4) {
        const int32_t* t[4];
        for (int lane = 0; lane < 4; ++lane) t[lane] = mesh.triangles + 3 * static_cast<size_t>(owners[done + lane]);
        const __m256d ax = coordinate(world, t, 0, &Vector3::x), ay = coordinate(world, t, 0, &Vector3::y),
                      az = coordinate(world, t, 0, &Vector3::z);
        const __m256d bx = coordinate(world, t, 1, &Vector3::x), by = coordinate(world, t, 1, &Vector3::y),
                      bz = coordinate(world, t, 1, &Vector3::z);
        const __m256d cx = coordinate(world, t, 2, &Vector3::x), cy = coordinate(world, t, 2, &Vector3::y),
                      cz = coordinate(world, t, 2, &Vector3::z);
        // toCorner = a - light; normal = (a - b) x (c - b).
        __m256d lx = _mm256_sub_pd(ax, _mm256_set1_pd(light.x));
        __m256d ly = _mm256_sub_pd(ay, _mm256_set1_pd(light.y));
        __m256d lz = _mm256_sub_pd(az, _mm256_set1_pd(light.z));
        const __m256d ux = _mm256_sub_pd(ax, bx), uy = _mm256_sub_pd(ay, by), uz = _mm256_sub_pd(az, bz);
        const __m256d vx = _mm256_sub_pd(cx, bx), vy = _mm256_sub_pd(cy, by), vz = _mm256_sub_pd(cz, bz);
        __m256d nx = _mm256_sub_pd(_mm256_mul_pd(uy, vz), _mm256_mul_pd(uz, vy));
        __m256d ny = _mm256_sub_pd(_mm256_mul_pd(uz, vx), _mm256_mul_pd(ux, vz));
        __m256d nz = _mm256_sub_pd(_mm256_mul_pd(ux, vy), _mm256_mul_pd(uy, vx));
        const __m256d one = _mm256_set1_pd(1.0);
        // A triangle of no area has a sum of squares of 0: 1 / 0 is infinity, 0 times infinity is
        // NaN, and the level ends as 127.
        const __m256d nf = _mm256_div_pd(one, _mm256_sqrt_pd(squares(nx, ny, nz)));
        const __m256d lf = _mm256_div_pd(one, _mm256_sqrt_pd(squares(lx, ly, lz)));
        nx = _mm256_mul_pd(nx, nf);
        ny = _mm256_mul_pd(ny, nf);
        nz = _mm256_mul_pd(nz, nf);
        lx = _mm256_mul_pd(lx, lf);
        ly = _mm256_mul_pd(ly, lf);
        lz = _mm256_mul_pd(lz, lf);
        const __m256d cosine = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(nx, lx), _mm256_mul_pd(ny, ly)), _mm256_mul_pd(nz, lz));
        // grey = cosine * 128 + 127, held to 0..255 and truncated; 127 for a NaN cosine.
        __m256d grey = _mm256_add_pd(_mm256_mul_pd(cosine, _mm256_set1_pd(128.0)), _mm256_set1_pd(127.0));
        // The level becomes an index into greyColours, so it has to be held to 0..255 before the
        // conversion. max returns its second operand for a NaN, which makes such a lane 0 until
        // the blend puts 127 there.
        grey = _mm256_min_pd(_mm256_max_pd(grey, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
        grey = _mm256_blendv_pd(grey, _mm256_set1_pd(127.0), _mm256_cmp_pd(cosine, cosine, _CMP_UNORD_Q));
        alignas(16) int32_t level[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(level), _mm256_cvttpd_epi32(grey));
        for (int lane = 0; lane < 4; ++lane)
            colours[done + lane] =
                triangleColours ? channels(tinted(triangleColours[owners[done + lane]],
                                                  static_cast<uint32_t>(level[lane])))
                                : greyColours[level[lane]];
    }
    return done;
}
#endif

}  // namespace

StillMode stillMode() {
    static const StillMode mode = readStillMode();
    return mode;
}

// Forgets the last view too, so the first frame after any call, even one that leaves the setting
// as it was, cannot count as a repeat.
void allowStillFrames(bool allowed) {
    g_stillFramesAllowed = allowed;
    keptFrame().forget();
}

bool stillFramesAllowed() {
    return g_stillFramesAllowed;
}

bool lastFrameWasStill() {
    return g_lastFrameWasStill;
}

void setLastFrameWasStill(bool still) {
    g_lastFrameWasStill = still;
}

// The light is not part of a view, so a frame that differs only in its light still matches. A
// surface that does not keep its pixels is entered as null, so that a change of buffer address
// does not make two views differ. The view holds addresses rather than copies: the mesh has to
// outlive a frame kept from it.
FrameView frameView(const Mesh& mesh, const Matrix4& translation, const Matrix4& rotation,
                    const FrameTarget& frame, bool keepsItsPixels) {
    SDL_Surface* surface = frame.surface;
    FrameView view;
    view.mesh = &mesh;
    view.vertexCount = mesh.vertexCount;
    view.triangleCount = mesh.triangleCount;
    view.worldVertices = mesh.worldVertices;
    view.triangles = mesh.triangles;
    view.drawingIndex = mesh.drawingIndex.empty() ? nullptr : mesh.drawingIndex.data();
    view.scale = mesh.scale;
    view.position = mesh.position;
    view.translation = translation;
    view.rotation = rotation;
    view.pixels = keepsItsPixels ? surface->pixels : nullptr;
    view.pitch = surface->pitch;
    view.format = surface->format;
    view.depthCells = frame.depthCells;
    view.size = frame.size;
    return view;
}

// Scale, position and matrices are compared by their bytes, so the smallest change, even 0.0 to
// -0.0, makes a new view. Arrays are compared by address and count, not by content, so values
// rewritten in place go unnoticed here.
bool sameView(const FrameView& a, const FrameView& b) {
    return a.mesh == b.mesh && a.vertexCount == b.vertexCount &&
           a.triangleCount == b.triangleCount && a.worldVertices == b.worldVertices &&
           a.triangles == b.triangles && a.drawingIndex == b.drawingIndex &&
           sameBits(&a.scale, &b.scale, sizeof a.scale) &&
           sameBits(&a.position, &b.position, sizeof a.position) &&
           sameBits(&a.translation, &b.translation, sizeof a.translation) &&
           sameBits(&a.rotation, &b.rotation, sizeof a.rotation) && a.pixels == b.pixels &&
           a.pitch == b.pitch && a.format == b.format && a.depthCells == b.depthCells &&
           a.size == b.size;
}

KeptFrame& keptFrame() {
    static KeptFrame kept;
    return kept;
}

bool KeptFrame::noteView(const FrameView& view) {
    // Compared before lastView_ is overwritten; afterwards every view would match itself.
    const bool repeats = lastViewKnown_ && sameView(view, lastView_);
    lastView_ = view;
    lastViewKnown_ = true;
    return repeats;
}

// Gives the cells that the drawing fills with owner numbers, or null when there are too many items
// or too little memory. The cells are not cleared, since keep() reads one only where the depth was
// written. The former frame is given up first because its tables live in the same buffers.
uint32_t* KeptFrame::ownerCellsFor(uint32_t triangleCount, FrameSize size) {
    kept_ = false;
    if (triangleCount > MAX_ORDERED_TRIANGLES) return nullptr;
    try {
        // Rounded up to whole 64-bit words: 65 triangles take (65 + 63) / 64 = 2.
        const size_t words = (static_cast<size_t>(triangleCount) + 63) / 64;
        const size_t cells = size.cells();
        ownerCells_.resize(cells);
        cellSlots_.resize(cells);
        ownerBits_.assign(words, 0);
        ranks_.resize(words);
        // A frame's owners are at most its cells and its triangles.
        const size_t mostOwners = std::min(cells, static_cast<size_t>(triangleCount));
        // Reserved now because keep() appends to these lists and does not catch bad_alloc itself.
        // The extra colour is for slot 0.
        owners_.reserve(mostOwners);
        slotColours_.reserve(mostOwners + 1);
    } catch (const std::bad_alloc&) {
        forget();
        return nullptr;
    }
    return ownerCells_.data();
}

uint32_t drawnItemCount(const Mesh& mesh) {
    return mesh.look.pointCloud ? mesh.vertexCount : mesh.triangleCount;
}

// A smooth triangle takes its grey from the shade points of its corners, whereas a kept frame
// holds a single colour per owner.
bool keepsFrames(const Mesh& mesh) {
    return !hasSmoothShading(mesh);
}

// Two passes over the drawn area: the first marks each visible owner in a bit set, the second
// gives every cell the position of its owner in the ascending list. Hidden items get no slot, so
// shading costs nothing for them.
bool KeptFrame::keep(const FrameView& view, const uint32_t* depthCells, const FrameArea& drawn) {
    kept_ = false;
    const size_t width = static_cast<size_t>(view.size.width);
    const uint32_t owned = drawnItemCount(*view.mesh);
    if (ownerCells_.size() != view.size.cells() || cellSlots_.size() != view.size.cells() ||
        ownerBits_.size() * 64 < owned)
        return false;
    // Each written cell's owner marked, then numbered in ascending order.
    for (int row = drawn.firstRow; row < drawn.endRow; ++row)
        for (int x = drawn.firstColumn; x < drawn.endColumn; ++x) {
            const size_t cell = static_cast<size_t>(row) * width + static_cast<size_t>(x);
            if (depthCells[cell] == DEPTH_CLEAR) continue;
            const uint32_t owner = ownerCells_[cell];
            // Such an owner could index past ownerBits_. Giving up here leaves kept_ false, and
            // the next ownerCellsFor zeroes the bits marked so far.
            if (owner >= owned) return false;
            ownerBits_[owner >> 6] |= uint64_t{1} << (owner & 63);
        }
    owners_.clear();
    for (size_t word = 0; word < ownerBits_.size(); ++word) {
        // ranks_ holds the number of owners found in earlier words. Clearing the lowest set bit
        // each time makes the numbers come out in ascending order.
        ranks_[word] = static_cast<uint32_t>(owners_.size());
        for (uint64_t bits = ownerBits_[word]; bits != 0; bits &= bits - 1)
            owners_.push_back(static_cast<uint32_t>(64 * word + __builtin_ctzll(bits)));
    }
    // Slot 0 stands for the background, both outside the drawn area and where the depth is still
    // clear.
    std::fill(cellSlots_.begin(), cellSlots_.end(), 0);
    for (int row = drawn.firstRow; row < drawn.endRow; ++row)
        for (int x = drawn.firstColumn; x < drawn.endColumn; ++x) {
            const size_t cell = static_cast<size_t>(row) * width + static_cast<size_t>(x);
            if (depthCells[cell] == DEPTH_CLEAR) continue;
            const uint32_t owner = ownerCells_[cell];
            // With owners 3, 64 and 70, ranks_[1] is 1. Owner 70 is bit 6 of word 1 and has one
            // marked bit below it, so its slot is 1 + 1 + 1 = 3, and owners_[2] is 70.
            const uint64_t below = ownerBits_[owner >> 6] & ((uint64_t{1} << (owner & 63)) - 1);
            cellSlots_[cell] = ranks_[owner >> 6] + static_cast<uint32_t>(__builtin_popcountll(below)) + 1;
        }
    std::fill(ownerBits_.begin(), ownerBits_.end(), 0);
    // Sized here, one longer than the owner list, so that shadeOwners can write by index without
    // resizing.
    slotColours_.assign(owners_.size() + 1, 0);
    SDL_PixelFormat* format = const_cast<SDL_PixelFormat*>(view.format);
    // All greys are converted to the surface's format once per kept frame, which leaves shading a
    // table lookup.
    for (int grey = 0; grey < 256; ++grey)
        greyColours_[grey] = SDL_MapRGB(format, static_cast<Uint8>(grey), static_cast<Uint8>(grey),
                                        static_cast<Uint8>(grey));
    if (!view.mesh->look.triangleColours.empty()) channels_.build(format);
    keptView_ = view;
    drawn_ = drawn;
    // Set last, so that a return on the way leaves holds() false.
    kept_ = true;
    return true;
}

// The buffers keep their memory. In normal mode the next frame then only notes its view, a second
// equal one is kept, and a third can be still.
void KeptFrame::forget() {
    kept_ = false;
    lastViewKnown_ = false;
}

bool KeptFrame::holds(const FrameView& view) const {
    return kept_ && sameView(view, keptView_);
}

// The colour of owners_[s] goes to slot s + 1. Separate ranges write separate slots, but the
// background in slot 0 is written only by a range that starts at 0, so one must, even when there
// are no owners.
void KeptFrame::shadeOwners(const Vector3& light, uint32_t first, uint32_t end) {
    const Mesh& mesh = *keptView_.mesh;
    const Vector3* world = mesh.worldVertices;
    // A colour list whose length differs from the triangle count is ignored in favour of the
    // greys, since it is indexed by triangle number.
    const uint32_t* const colours = mesh.look.triangleColours.size() == mesh.triangleCount &&
                                            !mesh.look.triangleColours.empty()
                                        ? mesh.look.triangleColours.data()
                                        : nullptr;
    if (first == 0) slotColours_[0] = backgroundWord(keptView_.format);
    if (mesh.look.pointCloud) {
        SDL_PixelFormat* format = const_cast<SDL_PixelFormat*>(keptView_.format);
        for (uint32_t s = first; s < end; ++s) slotColours_[s + 1] = pointWord(mesh, owners_[s], format);
        return;
    }
    uint32_t s = first;
#if defined(__x86_64__)
    // The vector lanes where the hot path uses them (IFSVIEW_RASTER=plain turns both off).
    static const bool avx2 = std::strcmp(rasterKernel().name, "avx2") == 0;
    if (avx2)
        s += shadeFourAtATime(mesh, owners_.data() + first, end - first, light, greyColours_,
                              colours, channels_, slotColours_.data() + first + 1);
#endif
    // Takes the owners left over from the groups of four, or all of them without vector lanes.
    for (; s < end; ++s) {
        const int32_t* corners = mesh.triangles + 3 * static_cast<size_t>(owners_[s]);
        const int grey = greyLevel(light, world[corners[0]], world[corners[1]], world[corners[2]]);
        slotColours_[s + 1] = colours ? channels_(tinted(colours[owners_[s]], static_cast<uint32_t>(grey)))
                                      : greyColours_[grey];
    }
}

// Writes every pixel of the rectangle, background included, so nothing in it needs clearing first.
// The columns must lie within the kept width, by which the slots are laid out.
void KeptFrame::paintRows(Uint32* pixels, size_t pitch, int firstRow, int endRow, int firstColumn,
                          int endColumn) const {
    const Uint32* colours = slotColours_.data();
    const size_t width = static_cast<size_t>(keptView_.size.width);
    for (int row = firstRow; row < endRow; ++row) {
        // pitch counts bytes and pixels 32-bit words: with a pitch of 2560, row 2 starts at 5120 /
        // 4 = word 1280.
        Uint32* pixelRow = pixels + static_cast<size_t>(row) * pitch / 4;
        const uint32_t* slots = cellSlots_.data() + static_cast<size_t>(row) * width;
        for (int x = firstColumn; x < endColumn; ++x) pixelRow[x] = colours[slots[x]];
    }
}

// In normal mode with still frames allowed, the first frame of a view is drawn plainly, the second
// is drawn with owner cells because it repeats, and the third finds the view held and is still,
// provided the caller says the pixels are as kept.
StillStep planStillStep(const Mesh& mesh, const Matrix4& translation, const Matrix4& rotation,
                        const FrameTarget& frame, bool keepsItsPixels, bool pixelsAsKept) {
    KeptFrame& kept = keptFrame();
    const StillMode mode = stillMode();
    StillStep step;
    step.view = frameView(mesh, translation, rotation, frame, keepsItsPixels);
    // Noted on each call, whether or not this frame may be kept, so that a repeat means the view
    // of the call just before.
    const bool repeats = kept.noteView(step.view);
    const bool allowed = keepsFrames(mesh) &&
                         (mode == StillMode::always || (mode == StillMode::normal && stillFramesAllowed()));
    // Always mode is never still: it draws and keeps each frame it can, then repaints it from the
    // kept tables.
    step.still = mode == StillMode::normal && allowed && kept.holds(step.view) && pixelsAsKept;
    setLastFrameWasStill(step.still);
    if (step.still) return step;
    // A frame that repeats the last view is kept for the frames after it.
    if (allowed && (mode == StillMode::always || repeats))
        step.owners = kept.ownerCellsFor(drawnItemCount(mesh), frame.size);
    // The coming drawing records no owners, so the frame kept earlier would no longer describe
    // what is on the surface.
    if (!step.owners) kept.drop();
    step.repainted = step.owners && mode == StillMode::always;
    return step;
}

// False only when the frame was to be repainted and could not be kept. In normal mode a failure to
// keep still gives true, because the drawn pixels stand and only the reuse is lost.
bool finishStillStep(const StillStep& step, const FrameTarget& frame, const FrameArea& drawn,
                     const Vector3& light) {
    KeptFrame& kept = keptFrame();
    if (!step.owners || !kept.keep(step.view, frame.depthCells, drawn)) return !step.repainted;
    if (step.repainted) {
        // Colours come before painting: keep() has just set every slot to 0.
        kept.shadeOwners(light, 0, kept.ownerCount());
        kept.paintRows(static_cast<Uint32*>(frame.surface->pixels), frame.surface->pitch, drawn.firstRow,
                       drawn.endRow, drawn.firstColumn, drawn.endColumn);
    }
    return true;
}
