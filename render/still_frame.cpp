#include "render/still_frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "render/shading.h"

namespace {

StillMode readStillMode() {
    const char* value = std::getenv("IFSVIEW_STILL");
    if (value && std::strcmp(value, "off") == 0) return StillMode::off;
    if (value && std::strcmp(value, "always") == 0) return StillMode::always;
    return StillMode::normal;
}

bool g_stillFramesAllowed = false;
bool g_lastFrameWasStill = false;

bool sameBits(const void* a, const void* b, size_t bytes) {
    return std::memcmp(a, b, bytes) == 0;
}

}  // namespace

StillMode stillMode() {
    static const StillMode mode = readStillMode();
    return mode;
}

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

FrameView frameView(const Mesh& mesh, const Matrix4& translation, const Matrix4& rotation,
                    SDL_Surface* surface, bool keepsItsPixels, const uint32_t* depthCells) {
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
    view.depthCells = depthCells;
    return view;
}

bool sameView(const FrameView& a, const FrameView& b) {
    return a.mesh == b.mesh && a.vertexCount == b.vertexCount &&
           a.triangleCount == b.triangleCount && a.worldVertices == b.worldVertices &&
           a.triangles == b.triangles && a.drawingIndex == b.drawingIndex &&
           sameBits(&a.scale, &b.scale, sizeof a.scale) &&
           sameBits(&a.position, &b.position, sizeof a.position) &&
           sameBits(&a.translation, &b.translation, sizeof a.translation) &&
           sameBits(&a.rotation, &b.rotation, sizeof a.rotation) && a.pixels == b.pixels &&
           a.pitch == b.pitch && a.format == b.format && a.depthCells == b.depthCells;
}

KeptFrame& keptFrame() {
    static KeptFrame kept;
    return kept;
}

bool KeptFrame::noteView(const FrameView& view) {
    const bool repeats = lastViewKnown_ && sameView(view, lastView_);
    lastView_ = view;
    lastViewKnown_ = true;
    return repeats;
}

uint32_t* KeptFrame::ownerCellsFor(uint32_t triangleCount) {
    kept_ = false;
    if (triangleCount > MAX_ORDERED_TRIANGLES) return nullptr;
    try {
        const size_t words = (static_cast<size_t>(triangleCount) + 63) / 64;
        ownerCells_.resize(DEPTH_CELLS);
        cellSlots_.resize(DEPTH_CELLS);
        ownerBits_.assign(words, 0);
        ranks_.resize(words);
        owners_.reserve(DEPTH_CELLS);
        slotColours_.reserve(DEPTH_CELLS + 1);
    } catch (const std::bad_alloc&) {
        forget();
        return nullptr;
    }
    return ownerCells_.data();
}

bool KeptFrame::keep(const FrameView& view, const uint32_t* depthCells, const FrameArea& drawn) {
    kept_ = false;
    if (ownerCells_.size() != DEPTH_CELLS || ownerBits_.size() * 64 < view.triangleCount)
        return false;
    // Each written cell's owner marked, then numbered in ascending order.
    for (int row = drawn.firstRow; row < drawn.endRow; ++row)
        for (int x = drawn.firstColumn; x < drawn.endColumn; ++x) {
            const int cell = row * SCREEN_WIDTH + x;
            if (depthCells[cell] == DEPTH_CLEAR) continue;
            const uint32_t owner = ownerCells_[cell];
            if (owner >= view.triangleCount) return false;
            ownerBits_[owner >> 6] |= uint64_t{1} << (owner & 63);
        }
    owners_.clear();
    for (size_t word = 0; word < ownerBits_.size(); ++word) {
        ranks_[word] = static_cast<uint32_t>(owners_.size());
        for (uint64_t bits = ownerBits_[word]; bits != 0; bits &= bits - 1)
            owners_.push_back(static_cast<uint32_t>(64 * word + __builtin_ctzll(bits)));
    }
    std::fill(cellSlots_.begin(), cellSlots_.end(), 0);
    for (int row = drawn.firstRow; row < drawn.endRow; ++row)
        for (int x = drawn.firstColumn; x < drawn.endColumn; ++x) {
            const int cell = row * SCREEN_WIDTH + x;
            if (depthCells[cell] == DEPTH_CLEAR) continue;
            const uint32_t owner = ownerCells_[cell];
            const uint64_t below = ownerBits_[owner >> 6] & ((uint64_t{1} << (owner & 63)) - 1);
            cellSlots_[cell] = ranks_[owner >> 6] + static_cast<uint32_t>(__builtin_popcountll(below)) + 1;
        }
    std::fill(ownerBits_.begin(), ownerBits_.end(), 0);
    slotColours_.assign(owners_.size() + 1, 0);
    SDL_PixelFormat* format = const_cast<SDL_PixelFormat*>(view.format);
    for (int grey = 0; grey < 256; ++grey)
        greyColours_[grey] = SDL_MapRGB(format, static_cast<Uint8>(grey), static_cast<Uint8>(grey),
                                        static_cast<Uint8>(grey));
    keptView_ = view;
    drawn_ = drawn;
    kept_ = true;
    return true;
}

void KeptFrame::forget() {
    kept_ = false;
    lastViewKnown_ = false;
}

bool KeptFrame::holds(const FrameView& view) const {
    return kept_ && sameView(view, keptView_);
}

void KeptFrame::shadeOwners(const Vector3& light, uint32_t first, uint32_t end) {
    const Mesh& mesh = *keptView_.mesh;
    const Vector3* world = mesh.worldVertices;
    for (uint32_t s = first; s < end; ++s) {
        const int32_t* corners = mesh.triangles + 3 * static_cast<size_t>(owners_[s]);
        slotColours_[s + 1] =
            greyColours_[greyLevel(light, world[corners[0]], world[corners[1]], world[corners[2]])];
    }
}

void KeptFrame::paintRows(Uint32* pixels, size_t pitch, int firstRow, int endRow, int firstColumn,
                          int endColumn) const {
    const Uint32* colours = slotColours_.data();
    for (int row = firstRow; row < endRow; ++row) {
        Uint32* pixelRow = pixels + static_cast<size_t>(row) * pitch / 4;
        const uint32_t* slots = cellSlots_.data() + row * SCREEN_WIDTH;
        for (int x = firstColumn; x < endColumn; ++x) pixelRow[x] = colours[slots[x]];
    }
}
