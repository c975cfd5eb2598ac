// Frame output: a surface as an 8-bit RGB PNG, and the depth buffer as raw cells.
// Both files are written to a temporary name and renamed into place, so that a failed
// write never leaves a half-written file at the requested path.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The surface's w x h pixels as PNG bytes, each pixel's colour read back with SDL_GetRGB.
// Returns false (with a reason in error) when libpng fails.
bool encodePng(SDL_Surface* surface, std::string& png, std::string& error);

// Returns "" on success, or the reason the file could not be written.
std::string writePngFile(const std::string& path, SDL_Surface* surface);

// count cells as little-endian unsigned 32-bit values, in order.
std::string encodeDepthCells(const uint32_t* cells, size_t count);

// Returns "" on success, or the reason the file could not be written.
std::string writeDepthFile(const std::string& path, const uint32_t* cells, size_t count);
