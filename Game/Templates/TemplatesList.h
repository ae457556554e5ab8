// The template list: the file browser of the template windows. It shows the stored templates of one
// type folder by folder ("\" the root, "\A\" a folder, always ending in a backslash), opens folders
// and goes back up, keeps one selected entry and marks the templates that cannot be applied to a
// compare agent. The loading panel (TemplatesWaitProc) shows while the type's files are read.
#pragma once
#include <string>

#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"
#include "Engine/Frame/FrApi.h"

u32 TemplatesListProc(const FrameMsg* msg, uptr value, uptr out);
u32 TemplatesListFolderProc(const FrameMsg* msg, uptr value, uptr out);
u32 TemplatesListTemplateProc(const FrameMsg* msg, uptr value, uptr out);
// Creation record TemplatesWaitCreate.
u32 TemplatesWaitProc(const FrameMsg* msg, uptr value, uptr out);
// Whether entry frame a sorts after entry frame b: folders (the parent entry first) before templates,
// usable templates before unusable ones, names in natural order.
u32 TemplatesListCompare(u32 a, u32 b);

// An entry: a template or folder index; 0 is no entry or the parent entry.
struct TemplatesListSelection {
    u32 index;
    u32 isTemplate;
};

struct TemplatesWaitCreate {
    u32 type;  // 0 or 1
    u32 zero;
};

// Control messages of the list.
enum : u32 {
    CTL_TEMPLLIST_GET_FOLDER = 64,     // out: Array<char16_t>*, the current folder with its terminator
    CTL_TEMPLLIST_GET_SELECTION = 65,  // out: TemplatesListSelection*; {0, 1} when nothing is selected
    CTL_TEMPLLIST_OPEN = 66,           // answers 1, doing nothing, unless a folder is selected
    CTL_TEMPLLIST_RELOAD = 67,
    CTL_TEMPLLIST_SELECT = 68,     // value: const TemplatesListSelection*
    CTL_TEMPLLIST_SET_AGENT = 69,  // value: compare agent (0 none)
    CTL_TEMPLLIST_SET_TYPE = 70,   // value: TemplateType 0, 1 or 2
};
// Notifications to the owner.
enum : u32 {
    TEMPLLIST_NOTIFY_LEFT =
        6,  // argument: the template index the selection left; 0 after a double-click move
    TEMPLLIST_NOTIFY_CHOSEN = 7,    // argument: the double-clicked template entry's child id
    TEMPLLIST_NOTIFY_SELECTED = 8,  // data: const TemplatesListSelection*
};
// Children of the list.
enum : u32 {
    TEMPLLIST_VIEW = 0,
    TEMPLLIST_PATH = 1,
    TEMPLLIST_WAIT = 2,
};

// Messages of both entry kinds.
enum : u32 {
    CTL_TEMPLENTRY_IS_FOLDER = 66,  // answers 1 for a folder entry
    CTL_TEMPLENTRY_GET_NAME =
        67,  // out: Array<char16_t>*: a folder's relative path (".." for the parent), a template's name
    CTL_TEMPLENTRY_GET_WORD = 68,   // answers a folder's index or a template's unusable flag
    CTL_TEMPLENTRY_SET_AGENT = 69,  // value: compare agent
};
// An entry's notification to the selection list: its unusable flag changed.
inline constexpr u32 TEMPLENTRY_NOTIFY_RESORT = 9;

// Child ids of the entries.
constexpr u32 TemplatesListFolderChild(u32 folder) {
    return 2 * folder;
}
constexpr u32 TemplatesListTemplateChild(u32 id) {
    return 2 * id + 1;
}

// The windows name folders from the root with a leading backslash; the account module keeps the
// same paths without it, and its keys ignore letter case. Whether a store path lies directly in
// such a folder, and the part of a path after its last backslash.
bool TemplatesPathInFolder(const char16_t* path, const char16_t* folder);
const char16_t* TemplatesPathLastPart(const char16_t* path);

// The selection list holding the entries.
u32 TemplatesListEntries(u32 list);
// Tests: the list's state.
struct TemplatesListState {
    u32 type;
    u32 agent;
    std::u16string folder;
    u32 rebuilds;
    u32 sorts;  // whole sorts of the entries
};
TemplatesListState TemplatesListStateOf(u32 list);
