// The client modules and the world's drawing as the game view reaches them.
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Game/Compass/Compass.h"
#include "Game/Map/GmMapWindow.h"
#include "Client/Cinematic/CiCliApi.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Client/Trade/TrdCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/SndApi.h"
#include "Game/Camera/GmCam.h"
#include "Game/Camera/GmWalk.h"
#include "Game/GmPerson.h"
#include "Game/GmWindows.h"
#include "Game/Labels/AtApi.h"
#include "Game/Skill/GmCtlSkListContext.h"
#include "Game/View/GmHeroNotice.h"
#include "Game/View/GmView.h"
#include "Game/View/GmViewInternal.h"
#include "Game/View/GmViewShell.h"
#include "Net/Download/DnFront.h"
#include "Net/Session/GcApi.h"
#include "Os/InInstall.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"
#include "Ui/UiApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Text/TextApi.h"

namespace {

constexpr float GMH_UP[3] = {0, 0, -1};
// The item module's bag of the auxiliary inventory.
constexpr i32 GMH_AUX_BAG = 6;
// The agent views' name-label flag that flag preference 59 turns on.
constexpr u32 GMH_LABEL_MASK_B = 4096;
// GmhPrepareBar asks for slots 0 to 7.
constexpr u32 GMH_BAR_SLOTS = 8;

// Null selects GMH_DEFAULT, so the view works without any set-up. The pointer is borrowed, never
// owned.
const GmViewHost* s_gmhHost = nullptr;

// An archive file id as the two-character name the sound and cursor calls take.
void GmhFileName(u32 id, char16_t out[3]) {
    // Ids count from 1. The offset of 256 keeps both characters away from zero, so the name cannot
    // end early. Id 1 gives 256, 256; id 65280 gives 65535, 256; id 65281 carries over to 256,
    // 257.
    out[0] = static_cast<char16_t>((id - 1) % 65280 + 256);
    out[1] = static_cast<char16_t>((id - 1) / 65280 + 256);
    out[2] = 0;
}


bool GmhCinematic() { return CiCliIsPlaying() != 0; }
// The view may open before the inventory arrives: no inventory, no bag.
bool GmhAuxBag() { return ItemCliHasInventory() && ItemCliGetBagId(GMH_AUX_BAG) != 0; }
bool GmhNoActionFlags(u32) { return false; }
bool GmhTrade() { return TrdCliIsBusy(); }
// An unknown item reads as an item without flags, so callers need no check of their own.
u32 GmhItemFlags(u32 item) {
    const ItemCliItemInfo* info = ItemCliGetItemInfo(item);
    return info ? info->m_itemFlags : 0;
}
bool GmhItemInBag(u32 item) { return ItemCliGetItemInfo(item) && ItemCliGetItemBag(item) != ITEM_BAG_NONE; }
// Sends nothing: the request ends in the log and the item stays where it is. GmhNoGoldDrop does
// the same for gold.
void GmhNoDrop(u32 item, u32 quantity) {
    LogPrintA(1, "GmView: no drop request for item %u x %u", item, quantity);
}
void GmhNoGoldDrop(u32 amount) { LogPrintA(1, "GmView: no drop request for %u gold", amount); }
void GmhPost(u32 channel, u32 text, u32 number) {
    CommCliPostText(channel, TextMakeArgs(text, TEXT_ARG_NUM1, number, TEXT_ARG_END));
}
// The cursor carries the enumeration from one active hero to the next and has to start at 0.
void GmhHeroNotices(bool atCreation) {
    u32 cursor = 0;
    while (const CharCliHero* hero = CharCliHeroEnumActive(&cursor)) GmViewHeroNotices(*hero, atCreation);
}
// The call sets selection and hover together, so the current selection is handed back to leave it
// as it was.
void GmhSetHovered(u32 agent) { AvSelectSet(AvGetSelectedAgent(), agent); }
void GmhPump() { DnPump(); }
// Reads the three preferences once, when the view starts; a later change of them does not come
// through here. The icon overlays loaded at the end are given back by GmhStop, so the two calls
// belong in pairs.
void GmhStart(bool /*observing*/) {
    AvSetAutoTargetHostile(PrGetFlag(57) != 0);
    AvSetAutoTargetNearby(PrGetFlag(58) != 0);
    AvManagerSetLabelMaskB(PrGetFlag(59) ? GMH_LABEL_MASK_B : 0);
    if (!FrameIsInterfaceShown()) AvOverlaysHide();
    UiIconOverlaysLoad();
}
void GmhStop() {
    UiIconOverlaysRelease();
    UiIconCachesClear();
}
void GmhObserverCamera() { CharCliRequest36(0); }
void GmhMapUpdate(const float* eye, const float* target, float dt, float* dir) {
    MapUpdate(eye, target, dt, GMH_UP, dir);
}
void GmhViewChanged(const float* eye, const float* dir) {
    ModelViewChanged(eye[0], eye[1], eye[2], dir[0], dir[1], dir[2]);
}
// The call also reports a first index and a count. The view has no use for them, so they end here
// and the models come back through the array.
void GmhCollect(Array<HandleRecord*>* models, float dt) {
    u32 first = 0, count = 0;
    AvCollectModels(models, &first, dt, &count);
}
void GmhReflection(const Array<HandleRecord*>* extra, float dt) {
    // A missing list and an empty one are passed on alike, as a count of 0 with a null pointer, so
    // Data is not asked of an empty array.
    MapDrawReflection(extra ? extra->Count() : 0, extra && extra->Count() ? extra->Data() : nullptr, dt);
}
// The drawing has two results: the clear value is returned and the colour goes out through the
// pointer. GmhPostProc takes both as plain values.
u32 GmhMapDraw(Array<HandleRecord*>* models, Array<HandleRecord*>* lights, float dt, u32* color) {
    u32 clear = 0;
    MapDraw(models, lights, dt, &clear, color);
    return clear;
}
void GmhFlush() { GrDeviceFlush(nullptr); }
void GmhPostProc(Array<HandleRecord*>* models, Array<HandleRecord*>* lights, u32 clear, u32 color) {
    // The colour is passed by the address of this function's own parameter, which lasts just for
    // the call.
    PostProcDraw(models, lights, clear, &color);
}
u32 GmhProfile() { return GrDeviceGetProfile(nullptr); }
void GmhSound(u32 file, u32 flags) {
    char16_t name[3];
    GmhFileName(file, name);
    SndPlay(name, flags);
}
void GmhCursor(u32 view, u32 file) {
    // File 0 has to be caught before the name is made: it means the default cursor, and
    // GmhFileName starts at id 1.
    if (!file) {
        FrameClearCursor(view);
        return;
    }
    char16_t name[3];
    GmhFileName(file, name);
    FrameSetCursorImage(view, name, nullptr);
}
u32 GmhRandom() { return RandomNext(); }
// Player numbers come from the server: those past the character module's range have no record.
constexpr u32 GMH_PLAYER_LIMIT = 0x0FFFFFFF;
u32 GmhPartyWord(u32 player) {
    return player <= GMH_PLAYER_LIMIT ? CharCliSheetWord(CharCliGetPlayerRecord(player), 1) : 0;
}

// Unknown skills (server data) have no picture to prepare.
void GmhPrepareBar(u32 agent) {
    if (!agent) return;
    for (u32 slot = 0; slot < GMH_BAR_SLOTS; ++slot) {
        // Both start at 0, so a slot that the call leaves untouched counts as empty and is
        // skipped. The second value is required by the call and not used here.
        u32 skill = 0, copy = 0;
        CharCliGetSkillbarSlot(agent, slot, &skill, &copy);
        if (skill && ConstSkillFind(skill)) GmApiSkillImageCacheLookup(UiGetSkillImageFile(skill));
    }
}
void GmhPrepareSkillImages() {
    // A view made without the shell's Game frame has no cache to fill.
    if (!GmApiSkillImageCacheHeld()) return;
    GmhPrepareBar(CharCliGetControlledAgentId());
    u32 cursor = 0;
    while (const CharCliHero* hero = CharCliHeroEnumActive(&cursor)) GmhPrepareBar(hero->agentId);
}
bool GmhBattleParty() { return PartyCliIsBattleParty() != 0; }
// Any answer other than the two confirmations is sent as a cancel, so an unexpected value cannot
// confirm a salvage.
void GmhSalvage(u32 answer) {
    if (answer == GMVIEW_SALVAGE_CONFIRM) ItemCliConfirmSalvage();
    else if (answer == GMVIEW_SALVAGE_CONFIRM_SECOND) ItemCliSendSignal123();
    else ItemCliSendSignal124();
}

// The entries are matched to GmViewHost by position alone. A new member must be added at the same
// place in both. Neighbours often share a signature, so two swapped entries would still compile
// and call the wrong module.
constexpr GmViewHost GMH_DEFAULT = {
    MsCliGetMapId, MsCliGetInstanceType, MsCliGetMapFlags, MsCliIsObserving, MsCliIsDeckMap,
    MsCliGetDistrictNumber, MsCliGetDistrictLanguage, InGetTerritory, GmhCinematic, MsCliHasToolAccess,
    GmhAuxBag, CharCliGetControlledAgentId, MsCliGetPlayerNumber, ItemCliGetGoldCharacter, ItemCliGetItemQuantity, GmhNoActionFlags,
    GmhTrade, GmhNoDrop, GmhNoGoldDrop, GuildCliGetCounters, GmhPost, GmhHeroNotices,
    AvGetAgentAtPoint, AvGetViewType, AvGetCharRelation, AvAgentHasView, GmhSetHovered,
    AvQueryAgents, GmhStart, GmhStop, GmhObserverCamera,
    GmhPump, TextPump, TextReleaseScratch, GcFlushConnections, GmCamUpdate, AvSetCamera, AtStep, GmPersonStep,
    GmWalkUpdate, AvUpdate, ModelAdvanceClock, GmhMapUpdate, GmhViewChanged, GmhCollect, ModelViewPush,
    GmhReflection, ModelViewPop, GmhMapDraw, GmhFlush, GmhPostProc, GmhProfile, GmhSound, GmhCursor, GmhRandom, TimeGetMs,
    AvGetCharPlayerNumber, GmhPartyWord, GmhPrepareSkillImages, GmhSalvage,
    GmhBattleParty, MsCliGetTeamCount, GmhItemFlags, GmhItemInBag,
    GmSkListContextRefreshAll, GmSkListContextRefreshAttribute, GmSkListContextRefreshAgent,
};

// Nothing in the world: an outpost of map 877 with no agent, item, sound or drawing.
GmViewHost GmhQuiet() {
    // Starts from the default table, so a member that is not replaced below still calls its
    // module. That holds for guildCounters, releaseScratch and random, and for itemHasActionFlags,
    // which answers false anyway. A new member of GmViewHost needs a line here to be quiet.
    GmViewHost h = GMH_DEFAULT;
    h.mapId = [] { return 877u; };
    h.instanceType = [] { return 0u; };
    h.mapFlags = [] { return 0u; };
    h.observing = [] { return false; };
    h.deckMap = [] { return false; };
    h.districtNumber = [] { return 0; };
    h.districtLanguage = [] { return 0u; };
    h.territory = [] { return -1; };
    h.cinematicPlaying = [] { return false; };
    h.instanceFlag2 = [] { return false; };
    h.hasAuxiliaryBag = [] { return false; };
    h.controlledAgent = [] { return 0u; };
    h.playerNumber = [] { return 0u; };
    h.gold = [] { return 0u; };
    h.itemQuantity = [](u32) { return 0u; };
    h.tradeInProgress = [] { return false; };
    h.dropItem = [](u32, u32) {};
    h.dropGold = [](u32) {};
    h.postNotice = [](u32, u32, u32) {};
    h.heroNotices = [](bool) {};
    h.agentAtPoint = [](u32, const float*) { return 0u; };
    h.viewType = [](u32) { return 0u; };
    h.charRelation = [](u32) { return 0u; };
    h.agentHasView = [](u32) { return false; };
    h.setHovered = [](u32) {};
    h.queryAgents = [](u32, Array<u32>*) {};
    h.startServices = [](bool) {};
    h.stopServices = [] {};
    h.sendObserverCamera = [] {};
    h.downloadPump = [] {};
    h.textPump = [](u32) {};
    h.flushConnections = [] {};
    // Writes none of its outputs: eye, target and field of view keep what the caller put there, so
    // they must be set beforehand. The same goes for the direction of mapUpdate and the colour of
    // mapDraw.
    h.cameraUpdate = [](float, float*, float*, float*) {};
    h.agentsSetCamera = [](const float*, const float*) {};
    h.labelsStep = [] {};
    h.personStep = [] {};
    h.walkUpdate = [](float) {};
    h.agentsUpdate = [](float) {};
    h.modelAdvance = [](float) {};
    h.mapUpdate = [](const float*, const float*, float, float*) {};
    h.modelViewChanged = [](const float*, const float*) {};
    h.agentsCollect = [](Array<HandleRecord*>*, float) {};
    h.modelViewPush = [] {};
    h.mapDrawReflection = [](const Array<HandleRecord*>*, float) {};
    h.modelViewPop = [] {};
    h.mapDraw = [](Array<HandleRecord*>*, Array<HandleRecord*>*, float, u32*) { return 0u; };
    h.deviceFlush = [] {};
    h.postProcDraw = [](Array<HandleRecord*>*, Array<HandleRecord*>*, u32, u32) {};
    h.deviceProfile = [] { return 1u; };
    h.playSound = [](u32, u32) {};
    h.setCursor = [](u32, u32) {};
    // The clock stands still at 0, so no time passes between two readings.
    h.nowMs = [] { return 0u; };
    h.agentPlayer = [](u32) { return 0u; };
    h.playerPartyWord = [](u32) { return 0u; };
    h.prepareSkillImages = [] {};
    h.salvage = [](u32) {};
    h.battleParty = [] { return false; };
    h.extraPartyLimit = [] { return 0u; };
    h.itemFlags = [](u32) { return 0u; };
    h.itemInBag = [](u32) { return false; };
    h.skillListsRefreshAll = [] {};
    h.skillListsRefreshAttribute = [](u32, u32) {};
    h.skillListsRefreshAgent = [](u32) {};
    return h;
}
// Built while the program starts. GMH_DEFAULT is a compile-time constant and therefore complete
// before this copy is taken.
const GmViewHost GMH_QUIET = GmhQuiet();

}  // namespace

// Shares one pointer with GmViewSetHostForTest, so the later call wins: switching quiet on or off
// also drops a fake that a test had set.
void GmViewSetQuietForTest(bool on) {
    s_gmhHost = on ? &GMH_QUIET : nullptr;
    // The compass of a quiet view meets no character, party or map module either.
    static const CompassHost quietCompass = CompassQuietHost();
    // The compass gets the address of a function static, which stays valid after this call
    // returns.
    CompassSetHostForTest(on ? &quietCompass : nullptr);
    GmMapWindowSetQuietForTest(on);
}

const GmViewHost& GmViewDefaultHost() { return GMH_DEFAULT; }
// The choice is made on every call. A reference kept across a change of host would go on naming
// the old table.
const GmViewHost& GmViewGetHost() { return s_gmhHost ? *s_gmhHost : GMH_DEFAULT; }
// Keeps the pointer without copying the table, so the host must outlive its use; set null before
// it goes away.
void GmViewSetHostForTest(const GmViewHost* host) { s_gmhHost = host; }
