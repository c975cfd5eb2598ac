#include "app/window/frame_rate.h"

#include <thread>

namespace {

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 character at text[0] (which is not a zero byte), or 0 when
// the bytes there are not one: overlong forms, surrogates and values past U+10FFFF count
// as invalid, and the character must end before the string's zero.
size_t utf8Length(const unsigned char* text) {
    const unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range allowed for the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (!isContinuation(text[i])) return 0;
    return length;
}

// C0 controls, DEL, and the C1 controls U+0080 to U+009F.
bool isControl(const unsigned char* text, size_t length) {
    if (length == 1) return text[0] < 0x20 || text[0] == 0x7F;
    return length == 2 && text[0] == 0xC2 && text[1] <= 0x9F;
}

}  // namespace

FrameCap parseFrameCap(const char* value) {
    FrameCap cap;
    if (!value || !*value) return cap;
    int number = 0;
    for (const char* c = value; *c; ++c) {
        if (*c < '0' || *c > '9') {
            cap.refused = true;
            return cap;
        }
        number = number * 10 + (*c - '0');
        if (number > MAX_FPS_LIMIT) {
            cap.refused = true;
            return cap;
        }
    }
    if (number < 1) {
        cap.refused = true;
        return cap;
    }
    cap.framesPerSecond = number;
    return cap;
}

std::string frameCapWarning(int fallbackFramesPerSecond) {
    const std::string start = "ifsview: IFSVIEW_MAX_FPS is not an integer from 1 to 1000; ";
    if (fallbackFramesPerSecond <= 0) return start + "frames are not capped\n";
    return start + "frames are paced at " + std::to_string(fallbackFramesPerSecond) +
           " a second\n";
}

std::chrono::nanoseconds framePeriod(int framesPerSecond) {
    return std::chrono::nanoseconds(1000000000 / framesPerSecond);
}

std::chrono::steady_clock::time_point nextFrameDeadline(
    std::chrono::steady_clock::time_point lastDeadline, std::chrono::steady_clock::time_point now,
    std::chrono::nanoseconds period) {
    const auto next = lastDeadline + period;
    return next + period < now ? now : next;
}

void FramePacer::wait() {
    deadline_ = nextFrameDeadline(deadline_, std::chrono::steady_clock::now(), period_);
    // One sleep to the deadline: the kernel wakes us within a fraction of a millisecond,
    // and the process uses no processor time while it waits.
    std::this_thread::sleep_until(deadline_);
}

std::string displayedName(const char* name, size_t maxBytes) {
    std::string shown;
    const auto* text = reinterpret_cast<const unsigned char*>(name ? name : "");
    size_t at = 0;
    while (text[at] && at < maxBytes) {
        const size_t length = utf8Length(text + at);
        if (length == 0 || isControl(text + at, length)) {
            shown += '?';
            at += length == 0 ? 1 : length;
        } else {
            shown.append(reinterpret_cast<const char*>(text + at), length);
            at += length;
        }
    }
    if (text[at]) shown += "...";
    return shown;
}

std::string windowCaption(const char* name, uint32_t triangles,
                          std::optional<uint32_t> framesPerSecond, const char* unit) {
    std::string caption = "ifsview - " + displayedName(name, MAX_CAPTION_NAME);
    caption += " - " + std::to_string(triangles) + " " + unit;
    if (framesPerSecond) caption += " - " + std::to_string(*framesPerSecond) + " frames/s";
    return caption;
}

std::optional<uint32_t> FramesPerSecond::frameDrawn(uint32_t ticks) {
    const uint32_t elapsed = ticks - secondStart_;  // SDL's ticks wrap after 49 days
    if (elapsed < 1000) {
        ++frames_;
        return std::nullopt;
    }
    const uint32_t lastSecond = elapsed < 2000 ? frames_ : 0;
    secondStart_ += elapsed / 1000 * 1000;
    frames_ = 1;
    return lastSecond;
}
