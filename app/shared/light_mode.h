// Where the light is in each frame. The default circles as the viewer always has; the
// others change only the light's position, never how a triangle is shaded from it.
#pragma once

#include <string>

enum class LightMode {
    Orbit,   // one step along its circle per frame
    Still,   // stays where its first step put it
    Camera,  // sits at the camera, so a turntable is lit alike in every frame
};

// The mode of the viewer and of ifsrender, Orbit unless an option chose another.
extern LightMode g_lightMode;

// "orbit", "still" or "camera". Returns "" on success, or the reason the text was refused.
std::string parseLightMode(const std::string& text, LightMode& mode);

// After the light is set: a still light takes its first step now and none after, so
// its every frame matches the circling light's first.
void startLightMode();

// Puts a light that sits at the camera where g_camera is now.
void lightFollowsCamera();
