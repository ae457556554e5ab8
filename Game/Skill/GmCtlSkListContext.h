// The skill list context: which groups of the skill lists are expanded, kept for the whole client
// apart for the controlled character and each active hero, per kind of window (the context key) and
// grouping mode. Lists ask it when they make a group, tell it when the player toggles one, and follow
// its UI message, so every open list of the same agent, context key and mode agrees. It also expands
// an attribute's group of the deck builder when the agent gains points in the attribute, and
// collapses it when the points are gone.
//
// The store is built on first use and lives until exit; the in-game contexts' reset empties it.
// Agents come from UI messages: an agent without a slot (a pet, a hero not yet active, a minion)
// answers the default state, changes nothing and is logged.
#pragma once
#include "Base/rtl/Types.h"

// Slot 0 is the controlled character, slot h + 1 the active hero whose hero id is h.
inline constexpr u32 GM_SKLIST_CONTEXT_SLOTS = 39;
inline constexpr u32 GM_SKLIST_CONTEXT_HEROES = GM_SKLIST_CONTEXT_SLOTS - 1;
inline constexpr u32 GM_SKLIST_NO_SLOT = GM_SKLIST_CONTEXT_SLOTS;

// Context keys: the kind of window a list lives in. Keys 0..4 are stored; 5 reads as expanded.
enum : u32 {
    GM_SKLIST_CONTEXT_CAPTURE = 0,
    GM_SKLIST_CONTEXT_DECK = 1,
    GM_SKLIST_CONTEXT_TOME = 2,
    GM_SKLIST_CONTEXT_VENDOR_A = 3,
    GM_SKLIST_CONTEXT_VENDOR_B = 4,
    GM_SKLIST_CONTEXT_NONE = 5,
};
inline constexpr u32 GM_SKLIST_CONTEXT_KEYS = 5;
inline constexpr u32 GM_SKLIST_CONTEXT_MODES = 8;
// Attribute groups (deck builder, mode 0) start collapsed; every other group starts expanded.
inline constexpr u32 GM_SKLIST_ATTRIBUTE_MODE = 0;
inline constexpr u32 GM_SKLIST_ATTRIBUTE_LAST = 50;

enum : u32 {
    GM_SKLIST_COLLAPSED = 0,
    GM_SKLIST_EXPANDED = 1,
};

// Broadcast whenever a stored state changes; the record is GmSkListStateMsg.
inline constexpr u32 GM_UI_SKLIST_STATE = 0x100001B1;
struct GmSkListStateMsg {
    u32 agent;
    u32 contextKey;
    u32 mode;
    u32 groupKey;
    u32 state;
};

// The group's state: expanded for agent 0 or context key 5, else the stored state or the default.
u32 GmSkListContextGetState(u32 agent, u32 contextKey, u32 mode, u32 groupKey);
// The opposite of the group's current state; context key 0..4.
void GmSkListContextToggle(u32 agent, u32 contextKey, u32 mode, u32 groupKey);
// Follows the agent's points in one attribute (0..50): the deck builder's group of the attribute
// expands when points arrive and collapses when they are gone.
void GmSkListContextRefreshAttribute(u32 agent, u32 attribute);
// Every attribute of the agent, 50 down to 0.
void GmSkListContextRefreshAgent(u32 agent);
// The controlled character (when there is one), then every active hero.
void GmSkListContextRefreshAll();
// Empties every slot: group states and attribute bits.
void GmSkListContextReset();

// Tests: the agent's slot (GM_SKLIST_NO_SLOT without one), a slot's record count, stored state
// (-1 without a record) and attribute words.
u32 GmSkListContextSlotOf(u32 agent);
u32 GmSkListContextRecordCount(u32 slot);
i32 GmSkListContextStoredState(u32 slot, u32 contextKey, u32 mode, u32 groupKey);
u32 GmSkListContextAttributeWords(u32 slot, u32* words, u32 capacity);
