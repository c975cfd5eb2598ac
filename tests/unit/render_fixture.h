// Offscreen drawing target for the renderer tests: a 32-bit software surface installed
// as g_screen (the surface the span fill writes to), plus helpers that read pixels and
// depth cells back and compare whole frames.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "reference_raster.h"
#include "render/frame.h"
#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/orbit_light.h"

// Colour masks of the window's usual 32-bit format: 0x00RRGGBB.
constexpr Uint32 RED_MASK = 0x00FF0000u;
constexpr Uint32 GREEN_MASK = 0x0000FF00u;
constexpr Uint32 BLUE_MASK = 0x000000FFu;

// Every pixel word and every depth cell of one frame.
struct FrameSnapshot {
    std::vector<Uint32> pixels;  // 640 x 480, row-major
    std::vector<uint32_t> depths;
};

// The reference rasterizer's frame, to compare with a target's.
inline FrameSnapshot snapshotOf(const ReferenceFrame& frame) {
    return {frame.pixels, frame.depth};
}

// Reports the first pixel and the first depth cell where the frames differ.
inline testing::AssertionResult sameFrame(const FrameSnapshot& expected,
                                          const FrameSnapshot& actual) {
    for (int i = 0; i < DEPTH_CELLS; ++i) {
        if (expected.depths[i] != actual.depths[i])
            return testing::AssertionFailure()
                   << "depth cell (" << i % SCREEN_WIDTH << ", " << i / SCREEN_WIDTH
                   << ") is " << actual.depths[i] << ", expected " << expected.depths[i];
        if (expected.pixels[i] != actual.pixels[i])
            return testing::AssertionFailure()
                   << "pixel (" << i % SCREEN_WIDTH << ", " << i / SCREEN_WIDTH << ") is 0x"
                   << std::hex << actual.pixels[i] << ", expected 0x" << expected.pixels[i];
    }
    return testing::AssertionSuccess();
}

// Owns an offscreen surface and makes it g_screen for its lifetime.
class OffscreenTarget {
public:
    explicit OffscreenTarget(int width = SCREEN_WIDTH, int height = SCREEN_HEIGHT,
                             int bitsPerPixel = 32, Uint32 rmask = RED_MASK,
                             Uint32 gmask = GREEN_MASK, Uint32 bmask = BLUE_MASK)
        : previousScreen_(g_screen) {
        surface = SDL_CreateRGBSurface(SDL_SWSURFACE, width, height, bitsPerPixel, rmask, gmask,
                                       bmask, 0);
        if (!surface) ADD_FAILURE() << "SDL_CreateRGBSurface: " << SDL_GetError();
        g_screen = surface;
        clear();
    }
    ~OffscreenTarget() {
        g_screen = previousScreen_;
        if (surface) SDL_FreeSurface(surface);
    }
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    // Fills every pixel byte with pixelByte and every depth cell with depth.
    void clear(Uint8 pixelByte = 0, uint32_t depth = DEPTH_CLEAR) {
        forgetFrameContents();
        std::memset(surface->pixels, pixelByte,
                    static_cast<size_t>(surface->pitch) * static_cast<size_t>(surface->h));
        for (int i = 0; i < DEPTH_CELLS; ++i) g_depthBuffer[i] = depth;
    }

    // The 32-bit word of pixel (x, y), addressed by the surface's pitch.
    Uint32 pixel(int x, int y) const {
        Uint32 value;
        std::memcpy(&value,
                    static_cast<const Uint8*>(surface->pixels) +
                        static_cast<size_t>(y) * surface->pitch + 4 * static_cast<size_t>(x),
                    4);
        return value;
    }
    static uint32_t depth(int x, int y) { return g_depthBuffer[y * SCREEN_WIDTH + x]; }

    Uint32 mapped(int r, int g, int b) const {
        return SDL_MapRGB(surface->format, static_cast<Uint8>(r), static_cast<Uint8>(g),
                          static_cast<Uint8>(b));
    }

    // The 640 x 480 frame area of the surface and the whole depth buffer.
    FrameSnapshot snapshot() const {
        FrameSnapshot shot;
        shot.pixels.resize(DEPTH_CELLS);
        shot.depths.assign(g_depthBuffer, g_depthBuffer + DEPTH_CELLS);
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
            for (int x = 0; x < SCREEN_WIDTH; ++x) shot.pixels[y * SCREEN_WIDTH + x] = pixel(x, y);
        return shot;
    }

    SDL_Surface* surface = nullptr;

private:
    SDL_Surface* previousScreen_;
};

// The columns of one row whose depth cell no longer holds the clear value: what the
// spans drawn on that row covered (lo > hi when nothing was drawn).
struct RowExtent {
    int lo, hi;
    bool empty() const { return lo > hi; }
};

inline RowExtent drawnExtent(int y, uint32_t clearValue = DEPTH_CLEAR) {
    RowExtent extent{SCREEN_WIDTH, -1};
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
        if (OffscreenTarget::depth(x, y) == clearValue) continue;
        if (x < extent.lo) extent.lo = x;
        extent.hi = x;
    }
    return extent;
}

// True when no depth cell of the frame was written.
inline bool nothingDrawn(uint32_t clearValue = DEPTH_CLEAR) {
    for (int i = 0; i < DEPTH_CELLS; ++i)
        if (g_depthBuffer[i] != clearValue) return false;
    return true;
}
