// The window's frame-rate helpers: the cap read from IFSVIEW_MAX_FPS, the wait, the
// caption text and the count of frames per whole second.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/window/frame_rate.h"

namespace {

// Checks the frame-rate helpers on plain values, so no window is opened, no clock is read and
// nothing waits. The cap is followed from its text, through the warning for a refused value, to
// the period and the deadlines spaced by it. The caption tests compare whole strings, including
// names that are too long or not valid UTF-8. The counter is the one helper here that keeps state
// between calls, so its cases are sequences of tick values that must be fed in order.
TEST(FrameRateCap, ParsesOnlyIntegersFromOneToAThousand) {
    struct Case {
        const char* value;
        int framesPerSecond;
        // Tells a bad value from an absent one, since both give 0 frames per second: null is not
        // refused, while "0" and "1001" are.
        bool refused;
    };
    const Case cases[] = {
        {nullptr, 0, false},
        {"", 0, false},
        {"1", 1, false},
        {"50", 50, false},
        {"0050", 50, false},
        {"1000", 1000, false},
        {"0", 0, true},
        {"000", 0, true},
        {"1001", 0, true},
        {"99999999999999999999999", 0, true},
        {"-50", 0, true},
        {"+50", 0, true},
        {" 50", 0, true},
        {"50 ", 0, true},
        {"50\n", 0, true},
        {"5x", 0, true},
        {"50.0", 0, true},
        {"1e3", 0, true},
        {"0x20", 0, true},
        {"abc", 0, true},
    };
    for (const Case& c : cases) {
        // A std::string must not be built from a null pointer, so the null case gets a label of
        // its own.
        SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : "null");
        const FrameCap cap = parseFrameCap(c.value);
        EXPECT_EQ(cap.framesPerSecond, c.framesPerSecond);
        EXPECT_EQ(cap.refused, c.refused);
    }
}

// One line naming the variable and the pace kept instead: none at the prompt (the
// words it has always had), a FILE's 60.
TEST(FrameRateCap, WarningIsOneLineNamingTheVariableAndThePaceKept) {
    struct Case {
        // The pace kept when the variable is refused; 0 stands for no cap and has its own wording.
        int fallback;
        const char* ending;
    };
    const Case cases[] = {{0, "; frames are not capped\n"}, {60, "; frames are paced at 60 a second\n"}};
    for (const Case& c : cases) {
        const std::string warning = frameCapWarning(c.fallback);
        EXPECT_NE(warning.find(MAX_FPS_VARIABLE), std::string::npos);
        // Without this stop an empty warning would pass the next check: size() - 1 wraps to the
        // largest size_t, which is also the npos that find returns.
        ASSERT_FALSE(warning.empty());
        // The first line feed being the last character proves there is exactly one line.
        EXPECT_EQ(warning.find('\n'), warning.size() - 1);
        EXPECT_TRUE(warning.ends_with(c.ending)) << warning;
    }
}

TEST(FrameRateCap, PeriodIsTheFrameShareOfASecond) {
    struct Case {
        int framesPerSecond;
        long long nanoseconds;
    };
    // Whole nanoseconds, rounded down: a third of a second is 333333333.
    const Case cases[] = {{1, 1000000000}, {3, 333333333}, {50, 20000000}, {1000, 1000000}};
    for (const Case& c : cases) {
        EXPECT_EQ(framePeriod(c.framesPerSecond).count(), c.nanoseconds) << c.framesPerSecond;
    }
}

// Deadlines step by the period from the last one, not from when the frame ended, so a
// frame that took part of its period does not slow the pace; a loop more than a period
// late starts again from now instead of drawing a burst of frames to catch up.
TEST(FrameRateCap, DeadlinesKeepThePaceAndRestartWhenFarBehind) {
    using std::chrono::milliseconds;
    using Time = std::chrono::steady_clock::time_point;
    // A fixed origin makes the deadlines exact and independent of when the test runs.
    const Time t0{};
    struct Case {
        const char* what;
        int lastMs, nowMs, expectedMs;
    };
    // With a 20 ms period and the last deadline at 0, the next is 20. At 40 the loop is exactly
    // one period behind it and 20 is still returned, already past; at 41 the schedule restarts at
    // 41.
    const Case cases[] = {
        {"a quick frame", 0, 3, 20},
        {"a frame that took most of its period", 0, 19, 20},
        {"a frame past its deadline, within a period", 0, 35, 20},
        {"exactly a period behind the next deadline", 0, 40, 20},
        {"more than a period behind", 0, 41, 41},
        {"a schedule already running", 100, 104, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nextFrameDeadline(t0 + milliseconds(c.lastMs), t0 + milliseconds(c.nowMs),
                                    milliseconds(20)),
                  t0 + milliseconds(c.expectedMs));
    }
}

TEST(FrameRateCaption, ShowsNameTrianglesAndFramesPerSecond) {
    struct Case {
        const char* what;
        const char* name;
        // Unsigned, and tested with 4000000000, which a signed 32-bit count would show as
        // negative.
        uint32_t triangles;
        // Without a value the caption has no rate part at all; a value of 0 is still shown, as "0
        // frames/s".
        std::optional<uint32_t> framesPerSecond;
        std::string caption;
    };
    const std::string longName(250, 'a');
    // The 199 letters and the two-byte character make 201 bytes. The caption keeps both bytes of
    // that character and drops only the z, so the cut never leaves half a character.
    const std::string cutInsideCharacter = std::string(199, 'b') + "\xc4\x8d" + "z";
    const std::string exactlyAtTheLimit(MAX_CAPTION_NAME, 'c');
    // Invalid UTF-8 gives one question mark for each byte, so a surrogate's three bytes become
    // three, while a C1 control is a valid two-byte character and becomes one. The names are
    // pointers into the strings above, which must outlive the table.
    const Case cases[] = {
        {"a sample", "torus", 1152, std::nullopt, "ifsview - torus - 1152 triangles"},
        {"once a second", "torus", 1152, 1734, "ifsview - torus - 1152 triangles - 1734 frames/s"},
        {"no frames in the last second", "big", 4000000000u, 0,
         "ifsview - big - 4000000000 triangles - 0 frames/s"},
        {"an empty name", "", 0, std::nullopt, "ifsview -  - 0 triangles"},
        {"no name at all", nullptr, 2, std::nullopt, "ifsview -  - 2 triangles"},
        {"C0 controls and DEL", "a\tb\nc\rd\x1b[2Je\x7f", 1, std::nullopt,
         "ifsview - a?b?c?d?[2Je? - 1 triangles"},
        {"UTF-8 letters stay", "ko\xc4\x8dka \xf0\x9f\x99\x82", 1, std::nullopt,
         "ifsview - ko\xc4\x8dka \xf0\x9f\x99\x82 - 1 triangles"},
        {"a C1 control", "a\xc2\x85z", 1, std::nullopt, "ifsview - a?z - 1 triangles"},
        {"a lone Latin-2 byte", "ko\xe8ka", 1, std::nullopt, "ifsview - ko?ka - 1 triangles"},
        {"a character cut by the end", "ab\xc4", 1, std::nullopt, "ifsview - ab? - 1 triangles"},
        {"a character cut by the end after its second byte", "ab\xe2\x82", 1, std::nullopt,
         "ifsview - ab?? - 1 triangles"},
        {"an overlong slash", "\xc0\xaf", 1, std::nullopt, "ifsview - ?? - 1 triangles"},
        {"an overlong three-byte form", "\xe0\x80\xaf", 1, std::nullopt,
         "ifsview - ??? - 1 triangles"},
        {"a surrogate", "\xed\xa0\x80", 1, std::nullopt, "ifsview - ??? - 1 triangles"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", 1, std::nullopt, "ifsview - ???? - 1 triangles"},
        {"a lone continuation byte", "\x80", 1, std::nullopt, "ifsview - ? - 1 triangles"},
        {"a long name is cut", longName.c_str(), 1, std::nullopt,
         "ifsview - " + std::string(MAX_CAPTION_NAME, 'a') + "... - 1 triangles"},
        {"the cut keeps a character whole", cutInsideCharacter.c_str(), 1, std::nullopt,
         "ifsview - " + std::string(199, 'b') + "\xc4\x8d... - 1 triangles"},
        {"a name of exactly the limit is not cut", exactlyAtTheLimit.c_str(), 1, std::nullopt,
         "ifsview - " + exactlyAtTheLimit + " - 1 triangles"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windowCaption(c.name, c.triangles, c.framesPerSecond), c.caption) << c.what;
    }
    // The fourth argument replaces the noun after the count, which is "triangles" when left out.
    EXPECT_EQ(windowCaption("cloud", 8, 30, "points"), "ifsview - cloud - 8 points - 30 frames/s");
}

TEST(FrameRateCounter, CountsTheFramesOfEachWholeSecond) {
    struct Frame {
        uint32_t ticks;
        // What frameDrawn must return for this frame: a count when the frame is the first at or
        // past the end of a second, otherwise nothing.
        std::optional<uint32_t> reported;
    };
    struct Case {
        const char* what;
        uint32_t start;
        std::vector<Frame> frames;
    };
    std::vector<Frame> fifty;
    // Fifty frames, from 5000 to 5980. The one at 6000 closes their second and is counted in the
    // next, so the report is 50 and not 51.
    for (uint32_t t = 0; t < 1000; t += 20) fifty.push_back({5000 + t, std::nullopt});
    fifty.push_back({6000, 50});
    fifty.push_back({6999, std::nullopt});
    fifty.push_back({7000, 2});  // the one at 6000 and the one at 6999

    // Seconds stay aligned to the start, however late a frame comes. With start 0, a frame at 2500
    // reports the second from 1000 to 2000, which had none, and the frame at 10 is never reported;
    // the one at 3100 then reports 1, the frame at 2500. In the wrapping case 0xFFFFFF00 plus 1000
    // is 0x2E8, so elapsed time must come from unsigned subtraction, not from comparing ticks.
    const Case cases[] = {
        {"fifty frames in a second", 5000, fifty},
        {"the last millisecond still belongs to the first second",
         100,
         {{100, std::nullopt}, {1099, std::nullopt}, {1100, 2}}},
        {"a frame longer than a second",
         0,
         {{1500, 0}, {1999, std::nullopt}, {2000, 2}}},
        {"a second without frames before this frame's own",
         0,
         {{10, std::nullopt}, {2500, 0}, {3100, 1}}},
        {"many seconds without frames",
         0,
         {{10, std::nullopt}, {9999, 0}, {10000, 1}, {10001, std::nullopt}, {11000, 2}}},
        {"the ticks wrap around",
         0xFFFFFF00u,
         {{0xFFFFFF00u, std::nullopt}, {0xFFFFFFF0u, std::nullopt}, {0x10u, std::nullopt},
          {0x2E7u, std::nullopt}, {0x2E8u, 4}, {0x6D0u, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One counter serves the whole case, because each report depends on the frames before it.
        FramesPerSecond counter(c.start);
        for (const Frame& f : c.frames) {
            EXPECT_EQ(counter.frameDrawn(f.ticks), f.reported) << "frame at " << f.ticks;
        }
    }
}

}  // namespace
