// Meshes with the shape of real scans, made here so that tests and benchmarks need no
// outside files: several closed, bumpy, interpenetrating blobs of about 100,000 small
// triangles, placed like the viewer's meshes (centred, largest half-extent 1, outside
// faces clockwise on the screen from the front).
//
// Only additions, multiplications, divisions and square roots go into the vertices, and the
// pseudo-random numbers come from an integer hash, so the same bits come out on every
// machine and library.
#pragma once

#include <string>

#include "io/ifs/ifs_writer.h"

enum class TriangleOrder {
    Coherent,   // neighbours follow one another, as a mesh written by a subdivision is
    Scattered,  // shuffled with a fixed seed, as the triangle order of a scan often is
};

// The two variants hold the same triangles (the same corners in the same rotation); only
// their order differs.
IfsModel makeScanMesh(TriangleOrder order);

// "scan_coherent" or "scan_scattered".
std::string scanMeshName(TriangleOrder order);
