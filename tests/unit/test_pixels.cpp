// Single-pixel access: the window's bounds, the memory layout of each pixel size, and
// locking only where SDL requires it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/pixels.h"

namespace {

struct Surface {
    Surface(int w, int h, int bits, Uint32 r, Uint32 g, Uint32 b)
        : s(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, bits, r, g, b, 0)) {
        if (s) std::memset(s->pixels, 0, static_cast<size_t>(s->pitch) * s->h);
    }
    ~Surface() {
        if (s) SDL_FreeSurface(s);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    const Uint8* bytes() const { return static_cast<const Uint8*>(s->pixels); }
    bool allZero() const {
        for (size_t i = 0; i < static_cast<size_t>(s->pitch) * s->h; ++i)
            if (bytes()[i]) return false;
        return true;
    }
    SDL_Surface* s;
};

TEST(PutPixel, OnlyInsideTheWindowArea) {
    // Larger than the window, so that memory exists past column 639 and row 479.
    Surface surface(700, 500, 32, 0xFF0000, 0xFF00, 0xFF);
    ASSERT_NE(surface.s, nullptr);
    const int32_t outside[][2] = {{-1, 5}, {640, 0}, {0, -1}, {0, 480}, {699, 10},
                                  {10, 499}, {INT32_MIN, 0}, {0, INT32_MAX}};
    for (const auto& p : outside) {
        putPixel(surface.s, p[0], p[1], 255, 255, 255);
        EXPECT_TRUE(surface.allZero()) << p[0] << "," << p[1];
    }
    putPixel(surface.s, 639, 479, 0x11, 0x22, 0x33);
    Uint32 value;
    std::memcpy(&value, surface.bytes() + 479 * surface.s->pitch + 4 * 639, 4);
    EXPECT_EQ(value, 0x00112233u);
}

TEST(PutPixel, SurfaceSmallerThanTheWindowIsNotWrittenPastItsEdge) {
    Surface surface(16, 8, 32, 0xFF0000, 0xFF00, 0xFF);
    putPixel(surface.s, 16, 0, 255, 255, 255);
    putPixel(surface.s, 0, 8, 255, 255, 255);
    EXPECT_TRUE(surface.allZero());
    putPixel(surface.s, 15, 7, 255, 255, 255);
    EXPECT_FALSE(surface.allZero());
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
        Surface surface(641, 481, c.bits, c.rmask, c.gmask, c.bmask);
        ASSERT_NE(surface.s, nullptr);
        if (c.bits == 8) {
            SDL_Color colours[256];
            for (int i = 0; i < 256; ++i)
                colours[i] = {static_cast<Uint8>(i), static_cast<Uint8>(255 - i), 0, 0};
            ASSERT_EQ(SDL_SetColors(surface.s, colours, 0, 256), 1);
        }
        const int x = 7, y = 5;
        putPixel(surface.s, x, y, c.r, c.g, c.b);
        const size_t at = static_cast<size_t>(y) * surface.s->pitch +
                          static_cast<size_t>(x) * surface.s->format->BytesPerPixel;
        for (size_t i = 0; i < c.stored.size(); ++i)
            EXPECT_EQ(surface.bytes()[at + i], c.stored[i]) << "byte " << i;
        // Nothing else was written.
        size_t nonzero = 0;
        for (size_t i = 0; i < static_cast<size_t>(surface.s->pitch) * surface.s->h; ++i)
            if (surface.bytes()[i] && (i < at || i >= at + c.stored.size())) ++nonzero;
        EXPECT_EQ(nonzero, 0u);

        Uint8 r = 0, g = 0, b = 0;
        getPixel(surface.s, x, y, &r, &g, &b);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
    }
}

TEST(PutPixel, ColourComponentsAreTakenAsEightBits) {
    Surface surface(640, 480, 32, 0xFF0000, 0xFF00, 0xFF);
    putPixel(surface.s, 1, 1, 256 + 0x11, -1, 0x33);
    Uint8 r, g, b;
    getPixel(surface.s, 1, 1, &r, &g, &b);
    EXPECT_EQ(r, 0x11);
    EXPECT_EQ(g, 0xFF);
    EXPECT_EQ(b, 0x33);
}

TEST(GetPixel, OutsideTheSurfaceReadsBlack) {
    Surface surface(640, 480, 32, 0xFF0000, 0xFF00, 0xFF);
    std::memset(surface.s->pixels, 0xFF, static_cast<size_t>(surface.s->pitch) * surface.s->h);
    const int32_t outside[][2] = {{-1, 0}, {0, -1}, {640, 0}, {0, 480}, {INT32_MAX, INT32_MIN}};
    for (const auto& p : outside) {
        Uint8 r = 1, g = 1, b = 1;
        getPixel(surface.s, p[0], p[1], &r, &g, &b);
        EXPECT_EQ(r | g | b, 0) << p[0] << "," << p[1];
    }
}

TEST(LockSurface, LocksOnlyWhereSdlRequiresIt) {
    Surface plain(640, 480, 32, 0xFF0000, 0xFF00, 0xFF);
    lockSurface(plain.s);
    EXPECT_EQ(plain.s->locked, 0u);
    unlockSurface(plain.s);
    EXPECT_EQ(plain.s->locked, 0u);

    // A nonzero offset makes SDL require the lock.
    Surface offset(640, 481, 32, 0xFF0000, 0xFF00, 0xFF);
    offset.s->offset = offset.s->pitch;
    lockSurface(offset.s);
    EXPECT_EQ(offset.s->locked, 1u);
    unlockSurface(offset.s);
    EXPECT_EQ(offset.s->locked, 0u);
    offset.s->offset = 0;
}

}  // namespace
