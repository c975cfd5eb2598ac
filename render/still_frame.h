// Still frames. A frame whose view and mesh are the last frame's has the last frame's
// camera-space vertices, depth cells and owner of every cell; only the light can have
// moved. Such a frame is drawn from what the last one kept: each written cell takes the
// new grey of the triangle that owns it, and the light is consulted only for those
// triangles (all of which passed the near and back-face tests).
//
// A frame is kept (drawn with owner cells) when its view repeats the last frame's, so a
// moving camera costs nothing more; the first frame of a pause is drawn whole, the next
// ones from what it kept.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "render/colour_words.h"
#include "render/raster.h"
#include "scene/mesh.h"

// IFSVIEW_STILL: "off" draws every frame whole; "always" draws every frame whole with the
// light elsewhere, keeps it and repaints it as a still frame with the true light (the
// tests' way to run every frame through the still path); anything else, or none, gives
// still frames where the program allows them. Read once.
enum class StillMode { normal, off, always };
StillMode stillMode();

// Programs whose mesh stays as loaded allow still frames once the scene is set up;
// whatever was kept is forgotten either way. Code that changes a mesh in place between
// frames leaves them disallowed (the default).
void allowStillFrames(bool allowed);
bool stillFramesAllowed();

// Everything a frame's cells depend on besides the light.
struct FrameView {
    const Mesh* mesh = nullptr;
    uint32_t vertexCount = 0, triangleCount = 0;
    const Vector3* worldVertices = nullptr;
    const int32_t* triangles = nullptr;
    const uint32_t* drawingIndex = nullptr;
    double scale = 0.0;
    Vector3 position{0.0, 0.0, 0.0};
    Matrix4 translation{}, rotation{};
    // The surface's pixels where a still frame may leave its unwritten pixels as they
    // are (null where it paints them all), its pitch and format; the depth cells.
    const void* pixels = nullptr;
    int pitch = 0;
    const SDL_PixelFormat* format = nullptr;
    const uint32_t* depthCells = nullptr;
    FrameSize size;
};
struct FrameTarget;
FrameView frameView(const Mesh& mesh, const Matrix4& translation, const Matrix4& rotation,
                    const FrameTarget& frame, bool keepsItsPixels);
// Bit for bit, so that -0.0 and 0.0 count as different views.
bool sameView(const FrameView& a, const FrameView& b);

// The one frame kept for the next still frame, and the last view drawn.
class KeptFrame {
public:
    // Records the view of the frame being drawn; true when it repeats the last one
    // noted (since the last forget).
    bool noteView(const FrameView& view);
    // The owner cells a frame of size to keep is drawn with, with room for the rest of what
    // keep() needs for a mesh of that many triangles; null when there is no room (or too
    // many triangles for owner cells).
    uint32_t* ownerCellsFor(uint32_t triangleCount, FrameSize size);
    // After the frame of view was drawn with ownerCellsFor() into depthCells, over the
    // area drawn: its owners, each cell's slot and the grey colours of format. False
    // (nothing kept) when an owner is not a triangle of the view's mesh.
    bool keep(const FrameView& view, const uint32_t* depthCells, const FrameArea& drawn);
    void forget();
    // Drops the frame kept (a frame drawn whole over it), keeping the last view.
    void drop() { kept_ = false; }
    // True when the frame kept is one of view.
    bool holds(const FrameView& view) const;
    const FrameArea& drawn() const { return drawn_; }

    uint32_t ownerCount() const { return static_cast<uint32_t>(owners_.size()); }
    // The colours of the owners first <= s < end, lit from light.
    void shadeOwners(const Vector3& light, uint32_t first, uint32_t end);
    // The columns firstColumn <= x < endColumn of rows firstRow <= y < endRow painted from
    // the owners' colours: a written cell takes its owner's, any other the background.
    void paintRows(Uint32* pixels, size_t pitch, int firstRow, int endRow, int firstColumn,
                   int endColumn) const;

    // For the tests: the cells' slots (0 for a cell not written, s + 1 for owner s).
    std::vector<uint32_t>& cellSlots() { return cellSlots_; }

private:
    bool lastViewKnown_ = false;
    FrameView lastView_;
    bool kept_ = false;
    FrameView keptView_;
    FrameArea drawn_;
    std::vector<uint32_t> ownerCells_;  // written by the fill
    std::vector<uint64_t> ownerBits_;   // one bit per triangle, while keeping
    std::vector<uint32_t> ranks_;       // owners in the bit words before each
    std::vector<uint32_t> owners_;      // the distinct owners, ascending
    std::vector<uint32_t> cellSlots_;
    std::vector<Uint32> slotColours_;  // [0] the background, [s + 1] owner s's colour
    Uint32 greyColours_[256] = {};
    ChannelWords channels_;  // for a mesh with colours of its own
};

KeptFrame& keptFrame();

// What a kept frame's cells are owned by: a mesh's triangles, a point cloud's vertices.
uint32_t drawnItemCount(const Mesh& mesh);
// Whether frames of the mesh may be kept at all: not where it is drawn smooth, as the light
// changes every pixel's grey and not a triangle's one colour.
bool keepsFrames(const Mesh& mesh);

// The light a frame drawn under IFSVIEW_STILL=always is drawn with before it is repainted
// with the true one: somewhere else, so that a cell the repaint misses shows.
inline Vector3 lightElsewhere(const Vector3& light) {
    return {light.x + 1000.0, light.y - 2000.0, light.z + 3000.0};
}

// Whether the last frame drawn (by drawFrame or a split frame) was a still frame.
bool lastFrameWasStill();
void setLastFrameWasStill(bool still);

// A frame's part in still frames, as drawFrame and a split frame both take it. Planned
// before the frame is drawn (planStillStep): painted from the frame kept (still), or drawn
// whole, with owner cells to keep it in (owners, where its view repeats the last one or
// under IFSVIEW_STILL=always) and, under IFSVIEW_STILL=always, first with the light
// elsewhere (repainted); then kept, and a repainted frame painted with the true light
// (finishStillStep).
struct StillStep {
    FrameView view;
    bool still = false;
    uint32_t* owners = nullptr;
    bool repainted = false;
    // The light the frame is drawn with, the true light being light.
    Vector3 drawingLight(const Vector3& light) const { return repainted ? lightElsewhere(light) : light; }
};
// The step of the frame of mesh seen through translation and rotation into frame;
// keepsItsPixels as frameView takes it, and pixelsAsKept false where the frame's pixels
// do not hold what a still frame would leave as it is (then it is drawn whole). Notes
// whether the frame is still (lastFrameWasStill).
StillStep planStillStep(const Mesh& mesh, const Matrix4& translation, const Matrix4& rotation,
                        const FrameTarget& frame, bool keepsItsPixels, bool pixelsAsKept);
// After a frame planned with owners was drawn over drawn: kept, and a repainted frame
// painted there with light's colours. False when a repainted frame could not be kept: it
// is to be drawn again with light, without owner cells.
bool finishStillStep(const StillStep& step, const FrameTarget& frame, const FrameArea& drawn,
                     const Vector3& light);
