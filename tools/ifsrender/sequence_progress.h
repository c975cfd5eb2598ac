// The progress line of a frame sequence on standard error: frames done of all, frames
// per second and the time left, rewritten in place with '\r'. Shown only on a terminal
// and only once the sequence has run for a second, so short runs and logs stay silent.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// "frames 12/360, 23.5 frames/s, 0:15 left"; before the first frame, or with no time
// gone, the rate and the time left are "--". noun names what is counted.
std::string formatSequenceProgress(uint64_t done, uint64_t total, double elapsedSeconds,
                                   const char* noun = "frames");

class SequenceProgress {
public:
    // Shows nothing at all unless isTerminal.
    SequenceProgress(FILE* stream, bool isTerminal, const char* noun = "frames");

    // With the time since construction.
    void update(uint64_t done, uint64_t total);
    // With the given time: nothing in the first second, then at most ten lines a second,
    // and always the line of the last frame.
    void update(uint64_t done, uint64_t total, double elapsedSeconds);
    // Ends the line if one was shown.
    void finish();
    // Prints a whole line (with its line end) to the stream, over the progress line if
    // one is shown, which the next update then shows again below it.
    void printLine(const std::string& line);

private:
    FILE* stream_;
    bool isTerminal_;
    const char* noun_;
    std::chrono::steady_clock::time_point start_;
    double lastShown_ = -1.0;
    size_t lastLength_ = 0;
};

// A progress line for standard error, shown when it is a terminal.
SequenceProgress progressOnStandardError(const char* noun = "frames");
