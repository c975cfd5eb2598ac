#include <cstdio>
#include <cstring>

#include "app/shared/app.h"
#include "app/shared/globals.h"
#include "app/shared/light_mode.h"
#include "io/ifs/ifs_reader.h"
#include "render/drawing_order.h"
#include "render/still_frame.h"

namespace {

constexpr int NAME_BUFFER_SIZE = 108;  // a name of at most 107 characters and its zero
constexpr int PATH_BUFFER_SIZE = 150;  // "data\" + 107 characters + zero always fit

// The prefix names the folder data below the working directory. Paths are built with
// backslashes, as the prompt shows them; here every backslash becomes the platform's '/'.
void toPlatformPath(char* path) {
    for (char* c = path; *c; ++c)
        if (*c == '\\') *c = '/';
}

}  // namespace

void placeCamera() {
    g_camera->setPosition(0.0, 0.0, -500.0);
    g_camera->setForward(0.0, 0.0, 1.0);
    g_camera->setUp(0.0, 1.0, 0.0);
}

void placeCameraAndLight() {
    placeCamera();
    g_light->set(0.0, 300.0, 0.0, 400.0, 0.1);
    startLightMode();
}

int setupScene(FILE* input) {
    char name[NAME_BUFFER_SIZE] = {};
    char path[PATH_BUFFER_SIZE] = "data\\";

    std::printf("Zadej soubor s objektem *.ifs:\ndata\\");
    std::fflush(stdout);
    // One word, at most 107 characters (a longer word is cut there). Input that ends
    // before any word leaves the name empty, and the path then names the folder itself,
    // which the reader refuses as a file that cannot be opened.
    if (std::fscanf(input, "%107s", name) != 1) name[0] = '\0';
    std::strcat(path, name);
    toPlatformPath(path);

    placeCameraAndLight();
    if (g_mesh->loadIfs(path) != 0) return -1;
    g_mesh->setScale(100.0);
    chooseDrawingOrder(*g_mesh);
    // The mesh stays as it is from here on.
    allowStillFrames(true);
    return 0;
}

int setupScene() {
    return setupScene(stdin);
}

int setupSceneFromFile(const char* meshPath) {
    return setupSceneFromFile(meshPath, stdout);
}

int setupSceneFromFile(const char* meshPath, FILE* console) {
    return setupSceneFromFile(
        [&](Mesh& mesh) { return loadIfsFile(mesh, meshPath, console) == 0; });
}

int setupSceneFromFile(const std::function<bool(Mesh& mesh)>& loadMesh) {
    // Back to the state the objects have at start, so that every run in one process
    // begins like a fresh viewer: in particular the light's angle starts from 0 again.
    *g_camera = Camera{};
    *g_light = OrbitLight{};
    g_mesh->release();
    g_mesh->position = {0.0, 0.0, 0.0};
    g_mesh->scale = 1.0;
    std::memset(g_keys, 0, sizeof g_keys);

    placeCameraAndLight();
    allowStillFrames(false);
    if (!loadMesh(*g_mesh)) return -1;
    g_mesh->setScale(100.0);
    chooseDrawingOrder(*g_mesh);
    // The mesh stays as it is from here on.
    allowStillFrames(true);
    return 0;
}
