// What every client module shares: its context from the current property set, requests sent on the
// game connection, UI broadcasts of payload records, and the one way a handler refuses a message.
#pragma once
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Net/Msg/MsgApi.h"

// The module's context in `slot` of the calling thread's current property set. No current set or an
// empty slot is the program's own misuse: a failed check naming the module.
void* CliGetContext(u32 slot, const char* module);

// Whether the module has a context there: code that also runs where a module is absent (a bare frame
// system in a test) asks first and reads the module's state as empty.
bool CliHasContext(u32 slot);

// Packs and sends a request structure (code word first) by its send layout. A size that disagrees
// with the layout ends in "MsgDefErr: %u". Without an established game connection nothing is sent
// (logged at level 1): the server may close the connection between a click and its request.
void CliSend(const MsgSendEntry& entry, const void* structure, u32 size);

template <class T>
void CliSend(const MsgSendEntry& entry, const T& structure) {
    CliSend(entry, &structure, sizeof structure);
}

// Synchronous: the payload may live on the caller's stack.
template <class T>
void CliBroadcast(u32 code, const T& payload) {
    FrameBroadcast(code, reinterpret_cast<uptr>(&payload), 0);
}
inline void CliBroadcast(u32 code) {
    FrameBroadcast(code, 0, 0);
}

// A server message that breaks a rule: logged at level 2 with its code, and the handler's failure
// result, so the connection closes through its normal path.
inline i32 CliRefuse(u32 code, const char* rule) {
    return MsgRefuse(code, rule);
}

// The travel request that the pre-game shell builds and the game frame hands to the mission module.
struct UiTravelRequest {
    u8 target[16];
    u32 district;   // default 0
    i32 language;   // default -1
    u32 mapId;      // default 877 (none)
    i32 territory;  // default -3 (keep the selected one)
    u32 kind;       // 0 to a target, 1 to a map, 2 default destination, 3 none
};
static_assert(sizeof(UiTravelRequest) == 36);

// A module's channel tables, as it registers them and as the test peer mirrors them.
using CliSendTableProc = const MsgSendEntry* (*)(u32* outCount);
using CliRecvTableProc = const MsgRecvEntry* (*)(u32* outCount);
// A session event's data as the session layer posted it: reads past its end give 0 and empty
// texts, so a short event never reads outside its bytes.
struct CliEventData {
    const u8* data;
    u32 size;

    u32 U32(u32 offset) const { return offset + 4 <= size ? LeRead32(data + offset) : 0; }
    // A text field of at most `units` units (terminator included), terminated inside the field.
    void Text(u32 offset, u32 units, char16_t* out) const {
        u32 n = 0;
        while (n + 1 < units && offset + 2 * n + 2 <= size) {
            const char16_t c = char16_t(LeRead16(data + offset + 2 * n));
            if (c == 0) break;
            out[n++] = c;
        }
        out[n] = 0;
    }
};

// A module's receive table: each of its server layouts with the handler that its code names.
template <u32 N>
struct CliRecvTable {
    MsgRecvEntry entries[N];
    CliRecvTable(const MsgSendEntry (&layouts)[N], MsgRecvHandler (*handlerFor)(u32 code)) {
        for (u32 i = 0; i < N; ++i)
            entries[i] = {layouts[i].layout, layouts[i].wordCount, handlerFor(layouts[i].layout[0])};
    }
};
// Registers a module's complete channel tables and its context slot (start-up, before any set).
void CliRegisterModule(CliSendTableProc send, CliRecvTableProc recv, u32 slot, void* (*create)(),
                       void (*destroy)(void*));
// Takes the module's channel entries out again (tests that restart the channel).
void CliUnregisterModule(CliSendTableProc send, CliRecvTableProc recv);

// The start-up list of the client modules: every module's channel tables and context slot, before
// any property set exists.
void CliRegisterModules();
