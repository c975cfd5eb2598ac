// Frame output: an image as an 8-bit RGB or RGBA PNG, and the depth buffer as raw cells. The
// bytes are written to files by the output module (io/output/output_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// width x height pixels given as rows from the top, each row 3 * width bytes of red,
// green and blue. Returns false (with a reason in error) when libpng fails.
bool encodePng(const unsigned char* rgbRows, int width, int height, std::string& png,
               std::string& error);

// The same with a fourth byte per pixel, its alpha (0 transparent, 255 opaque), not
// premultiplied: an 8-bit RGBA PNG.
bool encodePngRgba(const unsigned char* rgbaRows, int width, int height, std::string& png,
                   std::string& error);

// count cells as little-endian unsigned 32-bit values, in order.
std::string encodeDepthCells(const uint32_t* cells, size_t count);
