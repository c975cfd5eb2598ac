// The only way assimp reaches files during an import: regular files inside the input's
// folder (or below it, after resolving `..` and links), read-only, within a total byte
// budget. Everything refused is kept by name, for the caller to report.
#pragma once

#include <sys/types.h>

#include <assimp/IOSystem.hpp>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The path rule alone, on strings: true when candidate names folder itself or a path below
// it once `.`, `..` and repeated slashes are resolved as written (no links followed).
// folder must be absolute; a relative candidate is taken relative to folder. False, with
// the reason in reason, otherwise.
bool companionPathAllowed(const std::string& folder, const std::string& candidate,
                          std::string& reason);

// Opens the regular file at relative (a path without links, `.` or `..`) beneath the open
// folder, read-only, never through a link nor out of the folder, even when a folder on the
// way is swapped for a link meanwhile: openat2 confined beneath it when useOpenat2 and
// the kernel has it, else one component at a time, none a link. A descriptor, or -1 and
// errno.
int openBeneath(int folder, const std::string& relative, bool useOpenat2 = true);

class ConfinedIOSystem : public Assimp::IOSystem {
public:
    struct Refusal {
        std::string name;    // as assimp asked for it
        std::string reason;  // "outside the input's folder", "not a regular file", ...
        std::string resolved;  // links and `..` resolved; empty when it does not resolve
    };

    // Files are allowed in inputPath's folder and below, and inputPath itself even when it
    // is a link to elsewhere. byteBudget bounds the sizes of the distinct files opened.
    // The input and its folder are opened here, so that the process can be confined to
    // them afterwards (see folderDescriptor).
    ConfinedIOSystem(const std::string& inputPath, uint64_t byteBudget);
    ~ConfinedIOSystem() override;
    ConfinedIOSystem(const ConfinedIOSystem&) = delete;
    ConfinedIOSystem& operator=(const ConfinedIOSystem&) = delete;

    // The input's folder, open (O_PATH); -1 when it cannot be opened.
    int folderDescriptor() const { return folderFd_; }

    bool Exists(const char* path) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* path, const char* mode = "rb") override;
    void Close(Assimp::IOStream* stream) override;

    // An import creates, enters and deletes nothing.
    bool CreateDirectory(const std::string&) override { return false; }
    bool ChangeDirectory(const std::string&) override { return false; }
    bool DeleteFile(const std::string&) override { return false; }

    const std::vector<Refusal>& refusals() const { return refusals_; }
    uint64_t bytesOpened() const { return bytesOpened_; }

private:
    // The resolved path of an allowed regular file; empty, with a refusal kept when the
    // name is refused (a file that does not exist, or a folder, is not a refusal).
    std::string allowedPath(const char* path) const;
    void refuse(const char* path, const std::string& real, const std::string& reason) const;

    std::string folder_;  // resolved; empty when the folder cannot be resolved
    std::string input_;   // resolved input path
    int folderFd_ = -1;
    int inputFd_ = -1;  // the input itself, which may be a link to elsewhere
    uint64_t byteBudget_;
    uint64_t bytesOpened_ = 0;
    std::set<std::pair<dev_t, ino_t>> opened_;
    mutable std::vector<Refusal> refusals_;
};
