// The walls around the import's and the export's child, each tried from inside the child
// (through the child's test hook, which runs where assimp would start) and seen to hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "io/foreign/mesh_export.h"
#include "io/foreign/mesh_import.h"
#include "scene/mesh.h"
#include "support/scratch_folder.h"

namespace {

// What the hooks try to reach; set before each import.
std::string g_folder, g_outside;
int g_parentsFile = -1;  // a file the parent holds open for writing

// The hook's verdict as the child's exit status, which the parent reports.
constexpr int PASSED = 41, REFUSED = 42;
[[noreturn]] void verdict(bool passed) { _exit(passed ? PASSED : REFUSED); }

void readOutside() {
    const int fd = open(g_outside.c_str(), O_RDONLY);
    char byte;
    verdict(fd >= 0 && read(fd, &byte, 1) == 1);
}
void readInside() { verdict(open((g_folder + "/inside.txt").c_str(), O_RDONLY) >= 0); }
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

}  // namespace

// Each wall from inside the child of an import and of an export: reading outside the
// input's folder, writing anywhere (also through a descriptor the parent had open),
// sockets, programs, processes and the parent all refused; reading beneath the folder
// allowed to the import only.
TEST(ChildConfinement, EveryWallHoldsFromInsideTheChild) {
    ScratchFolder folder;
    const std::string input = folder.write("in/box.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    folder.write("in/inside.txt", "inside");
    g_folder = folder.file("in");
    g_outside = folder.write("secret.txt", "secret");
    const IfsModel model{"t", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 1}}};
    ASSERT_TRUE(writeIfsFile(folder.file("t.ifs"), model));
    Mesh mesh;
    ASSERT_EQ(mesh.loadIfs(folder.file("t.ifs").c_str()), 0);

    ImportResult plain;
    std::string error;
    ASSERT_TRUE(importMeshFile(input, {}, plain, error)) << error;
    const bool landlock = plain.confinement.rfind("Landlock ABI ", 0) == 0;
    EXPECT_NE(plain.confinement.find("seccomp filter, no new privileges"), std::string::npos)
        << plain.confinement;

    struct Wall {
        const char* what;
        void (*hook)();
        bool importPasses, exportPasses;
        bool needsLandlock;
    } walls[] = {
        {"read outside the folder", readOutside, false, false, true},
        {"read beneath the folder", readInside, true, false, true},
        {"write, create or remove", write, false, false, false},
        {"write to a file the parent holds open", writeParentsFile, false, false, false},
        {"open a socket", connect, false, false, false},
        {"run a program", execute, false, false, false},
        {"start a process", startProcess, false, false, false},
        {"attach to the parent", attachToParent, false, false, false},
    };
    g_parentsFile = open(folder.file("held.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(g_parentsFile, 0);
    for (const Wall& wall : walls) {
        SCOPED_TRACE(wall.what);
        if (wall.needsLandlock && !landlock) continue;
        g_foreignFileChildHookForTests = wall.hook;
        ImportResult result;
        std::string importError;
        EXPECT_FALSE(importMeshFile(input, {}, result, importError));
        std::vector<OutputFile> files;
        std::string exportError;
        EXPECT_FALSE(exportMeshFiles(mesh, folder.file("out.obj"), {}, files, exportError));
        g_foreignFileChildHookForTests = nullptr;
        const auto ended = [](int status) {
            return "ended with status " + std::to_string(status) + " without a reply";
        };
        EXPECT_EQ(importError, "cannot read: " + ended(wall.importPasses ? PASSED : REFUSED));
        EXPECT_EQ(exportError, "cannot write: " + ended(wall.exportPasses ? PASSED : REFUSED));
    }
    close(g_parentsFile);
    EXPECT_EQ(readFile(folder.file("held.txt")), "");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"held.txt", "in", "secret.txt", "t.ifs"}));
    EXPECT_EQ(readFile(folder.file("in/inside.txt")), "inside");
}
