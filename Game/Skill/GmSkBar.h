// The skill bar: the eight slots of one agent's skill bar, each a skill image that shows the slot's
// state, used by click, built by dragging skills onto it, between its slots and off it. The bar keeps
// no skill data: it reads the character module and sends its requests there.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Skill/GmCtlSkImage.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"

u32 GmSkBarProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmSkBarSlotProc(const FrameMsg* msg, uptr value, uptr out);

// Bar styles.
enum : u32 {
    GM_SKBAR_STYLE_TIPS = 0x400,       // tooltips even while flag preference 52 hides them
    GM_SKBAR_STYLE_DECK_LINK = 0x800,  // a click asks for the deck builder; dimmed while one is open
    GM_SKBAR_STYLE_USABLE = 0x1000,    // a click in combat uses the slot; slots show their key
    GM_SKBAR_STYLE_BACKGROUND = 0x2000,
    GM_SKBAR_STYLE_ONE_ROW = 0x4000,
    GM_SKBAR_SLOT_STYLES = GM_SKBAR_STYLE_TIPS | GM_SKBAR_STYLE_DECK_LINK | GM_SKBAR_STYLE_USABLE,
};

// Bar and slot messages.
enum : u32 {
    GM_SKBAR_GET_CELL = 64,    // bar: out float[2], the content size of slot 0
    GM_SKBAR_SET_AGENT = 65,   // bar: value agent id
    GM_SKSLOT_SET_AGENT = 64,  // slot: value agent id
    GM_SKSLOT_SET_PLACE = 65,  // slot: value const GmSkBarPlace*
};
inline constexpr u32 GM_SKBAR_IMAGE_CHILD = 2;
inline constexpr u32 GM_SKBAR_COVER_CHILD = 0;
inline constexpr u32 GM_SKBAR_DRAG_KIND = 8;
inline constexpr u32 GM_SKBAR_FROM_OUTSIDE = 8;

struct GmSkBarPlace {
    i32 orientation;  // 0..3
    i32 unlocked;     // 0..1
};
// The record a skill drag carries.
struct GmSkDrag {
    u32 skill;
    u32 agent;
    u32 slot;  // 0..7, or 8 from outside a bar
};
// The record of the skill tooltip.
struct GmTipSkillParam {
    u32 skill;  // not 0
    u32 hints;  // bit 0 a hero slot enabled, bit 1 a hero slot disabled
    u32 mode;   // 0 rank from the agent, 1 the whole range, 2 the rank below
    u32 agent;
    u32 rank;
};
u32 GmTipSkillProc(const FrameMsg* msg, uptr value, uptr out);
// Class query (code 4) of a control derived from the tooltip control.
void GmSetBaseProcTip(uptr query);
// The tooltip's description text (what child 11 shows).
const TextWord* GmTipSkillDescription(const GmTipSkillParam* p);
// The rank 0..15 that governs a skill's numbers for an agent.
u32 GmSkGetSkillRank(u32 skill, u32 agent);

struct GmSkBarGrid {
    u32 columns;
    u32 rows;
    float cell;
};
GmSkBarGrid GmSkBarLayoutGrid(float width, float height, u32 style);
// 0 lower half, 1 left half, 2 right half, 3 upper half.
i32 GmSkBarOrientation(const FrameRectMsg* rect);

struct GmSkBarBackgroundDesc {
    u32 art;  // file id with 0x01 in the top byte
    const char16_t* path;
    float size[2];
    float margins[4];  // left, bottom, right, top
    u32 tipAnchor;
    u32 tipPlacement;
    float tipOffset[2];
    u32 mirror;  // bit 0 horizontal, bit 1 vertical
};
// Record unlocked * 4 + orientation.
const GmSkBarBackgroundDesc* GmSkBarBackground(u32 index);

// The slot's recharge pair from the milliseconds left and the skill record.
GmCtlSkTimes GmSkBarRechargeTimes(u32 leftMs, const ConstSkill* skill);

// Places skill s on slot n of the agent's bar (never 0, never the skill already there).
void GmSkBarPlaceSkill(u32 agent, u32 slot, u32 skill);

// Availability on the current map; skill 0 is available.
bool GmSkIsSkillAvailable(u32 skill);

// What the bar and the skill helpers read and send; tests replace it (null restores the game's own).
struct GmSkWorld {
    const ConstSkill* (*skill)(u32 id);  // null for an id that names no skill
    u32 (*controlledAgent)();
    u32 (*instanceType)();  // 1 combat
    u32 (*mapId)();
    const ConstMission* (*mission)(u32 map);
    bool (*isHero)(u32 agent);
    u32 (*primaryProfession)(u32 agent);
    void (*slot)(u32 agent, u32 slot, u32* skill, u32* copy);
    u32 (*charge)(u32 agent, u32 slot);
    u32 (*disabled)(u32 agent, u32 slot);
    u32 (*pending)(u32 agent, u32 slot);
    u32 (*active)(u32 agent, u32 slot);
    u32 (*rechargeLeft)(u32 agent, u32 slot);
    u32 (*knownCopies)(u32 skill);
    bool (*unlocked)(u32 skill);
    i32 (*prefFlag)(u32 id);
    u32 (*prefNumber)(u32 id);
    bool (*modifierHeld)(u32 action);
    u32 (*selected)();
    u32 (*hovered)();
    u32 (*currentTarget)();
    void (*setSelected)(u32 agent);
    bool (*hasView)(u32 agent);
    bool (*validTarget)(u32 targetType, u32 agent);
    // Requests.
    void (*setSlot)(u32 agent, u32 slot, u32 skill, u32 copy);
    void (*swap)(u32 agent, u32 a, u32 b);
    void (*heroToggle)(u32 agent, u32 slot);
    void (*heroUse)(u32 agent, u32 slot, u32 target);
    void (*heroCancel)(u32 agent, u32 slot);
    void (*sendCall)(u32 kind, u32 id);
    void (*useSkill)(u32 agent, u32 slot, u32 target, u32 extra);
    void (*postText)(u32 channel, const TextWord* text);
    // Rank sources: the agent's attribute rank (false without a record), the titles that are set,
    // a title's words and a tier's words (false without a record).
    bool (*attributeRank)(u32 agent, u32 attribute, i32* rank);
    u32 (*enumTitles)(u32* cursor);
    bool (*titleWords)(u32 title, u32 words[8]);
    bool (*tierWords)(u32 tier, u32 words[2]);
    // The agent's secondary profession (0 none); worlds without it answer none.
    u32 (*secondaryProfession)(u32 agent);
};
void GmSkSetWorldForTest(const GmSkWorld* world);
const GmSkWorld& GmSkWorldNow();

// UI messages the bar reads and sends.
enum : u32 {
    GM_UI_ADRENALINE_GAINED = 0x10000058,
    GM_UI_ADRENALINE_CHANGED = 0x10000059,
    GM_UI_SLOT_DISABLED = 0x1000005a,
    GM_UI_SKILL_PENDING = 0x1000005b,
    GM_UI_SKILL_ACTIVE = 0x1000005c,
    GM_UI_SKILL_RECHARGE = 0x1000005d,
    GM_UI_SKILLBAR_CHANGED = 0x1000005e,
    GM_UI_FLAG_PREF = 0x1000013d,
    GM_UI_DECK_AGENT = 0x10000189,
    GM_UI_DECK_QUERY = 0x1000018a,
    GM_UI_DECK_TOGGLE = 0x1000018b,
    GM_UI_HINT_TARGET = 0x10000198,
    GM_UI_HERO_KEY_QUERY = 0x10000199,
};
// Records of the slot's UI messages.
struct GmUiAgentFloat {
    u32 agent;
    float value;
};
struct GmUiSlotFlag {
    u32 agent, slot, flag;
};
struct GmUiSkillFlag {
    u32 agent, skill, copy, flag;
};
struct GmUiSkillRecharge {
    u32 agent, skill, copy;
    float full, remaining;
};

// Tests: the slot's key pair, dimmed state and tooltip record.
struct GmSkBarSlotState {
    u32 agent;
    i32 index;
    u32 skill;
    u32 copy;
    u32 dimmed;
    i32 orientation;
    i32 unlocked;
};
GmSkBarSlotState GmSkBarSlotStateOf(u32 slotFrame);

// The end of a drag the control started: its cursor and the cursor frame go.
void GmCtlEndCursorDrag(u32 frame);
