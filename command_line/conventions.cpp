/*
 * Holds the parsing and wording that command line programs share: bounded whole numbers, the
 * version line, error lines with their exit status, and long options that are refused or
 * abbreviated. The parsers of single option values return an empty string on success, or else a
 * message for the caller to pass on. The error printers escape the text they are given, and since
 * escaping twice changes nothing, a message may arrive already escaped.
 */
#include "command_line/conventions.h"

#include <cstdint>
#include <cstdio>

#include "io/console/escaped_text.h"

// Twelve digits reach at most 999999999999, so the sum cannot overflow 64 bits. Signs, spaces and
// an empty text are refused, while leading zeros pass: "0064" gives 64. After a false return value
// may hold a partial or out-of-range number.
bool parseWholeNumber(const std::string& text, uint64_t low, uint64_t high, uint64_t& value) {
    if (text.empty() || text.size() > 12) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value >= low && value <= high;
}

std::string parseMaxMemory(const std::string& value, uint64_t& memoryMiB) {
    uint64_t mib;
    // Parsed into a local first, so that a refused value leaves memoryMiB as it was.
    if (!parseWholeNumber(value, 64, 1048576, mib))
        return "--max-memory takes a whole number of MiB from 64 to 1048576, not '" +
               escapeBytes(value) + "'";
    memoryMiB = mib;
    return "";
}

std::string parseTimeout(const std::string& value, unsigned& cpuSeconds) {
    uint64_t seconds;
    if (!parseWholeNumber(value, 1, 86400, seconds))
        return "--timeout takes a whole number of seconds from 1 to 86400, not '" +
               escapeBytes(value) + "'";
    // The upper bound of 86400 keeps this narrowing lossless.
    cpuSeconds = static_cast<unsigned>(seconds);
    return "";
}

int printVersion(const char* program) {
    std::printf("%s %s\n", program, IFSVIEW_VERSION);
    return 0;
}

int usageError(const char* program, const std::string& message) {
    // Buffered standard output goes out first, so that the two streams keep their order when they
    // share a destination.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program,
                 escapeBytes(message).c_str(), program);
    return EXIT_USAGE;
}

int failure(const char* program, const std::string& path, const std::string& reason) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s\n", program, escapeBytes(path).c_str(),
                 escapeBytes(reason).c_str());
    return 1;
}

std::string refusedOptionMessage(int result, int argc, char* const argv[],
                                 const option* longOptions) {
    // getopt_long has stepped past the option it refused.
    const int at = optind - 1;
    const std::string text = at >= 1 && at < argc ? argv[at] : "";
    if (text.rfind("--", 0) != 0) {
        const std::string letter = optopt ? std::string("-") + static_cast<char>(optopt) : text;
        return result == ':' ? "option '" + letter + "' needs a value"
                             : "unknown option '" + letter + "'";
    }
    // In "--max-memory=5" the equals sign is at index 12, so the 10 characters after the dashes
    // are the name.
    const size_t equals = text.find('=');
    const std::string name = text.substr(2, equals == std::string::npos ? std::string::npos
                                                                        : equals - 2);
    int matches = 0;
    bool exact = false;
    for (const option* o = longOptions; o->name; ++o) {
        if (std::string(o->name).rfind(name, 0) == 0) ++matches;
        // An exact name counts even when longer names begin with it, which keeps it from being
        // called ambiguous below.
        if (name == o->name) exact = true;
    }
    const std::string shown = "'--" + name + "'";
    if (matches == 0) return "unknown option " + shown;
    if (matches > 1 && !exact) return "ambiguous option " + shown;
    if (result == ':') return "option " + shown + " needs a value";
    return "option " + shown + " takes no value";
}

// Rewrites an abbreviation that begins exactly one of earlierNames to that full name, so that
// other names in longOptions with the same beginning cannot make it ambiguous. Works on a copy of
// args.
std::vector<std::string> expandEarlierAbbreviations(const std::vector<std::string>& args,
                                                    const option* longOptions,
                                                    const std::vector<std::string>& earlierNames) {
    const auto takesValue = [&](const std::string& name) {
        for (const option* o = longOptions; o->name; ++o)
            if (name == o->name) return o->has_arg == required_argument;
        return false;
    };
    const auto isOptionName = [&](const std::string& name) {
        for (const option* o = longOptions; o->name; ++o)
            if (name == o->name) return true;
        return false;
    };
    std::vector<std::string> expanded = args;
    for (size_t i = 0; i < expanded.size(); ++i) {
        std::string& word = expanded[i];
        if (word == "--") break;
        if (word.size() <= 2 || word.rfind("--", 0) != 0) continue;
        const size_t equals = word.find('=');
        const std::string name =
            word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::string full = name;
        if (!isOptionName(name)) {
            std::vector<std::string> candidates;
            for (const std::string& earlier : earlierNames)
                if (earlier.rfind(name, 0) == 0) candidates.push_back(earlier);
            // With no candidate or several, the word stays as typed.
            if (candidates.size() != 1) continue;
            full = candidates.front();
            // With max-memory as the only candidate, "--max=64" becomes "--max-memory=64".
            word = "--" + full + (equals == std::string::npos ? "" : word.substr(equals));
        }
        // The next word is this option's value, whatever it looks like.
        if (equals == std::string::npos && takesValue(full)) ++i;
    }
    return expanded;
}
