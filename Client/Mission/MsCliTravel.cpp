// Map travel: the mission-server and connect requests of the session layer, their events, the
// server kind of a map, and the reconnect record in archive entry 11.
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Client/CliFrame.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Map/MapApi.h"
#include "Net/Session/GcApi.h"
#include "Os/AppIdentity.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"
#include "Text/LangApi.h"

namespace {

// First match wins: type 13 with flag 0 never reaches its second row.
struct KindRow {
    u8 flag;
    u8 type;
    u8 kind;
};
// Types 2, 3, 14, 16, 18 and 20 have rows for flag 1 only, types 4, 10, 13, 15 and 19 for flag 0
// only; the other flag gives MS_SERVER_KIND_NONE. Type 5 gives 3 with flag 0 and 4 with flag 1. A
// flag above 1 matches no row.
constexpr KindRow kKinds[] = {
    {0, 1, 5},   {0, 0, 5},   {0, 6, 5},   {0, 7, 5},   {0, 15, 5},  {0, 19, 15}, {0, 13, 0},  {0, 5, 3},
    {0, 8, 3},   {0, 9, 3},   {0, 10, 3},  {0, 11, 3},  {0, 13, 3},  {0, 4, 2},   {0, 12, 7},  {1, 20, 16},
    {1, 16, 6},  {1, 1, 6},   {1, 0, 6},   {1, 6, 6},   {1, 7, 6},   {1, 5, 4},   {1, 8, 4},   {1, 9, 4},
    {1, 11, 4},  {1, 2, 1},   {1, 14, 1},  {1, 18, 1},  {1, 3, 10},  {1, 12, 8},
};
static_assert(std::size(kKinds) == 30);

void SendPending(const MsCliPendingRequest& p) {
    MsCliContext* c = MsCliGetContext();
    switch (p.kind) {
        case MS_REQUEST_DEFAULT:
            GcRequestGameServer();
            break;
        case MS_REQUEST_TARGET:
            GcRequestMissionServer(p.serverKind, 0, 0, -3, c->characterName, c->characterId, p.target, u32(-1));
            break;
        case MS_REQUEST_MAP: {
            const u8 zero[16] = {};
            GcRequestMissionServer(p.serverKind, p.mapId, p.district, p.territory, c->characterName, c->characterId,
                                   zero, u32(p.language));
            break;
        }
        default:
            break;
    }
}

// The request is kept as well as sent: MsCliRetryRequest sends it again, and OnMissionServer reads
// its kind and requestFlag when the answer comes. A new request overwrites the one before.
void Request(const MsCliPendingRequest& p) {
    MsCliContext* c = MsCliGetContext();
    c->pending = p;
    c->travelFlags |= MS_TRAVEL_REQUESTING;
    SendPending(c->pending);
}

void Broadcast10F(u32 result, const u8* address, u32 district) {
    MsCliTravelResult payload{result, {}, district};
    std::memcpy(payload.address, address, 24);
    CliBroadcast(MS_UI_TRAVEL_RESULT, payload);
}

void OnMissionServer(const GcMissionServerRecord& r) {
    MsCliContext* c = MsCliGetContext();
    // Both flags go first, because RedirectMission below sets MS_TRAVEL_REQUESTING again and
    // clearing it later would undo that.
    c->travelFlags &= ~(MS_TRAVEL_REQUEST_CANCELLED | MS_TRAVEL_REQUESTING);
    if (r.result == 0) {
        MsCliConnectMapServer(r.mode, r.second, MsCliTownFlag(r.second), r.address, r.serverValue,
                              c->pending.requestFlag, 1);
        return;
    }
    // Only a target or a map request falls back; the fallback itself (map 0) then reports.
    const bool fallBack = c->pending.kind == MS_REQUEST_TARGET || (c->pending.kind == MS_REQUEST_MAP && c->pending.mapId != 0);
    // The fallback replaces pending with a map request for map 0, so a second result 20 finds
    // fallBack false and is broadcast instead of starting another round.
    if (r.result == 20 && fallBack) {
        RedirectMission(1, 0, -3, 0, -1);
        return;
    }
    if (r.result == 1) return;
    Broadcast10F(r.result, r.address, r.third);
}

void OnGameConnected(const GcGameConnectedRecord& r) {
    MsCliContext* c = MsCliGetContext();
    c->travelFlags &= ~(MS_TRAVEL_CONNECT_CANCELLED | MS_TRAVEL_CONNECTING);
    if (r.result == 0) MsCliOnConnected();
    Broadcast10F(r.result, r.address, 0);
    // A move put off until now starts once the connection has been answered. This path does not
    // set MS_TRAVEL_CONNECT_DONE or check arrival, which is left to the answer of the new
    // connection. The values are copied so that they stay fixed while MsCliConnectMapServer works.
    if (c->travelFlags & MS_TRAVEL_DEFERRED_MOVE) {
        c->travelFlags &= ~MS_TRAVEL_DEFERRED_MOVE;
        const MsCliConnectValues d = c->deferred;
        MsCliConnectMapServer(d.serverKind, d.mapId, d.townFlag, d.address, d.replyValue, d.requestFlag, 1);
        return;
    }
    c->travelFlags |= MS_TRAVEL_CONNECT_DONE;
    MsCliCheckArrival();
}

void OnGameClosed(u32 reason) {
    MsCliContext* c = MsCliGetContext();
    c->travelFlags |= MS_TRAVEL_CONNECT_DONE;
    // Reason 7 with the reconnect timer running is the one case that tries to leave a record to
    // resume from; other endings delete it. The flag has to be read here, before the block below
    // clears it.
    if (reason == 7 && (c->travelFlags & MS_TRAVEL_RECONNECT_TIMER))
        MsCliReconnectWrite();
    else
        MsCliDeleteReconnectRecord();
    if (c->travelFlags & MS_TRAVEL_RECONNECT_TIMER) {
        c->travelFlags &= ~MS_TRAVEL_RECONNECT_TIMER;
        EvtTimerStop(MsCliReconnectTimer, 0);
    }
    // The next connection's server sends its own values; a query from this one would be stale.
    MsCliManifestClearQueries(c);
    const u32 payload[] = {reason};
    CliBroadcast(MS_UI_DISCONNECTED, payload);
    MsCliTeardown();
}

template <class T>
bool ReadEvent(const EvtAppHead& head, const u8* data, T* out) {
    // A longer event is accepted and its extra bytes ignored; a shorter one would make the copy
    // read past the event's data. T must be trivially copyable, as the bytes are copied straight
    // over it.
    if (head.size < sizeof *out) {
        LogPrintA(2, "MsCli: event %u of %u bytes ignored", head.type, head.size);
        return false;
    }
    std::memcpy(out, data, sizeof *out);
    return true;
}

}  // namespace

u32 MsCliGetServerKind(u32 mapId, u32 flag) {
    const ConstMission* row = ConstMissionFind(mapId);
    return row ? MsCliServerKindForType(row->mapType, flag) : MS_SERVER_KIND_NONE;
}

u32 MsCliServerKindForType(u32 mapType, u32 flag) {
    for (const KindRow& k : kKinds)
        if (k.flag == flag && k.type == mapType) return k.kind;
    return MS_SERVER_KIND_NONE;
}

u32 MsCliTownFlag(u32 mapId) {
    const ConstMission* row = ConstMissionFind(mapId);
    if (!row) return 0;
    // These are the three types that kKinds maps to server kind 1. The flag also decides whether
    // MsCliReconnectWrite keeps a record.
    return row->mapType == 2 || row->mapType == 14 || row->mapType == 18;
}

// Target and map requests leave requestFlag at 0; this one can set it, with any nonzero flag
// stored as 1. OnMissionServer hands it on to the connection.
void MsCliRequestDefaultServer(u32 flag) {
    MsCliPendingRequest p{};
    p.kind = MS_REQUEST_DEFAULT;
    p.requestFlag = flag != 0;
    Request(p);
}

void MsCliRequestServerForTarget(u32 serverKind, const UiTravelRequest* request) {
    ASSERT(request);
    MsCliPendingRequest p{};
    p.kind = MS_REQUEST_TARGET;
    p.serverKind = serverKind;
    std::memcpy(p.target, request->target, 16);
    Request(p);
}

void RedirectMission(u32 serverKind, u32 mapId, i32 territory, u32 district, i32 language) {
    // Only the low five bits are tested, against 16 as the highest kind in kKinds; the bits above
    // them are sent on unchanged. 0x21 counts as 1 and passes, 17 stops here.
    if ((serverKind & 31) > 16) {
        LogPrintA(2, "RedirectMission: %d %08x", mapId, serverKind);
        FATAL("RedirectMission: no server kind");
    }
    MsCliPendingRequest p{};
    p.kind = MS_REQUEST_MAP;
    p.serverKind = serverKind;
    p.mapId = mapId;
    p.territory = territory;
    p.district = district;
    p.language = language;
    Request(p);
}

void MsCliRequestServer(u32 serverKind, u32 mapId, i32 territory, u32 district, i32 language) {
    RedirectMission(serverKind, mapId, territory, district, language);
}

void MsCliRetryRequest() {
    MsCliContext* c = MsCliGetContext();
    if (c->pending.kind == MS_REQUEST_NONE) return;
    c->travelFlags |= MS_TRAVEL_REQUESTING;
    SendPending(c->pending);
}

void MsCliConnectMapServer(u32 serverKind, u32 mapId, u32 townFlag, const u8* address, u32 replyValue,
                           u32 requestFlag, u32 announce) {
    ASSERT(address);
    MsCliContext* c = MsCliGetContext();
    // The same map id is not enough: with townFlag 0, or an instanceType other than 0, connecting
    // to the loaded map still reports 0.
    const u32 sameMap = MapIsLoaded() && mapId == MapGetId() && c->instanceType == 0 && townFlag == 1;
    const u32 payload[] = {mapId, sameMap, announce};
    CliBroadcast(MS_UI_CONNECTING, payload);
    MsCliConnectValues& v = c->connect;
    v.serverKind = serverKind;
    v.mapId = mapId;
    v.townFlag = townFlag;
    std::memmove(v.address, address, 24);
    c->travelFlags |= MS_TRAVEL_CONNECTING;
    v.replyValue = replyValue;
    v.guildValue = GuildCliGetServerValue();
    v.requestFlag = requestFlag;
    GcConnectGameServer(serverKind, mapId, v.address, replyValue, v.guildValue, requestFlag);
}

void MsCliOnGameEvent(EvtDispatchState*, const void* payload) {
    EvtAppHead head;
    std::memcpy(&head, payload, sizeof head);
    const u8* data = static_cast<const u8*>(payload) + sizeof head;
    switch (head.type) {
        case GC_EVENT_MISSION_SERVER: {
            GcMissionServerRecord r;
            if (ReadEvent(head, data, &r)) OnMissionServer(r);
            break;
        }
        case GC_EVENT_GAME_CONNECTED: {
            GcGameConnectedRecord r;
            if (ReadEvent(head, data, &r)) OnGameConnected(r);
            break;
        }
        case GC_NOTICE_GAME_CLOSED: {
            u32 reason = 0;
            if (ReadEvent(head, data, &reason)) OnGameClosed(reason);
            break;
        }
        default:
            break;
    }
}

void MsCliOnConnected() {
    MsCliContext* c = MsCliGetContext();
    if (c->instanceFlags & MS_INSTANCE_IN_GAME) {
        // A server move must never end the process: the old state goes first.
        LogPrintA(2, "MsCli: connected while still in game; tearing the old state down first");
        MsCliTeardown();
    }
    c->instanceFlags |= MS_INSTANCE_IN_GAME;
    GuildCliForgetOwnGuild();
    MsCliBuildSkillFileCache();
}

// The connection and the map entry are separate steps, each with its own flag, and nothing is sent
// until both flags are set. A call made too early simply returns.
void MsCliCheckArrival() {
    MsCliContext* c = MsCliGetContext();
    const u32 both = MS_TRAVEL_CONNECT_DONE | MS_TRAVEL_MAP_ENTERED;
    if ((c->travelFlags & both) != both) return;
    if (c->travelFlags & MS_TRAVEL_BUILD_EDIT) {
        MsCliSend140();
        return;
    }
    u32 first = PrGetNumber(10), second = PrGetNumber(11);
    // The range test runs first, so the language check sees only 0 to 10. A number that fails
    // either test is sent as 0.
    if (first > 10 || !LangIsPrimaryAllowed(first)) first = 0;
    if (second > 10 || !LangIsSecondaryAllowed(second)) second = 0;
    MsCliSend149(first, second);
}

void MsCliCancelRequests() {
    MsCliContext* c = MsCliGetContext();
    // The cancelled flag keeps a second call from cancelling the same request twice. Neither flag
    // is cleared here; that happens when the answer reaches OnMissionServer or OnGameConnected.
    if ((c->travelFlags & MS_TRAVEL_REQUESTING) && !(c->travelFlags & MS_TRAVEL_REQUEST_CANCELLED)) {
        c->travelFlags |= MS_TRAVEL_REQUEST_CANCELLED;
        GcCancelRequest(15);
    }
    if ((c->travelFlags & MS_TRAVEL_CONNECTING) && !(c->travelFlags & MS_TRAVEL_CONNECT_CANCELLED)) {
        c->travelFlags |= MS_TRAVEL_CONNECT_CANCELLED;
        GcCancelRequest(16);
    }
}

void MsCliCancelConnect() {
    MsCliContext* c = MsCliGetContext();
    if ((c->travelFlags & MS_TRAVEL_CONNECTING) && !(c->travelFlags & MS_TRAVEL_CONNECT_CANCELLED)) {
        c->travelFlags |= MS_TRAVEL_CONNECT_CANCELLED;
        GcCancelRequest(16);
    }
    GcGameClose();
}

void MsCliGetServerAddress(u8* out24) {
    ASSERT(out24);
    std::memcpy(out24, MsCliGetContext()->connect.address, 24);
}

// ---- The reconnect record ----------------------------------------------------------------------------
void MsCliReconnectBuild(const MsCliConnectValues& v, const u8* characterId, u32 buildId, u32 minutes,
                         u8 out[MS_RECONNECT_SIZE]) {
    // Fields sit at fixed byte offsets without padding, and MsCliReconnectParse reads the same
    // offsets, so the two must change together. The checksum covers bytes 0 to 68 and is written
    // last, at 69 to 72. guildValue is left out because MsCliConnectMapServer fetches it anew.
    out[0] = 1;
    LeWrite32(out + 1, buildId);
    LeWrite32(out + 5, v.serverKind);
    LeWrite32(out + 9, v.mapId);
    LeWrite32(out + 13, v.townFlag);
    std::memcpy(out + 17, v.address, 24);
    LeWrite32(out + 41, v.replyValue);
    LeWrite32(out + 45, v.requestFlag);
    std::memcpy(out + 49, characterId, 16);
    LeWrite32(out + 65, minutes);
    LeWrite32(out + 69, CrcCompute(0, out, 69));
}

bool MsCliReconnectParse(const void* data, u32 size, u32 buildId, u32 nowMinutes, MsCliReconnectRecord* out) {
    std::memset(out, 0, sizeof *out);
    if (!data || size != MS_RECONNECT_SIZE) return false;
    const u8* p = static_cast<const u8*>(data);
    if (p[0] != 1 || LeRead32(p + 1) != buildId || LeRead32(p + 69) != CrcCompute(0, p, 69)) return false;
    const u32 written = LeRead32(p + 65);
    // A record dated later than now is refused, as after the clock was set back. An age of exactly
    // MS_RECONNECT_MINUTES still passes; one minute more does not.
    if (nowMinutes < written || nowMinutes - written > MS_RECONNECT_MINUTES) return false;
    out->buildId = buildId;
    out->connect.serverKind = LeRead32(p + 5);
    out->connect.mapId = LeRead32(p + 9);
    out->connect.townFlag = LeRead32(p + 13);
    std::memcpy(out->connect.address, p + 17, 24);
    out->connect.replyValue = LeRead32(p + 41);
    out->connect.requestFlag = LeRead32(p + 45);
    std::memcpy(out->characterId, p + 49, 16);
    out->minutes = written;
    return true;
}

bool MsCliReconnectRead(MsCliReconnectRecord* out) {
    // Cleared here as well as in MsCliReconnectParse, since a file that cannot be opened returns
    // before that call. MsCliGetSavedServerAddress counts on zeros after a failure.
    std::memset(out, 0, sizeof *out);
    u32 error = 0;
    HFile file = FileOpenId(MS_RECONNECT_FILE_ID, FILE_READ, &error);
    if (!file) return false;
    u32 got = 0;
    const void* data = FileReadData(file, &got);
    const bool valid = MsCliReconnectParse(data, got, AppGetBuildId(), TimeGetMinutes(), out);
    if (data) FileFreeData(file, data);
    HandleClose(file);
    return valid;
}

void MsCliReconnectWrite() {
    MsCliContext* c = MsCliGetContext();
    // A record is kept only for a connection with a town flag and outside build edit. In the other
    // cases the stored one is deleted too, so that a later resume does not go back to an older
    // server.
    if (c->connect.townFlag == 0 || (c->travelFlags & MS_TRAVEL_BUILD_EDIT)) {
        MsCliDeleteReconnectRecord();
        return;
    }
    u8 bytes[MS_RECONNECT_SIZE];
    MsCliReconnectBuild(c->connect, c->characterId, AppGetBuildId(), TimeGetMinutes(), bytes);
    // A longer stale entry must not keep its tail.
    MsCliDeleteReconnectRecord();
    u32 error = 0;
    HFile file = FileOpenId(MS_RECONNECT_FILE_ID, FILE_WRITE, &error);
    if (!file) {
        LogPrintA(2, "MsCli: reconnect record not written (%u)", error);
        return;
    }
    FileWrite(file, bytes, sizeof bytes);
    HandleClose(file);
}

// Starts itself again after each write, so the minutes in the record stay recent while the
// connection lasts. OnGameClosed stops it.
void MsCliReconnectTimer(EvtDispatchState*, const void*) {
    MsCliReconnectWrite();
    EvtTimerStart(MsCliReconnectTimer, 0, MS_RECONNECT_PERIOD_S);
}

void MsCliDeleteReconnectRecord() {
    FileDeleteId(nullptr, MS_RECONNECT_FILE_ID);
}

// Returns 0 when no usable record is stored. Otherwise it connects straight to the saved address
// without asking for a mission server first, and passes announce as 0 where the answers handled
// above pass 1.
u32 MsCliResumeFromReconnectRecord() {
    MsCliReconnectRecord r;
    if (!MsCliReconnectRead(&r)) return 0;
    GuildCliResetAndNotify();
    MsCliConnectMapServer(r.connect.serverKind, r.connect.mapId, r.connect.townFlag, r.connect.address,
                          r.connect.replyValue, r.connect.requestFlag, 0);
    return 1;
}

// A valid record may belong to another character. MsCliReconnectRead does not compare that, so the
// 16 id bytes are checked here.
bool MsCliReconnectRecordMatches() {
    MsCliReconnectRecord r;
    return MsCliReconnectRead(&r) && std::memcmp(r.characterId, MsCliGetContext()->characterId, 16) == 0;
}

bool MsCliGetSavedServerAddress(u8* out24) {
    ASSERT(out24);
    MsCliReconnectRecord r;
    const bool valid = MsCliReconnectRead(&r);
    // Runs after a failed read too and then gives 24 zero bytes, so callers must go by the return
    // value.
    std::memcpy(out24, r.connect.address, 24);
    return valid;
}
