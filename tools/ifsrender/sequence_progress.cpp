/*
 * Keeps one terminal line up to date by writing over it, and clears it away when another message
 * has to be printed. An update passes through the time limits, then formatSequenceProgress makes
 * the text. lastLength_ is both the length to blank out and the sign that a line is on the screen,
 * so finish and printLine rely on it. Call finish after the last update, or later output continues
 * on the same line.
 */
#include "tools/ifsrender/sequence_progress.h"

#include <unistd.h>

#include <cmath>

namespace {

constexpr double QUIET_SECONDS = 1.0;
constexpr double LINE_INTERVAL_SECONDS = 0.1;

std::string formatDuration(double seconds) {
    // Beyond ten thousand hours the figure means nothing more.
    if (!(seconds < 3.6e7)) return "--";
    const auto whole = static_cast<unsigned long long>(std::llround(seconds));
    char text[48];
    // 75 seconds give "1:15", and 3725 give "1:02:05".
    if (whole < 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60,
                      whole % 60);
    return text;
}

}  // namespace

std::string formatSequenceProgress(uint64_t done, uint64_t total, double elapsedSeconds,
                                   const char* noun) {
    char text[160];
    const double rate = static_cast<double>(done) / elapsedSeconds;
    // The rate was divided before this test, so a zero time shows up here as infinity or NaN and
    // is not printed.
    if (done == 0 || !(elapsedSeconds > 0.0) || !std::isfinite(rate)) {
        std::snprintf(text, sizeof text, "%s %llu/%llu, -- %s/s, -- left", noun,
                      static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total), noun);
        return text;
    }
    // The first case keeps the unsigned subtraction from wrapping. With 12 of 360 done in 0.5 s
    // the rate is 24, and 348 / 24 = 14.5 s is shown as "0:15".
    const double left = done >= total ? 0.0 : static_cast<double>(total - done) / rate;
    std::snprintf(text, sizeof text, "%s %llu/%llu, %.1f %s/s, %s left", noun,
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                  rate, noun, formatDuration(left).c_str());
    return text;
}

SequenceProgress::SequenceProgress(FILE* stream, bool isTerminal, const char* noun)
    : stream_(stream), isTerminal_(isTerminal), noun_(noun),
      start_(std::chrono::steady_clock::now()) {}

void SequenceProgress::update(uint64_t done, uint64_t total) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    update(done, total, elapsed.count());
}

void SequenceProgress::update(uint64_t done, uint64_t total, double elapsedSeconds) {
    if (!isTerminal_ || elapsedSeconds < QUIET_SECONDS) return;
    // A negative lastShown_ means no line is up, so the interval does not apply. The last frame
    // skips the interval too, but not the quiet first second.
    if (done < total && lastShown_ >= 0.0 && elapsedSeconds - lastShown_ < LINE_INTERVAL_SECONDS)
        return;
    lastShown_ = elapsedSeconds;
    std::string line = formatSequenceProgress(done, total, elapsedSeconds, noun_);
    // Blanks over what a longer line before left on the screen.
    const size_t length = line.size();
    if (length < lastLength_) line.append(lastLength_ - length, ' ');
    // The length without the blanks is kept, since the blanks have already cleared the rest.
    lastLength_ = length;
    std::fprintf(stream_, "\r%s", line.c_str());
    std::fflush(stream_);
}

void SequenceProgress::finish() {
    if (lastLength_ == 0) return;
    std::fputc('\n', stream_);
    std::fflush(stream_);
    lastLength_ = 0;
}

void SequenceProgress::printLine(const std::string& line) {
    if (lastLength_ > 0) {
        std::fprintf(stream_, "\r%s\r", std::string(lastLength_, ' ').c_str());
        lastLength_ = 0;
        // Lifts the interval, so the next update can redraw the line at once.
        lastShown_ = -1.0;
    }
    std::fprintf(stream_, "%s\n", line.c_str());
    std::fflush(stream_);
}

SequenceProgress progressOnStandardError(const char* noun) {
    return SequenceProgress(stderr, isatty(STDERR_FILENO) == 1, noun);
}
