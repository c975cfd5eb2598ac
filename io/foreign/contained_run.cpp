#include "io/foreign/contained_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>

// Under AddressSanitizer or ThreadSanitizer the shadow memory alone reserves terabytes of
// address space, so an address-space limit would stop the child before it starts; there only
// that limit is left out.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define IFSVIEW_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define IFSVIEW_NO_ADDRESS_LIMIT 1
#endif
#endif

namespace {

constexpr size_t HEADER_BYTES = 24;
const char MAGIC[4] = {'I', 'F', 'S', 'C'};

void putU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i));
}

uint64_t getU64(const std::string& in, size_t at) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    return value;
}

std::string frameHeader(bool ok, uint64_t byteCount, uint64_t errorCount) {
    std::string header(MAGIC, 4);
    header += static_cast<char>(ok ? 0 : 1);
    header.append(3, '\0');
    putU64(header, byteCount);
    putU64(header, errorCount);
    return header;
}

// The header's checks alone; the lengths against what follows are the caller's.
bool decodeHeader(const std::string& frame, uint64_t& byteCount, uint64_t& errorCount, bool& ok) {
    if (frame.size() < HEADER_BYTES || std::memcmp(frame.data(), MAGIC, 4) != 0) return false;
    const unsigned char status = static_cast<unsigned char>(frame[4]);
    if (status > 1 || frame[5] != 0 || frame[6] != 0 || frame[7] != 0) return false;
    ok = status == 0;
    byteCount = getU64(frame, 8);
    errorCount = getU64(frame, 16);
    return errorCount <= MAX_CONTAINED_ERROR_BYTES;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Set by the child when an allocation fails; a page shared with the parent, so that it
// still tells after the child died of the failure in some other way.
volatile sig_atomic_t* g_memoryExhausted = nullptr;

void noteExhaustedMemory() {
    if (g_memoryExhausted) *g_memoryExhausted = 1;
    throw std::bad_alloc();
}

[[noreturn]] void runChild(int fd, const std::function<bool(std::string&, std::string&)>& work,
                           const ContainmentLimits& limits) {
    // The parent's handlers (removing its temporary files, say) are not the child's to run,
    // and a fault ends the child with its signal for the parent to name.
    // A signal the parent ignores stays ignored here too, as nohup meant.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        sigaction(sig, nullptr, &current);
        if (current.sa_handler != SIG_IGN) std::signal(sig, SIG_DFL);
    }
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGXCPU}) std::signal(sig, SIG_DFL);
    // A parent gone: the write fails with EPIPE and the child ends quietly.
    std::signal(SIGPIPE, SIG_IGN);
    // A parent ended by a signal takes the child along, rather than leave it working on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Nothing the parent holds open (a display's connection, an output) is the child's:
    // only the standard three and the reply's pipe stay.
    if (fd > 3) close_range(3, static_cast<unsigned>(fd) - 1, 0);
    close_range(static_cast<unsigned>(fd) + 1, ~0U, 0);

    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Past the soft limit SIGXCPU, one second later SIGKILL should the work catch it.
    const rlimit cpu{limits.cpuSeconds, limits.cpuSeconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
#ifndef IFSVIEW_NO_ADDRESS_LIMIT
    const rlim_t bytes = static_cast<rlim_t>(limits.memoryMiB) << 20;
    const rlimit memory{bytes, bytes};
    setrlimit(RLIMIT_AS, &memory);
#endif
    std::set_new_handler(noteExhaustedMemory);

    ContainedReply reply;
    try {
        reply.ok = work(reply.bytes, reply.error);
    } catch (const std::bad_alloc&) {
        *g_memoryExhausted = 1;
        reply.ok = false;
        reply.error = "not enough memory";
    } catch (const std::exception& e) {
        reply.ok = false;
        reply.error = e.what();
    } catch (...) {
        reply.ok = false;
        reply.error = "unknown exception";
    }
    if (reply.ok) reply.error.clear();
    if (!reply.ok && reply.error.empty()) reply.error = "unknown error";
    if (reply.error.size() > MAX_CONTAINED_ERROR_BYTES) reply.error.resize(MAX_CONTAINED_ERROR_BYTES);
    const std::string header = frameHeader(reply.ok, reply.bytes.size(), reply.error.size());
    const bool sent = writeAll(fd, header.data(), header.size()) &&
                      writeAll(fd, reply.bytes.data(), reply.bytes.size()) &&
                      writeAll(fd, reply.error.data(), reply.error.size());
    _exit(sent ? 0 : 1);
}

double monotonicSeconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string signalName(int sig) {
    const char* abbreviation = sigabbrev_np(sig);
    if (abbreviation) return std::string("SIG") + abbreviation;
    return "number " + std::to_string(sig);
}

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

ContainedReply failure(const std::string& reason) {
    ContainedReply reply;
    reply.error = reason;
    return reply;
}

enum class Reading { Ended, TimedOut, TooLarge, Malformed, Failed };

// Reads the child's frame until the pipe ends, the deadline passes or the frame breaks.
Reading readFrame(int fd, double deadline, uint64_t maxBytes, std::string& frame) {
    uint64_t expected = 0;  // the frame's whole length, once the header told it
    char buffer[65536];
    for (;;) {
        const double left = deadline - monotonicSeconds();
        if (left <= 0) return Reading::TimedOut;
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(std::min(left * 1000.0 + 1.0, 60000.0)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Reading::Failed;
        }
        if (ready == 0) continue;
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return Reading::Failed;
        }
        if (got == 0) return Reading::Ended;
        frame.append(buffer, static_cast<size_t>(got));
        if (expected == 0 && frame.size() >= HEADER_BYTES) {
            uint64_t byteCount, errorCount;
            bool ok;
            if (!decodeHeader(frame, byteCount, errorCount, ok)) return Reading::Malformed;
            if (byteCount > maxBytes || byteCount > UINT64_MAX - HEADER_BYTES - errorCount)
                return Reading::TooLarge;
            expected = HEADER_BYTES + byteCount + errorCount;
            // What the header claims is reserved only up to a bound: the child's memory
            // may be corrupt by now.
            frame.reserve(static_cast<size_t>(std::min<uint64_t>(expected, uint64_t{256} << 20)));
        }
        if (expected != 0 && frame.size() > expected) return Reading::Malformed;
    }
}

// Waits for the child until the deadline, then kills it; false when waiting itself failed.
bool reap(pid_t pid, double deadline, int& status, rusage& usage) {
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return false;
        if (monotonicSeconds() >= deadline) break;
        const timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
    }
    kill(pid, SIGKILL);
    for (;;) {
        if (wait4(pid, &status, 0, &usage) == pid) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

unsigned defaultCpuSeconds(uint64_t bytes) {
    const uint64_t extra = bytes / BYTES_PER_CPU_SECOND + (bytes % BYTES_PER_CPU_SECOND != 0);
    return static_cast<unsigned>(std::min<uint64_t>(BASE_CPU_SECONDS + extra, 86400));
}

bool silenceContainedOutput() {
    const int quiet = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (quiet < 0) return false;
    // Standard input too: it may be the user's terminal.
    const bool ok = dup2(quiet, STDIN_FILENO) >= 0 && dup2(quiet, STDOUT_FILENO) >= 0 &&
                    dup2(quiet, STDERR_FILENO) >= 0;
    close(quiet);
    return ok;
}

bool containedMemoryExhausted() { return g_memoryExhausted && *g_memoryExhausted != 0; }

std::string encodeReplyFrame(const ContainedReply& reply) {
    return frameHeader(reply.ok, reply.bytes.size(), reply.error.size()) + reply.bytes + reply.error;
}

bool decodeReplyFrame(const std::string& frame, uint64_t maxBytes, ContainedReply& reply) {
    uint64_t byteCount, errorCount;
    bool ok;
    if (!decodeHeader(frame, byteCount, errorCount, ok) || byteCount > maxBytes) return false;
    const uint64_t rest = frame.size() - HEADER_BYTES;
    if (byteCount > rest || rest - byteCount != errorCount) return false;
    // A success carries no error text; a failure always says why.
    if (ok != (errorCount == 0)) return false;
    reply.ok = ok;
    reply.bytes = frame.substr(HEADER_BYTES, static_cast<size_t>(byteCount));
    reply.error = frame.substr(HEADER_BYTES + static_cast<size_t>(byteCount));
    return true;
}

ContainedReply runContained(const std::function<bool(std::string& bytes, std::string& error)>& work,
                            const ContainmentLimits& given) {
    ContainmentLimits limits = given;
    if (limits.cpuSeconds == 0) limits.cpuSeconds = BASE_CPU_SECONDS;
    // The clock only catches a child that waits instead of working: with room enough that
    // on a busy machine the CPU limit still ends a working child first.
    const double wallSeconds =
        limits.wallSeconds > 0 ? limits.wallSeconds : 2.0 * limits.cpuSeconds + 10.0;
    const std::string memoryReason =
        "memory limit of " + std::to_string(limits.memoryMiB) + " MiB exceeded";
    const std::string cpuReason =
        "CPU time limit of " + std::to_string(limits.cpuSeconds) + " s exceeded";

    void* shared = mmap(nullptr, sizeof(sig_atomic_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return failure(std::string("cannot start: ") + std::strerror(errno));
    g_memoryExhausted = static_cast<volatile sig_atomic_t*>(shared);
    *g_memoryExhausted = 0;
    struct Unmap {
        void* page;
        ~Unmap() {
            munmap(page, sizeof(sig_atomic_t));
            g_memoryExhausted = nullptr;
        }
    } unmap{shared};

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return failure(std::string("cannot start: ") + std::strerror(errno));
    // Whatever the parent buffered is written once, by the parent.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        close(fds[0]);
        close(fds[1]);
        return failure(std::string("cannot start: ") + std::strerror(error));
    }
    if (pid == 0) {
        close(fds[0]);
        runChild(fds[1], work, limits);
    }
    close(fds[1]);

    // The parent only reads the pipe, so a child gone early cannot raise SIGPIPE here.
    const double deadline = monotonicSeconds() + wallSeconds;
    std::string frame;
    const Reading reading = readFrame(fds[0], deadline, limits.maxReplyBytes, frame);
    close(fds[0]);
    if (reading != Reading::Ended) kill(pid, SIGKILL);
    int status = 0;
    rusage usage{};
    if (!reap(pid, deadline, status, usage))
        return failure(std::string("cannot wait for the child: ") + std::strerror(errno));
    const bool memoryExhausted = *g_memoryExhausted != 0;

    switch (reading) {
        case Reading::TimedOut:
            return failure("time limit of " + seconds(wallSeconds) + " s exceeded");
        case Reading::TooLarge:
            return failure("reply larger than " + std::to_string(limits.maxReplyBytes) + " bytes");
        case Reading::Failed:
            return failure("cannot read the child's reply");
        case Reading::Malformed:
            return failure("malformed reply");
        case Reading::Ended:
            break;
    }
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (memoryExhausted) return failure(memoryReason);
        if (sig == SIGXCPU) return failure(cpuReason);
        const double cpuUsed = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        if (sig == SIGKILL && cpuUsed >= limits.cpuSeconds) return failure(cpuReason);
        // Killed by the deadline while closing down after its reply.
        if (sig == SIGKILL && monotonicSeconds() >= deadline)
            return failure("time limit of " + seconds(wallSeconds) + " s exceeded");
        return failure("killed by signal " + signalName(sig));
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code != 0) {
        if (memoryExhausted) return failure(memoryReason);
        return failure("ended with status " + std::to_string(code) + " without a reply");
    }
    ContainedReply reply;
    if (!decodeReplyFrame(frame, limits.maxReplyBytes, reply)) return failure("malformed reply");
    if (!reply.ok && memoryExhausted) reply.error = memoryReason;
    return reply;
}
