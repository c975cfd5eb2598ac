// assimp's work on a foreign file, run in a contained child (io/contained_run.h) with the
// child's output silenced. Shared by the import and the export.
#pragma once

#include <functional>
#include <string>

#include "io/foreign/contained_run.h"

// Runs work in the child: true and its result, or false and its reason. An exception
// from assimp becomes "assimp cannot ACTION it: " and its text; an allocation that failed
// anywhere in the child is the memory limit, whatever assimp made of it. Returns true with
// the result, or false with one line: the work's reason, or "cannot VERB: " and why the
// child ended without one (a signal, a limit, a broken reply).
bool runAssimpContained(const std::function<bool(std::string& result, std::string& reason)>& work,
                        const char* action, const char* verb, const ContainmentLimits& limits,
                        std::string& result, std::string& error);
