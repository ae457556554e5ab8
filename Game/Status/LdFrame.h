// The loading screen "LdFrame". Least form until the loading screen is built: the procedure keeps the
// codes it was sent and its creation record.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

// The creation record, passed unchanged from the mission module's connecting message.
struct LdFrameCreate {
    u32 mapId;
    u32 sameMap;
    u32 announce;
};
// Sent by the Game frame when the world is ready.
inline constexpr u32 LD_FRAME_MSG_WORLD_READY = 64;

// The loading screen's frame procedure (creation parameter: const LdFrameCreate*, may be null).
u32 LdFrameProc(const FrameMsg* msg, uptr value, uptr out);

// Tests: the codes the procedure was sent (cleared by the call; at most `capacity` kept, the count of
// all), the last creation record (all zero before one) and the start state.
void LdFrameTakeCodesForTest(u32* out, u32 capacity, u32* count);
LdFrameCreate LdFrameLastCreateForTest();
void LdFrameResetForTest();
