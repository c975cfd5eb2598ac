// The viewer's scene set up with a model the test made, read from a file as ifsrender reads
// it: written into a scratch folder, set up with the reader's lines sent nowhere, and the
// folder removed.
#pragma once

#include "io/ifs/ifs_writer.h"
#include "support/quiet_reader.h"
#include "support/scratch_folder.h"

// True when the file was written and the scene set up from it.
inline bool setUpSceneFromModel(const IfsModel& model) {
    const ScratchFolder folder("ifsview_scene");
    const std::string path = folder.file("model.ifs");
    return !folder.path().empty() && writeIfsFile(path, model) && setUpSceneQuietly(path) == 0;
}
