// Single-pixel access on SDL surfaces of 1, 2, 3 and 4 bytes per pixel.
#pragma once

#include <SDL.h>

#include <cstdint>

// Lock and unlock only where SDL requires it (SDL_MUSTLOCK).
void lockSurface(SDL_Surface* surface);
void unlockSurface(SDL_Surface* surface);

// Reads pixel (x, y) as 8-bit components; outside the surface it reports black.
void getPixel(SDL_Surface* surface, int32_t x, int32_t y, Uint8* r, Uint8* g, Uint8* b);
// Writes pixel (x, y); outside the 640 x 480 window area, or outside a smaller
// surface, it does nothing.
void putPixel(SDL_Surface* surface, int32_t x, int32_t y, int r, int g, int b);
