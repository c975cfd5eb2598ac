// Every file a tool writes goes through here, so that no run can destroy what it was
// given: an output that is one of the inputs is refused before anything is written, a
// symbolic link is written through to its target, a device or FIFO is written as it is,
// "-" is standard output (unless that is a terminal: every output here is binary), and a
// regular file is replaced atomically through a temporary file beside it that never
// outlives the run (not on any signal that ends it; a write past the file-size limit
// fails like any other, SIGXFSZ ignored).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Hands each piece of an output to be written, in order; false when writing it failed.
using PutPiece = std::function<bool(const char* data, size_t size)>;

// One output of a run: where it goes and all of its bytes.
struct OutputFile {
    std::string path;  // "-" for standard output
    std::string bytes;
    // When set, the bytes are made in pieces as they are written, in place of bytes, so
    // that a large file is never held whole beside what it is made from: calls put with
    // each piece and returns false as soon as a put did.
    std::function<bool(const PutPiece& put)> pieces = nullptr;
};

struct OutputError {
    std::string path;    // the output that failed
    std::string reason;  // one line, such as strerror's text
    int code = 0;        // the errno value behind it, or 0
};

// Writes every output, all or none of the regular files: each is written in full to its
// temporary file before the first one is renamed into place; they are renamed in the
// order given, and a file made under a name that did not exist is removed again should
// the run fail or be ended by a signal before the last rename. Direct outputs (standard
// output, devices, FIFOs) are written after the temporary files and before the renames.
// Refuses, before writing anything, an output that is the same file as one of inputs
// (same device and inode, links resolved), or two outputs that are the same file.
// False, with the failing output and the reason, on failure; no temporary file remains.
bool writeOutputFiles(const std::vector<OutputFile>& outputs,
                      const std::vector<std::string>& inputs, OutputError& error);

// One output.
bool writeOutputFile(const std::string& path, const std::string& bytes,
                     const std::vector<std::string>& inputs, OutputError& error);

// The name an output to path is finally written under: its symbolic links followed to an
// existing file that is no link, or to a name that does not exist yet. False, with errno,
// when a link cannot be read or they go round.
bool resolveOutputPath(const std::string& path, std::string& resolved);

// "" unless path is "-" and standard output is a terminal, which binary bytes would garble
// (and could command); then the reason, which says to redirect it. writeOutputFiles
// refuses such an output; tools ask first, before the work.
std::string terminalOutputRefusal(const std::string& path);

// Called between two renames of writeOutputFiles; tests set it to stop a run there.
extern void (*g_betweenOutputRenamesHookForTests)();

// True when both paths name one existing file (links followed); "-" is standard output.
bool isSameFile(const std::string& a, const std::string& b);
