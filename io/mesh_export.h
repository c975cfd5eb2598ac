// An IFS mesh out to a foreign format through assimp's exporters, chosen by the output's
// extension. Undoes the import's change of orientation: z negated back, corners reversed
// back into the usual counter-clockwise front.
#pragma once

#include <string>
#include <vector>

#include "io/output_file.h"

class Mesh;

struct ExportOptions {
    bool flipWinding = false;  // reverse each triangle's corners once more
    std::string name;          // empty: the mesh's own name
};

// The assimp export format id for an output path, by its extension in any case; for
// .obj the variant without a material file. Empty when the extension is not offered.
std::string exportFormatFor(const std::string& path);

// The extensions offered, comma-separated, for messages: those whose files assimp reads
// back as it wrote them.
std::string exportExtensions();

// The files the exporter makes for path, in memory: the main one and any companions
// (such as an OBJ's material file), each named for the folder of path. False, with a
// one-line reason in error, on failure.
bool exportMeshFiles(const Mesh& mesh, const std::string& path, const ExportOptions& options,
                     std::vector<OutputFile>& files, std::string& error);

// Exports the mesh's base vertices and triangles and writes every file through the
// output module: all of them or none, never over one of inputs.
bool exportMeshFile(const Mesh& mesh, const std::string& path, const ExportOptions& options,
                    const std::vector<std::string>& inputs, OutputError& error);
