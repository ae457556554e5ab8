// The manage window (TempltManage): the stored templates of both types on two tabbed pages, where the
// player deletes a template or renames (and so moves) it through a small dialog over the page. Results
// go to the chat log.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

// Creation parameter: a pointer to a type word (0 skills, 1 equipment, 2 taken as skills).
u32 TemplatesManageProc(const FrameMsg* msg, uptr value, uptr out);
// Creation parameter: a pointer to the page's type (0 or 1).
u32 TemplatesManagePageProc(const FrameMsg* msg, uptr value, uptr out);
// Creation parameter: the template index (not a pointer).
u32 TemplatesRenameProc(const FrameMsg* msg, uptr value, uptr out);

// The window's only child.
inline constexpr u32 TEMPLMANAGE_PAGES = 0;

// Children of a page.
enum : u32 {
    TEMPLPAGE_CLOSE = 0,
    TEMPLPAGE_DELETE = 1,
    TEMPLPAGE_OPEN = 2,
    TEMPLPAGE_REFRESH = 3,
    TEMPLPAGE_RENAME = 4,
    TEMPLPAGE_LIST = 5,
    TEMPLPAGE_DIALOG = 6,
};
// A page's notification to the window: its close button was pressed.
inline constexpr u32 TEMPLPAGE_NOTIFY_CLOSE = 6;

// Children of the rename dialog.
enum : u32 {
    TEMPLRENAME_CLOSE = 0,
    TEMPLRENAME_RENAME = 1,
    TEMPLRENAME_NAME = 2,
    TEMPLRENAME_CAPTION = 3,
};
// The dialog's questions to its page.
enum : u32 {
    TEMPLRENAME_ASK_FOLDER = 6,  // data: Array<char16_t>*, the list's current folder with its terminator
    TEMPLRENAME_ASK_TYPE = 7,    // data: u32*, preset to 2
};
// The name box's limit, terminator included.
inline constexpr u32 TEMPLRENAME_NAME_CHARS = 260;

// Tests: the template a rename dialog works on, 0 once it has none.
u32 TemplatesRenameIndexOf(u32 dialog);
