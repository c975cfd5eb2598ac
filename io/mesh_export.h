// An IFS mesh out to a foreign format through assimp's exporters, chosen by the output's
// extension. Undoes the import's change of orientation: z negated back, corners reversed
// back into the usual counter-clockwise front.
#pragma once

#include <string>

class Mesh;

struct ExportOptions {
    bool flipWinding = false;  // reverse each triangle's corners once more
    std::string name;          // empty: the mesh's own name
};

// The assimp export format id for an output path, by its extension in any case; for
// .obj the variant without a material file. Empty when no exporter writes that extension.
std::string exportFormatFor(const std::string& path);

// The extensions assimp can write, comma-separated, for messages.
std::string exportExtensions();

// Writes the mesh's base vertices and triangles to path. Every file the exporter makes
// is written under a temporary name beside path first, so a failure leaves nothing
// behind. False, with a one-line reason in error, on failure.
bool exportMeshFile(const Mesh& mesh, const std::string& path, const ExportOptions& options,
                    std::string& error);
