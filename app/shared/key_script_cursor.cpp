/*
 * Plays a parsed script one iteration at a time, rewriting g_keys before advanceScene runs.
 */
#include "app/shared/key_script_cursor.h"

#include <cstring>

#include "app/shared/app.h"
#include "app/shared/globals.h"

const std::vector<SDLKey>& KeyScriptCursor::next() {
    // Moves on only when another iteration is asked for; for "w*2,-*1" the third call leaves step
    // 0. Steps with a zero count are skipped.
    while (step_ < script_.steps.size() && usedOfStep_ == script_.steps[step_].count) {
        ++step_;
        usedOfStep_ = 0;
    }
    if (step_ == script_.steps.size()) return noKeys_;
    ++usedOfStep_;
    return script_.steps[step_].keys;
}

void stepScriptedScene(KeyScriptCursor& keys) {
    holdKeys(keys.next());
    advanceScene();
}

void holdKeys(const std::vector<SDLKey>& keys) {
    std::memset(g_keys, 0, sizeof g_keys);
    for (SDLKey key : keys)
        if (key >= 0 && key < KEY_TABLE_SIZE) g_keys[key] = 1;
}
