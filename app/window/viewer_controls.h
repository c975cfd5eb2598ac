// The viewer's controls beyond the twelve keys: Home, F, the key card, screenshots and the
// mouse. None of them acts unless its key or button is pressed.
#pragma once

#include <SDL.h>

#include <span>
#include <string>

// One line of the key card: the keys or buttons, and what they do.
struct ControlHelp {
    const char* keys;
    const char* action;
};
// Every key and mouse action of the viewer, in the order the card lists them.
std::span<const ControlHelp> controlHelp();

// The same as text, one "  KEYS  ACTION" line each under a heading, for standard error
// where the card cannot be drawn.
std::string keyListText();

// A key press: Home puts the camera back where the scene set it up (the light keeps its
// course); F fits the model into the frame; F1 and H ask for the key card to be shown or
// hidden, F12 and P for a screenshot (takeControlRequests). Other keys do nothing here.
void controlKeyPressed(int key);

// A mouse event: a left-button drag orbits the camera about the mesh's centre; a drag with
// the right or middle button, or with Shift held at the left button's press, pans; the
// wheel moves it towards or away from the centre. Other buttons and plain motion do
// nothing.
void mouseEvent(const SDL_Event& event);

// What the keys asked of the loop since the last call, beyond moving the camera.
struct ControlRequests {
    int keyCardToggles = 0;  // presses of F1 or H
    int screenshots = 0;     // presses of F12 or P
};
ControlRequests takeControlRequests();
