// The viewer's controls beyond the twelve keys: Home, the key list and the mouse. None
// of them acts unless its key or button is pressed.
#pragma once

#include <SDL.h>

// The key and mouse list that F1 and H print on standard error.
const char* keyListText();

// A key press: Home puts the camera back where the scene set it up (the light keeps its
// course); F1 and H print the key list once. Other keys do nothing here.
void controlKeyPressed(int key);

// A mouse event: a left-button drag orbits the camera about the mesh's centre, the
// wheel moves it towards or away from the centre. Other buttons and plain motion do
// nothing.
void mouseEvent(const SDL_Event& event);
