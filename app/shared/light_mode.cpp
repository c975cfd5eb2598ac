/*
 * Keeps the chosen light mode and applies it to g_light, once at the start for a still light and
 * on each call for one at the camera.
 */
#include "app/shared/light_mode.h"

#include "app/shared/globals.h"

LightMode g_lightMode = LightMode::Orbit;

std::string parseLightMode(const std::string& text, LightMode& mode) {
    if (text == "orbit") {
        mode = LightMode::Orbit;
    } else if (text == "still") {
        mode = LightMode::Still;
    } else if (text == "camera") {
        mode = LightMode::Camera;
    } else {
        return "bad light '" + text + "' (orbit, still or camera)";
    }
    return "";
}

void startLightMode() {
    if (g_lightMode != LightMode::Still) return;
    // Must come before step is zeroed, or the light would not take its first step.
    g_light->advance();
    g_light->step = 0.0;
}

void lightFollowsCamera() {
    if (g_lightMode == LightMode::Camera) g_light->position = g_camera->position;
}
