// Child processes for the window tests: started with their own standard streams and
// environment, every wait bounded by a deadline, and killed when the test process dies.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct ChildOptions {
    std::string directory;                    // working directory; empty keeps ours
    std::vector<std::pair<std::string, std::string>> setEnv;
    std::vector<std::string> unsetEnv;
    bool pipeStdin = false;                   // otherwise standard input is /dev/null
    bool pipeStdout = false;                  // otherwise standard output is /dev/null
    std::string stderrFile;                   // empty: /dev/null
    int inheritFd = -1;                       // one more descriptor the child keeps open
};

// Appends what arrives on fd to `output` until `marker` is in it, the stream ends or the
// timeout passes; true when the marker was seen (an empty marker: when the stream ended).
inline bool readUntil(int fd, std::string& output, const std::string& marker,
                      milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (marker.empty() || output.find(marker) == std::string::npos) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[65536];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return marker.empty();  // the stream ended
        output.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

// A started child and our ends of its pipes.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        stop();
        closeStdin();
        if (stdoutFd >= 0) close(stdoutFd);
    }

    bool start(const std::vector<std::string>& argv, const ChildOptions& options) {
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if (options.pipeStdin && pipe2(in, O_CLOEXEC) != 0) return false;
        if (options.pipeStdout && pipe2(out, O_CLOEXEC) != 0) return false;
        const pid_t parent = getpid();
        pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            // Dies with the test, so that nothing outlives a crashed or killed run.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            const int devNull = open("/dev/null", O_RDWR);
            dup2(options.pipeStdin ? in[0] : devNull, 0);
            dup2(options.pipeStdout ? out[1] : devNull, 1);
            const int err =
                options.stderrFile.empty()
                    ? devNull
                    : open(options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err < 0 ? devNull : err, 2);
            // When our own standard streams are closed, a pipe end may already sit on 0, 1
            // or 2, where dup2 leaves its close-on-exec flag: clear it for all three.
            for (int fd = 0; fd <= 2; ++fd) fcntl(fd, F_SETFD, 0);
            if (options.inheritFd >= 0) fcntl(options.inheritFd, F_SETFD, 0);
            if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
            for (const auto& name : options.unsetEnv) unsetenv(name.c_str());
            for (const auto& [name, value] : options.setEnv) setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        if (options.pipeStdin) {
            close(in[0]);
            stdinFd = in[1];
        }
        if (options.pipeStdout) {
            close(out[1]);
            stdoutFd = out[0];
        }
        return true;
    }

    bool writeStdin(const std::string& text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(stdinFd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    void closeStdin() {
        if (stdinFd >= 0) close(stdinFd);
        stdinFd = -1;
    }

    // Appends to `output` what the child writes, until `marker` has appeared in it, the
    // stream ends, or the deadline passes. True when the marker was seen (an empty marker:
    // when the stream ended).
    bool readStdoutUntil(std::string& output, const std::string& marker, milliseconds timeout) {
        return readUntil(stdoutFd, output, marker, timeout);
    }

    // The exit status once the child has ended within the timeout (-1 when a signal
    // ended it); nothing when it is still running at the deadline.
    std::optional<int> waitExit(milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (done < 0 || Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(milliseconds(10));
        }
    }

    bool running() const { return pid > 0; }

    // Ends the child if it still runs: a polite signal first, then a kill.
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        if (waitExit(milliseconds(3000))) return;
        kill(pid, SIGKILL);
        waitExit(milliseconds(3000));
        pid = -1;
    }

    pid_t pid = -1;
    int stdinFd = -1;
    int stdoutFd = -1;
};

struct CommandResult {
    int status = -1;  // exit status; -1 after a signal or the timeout
    std::string output;
};

// Runs a short command to its end within the timeout and collects its standard output.
inline CommandResult runCommand(const std::vector<std::string>& argv, const ChildOptions& base,
                                milliseconds timeout) {
    CommandResult result;
    ChildOptions options = base;
    options.pipeStdout = true;
    Child child;
    if (!child.start(argv, options)) return result;
    const auto deadline = Clock::now() + timeout;
    child.readStdoutUntil(result.output, "", timeout);
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    const std::optional<int> status = child.waitExit(left.count() > 0 ? left : milliseconds(0));
    result.status = status ? *status : -1;
    return result;
}
