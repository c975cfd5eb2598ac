// A colour as the grey of its triangle makes it, and its word in the frame's pixel format.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "scene/mesh_look.h"

// The grey level (0..255) applied to the colour channel by channel: c * grey / 255,
// truncated. White gives the grey itself.
inline uint32_t tinted(uint32_t rgb, uint32_t grey) {
    return packRgb(redOf(rgb) * grey / 255, greenOf(rgb) * grey / 255, blueOf(rgb) * grey / 255);
}

// The words of the frame's format for every value of each channel, so that a colour's
// word is three lookups OR-ed: the frame's formats (32 bits, no palette) map a colour as
// the OR of its channels' bits and the alpha mask, which each lookup carries.
class ChannelWords {
public:
    void build(SDL_PixelFormat* format) {
        palette_ = format->palette != nullptr ? format : nullptr;
        for (int v = 0; v < 256; ++v) {
            const Uint8 c = static_cast<Uint8>(v);
            red_[v] = SDL_MapRGB(format, c, 0, 0);
            green_[v] = SDL_MapRGB(format, 0, c, 0);
            blue_[v] = SDL_MapRGB(format, 0, 0, c);
        }
    }
    Uint32 operator()(uint32_t rgb) const {
        if (palette_)
            return SDL_MapRGB(palette_, static_cast<Uint8>(redOf(rgb)),
                              static_cast<Uint8>(greenOf(rgb)), static_cast<Uint8>(blueOf(rgb)));
        return red_[redOf(rgb)] | green_[greenOf(rgb)] | blue_[blueOf(rgb)];
    }

private:
    SDL_PixelFormat* palette_ = nullptr;
    Uint32 red_[256], green_[256], blue_[256];
};
