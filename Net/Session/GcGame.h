// The game-server connection: one at a time, opened by the connect request (kind 16) with a
// 64-byte opening record, used by every game module to send its messages.
#pragma once
#include "Base/rtl/Types.h"

struct MsgConn;

// Game-session message codes (protocol 0).
enum : u32 {
    GC_GAME_C_LEAVE = 8,
    GC_GAME_C_FRAME_RATE = 10,
    GC_GAME_S_COMPLETE = 10,
    GC_GAME_S_REFUSE = 11,
    GC_GAME_S_FRAME_RATE = 12,
    GC_GAME_S_PING = 13,
    GC_GAME_S_NOTICE = 14,
};
inline constexpr u32 GC_GAME_CLOSE_DELAY_MS = 4000;
inline constexpr u32 GC_GAME_FRAME_RATE_DEFAULT = 40;

// The game MsgConn, or null. Senders pass it straight to MsgConnSend.
MsgConn* GcGetGameConnection();
// 0 while a connection is being made or is open; else why the last one ended (5 failed, 7 closed,
// 1 closed by the client, or the server's refusal code). Only the first reason is kept.
i32 GcGameGetStatus();
u32 GcGameGetPendingSerial();
bool GcGameIsEstablished();
// Leave (C8 once), then close the game connection records after 4 s (at once without a MsgConn).
void GcGameClose();
// The MsgConn event procedure: code 0 = handshake finished.
i32 GcGameReady(void* context, u32 code);
// The C10 answer: 1000 / GrPerfGetCounter(4, 3), or 40 when the counter is 0.
u32 GcGameFrameRate();
