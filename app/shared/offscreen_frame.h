// Frames drawn away from any window: an offscreen surface and depth cells of any size, and
// a drawn surface read back as RGB rows or written as a PNG file.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "render/depth_cells.h"
#include "render/frame.h"

// The 32-bit software surface of size (the window's by default) that frames are drawn into
// (null when SDL cannot make one). The caller frees it with SDL_FreeSurface.
SDL_Surface* createOffscreenSurface(FrameSize size = WINDOW_FRAME_SIZE);

// A frame of any size drawn away from any window: a surface of its size and its depth
// cells (g_depthBuffer at the window's size).
class OffscreenFrame {
public:
    OffscreenFrame() = default;
    ~OffscreenFrame();
    OffscreenFrame(const OffscreenFrame&) = delete;
    OffscreenFrame& operator=(const OffscreenFrame&) = delete;

    // Makes the frame, its memory checked first; "" on success, else the one-line reason.
    std::string create(FrameSize size);
    FrameTarget target() const { return {surface_, depth_.data(), depth_.size()}; }
    SDL_Surface* surface() const { return surface_; }
    FrameSize size() const { return depth_.size(); }

private:
    SDL_Surface* surface_ = nullptr;
    DepthCells depth_;
};

// One frame of g_mesh from g_camera, lit by g_light, into the frame, as the viewer draws
// its window's frames (drawFrame).
void drawOffscreenFrame(const OffscreenFrame& frame);

// The surface's pixels as RGB rows from the top, each colour read back with SDL_GetRGB.
std::vector<unsigned char> readSurfaceRgb(SDL_Surface* surface);
// The frame's pixels alike (the top left of its surface, of the frame's size).
std::vector<unsigned char> readFrameRgb(const FrameTarget& frame);

// The surface as a PNG file. Returns "" on success, or the reason it could not be written.
std::string writePngFile(const std::string& path, SDL_Surface* surface);
