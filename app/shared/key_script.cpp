/*
 * Turns script text into a list of steps and looks keys up by name. The text is cut at commas, and
 * parseStep cuts each piece at its star, then reads the count and the key names. Names come from
 * KEY_BINDINGS, the same table that moves the camera, so a key added there can be scripted and
 * shows up in the error messages. Errors travel upwards as text, an empty string meaning success.
 */
#include "app/shared/key_script.h"

#include "app/shared/app.h"

namespace {

// Writes count only on success. Zero is refused, but leading zeros pass, so "007" gives 7.
bool parseCount(const std::string& text, uint64_t& count) {
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > MAX_FRAMES) return false;  // also keeps the sum from overflowing
    }
    if (value == 0) return false;
    count = value;
    return true;
}

// Empty pieces are kept, which is how stray separators get caught: "w*1," yields "w*1" and "", and
// parseStep refuses the second for having no star.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string parseStep(const std::string& text, KeyStep& step) {
    const std::string quoted = "'" + text + "'";
    // The first star splits the step, so in "w*2*3" the count is "2*3", which parseCount refuses.
    const size_t star = text.find('*');
    if (star == std::string::npos) return "key script step " + quoted + " has no *COUNT";
    const std::string keys = text.substr(0, star);
    const std::string count = text.substr(star + 1);
    if (!parseCount(count, step.count))
        return "bad count '" + count + "' in key script step " + quoted +
               " (a whole number from 1 to " + std::to_string(MAX_FRAMES) + ")";
    if (keys == "-") return "";
    if (keys.empty()) return "key script step " + quoted + " names no key (- holds none)";
    for (const std::string& name : split(keys, '+')) {
        const SDLKey key = keyFromName(name);
        if (key == SDLK_UNKNOWN)
            return "unknown key name '" + name + "' in key script step " + quoted +
                   " (keys: - or " + keyNameList() + " joined by +)";
        step.keys.push_back(key);
    }
    return "";
}

}  // namespace

SDLKey keyFromName(const std::string& name) {
    for (const KeyBinding& binding : KEY_BINDINGS)
        if (name == binding.name) return binding.key;
    return SDLK_UNKNOWN;
}

std::string keyNameList() {
    std::string list;
    for (const KeyBinding& binding : KEY_BINDINGS) list += (list.empty() ? "" : " ") + std::string(binding.name);
    return list;
}

bool parseIterationCount(const std::string& text, uint64_t& count) {
    return parseCount(text, count);
}

std::string parseKeyScript(const std::string& text, KeyScript& script) {
    script = KeyScript{};
    if (text.empty()) return "empty key script";
    KeyScript parsed;
    for (const std::string& stepText : split(text, ',')) {
        KeyStep step;
        const std::string error = parseStep(stepText, step);
        if (!error.empty()) return error;
        parsed.totalCount += step.count;
        // Checked after every step: both the earlier total and the new count are at most
        // MAX_FRAMES here, so the sum cannot wrap.
        if (parsed.totalCount > MAX_FRAMES)
            return "key script holds more than " + std::to_string(MAX_FRAMES) + " iterations";
        parsed.steps.push_back(std::move(step));
    }
    // Steps are gathered in a local until the whole text has passed, so a late error leaves no
    // half-filled script.
    script = std::move(parsed);
    return "";
}
