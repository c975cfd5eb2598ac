/*
 * Turns a command-line argument into a local path. An argument without a recognised scheme passes
 * through as given; a file URI is checked and then percent-decoded. The checks go from scheme to
 * query, host, leading slash and escapes, since the later ones work on what the earlier ones left.
 * The path is cleared at the start and set only on success, so a refusal leaves it empty beside
 * its reason.
 */
#include "tools/ifsrender/file_uri.h"

#include <cctype>

namespace {

bool isSchemeStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool isSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The scheme of a URI-looking argument, lower case; "" when the argument is a path.
std::string schemeOf(const std::string& argument) {
    // Tested before the general rule because a file URI needs no "//": "FILE:/tmp/a" gives "file",
    // while "mailto:x" falls through and is a path.
    if (lower(argument.substr(0, 5)) == "file:") return "file";
    if (argument.empty() || !isSchemeStart(argument[0])) return "";
    size_t at = 1;
    while (at < argument.size() && isSchemeChar(argument[at])) ++at;
    if (argument.compare(at, 3, "://") != 0) return "";
    return lower(argument.substr(0, at));
}

}  // namespace

bool fileArgumentPath(const std::string& argument, std::string& path, std::string& reason) {
    path.clear();
    const std::string scheme = schemeOf(argument);
    if (scheme.empty()) {
        path = argument;
        return true;
    }
    if (scheme != "file") {
        reason = "a URI of the scheme '" + scheme + "'; only local files (a path or file://) are read";
        return false;
    }
    std::string rest = argument.substr(5);
    // Searched before decoding, so a name holding either character can be written with %3F or %23.
    if (rest.find_first_of("?#") != std::string::npos) {
        reason = "a file URI with a query or a fragment ('?' or '#' unescaped)";
        return false;
    }
    if (rest.compare(0, 2, "//") == 0) {
        const size_t slash = rest.find('/', 2);
        const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
        if (!host.empty() && lower(host) != "localhost") {
            reason = "a file URI on the host '" + host + "'; only local files are read";
            return false;
        }
        // "//localhost/a" leaves "/a"; "//localhost" leaves nothing and is refused just below.
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') {
        reason = "a file URI without an absolute path";
        return false;
    }
    std::string decoded;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            decoded += rest[i];
            continue;
        }
        // A digit past the end counts as -1, so a trailing "%4" is refused like "%zz".
        const int high = i + 1 < rest.size() ? hexValue(rest[i + 1]) : -1;
        const int low = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
        if (high < 0 || low < 0) {
            reason = "a file URI with a malformed escape (% not followed by two hex digits)";
            return false;
        }
        if (high == 0 && low == 0) {
            reason = "a file URI with an escaped NUL (%00)";
            return false;
        }
        // "%41" gives 4 * 16 + 1 = 65, 'A'. Decoded bytes are not scanned again, so "%2541"
        // becomes "%41".
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    path = decoded;
    return true;
}
