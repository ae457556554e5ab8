// Shared inside the game view's library only.
#pragma once
#include "Base/rtl/Array.h"
#include "Engine/Frame/FrApi.h"
#include "Game/View/GmApi.h"

struct HandleRecord;

// Keeps a call for GmViewTakeCallsForTest.
void GmViewRecordCall(GmViewCall call, u32 kind);

// The views made and ended so far and the last creation parameter (GmViewShellRecordForTest).
struct GmViewShellRecord;
GmViewShellRecord GmViewRecordOfView();
void GmViewResetRecordOfView();

// Instance types of the mission module.
inline constexpr u32 GM_INSTANCE_OUTPOST = 0;  // outpost or town
inline constexpr u32 GM_INSTANCE_COMBAT = 1;

// Used by the registry.
void GmViewNoteTrade(u32 nowMs);
void GmViewOpenStopObserving(u32 view);
void GmViewToggleParty(u32 view);

// What the view asks of the client modules and hands to the world's drawing. The default calls the
// modules; tests put fakes in its place.
struct GmViewHost {
    // Mission, character and item state.
    u32 (*mapId)();
    u32 (*instanceType)();
    u32 (*mapFlags)();
    bool (*observing)();
    bool (*deckMap)();
    i32 (*districtNumber)();
    u32 (*districtLanguage)();
    i32 (*territory)();
    bool (*cinematicPlaying)();
    bool (*instanceFlag2)();      // the instance flag that lets all three modifiers follow a character
    bool (*hasAuxiliaryBag)();    // bag 6
    u32 (*controlledAgent)();
    u32 (*playerNumber)();
    u32 (*gold)();
    u32 (*itemQuantity)(u32 item);  // 0: no such item
    bool (*itemHasActionFlags)(u32 item);
    bool (*tradeInProgress)();      // a trade window is open and reports a trade under way
    void (*dropItem)(u32 item, u32 quantity);
    void (*dropGold)(u32 amount);
    void (*guildCounters)(u32 out3[3]);
    void (*postNotice)(u32 channel, u32 text, u32 number);
    void (*heroNotices)(bool atCreation);
    // Agent views.
    u32 (*agentAtPoint)(u32 mask, const float* point2);
    u32 (*viewType)(u32 agent);
    u32 (*charRelation)(u32 agent);
    bool (*agentHasView)(u32 agent);
    void (*setHovered)(u32 agent);
    void (*queryAgents)(u32 mask, Array<u32>* ids);
    // Set-up and tear-down of the services the view starts (selection, label mask, icon overlays).
    void (*startServices)(bool observing);
    void (*stopServices)();
    void (*sendObserverCamera)();  // game message 36 {36, 0}
    // The frame's steps.
    void (*downloadPump)();
    void (*textPump)(u32 ms);
    void (*releaseScratch)();
    void (*flushConnections)();
    void (*cameraUpdate)(float dt, float* eye3, float* target3, float* fov);
    void (*agentsSetCamera)(const float* eye3, const float* target3);
    void (*labelsStep)();
    void (*personStep)();
    void (*walkUpdate)(float dt);
    void (*agentsUpdate)(float dt);
    void (*modelAdvance)(float dt);
    void (*mapUpdate)(const float* eye3, const float* target3, float dt, float* viewDir3);
    void (*modelViewChanged)(const float* eye3, const float* dir3);
    void (*agentsCollect)(Array<HandleRecord*>* models, float dt);
    void (*modelViewPush)();
    void (*mapDrawReflection)(const Array<HandleRecord*>* extra, float dt);
    void (*modelViewPop)();
    u32 (*mapDraw)(Array<HandleRecord*>* models, Array<HandleRecord*>* lights, float dt, u32* color);
    void (*deviceFlush)();
    void (*postProcDraw)(Array<HandleRecord*>* models, Array<HandleRecord*>* lights, u32 clear, u32 color);
    u32 (*deviceProfile)();
    void (*playSound)(u32 file, u32 flags);
    void (*setCursor)(u32 view, u32 file);  // 0: the default cursor
    u32 (*random)();
    u32 (*nowMs)();
    // Party labels: the player an agent belongs to (0: none) and the player record's word that
    // decides between the member entry and the count.
    u32 (*agentPlayer)(u32 agent);
    u32 (*playerPartyWord)(u32 player);
    // Looks the skill images of the controlled character's and the active heroes' bars up in the
    // shared image cache, so the bars open without a load.
    void (*prepareSkillImages)();
    // The answer to a salvage confirmation: GMVIEW_SALVAGE_*.
    void (*salvage)(u32 answer);
    // The party module: whether the own party is a battle party, and how many further party windows
    // an observer may open (one per team the mission module reports).
    bool (*battleParty)();
    u32 (*extraPartyLimit)();
    // A dragged item's flag word (0 for no such item) and whether it sits in a bag slot.
    u32 (*itemFlags)(u32 item);
    bool (*itemInBag)(u32 item);
    // The skill list context follows the agents' attribute points: every agent of the player when
    // the view starts, one attribute on the character module's attribute messages, and one agent
    // when the party names the player's hero.
    void (*skillListsRefreshAll)();
    void (*skillListsRefreshAttribute)(u32 agent, u32 attribute);
    void (*skillListsRefreshAgent)(u32 agent);
};
inline constexpr u32 GMVIEW_SALVAGE_CANCEL = 0;
inline constexpr u32 GMVIEW_SALVAGE_CONFIRM = 1;
inline constexpr u32 GMVIEW_SALVAGE_CONFIRM_SECOND = 2;
const GmViewHost& GmViewDefaultHost();
const GmViewHost& GmViewGetHost();
// Null restores the default.
void GmViewSetHostForTest(const GmViewHost* host);

// A yes/no message dialog (buttons texts 25 and 26) as child id; its yes is notification 11.
u32 GmViewQuestion(u32 view, u32 id, const char16_t* text);
// A child of the view, noted in the step trace.
u32 GmViewCreateChild(u32 view, u32 style, u32 id, FrameProc proc, uptr param, const char16_t* name, i32 layer);

// The view's state that its keys, core actions and UI messages share (GmView.cpp keeps it).
u32& GmViewFlagsRef();
i32& GmViewPresetRef();
u32& GmViewInteractionAgentRef();
float& GmViewAttackClicksRef();
float* GmViewMouseRef();

// What the keys, core actions and UI messages ask of the client modules. The default calls the
// modules; tests put fakes in its place.
struct GmViewActionHost {
    bool (*debugEnabled)();
    void (*postText)(u32 channel, const char16_t* coded);
    void (*sendChat)(const char16_t* line);
    u32 (*currentTarget)();
    void (*selectAgent)(u32 agent);
    u32 (*selectByCategory)(u32 way, u32 mask);  // GMVIEW_SELECT_*
    void (*setLabelMaskA)(u32 mask);
    void (*setLabelMaskB)(u32 mask);
    u32 (*stateFlags)(u32 agent);       // character state flags, 0 for other agents
    bool (*isCharacter)(u32 agent);
    bool (*isPlayerCharacter)(u32 agent);
    bool (*charRecordFlag)(u32 agent);  // the character record's flag 0x10
    void (*agentPosition)(u32 agent, float* out3);
    u32 (*agentPlayer)(u32 agent);
    u32 (*playerAgent)(u32 player);
    bool (*controlledAlive)();
    bool (*controlledExists)();
    // Game messages of the core actions and clicks.
    void (*coreRequest)(u32 message, u32 agent, u32 call);
    void (*sendCall)(u32 kind, u32 id);
    void (*request)(u32 message, u32 value);  // 44 (no value), 70, 72, 77
    void (*stopMove)();
    void (*dropBundle)();
    void (*walkTo)(const float* position3);
    // Items: the wielded item's info flags (0 with none), whether a bundle is carried, an item's info
    // file word and flags, the salvage kit's kind, and the item module's confirmation.
    u32 (*wieldedInfoFlags)();
    bool (*carriesBundle)();
    bool (*itemExists)(u32 item);
    u32 (*itemFileWord)(u32 item);
    u32 (*itemInfoFlags)(u32 item);
    u32 (*salvageKitKind)();
    void (*confirmSalvage)();
    void (*itemEquip)(u32 item, u32 slotWord);
    // Party: members in party order as {kind 0 player / 1 agent, id}; the party's target.
    u32 (*partyMembers)(u32* kinds, u32* ids, u32 capacity);
    u32 (*partyTarget)();
    // The hero in command slot s (0 none) and its pet; the controlled agent's pet.
    u32 (*heroInSlot)(u32 slot);
    u32 (*petOf)(u32 agent);
    void (*heroSkill)(u32 hero, u32 slot, bool infoOnly, bool combat);
    void (*useSkill)(u32 agent, u32 slot);
    void (*friendAdd)(u32 player, u32 kind);
    void (*tradeCancel)();
    bool (*modifierHeld)(u32 action);
    // Developer: the prop under a view ray, its file id and name; renderer, model and map switches.
    bool (*viewToWorld)(float x, float y, float depth, float* out3);
    bool (*pickProp)(const float* origin3, const float* dir3, u32* prop);
    u32 (*propFileId)(u32 prop);
    const char16_t* (*propFileName)(u32 prop);
    void (*devSwitch)(u32 key);
    void (*saveAgentLog)();
    void (*mapDebugColour)(const u8* rgba);
    u32 (*mapDetailPref)();
    void (*setMapDetailPref)(u32 value);
    bool (*postProcEnabled)();
    bool (*pvpCharacter)();
    const char16_t* (*itemName)(u32 item);  // coded, null when none
    u32 (*itemBag)(u32 item);               // the bag index holding the item
    u32 (*itemAt)(u32 bag, u32 slot);       // 0 when empty
    const char16_t* (*agentName)(u32 agent);  // coded, null without a name
    // What the UI messages name by id or entry: a quest's name, a party search advert's character
    // name, a friend entry's two names, a guild member's further names and the local player's name in
    // the guild (plain texts, null when unknown); an item's cached icon dropped; the hero command
    // table rebuilt from the party's heroes, or one hero dropped from it.
    const char16_t* (*questName)(u32 quest);
    const char16_t* (*advertName)(u32 advert);
    bool (*friendNames)(const void* entry, const char16_t** name, const char16_t** displayName);
    bool (*guildMemberNames)(const char16_t* name, const char16_t** displayName, const char16_t** relatedName);
    const char16_t* (*guildPlayerName)();
    void (*forgetItemIcon)(u32 item);
    void (*refreshHeroCommands)();
    void (*dropHeroCommand)(u32 hero);
};
const GmViewActionHost& GmViewDefaultActionHost();
const GmViewActionHost& GmViewActions();
void GmViewSetActionHostForTest(const GmViewActionHost* host);  // null restores the default

enum : u32 { GMVIEW_SELECT_NEAREST = 0, GMVIEW_SELECT_NEXT = 1, GMVIEW_SELECT_PREVIOUS = 2 };
// Flags of the view that its keys keep.
enum : u32 {
    GMVIEW_SKILL_TEXTS = 0x4,
    GMVIEW_HELD_NAMES_OTHER = 0x4000,  // action 137
    GMVIEW_HELD_NAMES_FOES = 0x8000,   // action 148
    GMVIEW_HELD_SELECT_ONLY = 0x10000, // action 208
    GMVIEW_QUICK_TOGGLE = 0x20000,
};
// Applies post-processing preset p (0..8) at strength s; false for a preset or strength refused.
bool GmViewApplyPreset(u32 preset, float strength);
void GmViewPostProcOff();
// The agent views' name-label masks from the held keys (GmViewUpdateNameLabels).
void GmViewUpdateNameLabels(bool force);
u32 GmViewCategoryMask(u32 heldBits, bool forSelection);
bool GmViewExamineMode();
void GmViewSetExamineMode(bool on);
void GmViewResetKeysForTest();
