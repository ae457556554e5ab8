// The weapon bar: the player's weapon sets (up to four, each a pair of items) as overlapping square
// slots. The player switches sets by click, key or cycling, drops weapons onto a set and calls a set
// to the party. A set's slot exists while its flag preference (13 + set) is on; the current set is
// drawn full size, the others shrunk to 0.75. The bar keeps no item data: it reads the item module
// and sends its requests through the character module, and shows a selected set at once while the
// request is on its way (the pending set guards against a second request until the item module
// confirms or refuses).
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

u32 GmWeaponBarProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmWeaponBarSlotProc(const FrameMsg* msg, uptr value, uptr out);

// Selects set 0..3 of the bar (another value does nothing).
void GmWeaponBarSelect(u32 bar, u32 set);

inline constexpr u32 GM_WEAPON_SETS = 4;
inline constexpr u32 GM_WEAPON_SLOT_CHILD = 0x10000000;  // + set
inline constexpr u32 GM_WEAPON_PREF_FIRST_SET = 13;     // flag preference of set 0
inline constexpr u32 GM_WEAPON_ACTION_FIRST_SET = 129;  // control action of set 0
inline constexpr float GM_WEAPON_SLOT_SIZE = 52.0f;     // the model's square
inline constexpr float GM_WEAPON_SHRUNK = 0.75f;
inline constexpr u32 GM_WEAPON_DRAG_ITEM = 5;
inline constexpr u32 GM_WEAPON_ACCEPT_ITEM = 6;  // drag-over answer
inline constexpr u32 GM_WEAPON_GLYPH_NONE = 24;

// Bar messages.
enum : u32 {
    GM_WEAPON_BAR_SELECT = 64,  // value: set
    GM_WEAPON_BAR_CYCLE = 65,   // value: not 0 forward, 0 backward
};
// What a slot tells the bar: select my set (argument: the set).
inline constexpr u32 GM_WEAPON_NOTIFY_SELECT = 6;

// UI messages the bar and its slots follow and send.
enum : u32 {
    GM_UI_WEAPON_SET_CURRENT = 0x100000e6,  // {owner, set}
    GM_UI_WEAPON_SET_REFUSED = 0x100000e7,  // {0, ...}
    GM_UI_WEAPON_SET_CHANGED = 0x100000e8,  // {owner, set}
    GM_UI_ITEM_ICON_READY = 0x10000170,     // the item id
    GM_UI_EQUIP_ITEM = 0x1000019b,          // {item, agent}: the game view equips it
};

// The grid of four sets in w x h: columns 1, 2 or 4 nearest the shape, overlapping by a quarter.
struct GmWeaponBarGrid {
    u32 columns;
    u32 rows;
    float cell;
};
GmWeaponBarGrid GmWeaponBarLayoutGrid(float width, float height);
float GmWeaponBarStep(const GmWeaponBarGrid& grid);  // 0.75 cell
// Set i's bottom-left corner in a bar of height h.
void GmWeaponBarSlotPos(const GmWeaponBarGrid& grid, float height, u32 set, float out[2]);
void GmWeaponBarMeasure(const GmWeaponBarGrid& grid, float out[2]);
// The glyph sheet's cell of a key index (0..117) and the cell's texture scale and offset.
u32 GmWeaponBarGlyphCell(u32 keyIndex);
void GmWeaponBarGlyphTransform(u32 cell, float* scale, float offset[2]);
// Whether (x, y) lies strictly inside a slot of w x h drawn at scale s.
bool GmWeaponBarSlotHit(float x, float y, float width, float height, float scale);
// One step of the scale towards 1.0 (current) or 0.75; the model's alpha of a scale.
float GmWeaponBarScaleStep(float scale, bool current, float dt);
float GmWeaponBarAlpha(float scale);

// What the bar reads and sends; tests replace parts of it (null restores the game's own). The game's
// own entries answer nothing where the modules hold no state.
struct GmWeaponBarWorld {
    u32 (*controlledAgent)();
    i32 (*activeSet)();                       // -1 without an inventory
    void (*weaponSet)(u32 set, u32 out[2]);   // {0, 0} without an inventory
    bool (*equippableWeapon)(u32 item);       // a complete item equippable in slot 0 or 1
    u32 (*itemIconFile)(u32 item);            // 0 for an unknown item
    u32 (*bundle)(u32 agent);
    bool (*callKeyHeld)();
    i32 (*prefFlag)(u32 id);
    void (*keyMap)(u32 out[FRAME_KEY_MAP_COUNT]);
    // Requests.
    void (*switchSet)(u32 set);
    void (*dropBundle)();
    void (*callItems)(u32 agent, u32 first, u32 second);
};
void GmWeaponBarSetWorldForTest(const GmWeaponBarWorld* world);
const GmWeaponBarWorld& GmWeaponBarWorldNow();

// Tests: the bar's sets and a slot's state.
struct GmWeaponBarState {
    i32 current;
    i32 pending;
};
GmWeaponBarState GmWeaponBarStateOf(u32 bar);
struct GmWeaponSlotState {
    i32 set;
    u32 current;
    float sizeFactor;
    float scale;
    u32 items[2];
    i32 keyIndex;
    u32 glyphCell;
    u32 animating;
    HandleRecord* model;    // the slot's own reference; null before the first paint
    u32 iconLayers;         // item icons in the model's material
};
GmWeaponSlotState GmWeaponSlotStateOf(u32 slot);
