// The IFS reader behind Mesh::loadIfs, with its progress and error lines sent to a given
// stream: the viewer's is standard output, the tools collect them or send them to
// standard error.
#pragma once

#include <cstdio>
#include <string>

class Mesh;

// Mesh::loadIfs with its lines printed to console.
int loadIfsFile(Mesh& mesh, const char* path, FILE* console);

// The same on a file's bytes held in memory.
int loadIfsBytes(Mesh& mesh, const std::string& bytes, FILE* console);
