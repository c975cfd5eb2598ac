// Helpers of the fuzz targets that feed bytes to code which reads files by name: an
// in-memory regular file (memfd) rewritten for every input and opened through its
// /proc/self/fd name, and a way to drop the console output nobody reads.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

class MemoryFile {
public:
    // Creates the file or ends the process: a target cannot run without it.
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, 0)) {
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::exit(1);
        }
        std::snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
    }

    // Replaces the whole content; ends the process when that fails, since a run on
    // stale content would report the wrong input.
    void assign(const void* data, size_t size) {
        if (ftruncate(fd_, 0) != 0 || pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)) {
            std::perror("writing the in-memory file");
            std::abort();
        }
    }

    const char* path() const { return path_; }

private:
    int fd_;
    char path_[64];
};

// Sends standard output to /dev/null; the reader prints progress for every load.
inline void silenceStandardOutput() {
    std::fflush(stdout);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull < 0) return;
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
}
