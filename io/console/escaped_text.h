// Text from outside made safe to print: every byte that a program shows from a file, a file
// name, assimp or the import's child passes through escapeBytes first, so that no control
// byte from outside reaches a terminal (an escape sequence can retitle the window, move the
// cursor or, on some terminals, answer back). It lives in io/ beside no format of its own,
// so that the viewer (app/) and the tools (tools/) both reach it without reaching each other.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes with every C0 control (tab and line feed included), DEL, C1 control (U+0080 to
// U+009F) and byte that is not part of well-formed UTF-8 written as \xNN; printable ASCII and
// well-formed characters from U+00A0 on as they are. A backslash stays as it is, so that an
// escaped text passes unchanged: escapeBytes(escapeBytes(t)) == escapeBytes(t), and every
// layer (the child, the parent, the line printed) may apply it again.
std::string escapeBytes(std::string_view bytes);

// The same for the inside of a quoted field, where the bytes themselves are shown: a quote
// and a backslash are escaped too (\" and \\), so that any two different fields differ.
std::string escapeQuoted(std::string_view bytes);

// The length of the well-formed UTF-8 character of two or more bytes at text[at] that is not a
// C1 control; 0 when there is none.
size_t printableCharacterAt(std::string_view text, size_t at);

// Lines of text, each escaped, their line feeds kept.
std::string escapeLines(std::string_view text);

// A message as one escaped line: line breaks and tabs as spaces, trailing spaces dropped,
// cut to at most maxBytes, never inside a character or an escape, and then ending in
// "..."; "unknown error" when nothing is left.
std::string escapedLine(std::string_view text, size_t maxBytes = 400);
