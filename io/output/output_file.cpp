#include "io/output/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "io/output/write_all.h"

namespace {

// The temporary files that exist right now, for the signal handler to remove. Plain
// fixed slots: a handler may only read memory and call unlink.
constexpr int MAX_TEMPORARIES = 64;
char g_temporaries[MAX_TEMPORARIES][PATH_MAX];
volatile sig_atomic_t g_temporaryInUse[MAX_TEMPORARIES];

// Every signal whose default is to end the process, so that none ends it with a temporary
// file left: all but those that stop, continue or are ignored by default, and but
// SIGXFSZ, which is ignored while writing so that a write past the file-size limit fails
// (EFBIG) like any other.
bool endsTheProcess(int signal) {
    switch (signal) {
        case SIGKILL: case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
        case SIGCONT: case SIGCHLD: case SIGURG: case SIGWINCH: case SIGXFSZ:
            return false;
        default:
            return true;
    }
}

void removeTemporariesAndDie(int signal) {
    for (int i = 0; i < MAX_TEMPORARIES; ++i)
        if (g_temporaryInUse[i]) unlink(g_temporaries[i]);
    // The handler was installed with SA_RESETHAND: the signal now ends the process as
    // it would have without us.
    raise(signal);
}

// While it lives every signal that would end the process removes the temporary files
// first, and SIGXFSZ is ignored; it also blocks the ending signals around the moments a
// slot and its file change together.
class SignalCleanup {
public:
    SignalCleanup() {
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndDie;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&signals_);
        for (int s = 1; s < NSIG; ++s)
            if (endsTheProcess(s)) sigaddset(&signals_, s);
        action.sa_mask = signals_;
        // A signal the run was started to ignore (nohup's SIGHUP) stays ignored: it
        // cannot end the run, so it needs no cleanup. Those the C library keeps for
        // itself cannot be had, and are left.
        for (int s = 1; s < NSIG; ++s) {
            installed_[s] = endsTheProcess(s) && sigaction(s, nullptr, &previous_[s]) == 0 &&
                            previous_[s].sa_handler != SIG_IGN && sigaction(s, &action, nullptr) == 0;
        }
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &previousFileSize_);
    }
    ~SignalCleanup() {
        sigaction(SIGXFSZ, &previousFileSize_, nullptr);
        for (int s = 1; s < NSIG; ++s)
            if (installed_[s]) sigaction(s, &previous_[s], nullptr);
    }
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

    void block() { sigprocmask(SIG_BLOCK, &signals_, &saved_); }
    void unblock() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t signals_;
    sigset_t saved_;
    struct sigaction previous_[NSIG];
    bool installed_[NSIG] = {};
    struct sigaction previousFileSize_;
};

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from path to the name that is finally written: an existing
// file that is no link, or a name that does not exist yet (a dangling link's target).
bool resolveLinks(const std::string& path, std::string& resolved) {
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0) {
            if (errno != ENOENT) return false;
            resolved = current;
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            resolved = current;
            return true;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(current.c_str(), target, sizeof target);
        if (length < 0) return false;
        if (static_cast<size_t>(length) >= sizeof target || length == 0) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string next(target, static_cast<size_t>(length));
        current = next[0] == '/' ? next : folderOf(current) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

struct FileId {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId& other) const {
        return exists && other.exists && device == other.device && inode == other.inode;
    }
};

FileId idOf(const struct stat& info) {
    return {true, info.st_dev, info.st_ino};
}

FileId idOfPath(const std::string& path) {
    struct stat info;
    if (path == "-") return fstat(STDOUT_FILENO, &info) == 0 ? idOf(info) : FileId{};
    return stat(path.c_str(), &info) == 0 ? idOf(info) : FileId{};
}

// Where an output goes, found before anything is written.
struct Target {
    enum Kind { STANDARD_OUTPUT, DIRECT, REPLACE } kind = REPLACE;
    const OutputFile* output = nullptr;
    std::string finalPath;  // REPLACE: links resolved
    std::string canonical;  // REPLACE of a new file: its folder's real path and its name
    FileId id;
    mode_t mode = 0;  // REPLACE: the final file's permissions
    bool keepOwner = false;
    uid_t owner = 0;
    gid_t group = 0;
    std::string temporary;
    int slot = -1;
};

mode_t newFileMode() {
    const mode_t mask = umask(022);
    umask(mask);
    return 0666 & ~mask;
}

bool failWith(OutputError& error, const std::string& path, const std::string& reason) {
    error.path = path;
    error.reason = reason;
    error.code = 0;
    return false;
}

bool failWithErrno(OutputError& error, const std::string& path) {
    const int code = errno;
    failWith(error, path, std::strerror(code));
    error.code = code;
    return false;
}

bool classify(const OutputFile& output, Target& target, OutputError& error) {
    target.output = &output;
    const std::string& path = output.path;
    const std::string terminal = terminalOutputRefusal(path);
    if (!terminal.empty()) return failWith(error, path, terminal);
    if (path == "-") {
        target.kind = Target::STANDARD_OUTPUT;
        target.id = idOfPath("-");
        return true;
    }
    if (path.empty()) return failWith(error, path, "empty file name");
    if (!resolveLinks(path, target.finalPath)) return failWithErrno(error, path);
    struct stat info;
    if (stat(target.finalPath.c_str(), &info) == 0) {
        target.id = idOf(info);
        if (S_ISDIR(info.st_mode)) return failWith(error, path, std::strerror(EISDIR));
        if (!S_ISREG(info.st_mode)) {
            target.kind = Target::DIRECT;
            return true;
        }
        target.mode = info.st_mode & 07777;
        target.keepOwner = true;
        target.owner = info.st_uid;
        target.group = info.st_gid;
    } else if (errno != ENOENT) {
        return failWithErrno(error, path);
    } else {
        target.mode = newFileMode();
    }
    char folder[PATH_MAX];
    if (!realpath(folderOf(target.finalPath).c_str(), folder)) return failWithErrno(error, path);
    target.canonical = std::string(folder) + "/" + fileNameOf(target.finalPath);
    target.kind = Target::REPLACE;
    return true;
}

bool sameTarget(const Target& a, const Target& b) {
    if (a.id == b.id) return true;
    return !a.id.exists && !b.id.exists && !a.canonical.empty() && a.canonical == b.canonical;
}

// The output's bytes, or its pieces as they are made.
bool writeContents(int fd, const OutputFile& output) {
    if (!output.pieces) return writeAll(fd, output.bytes);
    return output.pieces([fd](const char* data, size_t size) { return writeAll(fd, std::string_view(data, size)); });
}

// A name no one can predict, so that no link can be planted there in advance; created
// only if nothing has that name, and never through a link.
int createTemporary(Target& target, SignalCleanup& cleanup) {
    const std::string prefix = folderOf(target.finalPath) + "/." + fileNameOf(target.finalPath);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[8];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x%02x%02x%02x%02x.tmp", random[0],
                      random[1], random[2], random[3], random[4], random[5], random[6], random[7]);
        const std::string name = prefix + suffix;
        if (name.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int slot = 0;
        while (slot < MAX_TEMPORARIES && g_temporaryInUse[slot]) ++slot;
        if (slot == MAX_TEMPORARIES) {
            errno = EMFILE;
            return -1;
        }
        // The slot is filled and the file made with the signals held back, so that the
        // handler never removes a name this run did not create.
        cleanup.block();
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0600);
        const int saved = errno;
        if (fd >= 0) {
            std::memcpy(g_temporaries[slot], name.c_str(), name.size() + 1);
            g_temporaryInUse[slot] = 1;
            target.temporary = name;
            target.slot = slot;
        }
        cleanup.unblock();
        if (fd >= 0) return fd;
        errno = saved;
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

void removeTemporary(Target& target, SignalCleanup& cleanup) {
    if (target.slot < 0) return;
    cleanup.block();
    unlink(target.temporary.c_str());
    g_temporaryInUse[target.slot] = 0;
    cleanup.unblock();
    target.slot = -1;
}

// The renamed file no longer belongs to the cleanup.
void forgetTemporary(Target& target, SignalCleanup& cleanup) {
    cleanup.block();
    g_temporaryInUse[target.slot] = 0;
    cleanup.unblock();
    target.slot = -1;
}

// Closes fd after writing to it; false, with the error of the write (or else of the close),
// when either failed.
bool closeAfterWriting(int fd, bool written, const std::string& path, OutputError& error) {
    const int saved = errno;
    const bool closed = close(fd) == 0;
    if (written && closed) return true;
    if (!written) errno = saved;
    return failWithErrno(error, path);
}

bool writeTemporary(Target& target, SignalCleanup& cleanup, OutputError& error) {
    const std::string& path = target.output->path;
    const int fd = createTemporary(target, cleanup);
    if (fd < 0) return failWithErrno(error, path);
    // Owner first: changing it may clear permission bits, which the mode then sets.
    if (target.keepOwner) {
        const int ignored = fchown(fd, target.owner, target.group);  // only root may
        (void)ignored;
    }
    const bool ok = writeContents(fd, *target.output) && fchmod(fd, target.mode) == 0 &&
                    fsync(fd) == 0;
    return closeAfterWriting(fd, ok, path, error);
}

bool writeDirect(const Target& target, OutputError& error) {
    const std::string& path = target.output->path;
    if (target.kind == Target::STANDARD_OUTPUT) {
        std::fflush(stdout);
        if (!writeContents(STDOUT_FILENO, *target.output)) return failWithErrno(error, path);
        return true;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failWithErrno(error, path);
    return closeAfterWriting(fd, writeContents(fd, *target.output), path, error);
}

// The renames reach the disk too; a folder that cannot be synced (EINVAL) is no error.
bool syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    close(fd);
    return ok;
}

}  // namespace

bool writeOutputFiles(const std::vector<OutputFile>& outputs,
                      const std::vector<std::string>& inputs, OutputError& error) {
    std::vector<Target> targets(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i)
        if (!classify(outputs[i], targets[i], error)) return false;

    for (const Target& target : targets) {
        for (const std::string& input : inputs)
            if (target.id == idOfPath(input))
                return failWith(error, target.output->path, "would replace the input " + input);
        for (const Target& other : targets)
            if (&other != &target && sameTarget(target, other))
                return failWith(error, target.output->path,
                                "is also the output " + other.output->path);
    }

    SignalCleanup cleanup;
    bool ok = true;
    for (Target& target : targets)
        if (ok && target.kind == Target::REPLACE) ok = writeTemporary(target, cleanup, error);
    for (const Target& target : targets)
        if (ok && target.kind != Target::REPLACE) ok = writeDirect(target, error);
    // Renamed in the order given. A new name stays the cleanup's until the last rename,
    // so that a signal or failure before then takes it away again: outputs that come as
    // a set (a buffer under a new name and the file that names it) are all there or none.
    size_t renamesLeft = 0;
    for (const Target& target : targets) renamesLeft += target.kind == Target::REPLACE;
    for (Target& target : targets) {
        if (!ok || target.kind != Target::REPLACE) continue;
        if (std::rename(target.temporary.c_str(), target.finalPath.c_str()) != 0) {
            ok = failWithErrno(error, target.output->path);
            continue;
        }
        if (target.id.exists || target.finalPath.size() >= PATH_MAX) {
            forgetTemporary(target, cleanup);
        } else {
            cleanup.block();
            std::memcpy(g_temporaries[target.slot], target.finalPath.c_str(), target.finalPath.size() + 1);
            cleanup.unblock();
            target.temporary = target.finalPath;
        }
        if (!syncFolder(folderOf(target.finalPath))) ok = failWithErrno(error, target.output->path);
        if (--renamesLeft > 0 && g_betweenOutputRenamesHookForTests) g_betweenOutputRenamesHookForTests();
    }
    if (ok)
        for (Target& target : targets)
            if (target.slot >= 0 && target.temporary == target.finalPath) forgetTemporary(target, cleanup);
    for (Target& target : targets) removeTemporary(target, cleanup);
    return ok;
}

void (*g_betweenOutputRenamesHookForTests)() = nullptr;

std::string terminalOutputRefusal(const std::string& path) {
    if (path != "-" || !isatty(STDOUT_FILENO)) return "";
    return "standard output is a terminal, and this is binary data; redirect it to a file or "
           "a pipe (> FILE or | PROGRAM)";
}

bool resolveOutputPath(const std::string& path, std::string& resolved) {
    return resolveLinks(path, resolved);
}

bool writeOutputFile(const std::string& path, const std::string& bytes,
                     const std::vector<std::string>& inputs, OutputError& error) {
    return writeOutputFiles({OutputFile{path, bytes, {}}}, inputs, error);
}

bool isSameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (a == "-" || b == "-") return false;
    Target first, second;
    OutputError ignored;
    const OutputFile outputA{a, {}}, outputB{b, {}};
    if (!classify(outputA, first, ignored) || !classify(outputB, second, ignored)) return false;
    return sameTarget(first, second);
}
