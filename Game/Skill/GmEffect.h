// The effect monitor: a grid of square icons that shows what affects one agent (the skill effects on
// it, or in the upkeep variant the buffs it maintains on others), with three status icons fed by the
// character module. Icons are child frames found again by their child id; they are kept in sort
// groups, pop in through an effect floater, blink as their effect runs out, carry a tooltip and send
// call requests when clicked with the call key held. The monitor keeps no effect data of its own: it
// reads the character module and sends its requests there.
#pragma once
#include "Base/rtl/Types.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/Frame/FrApi.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"

u32 GmEffectProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmEffectIconProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmEffectUpkeepIconProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmEffectMapStatusIconProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmEffectCounterIconProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmEffectPercentIconProc(const FrameMsg* msg, uptr value, uptr out);

// Monitor styles.
enum : u32 {
    GM_EFFECT_STYLE_FILL = 0x400,         // measure answers the offered size
    GM_EFFECT_STYLE_UPKEEP = 0x800,       // the buffs the agent maintains
    GM_EFFECT_STYLE_SMALL_ICONS = 0x1000, // icons made with style 0x700 (they carry 0x400)
};
inline constexpr u32 GM_EFFECT_ICON_STYLE = 0x300;
inline constexpr u32 GM_EFFECT_ICON_STYLE_SMALL = 0x700;
inline constexpr float GM_EFFECT_ICON_SIZE = 52.0f;

// Monitor messages.
enum : u32 {
    GM_EFFECT_SET_AGENT = 64,      // value: agent id (0 none)
    GM_EFFECT_SET_ICON_SIZE = 65,  // value: const float*
};
// Messages every icon takes, and the effect icon's buff record.
enum : u32 {
    GM_EFFECT_ICON_POP_IN = 64,
    GM_EFFECT_ICON_PLACE = 65,     // value: placement flags
    GM_EFFECT_ICON_ADD_BUFF = 66,  // effect icon; value: const CharCliBuff*
};
// What icons tell the monitor.
enum : u32 {
    GM_EFFECT_NOTIFY_ACTIVATE = 6,
    GM_EFFECT_NOTIFY_GONE = 7,
};

// Child ids: what an icon shows is its identity. Ids from GM_EFFECT_CHILD_END up are no icons.
enum : u32 {
    GM_EFFECT_CHILD_MAP_STATUS = 1,
    GM_EFFECT_CHILD_VALUE = 2,
    GM_EFFECT_CHILD_PERCENT = 3,
    GM_EFFECT_CHILD_SKILL = 4,          // + skill id
    GM_EFFECT_CHILD_BUFF = 0x1000004,   // + buff id
    GM_EFFECT_CHILD_END = 0x2000004,
};
// Buff ids at or above this cannot name an upkeep icon.
inline constexpr u32 GM_EFFECT_BUFF_LIMIT = GM_EFFECT_CHILD_END - GM_EFFECT_CHILD_BUFF;
// An icon's user word holds its sort group; this one is "not sorted yet" and the last.
inline constexpr u32 GM_EFFECT_UNSORTED = 14;
// Skill 1912 shows as the map status icon.
inline constexpr u32 GM_EFFECT_MAP_STATUS_SKILL = 1912;

// Placement flags (y grows upward).
enum : u32 {
    GM_EFFECT_PLACE_RIGHT = 0x1,  // the centre is at or right of the screen's vertical middle
    GM_EFFECT_PLACE_LOW = 0x2,    // the centre is below the screen's horizontal middle
    GM_EFFECT_PLACE_TALL = 0x4,   // taller than wide
};

// Child ids inside the icons: the image, and the pop-in floater while it plays.
enum : u32 {
    GM_EFFECT_ICON_IMAGE = 0,     // effect icon
    GM_EFFECT_ICON_FLOATER = 1,   // effect icon
    GM_EFFECT_UPKEEP_FLOATER = 0,
    GM_EFFECT_UPKEEP_IMAGE = 1,
    GM_EFFECT_STATUS_FLOATER = 0,  // the three status icons
    GM_EFFECT_STATUS_IMAGE = 1,
    GM_EFFECT_STATUS_BAR = 2,      // map status icon
    GM_EFFECT_STATUS_LABEL = 3,    // map status icon (the value and percent icons: 2)
};
inline constexpr u32 GM_EFFECT_COUNTER_LABEL = 2;

// Creation records.
struct GmEffectIconParam {
    u32 agent;
    u32 skill;
};
struct GmEffectUpkeepParam {
    u32 agent;
    CharCliBuffSource buff;
};
// The upkeep tooltip's record.
struct GmUpkeepInfoParam {
    u32 buffId;  // not read by the tip
    u32 skill;
    u32 agent;
};

// The grid: cell m = max(1, min(w, h, icon size)); the measured size of n icons.
float GmEffectCell(float width, float height, float iconSize);
void GmEffectMeasureGrid(float width, float height, float iconSize, u32 count, float out[2]);
// Where icon `index` of the grid goes (its bottom-left corner) under the placement flags.
void GmEffectGridSlot(float width, float height, float iconSize, u32 flags, u32 index, float out[2]);
// The tooltip anchor of the placement flags.
void GmEffectTipAnchor(u32 flags, u32* anchor, u32* placement);
// The sort group of an icon's child id (skill types by their table; 14 when none fits).
u32 GmEffectSortGroup(u32 childId);
// The blink schedule: the first blink of a timer of r seconds, and the next after one at `at`.
float GmEffectFirstBlink(float remaining);
float GmEffectNextBlink(float duration, float at);
// The map status of the current map with the counter A, and whether the map is one whose progress
// decides it (type 5 or 6); the text of its tooltip.
bool GmEffectMapState(u32 map, u32 counterA, bool* progressMap);
const TextWord* GmEffectMapStatusTip(u32 map, u32 counterA, u32 counterB);

// What the monitor reads and sends; tests replace parts of it (null restores the game's own). The
// game's own entries read nothing where the client modules keep no state.
struct GmEffectWorld {
    const ConstSkill* (*skill)(u32 id);  // null for an id that names no skill
    u32 (*controlledAgent)();
    u32 (*mapId)();
    const ConstMission* (*mission)(u32 map);  // null past the table
    const CharCliBuff* (*buffTarget)(u32 agent, u32* cursor);
    const CharCliBuffSource* (*buffSource)(u32 agent, u32* cursor);
    u32 (*statusValue)(u32 agent);
    u32 (*statusPercent)(u32 agent);  // 100 neutral
    u32 (*counterA)();
    u32 (*counterB)();
    u32 (*progressBits)(u32 map);  // 2 x (bit in set 3) + (bit in set 4)
    const TextWord* (*agentName)(u32 agent);
    bool (*hasView)(u32 agent);
    u32 (*viewType)(u32 agent);
    void (*select)(u32 agent);
    bool (*callKeyHeld)();
    i32 (*prefFlag)(u32 id);
    void (*noteSkill)(u32 skill);  // the help guide's recent skills
    u32 (*nowMs)();
    // Requests.
    void (*callEffect)(u32 agent, u32 skill);
    void (*callBuff)(u32 agent, u32 buffId);
    void (*dropBuff)(u32 buffId);
    void (*sendCall)(u32 kind, u32 id);
};
void GmEffectSetWorldForTest(const GmEffectWorld* world);
const GmEffectWorld& GmEffectWorldNow();
const GmEffectWorld& GmEffectGameWorld();

// UI messages the monitor and its icons follow and send.
enum : u32 {
    GM_UI_EFFECT_VALUE = 0x10000046,    // {agent, value}
    GM_UI_EFFECT_PERCENT = 0x10000047,  // {agent, value}
    GM_UI_BUFF_ADDED = 0x10000055,      // CharCliBuffAddedMsg
    GM_UI_BUFF_CHANGED = 0x10000056,    // {buff id, level key, duration bits}
    GM_UI_BUFF_REMOVED = 0x10000057,    // the buff id
    GM_UI_UPKEEP_ADDED = 0x10000062,    // CharCliBuffSourceAddedMsg
    GM_UI_UPKEEP_REMOVED = 0x10000063,  // {agent, buff id}
    GM_UI_STATUS_COUNTERS = 0x1000006c, // {B, A}
    GM_UI_STATUS_PROGRESS = 0x10000152,
    GM_UI_SELECT_AGENT = 0x100000b0,    // {6 or 7, agent}
    GM_UI_PREF_FLAG = 0x1000013d,       // {flag, value}
};
inline constexpr u32 GM_EFFECT_PREF_NO_TIPS = 51;

// Tests: an effect icon's state and the tooltip text of a status icon.
struct GmEffectInstance {
    u32 buffId;
    u32 caster;
    u32 levelKey;
};
struct GmEffectIconState {
    u32 instances;
    GmEffectInstance instance[8];  // the first eight
    u32 shownLevel;
    float longest;
    float elapsed;
    float duration;
    float nextBlink;
    u32 placement;
};
GmEffectIconState GmEffectIconStateOf(u32 icon);
const TextWord* GmEffectStatusTipOf(u32 icon);
