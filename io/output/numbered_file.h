// New files under numbered names, BASE-N.EXT, that never replace anything: the name is
// taken by the kernel's exclusive creation, so a file, link, folder or device already
// there is skipped, however it got there, and no check can go stale before the write.
#pragma once

#include <cstdint>
#include <string>

// The highest number tried before giving up.
constexpr uint64_t MAX_FILE_NUMBER = 999999;

struct NumberedFile {
    std::string path;    // the name written, when it worked
    std::string reason;  // why not, otherwise (path then names the file that failed)
};

// Writes bytes to folder/BASE-N.EXT (folder "" is the working folder) for the first N from
// next on whose name is free, and sets next to N + 1. The file appears whole or not at
// all where the file system allows an unnamed file (O_TMPFILE), which is given its name
// once written; elsewhere it is created with O_EXCL and removed again when writing fails.
// False, with reason, when nothing was written.
bool writeNumberedFile(const std::string& folder, const std::string& base, const std::string& ext,
                       const std::string& bytes, uint64_t& next, NumberedFile& result);
