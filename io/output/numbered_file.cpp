/*
 * Stores a block of bytes under the first free numbered name, trying two ways in turn. The bytes
 * first go into a file without a name, which is then hard-linked into place; if that cannot be
 * done, a named file is created exclusively and filled. Both ways search upward from the caller's
 * counter and move it on only after success, so a failed call leaves its number to be tried again.
 */
#include "io/output/numbered_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/output/write_all.h"

namespace {

std::string numberedName(const std::string& folder, const std::string& base, uint64_t n,
                         const std::string& ext) {
    const std::string name = base + "-" + std::to_string(n) + "." + ext;
    return folder.empty() ? name : folder + "/" + name;
}

// The written unnamed file linked under the first free name. 1: linked; 0: no unnamed
// files here (fall back); -1: failed with reason.
int linkUnnamed(int fd, const std::string& folder, const std::string& base, const std::string& ext,
                uint64_t& next, NumberedFile& result) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (uint64_t n = next; n <= MAX_FILE_NUMBER; ++n) {
        const std::string path = numberedName(folder, base, n, ext);
        // AT_SYMLINK_FOLLOW makes the link point to the open file itself, not to the symbolic link
        // in /proc.
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            next = n + 1;
            result.path = path;
            return 1;
        }
        // With next at 3 and names 3 and 4 taken, the file becomes 5 and next 6.
        if (errno == EEXIST) continue;
        // No /proc, or a file system that cannot name the file: the plain way then.
        if (n == next && (errno == ENOENT || errno == EPERM || errno == EXDEV || errno == EOPNOTSUPP))
            return 0;
        result.path = path;
        result.reason = std::strerror(errno);
        return -1;
    }
    result.reason = "every name up to " + numberedName(folder, base, MAX_FILE_NUMBER, ext) +
                    " is taken";
    return -1;
}

}  // namespace

bool writeNumberedFile(const std::string& folder, const std::string& base, const std::string& ext,
                       const std::string& bytes, uint64_t& next, NumberedFile& result) {
    result = {};
    if (next == 0) next = 1;
    const std::string where = folder.empty() ? "." : folder;
    // O_EXCL must stay out of these flags: with O_TMPFILE it would forbid the later link. If this
    // open fails for whatever reason, the loop below tries, and reports its own error.
    const int unnamed = open(where.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        if (!writeAll(unnamed, bytes)) {
            result.path = numberedName(folder, base, next, ext);
            result.reason = std::strerror(errno ? errno : EIO);
            close(unnamed);
            return false;
        }
        const int linked = linkUnnamed(unnamed, folder, base, ext, next, result);
        close(unnamed);
        // On 0 the unnamed copy is already gone with its descriptor, so the bytes are written
        // afresh below.
        if (linked != 0) return linked > 0;
        result = {};
    }
    for (uint64_t n = next; n <= MAX_FILE_NUMBER; ++n) {
        const std::string path = numberedName(folder, base, n, ext);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        result.path = path;
        if (fd < 0) {
            result.reason = std::strerror(errno);
            return false;
        }
        const bool wrote = writeAll(fd, bytes);
        // Kept because close may overwrite errno.
        const int writeErrno = errno;
        // close comes first in the test so that it runs even after a failed write; its own failure
        // counts too, as it can report a delayed write error.
        if (close(fd) != 0 || !wrote) {
            result.reason = std::strerror(wrote ? errno : (writeErrno ? writeErrno : EIO));
            unlink(path.c_str());
            return false;
        }
        next = n + 1;
        return true;
    }
    result.reason = "every name up to " + numberedName(folder, base, MAX_FILE_NUMBER, ext) +
                    " is taken";
    return false;
}
