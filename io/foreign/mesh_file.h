// Load any mesh file as an IFS model: an IFS file through the viewer's own reader, a file
// in another format through the contained import, as ifsconvert converts it by default.
// Which of the two is told by the file's bytes, never by its name.
#pragma once

#include <string>
#include <vector>

#include "io/foreign/contained_run.h"
#include "io/foreign/up_axis.h"
#include "io/ifs/ifs_writer.h"

class Mesh;

// True unless the file opens and holds at least the magic field, and that is not IFS's:
// a file that cannot be opened or stops in its first field is the IFS reader's to refuse.
bool isIfsCandidate(const std::string& path);

// The foreign format the file's first bytes look like ("Wavefront OBJ", "STL", ...), as
// assimp's importers judge the bytes under a name without an extension, in a contained
// child; "" when none claims them.
std::string sniffMeshFormat(const std::string& path, const ContainmentLimits& limits = {});

// "not an IFS file (it looks like FORMAT); ifsconvert reads it", or "" when the file is an
// IFS candidate or no format claims it.
std::string notIfsMessage(const std::string& path, const ContainmentLimits& limits = {});

// The IFS model ifsconvert writes from a foreign file with its defaults (and --up up),
// named as it names it (the file name without its extension), and the files the import
// read beside it (file_broker.h), when asked. False, with the reason, otherwise.
bool importForeignModel(const std::string& path, const ContainmentLimits& limits,
                        IfsModel& model, std::string& reason, UpAxis up = UpAxis::PlusY,
                        std::vector<std::string>* companions = nullptr, std::string* note = nullptr);

struct MeshFileLoad {
    bool ok = false;
    bool foreign = false;     // read through the import
    std::string readerLines;  // the IFS reader's console lines (for a foreign file, its
                              // reading of the converted model)
    std::string reason;       // one line, when not ok
    std::string note;         // what a foreign import let pass (mesh_import.h), or ""
    std::vector<std::string> companions;  // the files a foreign import read beside path,
                                          // which no output may replace
};

// Reads path into mesh, whatever its format. The reader's lines are collected, not printed.
// A foreign model is turned so that up points up; an IFS file with an up other than +y is
// refused, since its axes are the viewer's already.
MeshFileLoad loadMeshFile(Mesh& mesh, const std::string& path,
                          const ContainmentLimits& limits = {}, UpAxis up = UpAxis::PlusY);
