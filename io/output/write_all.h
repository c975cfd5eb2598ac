// Writing all of some bytes to a descriptor: a pipe, a socket or a file.
#pragma once

#include <string_view>

// Writes every byte, again after an interruption (EINTR) and after a short write. False
// with errno when a write fails (EIO when one writes nothing).
bool writeAll(int fd, std::string_view bytes);
