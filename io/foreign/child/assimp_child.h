// assimp's work on a foreign file, run in a contained child (contained_run.h) with the
// child's output silenced. Shared by the import, the export and the format sniffer.
#pragma once

#include <functional>
#include <string>

#include "io/foreign/child/contained_run.h"

// In the work, before it reads the first byte of the foreign file: confines the child
// (child_confinement.h) to the descriptors it holds and the channel to the parent, which
// opens every file it reads. False, with the reason, when the walls cannot be had; the work
// then must not go on.
bool enterChildConfinement(std::string& reason);

// How assimp's work in the child ended, as the parent learns it.
enum class AssimpOutcome {
    Done,       // its result came
    Failed,     // its reason, or why the child ended without one
    Unclaimed,  // its reason, and none of assimp's importers claims the file's bytes
};

// Runs work in the child: Done and its result, or its reason. The work appends its result
// to the bytes it is given (they begin with a line the child fills in last).
// An exception from assimp becomes "assimp cannot ACTION it: " and its text; an allocation
// that failed anywhere in the child is the memory limit, whatever assimp made of it. The
// result streams into result as it arrives, checked there. Returns Done, or Failed or
// Unclaimed with one line: the work's reason (escaped, at most 512 bytes), or (Failed)
// "cannot VERB: " and why the child ended without one (a signal, a limit, a broken reply).
// The work must have entered the confinement (enterChildConfinement); the walls it got are
// told in confinement, when given. With requests the child may ask the parent for files
// (askParent). The calling process is made non-dumpable first, so that no process of the
// same user (a child taken over included) can attach to it or read its memory.
AssimpOutcome runAssimpContained(
    const std::function<AssimpOutcome(std::string& result, std::string& reason)>& work,
    const char* action, const char* verb, const ContainmentLimits& limits, ReplySink& result,
    std::string& error, std::string* confinement = nullptr, const ChildRequests* requests = nullptr);
