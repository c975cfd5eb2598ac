// A PNG file read back as the programs wrote it: its size, whether it holds alpha, and its
// pixels as RGBA whatever its own colour type.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct Png {
    bool ok = false;
    unsigned width = 0, height = 0;
    bool hasAlpha = false;       // the file's own colour type has an alpha channel
    std::vector<uint8_t> rgba;  // read as RGBA whatever it holds
};

inline Png readPng(const std::string& path) {
    Png png;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return png;
    png.width = image.width;
    png.height = image.height;
    png.hasAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    png.rgba.resize(PNG_IMAGE_SIZE(image));
    png.ok = png_image_finish_read(&image, nullptr, png.rgba.data(), 0, nullptr) != 0;
    return png;
}
