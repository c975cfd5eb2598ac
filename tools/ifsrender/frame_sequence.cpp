/*
 * Draws the kept frames of a scripted run, either in the calling process or split among forked
 * workers. Both ways go through renderShare, which steps the scene through the iterations and
 * draws only the share it was given. A worker reports through its own pipe, one byte for a written
 * frame or a tagged reason, and the parent polls the pipes, adds up progress and judges the exit
 * status once a pipe ends. The first failure stops the remaining workers. Drawing uses the global
 * scene and g_screen, which a fork gives to each worker as its own copy.
 */
#include "tools/ifsrender/frame_sequence.h"

#include <poll.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "app/shared/globals.h"
#include "app/shared/key_script_cursor.h"
#include "app/shared/light_mode.h"
#include "app/shared/offscreen_frame.h"
#include "render/frame.h"
#include "io/output/write_all.h"

namespace {

// What a worker sends its parent: one FRAME_DONE byte per frame written, or FAILED and
// then the reason.
constexpr char FRAME_DONE = 'F';
constexpr char FAILED = 'E';
constexpr size_t MAX_REASON = 1000;

// Kept frame j (from 1) goes to worker (j - 1) mod workers.
uint64_t framesOfWorker(uint64_t kept, unsigned worker, unsigned workers) {
    // A division rounded up. With 10 kept frames and 4 workers, workers 0 to 3 get 3, 3, 2 and 2.
    // The test in front keeps the unsigned subtraction from wrapping when there are more workers
    // than frames.
    return worker < kept ? (kept - worker + workers - 1) / workers : 0;
}

// Draws and writes the kept frames of one worker, calling frameDone after each.
std::string renderShare(const SequenceRun& run, unsigned worker, unsigned workers,
                        const FrameTarget& target, const SequenceWriter& write,
                        const std::function<void()>& frameDone) {
    const uint64_t kept = keptFrameCount(run.frames, run.every);
    const uint64_t own = framesOfWorker(kept, worker, workers);
    if (own == 0) return "";
    // The iteration of this worker's last frame, where its stepping can end. With 10 kept frames,
    // 4 workers and every = 5, worker 1 owns kept frames 2, 6 and 10, so it ends at (1 + 1 + 2 *
    // 4) * 5 = 50.
    const uint64_t lastFrame = (worker + 1 + (own - 1) * workers) * run.every;
    KeyScriptCursor keys(run.script);
    std::string error;
    for (uint64_t frame = 1; frame <= lastFrame && error.empty(); ++frame) {
        // Must stand before the skip below: the scene advances from iteration to iteration, so a
        // frame drawn by another worker still has to be stepped here.
        stepScriptedScene(keys);
        if (frame % run.every != 0 || (frame / run.every - 1) % workers != worker) continue;
        if (run.orbit) {
            // Placed after the step, so the orbit overrides what the keys did to the camera. The
            // light comes after the camera because its place can depend on it.
            placeOrbitCamera(*run.orbit, frame, *g_camera);
            lightFollowsCamera();
        }
        drawFrame(target);
        error = write(frame, target.surface, target.depthCells);
        if (error.empty()) frameDone();
    }
    // Reached after a failed write too, since an error ends the loop by its condition and not by a
    // return.
    holdKeys({});
    return error;
}

// The reason as one line.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The body of a forked worker; never returns.
[[noreturn]] void runWorker(const SequenceRun& run, unsigned worker, unsigned workers,
                            const SequenceWriter& write, int reportFd, pid_t parent) {
    // A worker ends with the run that started it: a killed caller leaves no worker
    // writing frames on (the SIGTERM removes a temporary file a write has open).
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(1);
    // A worker must be stoppable even when the caller was started with SIGTERM ignored;
    // a handler the caller installed (to remove a temporary file) stays.
    struct sigaction term;
    if (sigaction(SIGTERM, nullptr, &term) == 0 && term.sa_handler == SIG_IGN)
        std::signal(SIGTERM, SIG_DFL);

    std::string error;
    try {
        OffscreenFrame frame;
        error = frame.create(run.size);
        if (error.empty()) {
            g_screen = frame.surface();
            error = renderShare(run, worker, workers, frame.target(), write, [reportFd] {
                // A report that cannot be delivered ends the worker at once, as there is no other
                // way to tell the parent about further frames.
                if (!writeAll(reportFd, std::string_view(&FRAME_DONE, 1))) _exit(1);
            });
            // Reset while the frame still exists, so the global does not outlast the surface it
            // points to.
            g_screen = nullptr;
        }
    } catch (const std::exception& e) {
        error = std::string("worker failed: ") + e.what();
    } catch (...) {
        error = "worker failed";
    }
    // _exit, not exit: the exit handlers and stdio buffers inherited from the parent must not run
    // or be flushed a second time here.
    if (error.empty()) _exit(0);
    error = oneLine(error);
    // A reason made only of spaces and line breaks is empty after oneLine, and the parent still
    // needs something to print.
    if (error.empty()) error = "a frame could not be written";
    if (error.size() > MAX_REASON) error.resize(MAX_REASON);
    const std::string message = FAILED + error;
    writeAll(reportFd, message);
    _exit(1);
}

// The parent's record of one worker. A positive pid means it has not been reaped, and fd >= 0 that
// its pipe is open; stopWorkers acts on both, so they are reset as soon as the process is reaped
// or the pipe closed.
struct Worker {
    pid_t pid = -1;
    int fd = -1;  // the read end of its report pipe; -1 once it has ended
    uint64_t expected = 0;
    uint64_t done = 0;
    bool failed = false;  // FAILED seen
    std::string reason;
};

// Why a worker whose pipe has ended did not succeed, or "" when it did.
std::string workerFailure(const Worker& worker, unsigned index, int status) {
    // The worker's own words come first: a reported failure also exits with status 1, which by
    // itself would say less.
    if (!worker.reason.empty()) return worker.reason;
    if (worker.failed) return "a frame could not be written";
    const std::string name = "worker " + std::to_string(index + 1);
    if (WIFSIGNALED(status))
        return name + " was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        return name + " ended with status " + std::to_string(WEXITSTATUS(status));
    // Catches a worker that ended with status 0 but reported fewer frames than its share.
    if (worker.done != worker.expected)
        return name + " ended after " + std::to_string(worker.done) + " of its " +
               std::to_string(worker.expected) + " frames";
    return "";
}

// Waits again when a signal interrupts the wait; otherwise the child would be left unreaped.
pid_t waitForChild(pid_t pid, int& status) {
    for (;;) {
        const pid_t r = waitpid(pid, &status, 0);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// Stops every worker still running and reaps it.
void stopWorkers(std::vector<Worker>& workers) {
    // All are signalled before the first wait, so they shut down side by side and not one after
    // another.
    for (Worker& w : workers)
        if (w.pid > 0) kill(w.pid, SIGTERM);
    for (Worker& w : workers) {
        if (w.fd >= 0) close(w.fd), w.fd = -1;
        if (w.pid > 0) {
            int status = 0;
            waitForChild(w.pid, status);
            w.pid = -1;
        }
    }
}

// Takes what a worker has sent; false at the end of its pipe.
bool readReport(Worker& w) {
    char buffer[512];
    for (;;) {
        // One successful read for a call, because poll only promises that one will not block. A
        // reason may arrive in pieces, so w.failed carries over between calls; once it is set, an
        // 'F' is text and not a finished frame.
        const ssize_t n = read(w.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (w.failed) {
                if (w.reason.size() < MAX_REASON) w.reason += buffer[i];
            } else if (buffer[i] == FAILED) {
                w.failed = true;
            } else if (buffer[i] == FRAME_DONE) {
                ++w.done;
            }
        }
        return true;
    }
}

std::string renderInWorkers(const SequenceRun& run, unsigned count, const SequenceWriter& write,
                            const SequenceProgressCallback& progress) {
    const uint64_t kept = keptFrameCount(run.frames, run.every);
    // Buffered output would otherwise be written again by every worker that flushes it.
    std::fflush(nullptr);
    // Taken before the fork, so a worker can tell whether its parent died before the death signal
    // was set up.
    const pid_t parent = getpid();
    std::vector<Worker> workers(count);
    for (unsigned i = 0; i < count; ++i) {
        int fds[2];
        if (pipe(fds) != 0) {
            const std::string reason = std::string("cannot start a worker: ") + strerror(errno);
            stopWorkers(workers);
            return reason;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // The fork also copied the read ends of the earlier workers' pipes, which belong to
            // the parent alone.
            for (unsigned j = 0; j < i; ++j) close(workers[j].fd);
            runWorker(run, i, count, write, fds[1], parent);
        }
        // The pipe only shows its end when no write end is open, so the parent's copy has to go,
        // and before the next fork could inherit it.
        close(fds[1]);
        if (pid < 0) {
            const std::string reason = std::string("cannot start a worker: ") + strerror(errno);
            close(fds[0]);
            stopWorkers(workers);
            return reason;
        }
        workers[i].pid = pid;
        workers[i].fd = fds[0];
        workers[i].expected = framesOfWorker(kept, i, count);
    }

    uint64_t done = 0;
    unsigned running = count;
    while (running > 0) {
        std::vector<pollfd> polled;
        // Maps a place in the poll list back to the worker's index, since ended workers are left
        // out of the list.
        std::vector<unsigned> polledWorker;
        for (unsigned i = 0; i < count; ++i) {
            if (workers[i].fd < 0) continue;
            polled.push_back({workers[i].fd, POLLIN, 0});
            polledWorker.push_back(i);
        }
        if (poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            const std::string reason = std::string("cannot wait for the workers: ") + strerror(errno);
            stopWorkers(workers);
            return reason;
        }
        for (size_t p = 0; p < polled.size(); ++p) {
            // A hang-up also counts as an event; the read then returns 0 and marks the end of the
            // pipe.
            if (polled[p].revents == 0) continue;
            Worker& w = workers[polledWorker[p]];
            const uint64_t before = w.done;
            const bool open = readReport(w);
            done += w.done - before;
            if (progress && w.done != before) progress(done, kept);
            if (open) continue;
            close(w.fd);
            w.fd = -1;
            int status = 0;
            waitForChild(w.pid, status);
            w.pid = -1;
            --running;
            const std::string reason = workerFailure(w, polledWorker[p], status);
            if (!reason.empty()) {
                stopWorkers(workers);
                return reason;
            }
        }
    }
    return "";
}

}  // namespace

uint64_t keptFrameCount(uint64_t frames, uint64_t every) {
    return every == 0 ? 0 : frames / every;
}

std::string renderFrameSequence(const SequenceRun& run, const SequenceWriter& write,
                                const SequenceProgressCallback& progress) {
    const uint64_t kept = keptFrameCount(run.frames, run.every);
    if (kept == 0) return "";
    // 8 jobs for 3 kept frames give 3 workers, and 0 jobs give 1. The cast cannot lose bits, as
    // kept is at most jobs there.
    const unsigned workers = run.jobs < kept ? (run.jobs == 0 ? 1 : run.jobs)
                                             : static_cast<unsigned>(kept);
    if (workers > 1) return renderInWorkers(run, workers, write, progress);

    SDL_Surface* const previousScreen = g_screen;
    std::string error;
    {
        OffscreenFrame frame;
        error = frame.create(run.size);
        if (!error.empty()) return error;
        g_screen = frame.surface();
        uint64_t done = 0;
        error = renderShare(run, 0, 1, frame.target(), write, [&] {
            ++done;
            if (progress) progress(done, kept);
        });
    }
    g_screen = previousScreen;
    return oneLine(error);
}
