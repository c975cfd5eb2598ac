/*
 * Turns a WIDTHxHEIGHT text into a FrameSize, which stays untouched when the text is refused.
 */
#include "app/shared/frame_size_option.h"

#include <cstdint>

#include "command_line/conventions.h"
#include "io/console/escaped_text.h"

std::string parseFrameSize(const std::string& value, FrameSize& size) {
    // The first x divides the text, so "640x480x2" leaves "480x2" to be read as the height.
    // Without an x nothing is parsed.
    const size_t x = value.find('x');
    uint64_t width = 0, height = 0;
    if (x == std::string::npos ||
        !parseWholeNumber(value.substr(0, x), MIN_FRAME_SIDE, MAX_FRAME_SIDE, width) ||
        !parseWholeNumber(value.substr(x + 1), MIN_FRAME_SIDE, MAX_FRAME_SIDE, height))
        return "--size takes WIDTHxHEIGHT, each side a whole number from " +
               std::to_string(MIN_FRAME_SIDE) + " to " + std::to_string(MAX_FRAME_SIDE) +
               ", not '" + escapeBytes(value) + "'";
    size = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
    return "";
}
