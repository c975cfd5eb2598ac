#include "io/console/escaped_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

size_t printableCharacterAt(std::string_view text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    uint32_t code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (code <= 0x9F) return 0;  // C1 controls: some terminals take U+009B as an escape
    return length;
}

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Appends the unit at bytes[at] to out, never to be split: a character as it is, or one
// byte's escape. Returns how many bytes of the text it took.
size_t appendUnit(std::string_view bytes, size_t at, bool quoted, std::string& out) {
    const unsigned char byte = static_cast<unsigned char>(bytes[at]);
    if (quoted && (byte == '"' || byte == '\\')) {
        out += '\\';
        out += static_cast<char>(byte);
        return 1;
    }
    size_t length = byte >= 0x20 && byte < 0x7f ? 1 : byte >= 0x80 ? printableCharacterAt(bytes, at) : 0;
    // An escape already made stays one unit.
    if (!quoted && byte == '\\' && at + 3 < bytes.size() && bytes[at + 1] == 'x' &&
        isHexDigit(bytes[at + 2]) && isHexDigit(bytes[at + 3]))
        length = 4;
    if (length > 0) {
        out.append(bytes.substr(at, length));
        return length;
    }
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02x", byte);
    out += code;
    return 1;
}

std::string escaped(std::string_view bytes, bool quoted) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) at += appendUnit(bytes, at, quoted, out);
    return out;
}

bool isLineSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

std::string escapeBytes(std::string_view bytes) { return escaped(bytes, false); }

std::string escapeQuoted(std::string_view bytes) { return escaped(bytes, true); }

std::string escapeLines(std::string_view text) {
    std::string out;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        out += escapeBytes(text.substr(start, end - start));
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

std::string escapedLine(std::string_view text, size_t maxBytes) {
    const std::string ellipsis = "...";
    std::string out;
    size_t cut = 0;  // out's length at the last unit after which the ellipsis still fits
    for (size_t at = 0; at < text.size();) {
        if (isLineSpace(text[at])) {
            out += ' ';
            ++at;
        } else {
            at += appendUnit(text, at, false, out);
        }
        if (out.size() + ellipsis.size() <= maxBytes) cut = out.size();
        // Too long, unless only spaces follow and the line fits without them. Stops early,
        // however long the text.
        if (out.size() > maxBytes) {
            std::string trimmed = out;
            while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
            if (trimmed.size() <= maxBytes &&
                std::all_of(text.begin() + static_cast<ptrdiff_t>(at), text.end(), isLineSpace))
                return trimmed;
            out.resize(cut);
            return cut + ellipsis.size() <= maxBytes ? out + ellipsis : out;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out.empty() ? "unknown error" : out;
}
