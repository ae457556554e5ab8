// The automated tournament window's frames: the window, its list page with the tournament list,
// rows and detail panel, and the party view (AtnViewParties.cpp) with its party list.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

// UI messages the window hears and sends.
enum : u32 {
    ATN_UI_OPEN_QUESTION = 0x10000184,  // out: u32* the window writes 1 into
    ATN_UI_OPEN_CHANGED = 0x10000186,   // value: const u32[1] {1 created, 0 destroyed}
};
inline constexpr float ATN_REFRESH_SECONDS = 5.0f;
inline constexpr i32 ATN_REFRESH_TIMER = 0;
// Preference number of the view mode (0 matched pairs, 1 by group); flag preferences of the folds.
inline constexpr u32 ATN_PREF_VIEW_MODE = 0;
inline constexpr u32 ATN_PREF_FOLD_ACTIVE = 0, ATN_PREF_FOLD_ALL = 1;

// Window: 64 {tournament id} shows that tournament's parties with Back hidden.
inline constexpr u32 ATN_MAIN_SHOW_TOURNAMENT = 64;
// Children of the window.
inline constexpr u32 ATN_CHILD_PARTY_VIEW = 0, ATN_CHILD_LIST_PAGE = 1;

// Party view messages and notifications.
enum : u32 {
    ATN_VIEW_SHOW_BACK = 64,
    ATN_VIEW_REFRESH = 65,
    ATN_VIEW_SET_PAGE = 66,
    ATN_VIEW_SET_MODE = 67,
    ATN_VIEW_REREAD = 68,
    ATN_VIEW_SET_TOURNAMENT = 69,
};
enum : u32 {
    ATN_VIEW_NOTIFY_BACK = 6,
    ATN_VIEW_NOTIFY_CLOSE = 7,
    ATN_VIEW_NOTIFY_PAGE = 8,
    ATN_VIEW_NOTIFY_MODE = 9,
};
// List page messages and notifications.
enum : u32 {
    ATN_LIST_REBUILD = 64,
    ATN_LIST_MARKERS = 65,
};
enum : u32 {
    ATN_LIST_NOTIFY_CLOSE = 6,
    ATN_LIST_NOTIFY_VIEW = 7,
};
// Children of the list page and of the tournament list.
inline constexpr u32 ATN_LISTPAGE_CLOSE = 0, ATN_LISTPAGE_VIEW = 1, ATN_LISTPAGE_HEADING = 2,
                     ATN_LISTPAGE_LIST = 3;
inline constexpr u32 ATN_TLIST_VIEW = 0, ATN_TLIST_DETAIL = 1;
// Detail panel messages.
enum : u32 {
    ATN_DETAIL_REFRESH = 64,
    ATN_DETAIL_SET = 65,
};
// Tournament row messages.
enum : u32 {
    ATN_ROW_SET_RECORD = 83,  // value: const MsCliTournament*
    ATN_ROW_SET_MARKER = 84,  // value: 0 or 1
};

// Party list messages and children.
enum : u32 {
    ATN_PLIST_REFRESH = 64,
    ATN_PLIST_SET = 65,  // value: const u32[2] {tournament id, page}
    ATN_PLIST_SET_MODE = 66,
};
inline constexpr u32 ATN_PLIST_CHILD_VIEW = 0, ATN_PLIST_CHILD_EMPTY = 1;
// Category group messages.
enum : u32 {
    ATN_GROUP_ADD_ROW = 65,  // value: const AtnPartyRowParam*
    ATN_GROUP_CLEAR = 66,
    ATN_GROUP_SET_CATEGORY = 67,  // value: const u32[2] {category, list state}
};
struct MsCliMatchTeam;
// The record of a party row: its creation parameter and message 64.
struct AtnPartyRowParam {
    u32 category;
    u32 listState;
    u32 shading;
    const MsCliMatchTeam* party;
};
inline constexpr u32 ATN_ROW_SET = 64;
// Header message: 64 {tournament kind}.
inline constexpr u32 ATN_HEADER_SET_KIND = 64;

u32 AtnMainProc(const FrameMsg* msg, uptr value, uptr out);
u32 AtnTournamentListViewProc(const FrameMsg* msg, uptr value, uptr out);
u32 AtnTournamentListProc(const FrameMsg* msg, uptr value, uptr out);
u32 AtnTournamentRowProc(const FrameMsg* msg, uptr value, uptr out);
u32 AtnTournamentDetailProc(const FrameMsg* msg, uptr value, uptr out);
u32 AtnViewPartiesProc(const FrameMsg* msg, uptr value, uptr out);
u32 AtnPartyListProc(const FrameMsg* msg, uptr value, uptr out);
u32 AtnPartyCategoryProc(const FrameMsg* msg, uptr value, uptr out);
u32 AtnPartyRowProc(const FrameMsg* msg, uptr value, uptr out);
u32 AtnPartyHeaderProc(const FrameMsg* msg, uptr value, uptr out);
// The view-mode menu's icons; creation parameter: the icon kind (1..5); message 64 {entry state}.
inline constexpr u32 ATN_MENU_ICON_KIND_GROUPS = 1, ATN_MENU_ICON_KIND_PAIRS = 2;
u32 AtnMenuIconProc(const FrameMsg* msg, uptr value, uptr out);
bool AtnMenuIconsLoadedForTest();
