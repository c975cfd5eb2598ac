// The kernel's walls around the child that works on a foreign file, so that even a child
// taken over by the file can do no more than read the descriptors it was given and reply:
// no new privileges, Landlock (no file reached by name), and a seccomp filter that lets
// through only what an import or export needs, on every kernel alike.
#pragma once

#include <string>

struct Confinement {
    int landlockAbi = 0;  // the kernel's Landlock ABI; 0: the kernel has none, no file walls
    bool seccomp = false;
    bool noNewPrivileges = false;
};

// "Landlock ABI 7, seccomp filter, no new privileges", or with "no Landlock (the kernel
// has none)" in place of the first part.
std::string describeConfinement(const Confinement& confinement);

// Confines the calling process for good. No file may be opened, read by name, written,
// created or executed anywhere: what the work reads comes as descriptors (from the parent,
// over channel; -1: none). System calls that open files or sockets, start programs or
// processes, trace or signal others (fcntl's F_SETOWN, F_SETSIG, O_ASYNC, leases and
// notifications included) are refused with EPERM, and so is every call not on the
// filter's list; the channel alone may carry messages. Call it after every descriptor the
// work needs is open. False, with the reason, when no new privileges or the filter cannot
// be had; a kernel without Landlock is no failure (landlockAbi stays 0): the filter alone
// keeps every file out.
bool confineThisProcess(int channel, Confinement& got, std::string& error);

// Tests set it to confine as on a kernel without Landlock.
extern bool g_leaveOutLandlockForTests;
