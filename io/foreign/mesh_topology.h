// What a model's triangles close around: the checks ifsconvert warns by when a closed mesh
// is wound inward. The import's child runs them, where the memory for the edges is its own.
#pragma once

#include "io/ifs/ifs_writer.h"

// The triangles agree on which side is outside and close around a volume, but for a few
// small holes: no directed edge is used twice, at most one edge in twenty has no partner
// running the other way, and no hole spans more than half of the mesh (scanned and
// modelled meshes often have such holes; an open grid's rim is no small hole).
bool isClosedMesh(const IfsModel& model);

// The volume the triangles enclose, positive when their corners face outward as the
// viewer draws them (clockwise seen from outside in its left-handed space). Measured from
// the middle of the edges without a partner, if any, so that small holes count as capped.
double signedVolume(const IfsModel& model);
