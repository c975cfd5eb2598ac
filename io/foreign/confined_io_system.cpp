#include "io/foreign/confined_io_system.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <assimp/IOStream.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace {

// The components of an absolute path with `.`, `..` and empty ones resolved as written;
// `..` at the root stays at the root, as the kernel has it.
std::vector<std::string> componentsOf(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string resolved(const std::string& path, int& error) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) {
        error = errno;
        return "";
    }
    error = 0;
    return buffer;
}

// A regular file opened for reading, read through pread so that assimp's seeks are free.
// Reads stop at the size the file had when it was opened.
class ConfinedStream : public Assimp::IOStream {
public:
    ConfinedStream(int fd, size_t size) : fd_(fd), size_(size) {}
    ~ConfinedStream() override { close(fd_); }

    size_t Read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0 || position_ >= size_) return 0;
        // As fread: a part of an element at the end is read too, but not counted.
        const size_t left = size_ - position_;
        const size_t wanted = count > left / size ? left : size * count;
        size_t done = 0;
        while (done < wanted) {
            const ssize_t got = pread(fd_, static_cast<char*>(buffer) + done, wanted - done,
                                      static_cast<off_t>(position_ + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        position_ += done;
        return done / size;
    }

    size_t Write(const void*, size_t, size_t) override { return 0; }

    // As fseek: offsets from the current position or the end are signed, passed as size_t.
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        const long long step = static_cast<long long>(offset);
        long long from;
        switch (origin) {
            case aiOrigin_SET:
                if (offset > size_) return aiReturn_FAILURE;
                position_ = offset;
                return aiReturn_SUCCESS;
            case aiOrigin_CUR:
                from = static_cast<long long>(position_);
                break;
            case aiOrigin_END:
                from = static_cast<long long>(size_);
                break;
            default:
                return aiReturn_FAILURE;
        }
        if (step > 0 ? step > static_cast<long long>(size_) - from : -(step + 1) >= from)
            return aiReturn_FAILURE;
        position_ = static_cast<size_t>(from + step);
        return aiReturn_SUCCESS;
    }

    size_t Tell() const override { return position_; }
    size_t FileSize() const override { return size_; }
    void Flush() override {}

private:
    int fd_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace

bool companionPathAllowed(const std::string& folder, const std::string& candidate,
                          std::string& reason) {
    if (folder.empty() || folder[0] != '/') {
        reason = "the input's folder is not known";
        return false;
    }
    if (candidate.find('\0') != std::string::npos) {
        reason = "a name with a zero byte";
        return false;
    }
    const std::vector<std::string> base = componentsOf(folder);
    const std::vector<std::string> path =
        componentsOf(!candidate.empty() && candidate[0] == '/' ? candidate : folder + "/" + candidate);
    if (path.size() < base.size() || !std::equal(base.begin(), base.end(), path.begin())) {
        reason = "outside the input's folder";
        return false;
    }
    return true;
}

int openBeneath(int folder, const std::string& relative, bool useOpenat2) {
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    if (useOpenat2) {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags);
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    }
    std::vector<std::string> parts;
    for (size_t start = 0; start <= relative.size();) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        if (part == "..") {
            errno = EXDEV;
            return -1;
        }
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    if (parts.empty()) {
        errno = EISDIR;
        return -1;
    }
    int current = folder;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next =
            openat(current, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int saved = errno;
        if (current != folder) close(current);
        if (next < 0) {
            // A link in the way fails O_DIRECTORY with ENOTDIR: say what it is.
            errno = saved == ENOTDIR ? ELOOP : saved;
            return -1;
        }
        current = next;
    }
    const int fd = openat(current, parts.back().c_str(), flags);
    const int saved = errno;
    if (current != folder) close(current);
    errno = saved;
    return fd;
}

ConfinedIOSystem::ConfinedIOSystem(const std::string& inputPath, uint64_t byteBudget)
    : byteBudget_(byteBudget) {
    int error;
    folder_ = resolved(folderOf(inputPath), error);
    input_ = resolved(inputPath, error);
    if (!folder_.empty()) folderFd_ = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (!input_.empty())
        inputFd_ = open(input_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
}

ConfinedIOSystem::~ConfinedIOSystem() {
    if (folderFd_ >= 0) close(folderFd_);
    if (inputFd_ >= 0) close(inputFd_);
}

void ConfinedIOSystem::refuse(const char* path, const std::string& real,
                              const std::string& reason) const {
    // Loaders ask for one file under several spellings ("a/b", "a//b"): reported once.
    for (const Refusal& refusal : refusals_)
        if ((real.empty() ? refusal.name == path : refusal.resolved == real) &&
            refusal.reason == reason)
            return;
    refusals_.push_back({path, reason, real});
}

std::string ConfinedIOSystem::allowedPath(const char* path) const {
    if (!path || !*path) return "";
    int error;
    const std::string real = resolved(path, error);
    if (real.empty()) {
        // Loaders ask for files that may be there; one that is not is no refusal.
        if (error != ENOENT && error != ENOTDIR) refuse(path, "", std::strerror(error));
        return "";
    }
    struct stat info;
    // Nor is a folder, which loaders probe too, and which holds nothing to read itself.
    if (stat(real.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "";
    std::string reason;
    if (real != input_ && !companionPathAllowed(folder_, real, reason)) {
        refuse(path, real, reason);
        return "";
    }
    if (stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        refuse(path, real, "not a regular file");
        return "";
    }
    return real;
}

bool ConfinedIOSystem::Exists(const char* path) const { return !allowedPath(path).empty(); }

Assimp::IOStream* ConfinedIOSystem::Open(const char* path, const char* mode) {
    if (!path) return nullptr;
    if (!mode || std::strpbrk(mode, "wa+")) {
        refuse(path, "", "opened for writing");
        return nullptr;
    }
    const std::string real = allowedPath(path);
    if (real.empty()) return nullptr;
    // Non-blocking, so that a FIFO swapped in since the check cannot stop the open; the
    // descriptor's own type decides. The input was opened before; anything else is opened
    // beneath the folder, so that a folder swapped for a link since the check leads nowhere.
    int fd = -1;
    if (real == input_) {
        if (inputFd_ >= 0) fd = fcntl(inputFd_, F_DUPFD_CLOEXEC, 0);
        else errno = EBADF;
    } else if (folderFd_ < 0) {
        errno = EBADF;
    } else {
        const std::string relative = real.substr(folder_ == "/" ? 1 : folder_.size() + 1);
        fd = openBeneath(folderFd_, relative);
    }
    if (fd < 0) {
        refuse(path, real, std::strerror(errno));
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        refuse(path, real, "not a regular file");
        return nullptr;
    }
    // A file opened again (loaders look at the start of the input more than once) is
    // counted once.
    const auto key = std::make_pair(info.st_dev, info.st_ino);
    if (!opened_.count(key)) {
        const uint64_t size = static_cast<uint64_t>(info.st_size);
        if (size > byteBudget_ - bytesOpened_) {
            close(fd);
            refuse(path, real, "the files together exceed the read limit of " +
                             std::to_string(byteBudget_) + " bytes");
            return nullptr;
        }
        bytesOpened_ += size;
        opened_.insert(key);
    }
    return new ConfinedStream(fd, static_cast<size_t>(info.st_size));
}

void ConfinedIOSystem::Close(Assimp::IOStream* stream) { delete stream; }
