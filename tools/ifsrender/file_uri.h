// File managers name a file by a URI or by a path. A local file's URI is taken apart
// here into the path it names; anything that is not a local file is refused, since the
// tools read local files only.
#pragma once

#include <string>

// What the argument names: a path as given, or the path of a URI. An argument is a URI
// when it starts with "file:" (any case) or with SCHEME "://" (a letter, then letters,
// digits, '+', '-' or '.'); a path that looks so is given as "./file:...". A file URI
// is "file:" then either "//" HOST and an absolute path, HOST empty or "localhost" (any
// case), or an absolute path at once; the path is percent-decoded (%XX, two hex
// digits). Refused, with the reason: other schemes and hosts, a query or a fragment
// ('?' or '#'), a malformed or NUL escape, an empty or relative path.
bool fileArgumentPath(const std::string& argument, std::string& path, std::string& reason);
