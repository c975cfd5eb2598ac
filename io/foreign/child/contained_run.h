// Runs work that may crash, hang or exhaust memory (a foreign file's loader) in a child
// process under resource limits. The child hands its result back through a pipe, and the
// parent takes it as it streams in; the caller gets either that result or one line naming
// what went wrong instead. While it works the child may ask the parent for things (a file
// the parent opens for it) over a channel of its own.
// Call it from a single-threaded process: the child runs the work right after fork.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// The work's own error text is cut to this many bytes in the child, and a longer one is
// refused by the parent.
constexpr size_t MAX_CONTAINED_ERROR_BYTES = 512;

// What the work hands back: its bytes when ok (unless they went to a ReplySink), else its
// reason.
struct ContainedReply {
    bool ok = false;
    std::string bytes;
    std::string error;
};

// Takes a reply's bytes as they arrive, so that they go straight into their final form and
// are checked on the way: the parent never holds the reply a second time.
class ReplySink {
public:
    virtual ~ReplySink() = default;
    // Before the first byte: how many will come. False refuses the reply.
    virtual bool start(uint64_t byteCount) = 0;
    // The next bytes, in order. False when they cannot belong to a well-formed reply.
    virtual bool take(const char* data, size_t size) = 0;
    // After the last byte: false unless what came is whole.
    virtual bool finish() = 0;
};

// A request from the child and the parent's answer: a short text and at most one
// descriptor, which is the child's once sent (the parent closes its own copy).
constexpr size_t MAX_CHILD_REQUEST_BYTES = 4200;
constexpr size_t MAX_PARENT_ANSWER_BYTES = 600;
struct ParentAnswer {
    std::string text;
    int fd = -1;
};
using ChildRequests = std::function<ParentAnswer(std::string_view request)>;

// Runs work in a child process under limits and returns its reply. Every other ending is
// a reply with ok false and a one-line reason: "killed by signal SIGSEGV", "memory limit
// of N MiB exceeded", "CPU time limit of N s exceeded", "time limit of N s exceeded",
// "reply larger than N bytes", "malformed reply", "ended with status N without a reply".
// With a sink, a successful reply's bytes go to it as they arrive (the reply's bytes stay
// empty); a sink that refuses them ends the child at once, as a malformed reply. With
// requests, the child may ask (askParent) and requests answers each while it works.
// The child starts with an empty environment (its strings wiped, so that no secret of the
// parent's stays in its memory) and with no descriptor but the standard three, the pipe
// and the channel. It ends with _exit: no atexit handlers, no stdio buffers of the parent
// flushed twice. It is always reaped before this returns.
ContainedReply runContained(const std::function<bool(std::string& bytes, std::string& error)>& work,
                            const ContainmentLimits& limits = {}, ReplySink* sink = nullptr,
                            const ChildRequests* requests = nullptr);

// In the work: asks the parent and waits for its answer (text, and fd or -1). False when
// there is no channel or it broke.
bool askParent(std::string_view request, std::string& answer, int& fd);

// In the work: the channel's descriptor, -1 when the run has none (for the walls, which
// let the child talk on it alone).
int containedChannel();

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
// A success has no error, a failure no bytes.
std::string encodeReplyFrame(const ContainedReply& reply);

// False unless frame is exactly one well-formed frame whose bytes are at most maxBytes and
// whose error is at most MAX_CONTAINED_ERROR_BYTES. The same reading as the pipe's.
bool decodeReplyFrame(const std::string& frame, uint64_t maxBytes, ContainedReply& reply);
