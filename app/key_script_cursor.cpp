/*
 * Plays a key script back one loop iteration at a time, holding the keys before the scene
 * advances.
 */
#include "app/key_script_cursor.h"

#include "app/app.h"

const std::vector<SDLKey>& KeyScriptCursor::next() {
    // A loop, so that steps with a count of zero are skipped too.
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
