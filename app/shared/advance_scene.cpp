/*
 * Steps the scene once per iteration; lightFollowsCamera comes last, after the keys have moved the
 * camera.
 */
#include "app/shared/app.h"
#include "app/shared/globals.h"
#include "app/shared/light_mode.h"

void advanceScene() {
    applyKeys();
    g_light->advance();
    lightFollowsCamera();
}
