// Text that a foreign library hands back, made fit for one line of a message.
#pragma once

#include <string>

// A library's message as one printable line: line breaks become spaces, other control
// bytes \xNN; "unknown error" when there is no text.
std::string oneLineMessage(const char* text);
