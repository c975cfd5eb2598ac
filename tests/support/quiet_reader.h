// The reader's console lines (the model's name, its counts) where a test wants only the mesh:
// sent to /dev/null, standard output left as it is.
#pragma once

#include <cstdio>
#include <string>

#include "app/headless.h"
#include "io/ifs/ifs_reader.h"

// /dev/null open for writing while the object lives.
class NullConsole {
public:
    NullConsole() : file_(std::fopen("/dev/null", "w")) {}
    ~NullConsole() {
        if (file_) std::fclose(file_);
    }
    NullConsole(const NullConsole&) = delete;
    NullConsole& operator=(const NullConsole&) = delete;
    FILE* file() const { return file_; }

private:
    FILE* file_;
};

// setupHeadlessScene, quietly: 0 on success.
inline int setUpSceneQuietly(const std::string& meshPath) {
    NullConsole console;
    return setupHeadlessScene(meshPath.c_str(), console.file());
}

// Mesh::loadIfs, quietly: 0 on success.
inline int loadIfsQuietly(Mesh& mesh, const std::string& path) {
    NullConsole console;
    return loadIfsFile(mesh, path.c_str(), console.file());
}
