// The mission module's game-protocol messages: the receive table with the handlers of the map
// instance and travel messages, and the client messages they send. The codes whose behaviour comes
// with later steps accept and drop until then.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/CliFrame.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Mission/MsMsgLayouts.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Map/MapApi.h"
#include "Net/Session/GcApi.h"

namespace {

u32 Word(const void* m, u32 index) {
    u32 v;
    std::memcpy(&v, static_cast<const u8*>(m) + 4 * index, 4);
    return v;
}

float Float(const void* m, u32 index) {
    float v;
    std::memcpy(&v, static_cast<const u8*>(m) + 4 * index, 4);
    return v;
}

const MsgSendEntry& Send(u32 code) {
    for (const MsgSendEntry& e : msmsg::kClient)
        if (e.layout[0] == code) return e;
    FATAL("MsCli: no send layout");
}

i32 AcceptAndDrop(const MsgRecvEntry*, void*, const void*) {
    return 1;
}

i32 On369(const MsgRecvEntry*, void*, const void* m) {
    MsCliContext* c = MsCliGetContext();
    const u32 bits = Word(m, 1);
    c->instanceFlags &= ~(MS_INSTANCE_TOOLS | MS_INSTANCE_DEBUG);
    if (bits & (1u << 1)) c->instanceFlags |= MS_INSTANCE_TOOLS;
    if (bits & (1u << 2)) c->instanceFlags |= MS_INSTANCE_DEBUG;
    if (!MapIsPathDataCurrent()) {
        LogPrintA(2, "Client pathing data out of sync with server.  You may observe your character 'warping' during "
                     "movement.");
        AgSuppressSyncWarnings();
    }
    CliBroadcast(MS_UI_PATH_FLAGS);
    return 1;
}

i32 On384(const MsgRecvEntry*, void*, const void* m) {
    StrCopy(MsCliGetContext()->characterName, reinterpret_cast<const char16_t*>(static_cast<const u8*>(m) + 4), 20);
    return 1;
}

i32 On392(const MsgRecvEntry*, void*, const void*) {
    MsCliGetContext()->travelFlags |= MS_TRAVEL_BUILD_EDIT | MS_TRAVEL_MAP_ENTERED;
    MsCliCheckArrival();
    return 1;
}

i32 On397(const MsgRecvEntry*, void*, const void*) {
    MsCliContext* c = MsCliGetContext();
    if (c->instanceType == 0 && !(c->instanceFlags & MS_INSTANCE_OBSERVER)) {
        MsCliManifestLoad();
        MsCliManifestSendNext();
    }
    // A second 397 restarts the one timer rather than adding another.
    if (c->travelFlags & MS_TRAVEL_RECONNECT_TIMER) EvtTimerStop(MsCliReconnectTimer, 0);
    c->travelFlags |= MS_TRAVEL_RECONNECT_TIMER;
    MsCliReconnectWrite();
    EvtTimerStart(MsCliReconnectTimer, 0, MS_RECONNECT_PERIOD_S);
    return 1;
}

i32 On400(const MsgRecvEntry*, void*, const void* m) {
    const u32 mapId = Word(m, 1);
    if (mapId >= MS_MAP_COUNT) return CliRefuse(400, "map id out of range");
    const u32 town = MsCliTownFlag(mapId);
    const u32 kind = MsCliGetServerKind(mapId, town);
    if (kind == MS_SERVER_KIND_NONE) {
        LogPrintA(2, "OnErrorRedirect: ms%d mp%d", mapId, town);
        return CliRefuse(400, "map without a server kind");
    }
    RedirectMission(kind, mapId, -3, 0, -1);
    return 1;
}

// The map data of 404 and 418 from the word of the map file id on.
void ArrivalFrom(const void* m, u32 first, MsCliMapData* d) {
    std::memset(d, 0, sizeof *d);
    // The file layer takes file id 0 as misuse: the name stays empty.
    if (const u32 fileId = Word(m, first)) FileIdToName(fileId, d->fileName);
    d->mapId = MsCliGetContext()->mapId;
    d->position[0] = Float(m, first + 1);
    d->position[1] = Float(m, first + 2);
    d->musicOff = Word(m, first + 3);
    d->facing = Word(m, first + 4);
    d->connectFlags = Word(m, first + 5);
}

i32 On404(const MsgRecvEntry*, void*, const void* m) {
    MsCliMapData d;
    ArrivalFrom(m, 1, &d);
    MsCliSendArrivalPosition(&d);
    MsCliSend148();
    return 1;
}

// 408 and 418 up to the observer field.
i32 EnterMap(u32 code, const void* m) {
    const u32 mapId = Word(m, 2);
    if (mapId >= MS_MAP_COUNT) return CliRefuse(code, "map id out of range");
    MsCliContext* c = MsCliGetContext();
    c->playerNumber = Word(m, 1);
    c->mapId = mapId;
    c->instanceType = Word(m, 3);
    c->district = i32(Word(m, 4));
    c->language = Word(m, 5);
    if (Word(m, 6))
        c->instanceFlags |= MS_INSTANCE_OBSERVER;
    else
        c->lastMapId = mapId;
    return 1;
}

i32 On408(const MsgRecvEntry*, void*, const void* m) {
    if (!EnterMap(408, m)) return 0;
    MsCliGetContext()->travelFlags |= MS_TRAVEL_MAP_ENTERED;
    MsCliCheckArrival();
    return 1;
}

i32 On418(const MsgRecvEntry*, void*, const void* m) {
    if (!EnterMap(418, m)) return 0;
    StrCopy(MsCliGetContext()->characterName, reinterpret_cast<const char16_t*>(static_cast<const u8*>(m) + 4 * 13),
            20);
    MsCliMapData d;
    ArrivalFrom(m, 7, &d);
    MsCliSendArrivalPosition(&d);
    return 1;
}

i32 On419(const MsgRecvEntry*, void*, const void* m) {
    const u8* address = static_cast<const u8*>(m) + 4;
    const u32 kind = Word(m, 7);
    const i32 territory = i8(u8(Word(m, 8)));
    const u32 mapId = Word(m, 9), town = Word(m, 10), reply = Word(m, 11);
    if (mapId >= MS_MAP_COUNT) return CliRefuse(419, "map id out of range");
    if (territory != -3 && territory != -2 && (territory < 0 || territory > 6))
        return CliRefuse(419, "territory out of range");
    GcSetTerritory(territory);
    MsCliContext* c = MsCliGetContext();
    if (c->travelFlags & MS_TRAVEL_CONNECTING) {
        c->deferred = MsCliConnectValues{kind, mapId, town, {}, reply, GuildCliGetServerValue(), 0};
        std::memcpy(c->deferred.address, address, 24);
        c->travelFlags |= MS_TRAVEL_DEFERRED_MOVE;
        return 1;
    }
    MsCliConnectMapServer(kind, mapId, town, address, reply, 0, 1);
    return 1;
}

i32 On425(const MsgRecvEntry*, void*, const void* m) {
    ItemCliEnableFileNotify();
    MsCliGetContext()->summaryValue = Word(m, 1);
    return 1;
}

i32 On430(const MsgRecvEntry*, void*, const void* m) {
    MsCliContext* c = MsCliGetContext();
    c->district = i32(Word(m, 1));
    FrameBroadcast(MS_UI_DISTRICT, uptr(Word(m, 1)), 0);
    return 1;
}

using Handler = i32 (*)(const MsgRecvEntry*, void*, const void*);

Handler HandlerFor(u32 code) {
    switch (code) {
        case 369: return On369;
        case 384: return On384;
        case 392: return On392;
        case 397: return On397;
        case 400: return On400;
        case 404: return On404;
        case 408: return On408;
        case 418: return On418;
        case 419: return On419;
        case 425: return On425;
        case 430: return On430;
        default: return AcceptAndDrop;
    }
}

struct RecvTable {
    MsgRecvEntry entries[msmsg::SERVER_COUNT];
    RecvTable() {
        for (u32 i = 0; i < msmsg::SERVER_COUNT; ++i)
            entries[i] = {msmsg::kServer[i].layout, msmsg::kServer[i].wordCount,
                          HandlerFor(msmsg::kServer[i].layout[0])};
    }
};

const RecvTable& Recv() {
    static const RecvTable table;
    return table;
}

}  // namespace

const MsgSendEntry* MsCliSendTable(u32* outCount) {
    *outCount = msmsg::CLIENT_COUNT;
    return msmsg::kClient;
}

const MsgRecvEntry* MsCliRecvTable(u32* outCount) {
    *outCount = msmsg::SERVER_COUNT;
    return Recv().entries;
}

void MsCliSendArrivalPosition(const MsCliMapData* data) {
    MsCliMapData d = *data;
    u32 result = 0;
    d.result = &result;
    CliBroadcast(MS_UI_MAP_DATA, d);
}

void MsCliSend140() {
    const u32 m[] = {140};
    CliSend(Send(140), m);
}

void MsCliSend148() {
    // What the server expects in the block is not settled: zeros.
    const u32 m[5] = {148, 0, 0, 0, 0};
    CliSend(Send(148), m);
}

void MsCliSend149(u32 language, u32 secondLanguage) {
    const u32 m[] = {149, language, secondLanguage};
    CliSend(Send(149), m);
}
