// Load any mesh file as an IFS model: an IFS file through the viewer's own reader, a file
// in another format through the contained import, as ifsconvert converts it by default.
// Which of the two is told by the file's bytes, never by its name.
#pragma once

#include <string>
#include <vector>

#include "io/foreign/child/contained_run.h"
#include "io/foreign/up_axis.h"
#include "io/ifs/ifs_writer.h"
#include "scene/mesh_look.h"

class Mesh;

// True unless the file opens and holds at least the magic field, and that is not IFS's:
// a file that cannot be opened or stops in its first field is the IFS reader's to refuse.
bool isIfsCandidate(const std::string& path);

// "not an IFS file (it looks like FORMAT); ifsconvert reads it", or "" when the file is an
// IFS candidate or no format claims it.
std::string notIfsMessage(const std::string& path, const ContainmentLimits& limits = {});

// notIfsMessage, and where the file is a point cloud (read as the viewer reads it) "not an
// IFS file (it looks like FORMAT): a point cloud of N points, which ifsview and ifsrender
// draw; IFS files hold triangles".
std::string foreignFileMessage(const std::string& path, const ContainmentLimits& limits = {});

// The model read into mesh as the IFS reader reads its file (ifs/ifs_reader.h's
// loadIfsModel), with look beside it; false, with the reader's reason, when it does not load.
bool loadModel(Mesh& mesh, const IfsModel& model, MeshLook look, std::string& reason);

struct MeshFileLoad {
    bool ok = false;
    bool foreign = false;     // read through the import
    std::string readerLines;  // the IFS reader's console lines (for a foreign file, its
                              // reading of the converted model)
    std::string reason;       // one line, when not ok
    std::string note;         // what a foreign import let pass (import_result.h), or ""
    std::vector<std::string> companions;  // the files a foreign import read beside path,
                                          // which no output may replace
};

// Reads path into mesh, whatever its format. The reader's lines are collected, not printed.
// A foreign model is turned so that up points up, and carries its look (mesh.look); an IFS
// file with an up other than +y is refused, since its axes are the viewer's already.
MeshFileLoad loadMeshFile(Mesh& mesh, const std::string& path,
                          const ContainmentLimits& limits = {}, UpAxis up = UpAxis::PlusY);
