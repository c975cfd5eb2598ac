/*
 * Builds the line byte by byte; a null pointer and a text of nothing but spaces or line breaks
 * both give "unknown error".
 */
#include "io/foreign/library_message.h"

#include <cstdio>

std::string oneLineMessage(const char* text) {
    std::string out;
    for (const char* c = text ? text : ""; *c; ++c) {
        // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control bytes.
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte == '\n' || byte == '\r' || byte == '\t') {
            out += ' ';
        } else if (byte < 0x20 || byte == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out += code;
        } else {
            out += static_cast<char>(byte);
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out.empty() ? "unknown error" : out;
}
