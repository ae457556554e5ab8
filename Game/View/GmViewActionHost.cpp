// The client modules as the view's keys, core actions and UI messages reach them.
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Friend/FriendCliApi.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Client/Trade/TrdCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Model/ModelApi.h"
#include "Game/Camera/GmWalk.h"
#include "Game/GmKeys.h"
#include "Game/Items/GmItems.h"
#include "Game/View/GmContext.h"
#include "Game/View/GmHeroCommander.h"
#include "Ui/Controls/UiCtl.h"
#include "Game/View/GmViewInternal.h"

namespace {

// Adapts the client modules and the engine to one table of function pointers, so that the view's
// keys, clicks and UI messages call through GmViewActions() instead of naming the modules. The
// small functions above the table bridge differences in signature, turn a missing item, agent or
// record into 0 or nullptr, and switch on message numbers where one entry serves several requests.
// Modules whose signature already fits stand in the table directly. GmViewActions() picks between
// this table and a replacement installed through the test setter.
constexpr u32 GMA_DEAD = 0x10;
constexpr u32 GMA_WIELD_SLOT = 0;

u32 GmaControlled() { return CharCliGetControlledAgentId(); }
bool GmaExists() { return GmaControlled() != 0; }
// Requires a view before reading the state flags, so a controlled agent that has an id but is not
// yet in the world counts as not alive.
bool GmaAlive() {
    const u32 a = GmaControlled();
    return a && AvAgentHasView(a) && !(AvGetCharStateFlags(a) & GMA_DEAD);
}
void GmaPostText(u32 channel, const char16_t* coded) { CommCliPostText(channel, coded); }
void GmaSendChat(const char16_t* line) { CommCliSendChat(line, 0); }
// Any way other than nearest or next falls through to the previous target.
u32 GmaSelect(u32 way, u32 mask) {
    return way == GMVIEW_SELECT_NEAREST ? AvTargetNearest(mask) : way == GMVIEW_SELECT_NEXT ? AvTargetNext(mask) : AvTargetPrevious(mask);
}
// Agents that are not characters give 0, so a caller testing the dead bit sees items and gadgets
// as not dead.
u32 GmaStateFlags(u32 a) { return AvIsCharacter(a) ? AvGetCharStateFlags(a) : 0; }
bool GmaPlayerChar(u32 a) { return AvIsCharacter(a) && AvIsCharPlayer(a); }
bool GmaRecordFlag(u32) { return false; }
void GmaPosition(u32 a, float* out) { AvGetAgentPosition(out, a); }
u32 GmaAgentPlayer(u32 a) { return AvIsCharacter(a) ? AvGetCharPlayerNumber(a) : 0; }
// Maps the number of a core action's request to its module call. Request 55 takes no call
// argument, so the call word is dropped there and the caller must announce the call separately. An
// unknown number is logged and nothing is sent.
void GmaCore(u32 message, u32 agent, u32 call) {
    switch (message) {
        case 42: CharCliRequest42(agent, call); return;
        case 55: CharCliRequest55(agent); return;
        case 61: CharCliRequest61(agent, call); return;
        case 67: CharCliRequest67(agent, call); return;
        case 85: CharCliRequest85(agent, call); return;
        default: LogPrintA(2, "GmView: no core request %u", message); return;
    }
}
// Request 44 carries no value, so whatever is passed with it is ignored.
void GmaRequest(u32 message, u32 value) {
    switch (message) {
        case 44: CharCliRequest44(); return;
        case 70: CharCliRequest70(value); return;
        case 72: CharCliRequest72(value); return;
        case 77: CharCliRequest77(value); return;
        default: LogPrintA(2, "GmView: no request %u", message); return;
    }
}
void GmaWalkTo(const float* p) { GmWalkCoreMove(p[0], p[1], 0, 0); }
// Gives 0 for an empty slot as well as for an item without info, which makes a test for the weapon
// bit fail in both cases.
u32 GmaWielded() {
    const u32 item = ItemCliGetEquippedItem(0, GMA_WIELD_SLOT, nullptr);
    const ItemCliItemInfo* info = item ? ItemCliGetItemInfo(item) : nullptr;
    return info ? info->m_itemFlags : 0;
}
bool GmaBundle() { return false; }
u32 GmaFileWord(u32 item) {
    const ItemCliItemInfo* info = ItemCliGetItemInfo(item);
    return info ? info->m_fileId : 0;
}
u32 GmaInfoFlags(u32 item) {
    const ItemCliItemInfo* info = ItemCliGetItemInfo(item);
    return info ? info->m_itemFlags : 0;
}
u32 GmaKitKind() { return 0; }
// Fills kinds and ids in parallel, in the order players, henchmen, heroes, minions, and returns
// the count. Kind 0 carries a player number and kind 1 an agent id, so an id means nothing without
// its kind. The index n runs on through all four loops, so cap limits the whole list and a party
// larger than that is cut from the end.
u32 GmaParty(u32* kinds, u32* ids, u32 cap) {
    u32 n = 0;
    for (u32 i = 0; i < PartyCliGetPartyPlayerCount(0) && n < cap; ++i, ++n) {
        kinds[n] = 0;
        ids[n] = PartyCliGetPartyPlayer(0, i)->playerNumber;
    }
    for (u32 i = 0; i < PartyCliGetPartyHenchmanCount(0) && n < cap; ++i, ++n) {
        kinds[n] = 1;
        ids[n] = PartyCliGetPartyHenchman(0, i)->agentId;
    }
    for (u32 i = 0; i < PartyCliGetPartyHeroCount(0) && n < cap; ++i, ++n) {
        kinds[n] = 1;
        ids[n] = PartyCliGetPartyHero(0, i)->agentId;
    }
    for (u32 i = 0; i < PartyCliGetPartyMinionCount(0) && n < cap; ++i, ++n) {
        kinds[n] = 1;
        ids[n] = *PartyCliGetPartyMinion(0, i);
    }
    return n;
}
u32 GmaPartyTarget() { return 0; }
// Goes from slot to hero id to agent; an empty slot gives 0.
u32 GmaHeroInSlot(u32 slot) {
    const GmHeroCommandEntry* e = GmHeroCommanderFindSlot(slot);
    return e ? GmHeroCommanderAgentOf(e->heroId) : 0;
}
// Walks the pet list until the owner matches. The guard ends the walk after 1024 steps even if the
// enumeration keeps reporting pets; no match gives 0.
u32 GmaPet(u32 agent) {
    u32 cursor = 0;
    CharCliPet pet{};
    for (u32 guard = 0; guard < 1024 && CharCliEnumPets(&cursor, &pet); ++guard)
        if (pet.ownerId == agent) return pet.agentId;
    return 0;
}
void GmaHeroSkill(u32, u32, bool, bool) {}
// The name is read through the player's agent, so a player without an agent, or whose agent has no
// name yet, is silently not added. The same name serves for both name arguments.
void GmaFriend(u32 player, u32 kind) {
    const u32 agent = CharCliGetPlayerAgentId(player);
    const char16_t* name = agent ? CharCliGetAgentName(agent) : nullptr;
    if (name) FriendCliAdd(name, name, kind);
}
void GmaTradeCancel() { TrdCliCancel(); }
// The depth is reduced to a yes or no: 0.5 passes false and 1.0 passes true, so values between do
// not give points in between.
bool GmaViewToWorld(float x, float y, float depth, float* out) {
    Vec3 v{};
    GrTransViewToWorld(&v, depth >= 1.0f, x, y);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    return true;
}
bool GmaPickProp(const float* o, const float* d, u32* prop) {
    // Starts at the pick range and is handed over by address; whatever the pick leaves in it is
    // dropped, since callers only want the prop.
    float distance = MAP_PICK_RANGE;
    return MapPickPropIndex(o, d, &distance, prop) != 0;
}
u32 GmaPropFileId(u32) { return 0; }
// Keys other than K and O all end at the model switch, so the caller must filter keys before
// coming here.
void GmaDevSwitch(u32 key) {
    switch (key) {
        case 'K': MapTogglePathTexture(); return;
        case 'O': MapToggleOccluderPlanes(); return;
        default: ModelToggleDebugSwitch(); return;
    }
}
void GmaSaveLog() { AvSaveLog(u"AvError.log"); }
// Packs the bytes with red lowest: {0x11, 0x22, 0x33, 0x44} becomes 0x44332211. Each byte is
// widened to u32 first because shifting a promoted int left by 24 could run into its sign bit.
void GmaDebugColour(const u8* rgba) { MapTogglePathDebug(rgba[0] | (u32{rgba[1]} << 8) | (u32{rgba[2]} << 16) | (u32{rgba[3]} << 24)); }
u32 GmaDetail() { return MapGetDetailPref(MAP_DETAIL_DRAW); }
void GmaSetDetail(u32 v) {
    MapSetDetailPref(MAP_DETAIL_DRAW, v);
    // Storing the preference and applying it are separate calls; the new detail is applied here,
    // after it is stored.
    MapApplyDetailPrefs();
}
bool GmaPostProc() { return PostProcIsEnabled() != 0; }
bool GmaPvp() { return false; }
const char16_t* GmaItemName(u32 item) { return ItemCliGetItemName(item, 0, 0); }
u32 GmaItemAt(u32, u32) { return 0; }
const char16_t* GmaAgentName(u32 agent) { return CharCliGetAgentName(agent); }
const char16_t* GmaQuestName(u32 quest) {
    // Starts zeroed, so a lookup that fills in nothing ends as nullptr, just as an empty name
    // does.
    CharCliQuestInfo info{};
    CharCliGetQuestInfo(quest, &info);
    return info.name && info.name[0] ? info.name : nullptr;
}
// The advert's character name, cut to its field.
const char16_t* GmaAdvertName(u32 advert) {
    // One buffer shared by all calls: the returned pointer shows the latest advert's name, so a
    // caller that needs two names must copy the first.
    static char16_t name[21];
    const PartySearchAdvert* a = PartyCliGetSearchEntry(advert);
    if (!a) return nullptr;
    StrCopy(name, a->characterName, 21);
    return name[0] ? name : nullptr;
}
// On a null entry both outputs stay as they were, so callers must test the result before reading
// them.
bool GmaFriendNames(const void* entry, const char16_t** name, const char16_t** display) {
    if (!entry) return false;
    const FriendEntry* e = static_cast<const FriendEntry*>(entry);
    *name = FriendGetName(e);
    *display = FriendGetDisplayName(e);
    return true;
}
bool GmaGuildMemberNames(const char16_t* name, const char16_t** display, const char16_t** related) {
    // Both outputs point into these shared buffers and change with the next successful lookup.
    // When the member is not found the outputs are left unset.
    static char16_t d[21], r[21];
    const GuildMember* m = GuildCliMemberFind(name);
    if (!m) return false;
    StrCopy(d, m->displayName, 21);
    StrCopy(r, m->relatedName, 21);
    *display = d;
    *related = r;
    return true;
}
void GmaRefreshHeroCommands() { GmHeroCommanderSync(); }
void GmaDropHeroCommand(u32 hero) { GmHeroCommanderRemove(hero); }

// The entries are matched to the struct's members by position alone. Neighbours such as
// GmaFileWord and GmaInfoFlags have the same signature, so swapping them would compile and
// misroute calls; a new member needs its entry at the same place here.
const GmViewActionHost GMA_DEFAULT = {
    MsCliIsDebugEnabled, GmaPostText, GmaSendChat, AvGetCurrentTarget, AvSetSelectedAgent, GmaSelect,
    AvManagerSetLabelMaskA, AvManagerSetLabelMaskB, GmaStateFlags, AvIsCharacter, GmaPlayerChar, GmaRecordFlag,
    GmaPosition, GmaAgentPlayer, CharCliGetPlayerAgentId, GmaAlive, GmaExists, GmaCore, CharCliSendCall, GmaRequest,
    CharCliReportPosition, CharCliDropBundle, GmaWalkTo, GmaWielded, GmaBundle, ItemCliItemExists, GmaFileWord,
    GmaInfoFlags, GmaKitKind, ItemCliConfirmSalvage, GmItemEquipForAgent, GmaParty, GmaPartyTarget, GmaHeroInSlot,
    GmaPet, GmaHeroSkill, GmSkUseSkillbarSlot, GmaFriend, GmaTradeCancel, GmModifierKeyHeld, GmaViewToWorld,
    GmaPickProp, GmaPropFileId, MapGetPropModelFileName, GmaDevSwitch, GmaSaveLog, GmaDebugColour, GmaDetail,
    GmaSetDetail, GmaPostProc, GmaPvp, GmaItemName, ItemCliGetItemBag, GmaItemAt, GmaAgentName,
    GmaQuestName, GmaAdvertName, GmaFriendNames, GmaGuildMemberNames, GuildCliGetPlayerName, UiForgetItemIcon,
    GmaRefreshHeroCommands, GmaDropHeroCommand,
};
// Null means the default table is in use.
const GmViewActionHost* s_actions = nullptr;

}  // namespace

const GmViewActionHost& GmViewDefaultActionHost() { return GMA_DEFAULT; }
const GmViewActionHost& GmViewActions() { return s_actions ? *s_actions : GMA_DEFAULT; }
// Keeps only the pointer, so the host must outlive its use; passing nullptr goes back to the
// default table.
void GmViewSetActionHostForTest(const GmViewActionHost* host) { s_actions = host; }
