// Single-pixel access: the window's bounds, the memory layout of each pixel size, and
// locking only where SDL requires it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/pixels.h"
#include "render_fixture.h"

namespace {

const Uint8* bytesOf(const SDL_Surface* surface) {
    return static_cast<const Uint8*>(surface->pixels);
}

bool allZero(const SDL_Surface* surface) {
    for (size_t i = 0; i < static_cast<size_t>(surface->pitch) * surface->h; ++i)
        if (bytesOf(surface)[i]) return false;
    return true;
}

TEST(PutPixel, OnlyInsideTheWindowArea) {
    // Larger than the window, so that memory exists past column 639 and row 479.
    OffscreenTarget surface(700, 500, 32, 0xFF0000, 0xFF00, 0xFF);
    ASSERT_NE(surface.surface, nullptr);
    const int32_t outside[][2] = {{-1, 5}, {640, 0}, {0, -1}, {0, 480}, {699, 10},
                                  {10, 499}, {INT32_MIN, 0}, {0, INT32_MAX}};
    for (const auto& p : outside) {
        putPixel(surface.surface, p[0], p[1], 255, 255, 255);
        EXPECT_TRUE(allZero(surface.surface)) << p[0] << "," << p[1];
    }
    putPixel(surface.surface, 639, 479, 0x11, 0x22, 0x33);
    Uint32 value;
    std::memcpy(&value, bytesOf(surface.surface) + 479 * surface.surface->pitch + 4 * 639, 4);
    EXPECT_EQ(value, 0x00112233u);
}

TEST(PutPixel, SurfaceSmallerThanTheWindowIsNotWrittenPastItsEdge) {
    OffscreenTarget surface(16, 8, 32, 0xFF0000, 0xFF00, 0xFF);
    putPixel(surface.surface, 16, 0, 255, 255, 255);
    putPixel(surface.surface, 0, 8, 255, 255, 255);
    EXPECT_TRUE(allZero(surface.surface));
    putPixel(surface.surface, 15, 7, 255, 255, 255);
    EXPECT_FALSE(allZero(surface.surface));
}

TEST(PixelAccess, LayoutAndRoundTripForEveryPixelSize) {
    struct Case {
        const char* what;
        int bits;
        Uint32 rmask, gmask, bmask;
        Uint8 r, g, b;                  // written, and read back
        std::vector<Uint8> stored;      // the pixel's bytes in memory, lowest address first
    };
    const Case cases[] = {
        {"32-bit", 32, 0xFF0000, 0xFF00, 0xFF, 0x11, 0x22, 0x33, {0x33, 0x22, 0x11, 0x00}},
        {"32-bit, blue low", 32, 0xFF, 0xFF00, 0xFF0000, 0x11, 0x22, 0x33, {0x11, 0x22, 0x33, 0}},
        // Three bytes, least significant first, on every machine.
        {"24-bit", 24, 0xFF0000, 0xFF00, 0xFF, 0x11, 0x22, 0x33, {0x33, 0x22, 0x11}},
        // 5-6-5, with components small enough that SDL's widening gives them back unchanged.
        {"16-bit", 16, 0xF800, 0x07E0, 0x001F, 0x18, 0x3C, 0x10, {0xE2, 0x19}},
        // The palette of this surface maps index i to (i, 255 - i, 0).
        {"8-bit", 8, 0, 0, 0, 37, 218, 0, {37}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An odd width, so that rows are padded and the row length is the pitch.
        OffscreenTarget surface(641, 481, c.bits, c.rmask, c.gmask, c.bmask);
        ASSERT_NE(surface.surface, nullptr);
        if (c.bits == 8) {
            SDL_Color colours[256];
            for (int i = 0; i < 256; ++i)
                colours[i] = {static_cast<Uint8>(i), static_cast<Uint8>(255 - i), 0, 0};
            ASSERT_EQ(SDL_SetColors(surface.surface, colours, 0, 256), 1);
        }
        const int x = 7, y = 5;
        putPixel(surface.surface, x, y, c.r, c.g, c.b);
        const size_t at = static_cast<size_t>(y) * surface.surface->pitch +
                          static_cast<size_t>(x) * surface.surface->format->BytesPerPixel;
        for (size_t i = 0; i < c.stored.size(); ++i)
            EXPECT_EQ(bytesOf(surface.surface)[at + i], c.stored[i]) << "byte " << i;
        // Nothing else was written.
        size_t nonzero = 0;
        for (size_t i = 0; i < static_cast<size_t>(surface.surface->pitch) * surface.surface->h; ++i)
            if (bytesOf(surface.surface)[i] && (i < at || i >= at + c.stored.size())) ++nonzero;
        EXPECT_EQ(nonzero, 0u);

        Uint8 r = 0, g = 0, b = 0;
        getPixel(surface.surface, x, y, &r, &g, &b);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
    }
}

TEST(PutPixel, ColourComponentsAreTakenAsEightBits) {
    OffscreenTarget surface(640, 480, 32, 0xFF0000, 0xFF00, 0xFF);
    putPixel(surface.surface, 1, 1, 256 + 0x11, -1, 0x33);
    Uint8 r, g, b;
    getPixel(surface.surface, 1, 1, &r, &g, &b);
    EXPECT_EQ(r, 0x11);
    EXPECT_EQ(g, 0xFF);
    EXPECT_EQ(b, 0x33);
}

TEST(GetPixel, OutsideTheSurfaceReadsBlack) {
    OffscreenTarget surface(640, 480, 32, 0xFF0000, 0xFF00, 0xFF);
    std::memset(surface.surface->pixels, 0xFF, static_cast<size_t>(surface.surface->pitch) * surface.surface->h);
    const int32_t outside[][2] = {{-1, 0}, {0, -1}, {640, 0}, {0, 480}, {INT32_MAX, INT32_MIN}};
    for (const auto& p : outside) {
        Uint8 r = 1, g = 1, b = 1;
        getPixel(surface.surface, p[0], p[1], &r, &g, &b);
        EXPECT_EQ(r | g | b, 0) << p[0] << "," << p[1];
    }
}

TEST(LockSurface, LocksOnlyWhereSdlRequiresIt) {
    OffscreenTarget plain(640, 480, 32, 0xFF0000, 0xFF00, 0xFF);
    lockSurface(plain.surface);
    EXPECT_EQ(plain.surface->locked, 0u);
    unlockSurface(plain.surface);
    EXPECT_EQ(plain.surface->locked, 0u);

    // A nonzero offset makes SDL require the lock.
    OffscreenTarget offset(640, 481, 32, 0xFF0000, 0xFF00, 0xFF);
    offset.surface->offset = offset.surface->pitch;
    lockSurface(offset.surface);
    EXPECT_EQ(offset.surface->locked, 1u);
    unlockSurface(offset.surface);
    EXPECT_EQ(offset.surface->locked, 0u);
    offset.surface->offset = 0;
}

}  // namespace
