/*
 * Reads and writes single pixels by working out their place in the surface's memory from the pitch
 * and the pixel size, and converts between 8-bit components and the packed value through the
 * surface's format. Neither access takes the lock itself, so on a surface that needs one the
 * caller brackets its accesses with lockSurface and unlockSurface. Reads reach the whole surface,
 * while writes also stop at the 640 x 480 window area.
 */
#include "render/pixels.h"

#include "render/frame.h"

void lockSurface(SDL_Surface* surface) {
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
}

void unlockSurface(SDL_Surface* surface) {
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

void getPixel(SDL_Surface* surface, int32_t x, int32_t y, Uint8* r, Uint8* g, Uint8* b) {
    // Outside the surface there is no pixel to read: reported as black.
    if (x < 0 || y < 0 || x >= surface->w || y >= surface->h) {
        *r = *g = *b = 0;
        return;
    }
    auto* pixels = static_cast<Uint8*>(surface->pixels);
    // The pitch is in bytes and may include padding after the last pixel, so width times pixel
    // size would not do.
    const size_t rowOffset = static_cast<size_t>(y) * surface->pitch;
    Uint32 value = 0;
    switch (surface->format->BytesPerPixel) {
        case 1:
            value = pixels[rowOffset + x];
            break;
        case 2:
            // Indexed in 16-bit units: with a pitch of 1280, pixel (3, 2) is at 2560 / 2 + 3 =
            // 1283.
            value = reinterpret_cast<Uint16*>(pixels)[rowOffset / 2 + x];
            break;
        case 3: {
            const Uint8* p = pixels + rowOffset + 3 * static_cast<size_t>(x);
            value = p[0] | p[1] << 8 | p[2] << 16;
            break;
        }
        case 4:
            value = reinterpret_cast<Uint32*>(pixels)[rowOffset / 4 + x];
            break;
        default:
            break;  // SDL makes no such surface; reported as black
    }
    SDL_GetRGB(value, surface->format, r, g, b);
}

void putPixel(SDL_Surface* surface, int32_t x, int32_t y, int r, int g, int b) {
    if (x < 0 || x > SCREEN_WIDTH - 1 || y < 0 || y > SCREEN_HEIGHT - 1) return;
    // A surface smaller than the window has no memory there.
    if (x >= surface->w || y >= surface->h) return;
    // The casts keep the low 8 bits, so a component of 256 becomes 0.
    const Uint32 value = SDL_MapRGB(surface->format, static_cast<Uint8>(r), static_cast<Uint8>(g),
                                    static_cast<Uint8>(b));
    auto* pixels = static_cast<Uint8*>(surface->pixels);
    const size_t rowOffset = static_cast<size_t>(y) * surface->pitch;
    switch (surface->format->BytesPerPixel) {
        case 1:
            pixels[rowOffset + x] = static_cast<Uint8>(value);
            break;
        case 2:
            reinterpret_cast<Uint16*>(pixels)[rowOffset / 2 + x] = static_cast<Uint16>(value);
            break;
        case 3: {
            Uint8* p = pixels + rowOffset + 3 * static_cast<size_t>(x);
            // Lowest byte first, the order getPixel reassembles: 0x112233 is stored as 33, 22, 11
            // (hex).
            p[0] = static_cast<Uint8>(value);
            p[1] = static_cast<Uint8>(value >> 8);
            p[2] = static_cast<Uint8>(value >> 16);
            break;
        }
        case 4:
            reinterpret_cast<Uint32*>(pixels)[rowOffset / 4 + x] = value;
            break;
        default:
            break;
    }
}
