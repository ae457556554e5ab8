// The skill list: the control every skill-choosing window uses. Its owner fills it with entries
// {skill, flags}; it sorts them into collapsible groups by one of eight grouping modes, shows them
// as large icons, small icons or detail rows, keeps a skill card for the selected entry below the
// groups, and asks its owner before a drag. Grouping and display modes are preferences, so every open
// list follows a pick made in any of them; which groups are expanded comes from the skill list context.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Skill/GmCtlSkCard.h"
#include "Text/TextApi.h"

u32 GmCtlSkListProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkListGroupProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmCtlSkListEntryProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmSkListMenuProc(const FrameMsg* msg, uptr value, uptr out);
u32 GmSkListMenuEntryProc(const FrameMsg* msg, uptr value, uptr out);

// An entry: the skill and its GM_SKENTRY_* flags.
struct GmSkListEntry {
    u32 skill;
    u32 flags;
};

// ---- List ---------------------------------------------------------------------------------------------
enum : u32 {
    CTL_SKLIST_CLEAR = 64,
    CTL_SKLIST_ADD = 65,            // value: const GmSkListEntry*
    CTL_SKLIST_REMOVE = 66,         // value: skill
    CTL_SKLIST_IS_EMPTY = 67,       // out: u32*
    CTL_SKLIST_GET_SELECTION = 68,  // out: GmSkListEntry*, zeros when none
    CTL_SKLIST_COUNT = 69,          // value: skill; out: u32*
    CTL_SKLIST_SELECT_SKILL = 70,   // value: skill
    CTL_SKLIST_SET_AGENT = 71,      // value: agent
    CTL_SKLIST_SET_FILTER = 72,     // value: filter word
    CTL_SKLIST_SET_CONTEXT = 73,    // value: context key 0..5
    CTL_SKLIST_SET_CAPTION = 74,    // value: coded string
};
// Style: no card, and entries ignore the selected state.
inline constexpr u32 GM_SKLIST_STYLE_PLAIN = 1024;
// Children.
enum : u32 {
    GM_SKLIST_VIEW = 0,
    GM_SKLIST_VARIANT_MENU = 1,
    GM_SKLIST_GROUPING_MENU = 2,
    GM_SKLIST_DISPLAY_MENU = 3,
    GM_SKLIST_CARD = 4,
    GM_SKLIST_CAPTION = 5,
};
// Notifications to the owner: 6 the drag icon size and 7 may drag (as the card's), 8 the selection
// changed (data: const GmSkListEntry*, zeros when cleared).
inline constexpr u32 GM_SKLIST_NOTIFY_SELECTION = 8;
inline constexpr u32 GM_SKLIST_GROUPING_MODES = 8;
inline constexpr u32 GM_SKLIST_DISPLAY_MODES = 3;
// Copies of one skill an owner may add (a skill bar's size): more are logged and dropped.
inline constexpr u32 GM_SKLIST_MAX_COPIES = 8;
// Card height, the gap above it and the view height below which the card is left out.
inline constexpr float GM_SKLIST_CARD_HEIGHT = 145;
inline constexpr float GM_SKLIST_CARD_GAP = 3;
inline constexpr float GM_SKLIST_VIEW_LEAST = 60;

// Skill pool settings, broadcast when a variant is picked: {SealedSeed, SealedCount, SealedC0..C4, v}.
inline constexpr u32 GM_UI_SKILL_POOL = 0x1000018D;
struct GmSkillPoolMsg {
    u32 words[8];
};

// What a grouping mode makes of a skill for the list's agent.
using GmSkListCompareProc = CtlFrameListSortProc;
struct GmSkListGroupInfo {
    u32 key;            // the group's id in the view
    u32 category;       // the groups' first sort value
    const TextWord* header;  // coded, in the text scratch pool; null for none
    GmSkListCompareProc compare;
};
using GmSkListGroupingProc = void (*)(const ConstSkill* skill, u32 agent, GmSkListGroupInfo* out);
// The grouping function of a mode 0..7.
GmSkListGroupingProc GmSkListGroupingFor(u32 mode);
// The entries' name comparison: non-zero when entry a's decoded name sorts after b's.
u32 GmSkListCompareNames(u32 a, u32 b);
// The groups' order: by category, then by header text.
u32 GmSkListCompareGroups(u32 a, u32 b);
// Whether the filter pass hides an entry; nothing is hidden.
bool GmSkListFilterHides(u32 filter, const GmSkListEntry* entry, u32 agent);

// Menu entries of a mode: icon number, label and tooltip.
struct GmSkListMenuItem {
    u32 icon;
    u32 label;
    u32 tip;
};
GmSkListMenuItem GmSkListGroupingItem(u32 mode);
GmSkListMenuItem GmSkListDisplayItem(u32 mode);
GmSkListMenuItem GmSkListVariantItem(u32 value);

// ---- Groups and entries ---------------------------------------------------------------------------------
struct GmSkListGroupParam {
    u32 category;
    const TextWord* header;  // coded or null; the group keeps a copy
    GmSkListCompareProc compare;
};
enum : u32 {
    CTL_SKGROUP_CLEAR_SELECTION = 64,
    CTL_SKGROUP_SELECT_FIRST = 65,
    CTL_SKGROUP_ADD = 66,              // value: const GmSkListEntry*
    CTL_SKGROUP_REMOVE = 67,           // value: skill
    CTL_SKGROUP_IS_EMPTY = 68,         // out: u32*
    CTL_SKGROUP_GET_HEADER_TEXT = 69,  // out: Array<char16_t>*
    CTL_SKGROUP_GET_SELECTION = 70,    // out: GmSkListEntry*
    CTL_SKGROUP_COUNT = 71,            // value: skill; out: u32*
    CTL_SKGROUP_COLLECT = 72,          // value: Array<GmSkListEntry>*
    CTL_SKGROUP_GET_CATEGORY = 73,     // out: u32*
    CTL_SKGROUP_SELECT_SKILL = 74,     // value: skill
    CTL_SKGROUP_SET_AGENT = 75,        // value: agent
    CTL_SKGROUP_SET_DISPLAY = 76,      // value: display mode 0..2
    CTL_SKGROUP_SET_EXPANDED = 77,     // value: 0 or 1
};
enum : u32 {
    GM_SKGROUP_HEADER = 0,
    GM_SKGROUP_LIST = 1,
};
// Notifications of a group to the view: 7 select me, 8 selection cleared, 9 drag size and 10 may drag
// (the entry's data), 11 toggle me, 12 re-sort me, 13 an entry was selected (data: GmSkListEntry*).
enum : u32 {
    GM_SKGROUP_NOTIFY_SELECT = 7,
    GM_SKGROUP_NOTIFY_CLEARED = 8,
    GM_SKGROUP_NOTIFY_DRAG_SIZE = 9,
    GM_SKGROUP_NOTIFY_MAY_DRAG = 10,
    GM_SKGROUP_NOTIFY_TOGGLE = 11,
    GM_SKGROUP_NOTIFY_RESORT = 12,
    GM_SKGROUP_NOTIFY_SELECTED = 13,
};
inline constexpr u32 GM_TEXT_GROUP_HEADER = 59833;
inline constexpr float GM_SKGROUP_INDENT = 10;
// Entry ids pack the skill and its copy number.
inline constexpr u32 GM_SKENTRY_COPY_STEP = 8192;
inline constexpr u32 GM_SKENTRY_PART_MAX = 0xFFFF;

enum : u32 {
    CTL_SKENTRY_DESELECT = 64,
    CTL_SKENTRY_SELECT = 65,
    CTL_SKENTRY_GET_NAME = 66,    // out: Array<char16_t>*
    CTL_SKENTRY_GET_RECORD = 67,  // out: GmSkListEntry*
    CTL_SKENTRY_SET_AGENT = 68,   // value: agent
    CTL_SKENTRY_SET_DISPLAY = 69, // value: display mode 0..2
};
enum : u32 {
    GM_SKENTRY_SELECTION = 0,
    GM_SKENTRY_IMAGE = 1,
    GM_SKENTRY_COST = 2,
    GM_SKENTRY_ACTIVATION = 3,
    GM_SKENTRY_RECHARGE = 4,
    GM_SKENTRY_SPECIAL = 5,
    GM_SKENTRY_NAME = 6,
    GM_SKENTRY_TAG = 7,
};
// Entry notifications: 7 select me, 8 drag size, 9 may drag, 10 re-sort me.
enum : u32 {
    GM_SKENTRY_NOTIFY_SELECT = 7,
    GM_SKENTRY_NOTIFY_DRAG_SIZE = 8,
    GM_SKENTRY_NOTIFY_MAY_DRAG = 9,
    GM_SKENTRY_NOTIFY_RESORT = 10,
};
enum : u32 {
    GM_SKLIST_DISPLAY_LARGE = 0,
    GM_SKLIST_DISPLAY_SMALL = 1,
    GM_SKLIST_DISPLAY_ROWS = 2,
    GM_SKLIST_DISPLAY_NONE = 3,
};
inline constexpr float GM_SKENTRY_LARGE = 84;
inline constexpr float GM_SKENTRY_SMALL = 44;
inline constexpr float GM_SKENTRY_ROW = 26;
inline constexpr float GM_SKENTRY_COLUMN = 35;
inline constexpr u32 GM_SKENTRY_ELITE_COLOUR = 0xFFE6B932;
inline constexpr u32 GM_TEXT_NAME_WITH_TAG = 31485;

// The id of copy n of a skill.
u32 GmSkListEntryId(u32 skill, u32 copy);
// The grid of display modes 0 and 1 (installed on a group's entry list).
void GmSkListGridLayout(const Array<u32>* children, const FrameLayoutMsg* layout);
void GmSkListGridMeasure(const Array<u32>* children, FrameMeasure* measure);

// ---- Menus ----------------------------------------------------------------------------------------------
enum : u32 {
    GM_SKMENU_KIND_NONE = 0,
    GM_SKMENU_KIND_GROUPING = 3,
    GM_SKMENU_KIND_DISPLAY = 4,
    GM_SKMENU_KIND_VARIANT = 5,
};
enum : u32 {
    CTL_SKMENU_SET_GROUPING = 66,  // value: mode
    CTL_SKMENU_SET_DISPLAY = 67,   // value: mode
    CTL_SKMENU_SET_VARIANT = 68,   // value: 0
    CTL_SKMENU_GET_CURRENT = 69,   // out: GmSkListMenuItem* (tests)
};
// Menu notifications: 8 a grouping mode was picked, 9 a display mode or a variant.
enum : u32 {
    GM_SKMENU_NOTIFY_GROUPING = 8,
    GM_SKMENU_NOTIFY_PICK = 9,
};
inline constexpr u32 GM_SKMENU_DROP = 0;
inline constexpr u32 GM_SKMENU_ICONS = 17;
// The first icon cell of icon i (0..16); the disabled cell of icon i (0..4).
u32 GmSkListMenuIconCell(u32 icon);
u32 GmSkListMenuDisabledCell(u32 icon);
// Tests: the menu art lists (null while the entry procedure is not registered).
HandleRecord* GmSkListMenuArtForTest(u32 list);

// ---- Tests --------------------------------------------------------------------------------------------
struct GmCtlSkListState {
    u32 agent;
    u32 filter;
    u32 contextKey;
    u32 grouping;
    u32 display;
    u32 filterPasses;
};
GmCtlSkListState GmCtlSkListStateOf(u32 frame);
struct GmCtlSkGroupState {
    u32 count;
    u32 expanded;
    u32 category;
    u32 display;
    u32 agent;
};
GmCtlSkGroupState GmCtlSkGroupStateOf(u32 frame);
struct GmCtlSkEntryState {
    u32 skill;
    u32 flags;
    u32 agent;
    u32 display;
    u32 selected;
};
GmCtlSkEntryState GmCtlSkEntryStateOf(u32 frame);
// The view's group list of a skill list.
u32 GmCtlSkListGroups(u32 list);
