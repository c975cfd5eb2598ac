// What an import makes of a foreign file, and how it is asked to place it: the model, what
// was dropped and measured on the way, and the look.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/foreign/up_axis.h"
#include "io/ifs/bounding_box.h"
#include "io/ifs/ifs_writer.h"
#include "scene/mesh_look.h"

struct ImportOptions {
    bool normalize = true;     // centre the bounding box on the origin, largest half-extent 1
    bool flipWinding = false;  // reverse each triangle's corners once more
    UpAxis up = UpAxis::PlusY;  // the model's axis that is turned to point up
};

struct ImportResult {
    IfsModel model;  // the name is left empty; the caller chooses it
    uint64_t droppedPoints = 0;
    uint64_t droppedLines = 0;
    BoundingBox sourceBounds;  // the input's own coordinates, node transforms applied
    BoundingBox placedBounds;  // the coordinates written to the IFS file
    bool closed = false;        // isClosedMesh of the model, as the child found it
    double signedVolume = 0.0;  // and signedVolume
    std::string note;           // what the import let pass, for --verbose; "" for nothing
    std::string confinement;    // the walls the import's child had, as it told them
    std::vector<std::string> companions;  // the files read beside the input (child/file_broker.h)
    // What the file shows beyond the model's shape (io/foreign/model_colours.h): the
    // triangles' colours, or that the model is a point cloud (vertices alone, none joined)
    // and its points' colours.
    MeshLook look;
};

// The longest note a reply may carry.
constexpr size_t MAX_IMPORT_NOTE_BYTES = 400;

// Largest counts a model may have: the file's counts are unsigned 32-bit, but corner
// indices are signed 32-bit in the file's readers, so vertices stop at the largest index.
constexpr uint64_t MAX_IFS_VERTICES = 2147483647u;
constexpr uint64_t MAX_IFS_TRIANGLES = 4294967295u;
