// Least forms of the frame system's entry points: no frames exist yet, so broadcasts are only kept
// (for tests) and the key map is only stored.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Frame/FrApi.h"

namespace {

FrameBroadcastSeen s_seen[FRAME_BROADCAST_KEPT];
u32 s_broadcasts;
u32 s_keyMap[FRAME_KEY_MAP_COUNT];
u32 s_keyMapCalls;

}  // namespace

void FrameBroadcast(u32 code, const void* args, u32) {
    ASSERT(code >= 64);
    FrameBroadcastSeen& seen = s_seen[s_broadcasts % FRAME_BROADCAST_KEPT];
    seen.code = code;
    seen.words[0] = seen.words[1] = 0;
    if (args) std::memcpy(seen.words, args, sizeof(seen.words));
    ++s_broadcasts;
}

void FrameSetKeyMap(u32 count, const u32* entries) {
    ASSERT(count == FRAME_KEY_MAP_COUNT);
    ASSERT(entries);
    std::memcpy(s_keyMap, entries, sizeof(s_keyMap));
    ++s_keyMapCalls;
}

const u32* FrameGetKeyMap() {
    return s_keyMap;
}

u32 FrameGetBroadcastCountForTest() {
    return s_broadcasts;
}

const FrameBroadcastSeen* FrameGetBroadcastForTest(u32 index) {
    const u32 kept = s_broadcasts < FRAME_BROADCAST_KEPT ? s_broadcasts : FRAME_BROADCAST_KEPT;
    if (index >= kept) return nullptr;
    return &s_seen[(s_broadcasts - kept + index) % FRAME_BROADCAST_KEPT];
}

u32 FrameGetKeyMapCountForTest() {
    return s_keyMapCalls;
}

void FrameResetForTest() {
    s_broadcasts = 0;
    s_keyMapCalls = 0;
    std::memset(s_keyMap, 0, sizeof(s_keyMap));
}
