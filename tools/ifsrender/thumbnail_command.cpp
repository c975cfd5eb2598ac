/*
 * Turns mesh files into PNG thumbnails, one in this process or many over a pool of forked workers.
 * Both ways use thumbnailInput to resolve the name and check the size, and makeThumbnail to load,
 * draw and write. The scene lives in globals, so a process draws one file at a time and a batch
 * gets its parallelism from processes. The parent sends a worker a file number down one pipe,
 * reads one line back on another, and then sends the next number. A worker that dies costs the
 * file it held, and a new one takes its slot while files are left.
 */
#include "tools/ifsrender/thumbnail_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "tools/ifsrender/frame_sequence.h"
#include "app/shared/globals.h"
#include "app/shared/offscreen_frame.h"
#include "app/shared/app.h"
#include "tools/ifsrender/scripted_loop.h"
#include "app/shared/key_script.h"
#include "app/shared/light_mode.h"
#include "app/shared/look_options.h"
#include "tools/ifsrender/sequence_progress.h"
#include "io/console/escaped_text.h"
#include "io/foreign/mesh_file.h"
#include "io/output/output_file.h"
#include "render/frame.h"
#include "scene/mesh.h"
#include "tools/ifsrender/file_uri.h"
#include "command_line/conventions.h"
#include "io/output/write_all.h"

namespace {

const char* const PROGRAM = "ifsrender";

// The frame a thumbnail is drawn into, made once and kept for the next file.
class ThumbnailFrame {
public:
    // The frame of side x side pixels, or null with the reason.
    const OffscreenFrame* frameFor(int side, std::string& reason) {
        // The side is the same for all files of a run, so a worker's first frame serves the later
        // files as well.
        if (frame_.surface() && frame_.size() == FrameSize{side, side}) return &frame_;
        reason = frame_.create({side, side});
        return reason.empty() ? &frame_ : nullptr;
    }

private:
    OffscreenFrame frame_;
};

// Device and inode together identify a file whatever path leads to it, so a link to an input is
// recognised as that input. The inode alone would not do, as numbers repeat between file systems.
// The order, device first and then inode, is what std::set needs.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator<(const FileIdentity& other) const {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

bool identityOf(const std::string& path, FileIdentity& identity) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}

// A cell below DEPTH_CLEAR means that something was drawn there. rowLength is the distance between
// rows in cells, which need not equal width.
bool anyCellDrawn(const uint32_t* cells, size_t rowLength, int width, int height) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (cells[static_cast<size_t>(y) * rowLength + static_cast<size_t>(x)] < DEPTH_CLEAR)
                return true;
    return false;
}

// One thumbnail: the mesh at path loaded, drawn, reduced and written to outPath. "" or
// the reason, one line. inputs are the files the output must not be.
std::string makeThumbnail(const RenderOptions& options, const std::string& path,
                          const std::string& outPath, const std::set<FileIdentity>& inputs,
                          ThumbnailFrame& frame) {
    g_lightMode = options.light;
    MeshFileLoad load;
    std::string lookWarning;
    // The callback runs inside setupSceneFromFile, and load is captured by reference so that the
    // reason, reader lines and companions outlive the call. The look is applied to the mesh there,
    // and only after a load that worked.
    const bool loaded = setupSceneFromFile([&](Mesh& mesh) {
                            load = loadMeshFile(mesh, path, options.limits, options.up);
                            if (load.ok) lookWarning = applyLookToMesh(mesh, options.look);
                            return load.ok;
                        }) == 0;
    if (options.verbose) std::fputs(escapeLines(load.readerLines).c_str(), stderr);
    // With --verbose the reader's lines have just been printed, so for a file that is not foreign
    // a short reason is enough.
    if (!loaded) return options.verbose && !load.foreign ? "cannot be loaded" : load.reason;
    if (!lookWarning.empty())
        std::fprintf(stderr, "ifsrender: %s: %s\n", escapeBytes(path).c_str(), lookWarning.c_str());
    // The file's own colours, the background and the points' size, as every run draws them.
    applyLookToFrames(options.look, options.supersample);
    // The view is fitted to the final size, not the supersampled one, so --supersample does not
    // move the camera.
    const std::string viewError =
        startingView(options, {options.thumbnailSize, options.thumbnailSize});
    if (!viewError.empty()) return viewError;

    // A 256 pixel thumbnail with --supersample 2 is drawn at 512 x 512, and the depth rows below
    // are 512 cells long.
    const int side = options.thumbnailSize * options.supersample;
    std::string reason;
    const OffscreenFrame* drawn = frame.frameFor(side, reason);
    if (!drawn) return reason;
    const FrameTarget target = drawn->target();
    // The frame is reused between files and may still hold the last one's picture, so what is
    // remembered about it is dropped before drawing.
    forgetFrameContents();
    // An empty script and one iteration: the scene is stepped once without keys and drawn once.
    runScriptedLoop(KeyScript{}, 1, target);
    // The loop left g_screen on this frame's surface, which belongs to the caller's ThumbnailFrame
    // and may go away before the next draw.
    g_screen = nullptr;
    const size_t rowLength = static_cast<size_t>(side);
    if (!anyCellDrawn(target.depthCells, rowLength, side, side))
        return g_mesh->look.pointCloud ? "nothing to draw: no point of the cloud reaches the picture"
                                       : "nothing to draw: no triangle of the mesh reaches the picture";

    std::string png;
    if (!encodeFramePng(drawn->surface(), target.depthCells, rowLength, options.supersample,
                        options.transparent, png, reason))
        return reason;
    FileIdentity written;
    std::string resolved;
    // An output that does not exist yet has no identity and passes. The check compares against all
    // files of the batch, so a thumbnail cannot replace a mesh that another worker has still to
    // read. A single run passes an empty set and relies on the list given to writeOutputFile.
    if (outPath != "-" && resolveOutputPath(outPath, resolved) && identityOf(resolved, written) &&
        inputs.count(written))
        return "its thumbnail " + outPath + " would replace one of the files given";
    // The files the import read beside the mesh are inputs too.
    std::vector<std::string> read{path};
    read.insert(read.end(), load.companions.begin(), load.companions.end());
    OutputError error;
    // The callers put the input's path in front of the reason, so it is added here only when the
    // error is about another file.
    if (!writeOutputFile(outPath, png, read, error))
        return error.path == path ? error.reason : error.path + ": " + error.reason;
    return "";
}

// The reason as one line.
std::string oneLine(std::string text) {
    // A batch answer ends at its first line end, so a line break inside the reason would cut it
    // short.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

// The extension is kept, so "a/cup.obj" gives "cup.obj.png" and "a/cup.ply" does not clash with
// it. Folders are dropped, so "a/cup.obj" and "b/cup.obj" do share a name, which runThumbnailBatch
// refuses. Trailing slashes go first, or "cups/" would leave an empty name.
std::string thumbnailName(const std::string& path) {
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    return name + ".png";
}

// Returns "" when the file may be tried, otherwise the reason. path is filled before the size is
// checked, so a caller can name the resolved file in its message. O_NONBLOCK keeps the open from
// waiting for a writer when the path is a FIFO.
std::string thumbnailInput(const std::string& argument, uint64_t maxSizeMiB, std::string& path) {
    std::string reason;
    if (!fileArgumentPath(argument, path, reason)) return reason;
    // Only the size is looked at here; whatever else is wrong with the file is the
    // loader's to say, in its own words.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "";
    struct stat info;
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    // The limit is turned from MiB into bytes: 100 << 20 is 104857600, and a file of exactly that
    // size is still accepted. What is not a regular file has no meaningful size and is left to the
    // loader.
    if (regular && static_cast<uint64_t>(info.st_size) > maxSizeMiB << 20)
        return "larger than " + std::to_string(maxSizeMiB) + " MiB (" +
               std::to_string(info.st_size) + " bytes), the most --max-size lets a thumbnail read";
    return "";
}

int runThumbnail(const RenderOptions& options) {
    if (!g_mesh || !g_camera || !g_light || !g_depthBuffer)
        return failure(PROGRAM, options.thumbnailInputs[0], "out of memory");
    // Asked before the mesh is read, so a refused output costs no work.
    const std::string terminal = terminalOutputRefusal(options.outPath);
    if (!terminal.empty()) return failure(PROGRAM, options.outPath, terminal);
    std::string path;
    std::string reason = thumbnailInput(options.thumbnailInputs[0], options.maxSizeMiB, path);
    if (!reason.empty())
        return failure(PROGRAM, path.empty() ? options.thumbnailInputs[0] : path, reason);
    ThumbnailFrame frame;
    reason = makeThumbnail(options, path, options.outPath, {}, frame);
    if (!reason.empty()) return failure(PROGRAM, path, oneLine(reason));
    return 0;
}

// ---- Batches ----

namespace {

struct BatchFile {
    std::string argument;  // as given
    std::string path;      // what it names
    std::string out;       // its thumbnail
};

// What a worker answers for each file: OK, or FAILED and the reason; then a line end.
constexpr char FILE_DONE = 'O';
constexpr char FILE_FAILED = 'E';
// Bounds an answer: the flag, at most 1000 bytes of reason and the line end make 1002 bytes.
constexpr size_t MAX_REASON = 1000;

// Loops because a pipe may deliver fewer bytes than asked for. An end of file is false, even in
// the middle of the data.
bool readAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A forked worker: takes file numbers from orders until it closes, answers each on
// answers. Never returns.
[[noreturn]] void runBatchWorker(const RenderOptions& options, const std::vector<BatchFile>& files,
                                 const std::set<FileIdentity>& inputs, int orders, int answers,
                                 pid_t parent) {
    // A worker ends with the batch that started it; its SIGTERM removes the temporary
    // file of a thumbnail being written.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(1);
    // An ignored SIGTERM is inherited through fork and would make the death signal useless, so the
    // default is put back. A handler that is already installed stays.
    struct sigaction term;
    if (sigaction(SIGTERM, nullptr, &term) == 0 && term.sa_handler == SIG_IGN)
        std::signal(SIGTERM, SIG_DFL);
    ThumbnailFrame frame;
    for (;;) {
        uint32_t index = 0;
        // The closed order pipe is the normal end of a worker. _exit skips the exit handlers and
        // static destructors inherited from the parent.
        if (!readAll(orders, reinterpret_cast<char*>(&index), sizeof index)) _exit(0);
        std::string reason;
        // An exception becomes this file's answer, so the worker goes on to its next file.
        try {
            const BatchFile& file = files.at(index);
            std::string path;
            // The size is checked here, just before the load, because the parent's own pass over
            // the arguments resolves names only.
            reason = thumbnailInput(file.argument, options.maxSizeMiB, path);
            if (reason.empty()) reason = makeThumbnail(options, file.path, file.out, inputs, frame);
        } catch (const std::exception& e) {
            reason = std::string("failed: ") + e.what();
        }
        std::string answer(1, reason.empty() ? FILE_DONE : FILE_FAILED);
        if (!reason.empty()) {
            reason = oneLine(reason);
            if (reason.size() > MAX_REASON) reason.resize(MAX_REASON);
            answer += reason;
        }
        answer += '\n';
        if (!writeAll(answers, answer)) _exit(1);
    }
}

struct Worker {
    pid_t pid = -1;
    int orders = -1;   // the write end of its order pipe
    int answers = -1;  // the read end of its answer pipe
    int64_t current = -1;  // the file it is working on, -1 for none
    std::string answer;    // what it has sent of its current answer
};

std::string describeEnd(int status) {
    if (WIFSIGNALED(status))
        return "its worker was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status)) return "its worker ended with status " + std::to_string(WEXITSTATUS(status));
    return "its worker ended";
}

pid_t waitForChild(pid_t pid, int& status) {
    for (;;) {
        const pid_t r = waitpid(pid, &status, 0);
        // A signal may interrupt the wait; giving up then would leave the child unreaped and its
        // status unset.
        if (r >= 0 || errno != EINTR) return r;
    }
}

// Forks one worker into workers[slot], with an order pipe and an answer pipe. On failure it closes
// what it opened, sets the reason and leaves the slot as it was.
bool startWorker(const RenderOptions& options, const std::vector<BatchFile>& files,
                 const std::set<FileIdentity>& inputs, std::vector<Worker>& workers, size_t slot,
                 std::string& reason) {
    int orders[2], answers[2];
    if (pipe2(orders, O_CLOEXEC) != 0) {
        reason = std::string("cannot start a worker: ") + strerror(errno);
        return false;
    }
    if (pipe2(answers, O_CLOEXEC) != 0) {
        reason = std::string("cannot start a worker: ") + strerror(errno);
        close(orders[0]), close(orders[1]);
        return false;
    }
    // Pending stdio output is written out before the fork, so that the child does not hold a
    // second copy of it.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(orders[1]);
        close(answers[0]);
        // The child inherits the parent's ends of the other workers' pipes, and O_CLOEXEC does not
        // act on fork. A kept copy of an order pipe's write end would stop that worker from seeing
        // the pipe close, and it would wait for orders forever.
        for (const Worker& other : workers) {
            if (other.orders >= 0) close(other.orders);
            if (other.answers >= 0) close(other.answers);
        }
        runBatchWorker(options, files, inputs, orders[0], answers[1], parent);
    }
    // The parent drops the child's ends. While it held the write end of the answers itself, a dead
    // worker would never show up as an end of file.
    close(orders[0]);
    close(answers[1]);
    if (pid < 0) {
        reason = std::string("cannot start a worker: ") + strerror(errno);
        close(orders[1]), close(answers[0]);
        return false;
    }
    workers[slot] = Worker{pid, orders[1], answers[0], -1, {}};
    return true;
}

bool giveFile(Worker& worker, uint32_t index) {
    // Set before the write, so that if the worker is already gone its closed answer pipe leads the
    // main loop to this file and reports it as failed. That is why the callers need not look at
    // the result.
    worker.current = index;
    worker.answer.clear();
    return writeAll(worker.orders, std::string_view(reinterpret_cast<const char*>(&index), sizeof index));
}

// The pipes are closed before the wait: a worker still waiting for an order then sees the end and
// exits, where waiting first could block for good.
void endWorker(Worker& worker, int& status) {
    if (worker.orders >= 0) close(worker.orders), worker.orders = -1;
    if (worker.answers >= 0) close(worker.answers), worker.answers = -1;
    status = 0;
    if (worker.pid > 0) waitForChild(worker.pid, status);
    worker.pid = -1;
}

}  // namespace

// Names are resolved and checked for clashes first, then the folder is made, the input identities
// are collected and the workers started; one poll loop then hands out files until the last worker
// is reaped. Returns 1 if any file failed, though the other thumbnails are still written.
int runThumbnailBatch(const RenderOptions& options) {
    if (!g_mesh || !g_camera || !g_light || !g_depthBuffer)
        return failure(PROGRAM, options.outDir, "out of memory");
    std::vector<BatchFile> files;
    bool anyFailed = false;
    SequenceProgress progress = progressOnStandardError("thumbnails");
    std::map<std::string, std::string> byOut;
    for (const std::string& argument : options.thumbnailInputs) {
        BatchFile file{argument, {}, {}};
        std::string reason;
        if (!fileArgumentPath(argument, file.path, reason)) {
            failure(PROGRAM, argument, reason);
            anyFailed = true;
            continue;
        }
        file.out = options.outDir + "/" + thumbnailName(file.path);
        // Maps a thumbnail's path to the argument that claimed it first. A second claim, including
        // the same file given twice, ends the run before the folder or a worker is made.
        const auto [at, isNew] = byOut.emplace(file.out, argument);
        if (!isNew)
            return usageError(PROGRAM, "'" + at->second + "' and '" + argument +
                                           "' would both have the thumbnail '" + file.out + "'");
        files.push_back(file);
    }
    std::error_code madeError;
    std::filesystem::create_directories(options.outDir, madeError);
    if (madeError || !std::filesystem::is_directory(options.outDir))
        return failure(PROGRAM, options.outDir,
                       madeError ? "cannot make the folder: " + madeError.message() : "not a folder");
    // Filled before the forks, so each worker inherits the whole set. A path that cannot be
    // examined is left out, and its worker reports the trouble.
    std::set<FileIdentity> inputs;
    for (const BatchFile& file : files) {
        FileIdentity identity;
        if (identityOf(file.path, identity)) inputs.insert(identity);
    }

    // An answer pipe that breaks must not end the batch by SIGPIPE on the next order.
    struct sigaction ignore {}, previousPipe;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previousPipe);

    const uint64_t total = files.size();
    uint64_t done = 0;
    size_t next = 0;
    // No more workers than files: 8 jobs for 3 files start 3. With no files left there are none,
    // and the loop below ends at once.
    const size_t count = std::min<size_t>(options.jobs == 0 ? 1 : options.jobs, files.size());
    std::vector<Worker> workers(count);
    const auto report = [&](const BatchFile& file, const std::string& reason) {
        progress.printLine(std::string(PROGRAM) + ": " + escapeBytes(file.path) + ": " +
                           escapeBytes(reason));
        anyFailed = true;
    };
    // Starts the worker in slot and gives it the next file; false when none is left or
    // it cannot start (then every file left fails with the reason).
    const auto startWith = [&](size_t slot) {
        if (next >= files.size()) return false;
        std::string reason;
        if (!startWorker(options, files, inputs, workers, slot, reason)) {
            for (; next < files.size(); ++next) report(files[next], reason), ++done;
            return false;
        }
        giveFile(workers[slot], static_cast<uint32_t>(next++));
        return true;
    };
    for (size_t slot = 0; slot < count; ++slot) startWith(slot);

    for (;;) {
        // Rebuilt on each round from the open answer pipes, with slots leading from a poll entry
        // back to its worker. Handling an entry changes only its own slot, so the remaining
        // entries stay valid for the round.
        std::vector<pollfd> polled;
        std::vector<size_t> slots;
        for (size_t slot = 0; slot < workers.size(); ++slot) {
            if (workers[slot].answers < 0) continue;
            polled.push_back({workers[slot].answers, POLLIN, 0});
            slots.push_back(slot);
        }
        if (polled.empty()) break;
        if (poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (size_t p = 0; p < polled.size(); ++p) {
            if (polled[p].revents == 0) continue;
            Worker& worker = workers[slots[p]];
            char buffer[512];
            ssize_t n = read(worker.answers, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The worker is gone: its file, if it had one, failed with it.
                int status = 0;
                // Saved first, as startWith puts a new Worker in this slot. A value of -1 means
                // the worker had no file and ended as asked, so it is reaped without a report.
                const int64_t current = worker.current;
                endWorker(worker, status);
                if (current >= 0) {
                    report(files[static_cast<size_t>(current)], describeEnd(status));
                    ++done;
                    progress.update(done, total);
                    startWith(slots[p]);
                }
                continue;
            }
            worker.answer.append(buffer, static_cast<size_t>(n));
            const size_t end = worker.answer.find('\n');
            if (end == std::string::npos) {
                if (worker.answer.size() > MAX_REASON + 2) worker.answer.resize(MAX_REASON + 2);
                // The answer may arrive in pieces, so it is kept until its line end comes in a
                // later round.
                continue;
            }
            const BatchFile& file = files[static_cast<size_t>(worker.current)];
            // For "Ebad file" and a line end at index 9, substr(1, 8) gives "bad file".
            if (worker.answer[0] != FILE_DONE)
                report(file, worker.answer.size() > 1 ? worker.answer.substr(1, end - 1)
                                                      : "its thumbnail could not be made");
            ++done;
            progress.update(done, total);
            worker.current = -1;
            if (next < files.size()) {
                giveFile(worker, static_cast<uint32_t>(next++));
            } else {
                // Closing the orders tells the worker to exit. Its answer pipe stays open here, so
                // the end of file arrives through poll and endWorker reaps it.
                close(worker.orders);
                worker.orders = -1;
            }
        }
    }
    progress.finish();
    // Put back only after the last order has been written.
    sigaction(SIGPIPE, &previousPipe, nullptr);
    return anyFailed ? 1 : 0;
}
