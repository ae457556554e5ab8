// The damage monitor: the HUD list of the skills that have just hurt the player's character, one
// entry per skill with its icon, name and hit count, ageing out after a few seconds. The character
// views announce each loss of health as a UI message.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

u32 GmDmgMonitorProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmDmgMonitorEntryProc(const FrameMsg* msg, uptr value, uptr out);

// {damage points, skill id}
inline constexpr u32 GM_UI_DAMAGE_TAKEN = 0x1000000b;

// Entry messages; the creation record is a set-up record.
enum : u32 {
    GM_DMGENTRY_RESET = 64,        // hit count 1, count label hidden
    GM_DMGENTRY_GET_ELAPSED = 65,  // out: float*
    GM_DMGENTRY_GET_RECORD = 66,   // out: GmDmgRecord*
    GM_DMGENTRY_COUNT_UP = 67,
    GM_DMGENTRY_SET_UP = 68,  // value: const GmDmgRecord*
};
struct GmDmgRecord {
    u32 damage;
    u32 skill;
};

enum : u32 {
    GM_DMGMONITOR_LIST = 0,
    GM_DMGENTRY_ICON = 0,
    GM_DMGENTRY_NAME = 1,
    GM_DMGENTRY_COUNT = 2,
};
inline constexpr float GM_DMGENTRY_AGE = 4.75f;
inline constexpr float GM_DMGENTRY_FADE = 0.25f;

// What the entries read of the world around them.
struct GmDmgMonitorWorld {
    void (*noteSkill)(u32 skill);  // the help guide's recent skills
    bool (*observing)();
    u32 (*characterHealthFlags)();  // 0x10: the character is down
    u32 (*mouseOverFrame)();
};
void GmDmgMonitorSetWorldForTest(const GmDmgMonitorWorld* world);  // null: the game's
inline constexpr u32 GM_DMG_HEALTH_DOWN = 0x10;

// How many entries a monitor of height h keeps with text height t.
u32 GmDmgMonitorCapacity(float height, float textHeight);

// Tests: an entry's state.
struct GmDmgEntryState {
    float elapsed;
    u32 count;
    u32 damage;
    u32 skill;
    u32 right;  // on the right-hand side of the screen
};
GmDmgEntryState GmDmgEntryStateOf(u32 entry);
