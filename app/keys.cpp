#include "app/app.h"
#include "app/globals.h"

// Tested in this order: all moves before all turns, and the turns as pitch, yaw, roll,
// since each turn starts from the axes the one before it left.
void applyKeys() {
    if (isKeyDown(SDLK_w)) g_camera->moveForward(MOVE_STEP);
    if (isKeyDown(SDLK_s)) g_camera->moveForward(-MOVE_STEP);
    if (isKeyDown(SDLK_a)) g_camera->moveSideways(-MOVE_STEP);
    if (isKeyDown(SDLK_d)) g_camera->moveSideways(MOVE_STEP);
    if (isKeyDown(SDLK_q)) g_camera->moveUp(MOVE_STEP);
    if (isKeyDown(SDLK_e)) g_camera->moveUp(-MOVE_STEP);
    if (isKeyDown(SDLK_UP)) g_camera->pitch(TURN_STEP);
    if (isKeyDown(SDLK_DOWN)) g_camera->pitch(-TURN_STEP);
    if (isKeyDown(SDLK_LEFT)) g_camera->yaw(TURN_STEP);
    if (isKeyDown(SDLK_RIGHT)) g_camera->yaw(-TURN_STEP);
    if (isKeyDown(SDLK_z)) g_camera->roll(TURN_STEP);
    if (isKeyDown(SDLK_c)) g_camera->roll(-TURN_STEP);
}
