// The character select screen's small modal dialogs: the paid rename (one of the account's bought
// renames), the rename the server demands before a character may play, and the delete confirmation
// that asks the player to type the character's name. Each is a child of the screen (style 48, the
// skinned dialog procedure pushed on top) whose creation parameter points at the selected
// character's name; each notifies the screen 6 (done) or 7 (cancelled) and then destroys itself.
// The rename dialogs run their own session request; the delete dialog only confirms.
#pragma once
#include "Base/rtl/Types.h"
#include "Ui/CharSelect/UiChSelector.h"

struct FrameMsg;

// Child ids in the screen.
inline constexpr u32 UI_CH_DLG_DELETE = 15;
inline constexpr u32 UI_CH_DLG_PAID_RENAME = 19;
inline constexpr u32 UI_CH_DLG_RENAME = 20;
inline constexpr u32 UI_CH_DLG_STYLE = 48;

// Notification 6: the rename dialogs pass const UiChRenameNames*, the delete dialog the name
// (const char16_t*); valid during the call. Notification 7 carries nothing.
inline constexpr u32 UI_CH_DLG_NOTIFY_DONE = 6;
inline constexpr u32 UI_CH_DLG_NOTIFY_CANCEL = 7;

u32 UiPaidRenameProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiRenameProc(const FrameMsg* msg, uptr value, uptr out);
u32 UiChDeleteProc(const FrameMsg* msg, uptr value, uptr out);

// Creates one of the three as child `childId` of the screen, the skinned dialog procedure pushed on
// top; the name is copied by the dialog. Returns the dialog's frame.
u32 UiChDlgOpen(u32 screen, u32 childId, const char16_t* name);

// Tests: whether a rename dialog waits for its request's result.
bool UiChRenameIsWaiting(u32 dialog);

// Children of the paid rename dialog.
enum : u32 {
    UI_CH_PAID_RENAME_CANCEL = 0,
    UI_CH_PAID_RENAME_OK = 1,
    UI_CH_PAID_RENAME_WAIT = 2,
    UI_CH_PAID_RENAME_ERROR = 3,
    UI_CH_PAID_RENAME_OLD_EDIT = 4,
    UI_CH_PAID_RENAME_NEW = 5,
    UI_CH_PAID_RENAME_EXPLAIN = 6,
    UI_CH_PAID_RENAME_OLD_CAPTION = 7,
    UI_CH_PAID_RENAME_NEW_CAPTION = 8,
    UI_CH_PAID_RENAME_LEFT_MARK = 9,
    UI_CH_PAID_RENAME_LEFT_TEXT = 10,
    UI_CH_PAID_RENAME_CHECK_MARK = 11,
    UI_CH_PAID_RENAME_CHECK_TEXT = 12,
    UI_CH_PAID_RENAME_CONFIRM = 13,
};
// Children of the demanded rename dialog.
enum : u32 {
    UI_CH_RENAME_CANCEL = 0,
    UI_CH_RENAME_OK = 1,
    UI_CH_RENAME_WAIT = 2,
    UI_CH_RENAME_ERROR = 3,
    UI_CH_RENAME_NEW = 4,
    UI_CH_RENAME_TEXT = 5,
};
// Children of the delete dialog.
enum : u32 {
    UI_CH_DELETE_TEXT = 0,
    UI_CH_DELETE_EDIT = 1,
    UI_CH_DELETE_OK = 2,
    UI_CH_DELETE_CANCEL = 3,
};

// Account feature 89: the paid renames bought.
inline constexpr u32 UI_CH_FEATURE_RENAMES = 89;
inline constexpr u32 UI_CH_PAID_RENAME_IMAGE_FILE = 157942;
inline constexpr u32 UI_CH_PAID_RENAME_ACCEPT_CELL = 1;
inline constexpr u32 UI_CH_PAID_RENAME_REFUSE_CELL = 3;
// The session request kind the rename dialogs cancel when the player cancels the wait.
inline constexpr u32 UI_CH_RENAME_REQUEST_KIND = 19;
