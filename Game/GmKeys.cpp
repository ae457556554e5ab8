/*
 * Tells whether any key bound to a control action is down, by walking the action's bindings with a
 * cursor.
 */
#include "Game/GmKeys.h"

#include "Client/Mission/MsCliApi.h"
#include "Engine/Frame/FrApi.h"

namespace {
constexpr u32 GMK_KEY_COUNT = 117;
}  // namespace

bool GmModifierKeyHeld(u32 action) {
    if (MsCliIsObserving()) return false;
    u32 cursor = 0, key = 0;
    // The guard bounds the walk even if the lookup keeps finding keys.
    for (u32 guard = 0; guard < GMK_KEY_COUNT && FrameFindKeyForAction(action, &cursor, &key); ++guard)
        if (FrameIsKeyDown(key)) return true;
    return false;
}

