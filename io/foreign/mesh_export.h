// An IFS mesh out to a foreign format through assimp's exporters, chosen by the output's
// extension. Undoes the import's change of orientation: z negated back, corners reversed
// back into the usual counter-clockwise front. A mesh with colours (a foreign file's,
// mesh.look) is written with them, as vertex colours, where the format holds them.
#pragma once

#include <string>
#include <vector>

#include "io/foreign/child/contained_run.h"
#include "io/output/output_file.h"

class Mesh;

struct ExportOptions {
    bool flipWinding = false;  // reverse each triangle's corners once more
    std::string name;          // empty: the mesh's own name
};

// The assimp export format id for an output path, by its extension in any case; for
// .obj the variant without a material file. Empty when the extension is not offered.
std::string exportFormatFor(const std::string& path);

struct OfferedFormat {
    std::string extension;    // without the dot, lower case
    std::string description;  // assimp's
};

// The formats offered, in assimp's order, one for each extension: the format that
// exportFormatFor chooses.
std::vector<OfferedFormat> offeredFormats();

// The extensions offered, comma-separated, for messages: those whose files assimp reads
// back as it wrote them.
std::string exportExtensions();

// Whether assimp keeps vertex colours in files of this export format: not in STL, 3DS
// and glTF files (its glTF writer joins corners of one position whatever their colours).
bool formatHoldsColours(const std::string& formatId);

// Whether an export of the mesh into that format carries the triangles' colours: the mesh
// has them, and every triangle can have corners of its own (at most 2^32 - 1 in all).
bool writesColours(const Mesh& mesh, const std::string& formatId);

// The name as written into an export: every control character as '_', so that none can
// start a new line (an OBJ directive, say) in a text format.
std::string exportableName(const std::string& name);

// The files the exporter makes for path, in memory, in a child process under limits: the
// main one and any companions (such as a glTF file's buffer), each named for the folder of
// path, each checked to be non-empty. False, with a one-line reason in error, on failure;
// when the child crashed, ran out of a limit or replied nonsense the reason is
// "cannot write: " and what happened. The walls the child had go to confinement, when given.
bool exportMeshFiles(const Mesh& mesh, const std::string& path, const ExportOptions& options,
                     std::vector<OutputFile>& files, std::string& error,
                     const ContainmentLimits& limits = {}, std::string* confinement = nullptr);

// Exports the mesh's base vertices and triangles and writes every file through the
// output module: all of them or none, never over one of inputs.
bool exportMeshFile(const Mesh& mesh, const std::string& path, const ExportOptions& options,
                    const std::vector<std::string>& inputs, OutputError& error,
                    const ContainmentLimits& limits = {}, std::string* confinement = nullptr);
