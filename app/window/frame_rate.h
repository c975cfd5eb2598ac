// The window's frame rate: the caption that reports it once a second, and the pace that
// --fps, IFSVIEW_MAX_FPS or a FILE turns on. Neither changes what a frame shows; the pace
// only waits between frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

constexpr const char* MAX_FPS_VARIABLE = "IFSVIEW_MAX_FPS";
constexpr int MAX_FPS_LIMIT = 1000;
// The pace of a viewer opened on a FILE, as a flip that waits for a 60 Hz display: the
// light then turns at a visible speed and a tap of a key moves a few steps.
constexpr int FILE_FRAMES_PER_SECOND = 60;

struct FrameCap {
    int framesPerSecond = 0;  // 0: frames follow each other without a wait
    bool refused = false;     // a value was given that is not an integer from 1 to 1000
};

// Reads the variable's value: null or empty sets no cap; decimal digits only, 1 to 1000.
FrameCap parseFrameCap(const char* value);

// The line printed on standard error for a refused value, saying which pace the loop
// keeps instead (0: none).
std::string frameCapWarning(int fallbackFramesPerSecond);

// The least time from the start of one frame to the start of the next at the cap.
std::chrono::nanoseconds framePeriod(int framesPerSecond);

// The time the next frame may start: one period after the last deadline, so that frames
// keep the pace on average however long each one took; a loop that has fallen more than a
// period behind starts the schedule again from now rather than racing to catch up.
std::chrono::steady_clock::time_point nextFrameDeadline(
    std::chrono::steady_clock::time_point lastDeadline, std::chrono::steady_clock::time_point now,
    std::chrono::nanoseconds period);

// Keeps a loop at a number of frames a second: wait() after each frame sleeps until the
// next deadline.
class FramePacer {
public:
    FramePacer(int framesPerSecond, std::chrono::steady_clock::time_point start)
        : period_(framePeriod(framesPerSecond)), deadline_(start) {}
    void wait();

private:
    std::chrono::nanoseconds period_;
    std::chrono::steady_clock::time_point deadline_;
};

// "ifsview - NAME - T triangles" ("N points" for a point cloud: unit "points"), with
// " - F frames/s" when a count is given. NAME is
// shown with every control character, and every byte that does not belong to a valid
// UTF-8 character, as '?', and cut after MAX_CAPTION_NAME bytes.
constexpr size_t MAX_CAPTION_NAME = 200;
// The name as the caption and the key card show it: every control character, and every
// byte that is not part of a valid UTF-8 character, as '?'; cut after the character that
// reaches maxBytes, "..." marking the cut.
std::string displayedName(const char* name, size_t maxBytes);
std::string windowCaption(const char* name, uint32_t triangles,
                          std::optional<uint32_t> framesPerSecond, const char* unit = "triangles");

// Counts frames in consecutive whole seconds of SDL_GetTicks time, the first beginning at
// the ticks given to the constructor.
class FramesPerSecond {
public:
    explicit FramesPerSecond(uint32_t startTicks) : secondStart_(startTicks) {}

    // Counts a frame drawn at `ticks`. For the first frame after a second has ended,
    // returns the frames drawn in the last full second before this frame's own (0 when no
    // frame ended in it).
    std::optional<uint32_t> frameDrawn(uint32_t ticks);

private:
    uint32_t secondStart_;
    uint32_t frames_ = 0;
};
