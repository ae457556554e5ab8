/*
 * Connects the client modules to the message channel, the property sets and the game connection.
 * At start-up CliRegisterModules runs each module's register function; CliRegisterModule enters a
 * module's two tables on the channel and binds its create and destroy procedures to a slot. Later,
 * CliGetContext reads that slot from the current property set, and CliSend checks a request
 * against its layout before passing it to the connection.
 */
#include "Client/CliFrame.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Client/Chat/CtApi.h"
#include "Client/Cinematic/CiCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Trade/TrdCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Client/Guild/GuildCliApi.h"
#include "Net/Session/GcGame.h"

bool CliHasContext(u32 slot) {
    const PropSet* set = PropGetCurrent();
    return set && set->slots[slot];
}

void* CliGetContext(u32 slot, const char* module) {
    ASSERT_MSG(CliHasContext(slot), module);
    return PropGetCurrent()->slots[slot];
}

void CliSend(const MsgSendEntry& entry, const void* structure, u32 size) {
    const u32 code = entry.layout[0];
    // Checked ahead of the connection, so a wrong size is reported even when the message would be
    // dropped.
    if (size != MsgLayoutMeasure(entry.layout, entry.wordCount, MsgChannelFieldLimit(0, 0, true)))
        MsgReportDefError(code);
    MsgConn* conn = GcGetGameConnection();
    if (!conn || MsgConnGetState(conn) != 2) {
        LogPrintA(1, "Client message %u dropped: no game connection", code);
        return;
    }
    MsgConnSend(conn, size, structure);
}

void CliRegisterModule(CliSendTableProc send, CliRecvTableProc recv, u32 slot, void* (*create)(),
                       void (*destroy)(void*)) {
    u32 sendCount = 0, recvCount = 0;
    const MsgSendEntry* s = send(&sendCount);
    const MsgRecvEntry* r = recv(&recvCount);
    MsgChannelRegister(0, 0, s, sendCount, r, recvCount);
    PropRegisterCreate(slot, create);
    PropRegisterDestroy(slot, destroy);
}

// Takes out only the channel entries; the slot's create and destroy procedures stay registered.
void CliUnregisterModule(CliSendTableProc send, CliRecvTableProc recv) {
    u32 sendCount = 0, recvCount = 0;
    const MsgSendEntry* s = send(&sendCount);
    const MsgRecvEntry* r = recv(&recvCount);
    MsgChannelRemoveEntries(0, 0, s, sendCount, r, recvCount);
}

void CliRegisterModules() {
    ItemCliRegister();
    CommCliRegister();
    MsCliRegister();
    TrdCliRegister();
    PartyCliRegister();
    GuildCliRegister();
    CiCliRegister();
}
