// Runs work that may crash, hang or exhaust memory (a foreign file's loader) in a child
// process under resource limits. The child hands its result back through a pipe; the
// caller gets either that result or one line naming what went wrong instead.
// Call it from a single-threaded process: the child runs the work right after fork.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// CPU time of the child when none is given, by the bytes it works on: a hopeless small
// file ends in seconds, a large one has room in proportion (the largest legitimate models
// take a tenth of it or less).
constexpr unsigned BASE_CPU_SECONDS = 10;
constexpr uint64_t BYTES_PER_CPU_SECOND = uint64_t{10} << 20;

// BASE_CPU_SECONDS and one second more for each BYTES_PER_CPU_SECOND begun, at most 86400.
unsigned defaultCpuSeconds(uint64_t bytes);

struct ContainmentLimits {
    uint64_t memoryMiB = 4096;   // address space of the child
    unsigned cpuSeconds = 0;     // CPU time of the child; 0: by the input's size (see above)
    double wallSeconds = 0.0;    // wall-clock time; 0: twice cpuSeconds and 10 s more
    uint64_t maxReplyBytes = uint64_t{4096} << 20;  // the work's bytes
};

// The work's own error text is cut to this many bytes in the child.
constexpr size_t MAX_CONTAINED_ERROR_BYTES = 4096;

// What the work hands back: its bytes when ok, else its reason.
struct ContainedReply {
    bool ok = false;
    std::string bytes;
    std::string error;
};

// Runs work in a child process under limits and returns its reply. Every other ending is
// a reply with ok false and a one-line reason: "killed by signal SIGSEGV", "memory limit
// of N MiB exceeded", "CPU time limit of N s exceeded", "time limit of N s exceeded",
// "reply larger than N bytes", "malformed reply", "ended with status N without a reply".
// The child ends with _exit: no atexit handlers, no stdio buffers of the parent flushed
// twice. It is always reaped before this returns.
ContainedReply runContained(const std::function<bool(std::string& bytes, std::string& error)>& work,
                            const ContainmentLimits& limits = {});

// In the work: sends the child's standard output and error to /dev/null, so that what a
// library prints there can neither reach the terminal nor mix into the parent's output
// (standard output may be the parent's file), and reads standard input from there.
// False when that fails.
bool silenceContainedOutput();

// In the work, true once an allocation has failed there (even when a library caught the
// failure and went on to report something else); false outside runContained's child.
bool containedMemoryExhausted();

// The pipe's frame: a 24-byte header ("IFSC", status 0 or 1, three zero bytes, the byte
// count and the error's byte count, both 64-bit little-endian), the bytes, the error.
std::string encodeReplyFrame(const ContainedReply& reply);

// False unless frame is exactly one well-formed frame whose bytes are at most maxBytes and
// whose error is at most MAX_CONTAINED_ERROR_BYTES.
bool decodeReplyFrame(const std::string& frame, uint64_t maxBytes, ContainedReply& reply);
