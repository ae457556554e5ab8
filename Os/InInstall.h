// Installation and shell integration: the program installs and uninstalls itself. Each step is an
// action that can be performed and removed; installing performs a list in order (rolling back
// when a required step fails), uninstalling removes the whole list in reverse order.
//
// Linux: the shell counts as the newer kind (user data folder under the documents folder, no
// start-menu shortcuts); the game registry (Games Explorer) and the media shell are absent, so
// their optional steps are not built and access is always granted. Shortcuts are desktop-entry
// files. Paths use "\" inside the program.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Os/OsReg.h"

inline constexpr u32 IN_TEXT_COUNT = 15;
// Longest installer path, terminator included; longer paths are refused.
inline constexpr u32 IN_PATH_CHARS = 260;

// Installer texts (embedded texts 27..41 in this order).
enum : u32 {
    IN_TEXT_TITLE = 0,
    IN_TEXT_LOCATION_LABEL = 1,
    IN_TEXT_FOLDERS_LABEL = 2,
    IN_TEXT_FOLDER_DIALOG_TITLE = 3,
    IN_TEXT_INVALID_FOLDER = 4,
    IN_TEXT_CREATE_FOLDER_FAILED = 5,
    IN_TEXT_OK = 6,
    IN_TEXT_CANCEL = 7,
    IN_TEXT_DEFAULT_PARENT = 8,
    IN_TEXT_WEB_SITE_NAME = 9,
    IN_TEXT_SUPPORT_NAME = 10,
    IN_TEXT_WEB_SITE_ADDRESS = 11,
    IN_TEXT_SUPPORT_ADDRESS = 12,
    IN_TEXT_DISK_SPACE = 13,
    IN_TEXT_UNINSTALLED = 14,
};

// Hive bits reported by the readers and used by the uninstall.
enum : u32 {
    IN_HIVE_BIT_MACHINE = 1,
    IN_HIVE_BIT_USER = 2,
};

// Action flags.
enum : u32 {
    IN_ACTION_ALL_USERS = 1,     // belongs to the local-machine scope
    IN_ACTION_CURRENT_USER = 2,  // belongs to the current-user scope
    IN_ACTION_OPTIONAL = 4,      // a failed perform does not stop the list
    IN_ACTION_NOTIFY_SHELL = 8,  // the shortcut's folder changed
};

// ---- Installer state ----

// Keeps the fifteen 8-bit (UTF-8) texts and the product's 16-byte game GUID, and fixes the product
// key "Software\Halberin\" + AppGetName(). A second call, a null text or a null GUID is a failed
// check; every other operation below (except the action kinds) asserts that this ran.
void InInstallInit(const char* const texts[IN_TEXT_COUNT], const u8 guid[16]);
bool InInstallIsInit();
// Index above 14: failed check.
const char* InGetText(u32 index);
void InGetTextW(u32 index, u32 size, char16_t* buffer);
// Text 0 as 16-bit text.
const char16_t* InGetTitle();
// "Software\Halberin\<product>".
const char16_t* InGetProductKey();
const u8* InGetGuid();

// ---- Actions ----

class InAction {
public:
    explicit InAction(u32 flags) : flags(flags) {}
    virtual ~InAction() = default;
    virtual bool Perform() = 0;
    virtual void Remove() = 0;
    InAction(const InAction&) = delete;
    InAction& operator=(const InAction&) = delete;

    u32 flags;
};

// Owns its actions; destroys them when destroyed.
struct InActionList {
    std::vector<InAction*> actions;
    InActionList() = default;
    ~InActionList();
    InActionList(const InActionList&) = delete;
    InActionList& operator=(const InActionList&) = delete;
    void Add(InAction* action) { actions.push_back(action); }
    void Clear();
};

// Every action kind copies its parameters. A null path or a path of IN_PATH_CHARS characters or
// more makes an action whose perform fails.
InAction* InActionCreateDir(u32 flags, const char16_t* folder);
InAction* InActionCreateDirKeep(u32 flags, const char16_t* folder);
InAction* InActionWriteFile(u32 flags, const char16_t* path, const void* bytes, u32 size);
// The program file: moved aside once (".000" ...) when it cannot be opened; written with owner
// write and everyone read/execute permissions.
InAction* InActionWriteProgram(u32 flags, const char16_t* path, const void* bytes, u32 size);
// A desktop entry "<folder>\<name>.desktop" that starts target with the arguments (may be null).
InAction* InActionShortcut(u32 flags, const char16_t* folder, const char16_t* name, const char16_t* target,
                           const char16_t* arguments);
// A link desktop entry "<folder>\<name>.desktop" opening an address.
InAction* InActionUrlShortcut(u32 flags, const char16_t* folder, const char16_t* name, const char* address);
// The game registry is absent here: perform fails (log "AddGame failed with 0x%08x"), remove does
// nothing.
InAction* InActionGameExplorer(u32 flags, const u8 guid[16], const char16_t* program);
// Value name null or empty: only the key.
InAction* InActionRegString(u32 flags, OsRegHive hive, const char16_t* key, const char16_t* name,
                            const char16_t* text);
InAction* InActionRegInt(u32 flags, OsRegHive hive, const char16_t* key, const char16_t* name, u32 value);
// Perform does nothing; remove deletes every file matching the pattern.
InAction* InActionDeleteFiles(u32 flags, const char16_t* pattern);

// Appends the installation's steps for program path `program`, writing `file` with the bytes;
// bytes null gives the uninstall form (which adds the deletion of ".dat", ".tmp" and "*.log").
void InBuildActions(InActionList* list, const char16_t* program, const char16_t* file, const void* bytes,
                    u32 size);
// Performs the list with the scope fall-back; on a required failure removes what was done and
// returns false. The actions are destroyed at the end either way.
bool InActionListPerform(InActionList* list);
// Removes the whole list in reverse order: shared steps and the steps of the scopes in hiveBits.
// The actions are destroyed at the end.
void InActionListRemove(InActionList* list, u32 hiveBits);

// ---- Install and uninstall ----

// Writes the program (target, or target with ".tmp" when it is the running program), records the
// installation and starts the written copy through the self-update. False (nothing started) on
// failure, also for a target of IN_PATH_CHARS characters or more.
bool InInstallProgram(const void* bytes, u32 size, const char16_t* target, bool image);
// Removes the recorded installation (nothing when none is recorded) and the product key in both
// hives, then shows text 14.
void InUninstall();
void InDeleteProductKeys();

// ---- Recorded values (current-user hive first, then local machine) ----

void InGetInstallPath(u32 size, char16_t* buffer);
// hiveBits: every hive that holds "Path" (0 when none).
void InGetInstallPathEx(u32 size, char16_t* buffer, u32* hiveBits);
void InGetCdSource(char16_t* buffer, u32 size);
void InSetChapter(u32 chapter);
// -1 when absent.
i32 InGetTerritory();
void InSetTerritory(i32 value);

// The documents folder joined with the title; empty when there is no documents folder.
void InGetUserDataDir(char16_t* buffer, u32 size);
// No parental-control service here: always true.
bool InVerifyAccess();

// ---- Shell ----

enum : u32 {
    IN_SEE_MASK_UNICODE = 0x00004000,
};
struct InShellExecuteInfo {
    u32 mask;
    const char16_t* verb;
    const char16_t* file;
    const char16_t* parameters;
    const char16_t* directory;
    i32 show;
};
// Only the verb "open" is known: the file or address goes to the desktop's opener (which opens
// nothing unless links are allowed). A null verb or a missing Unicode bit is a failed check.
bool InShellExecuteEx(const InShellExecuteInfo* info);

// The running program may be deleted here: deletes the file, then its folder when emptied.
void InScheduleSelfDelete(const char16_t* path);

// Tests: receives the message box that the uninstall shows instead of logging it.
using InMessageHook = void (*)(const char16_t* caption, const char16_t* text, void* ctx);
void InSetMessageHook(InMessageHook hook, void* ctx);
// Tests: the path taken as the running program's (null or empty: the real one).
void InSetProgramPathForTest(const char16_t* path);

// ---- Install-folder tree (the dialog lives elsewhere; this is its headless model) ----

// Controls of the folder dialog.
enum : u32 {
    IN_FOLDER_LOCATION_LABEL = 101,
    IN_FOLDER_FOLDERS_LABEL = 102,
    IN_FOLDER_EDIT = 103,
    IN_FOLDER_TREE = 104,
};

struct InFolderItem {
    char16_t path[IN_PATH_CHARS];  // full folder path; the root item is "\"
    char16_t name[256];            // display name
    i32 parent;                    // index, -1 for the root
    bool hasButton;                // shows an expand button
    bool populated;
    std::vector<i32> children;     // indices, sorted by name
};

struct InFolderDialog {
    char16_t title[256];
    char16_t locationLabel[256];
    char16_t foldersLabel[256];
    char16_t okText[64];
    char16_t cancelText[64];
    char16_t initial[IN_PATH_CHARS];
    char16_t edit[IN_PATH_CHARS];
    std::vector<InFolderItem> items;  // deleted items keep their slot with an empty path
    bool ended;
    bool accepted;
    char16_t result[IN_PATH_CHARS];
};

// The folder check (the dialog's owner registers it); without one every non-empty path passes.
using InFolderValidateProc = bool (*)(InFolderDialog* dialog, u32 size, char16_t* path);
void InFolderSetValidator(InFolderValidateProc proc);

void InFolderInit(InFolderDialog* dialog, const char16_t* initialPath);
// Inserts the root (the file system's root folder); returns its index.
i32 InFolderFillRoot(InFolderDialog* dialog);
// Inserts a child folder of parent unless it is hidden, not a folder or a mount of removable or
// network media; returns its index or -1.
i32 InFolderInsertItem(InFolderDialog* dialog, i32 parent, const char16_t* childName);
void InFolderPopulate(InFolderDialog* dialog, i32 item);
void InFolderOnExpanding(InFolderDialog* dialog, i32 item);
void InFolderOnSelChanged(InFolderDialog* dialog, i32 item);
void InFolderOnDeleteItem(InFolderDialog* dialog, i32 item);
void InFolderDestroy(InFolderDialog* dialog);
// Takes the edit field; when the folder check accepts it, it becomes the result and the dialog ends.
void InFolderOnOk(InFolderDialog* dialog);

// ---- Install folder: default, choice, check ----

struct PlatWindow;

// Free space a folder needs, in units of 1,000,000 bytes.
inline constexpr u32 IN_FOLDER_MIN_FREE_MB = 3600;
// The name of the writable test's file in the folder.
inline constexpr char16_t IN_FOLDER_TEST_FILE[] = u"_temp$.dat";
// InFolderTestWritable's error for a path that is empty or that the file system refuses (kept apart
// from the system's numbers: the creation never reports this one).
inline constexpr u32 IN_FOLDER_ERR_BAD_PATH = 3;

// The default install folder: the setting "install.folder" when given (made full), else the folder
// of the recorded installation, else the program's folder. Null buffer or zero size: failed check.
void InFolderGetDefault(u32 size, char16_t* buffer);
// Runs the folder dialog over the path; true when the user confirmed a folder, which replaces the
// path (at most size characters). Without a dialog runner and without a screen nobody can choose:
// false, the path stays.
bool InFolderChoose(u32 size, char16_t* path);
// Creates the folder with its parents and a deleted-on-close "_temp$.dat" in it; 0 and the full
// path in `full` (size characters), else IN_FOLDER_ERR_BAD_PATH or the system's error number (the
// folder is then not usable). Created folders stay.
u32 InFolderTestWritable(u32 size, const char16_t* path, char16_t* full);
// True when the folder is usable (writable, at least IN_FOLDER_MIN_FREE_MB free); otherwise a
// message box (owner: the given window, else the main one) with installer text 4 as caption has told
// the user why. Only the folders the check itself created are removed again.
bool InFolderValidate(PlatWindow* owner, u32 size, char16_t* path);

// The message box of the folder check: (owner, caption, text). Null: logged (and printed without a
// screen). A display layer or a test registers one.
using InFolderMessageProc = void (*)(PlatWindow* owner, const char16_t* caption, const char16_t* text);
void InFolderSetMessageBox(InFolderMessageProc proc);
// The window that runs the folder dialog model (true: accepted, result in dialog->result). Null: no
// dialog can be shown.
using InFolderDialogRunner = bool (*)(InFolderDialog* dialog);
void InFolderSetDialogRunner(InFolderDialogRunner runner);
// The folder dialog in a window (the runner InFolderChoose takes on a screen when none is set): the
// location edit field, the folder tree, OK and Cancel. False headless, when no window reached the
// screen, or when the user cancelled.
bool InFolderWindowRun(InFolderDialog* dialog);
// Its layout in pixels: the window, the top of the tree box, a tree row and one level's indent.
inline constexpr i32 IN_FOLDER_WINDOW_WIDTH = 380, IN_FOLDER_WINDOW_HEIGHT = 360;
inline constexpr i32 IN_FOLDER_TREE_TOP = 82, IN_FOLDER_ROW_HEIGHT = 18, IN_FOLDER_INDENT = 16;
// Tests: the free bytes of a folder's disk (null: OsGetDiskFreeBytes).
void InFolderSetFreeBytesForTest(u64 (*freeBytes)(const char16_t* folder));
