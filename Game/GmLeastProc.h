// Frame procedures of in-game windows that hold nothing yet: they answer creation and destruction
// and leave every other message to the frame system, so the game view can build and place them.
#pragma once
#include "Engine/Frame/FrApi.h"

inline u32 GmPlainWindowProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE || msg->code == FRAME_MSG_DESTROY) return 0;
    return FrameDefaultProc(msg, value, out);
}

// Defines `name` as such a procedure.
#define GM_PLAIN_WINDOW_PROC(name) \
    u32 name(const FrameMsg* msg, uptr value, uptr out) { return GmPlainWindowProc(msg, value, out); }
