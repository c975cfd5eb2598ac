// assimp's work on a foreign file, run in a contained child (io/contained_run.h) with the
// child's output silenced. Shared by the import and the export.
#pragma once

#include <functional>
#include <string>

#include "io/foreign/contained_run.h"

// In the work, before it reads the first byte of the foreign file: confines the child
// (io/foreign/child_confinement.h) to reading beneath readableFolder (-1: nothing). False,
// with the reason, when the walls cannot be had; the work then must not go on.
bool enterChildConfinement(int readableFolder, std::string& reason);

// Runs work in the child: true and its result, or false and its reason. An exception
// from assimp becomes "assimp cannot ACTION it: " and its text; an allocation that failed
// anywhere in the child is the memory limit, whatever assimp made of it. Returns true with
// the result, or false with one line: the work's reason, or "cannot VERB: " and why the
// child ended without one (a signal, a limit, a broken reply). The work must have entered
// the confinement (enterChildConfinement); the walls it got are told in confinement, when
// given. The calling process is made non-dumpable first, so that no process of the same
// user (a child taken over included) can attach to it or read its memory.
bool runAssimpContained(const std::function<bool(std::string& result, std::string& reason)>& work,
                        const char* action, const char* verb, const ContainmentLimits& limits,
                        std::string& result, std::string& error,
                        std::string* confinement = nullptr);
