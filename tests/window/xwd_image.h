// Reads the window dumps that xwd writes: a header of big-endian 32-bit fields, the
// window's name, a colour table, then the pixels in the byte order the header gives.
// Only true-colour images of 24 or 32 bits per pixel are needed here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct XwdImage {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB per pixel, row-major

    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
    bool lit(int x, int y) const { return at(x, y) != 0; }
};

namespace xwd_detail {

inline uint32_t bigEndian32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The component under the mask, widened to 8 bits.
inline uint32_t component(uint32_t pixel, uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!(mask >> shift & 1)) ++shift;
    uint32_t bits = 0;
    while (shift + bits < 32 && (mask >> (shift + bits) & 1)) ++bits;
    uint32_t value = (pixel & mask) >> shift;
    return bits >= 8 ? value >> (bits - 8) : value << (8 - bits);
}

}  // namespace xwd_detail

// Decodes a dump; on a format it does not handle or a short file it returns false and
// says why in `error`.
inline bool parseXwd(const std::string& bytes, XwdImage& image, std::string& error) {
    using xwd_detail::bigEndian32;
    constexpr size_t HEADER_FIELDS = 25, HEADER_BYTES = HEADER_FIELDS * 4, COLOUR_BYTES = 12;
    if (bytes.size() < HEADER_BYTES) {
        error = "shorter than an XWD header (" + std::to_string(bytes.size()) + " bytes)";
        return false;
    }
    uint32_t field[HEADER_FIELDS];
    for (size_t i = 0; i < HEADER_FIELDS; ++i) field[i] = bigEndian32(bytes, 4 * i);
    const uint32_t headerSize = field[0], version = field[1], format = field[2];
    const uint32_t width = field[4], height = field[5], byteOrder = field[7];
    const uint32_t bitsPerPixel = field[11], bytesPerLine = field[12];
    const uint32_t redMask = field[14], greenMask = field[15], blueMask = field[16];
    const uint32_t colours = field[19];
    if (version != 7 || format != 2) {
        error = "not a ZPixmap dump of version 7";
        return false;
    }
    if (bitsPerPixel != 24 && bitsPerPixel != 32) {
        error = "unhandled " + std::to_string(bitsPerPixel) + " bits per pixel";
        return false;
    }
    if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
        bytesPerLine < width * (bitsPerPixel / 8)) {
        error = "implausible size " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    const uint64_t pixelStart = uint64_t{headerSize} + uint64_t{colours} * COLOUR_BYTES;
    if (headerSize < HEADER_BYTES ||
        pixelStart + uint64_t{bytesPerLine} * height > bytes.size()) {
        error = "the pixel data is cut short";
        return false;
    }

    const size_t pixelBytes = bitsPerPixel / 8;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgb.assign(static_cast<size_t>(width) * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(pixelStart) +
                              static_cast<size_t>(y) * bytesPerLine + x * pixelBytes;
            uint32_t pixel = 0;
            for (size_t k = 0; k < pixelBytes; ++k) {
                const uint32_t byte = static_cast<unsigned char>(bytes[at + k]);
                pixel |= byteOrder == 0 ? byte << (8 * k) : byte << (8 * (pixelBytes - 1 - k));
            }
            image.rgb[static_cast<size_t>(y) * width + x] =
                xwd_detail::component(pixel, redMask) << 16 |
                xwd_detail::component(pixel, greenMask) << 8 |
                xwd_detail::component(pixel, blueMask);
        }
    }
    return true;
}
