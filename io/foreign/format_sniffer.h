// Which foreign format a file's bytes are, as assimp's importers judge them under a name
// without an extension, so that only the bytes can make one claim the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/foreign/child/contained_run.h"

// Importers look at a file's head only; this much is plenty and bounds what is read.
constexpr size_t SNIFF_BYTES = 64 * 1024;
// The longest format name the parent takes from the child.
constexpr size_t MAX_FORMAT_NAME_BYTES = 100;

// The file's first bytes (at most SNIFF_BYTES) and its size; false when it is no
// regular file that opens.
bool readFileHead(const std::string& path, std::string& head, uint64_t& size);

// In a child behind its walls: the format ("Wavefront OBJ", "STL", ...) whose importer
// claims a file of this head (at most SNIFF_BYTES) and size, "" when none does. assimp
// reaches no file at all.
std::string formatClaiming(const std::string& head, uint64_t size);

// The foreign format the file's first bytes look like, formatClaiming in a contained child
// on the head this process reads; "" when none claims them.
std::string sniffMeshFormat(const std::string& path, const ContainmentLimits& limits = {});
