// The cinematic module's context, its game-protocol messages, and beginning, stopping and ending a
// cinematic around the player.
#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/Cinematic/CiCliInternal.h"
#include "Client/Cinematic/CiMsgLayouts.h"
#include "Client/CliFrame.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Sound/SndApi.h"
#include "Net/Download/DnFront.h"

namespace {

// Collects the server's script chunks in one buffer, turns the finished buffer into a player and
// drives that player until it ends. The message handlers, CiCliUpdate and the map reset share the
// context of slot 12, whose player pointer is null while no cinematic exists. A zero-length chunk
// creates the player, the begin message starts it, scene messages give it keys, and CiCliUpdate
// advances it and ends it once it is idle. What Begin freezes or holds in the map, the agent view
// and the downloads, End releases.
u32 Word(const void* m, u32 index) { return MsgFields(m).Word(index); }

void End(CiCliContext* c, bool notify) {
    CiCliPlayer* p = c->player;
    ASSERT(p);
    // The volumes are rewritten only after a sound-fade command has set the flag. This has to come
    // before CiCliPlayerDestroy, because the saved levels live in the player.
    if (p->flags & CI_PLAYER_LEVELS_CHANGED) {
        for (u32 channel = 0; channel < 5; ++channel) {
            SndSetVolume(channel, p->savedLevels[channel]);
            SndFadeChannel(channel, 0, 1.0f);
        }
    }
    MapUnfreezeUpdates();
    AvCinematicEnd();
    CiCliPlayerDestroy(p);
    // Cleared before the broadcast, so a listener that asks CiCliIsPlaying gets 0.
    c->player = nullptr;
    if (notify) CliBroadcast(CI_UI_ENDED);
    DnSetHold(false);
}

void Begin(CiCliContext* c, u32 value) {
    CiCliPlayerBegin(c->player);
    MapFreezeUpdates();
    AvCinematicBegin();
    FrameBroadcast(CI_UI_BEGUN, value, 0);
    DnSetHold(true);
}

// A new script or an empty cinematic replaces a running one.
void Replace(CiCliContext* c) {
    // OnChunk calls this for each chunk it accepts, so having no player is the normal case.
    if (!c->player) return;
    LogPrintA(0, "Cinematic already running (map #%d)", i32(MapGetId()));
    CiCliPlayerStop(c->player);
    End(c, true);
}

void OnAgentNotice(const AgNotification* n) {
    // The slot is already empty at that point, while CiCliGetContext expects to find a context in
    // it.
    if (n->kind == AG_NOTIFY_REMOVED && !PropGetValue(CI_CLI_SLOT)) return;  // the set's end
    CiCliContext* c = CiCliGetContext();
    if (n->kind == AG_NOTIFY_CREATED) c->cinematicAgent = n->agentId;
    if (n->kind == AG_NOTIFY_REMOVED) c->cinematicAgent = 0;
}

void AgentFactory(u32 id, u32, u32 reserved, AgNotifyCallback* outCallback, void** outRecord) {
    ASSERT(reserved == 0);
    CiCliGetContext()->cinematicAgent = id;
    *outCallback = OnAgentNotice;
    *outRecord = nullptr;
}

i32 OnStop(const MsgRecvEntry*, void*, const void*) {
    // Frees the keys but keeps the player and its parsed script, so a later scene message still
    // works. If the end-when-idle flag is set, the emptied command track lets the next CiCliUpdate
    // end the cinematic.
    if (CiCliPlayer* p = CiCliGetContext()->player) CiCliPlayerStop(p);
    return 1;
}

i32 OnCounter(const MsgRecvEntry*, void*, const void* m) {
    const CiCliPlayer* p = CiCliGetContext()->player;
    if (p && (p->flags & CI_PLAYER_BEGUN)) CliBroadcast(CI_UI_COUNTER, CiUiCounter{Word(m, 1), Word(m, 2)});
    return 1;
}

i32 OnPlayScene(const MsgRecvEntry*, void*, const void* m) {
    CiCliPlayer* p = CiCliGetContext()->player;
    if (!p) return CliRefuse(257, "no cinematic loaded");
    CiCliPlayScene(p, Word(m, 1));
    return 1;
}

i32 OnEmpty(const MsgRecvEntry*, void*, const void* m) {
    CiCliContext* c = CiCliGetContext();
    Replace(c);
    // A script of size 0 fails the parse and leaves no scenes, so CiCliPlayScene ignores whatever
    // scene number arrives for this player.
    c->player = CiCliPlayerCreate(nullptr, 0);
    c->scriptBuffer.Free();
    Begin(c, 0);
    if (Word(m, 1) != 0) CliBroadcast(CI_UI_EMPTY_STARTED);
    return 1;
}

i32 OnDefineCharacter(const MsgRecvEntry*, void*, const void* m) {
    CiCliPlayer* p = CiCliGetContext()->player;
    if (!p) return CliRefuse(259, "no cinematic loaded");
    // The unpacker wrote a terminator behind the name's characters.
    const char16_t* name = reinterpret_cast<const char16_t*>(static_cast<const u8*>(m) + 12);
    CiCliDefineCharacter(p, Word(m, 1), Word(m, 2), name);
    return 1;
}

i32 OnBegin(const MsgRecvEntry*, void*, const void*) {
    CiCliContext* c = CiCliGetContext();
    if (!c->player) return CliRefuse(260, "no cinematic loaded");
    Begin(c, 1);
    return 1;
}

i32 OnChunk(const MsgRecvEntry*, void*, const void* m) {
    CiCliContext* c = CiCliGetContext();
    const u32 n = Word(m, 1);
    // Checked before Replace, so a refused chunk leaves a running cinematic as it was. With
    // 1,048,000 bytes buffered, a chunk of 576 just fits and one of 577 is refused.
    if (c->scriptBuffer.Count() + n > CI_SCRIPT_BUFFER_MAX) return CliRefuse(261, "script above its largest size");
    Replace(c);
    // Length 0 closes the script: chunks of 1000, 500 and 0 bytes create a player from 1500 bytes.
    if (n != 0) {
        c->scriptBuffer.Append(static_cast<const u8*>(m) + 8, n);
        return 1;
    }
    c->player = CiCliPlayerCreate(c->scriptBuffer.Data(), c->scriptBuffer.Count());
    // The parser has copied records and texts into the player, so nothing points into the buffer
    // any more.
    c->scriptBuffer.Free();
    return 1;
}

i32 OnEndWhenIdle(const MsgRecvEntry*, void*, const void*) {
    CiCliPlayer* p = CiCliGetContext()->player;
    if (!p) return CliRefuse(262, "no cinematic loaded");
    // The end itself comes from CiCliUpdate, in the first frame that finds the command track
    // empty.
    p->flags |= CI_PLAYER_END_WHEN_IDLE;
    return 1;
}

MsgRecvHandler HandlerFor(u32 code) {
    switch (code) {
        case 255:
            return OnStop;
        case 256:
            return OnCounter;
        case 257:
            return OnPlayScene;
        case 258:
            return OnEmpty;
        case 259:
            return OnDefineCharacter;
        case 260:
            return OnBegin;
        case 261:
            return OnChunk;
        case 262:
            return OnEndWhenIdle;
        default:
            FATAL("CiCli: no handler");
    }
}

const CliRecvTable<cimsg::SERVER_COUNT>& Recv() {
    // Built on first use and kept until exit, because CiCliRecvTable hands out a pointer into it.
    static const CliRecvTable table(cimsg::kServer, HandlerFor);
    return table;
}

}  // namespace

CiCliContext::~CiCliContext() {
    if (player) End(this, false);
    scriptBuffer.Free();
}

void CiCliRegister() {
    CliRegisterModule(CiCliSendTable, CiCliRecvTable, CI_CLI_SLOT, CiCliContextCreate, CiCliContextDestroy);
}

void CiCliUnregister() {
    CliUnregisterModule(CiCliSendTable, CiCliRecvTable);
}

const MsgSendEntry* CiCliSendTable(u32* outCount) {
    *outCount = cimsg::CLIENT_COUNT;
    return cimsg::kClient;
}

const MsgRecvEntry* CiCliRecvTable(u32* outCount) {
    *outCount = cimsg::SERVER_COUNT;
    return Recv().entries;
}

void* CiCliContextCreate() {
    void* block = MemAlloc(sizeof(CiCliContext), MEM_FLAG_ZERO, "CiCliApi", 41);
    // Constructed in place in MemAlloc memory, which is why CiCliContextDestroy calls the
    // destructor itself and then MemFree.
    auto* c = ::new (block) CiCliContext();
    AgRegisterAgentType(CI_AGENT_TYPE, AgentFactory);
    return c;
}

void CiCliContextDestroy(void* context) {
    if (!context) return;
    auto* c = static_cast<CiCliContext*>(context);
    c->~CiCliContext();
    MemFree(c);
}

CiCliContext* CiCliGetContext() {
    return static_cast<CiCliContext*>(CliGetContext(CI_CLI_SLOT, "CiCli: no cinematic context"));
}

u32 CiCliIsPlaying() {
    return CiCliGetContext()->player ? 1 : 0;
}

void CiCliRequestSkip() {
    if (!CiCliGetContext()->player) return;
    const u32 request[] = {102};
    CliSend(cimsg::kClient[0], request);
}

void CiCliUpdate(float* outEye, float* outLookAt, float elapsedSeconds, float* outViewAngle, u32* outFlags) {
    CiCliContext* c = CiCliGetContext();
    ASSERT_MSG(c->player, "CiCliUpdate without a cinematic");
    *outFlags = 0;
    CiCliPlayerAdvance(c->player, elapsedSeconds);
    // Computed before the idle test, so the frame that ends the cinematic still gets its camera;
    // End destroys the player that holds it.
    CiCliPlayerComputeCamera(c->player, outEye, outLookAt, outViewAngle, outFlags);
    if ((c->player->flags & CI_PLAYER_END_WHEN_IDLE) && c->player->commandTrack.empty()) {
        *outFlags |= CI_OUT_ENDED;
        End(c, true);
    }
}

void CiCliResetForMap() {
    CiCliContext* c = CiCliGetContext();
    if (c->player) End(c, false);
    c->scriptBuffer.Free();
    c->cinematicAgent = 0;
}
