/*
 * Loops over write, moving past whatever part each call took, until nothing is left; empty input
 * returns true without a call.
 */
#include "io/output/write_all.h"

#include <unistd.h>

#include <cerrno>

bool writeAll(int fd, std::string_view bytes) {
    const char* next = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = write(fd, next, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Without this, a descriptor that takes nothing would keep the loop running.
        if (written == 0) {
            errno = EIO;
            return false;
        }
        next += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}
