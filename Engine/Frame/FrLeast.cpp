// Least form of the key map until the key part lands: the map is only stored, and frames hear of
// the change (57).
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Engine/Frame/FrInternal.h"

namespace {

u32 s_keyMap[FRAME_KEY_MAP_COUNT];
u32 s_keyMapCalls;

}  // namespace

void FrameSetKeyMap(u32 count, const u32* entries) {
    ASSERT(count == FRAME_KEY_MAP_COUNT);
    ASSERT(entries);
    std::memcpy(s_keyMap, entries, sizeof(s_keyMap));
    ++s_keyMapCalls;
    if (FrSystemIsStarted()) {
        FrCheckThread();
        FrameBroadcastDeliver(FRAME_MSG_KEY_MAP_CHANGED, 0, 0);
    }
}

const u32* FrameGetKeyMap() {
    return s_keyMap;
}

u32 FrameGetKeyMapCountForTest() {
    return s_keyMapCalls;
}

void FrameResetForTest() {
    s_keyMapCalls = 0;
    std::memset(s_keyMap, 0, sizeof(s_keyMap));
}
