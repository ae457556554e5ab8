// The feat board: the ranking tables of one feat category in three tabs, asked of the mission module
// (which answers from its copy for 60 s) on every opening message, tab change and every 30 s. Places
// stand in the module's index order; the first three show medals, a place with details a tooltip.
// Categories, tabs and ranks come from the game server: a category above 12 or a tab above 2 is
// ignored (logged), ranks are any number.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

u32 FeatBoardProc(const FrameMsg* msg, uptr value, uptr out);
// A tab's page; created from its tab type 0..2.
u32 FeatPageProc(const FrameMsg* msg, uptr value, uptr out);
// One place; created from a MsCliFeat*.
u32 FeatEntryProc(const FrameMsg* msg, uptr value, uptr out);
// A place's detail tooltip; created from a FeatDetailData*.
u32 FeatDetailProc(const FrameMsg* msg, uptr value, uptr out);

inline constexpr u32 FEAT_CATEGORY_NONE = 13;
inline constexpr u32 FEAT_TABS = 3;
inline constexpr u32 FEAT_TAB_TITLES[FEAT_TABS] = {31715, 31843, 58890};
inline constexpr u32 FEAT_TAB_HEADERS[FEAT_TABS] = {32232, 32233, 58891};
inline constexpr float FEAT_REFRESH_SECONDS = 30;
inline constexpr i32 FEAT_TIMER = 0;
// Board message: out u32*, the current category.
inline constexpr u32 FEAT_BOARD_GET_CATEGORY = 66;
enum : u32 {
    FEAT_BOARD_TITLE = 0,
    FEAT_BOARD_PAGES = 1,
};
// Page messages.
enum : u32 {
    FEAT_PAGE_APPEND = 64,  // value: const MsCliFeat*
    FEAT_PAGE_EMPTY = 65,
};
enum : u32 {
    FEAT_PAGE_HEADER = 0,
    FEAT_PAGE_LIST = 1,
};
enum : u32 {
    FEAT_ENTRY_RANK = 0,
    FEAT_ENTRY_SCORE = 1,
    FEAT_ENTRY_NAME = 2,
    FEAT_ENTRY_MEDAL = 3,
};
inline constexpr u32 FEAT_RANK_TEXT = 27505;
inline constexpr u32 FEAT_MEDALS = 3;
inline constexpr u32 FEAT_TEXT_COLOUR = 0xFFF0F0F0u;
inline constexpr u32 FEAT_ROW_COLOUR = 0x20FFFFFFu;

struct FeatDetailData {
    u32 category;
    u32 tab;
    u32 rank;
};
enum : u32 {
    FEAT_DETAIL_PICTURE = 0,
    FEAT_DETAIL_TEXT = 1,
    FEAT_DETAIL_MAP = 2,
    FEAT_DETAIL_FIRST_NAME = 3,    // member i (1-based) is child i + 2
    FEAT_DETAIL_FIRST_BULLET = 11,  // between members i and i + 1: child i + 10
};
inline constexpr u32 FEAT_DETAIL_TEXT_ID = 34034;
inline constexpr u32 FEAT_DETAIL_PICTURES = 4;
inline constexpr float FEAT_DETAIL_MIN_WIDTH = 224;
inline constexpr float FEAT_DETAIL_EXTRA_WIDTH = 68;
inline constexpr float FEAT_DETAIL_MIN_HEIGHT = 96;

// The entry of the kept board with that rank, or null: the module's query takes an index.
struct MsCliFeat;
const MsCliFeat* FeatFindPlace(u32 category, u32 tab, u32 rank);
// The current category of a board window.
u32 FeatBoardGetCategory(u32 board);
