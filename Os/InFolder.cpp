// The install-folder tree: a model of the folder dialog's tree over the file system. The root
// item is the file system's root folder; the dialog that shows the model lives elsewhere.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Os/InInstall.h"
#include "Os/OsPath.h"
#include "Os/Platform/Shell/InPlatFolder.h"

namespace {

// Models a folder tree that is read from disk one level at a time. Items live in one vector and
// refer to parent and children by index, so an index serves as the item's handle; deleting an item
// blanks its path and keeps the slot, which leaves other indices valid. InFolderInit comes first,
// then InFolderFillRoot; expanding an item fills in its children, selecting one rewrites the edit
// text, and OK passes that text to the validator kept here, which all dialogs share.
InFolderValidateProc s_validate = nullptr;

bool ValidItem(const InFolderDialog* d, i32 item) {
    // An empty path marks a deleted item, so a stale index is rejected just like one out of range.
    return item >= 0 && static_cast<size_t>(item) < d->items.size() && d->items[item].path[0];
}

// Visible subfolders: not hidden, not on a disc or network share.
bool Listable(const char16_t* path) {
    const char16_t* name = PathGetFileName(path);
    return name[0] && name[0] != u'.' && !InPlatFolderIsRemote(path);
}

bool HasSubfolders(const char16_t* path) {
    char16_t pattern[IN_PATH_CHARS];
    // Room for the separator, the "*" and the terminator; a folder too deep for that counts as
    // having no subfolders.
    if (StrLen(path) + 3 >= IN_PATH_CHARS) return false;
    PathJoin(pattern, path, u"*", IN_PATH_CHARS);
    bool any = false;
    PathFindFilesEach(pattern, PATH_FIND_DIRS,
                      [](const PathFoundFile& f, void* ctx) {
                          // The flag is only ever set, so one listable folder is enough, whatever
                          // comes after it.
                          if (Listable(f.path)) *static_cast<bool*>(ctx) = true;
                      },
                      &any);
    return any;
}

}  // namespace

void InFolderSetValidator(InFolderValidateProc proc) { s_validate = proc; }

// Resets the state of an earlier run too, but adds no item; the tree stays empty until
// InFolderFillRoot.
void InFolderInit(InFolderDialog* d, const char16_t* initialPath) {
    ASSERT(d && initialPath);
    InGetTextW(IN_TEXT_FOLDER_DIALOG_TITLE, 256, d->title);
    InGetTextW(IN_TEXT_LOCATION_LABEL, 256, d->locationLabel);
    InGetTextW(IN_TEXT_FOLDERS_LABEL, 256, d->foldersLabel);
    InGetTextW(IN_TEXT_OK, 64, d->okText);
    InGetTextW(IN_TEXT_CANCEL, 64, d->cancelText);
    StrCopy(d->initial, initialPath, IN_PATH_CHARS);
    StrCopy(d->edit, initialPath, IN_PATH_CHARS);
    d->items.clear();
    d->ended = false;
    d->accepted = false;
    d->result[0] = 0;
}

i32 InFolderFillRoot(InFolderDialog* d) {
    ASSERT(d);
    InFolderItem root{};
    StrCopy(root.path, u"\\", IN_PATH_CHARS);
    StrCopy(root.name, u"\\", 256);
    // -1 is never a valid item, so code that looks up the parent stops at the root.
    root.parent = -1;
    root.hasButton = HasSubfolders(root.path);
    d->items.push_back(root);
    return static_cast<i32>(d->items.size() - 1);
}

i32 InFolderInsertItem(InFolderDialog* d, i32 parent, const char16_t* childName) {
    ASSERT(d && childName);
    ASSERT(ValidItem(d, parent));
    // This reference is good only until push_back below, which may move the items; that is why the
    // parent is indexed afresh afterwards.
    const InFolderItem& p = d->items[parent];
    // The 2 stands for separator and terminator, and 256 is the size of the name field. A name
    // that does not fit is refused with -1 rather than cut, as a cut path would name another
    // folder.
    if (StrLen(p.path) + StrLen(childName) + 2 >= IN_PATH_CHARS || StrLen(childName) >= 256) return -1;
    InFolderItem item{};
    PathJoin(item.path, p.path, childName, IN_PATH_CHARS);
    if (!Listable(item.path)) return -1;
    // Folders only.
    char16_t pattern[IN_PATH_CHARS];
    StrCopy(pattern, item.path, IN_PATH_CHARS);
    u32 kind = 0;
    // The pattern is the item's own path without a wildcard, so the search reports the item
    // itself. If nothing is found, `kind` stays 0 and the item is refused.
    PathFindFilesEach(pattern, PATH_FIND_DIRS | PATH_FIND_HIDDEN,
                      [](const PathFoundFile& f, void* ctx) { *static_cast<u32*>(ctx) = f.kind; }, &kind);
    if (!(kind & PATH_KIND_DIR)) return -1;
    StrCopy(item.name, childName, 256);
    item.parent = parent;
    item.hasButton = HasSubfolders(item.path);
    d->items.push_back(item);
    i32 index = static_cast<i32>(d->items.size() - 1);
    d->items[parent].children.push_back(index);
    return index;
}

void InFolderPopulate(InFolderDialog* d, i32 item) {
    ASSERT(d && ValidItem(d, item));
    // Set even if the folder turns out empty or unreadable, so that expanding it again does not
    // scan it again.
    d->items[item].populated = true;
    char16_t pattern[IN_PATH_CHARS];
    if (StrLen(d->items[item].path) + 3 < IN_PATH_CHARS) {
        PathJoin(pattern, d->items[item].path, u"*", IN_PATH_CHARS);
        Array<PathFoundFile> found;
        PathFindFiles(&found, pattern, PATH_FIND_DIRS);
        for (u32 i = 0; i < found.Count(); ++i) InFolderInsertItem(d, item, PathGetFileName(found[i].path));
    }
    // Taken only after the insertions, which may move the items and would leave an earlier
    // reference dangling.
    auto& kids = d->items[item].children;
    std::sort(kids.begin(), kids.end(), [d](i32 a, i32 b) { return StrCmpI(d->items[a].name, d->items[b].name) < 0; });
    // The button was a forecast; if no child could be inserted it goes away.
    if (kids.empty()) d->items[item].hasButton = false;
}

void InFolderOnExpanding(InFolderDialog* d, i32 item) {
    ASSERT(d);
    if (!ValidItem(d, item)) return;
    // Children inserted beforehand also prevent the scan, which would otherwise add them twice.
    if (!d->items[item].populated && d->items[item].children.empty()) InFolderPopulate(d, item);
}

// Proposes a folder named after the title inside the selected one; without a valid selection the
// path the dialog started with returns.
void InFolderOnSelChanged(InFolderDialog* d, i32 item) {
    ASSERT(d);
    if (ValidItem(d, item))
        PathJoin(d->edit, d->items[item].path, InGetTitle(), IN_PATH_CHARS);
    else
        StrCopy(d->edit, d->initial, IN_PATH_CHARS);
}

void InFolderOnDeleteItem(InFolderDialog* d, i32 item) {
    ASSERT(d);
    if (!ValidItem(d, item)) return;
    // Loops over a copy, because each recursive call erases the child from this item's own list.
    for (i32 child : std::vector<i32>(d->items[item].children)) InFolderOnDeleteItem(d, child);
    i32 parent = d->items[item].parent;
    if (ValidItem(d, parent)) {
        auto& kids = d->items[parent].children;
        kids.erase(std::remove(kids.begin(), kids.end(), item), kids.end());
    }
    d->items[item].path[0] = 0;
    d->items[item].children.clear();
}

void InFolderDestroy(InFolderDialog* d) {
    ASSERT(d);
    d->items.clear();
}

void InFolderOnOk(InFolderDialog* d) {
    ASSERT(d);
    char16_t path[IN_PATH_CHARS];
    StrCopy(path, d->edit, IN_PATH_CHARS);
    // The check works on a copy. If it refuses, the dialog stays open with the edit text
    // untouched; without a validator any non-empty text passes.
    bool ok = s_validate ? s_validate(d, IN_PATH_CHARS, path) : path[0] != 0;
    if (!ok) return;
    StrCopy(d->result, path, IN_PATH_CHARS);
    d->accepted = true;
    d->ended = true;
}
