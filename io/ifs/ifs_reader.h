// The IFS reader behind Mesh::loadIfs, with its progress and error lines sent to a given
// stream: the viewer's is standard output, the tools collect them or send them to
// standard error.
#pragma once

#include <cstdio>
#include <string>

#include "io/ifs/ifs_writer.h"

class Mesh;

// Mesh::loadIfs with its lines printed to console.
int loadIfsFile(Mesh& mesh, const char* path, FILE* console);

// The same on a file's bytes held in memory.
int loadIfsBytes(Mesh& mesh, const std::string& bytes, FILE* console);

// The model into mesh as loadIfsBytes reads the bytes encodeIfs makes of it, without making
// them: the same checks, the same lines to console, the same mesh.
int loadIfsModel(Mesh& mesh, const IfsModel& model, FILE* console);

// For a mesh whose vertices and triangles came in another way (an import's reply): gives it
// the name and prints the lines loadIfsModel would have printed for it. False, with the
// reader's line and the mesh emptied, when there is no memory for the name.
bool nameWrittenModel(Mesh& mesh, const std::string& name, FILE* console);
