// File names for the frames of a sequence: a pattern such as "flight/f%04d.png" with
// exactly one printf-style %d (an optional 0 flag and a width) and %% for a literal %.
// The pattern is never used as a printf format: the number is formatted here.
#pragma once

#include <cstdint>
#include <string>

// The widest field a pattern may ask for: the digits of the largest 64-bit number.
constexpr int MAX_PATTERN_WIDTH = 20;

struct SequencePattern {
    std::string before;  // the text before the number, %% already made %
    std::string after;   // the text after it
    bool zeroPadded = false;
    int width = 0;  // 0: no padding
};

// Returns "" on success, or the reason the text was refused (pattern then left empty).
std::string parseSequencePattern(const std::string& text, SequencePattern& pattern);

// The file name for one frame: the number in decimal, padded to the width with zeros
// or, without the 0 flag, with spaces before it, as printf pads.
std::string formatSequencePath(const SequencePattern& pattern, uint64_t frame);
