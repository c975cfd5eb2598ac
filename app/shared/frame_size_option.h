// --size WIDTHxHEIGHT of the programs that draw, the window and ifsrender.
#pragma once

#include <string>

#include "render/raster.h"

// "" when the value is taken into size (each side from MIN_FRAME_SIDE to MAX_FRAME_SIDE),
// else why it is refused.
std::string parseFrameSize(const std::string& value, FrameSize& size);
