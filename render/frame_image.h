// A drawn frame as the image a file gets: its pixels read back, optionally K x K samples
// averaged into each pixel (supersampling), optionally with alpha from the depth cells.
//
// The rule, in integers: output pixel (X, Y) of a frame drawn K times larger takes the
// n = K x K samples (K X + i, K Y + j), i and j from 0 to K - 1. A sample is drawn when
// its depth cell is below DEPTH_CLEAR (a cell a triangle wrote always is).
// - Opaque: each channel is (s + n / 2) / n, s the sum of the channel over the n samples,
//   every division truncating: the mean rounded to nearest, halves up. With K = 1 the
//   pixel is its sample.
// - Transparent: with c drawn samples, alpha is (255 c + n / 2) / n and each channel is
//   (s + c / 2) / c with s the sum over the drawn samples alone, so that an edge is not
//   darkened by what nothing drew; a pixel with no drawn sample is 0, 0, 0, 0.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

constexpr int MAX_SUPERSAMPLE = 4;

struct FrameImage {
    int width = 0;
    int height = 0;
    bool alpha = false;                // 4 bytes a pixel (RGBA), else 3 (RGB)
    std::vector<unsigned char> bytes;  // rows from the top
};

// The frame in surface (its w x h pixels) with its depth cells (depthRowLength cells a
// row, at least w), reduced by factor (1 to MAX_SUPERSAMPLE; w and h multiples of it).
FrameImage reduceFrame(SDL_Surface* surface, const uint32_t* depthCells, size_t depthRowLength,
                       int factor, bool transparent);
