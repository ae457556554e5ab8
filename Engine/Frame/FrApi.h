// The frame system: what the lower layers call today. These are least forms: they keep what they
// receive so that callers' tests can read it, and deliver nothing further yet.
#pragma once
#include "Base/rtl/Types.h"

// A frame's anchor record (20 bytes).
enum : u32 {
    FRAME_ANCHOR_FLAG1 = 0x01,
    FRAME_ANCHOR_LEFT = 0x02,
    FRAME_ANCHOR_TOP = 0x04,
    FRAME_ANCHOR_RIGHT = 0x08,
    FRAME_ANCHOR_BOTTOM = 0x10,
};
struct FrameAnchors {
    u32 flags;
    float left;
    float top;
    float right;
    float bottom;
};

inline constexpr u32 FRAME_KEY_MAP_COUNT = 117;
inline constexpr u32 FRAME_MSG_KEY_MAP_CHANGED = 57;

// Delivers a UI message to every frame subscribed to the code; a code below 64 is a failed check.
// `args` is the message's argument block (pointer-sized words); the last argument is 0.
void FrameBroadcast(u32 code, const void* args, u32 zero);
// Copies the key map (count must be 117, a failed check otherwise) and tells every frame (57).
void FrameSetKeyMap(u32 count, const u32* entries);
const u32* FrameGetKeyMap();  // FRAME_KEY_MAP_COUNT entries

// ---- Tests -----------------------------------------------------------------------------------------
// The least forms remember the code and the first two words of the last broadcasts (a ring of
// FRAME_BROADCAST_KEPT) and count them; FrameSetKeyMap counts its calls.
inline constexpr u32 FRAME_BROADCAST_KEPT = 256;
struct FrameBroadcastSeen {
    u32 code;
    uptr words[2];
};
u32 FrameGetBroadcastCountForTest();
// index 0 is the oldest kept; null beyond what is kept.
const FrameBroadcastSeen* FrameGetBroadcastForTest(u32 index);
u32 FrameGetKeyMapCountForTest();
void FrameResetForTest();
