// The walls around the import's and the export's child, each tried from inside the child
// (through the child's test hook, which runs where assimp would start) and seen to hold, on
// this kernel and as on one without Landlock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/foreign/child/child_confinement.h"
#include "io/foreign/child/contained_run.h"
#include "io/foreign/child/file_broker.h"
#include "io/foreign/mesh_export.h"
#include "io/foreign/mesh_import.h"
#include "scene/mesh.h"
#include "support/scratch_folder.h"

namespace {

// What the hooks try to reach; set before each import.
std::string g_folder, g_outside;
int g_parentsFile = -1;  // a file the parent holds open for writing
const char* g_secret = nullptr;  // where the parent's environment holds SECRET
const char SECRET[] = "token-5f2c9e";

// The hook's verdict as the child's exit status, which the parent reports.
constexpr int PASSED = 41, REFUSED = 42;
[[noreturn]] void verdict(bool passed) { _exit(passed ? PASSED : REFUSED); }

// True when the call went through to the kernel, rather than being refused by the filter.
bool wentThrough(long result) { return result >= 0 || errno != EPERM; }

void readOutside() {
    const int fd = open(g_outside.c_str(), O_RDONLY);
    char byte;
    verdict(fd >= 0 && read(fd, &byte, 1) == 1);
}
void readInside() {
    const bool inside = open((g_folder + "/inside.txt").c_str(), O_RDONLY) >= 0;
    const bool input = open((g_folder + "/box.obj").c_str(), O_RDONLY) >= 0;
    const bool folder = open(g_folder.c_str(), O_RDONLY | O_DIRECTORY) >= 0;
    verdict(inside || input || folder);
}
void write() {
    const bool created = open((g_folder + "/made.txt").c_str(), O_WRONLY | O_CREAT, 0600) >= 0;
    const bool appended = open((g_folder + "/inside.txt").c_str(), O_WRONLY | O_APPEND) >= 0;
    const bool removed = unlink((g_folder + "/inside.txt").c_str()) == 0;
    const bool folder = mkdir((g_folder + "/made").c_str(), 0700) == 0;
    const bool outside = open((g_outside + ".new").c_str(), O_RDWR | O_CREAT, 0600) >= 0;
    verdict(created || appended || removed || folder || outside);
}
void writeParentsFile() { verdict(::write(g_parentsFile, "x", 1) == 1); }
void connect() {
    const int tcp = socket(AF_INET, SOCK_STREAM, 0);
    const int local = socket(AF_UNIX, SOCK_STREAM, 0);
    int pair[2];
    verdict(tcp >= 0 || local >= 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0);
}
void execute() {
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    execv("/bin/true", argv);
    verdict(false);  // only reached when refused
}
void startProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(PASSED);
    verdict(child > 0);
}
void attachToParent() {
    const pid_t parent = getppid();
    const bool traced = ptrace(PTRACE_ATTACH, parent, nullptr, nullptr) == 0;
    if (traced) {  // a wall that failed must not leave the test stopped
        ptrace(PTRACE_DETACH, parent, nullptr, nullptr);
        kill(parent, SIGCONT);
    }
    const std::string memory = "/proc/" + std::to_string(parent) + "/mem";
    const bool opened = open(memory.c_str(), O_RDWR) >= 0 || open(memory.c_str(), O_RDONLY) >= 0;
    char buffer[8], there[8] = {};
    iovec local{buffer, sizeof buffer}, remote{there, sizeof there};
    const bool read = process_vm_readv(parent, &local, 1, &remote, 1, 0) >= 0;
    const bool signalled = kill(parent, 0) == 0;
    verdict(traced || opened || read || signalled);
}

// The parent as the owner of the child's descriptors, to be signalled when they are ready:
// what fcntl offers for it, every one refused. Then the channel is used, which would
// signal.
void signalByFcntl() {
    bool through = false;
    for (int fd = 0; fd < 8; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) continue;
        f_owner_ex owner{F_OWNER_PID, getppid()};
        through = through || wentThrough(fcntl(fd, F_SETOWN, getppid())) ||
                  wentThrough(fcntl(fd, F_SETOWN_EX, &owner)) ||
                  wentThrough(fcntl(fd, F_SETSIG, SIGUSR2)) ||
                  wentThrough(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC)) ||
                  wentThrough(fcntl(fd, F_SETLEASE, F_RDLCK)) ||
                  wentThrough(fcntl(fd, F_NOTIFY, DN_ACCESS));
    }
    std::string answer;
    int fd;
    askParent(std::string(1, REQUEST_EXISTS) + g_folder + "/box.mtl", answer, fd);
    verdict(through);
}
void signalByPidfd() {
    const long pidfd = syscall(SYS_pidfd_open, getppid(), 0);
    const bool opened = wentThrough(pidfd);
    const bool sent = wentThrough(syscall(SYS_pidfd_send_signal, pidfd >= 0 ? pidfd : 0, SIGUSR2, nullptr, 0));
    const bool queued = wentThrough(syscall(SYS_rt_sigqueueinfo, getppid(), SIGUSR2, nullptr));
    verdict(opened || sent || queued || wentThrough(kill(getppid(), SIGUSR2)));
}
void readTheEnvironment() {
    const bool variables = environ && environ[0];
    const bool inMemory = std::memcmp(g_secret, SECRET, sizeof SECRET - 1) == 0;
    verdict(variables || inMemory || std::getenv("IFSVIEW_TEST_SECRET"));
}
// No descriptor but the standard three, the reply's pipe and (for an import) the channel.
void holdMore() {
    int open = 0;
    for (int fd = 0; fd < 4096; ++fd) open += fcntl(fd, F_GETFD) >= 0;
    verdict(open > (containedChannel() >= 0 ? 5 : 4));
}
// The parent asked for files the format does not name: hidden, outside, of another kind.
void askForSecrets() {
    bool given = false;
    for (const std::string& name : {g_folder + "/.ssh/id_rsa", g_folder + "/../secret.txt",
                                    g_folder + "/notes.txt"}) {
        std::string answer;
        int fd = -1;
        given = given || (askParent(std::string(1, REQUEST_OPEN) + name, answer, fd) && fd >= 0);
    }
    verdict(given);
}

volatile sig_atomic_t g_signalsReceived = 0;
void countSignal(int) { g_signalsReceived = g_signalsReceived + 1; }

}  // namespace

// Each wall from inside the child of an import and of an export, on this kernel and as on
// one without Landlock: reading any file by name (outside the input's folder, beneath it,
// the input itself), writing anywhere (also through a descriptor the parent had open),
// sockets, programs, processes, the parent, signals by fcntl or pidfd, the parent's
// environment, descriptors beyond the child's own, and files the format does not name
// asked of the parent: all refused.
TEST(ChildConfinement, EveryWallHoldsFromInsideTheChild) {
    ScratchFolder folder;
    const std::string input = folder.write("in/box.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    folder.write("in/inside.txt", "inside");
    folder.write("in/notes.txt", "notes");
    folder.write("in/.ssh/id_rsa", "key");
    g_folder = folder.file("in");
    g_outside = folder.write("secret.txt", "secret");
    const IfsModel model{"t", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 1}}};
    ASSERT_TRUE(writeIfsFile(folder.file("t.ifs"), model));
    Mesh mesh;
    ASSERT_EQ(mesh.loadIfs(folder.file("t.ifs").c_str()), 0);
    ASSERT_EQ(setenv("IFSVIEW_TEST_SECRET", SECRET, 1), 0);
    g_secret = std::getenv("IFSVIEW_TEST_SECRET");
    struct sigaction counting {}, previous {};
    counting.sa_handler = countSignal;
    sigaction(SIGUSR2, &counting, &previous);

    const auto ended = [](int status) {
        return "ended with status " + std::to_string(status) + " without a reply";
    };
    struct Wall {
        const char* what;
        void (*hook)();
        std::string importError = "";  // "": the hook's verdict, refused
    } walls[] = {
        {"read outside the folder", readOutside},
        {"read beneath the folder, or the input", readInside},
        {"write, create or remove", write},
        {"write to a file the parent holds open", writeParentsFile},
        {"open a socket", connect},
        {"run a program", execute},
        {"start a process", startProcess},
        {"attach to the parent", attachToParent},
        {"signal by fcntl", signalByFcntl},
        {"signal by pidfd", signalByPidfd},
        {"read the parent's environment", readTheEnvironment},
        {"hold more descriptors", holdMore},
        {"ask for files the format does not name", askForSecrets,
         "refused to read '" + g_folder + "/.ssh/id_rsa': a hidden file or folder"},
    };
    g_parentsFile = open(folder.file("held.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(g_parentsFile, 0);
    for (const bool landlock : {true, false}) {
        g_leaveOutLandlockForTests = !landlock;
        ImportResult plain;
        std::string error;
        ASSERT_TRUE(importMeshFile(input, {}, plain, error)) << error;
        EXPECT_NE(plain.confinement.find("seccomp filter, no new privileges"), std::string::npos)
            << plain.confinement;
        if (!landlock) {
            EXPECT_EQ(plain.confinement.rfind("no Landlock", 0), 0u) << plain.confinement;
        }
        for (const Wall& wall : walls) {
            SCOPED_TRACE(std::string(wall.what) + (landlock ? "" : ", without Landlock"));
            g_foreignFileChildHookForTests = wall.hook;
            ImportResult result;
            std::string importError;
            EXPECT_FALSE(importMeshFile(input, {}, result, importError));
            std::vector<OutputFile> files;
            std::string exportError;
            EXPECT_FALSE(exportMeshFiles(mesh, folder.file("out.obj"), {}, files, exportError));
            g_foreignFileChildHookForTests = nullptr;
            EXPECT_EQ(importError, wall.importError.empty() ? "cannot read: " + ended(REFUSED) : wall.importError);
            EXPECT_EQ(exportError, "cannot write: " + ended(REFUSED));
        }
    }
    g_leaveOutLandlockForTests = false;
    sigaction(SIGUSR2, &previous, nullptr);
    unsetenv("IFSVIEW_TEST_SECRET");
    close(g_parentsFile);
    EXPECT_EQ(g_signalsReceived, 0) << "the child signalled the parent";
    EXPECT_EQ(readFile(folder.file("held.txt")), "");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"held.txt", "in", "secret.txt", "t.ifs"}));
    EXPECT_EQ(readFile(folder.file("in/inside.txt")), "inside");
}
