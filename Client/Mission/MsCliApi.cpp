// The mission module's context in slot 17: its life cycle, the instance reset, the queries of the map
// instance and the teardown that resets the other modules when the game connection ends.
#include "Client/Mission/MsCliApi.h"

#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Cinematic/CiCliApi.h"
#include "Client/CliFrame.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Client/Trade/TrdCliApi.h"
#include "Net/Session/GcApi.h"
#include "Text/ConstSkill.h"

namespace {

// Owns the life of the mission context, answers queries from it and runs the teardown at the end
// of a game. MsCliRegister hands the create and destroy procedures to the client frame, and the
// queries and setters then reach the context through MsCliGetContext. MsCliResetInstance is shared
// by creation, destruction and teardown, so it has to cope with a fresh context as well as a used
// one. The teardown clears this module first and then calls the resets in g_resets.
void ResetItems() {
    ItemCliContextReset(ItemCliGetContext());
}

// Called from first to last by MsCliTeardown, which skips null entries. MsCliTeardownResets hands
// out a writable pointer to this array, so a changed entry stays in force for later teardowns.
MsCliResetProc g_resets[MS_TEARDOWN_RESETS] = {
    AcctCliOnGameDisconnect, CiCliResetForMap,   CommCliClearSent, PartyCliResetForMap,
    CharCliOnGameDisconnect, ResetItems,         GuildCliClearGuilds, TrdCliReset,
};

// The row of the current map, or null before the first map.
const ConstMission* Row() {
    return ConstMissionFind(MsCliGetContext()->mapId);
}

}  // namespace

void MsCliRegister() {
    CliRegisterModule(MsCliSendTable, MsCliRecvTable, MS_CLI_SLOT, MsCliContextCreate, MsCliContextDestroy);
}

void MsCliUnregister() {
    CliUnregisterModule(MsCliSendTable, MsCliRecvTable);
}

void* MsCliContextCreate() {
    void* block = MemAlloc(sizeof(MsCliContext), MEM_FLAG_ZERO, "MsCliApi", __LINE__);
    // The block is raw memory, so the constructor has to run for the arrays and the progress list.
    // The fields without initialisers must be zero, because the reset below reads travelFlags
    // before it clears them.
    MsCliContext* c = ::new (block) MsCliContext();
    // MsCliResetInstance does not set this field, so it gets its start value here.
    c->lastMapId = MS_MAP_NONE;
    MsCliResetInstance(c);
    return c;
}

void MsCliContextDestroy(void* context) {
    if (!context) return;
    MsCliContext* c = static_cast<MsCliContext*>(context);
    // The reset needs living members, so it comes before the destructor. It also stops a pending
    // reconnect timer. MemFree only releases the block, hence the explicit destructor call.
    MsCliResetInstance(c);
    c->~MsCliContext();
    MemFree(c);
}

MsCliContext* MsCliGetContext() {
    return static_cast<MsCliContext*>(CliGetContext(MS_CLI_SLOT, "MsCli: no mission context"));
}

// Returns the instance fields to their none values. The character id, login name, player number
// and last map are not assigned here; the character name is emptied.
void MsCliResetInstance(MsCliContext* c) {
    // The timer's bit goes with the travel flags, so the timer must not outlive it.
    if (c->travelFlags & MS_TRAVEL_RECONNECT_TIMER) EvtTimerStop(MsCliReconnectTimer, 0);
    c->characterName[0] = 0;
    c->travelFlags = 0;
    c->instanceFlags = 0;
    c->district = -1;
    c->language = MS_LANGUAGE_NONE;
    c->mapId = MS_MAP_NONE;
    c->instanceType = MS_INSTANCE_NONE;
    c->observerRequestMs = 0;
    c->summaryValue = 0;
    c->instanceText.Free();
    MsCliManifestResetInstance(c);
    MsCliResetInstanceGroups(c);
}

MsCliResetProc* MsCliTeardownResets() {
    return g_resets;
}

void MsCliTeardown() {
    MsCliContext* c = MsCliGetContext();
    // The reset below clears this bit, so a second teardown for the same game returns here.
    if (!(c->instanceFlags & MS_INSTANCE_IN_GAME)) return;
    MsCliManifestOnTeardown();
    MsCliResetInstance(c);
    // The instance is already cleared when these run: a reset that asks this module gets
    // MS_MAP_NONE and not in game.
    for (MsCliResetProc reset : g_resets)
        if (reset) reset();
    c->instanceFlags &= ~MS_INSTANCE_IN_GAME;
}

void MsCliRegisterEvents() {
    EvtRegisterHandler(EVT_GROUP_APP, MsCliOnGameEvent, 0);
}

void MsCliUnregisterEvents() {
    EvtUnregisterHandler(EVT_GROUP_APP, MsCliOnGameEvent);
    MsCliTeardown();
    // Comes last because MsCliReconnectTimer writes the record again; a teardown that ran in full
    // has stopped that timer, so a later tick does not bring the record back.
    MsCliDeleteReconnectRecord();
}

// ---- Queries ------------------------------------------------------------------------------------------
u32 MsCliGetMapId() {
    return MsCliGetContext()->mapId;
}
u32 MsCliGetLastMapId() {
    return MsCliGetContext()->lastMapId;
}
u32 MsCliGetInstanceType() {
    return MsCliGetContext()->instanceType;
}
i32 MsCliGetDistrictNumber() {
    return MsCliGetContext()->district;
}
u32 MsCliGetDistrictLanguage() {
    return MsCliGetContext()->language;
}
u32 MsCliGetPlayerNumber() {
    return MsCliGetContext()->playerNumber;
}
// Points into the context, so the text turns empty at the next instance reset. A caller that needs
// it longer must copy it.
const char16_t* MsCliGetCharacterName() {
    return MsCliGetContext()->characterName;
}
const u8* MsCliGetCharacterId() {
    return MsCliGetContext()->characterId;
}
const char16_t* MsCliGetLoginName() {
    return MsCliGetContext()->loginName;
}
u32 MsCliGetSummaryValue() {
    return MsCliGetContext()->summaryValue;
}

// 0 means either a row without flags or no row at all; the caller cannot tell them apart.
u32 MsCliGetMapFlags() {
    const ConstMission* row = Row();
    return row ? row->flags : 0;
}
u32 MsCliGetMapType() {
    const ConstMission* row = Row();
    return row ? row->mapType : 0;
}
u32 MsCliGetMapRegion() {
    const ConstMission* row = Row();
    return row ? row->worldId : 0;
}
bool MsCliIsDeckMap() {
    const ConstMission* row = Row();
    return row && row->chapter == 5;
}

// Asks for the home territory, whereas MsCliTestChatRule uses GcGetTerritory.
bool MsCliIsSeparateTerritory() {
    const i32 home = GcGetHomeTerritory();
    return home == 5 || home == 6;
}

bool MsCliTestChatRule() {
    const MsCliContext* c = MsCliGetContext();
    const u32 type = MsCliGetMapType();
    if (type == 4 || GcGetTerritory() == -2) return true;
    // Reached only when neither map type 4 nor territory -2 has decided. Map type 6 alone is not
    // enough: with MS_INSTANCE_NONE, which is 2, the answer is false.
    return c->instanceType == 1 && ((MsCliGetMapFlags() & 0x40000) || type == 6);
}

bool MsCliIsInGame() {
    return MsCliGetContext()->instanceFlags & MS_INSTANCE_IN_GAME;
}
bool MsCliHasToolAccess() {
    return MsCliGetContext()->instanceFlags & MS_INSTANCE_TOOLS;
}
bool MsCliIsDebugEnabled() {
    return MsCliGetContext()->instanceFlags & MS_INSTANCE_DEBUG;
}
bool MsCliIsObserving() {
    return MsCliGetContext()->instanceFlags & MS_INSTANCE_OBSERVER;
}
bool MsCliIsBuildEditAllowed() {
    return MsCliGetContext()->travelFlags & MS_TRAVEL_BUILD_EDIT;
}
// Either bit is enough, so the answer turns false only once both are clear.
bool MsCliIsConnecting() {
    return MsCliGetContext()->travelFlags & (MS_TRAVEL_CONNECTING | MS_TRAVEL_REQUESTING);
}

void MsCliSetCharacterId(const u8* id16) {
    ASSERT(id16);
    // Copies exactly 16 bytes with no terminator, so the caller must supply at least that many.
    std::memcpy(MsCliGetContext()->characterId, id16, 16);
}
void MsCliSetCharacterName(const char16_t* name) {
    ASSERT(name);
    // 20 is the size of characterName in char16_t units, as 64 is for loginName below; each number
    // must change together with its field.
    StrCopy(MsCliGetContext()->characterName, name, 20);
}
void MsCliSetLoginName(const char16_t* name) {
    ASSERT(name);
    StrCopy(MsCliGetContext()->loginName, name, 64);
}
