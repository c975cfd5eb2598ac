// Runs one of the built programs as a user runs it, and collects its exit status or signal,
// standard output and standard error.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/scratch_folder.h"

struct Outcome {
    int exitCode = -1;  // -1 when the program did not exit by itself
    int signal = 0;
    std::string out;
    std::string err;
};

struct ChildSetup {
    std::string input = "/dev/null";  // standard input is read from this file
    std::string folder;               // working directory; empty: this one
    rlim_t memoryLimit = 0;           // cap on the address space, when not 0
    bool ownProcessGroup = false;     // so that a signal can reach the program and its workers
    bool ignoreHangup = false;        // started as nohup starts it: SIGHUP ignored
    rlim_t fileSizeLimit = 0;         // cap on the size of the files it writes, when not 0
    int output = -1;                  // standard output goes here (a terminal, say) when set
};

// Starts the program with standard output and error to the files "out" and "err" in logs;
// returns its pid, or -1. Everything the child needs is made before fork, so that a test
// with threads cannot leave the child waiting on a lock.
inline pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                          const ScratchFolder& logs, const ChildSetup& setup = {}) {
    const std::string outPath = logs.file("out"), errPath = logs.file("err");
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        if (setup.ownProcessGroup) setpgid(0, 0);
        const int in = open(setup.input.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(setup.output >= 0 ? setup.output : out, 1);
        dup2(err, 2);
        if (setup.memoryLimit != 0) {
            const rlimit limit{setup.memoryLimit, setup.memoryLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (setup.fileSizeLimit != 0) {
            const rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (setup.ignoreHangup) signal(SIGHUP, SIG_IGN);
        if (!setup.folder.empty() && chdir(setup.folder.c_str()) != 0) _exit(127);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // Set on both sides, so that the group exists before either goes on.
    if (child > 0 && setup.ownProcessGroup) setpgid(child, child);
    return child;
}

// The outcome of a run that ended with this wait status.
inline Outcome outcomeOf(int status, const ScratchFolder& logs) {
    Outcome outcome;
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    outcome.out = readFile(logs.file("out"));
    outcome.err = readFile(logs.file("err"));
    return outcome;
}

// Waits for a program startProgram started.
inline Outcome finishProgram(pid_t child, const ScratchFolder& logs) {
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return Outcome{};
    return outcomeOf(status, logs);
}

inline Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
                          const ChildSetup& setup = {}) {
    ScratchFolder logs("program_logs");
    return finishProgram(startProgram(program, args, logs, setup), logs);
}
