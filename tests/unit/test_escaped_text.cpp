// Text from outside as it is printed: no control byte passes, printable characters stay, and
// escaping again changes nothing.
#include <gtest/gtest.h>

#include <string>

#include "io/console/escaped_text.h"

namespace {

// Feeds byte strings to the escaping functions and compares each result with the exact text
// expected. In the first table a control byte, or a byte that is no part of valid UTF-8, comes out
// as a backslash, an x and two hex digits, while valid characters pass whole. The bare and quoted
// forms share that table; the second covers the one-line form with its byte limit, and the last
// test the form for several lines. The first two tests also feed results back in.
TEST(EscapedText, ControlBytesShownAndPrintableKept) {
    const struct {
        const char* name;
        // Some literals are split after a hex escape, because C++ would take a following hex
        // digit, such as the 2 of 2J, as part of it. The zero byte needs an explicit length, or
        // the string would end before it.
        std::string bytes;
        std::string bare;    // escapeBytes
        std::string quoted;  // escapeQuoted
    } cases[] = {
        {"plain", "box.obj", "box.obj", "box.obj"},
        {"escape sequence", "x\x1b]0;PWNED\x07.obj", "x\\x1b]0;PWNED\\x07.obj", "x\\x1b]0;PWNED\\x07.obj"},
        {"line feed and tab", "a\nb\tc\r", "a\\x0ab\\x09c\\x0d", "a\\x0ab\\x09c\\x0d"},
        {"zero byte", std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
        {"DEL", "a\x7f", "a\\x7f", "a\\x7f"},
        {"czech kept", "\xc5\xbe\xc3\xa1" "ba.obj", "\xc5\xbe\xc3\xa1" "ba.obj", "\xc5\xbe\xc3\xa1" "ba.obj"},
        {"C1 control as UTF-8", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J", "a\\xc2\\x9b2J"},
        {"C1 control as a byte", "a\x9b" "2J", "a\\x9b2J", "a\\x9b2J"},
        {"first character past C1", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
        {"broken UTF-8", "a\xff\xc5", "a\\xff\\xc5", "a\\xff\\xc5"},
        {"overlong", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
        {"cut character", "a\xe2\x82", "a\\xe2\\x82", "a\\xe2\\x82"},
        {"quote and backslash", "a\"b\\c", "a\"b\\c", "a\\\"b\\\\c"},
        // Looks like an escape but is not one: the control byte inside is escaped.
        {"false escape", "\\x\x1b" "1", "\\x\\x1b1", "\\\\x\\x1b1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapeBytes(c.bytes), c.bare);
        EXPECT_EQ(escapeQuoted(c.bytes), c.quoted);
        // The quoted form is not fed back: it doubles backslashes, so its output would grow on
        // every pass.
        EXPECT_EQ(escapeBytes(c.bare), c.bare) << "escaped twice";
    }
}

TEST(EscapedText, MessagesAsOneShortLine) {
    // A four-byte escape after these 396 letters fills the 400-byte limit exactly. One byte more
    // forces a cut: the dots leave 397 bytes, the escape does not fit in the one left over, and
    // the result is 399 bytes long.
    const std::string a396(396, 'a');
    const struct {
        const char* name;
        std::string text;
        size_t maxBytes;
        std::string expected;
    } cases[] = {
        {"line breaks", "first\nsecond\r\n", 400, "first second"},
        {"tab", "a\tb", 400, "a b"},
        {"escape", "x\x1b[2Jy", 400, "x\\x1b[2Jy"},
        {"czech kept", "soubor nelze otev\xc5\x99\xc3\xadt", 400, "soubor nelze otev\xc5\x99\xc3\xadt"},
        {"C1 control", "a\xc2\x9b" "2Jb", 400, "a\\xc2\\x9b2Jb"},
        {"nothing", "", 400, "unknown error"},
        {"only spaces", " \n ", 400, "unknown error"},
        {"fits exactly", std::string(400, 'a'), 400, std::string(400, 'a')},
        {"cut", std::string(401, 'a'), 400, std::string(397, 'a') + "..."},
        {"spaces past the end", std::string(400, 'a') + "  \n", 400, std::string(400, 'a')},
        {"escape not split", a396 + "\x01" + "b", 400, a396 + "..."},
        {"escape made before not split", a396 + "\\x01" + "b", 400, a396 + "..."},
        {"character not split", a396 + "\xc5\x99" + "bbb", 400, a396 + "..."},
        {"escape as the last", a396 + "\x01", 400, a396 + "\\x01"},
        {"50 MB cut", std::string(50 << 20, '\x1b'), 200, [] {
             std::string out;
             // Of 200 bytes the dots take three, and the other 197 hold 49 whole escapes of four
             // bytes (196).
             for (int i = 0; i < 49; ++i) out += "\\x1b";
             return out + "...";
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = escapedLine(c.text, c.maxBytes);
        EXPECT_EQ(line, c.expected);
        // A cut line must count as fitting, dots included, or a second pass would shorten it
        // again.
        EXPECT_EQ(escapedLine(line, c.maxBytes), line) << "made a line twice";
    }
}

// A line feed stays a line feed here, where escapeBytes shows it as \x0a and escapedLine makes it
// a space.
TEST(EscapedText, LinesKeepTheirLineFeeds) {
    EXPECT_EQ(escapeLines("Jmeno modelu: a\x1b\nverze: 1.0\n"), "Jmeno modelu: a\\x1b\nverze: 1.0\n");
    EXPECT_EQ(escapeLines("no end\x9b"), "no end\\x9b");
    EXPECT_EQ(escapeLines(""), "");
}

}  // namespace
