#include "io/foreign/child/child_confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The ruleset's attributes as later kernels know them; the size passed tells the kernel
// which of the fields this caller sets.
struct RulesetAttributes {
    uint64_t handledAccessFs;
    uint64_t handledAccessNet;  // ABI 4
    uint64_t scoped;            // ABI 6
};

constexpr uint64_t FS_TRUNCATE = 1ULL << 14;   // ABI 3
constexpr uint64_t FS_IOCTL_DEV = 1ULL << 15;  // ABI 5
constexpr uint64_t NET_BIND_TCP = 1ULL << 0;
constexpr uint64_t NET_CONNECT_TCP = 1ULL << 1;
constexpr uint64_t SCOPE_ABSTRACT_UNIX_SOCKET = 1ULL << 0;
constexpr uint64_t SCOPE_SIGNAL = 1ULL << 1;

int landlockAbi() {
    if (g_leaveOutLandlockForTests) return 0;
    const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

// Every file system right the kernel's ABI knows is handled and none is granted, so that
// the child reaches no file by name at all; TCP and signals or abstract sockets outside
// the child are refused too, where the ABI has them.
bool applyLandlock(int abi, std::string& error) {
    RulesetAttributes attributes{};
    attributes.handledAccessFs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    size_t size = sizeof attributes.handledAccessFs;
    if (abi >= 2) attributes.handledAccessFs |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) attributes.handledAccessFs |= FS_TRUNCATE;
    if (abi >= 5) attributes.handledAccessFs |= FS_IOCTL_DEV;
    if (abi >= 4) {
        attributes.handledAccessNet = NET_BIND_TCP | NET_CONNECT_TCP;
        size = offsetof(RulesetAttributes, scoped);
    }
    if (abi >= 6) {
        attributes.scoped = SCOPE_ABSTRACT_UNIX_SOCKET | SCOPE_SIGNAL;
        size = sizeof attributes;
    }
    const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, size, 0));
    if (ruleset < 0) {
        error = std::string("cannot make a Landlock ruleset: ") + std::strerror(errno);
        return false;
    }
    bool ok = true;
    if (syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) {
        error = std::string("cannot enter the Landlock ruleset: ") + std::strerror(errno);
        ok = false;
    }
    close(ruleset);
    return ok;
}

// What an import or export does (assimp, the C and C++ libraries, the sanitizers'
// runtimes): memory, reading and examining the descriptors it holds, time, signals to
// itself, threads. Nothing that names a file: every file comes from the parent as a
// descriptor, so that the walls hold alike with Landlock and without it. Names this
// architecture lacks are left out.
constexpr const char* ALLOWED_CALLS[] = {
    "read", "readv", "pread64", "write", "writev", "pwrite64", "close", "lseek",
    // fstat is newfstatat on an empty name in the C library.
    "fstat", "newfstatat", "statx", "fstatfs", "dup", "dup3",
    "mmap", "munmap", "mremap", "mprotect", "brk", "madvise", "mincore",
    "futex", "set_robust_list", "get_robust_list", "rseq", "set_tid_address",
    "sched_yield", "sched_getaffinity", "exit", "exit_group",
    "rt_sigreturn", "rt_sigaction", "rt_sigprocmask", "sigaltstack", "rt_sigpending",
    "getpid", "gettid", "getppid", "getuid", "geteuid", "getgid", "getegid",
    "clock_gettime", "clock_getres", "clock_nanosleep", "nanosleep", "gettimeofday", "time",
    "pause",
    "getrandom", "sysinfo", "uname", "getrusage", "getrlimit", "restart_syscall",
    // The sanitizers probe whether memory is readable by writing it into a pipe.
    "pipe", "pipe2",
};

// fcntl's commands that only read or set a descriptor's own flags. The rest are refused:
// F_SETOWN, F_SETOWN_EX and F_SETSIG would have the kernel signal any process of the user
// (SIGKILL too) once the descriptor is ready, F_SETLEASE and F_NOTIFY signal as well, and
// locks are no import's business.
constexpr int FCNTL_COMMANDS[] = {F_DUPFD, F_DUPFD_CLOEXEC, F_GETFD, F_SETFD, F_GETFL};

bool addRule(scmp_filter_ctx filter, uint32_t action, const char* name, unsigned count,
             const scmp_arg_cmp* conditions = nullptr) {
    const int call = seccomp_syscall_resolve_name(name);
    if (call == __NR_SCMP_ERROR) return true;
    return seccomp_rule_add_array(filter, action, call, count, conditions) == 0;
}

bool applySeccomp(int channel, std::string& error) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter) {
        error = "cannot make a seccomp filter";
        return false;
    }
    bool ok = true;
    for (const char* name : ALLOWED_CALLS) ok = ok && addRule(filter, SCMP_ACT_ALLOW, name, 0);
    for (const int command : FCNTL_COMMANDS) {
        const scmp_arg_cmp only = SCMP_A1(SCMP_CMP_EQ, static_cast<uint64_t>(command));
        ok = ok && addRule(filter, SCMP_ACT_ALLOW, "fcntl", 1, &only);
    }
    // Setting the status flags, but never O_ASYNC (a signal on every read or write).
    const scmp_arg_cmp setFlags[] = {SCMP_A1(SCMP_CMP_EQ, F_SETFL),
                                     SCMP_A2(SCMP_CMP_MASKED_EQ, O_ASYNC, 0)};
    ok = ok && addRule(filter, SCMP_ACT_ALLOW, "fcntl", 2, setFlags);
    // The channel to the parent: a request out, an answer (and a descriptor) in; no other
    // socket is the child's.
    if (channel >= 0) {
        const scmp_arg_cmp onChannel = SCMP_A0(SCMP_CMP_EQ, static_cast<uint64_t>(channel));
        ok = ok && addRule(filter, SCMP_ACT_ALLOW, "sendto", 1, &onChannel) &&
             addRule(filter, SCMP_ACT_ALLOW, "recvmsg", 1, &onChannel);
    }
    // Threads, but no new processes; clone3's flags are out of sight too, and the C
    // library falls back to clone.
    const scmp_arg_cmp thread = SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD);
    ok = ok && addRule(filter, SCMP_ACT_ALLOW, "clone", 1, &thread) &&
         addRule(filter, SCMP_ACT_ERRNO(ENOSYS), "clone3", 0);
    // Limits read, never raised (which root could do with the hard ones).
    const scmp_arg_cmp onlyRead = SCMP_A2(SCMP_CMP_EQ, 0);
    ok = ok && addRule(filter, SCMP_ACT_ALLOW, "prlimit64", 1, &onlyRead);
    // Signals to itself only: raise and abort.
    const scmp_arg_cmp self = SCMP_A0(SCMP_CMP_EQ, static_cast<uint64_t>(getpid()));
    ok = ok && addRule(filter, SCMP_ACT_ALLOW, "tgkill", 1, &self) &&
         addRule(filter, SCMP_ACT_ALLOW, "kill", 1, &self);
    if (!ok) {
        error = "cannot make a seccomp filter";
    } else if (seccomp_load(filter) != 0) {
        error = std::string("cannot load the seccomp filter: ") + std::strerror(errno);
        ok = false;
    }
    seccomp_release(filter);
    return ok;
}

}  // namespace

bool g_leaveOutLandlockForTests = false;

std::string describeConfinement(const Confinement& confinement) {
    std::string text = confinement.landlockAbi > 0
                           ? "Landlock ABI " + std::to_string(confinement.landlockAbi)
                           : std::string("no Landlock (the kernel has none)");
    if (confinement.seccomp) text += ", seccomp filter";
    if (confinement.noNewPrivileges) text += ", no new privileges";
    return text;
}

bool confineThisProcess(int channel, Confinement& got, std::string& error) {
    got = Confinement{};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        error = std::string("cannot drop new privileges: ") + std::strerror(errno);
        return false;
    }
    got.noNewPrivileges = true;
    const int abi = landlockAbi();
    if (abi > 0) {
        if (!applyLandlock(abi, error)) return false;
        got.landlockAbi = abi;
    }
    if (!applySeccomp(channel, error)) return false;
    got.seccomp = true;
    return true;
}
