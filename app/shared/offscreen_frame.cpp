/*
 * Owns the surface and depth cells of frames drawn without a window, and reads drawn pixels back
 * for PNG output. create() must succeed before target() is drawn into, as surface_ is null until
 * then. Pixels are read through readFrameRgb, which writePngFile reaches by way of readSurfaceRgb.
 */
#include "app/shared/offscreen_frame.h"

#include "app/shared/globals.h"
#include "io/output/output_file.h"
#include "io/output/png_writer.h"
#include "render/pixels.h"

SDL_Surface* createOffscreenSurface(FrameSize size) {
    // Eight bits each for red, green and blue, from the high byte down; the alpha mask of 0 means
    // the surface has no alpha channel.
    return SDL_CreateRGBSurface(SDL_SWSURFACE, size.width, size.height, 32, 0x00FF0000,
                                0x0000FF00, 0x000000FF, 0);
}

OffscreenFrame::~OffscreenFrame() {
    // g_screen may still point at this surface after drawing, and would dangle once it is freed.
    if (g_screen == surface_) g_screen = nullptr;
    if (surface_) SDL_FreeSurface(surface_);
}

std::string OffscreenFrame::create(FrameSize size) {
    const std::string problem = frameMemoryProblem(size);
    if (!problem.empty()) return problem;
    // Held in a local until the depth cells exist, so a failure frees just the new surface and
    // surface_ keeps its old one.
    SDL_Surface* surface = createOffscreenSurface(size);
    if (!surface) return std::string("cannot create the frame surface: ") + SDL_GetError();
    const std::string noCells = depth_.resize(size);
    if (!noCells.empty()) {
        SDL_FreeSurface(surface);
        return noCells;
    }
    if (surface_) {
        if (g_screen == surface_) g_screen = nullptr;
        SDL_FreeSurface(surface_);
    }
    surface_ = surface;
    return "";
}

void drawOffscreenFrame(const OffscreenFrame& frame) {
    drawFrame(frame.target());
}

std::vector<unsigned char> readSurfaceRgb(SDL_Surface* surface) {
    // Reading colours needs no depth cells, hence the null.
    return readFrameRgb({surface, nullptr, {surface->w, surface->h}});
}

std::vector<unsigned char> readFrameRgb(const FrameTarget& frame) {
    SDL_Surface* surface = frame.surface;
    const size_t width = static_cast<size_t>(frame.size.width);
    std::vector<unsigned char> rgb(3 * width * static_cast<size_t>(frame.size.height));
    lockSurface(surface);
    for (int y = 0; y < frame.size.height; ++y) {
        for (int x = 0; x < frame.size.width; ++x) {
            // Rows are packed without padding: in a frame 4 pixels wide, x=1, y=2 starts at byte 3
            // * (2 * 4 + 1) = 27.
            unsigned char* p = &rgb[3 * (static_cast<size_t>(y) * width + static_cast<size_t>(x))];
            getPixel(surface, x, y, &p[0], &p[1], &p[2]);
        }
    }
    unlockSurface(surface);
    return rgb;
}

std::string writePngFile(const std::string& path, SDL_Surface* surface) {
    const std::vector<unsigned char> rgb = readSurfaceRgb(surface);
    std::string png, reason;
    if (!encodePng(rgb.data(), surface->w, surface->h, png, reason)) return reason;
    OutputError error;
    if (!writeOutputFile(path, png, {}, error)) return error.path + ": " + error.reason;
    return "";
}
