// Shared inside the game view's library only.
#pragma once
#include "Base/rtl/Array.h"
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
};
inline constexpr u32 GMVIEW_SALVAGE_CANCEL = 0;
inline constexpr u32 GMVIEW_SALVAGE_CONFIRM = 1;
inline constexpr u32 GMVIEW_SALVAGE_CONFIRM_SECOND = 2;
const GmViewHost& GmViewDefaultHost();
const GmViewHost& GmViewGetHost();
// Null restores the default.
void GmViewSetHostForTest(const GmViewHost* host);
