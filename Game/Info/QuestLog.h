// The quest log window ("Quest"): the quests of the character module's log, grouped under collapsible
// headings, one extra row for the objectives of the current map, the detail pane of the selected row
// and the abandon button. All data comes from the character and mission modules; the window keeps only
// the keys of its rows, and the groups' open states outlive it for the rest of the run.
//
// Frames and who makes them:
//   window (QuestLogProc)          0 abandon button, 1 confirmation while open, 3 list view, 4 and 5
//                                  labels, 6 detail view
//   quest list (QuestListProc)     the list view's content; child 0 a selectable list of groups
//   group (QuestEntryGroupProc)    0 header, 1 selectable list of rows
//   rows                           QuestChallengeEntryProc (a quest), QuestMissionEntryProc (objectives),
//                                  both on the row base QuestEntryProc
//   panes                          QuestChallengeDetailProc (a quest), QuestMissionDetailProc (objectives)
//   task line (QuestTaskProc)      one line of a pane
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/UiFileIds.h"

// ---- Keys ------------------------------------------------------------------------------------------------
// Names one row; every list, group, row and pane message that names a row passes a pointer to one.
enum : u32 {
    QUEST_KEY_QUEST = 0,
    QUEST_KEY_OBJECTIVES = 1,
    QUEST_KEY_NONE = 2,
};
struct QuestLogKey {
    u32 kind;
    u32 id;  // the quest id for kind 0; -1 otherwise
    bool operator==(const QuestLogKey&) const = default;
};
inline constexpr QuestLogKey QUEST_KEY_NO_ROW = {QUEST_KEY_NONE, 0xFFFFFFFFu};

// A quest row's child id is the quest id less 0x80000000 (unsigned), so quest ids above this one
// would take the objectives row's id 0 or wrap; the server's such ids make no row.
inline constexpr u32 QUEST_ID_MAX = 0x7FFFFFFEu;
inline constexpr u32 QUEST_ROW_OFFSET = 0x80000000u;
inline constexpr u32 QUEST_OBJECTIVES_ROW = 0;
// Child id of a key's row inside its group.
u32 QuestRowId(const QuestLogKey& key);

// ---- Quest record flags (the character module's quest flag word) --------------------------------------------
enum : u32 {
    QUEST_FLAG_DETAILS = 0x01,     // the details arrived
    QUEST_FLAG_NAME_MARKED = 0x02,  // the name is shown through text 1121
    QUEST_FLAG_FIRST = 0x04,       // sorts before the others of its group
    QUEST_FLAG_NO_ABANDON = 0x08,
    QUEST_FLAG_MAP_GROUP = 0x10,   // shares the objectives row's group; cannot be abandoned
    QUEST_FLAG_GROUP_1 = 0x20,
    QUEST_FLAG_GROUP_2 = 0x40,
};
// Objective record flags.
enum : u32 {
    QUEST_OBJECTIVE_BULLET = 0x01,
    QUEST_OBJECTIVE_DONE = 0x02,
};
inline constexpr u32 QUEST_NO_MAP = 877;

// ---- Texts and colours -------------------------------------------------------------------------------------
enum : u32 {
    QUEST_TEXT_NO_DESCRIPTION = 1,
    QUEST_TEXT_LITERAL = 8,
    QUEST_TEXT_DLG_OK = 23,
    QUEST_TEXT_DLG_CANCEL = 24,
    QUEST_TEXT_ABANDON = 1117,
    QUEST_TEXT_ABANDON_ASK = 1118,
    QUEST_TEXT_NOT_IN_COMBAT = 1119,
    QUEST_TEXT_LIST_LABEL = 1120,
    QUEST_TEXT_MARKED_NAME = 1121,
    QUEST_TEXT_OBJECTIVES = 1122,
    QUEST_TEXT_GROUP_MAP = 1123,
    QUEST_TEXT_GROUP_1 = 1124,
    QUEST_TEXT_GROUP_OTHER = 1125,
    QUEST_TEXT_LOCATION_ONE = 1126,
    QUEST_TEXT_LOCATION_BOTH = 1127,
    QUEST_TEXT_DETAIL_LABEL = 1128,
    QUEST_TEXT_GROUP_2 = 71288,
    QUEST_TEXT_CANNOT_ABANDON = 73947,
};
inline constexpr u32 QUEST_COLOR_HIGHLIGHT = 0xFFFFEAB8u;
inline constexpr u32 QUEST_COLOR_NORMAL = 0xFFF0F0F0u;
inline constexpr u32 QUEST_COLOR_DONE = 0xFFA0A0A0u;
inline constexpr u32 QUEST_LABEL_TEXT_STYLE = 8;

// ---- Window ------------------------------------------------------------------------------------------------
enum : u32 {
    QUEST_LOG_ABANDON = 0,
    QUEST_LOG_CONFIRM = 1,
    QUEST_LOG_LIST_VIEW = 3,
    QUEST_LOG_LIST_LABEL = 4,
    QUEST_LOG_DETAIL_LABEL = 5,
    QUEST_LOG_DETAIL_VIEW = 6,
};
// The confirmation's style (cancel and OK buttons, icon cell 0) and its key messages.
inline constexpr u32 QUEST_CONFIRM_STYLE = 0x22400;
enum : u32 {
    QUEST_CONFIRM_GET_KEY = 74,  // out: QuestLogKey*
    QUEST_CONFIRM_SET_KEY = 75,  // value: const QuestLogKey*
};
u32 QuestLogProc(const FrameMsg* msg, uptr value, uptr out);
u32 QuestAbandonDlgProc(const FrameMsg* msg, uptr value, uptr out);
// Selects a key in the detail pane and, with `inList`, in the list too; then updates the button.
void QuestLogSelect(u32 window, const QuestLogKey& key, bool inList);
void QuestLogUpdateAbandon(u32 window);

// ---- Quest list ----------------------------------------------------------------------------------------------
inline constexpr u32 QUEST_LIST_STYLE = 0x380;
enum : u32 {
    QUEST_LIST_ADD = 64,            // value: const QuestLogKey*
    QUEST_LIST_GET_SELECTION = 65,  // out: QuestLogKey*
    QUEST_LIST_REMOVE = 66,         // value: const QuestLogKey*
    QUEST_LIST_SELECT = 67,         // value: const QuestLogKey*; kind 2 clears
};
// Notifications of the list (through the list view): argument the row's QuestLogKey*.
enum : u32 {
    QUEST_LIST_NOTIFY_DESELECTED = 6,
    QUEST_LIST_NOTIFY_SELECTED = 7,
};
// Where a key's row goes. The title is a coded string in the text scratch pool.
struct QuestGroupInfo {
    u32 groupId;
    u32 rank;
    const char16_t* title;
};
QuestGroupInfo QuestListGroupOf(const QuestLogKey& key);
// The coded name of a map of the constant table; empty for 877 (none) and beyond.
const char16_t* QuestMapName(u32 mapId);
u32 QuestListProc(const FrameMsg* msg, uptr value, uptr out);
// Non-zero when group frame a belongs after group frame b.
u32 QuestListCompareGroups(u32 a, u32 b);

// ---- Group ---------------------------------------------------------------------------------------------------
inline constexpr u32 QUEST_GROUP_LIST_STYLE = 0x300;
enum : u32 {
    QUEST_GROUP_HEADER = 0,
    QUEST_GROUP_ROWS = 1,
};
enum : u32 {
    QUEST_GROUP_CLEAR_SELECTION = 64,
    QUEST_GROUP_SELECT_FIRST = 65,
    QUEST_GROUP_ADD = 66,            // value: const QuestLogKey*
    QUEST_GROUP_IS_EMPTY = 67,       // out: u32*
    QUEST_GROUP_GET_TITLE = 68,      // out: Array<char16_t>*, the shown title
    QUEST_GROUP_GET_SELECTION = 69,  // out: QuestLogKey*
    QUEST_GROUP_GET_RANK = 70,       // out: u32*
    QUEST_GROUP_REMOVE = 71,         // value: const QuestLogKey*
    QUEST_GROUP_SELECT = 72,         // value: const QuestLogKey*
};
enum : u32 {
    QUEST_GROUP_NOTIFY_SELECT_ME = 7,
    QUEST_GROUP_NOTIFY_DESELECTED = 8,  // argument: QuestLogKey*
    QUEST_GROUP_NOTIFY_SELECTED = 9,    // argument: QuestLogKey*
    QUEST_GROUP_NOTIFY_RESORT = 10,
};
// Create parameter of a group.
struct QuestGroupParam {
    const char16_t* title;  // coded
    u32 rank;
};
u32 QuestEntryGroupProc(const FrameMsg* msg, uptr value, uptr out);
// Non-zero when row frame a belongs after row frame b.
u32 QuestEntryGroupCompareEntries(u32 a, u32 b);
// The open states of the groups by exact coded title, for the whole run: a title seen for the first
// time is open. Records are never removed.
u32 QuestEntryGroupStateGet(const char16_t* title);
void QuestEntryGroupStateSet(const char16_t* title, u32 open);
u32 QuestEntryGroupStateCount();

// ---- Rows ----------------------------------------------------------------------------------------------------
enum : u32 {
    QUEST_ROW_SELECTION = 0,
    QUEST_ROW_NAME = 1,
};
inline constexpr u32 QUEST_ROW_NAME_STYLE = 0x800;
inline constexpr u32 QUEST_ROW_NAME_FORMAT = 64;
inline constexpr const char16_t* QUEST_ROW_FORM = UI_FORM_QUEST_ENTRY;  // served by the form file
enum : u32 {
    QUEST_ROW_DESELECT = 64,
    QUEST_ROW_SELECT = 65,
    QUEST_ROW_GET_SORT = 66,    // out: u32*
    QUEST_ROW_GET_SHOWN = 67,   // out: Array<char16_t>*, the decoded name
    QUEST_ROW_GET_KEY = 68,     // out: QuestLogKey*
    QUEST_ROW_REFRESH = 69,
    QUEST_ROW_GET_NAME = 70,    // out: const char16_t** coded
    QUEST_ROW_GET_FIRST = 71,   // out: u32*
};
enum : u32 {
    QUEST_ROW_NOTIFY_SELECT_ME = 7,
    QUEST_ROW_NOTIFY_RESORT = 8,
};
u32 QuestEntryProc(const FrameMsg* msg, uptr value, uptr out);
u32 QuestChallengeEntryProc(const FrameMsg* msg, uptr value, uptr out);
u32 QuestMissionEntryProc(const FrameMsg* msg, uptr value, uptr out);

// ---- Panes ---------------------------------------------------------------------------------------------------
inline constexpr u32 QUEST_PANE_GET_KEY = 64;  // out: QuestLogKey*
inline constexpr u32 QUEST_PANE_CHILD_STYLE = 0x300;
enum : u32 {
    QUEST_PANE_TASKS = 0,
    QUEST_PANE_DESCRIPTION = 1,
    QUEST_PANE_LOCATION = 2,
};
inline constexpr u32 QUEST_OBJECTIVES_VIEW = 0;
u32 QuestChallengeDetailProc(const FrameMsg* msg, uptr value, uptr out);
u32 QuestMissionDetailProc(const FrameMsg* msg, uptr value, uptr out);
// Fills a quest pane from the quest's details; false while they have not arrived.
bool QuestChallengeFill(u32 pane);
// Replaces the task lines of the list with those of a decoded task text.
void QuestChallengeBuildTasks(u32 list, const char16_t* decoded);

// ---- Task line -----------------------------------------------------------------------------------------------
inline constexpr u32 QUEST_TASK_NO_BULLET = 0x400;
enum : u32 {
    QUEST_TASK_BULLET = 0,
    QUEST_TASK_TEXT = 1,
};
enum : u32 {
    QUEST_TASK_SET_DONE = 64,  // value: 0 or 1
    QUEST_TASK_SET_TEXT = 65,  // value: coded string
};
inline constexpr u32 QUEST_TASK_FORMAT_DONE = 128;
struct QuestTaskParam {
    const char16_t* text;  // coded
    u32 done;
};
u32 QuestTaskProc(const FrameMsg* msg, uptr value, uptr out);
// What a task line shows, for checks: its coded text, done state, colour and format flags.
struct QuestTaskState {
    Array<char16_t> text{64};
    u32 done = 0;
    u32 color = 0;
    u32 format = 0;
};
void QuestTaskGetState(u32 line, QuestTaskState* out);
