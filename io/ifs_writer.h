// Writes meshes in the binary IFS format: magic "IFS", version 1.0, the model name,
// section titles "VERTICES" and "TRIANGLES", all numbers little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct IfsModel {
    std::string name;
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<int32_t, 3>> triangles;
};

// The file's bytes. Counts must fit in 32 bits (checked by writeIfsFile).
std::string encodeIfs(const IfsModel& model);

// Writes to a temporary file beside path and renames it into place, so that no
// half-written file is ever left at path. Returns false (with errno set) on failure.
bool writeIfsFile(const std::string& path, const IfsModel& model);

// Writes bytes to path through a temporary file and a rename.
bool writeFileAtomically(const std::string& path, const std::string& bytes);
