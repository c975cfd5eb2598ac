// Key scripts: which keys are held in each iteration of a scripted loop, as text
// ("w*10,up+a*3,-*5") and parsed.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

// The most iterations one run may take, script and --frames alike.
constexpr uint64_t MAX_FRAMES = 1000000;

// One step of a key script: these keys are held for count iterations.
struct KeyStep {
    std::vector<SDLKey> keys;  // empty for "-"
    uint64_t count = 0;
};

struct KeyScript {
    std::vector<KeyStep> steps;
    uint64_t totalCount = 0;  // sum of the steps' counts
};

// Parses "KEYS*COUNT,KEYS*COUNT,...", KEYS being "-" or key names joined by '+' from
// w s a d q e up down left right z c, COUNT from 1 up. Returns "" on success, or the
// reason the text was refused (the script is then left empty).
std::string parseKeyScript(const std::string& text, KeyScript& script);

// The key code of a script key name, or SDLK_UNKNOWN when there is no such name.
SDLKey keyFromName(const std::string& name);

// The script key names, space-separated, for messages and help texts.
std::string keyNameList();

// A whole number from 1 to MAX_FRAMES written as plain decimal digits.
bool parseIterationCount(const std::string& text, uint64_t& count);
