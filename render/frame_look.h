// What a frame draws besides the mesh's triangles as the light shades them: the colour of
// every pixel nothing drew, and the side of a point cloud's squares. Set by the program
// before its first frame; every frame reads it.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>

struct FrameLook {
    // 0xRRGGBB; none: the pixels are cleared to 0, black in every format the frame uses.
    std::optional<uint32_t> background;
    int pointSize = 2;  // 1 to MAX_POINT_SIZE, times a supersampled picture's factor
};

constexpr int MAX_POINT_SIZE = 64;

extern FrameLook g_frameLook;

// The word the pixels nothing drew hold in a surface of this format.
Uint32 backgroundWord(const SDL_PixelFormat* format);
