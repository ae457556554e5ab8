// The game-server connection: its protocol callback, the handshake's end, the leave message with the
// delayed close, and the game-session messages on protocol 0.
#include "Net/Session/GcGame.h"

#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Gr/GrApi.h"
#include "Net/Msg/MsgApi.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcConn.h"
#include "Net/Session/GcInternal.h"
#include "Os/Evt.h"
#include "Os/OsSock.h"

namespace {

// State of the single game connection, in two lifetimes: status outlives the connection so it can
// still be read afterwards and is zeroed by the next GcGameBeginConnect, while the other fields go
// back to empty when the connection is released. GcGameStop resets both.
struct GameState {
    i32 status = 0;
    u32 pendingSerial = 0;
    u32 key = 0;
    MsgConn* conn = nullptr;
    bool established = false;
    bool maySendLeave = false;
    bool timerArmed = false;
};
GameState g;

// Only the first reason after a reset is kept.
void SetStatus(i32 status) {
    // Zero means no reason yet, so a refusal code stored first survives the connection-lost status
    // that the following close tries to set.
    if (g.status == 0) g.status = status;
}

constexpr u32 W(u32 type, u32 shift, u32 n) {
    return MsgLayoutWord(type, shift, n);
}
constexpr u32 INT = W(MSG_FIELD_SMALL, 0, 4);
constexpr u32 TEXT256 = W(MSG_FIELD_STRING, 1, 256);

const u32 C8[] = {GC_GAME_C_LEAVE};
const u32 C10[] = {GC_GAME_C_FRAME_RATE, INT};
const u32 S10[] = {GC_GAME_S_COMPLETE, INT, INT};
const u32 S11[] = {GC_GAME_S_REFUSE, INT};
const u32 S12[] = {GC_GAME_S_FRAME_RATE};
const u32 S13[] = {GC_GAME_S_PING, INT};
const u32 S14[] = {GC_GAME_S_NOTICE, INT, INT, TEXT256, TEXT256};

// Reads the 32-bit word at an index, where word 0 is the message type and fields start at 1;
// memcpy keeps the read valid at any alignment.
u32 Word(const void* message, u32 index) {
    u32 v;
    std::memcpy(&v, static_cast<const u8*>(message) + 4 * index, 4);
    return v;
}

i32 OnComplete(const MsgRecvEntry*, void*, const void* message) {
    GcCompleteRequest(Word(message, 1), Word(message, 2));
    return 1;
}

// The server refuses: the connection is dropped with its code as the game status.
i32 OnRefuse(const MsgRecvEntry*, void*, const void* message) {
    SetStatus(static_cast<i32>(Word(message, 1)));
    return 0;
}

// Without a connection the request goes unanswered but still counts as handled.
i32 OnFrameRateAsked(const MsgRecvEntry*, void*, const void*) {
    if (!g.conn) return 1;
    u32 m[2] = {GC_GAME_C_FRAME_RATE, GcGameFrameRate()};
    MsgConnSend(g.conn, sizeof m, m);
    MsgConnFlush(g.conn);
    return 1;
}

i32 OnPing(const MsgRecvEntry*, void*, const void* message) {
    GcAddPingSample(Word(message, 1));
    return 1;
}

i32 OnNotice(const MsgRecvEntry*, void*, const void* message) {
    const u8* m = static_cast<const u8*>(message);
    // Texts sit in their full room, terminated by the decoder.
    const char16_t* t1 = reinterpret_cast<const char16_t*>(m + 12);
    // The type and two integers fill bytes 0 to 11, so the first text starts at 12 and the second
    // 256 UTF-16 units later, at byte 524. Both offsets depend on S14 and TEXT256.
    const char16_t* t2 = t1 + 256;
    GcPostNotice46(Word(message, 1), Word(message, 2), t1, t2);
    return 1;
}

const MsgSendEntry SEND[] = {
    {C8, 1},
    {C10, 2},
};
// The number beside each layout is its word count including the type, so S14 with four fields has
// 5; it must change together with the array.
const MsgRecvEntry RECV[] = {
    {S10, 3, OnComplete}, {S11, 2, OnRefuse}, {S12, 1, OnFrameRateAsked}, {S13, 2, OnPing}, {S14, 5, OnNotice},
};

// Closes by protocol rather than by key, so a timer left armed would hit whichever game connection
// exists when it fires.
void CloseTimer(EvtDispatchState*, const void*) {
    g.timerArmed = false;
    GcConnCloseProtocol(GC_PROTOCOL_GAME);
}

}  // namespace

void GcGameStart() {
    MsgChannelRegister(GC_PROTOCOL_GAME, 0, SEND, sizeof SEND / sizeof SEND[0], RECV, sizeof RECV / sizeof RECV[0]);
}

void GcGameStop() {
    // Must come before the state reset below, which would lose the record that a timer is running.
    if (g.timerArmed) {
        EvtTimerStop(CloseTimer, 0);
        g.timerArmed = false;
    }
    // The game modules' entries on the same channel outlive a session restart.
    MsgChannelRemoveEntries(GC_PROTOCOL_GAME, 0, SEND, sizeof SEND / sizeof SEND[0], RECV, sizeof RECV / sizeof RECV[0]);
    g = GameState{};
}

i32 GcGameGetStatus() {
    return g.status;
}
u32 GcGameGetPendingSerial() {
    return g.pendingSerial;
}
bool GcGameIsEstablished() {
    return g.established;
}
MsgConn* GcGetGameConnection() {
    return g.conn;
}

u32 GcGameFrameRate() {
    u32 counter = GrPerfGetCounter(4, 3);
    // Integer division: a counter of 40 gives 25, and one above 1000 gives 0. Zero takes the
    // default instead of dividing.
    return counter ? 1000 / counter : GC_GAME_FRAME_RATE_DEFAULT;
}

// Needs a non-zero serial and no attempt in progress; the pending serial is cleared only when an
// attempt fails or its connection is released.
void GcGameBeginConnect(u32 serial, const u8* address24, const u8* opening, u32 length) {
    ASSERT(g.pendingSerial == 0);
    ASSERT(address24 && serial);
    g.pendingSerial = serial;
    // Cleared before connecting, because the connected callback refuses while a status is set.
    g.status = 0;
    ExeAddr address;
    ExeAddrRead(&address, address24);
    GcGameConnect(&address, opening, length);
}

void GcGameClose() {
    // Also makes the connected callback refuse a connection whose event was already queued when
    // the close was requested.
    SetStatus(GC_RESULT_CANCELLED);
    if (g.maySendLeave && g.conn) {
        // Cleared before sending so that repeated closes send the leave message once.
        g.maySendLeave = false;
        u32 m = GC_GAME_C_LEAVE;
        MsgConnSend(g.conn, sizeof m, &m);
        MsgConnFlush(g.conn);
    }
    // With no connection there is nothing to flush, so attempts under way are closed at once.
    // Otherwise the socket stays open for the delay, giving the leave message time to go out, and
    // a second call does not restart the timer.
    if (!g.conn) {
        GcConnCloseProtocol(GC_PROTOCOL_GAME);
    } else if (!g.timerArmed) {
        g.timerArmed = true;
        EvtTimerStart(CloseTimer, 0, GC_GAME_CLOSE_DELAY_MS / 1000.0f);
    }
}

i32 GcGameReady(void*, u32 code) {
    // The pending serial is completed but not cleared here; it keeps blocking a new connect until
    // release. If completion fails, the connection is never marked established.
    if (!GcCompleteRequest(g.pendingSerial, code)) return 0;
    MsgConnFlush(g.conn);
    MsgConnSetSocketOption(g.conn, 0);
    if (MsgConnManager* manager = GcGetFlushManager()) MsgConnSetManager(g.conn, manager);
    MsgConnSetThrottle(g.conn, 3000, 12);
    g.established = true;
    g.maySendLeave = true;
    AgSetGameConnection(g.conn);
    return 1;
}

u32 GcGameCallback(u32 type, ExeIoSocket* socket, u32 length, const void* data, uptr* slot) {
    // One game connection record exists at a time (a new connect waits for the release of the
    // old one); a connection refused at its start has no MsgConn in its slot.
    MsgConn* mine = reinterpret_cast<MsgConn*>(*slot);
    switch (type) {
        case GC_CALLBACK_FAILED:
            SetStatus(GC_RESULT_GAME_CONNECT_FAILED);
            // No connection was made, so no release will follow to clear the serial.
            g.pendingSerial = 0;
            return 0;
        case GC_CALLBACK_CONNECTED: {
            if (g.status != 0 || g.conn) return 0;
            GcConnectedRecord c;
            ASSERT(length == sizeof c);
            std::memcpy(&c, data, sizeof c);
            u32 paramSize = 0;
            const u8* params = MsgKeyExchangeParams(&paramSize);
            MsgConn* conn = MsgConnCreate(socket, GC_PROTOCOL_GAME, GcGameReady, paramSize, params, sizeof c.random,
                                          c.random);
            if (!conn) return 0;
            g.key = c.key;
            g.conn = conn;
            *slot = reinterpret_cast<uptr>(conn);
            return 1;
        }
        // Only records the reason and, for an established connection, reports it; the connection
        // object stays until the release callback.
        case GC_CALLBACK_CLOSED:
            SetStatus(GC_RESULT_CONNECTION_LOST);
            if (g.established) {
                u32 status = static_cast<u32>(g.status);
                GcPostEvent(GC_NOTICE_GAME_CLOSED, &status, 4);
            }
            return 0;
        case GC_CALLBACK_RELEASED:
            if (mine) MsgConnDestroy(mine, false, 0);
            *slot = 0;
            g.conn = nullptr;
            g.key = 0;
            g.pendingSerial = 0;
            g.established = false;
            g.maySendLeave = false;
            // A timer still running from GcGameClose would otherwise close the next game
            // connection.
            if (g.timerArmed) {
                EvtTimerStop(CloseTimer, 0);
                g.timerArmed = false;
            }
            AgSetGameConnection(nullptr);
            return 0;
        case GC_CALLBACK_DATA:
            // Returning 0 closes the socket, as does a failed receive.
            if (!mine) return 0;
            return MsgConnReceive(mine, data, length, nullptr) ? 1 : 0;
        default:
            FATAL("GcGameCallback");
    }
}
