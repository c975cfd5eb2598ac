#include "io/foreign/child/contained_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
#include <vector>

#include "io/output/write_all.h"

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

// Collects the bytes into a string, for runs without a sink of their own.
class StringSink : public ReplySink {
public:
    explicit StringSink(std::string& bytes) : bytes_(bytes) {}
    bool start(uint64_t byteCount) override {
        // Reserved only up to a bound: the header may lie about what follows.
        bytes_.reserve(static_cast<size_t>(std::min<uint64_t>(byteCount, uint64_t{1} << 20)));
        return true;
    }
    bool take(const char* data, size_t size) override {
        bytes_.append(data, size);
        return true;
    }
    bool finish() override { return true; }

private:
    std::string& bytes_;
};

// Reads one frame as its bytes arrive: the header, then the bytes into the sink, then the
// error text. Every length is checked before anything is taken.
class FrameReader {
public:
    enum State { READING, DONE, TOO_LARGE, MALFORMED };

    FrameReader(uint64_t maxBytes, ReplySink& sink) : maxBytes_(maxBytes), sink_(sink) {}

    State take(const char* data, size_t size) {
        while (size > 0 && state_ == READING) {
            if (header_.size() < HEADER_BYTES) {
                const size_t part = std::min(size, HEADER_BYTES - header_.size());
                header_.append(data, part);
                data += part;
                size -= part;
                if (header_.size() == HEADER_BYTES) readHeader();
                continue;
            }
            if (taken_ < byteCount_) {
                const size_t part = static_cast<size_t>(std::min<uint64_t>(size, byteCount_ - taken_));
                if (!sink_.take(data, part)) state_ = MALFORMED;
                taken_ += part;
                data += part;
                size -= part;
            } else {
                const size_t part = std::min<size_t>(size, errorCount_ - reply.error.size());
                reply.error.append(data, part);
                data += part;
                size -= part;
            }
            if (state_ == READING && size > 0 && taken_ == byteCount_ &&
                reply.error.size() == errorCount_)
                state_ = MALFORMED;  // more than the frame holds
        }
        return state_;
    }

    // At the end of the bytes: DONE when the frame is whole and the sink agrees.
    State end() {
        if (state_ != READING) return state_;
        if (header_.size() < HEADER_BYTES || taken_ < byteCount_ || reply.error.size() < errorCount_)
            return state_ = MALFORMED;
        if (reply.ok && !sink_.finish()) return state_ = MALFORMED;
        return state_ = DONE;
    }

    ContainedReply reply;  // ok and error once read; bytes are the sink's

private:
    void readHeader() {
        const unsigned char status = static_cast<unsigned char>(header_[4]);
        if (std::memcmp(header_.data(), MAGIC, 4) != 0 || status > 1 || header_[5] != 0 ||
            header_[6] != 0 || header_[7] != 0) {
            state_ = MALFORMED;
            return;
        }
        reply.ok = status == 0;
        byteCount_ = getU64(header_, 8);
        errorCount_ = getU64(header_, 16);
        // A success carries no error text; a failure always says why, and carries no bytes.
        if (errorCount_ > MAX_CONTAINED_ERROR_BYTES || reply.ok != (errorCount_ == 0) ||
            (!reply.ok && byteCount_ != 0)) {
            state_ = MALFORMED;
            return;
        }
        if (byteCount_ > maxBytes_) {
            state_ = TOO_LARGE;
            return;
        }
        if (reply.ok && !sink_.start(byteCount_)) state_ = MALFORMED;
    }

    uint64_t maxBytes_;
    ReplySink& sink_;
    State state_ = READING;
    std::string header_;
    uint64_t byteCount_ = 0, errorCount_ = 0, taken_ = 0;
};

// Set by the child when an allocation fails; a page shared with the parent, so that it
// still tells after the child died of the failure in some other way.
volatile sig_atomic_t* g_memoryExhausted = nullptr;

// The child's end of the channel to the parent; -1 outside a child or without one.
int g_channel = -1;

void noteExhaustedMemory() {
    if (g_memoryExhausted) *g_memoryExhausted = 1;
    throw std::bad_alloc();
}

// The parent's environment may hold secrets (tokens in variables); the child gets none of
// it, not even in its memory: the strings are wiped where they are before they are let go.
void dropEnvironment() {
    for (char** entry = environ; entry && *entry; ++entry) explicit_bzero(*entry, std::strlen(*entry));
    clearenv();
}

// Closes every descriptor but the standard three and those kept (each above 2).
void closeAllBut(int first, int second) {
    unsigned from = 3;
    for (const int kept : {std::min(first, second), std::max(first, second)}) {
        if (kept < 3) continue;
        if (static_cast<unsigned>(kept) > from) close_range(from, static_cast<unsigned>(kept) - 1, 0);
        from = static_cast<unsigned>(kept) + 1;
    }
    close_range(from, ~0U, 0);
}

[[noreturn]] void runChild(int fd, int channel,
                           const std::function<bool(std::string&, std::string&)>& work,
                           const ContainmentLimits& limits) {
    // The parent's handlers (removing its temporary files, say) are not the child's to run,
    // and a fault ends the child with its signal for the parent to name.
    // A signal the parent ignores stays ignored here too, as nohup meant.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) != 0) continue;
        if (current.sa_handler != SIG_IGN) std::signal(sig, SIG_DFL);
    }
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGXCPU}) std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A parent gone: the write fails with EPIPE and the child ends quietly.
    std::signal(SIGPIPE, SIG_IGN);
    // A parent ended by a signal takes the child along, rather than leave it working on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Nothing the parent holds open (a display's connection, an output) is the child's:
    // only the standard three, the reply's pipe and the channel stay.
    closeAllBut(fd, channel);
    dropEnvironment();
    g_channel = channel;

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
    if (!reply.ok) reply.bytes.clear();
    if (!reply.ok && reply.error.empty()) reply.error = "unknown error";
    if (reply.error.size() > MAX_CONTAINED_ERROR_BYTES) reply.error.resize(MAX_CONTAINED_ERROR_BYTES);
    const std::string header = frameHeader(reply.ok, reply.bytes.size(), reply.error.size());
    const bool sent = writeAll(fd, header) &&
                      writeAll(fd, reply.bytes) &&
                      writeAll(fd, reply.error);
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

// Sends the parent's answer, and its descriptor with it when there is one (closed here
// either way). False when the child does not take it.
bool sendAnswer(int channel, ParentAnswer answer) {
    if (answer.text.empty()) answer.text = "?";
    if (answer.text.size() > MAX_PARENT_ANSWER_BYTES) answer.text.resize(MAX_PARENT_ANSWER_BYTES);
    iovec part{answer.text.data(), answer.text.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (answer.fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &answer.fd, sizeof(int));
    }
    ssize_t sent;
    do sent = sendmsg(channel, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    const int error = errno;
    if (answer.fd >= 0) close(answer.fd);
    errno = error;
    return sent == static_cast<ssize_t>(answer.text.size());
}

// Reads the child's frame until the pipe ends, the deadline passes or the frame breaks,
// and answers the child's requests on the channel meanwhile. A child that asks without
// reading its answers breaks the run.
Reading readReply(int pipe, int channel, const ChildRequests* requests, double deadline,
                  FrameReader& frame) {
    std::vector<char> buffer(65536);
    std::string request(MAX_CHILD_REQUEST_BYTES + 1, '\0');
    bool serving = channel >= 0 && requests;
    for (;;) {
        const double left = deadline - monotonicSeconds();
        if (left <= 0) return Reading::TimedOut;
        pollfd entries[2] = {{pipe, POLLIN, 0}, {serving ? channel : -1, POLLIN, 0}};
        const int ready = poll(entries, 2, static_cast<int>(std::min(left * 1000.0 + 1.0, 60000.0)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Reading::Failed;
        }
        if (entries[1].revents & POLLIN) {
            const ssize_t got = recv(channel, request.data(), request.size(), MSG_DONTWAIT | MSG_TRUNC);
            if (got > static_cast<ssize_t>(MAX_CHILD_REQUEST_BYTES)) return Reading::Malformed;
            if (got > 0) {
                if (!sendAnswer(channel, (*requests)(std::string_view(request.data(), static_cast<size_t>(got))))) {
                    if (errno == EAGAIN) return Reading::Malformed;
                    serving = false;  // the child is gone: its ending tells why
                }
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                serving = false;
            }
        } else if (entries[1].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            serving = false;
        }
        if (entries[0].revents == 0) continue;
        const ssize_t got = read(pipe, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return Reading::Failed;
        }
        if (got == 0) return Reading::Ended;
        switch (frame.take(buffer.data(), static_cast<size_t>(got))) {
            case FrameReader::TOO_LARGE: return Reading::TooLarge;
            case FrameReader::MALFORMED: return Reading::Malformed;
            default: break;
        }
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
    std::string bytes;
    StringSink sink(bytes);
    FrameReader reader(maxBytes, sink);
    if (reader.take(frame.data(), frame.size()) != FrameReader::READING ||
        reader.end() != FrameReader::DONE)
        return false;
    reply = reader.reply;
    reply.bytes = std::move(bytes);
    return true;
}

int containedChannel() { return g_channel; }

bool askParent(std::string_view request, std::string& answer, int& fd) {
    fd = -1;
    if (g_channel < 0 || request.empty() || request.size() > MAX_CHILD_REQUEST_BYTES) return false;
    ssize_t sent;
    do sent = send(g_channel, request.data(), request.size(), MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(request.size())) return false;
    char text[MAX_PARENT_ANSWER_BYTES];
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
    iovec part{text, sizeof text};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do got = recvmsg(g_channel, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (fd < 0) fd = received;
            else close(received);
        }
    }
    answer.assign(text, static_cast<size_t>(got));
    return true;
}

ContainedReply runContained(const std::function<bool(std::string& bytes, std::string& error)>& work,
                            const ContainmentLimits& given, ReplySink* sink,
                            const ChildRequests* requests) {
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
    // The channel: one message a request, one an answer.
    int channel[2] = {-1, -1};
    if (requests && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
        const int error = errno;
        close(fds[0]);
        close(fds[1]);
        return failure(std::string("cannot start: ") + std::strerror(error));
    }
    const auto closeBoth = [](int pair[2]) {
        for (int i = 0; i < 2; ++i)
            if (pair[i] >= 0) close(pair[i]);
    };
    // Whatever the parent buffered is written once, by the parent.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        const int error = errno;
        closeBoth(fds);
        closeBoth(channel);
        return failure(std::string("cannot start: ") + std::strerror(error));
    }
    if (pid == 0) {
        close(fds[0]);
        if (channel[0] >= 0) close(channel[0]);
        runChild(fds[1], channel[1], work, limits);
    }
    close(fds[1]);
    if (channel[1] >= 0) close(channel[1]);

    // The parent only reads the pipe, so a child gone early cannot raise SIGPIPE here.
    const double deadline = monotonicSeconds() + wallSeconds;
    std::string collected;
    StringSink own(collected);
    FrameReader frame(limits.maxReplyBytes, sink ? *sink : own);
    const Reading reading = readReply(fds[0], channel[0], requests, deadline, frame);
    close(fds[0]);
    if (channel[0] >= 0) close(channel[0]);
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
    if (frame.end() != FrameReader::DONE) return failure("malformed reply");
    ContainedReply reply = frame.reply;
    reply.bytes = std::move(collected);
    if (!reply.ok && memoryExhausted) reply.error = memoryReason;
    return reply;
}
