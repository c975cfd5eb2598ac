/*
 * Holds the one table that ties a key's script name, its key code and its camera movement
 * together, and applies the movements of the keys that are down.
 */
#include "app/shared/app.h"
#include "app/shared/globals.h"

const std::array<KeyBinding, 12> KEY_BINDINGS = {{
    {"w", SDLK_w, [](Camera& c) { c.moveForward(MOVE_STEP); }},
    {"s", SDLK_s, [](Camera& c) { c.moveForward(-MOVE_STEP); }},
    {"a", SDLK_a, [](Camera& c) { c.moveSideways(-MOVE_STEP); }},
    {"d", SDLK_d, [](Camera& c) { c.moveSideways(MOVE_STEP); }},
    {"q", SDLK_q, [](Camera& c) { c.moveUp(MOVE_STEP); }},
    {"e", SDLK_e, [](Camera& c) { c.moveUp(-MOVE_STEP); }},
    {"up", SDLK_UP, [](Camera& c) { c.pitch(TURN_STEP); }},
    {"down", SDLK_DOWN, [](Camera& c) { c.pitch(-TURN_STEP); }},
    {"left", SDLK_LEFT, [](Camera& c) { c.yaw(TURN_STEP); }},
    {"right", SDLK_RIGHT, [](Camera& c) { c.yaw(-TURN_STEP); }},
    {"z", SDLK_z, [](Camera& c) { c.roll(TURN_STEP); }},
    {"c", SDLK_c, [](Camera& c) { c.roll(-TURN_STEP); }},
}};

// Movements are applied in table order to g_camera, so held keys combine: with w and s both down,
// a step forward is followed by one back.
void applyKeys() {
    for (const KeyBinding& binding : KEY_BINDINGS)
        if (isKeyDown(binding.key)) binding.apply(*g_camera);
}
