// Whether an address-space limit (RLIMIT_AS) holds in this process. Under qemu-user it is
// accepted but ignored, so the tests that need such a limit skip themselves there.
#pragma once

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

constexpr const char* ADDRESS_LIMIT_IGNORED =
    "RLIMIT_AS is ignored here (as under qemu-user): no address-space limit can hold";

// A child limits itself to 1 GiB and asks for 2 GiB more: refused where the limit holds.
inline bool addressSpaceLimitHolds() {
    static const bool holds = [] {
        const pid_t child = fork();
        if (child < 0) return true;
        if (child == 0) {
            const rlimit limit{size_t{1} << 30, size_t{1} << 30};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
            void* block = mmap(nullptr, size_t{2} << 30, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            _exit(block == MAP_FAILED ? 0 : 1);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child) return true;
        return !(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    }();
    return holds;
}
