// F12 and P in the viewer: the frame as drawn, without the key card, as NAME-N.png in the
// working folder, the PNG ifsrender writes for the same camera and light.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

// NAME for a model's screenshots: its name with every byte other than an ASCII letter, a
// digit, '-', '_' or '.' as '_', leading dots dropped, at most 64 bytes; "ifsview" when
// nothing is left. A name from a file can thus never lead out of the folder or hide.
std::string screenshotBaseName(const char* modelName);

// Writes the surface's frame to BASE-N.png in folder ("" for the working folder), N the
// first free number from next on, which moves past it. Returns the line for standard
// error, with its line end: "ifsview: screenshot PATH" or "ifsview: PATH: reason".
std::string saveScreenshot(SDL_Surface* surface, const std::string& folder,
                           const std::string& base, uint64_t& next);
