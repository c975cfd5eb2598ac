// Thumbnails: a file's picture in a small square, for a file manager (--thumbnail SIZE
// IN OUT, the freedesktop thumbnailer's command) or a folder of them for an asset
// pipeline (--thumbnail SIZE --out-dir DIR FILE...). Each is one frame of the viewer's
// loop from the camera --view and --fit place, reduced and written as a PNG.
#pragma once

#include <string>

#include "tools/ifsrender/render_command.h"

// The name a batch gives FILE's thumbnail in its folder: the file's name without its
// folders, then ".png" ("models/duck.obj" -> "duck.obj.png"), so that duck.obj and
// duck.stl do not meet.
std::string thumbnailName(const std::string& path);

// What an IN or FILE argument names, checked before anything reads it: the path (a
// file URI decoded), refused when it is a regular file larger than maxSizeMiB MiB. ""
// or the reason.
std::string thumbnailInput(const std::string& argument, uint64_t maxSizeMiB, std::string& path);

// --thumbnail SIZE IN OUT. Errors go to standard error as one line. Returns the exit status.
int runThumbnail(const RenderOptions& options);

// --thumbnail SIZE --out-dir DIR FILE...: every FILE's thumbnail into DIR, drawn by
// options.jobs worker processes, each taking the next file when it is done with one. One
// line for each file that failed; a worker that dies fails its file alone. Progress on
// standard error when that is a terminal. Returns 0 when every file got its thumbnail,
// else 1.
int runThumbnailBatch(const RenderOptions& options);
