/*
 * Splits a pattern once into the text before and after its number, then builds a frame's name by
 * joining the two around the digits. parseSequencePattern walks the text and hands whatever
 * follows a lone '%' to parseDirective, which moves the shared index on. The result reaches the
 * caller's pattern in the last step, so a refused text leaves it empty.
 */
#include "tools/ifsrender/sequence_pattern.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Parses the directive starting just after a '%' at text[at]; on success moves at past
// its 'd'.
std::string parseDirective(const std::string& text, size_t& at, SequencePattern& pattern) {
    const size_t start = at - 1;
    // One leading 0 is the flag: "%04d" gives zero padding and width 4. In "%00d" the second 0 is
    // neither a width nor 'd', so it is refused.
    if (at < text.size() && text[at] == '0') {
        pattern.zeroPadded = true;
        ++at;
    }
    int width = 0;
    bool widthTooLarge = false;
    if (at < text.size() && isDigit(text[at]) && text[at] != '0') {
        while (at < text.size() && isDigit(text[at])) {
            width = width * 10 + (text[at] - '0');
            // Holding the width at 21 keeps it from overflowing however many digits follow, while
            // the loop reads on so that the message can quote the whole directive.
            if (width > MAX_PATTERN_WIDTH) widthTooLarge = true, width = MAX_PATTERN_WIDTH + 1;
            ++at;
        }
    }
    if (at >= text.size()) return "'%' at the end of the pattern (%% is a literal %)";
    if (text[at] != 'd') {
        const std::string seen = text.substr(start, at + 1 - start);
        return "unsupported directive '" + seen +
               "' (the frame number is %d, %0Nd or %Nd; %% is a literal %)";
    }
    if (widthTooLarge)
        return "field width in '" + text.substr(start, at + 1 - start) + "' is more than " +
               std::to_string(MAX_PATTERN_WIDTH);
    pattern.width = width;
    ++at;
    return "";
}

}  // namespace

std::string parseSequencePattern(const std::string& text, SequencePattern& pattern) {
    pattern = SequencePattern{};
    SequencePattern parsed;
    bool haveDirective = false;
    for (size_t at = 0; at < text.size();) {
        const char c = text[at++];
        if (c != '%') {
            (haveDirective ? parsed.after : parsed.before) += c;
            continue;
        }
        // This is tested before a directive, so "%%d" becomes the plain text "%d".
        if (at < text.size() && text[at] == '%') {
            (haveDirective ? parsed.after : parsed.before) += '%';
            ++at;
            continue;
        }
        SequencePattern directive;
        const std::string error = parseDirective(text, at, directive);
        if (!error.empty()) return error;
        if (haveDirective) return "more than one %d in the pattern (%% is a literal %)";
        parsed.zeroPadded = directive.zeroPadded;
        parsed.width = directive.width;
        haveDirective = true;
    }
    if (!haveDirective) return "the pattern has no %d for the frame number";
    pattern = std::move(parsed);
    return "";
}

std::string formatSequencePath(const SequencePattern& pattern, uint64_t frame) {
    std::string digits;
    // The body runs at least once, so frame 0 gives "0" and not an empty number.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + frame % 10));
        frame /= 10;
    } while (frame != 0);
    // With "f%04d.png" frame 42 becomes "f0042.png". A number longer than the width is kept whole,
    // so 12345 gives "f12345.png".
    if (static_cast<int>(digits.size()) < pattern.width)
        digits.insert(0, static_cast<size_t>(pattern.width) - digits.size(),
                      pattern.zeroPadded ? '0' : ' ');
    return pattern.before + digits + pattern.after;
}
