// The IFS reader behind Mesh::loadIfs, with its progress and error lines sent to a given
// stream: the viewer's is standard output, the tools collect them or send them to
// standard error.
#pragma once

#include <cstdio>

class Mesh;

// Mesh::loadIfs with its lines printed to console.
int loadIfsFile(Mesh& mesh, const char* path, FILE* console);
