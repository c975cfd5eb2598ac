// Writes meshes in the binary IFS format (ifs_layout.h): version 1.0, the model name,
// section titles "VERTICES" and "TRIANGLES".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/output/output_file.h"

struct IfsModel {
    std::string name;
    std::vector<std::array<float, 3>> vertices;
    std::vector<std::array<int32_t, 3>> triangles;
};

// The file's bytes. Counts must fit in 32 bits (checked by writeIfsFile).
std::string encodeIfs(const IfsModel& model);

// The same bytes in pieces of about a MiB, each handed to put (false from put stops it).
bool encodeIfsPieces(const IfsModel& model, const PutPiece& put);

// Writes the model through the output module (io/output/output_file.h), never over one of
// inputs, made in pieces as it is written. False, with the reason in error, on failure.
bool writeIfsFile(const std::string& path, const IfsModel& model,
                  const std::vector<std::string>& inputs, OutputError& error);

// The same with no inputs to protect; false with errno set on failure.
bool writeIfsFile(const std::string& path, const IfsModel& model);
