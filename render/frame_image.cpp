/*
 * Shrinks a drawn surface by a whole factor into tightly packed RGB or RGBA bytes. reduceFrame
 * visits the output pixels row by row and sums the k x k block of samples behind each through one
 * PixelReader, while the depth cells decide which samples count in a transparent image. The reads
 * all happen between lockSurface and unlockSurface.
 */
#include "render/frame_image.h"

#include "render/pixels.h"
#include "render/raster.h"

namespace {

// The surface's pixel (x, y) as 8-bit components: straight from the value where the
// surface holds 0x00RRGGBB (the offscreen frames), else through SDL_GetRGB.
struct PixelReader {
    SDL_Surface* surface;
    bool plainRgb;

    // The format is tested once here, so that read only branches on a flag for each sample.
    explicit PixelReader(SDL_Surface* s)
        : surface(s),
          plainRgb(s->format->BytesPerPixel == 4 && s->format->Rmask == 0x00FF0000 &&
                   s->format->Gmask == 0x0000FF00 && s->format->Bmask == 0x000000FF &&
                   s->format->Rloss == 0 && s->format->Gloss == 0 && s->format->Bloss == 0) {}

    void read(int x, int y, unsigned& r, unsigned& g, unsigned& b) const {
        if (plainRgb) {
            // pitch counts bytes, so the row is found through a byte pointer before it is read as
            // 32-bit words.
            const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(surface->pixels) +
                                                              static_cast<size_t>(y) * surface->pitch);
            const Uint32 value = row[x];
            r = value >> 16 & 0xFF;
            g = value >> 8 & 0xFF;
            b = value & 0xFF;
            return;
        }
        Uint8 cr, cg, cb;
        getPixel(surface, x, y, &cr, &cg, &cb);
        r = cr, g = cg, b = cb;
    }
};

}  // namespace

FrameImage reduceFrame(SDL_Surface* surface, const uint32_t* depthCells, size_t depthRowLength,
                       int factor, bool transparent) {
    FrameImage image;
    const unsigned k = static_cast<unsigned>(factor);
    // The division truncates: columns or rows past the last whole block are left out, and a factor
    // of 0 must not get here.
    image.width = surface->w / factor;
    image.height = surface->h / factor;
    image.alpha = transparent;
    const size_t channels = transparent ? 4 : 3;
    // The zero fill matters: transparent pixels without a drawn sample are skipped below and keep
    // these bytes.
    image.bytes.assign(channels * static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
    const unsigned n = k * k;
    const PixelReader reader(surface);
    lockSurface(surface);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            unsigned sum[3] = {0, 0, 0};
            unsigned drawn = 0;
            for (unsigned j = 0; j < k; ++j) {
                const int sy = static_cast<int>(k) * y + static_cast<int>(j);
                for (unsigned i = 0; i < k; ++i) {
                    const int sx = static_cast<int>(k) * x + static_cast<int>(i);
                    const bool isDrawn =
                        depthCells[static_cast<size_t>(sy) * depthRowLength + static_cast<size_t>(sx)] <
                        DEPTH_CLEAR;
                    if (transparent && !isDrawn) continue;
                    unsigned r, g, b;
                    reader.read(sx, sy, r, g, b);
                    sum[0] += r, sum[1] += g, sum[2] += b;
                    ++drawn;
                }
            }
            unsigned char* out =
                &image.bytes[channels * (static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                                         static_cast<size_t>(x))];
            if (!transparent) {
                // With k = 2 and a channel sum of 10, (10 + 2) / 4 gives 3, the mean 2.5 rounded
                // up.
                for (int c = 0; c < 3; ++c) out[c] = static_cast<unsigned char>((sum[c] + n / 2) / n);
                continue;
            }
            // Leaving here also keeps the divisions by drawn from dividing by zero.
            if (drawn == 0) continue;  // 0, 0, 0, 0
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<unsigned char>((sum[c] + drawn / 2) / drawn);
            // With k = 2 and 3 drawn samples, alpha is (765 + 2) / 4 = 191.
            out[3] = static_cast<unsigned char>((255 * drawn + n / 2) / n);
        }
    }
    unlockSurface(surface);
    return image;
}
