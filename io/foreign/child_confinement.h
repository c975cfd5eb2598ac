// The kernel's walls around the child that works on a foreign file, so that even a child
// taken over by the file can do no more than read beneath the input's folder and reply:
// no new privileges, Landlock (reading beneath one folder, nothing else on the file
// system), and a seccomp filter that lets through only what an import or export needs.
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

// Confines the calling process for good. Files may be read and folders listed beneath
// readableFolder (an open descriptor of a folder; -1: none at all), nothing may be
// written, created or executed anywhere. System calls that open sockets, start
// programs or processes, trace or signal others are refused with EPERM, and so is every
// call not on the filter's list. Call it after every descriptor the work needs is open.
// False, with the reason, when no new privileges or the filter cannot be had; a kernel
// without Landlock is no failure (landlockAbi stays 0).
bool confineThisProcess(int readableFolder, Confinement& got, std::string& error);
