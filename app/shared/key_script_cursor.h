// The keys a key script holds in each iteration of the loop, one iteration after the
// other: the steps in order, each for its count, then no key.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "app/shared/key_script.h"

class KeyScriptCursor {
public:
    // The script must outlive the cursor.
    explicit KeyScriptCursor(const KeyScript& script) : script_(script) {}

    // The keys of the next iteration (the first call gives the first iteration's).
    const std::vector<SDLKey>& next();

private:
    const KeyScript& script_;
    size_t step_ = 0;
    uint64_t usedOfStep_ = 0;
    const std::vector<SDLKey> noKeys_;
};

// One iteration's state change of the scripted loop: hold the cursor's next keys, then
// advanceScene. The frame is drawn after it, or not at all.
void stepScriptedScene(KeyScriptCursor& keys);

// Sets g_keys so that exactly these keys are held (codes outside the table are ignored).
void holdKeys(const std::vector<SDLKey>& keys);
