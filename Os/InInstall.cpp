// The installer's state, the installation's registry values, install and uninstall.
#include "Os/InInstall.h"

#include <cstring>
#include <string>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Os/AppIdentity.h"
#include "Os/InInternal.h"
#include "Os/OsPatch.h"
#include "Os/OsPath.h"
#include "Os/OsStr.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/Shell/OsPlatShell.h"

namespace {

// Holds the installer's texts and product key, and builds the one list of steps that installing
// performs and uninstalling removes. InInstallInit has to run once before nearly everything else,
// since most functions check the state it sets. InInstallProgram checks the bytes, performs the
// list and hands the written file to OsPatchApply, while InUninstall rebuilds the list from the
// recorded path and removes it for the hives that hold that path. The "Path" value under the
// product key links the two: it marks a hive as holding an installation, and later settings are
// written only to such hives.
constexpr u32 TEXT_BYTES = 1024;
constexpr u32 KEY_CHARS = 260;
constexpr u32 PATH_LONG_READ = 1024;

struct InState {
    bool init = false;
    char texts[IN_TEXT_COUNT][TEXT_BYTES];
    char16_t title[TEXT_BYTES];
    char16_t productKey[KEY_CHARS];
    u8 guid[16];
};
InState s_state;

InMessageHook s_messageHook = nullptr;
void* s_messageCtx = nullptr;
// When not empty, stands in for the module path in InGetRunningProgram and so in each comparison
// with the running program.
char16_t s_programForTest[IN_PATH_CHARS];

const char16_t MAKER_KEY[] = u"Software\\Halberin\\";
const char16_t UNINSTALL_KEY[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

void CheckInit() { ASSERT_MSG(s_state.init, "installer state not set"); }

// Indexed by a single hive bit: 1 gives the machine hive and 2 the user hive. Slot 0 only fills
// the gap, and both bits together (3) would be past the end.
const OsRegHive HIVE_OF_BIT[3] = {OS_REG_LOCAL_MACHINE, OS_REG_LOCAL_MACHINE, OS_REG_CURRENT_USER};

// Reads a product value, current user first; returns the hive bit that held it (0 when none).
u32 ReadProductString(const char16_t* name, char16_t* buf, u32 size) {
    buf[0] = 0;
    for (u32 bit : {IN_HIVE_BIT_USER, IN_HIVE_BIT_MACHINE}) {
        OsRegKey key = OsRegOpenKey(OsRegHiveKey(HIVE_OF_BIT[bit]), s_state.productKey, OS_REG_KEY_READ);
        if (!key) continue;
        OsRegReadString(key, name, size, buf);
        OsRegCloseKey(key);
        // An empty value counts as missing, so the search goes on to the machine hive.
        if (buf[0]) return bit;
    }
    return 0;
}

// Writes a value in every hive whose "Path" is recorded, through an action performed at once.
void WriteInRecordedHives(const char16_t* name, const char16_t* text, const u32* number) {
    char16_t path[IN_PATH_CHARS];
    u32 bits = 0;
    // Only the bits matter here; with no recorded installation they are 0 and nothing is written.
    InGetInstallPathEx(IN_PATH_CHARS, path, &bits);
    for (u32 bit : {IN_HIVE_BIT_MACHINE, IN_HIVE_BIT_USER}) {
        if (!(bits & bit)) continue;
        InActionList list;
        // A non-null number selects an integer value, otherwise the text is written. The list owns
        // the action and frees it at the end of each pass.
        list.Add(number ? InActionRegInt(bit, HIVE_OF_BIT[bit], s_state.productKey, name, *number)
                        : InActionRegString(bit, HIVE_OF_BIT[bit], s_state.productKey, name, text));
        // The result is not looked at, so a failure in one hive does not keep the other from being
        // written.
        list.actions[0]->Perform();
    }
}

void ShowMessage(const char16_t* caption, const char16_t* text) {
    if (s_messageHook) {
        s_messageHook(caption, text, s_messageCtx);
        return;
    }
    // No window system before the interface exists: the message goes to the log.
    LogPrint(1, u"%s: %s", caption, text);
}

}  // namespace

// ---- State ----

void InInstallInit(const char* const texts[IN_TEXT_COUNT], const u8 guid[16]) {
    ASSERT(!s_state.init);
    ASSERT(texts && guid);
    for (u32 i = 0; i < IN_TEXT_COUNT; ++i) {
        ASSERT(texts[i]);
        StrCopyA(s_state.texts[i], texts[i], TEXT_BYTES);
    }
    // Converted once here because InGetTitle hands out a pointer to the stored text.
    OsStrToWide(s_state.title, s_state.texts[IN_TEXT_TITLE], TEXT_BYTES);
    std::memcpy(s_state.guid, guid, 16);
    StrCopy(s_state.productKey, MAKER_KEY, KEY_CHARS);
    StrCat(s_state.productKey, AppGetName(), KEY_CHARS);
    // Set last, so the checked getters work only once every field is filled.
    s_state.init = true;
}

bool InInstallIsInit() { return s_state.init; }

// Returns a pointer into the state, which stays valid because a second InInstallInit fails its
// check.
const char* InGetText(u32 index) {
    CheckInit();
    ASSERT(index < IN_TEXT_COUNT);
    return s_state.texts[index];
}

void InGetTextW(u32 index, u32 size, char16_t* buffer) {
    const char* text = InGetText(index);
    ASSERT(buffer && size);
    OsStrToWide(buffer, text, static_cast<int>(size));
}

const char16_t* InGetTitle() {
    CheckInit();
    return s_state.title;
}

const char16_t* InGetProductKey() {
    CheckInit();
    return s_state.productKey;
}

const u8* InGetGuid() {
    CheckInit();
    return s_state.guid;
}

// ---- Running program ----

void InSetProgramPathForTest(const char16_t* path) {
    StrCopy(s_programForTest, path ? path : u"", IN_PATH_CHARS);
}

void InGetRunningProgram(char16_t* buffer, u32 size) {
    if (s_programForTest[0])
        StrCopy(buffer, s_programForTest, size);
    else
        GetModuleName(nullptr, buffer, size);
}

bool InIsRunningProgram(const char16_t* path) {
    char16_t self[IN_PATH_CHARS];
    InGetRunningProgram(self, IN_PATH_CHARS);
    // An unknown own path matches nothing; without the first test it would equal an empty path.
    // Case is ignored.
    return self[0] && StrCmpI(self, path) == 0;
}

// ---- Action list of the installation ----

void InBuildActions(InActionList* list, const char16_t* program, const char16_t* file, const void* bytes, u32 size) {
    CheckInit();
    ASSERT(list && program && file);
    char16_t folder[IN_PATH_CHARS];
    PathGetDir(folder, program, IN_PATH_CHARS);
    char16_t self[IN_PATH_CHARS];
    InGetRunningProgram(self, IN_PATH_CHARS);

    // The folder comes before the file so that the write has a place to go, and removal reaches
    // the folder after the file. Flag 0 makes both steps shared rather than tied to one scope.
    list->Add(InActionCreateDir(0, folder));
    list->Add(InActionWriteProgram(0, file, bytes, bytes ? size : 0));
    // The parent key comes before the product's values, so removal in reverse order gets to it
    // after them.
    list->Add(InActionRegString(IN_ACTION_ALL_USERS, OS_REG_LOCAL_MACHINE, MAKER_KEY, nullptr, nullptr));
    list->Add(InActionRegString(IN_ACTION_CURRENT_USER, OS_REG_CURRENT_USER, MAKER_KEY, nullptr, nullptr));
    // This value is what InGetInstallPathEx looks for; a hive without it does not count as
    // installed.
    list->Add(InActionRegString(IN_ACTION_ALL_USERS, OS_REG_LOCAL_MACHINE, s_state.productKey, u"Path", program));
    list->Add(InActionRegString(IN_ACTION_CURRENT_USER, OS_REG_CURRENT_USER, s_state.productKey, u"Path", program));
    list->Add(InActionRegString(IN_ACTION_ALL_USERS, OS_REG_LOCAL_MACHINE, s_state.productKey, u"Src", self));
    list->Add(InActionRegString(IN_ACTION_CURRENT_USER, OS_REG_CURRENT_USER, s_state.productKey, u"Src", self));
    // The game registry, its task folders and the media shell do not exist here; the start-menu
    // shortcuts belong to the older shell only.

    char16_t uninstallKey[KEY_CHARS];
    StrCopy(uninstallKey, UNINSTALL_KEY, KEY_CHARS);
    StrCat(uninstallKey, AppGetName(), KEY_CHARS);
    // The extra 16 cover two quotes, a space, the ten characters of the switch and the terminator,
    // 14 in all.
    char16_t command[IN_PATH_CHARS + 16];
    // The quotes keep a path with spaces together as one argument.
    StrPrintf(command, IN_PATH_CHARS + 16, u"\"%s\" -uninstall", program);
    // The hive bit doubles as the action flag: 1 is the machine scope and 2 the user scope in both
    // enums.
    for (u32 bit : {IN_HIVE_BIT_MACHINE, IN_HIVE_BIT_USER})
        list->Add(InActionRegString(bit, HIVE_OF_BIT[bit], uninstallKey, nullptr, nullptr));
    for (u32 bit : {IN_HIVE_BIT_MACHINE, IN_HIVE_BIT_USER})
        list->Add(InActionRegString(bit, HIVE_OF_BIT[bit], uninstallKey, u"DisplayName", s_state.title));
    for (u32 bit : {IN_HIVE_BIT_MACHINE, IN_HIVE_BIT_USER})
        list->Add(InActionRegString(bit, HIVE_OF_BIT[bit], uninstallKey, u"UninstallString", command));

    // Null bytes mean the list is built for removal. These steps come last so that removal runs
    // them first, emptying the folder before its own step. For "\app\tool.exe" the patterns are
    // "\app\tool.dat", "\app\tool.tmp" and "\app\*.log".
    if (!bytes) {
        char16_t pattern[IN_PATH_CHARS];
        PathSetExtension(pattern, program, u".dat", IN_PATH_CHARS);
        list->Add(InActionDeleteFiles(0, pattern));
        PathSetExtension(pattern, program, u".tmp", IN_PATH_CHARS);
        list->Add(InActionDeleteFiles(0, pattern));
        PathJoin(pattern, folder, u"*.log", IN_PATH_CHARS);
        list->Add(InActionDeleteFiles(0, pattern));
    }
}

// ---- Install and uninstall ----

bool InInstallProgram(const void* bytes, u32 size, const char16_t* target, bool image) {
    CheckInit();
    ASSERT(target);
    // Leaves room for the ".tmp" form.
    if (StrLen(target) + 4 >= IN_PATH_CHARS) {
        char16_t shown[IN_PATH_CHARS];
        LogPrint(2, u"Install path refused: %s", PathConvToShown(shown, IN_PATH_CHARS, target));
        return false;
    }
    char16_t file[IN_PATH_CHARS];
    // The file that is now running is not written over; its new version goes beside it with the
    // other extension.
    if (InIsRunningProgram(target))
        PathSetExtension(file, target, u".tmp", IN_PATH_CHARS);
    else
        StrCopy(file, target, IN_PATH_CHARS);

    // Refuse untrusted program bytes before anything is recorded, so no half installation stays.
    if (size && !OsPatchCheckProgram(bytes, size)) {
        LogPrint(2, u"Install refused: the program is not trusted (%s)", target);
        return false;
    }
    InActionList list;
    // The list records target but writes to file, so the stored path is the final one even when a
    // ".tmp" file is written.
    InBuildActions(&list, target, file, bytes, size);
    if (!InActionListPerform(&list)) return false;
    // Reached only after the files and registry values are in place, as it works on the file the
    // list has just written.
    return OsPatchApply(bytes, size, file, image);
}

void InDeleteProductKeys() {
    CheckInit();
    OsRegDeleteKey(OsRegHiveKey(OS_REG_LOCAL_MACHINE), s_state.productKey);
    OsRegDeleteKey(OsRegHiveKey(OS_REG_CURRENT_USER), s_state.productKey);
}

void InUninstall() {
    CheckInit();
    char16_t path[IN_PATH_CHARS];
    u32 bits = 0;
    // Must come before any removal, because the path and the hive bits are read from the key that
    // is deleted below.
    InGetInstallPathEx(IN_PATH_CHARS, path, &bits);
    // Also taken when the recorded path was too long or could not be made full; nothing is deleted
    // then.
    if (!path[0]) return;
    InActionList list;
    InBuildActions(&list, path, path, nullptr, 0);
    InActionListRemove(&list, bits);
    // The list removes only its own values. Deleting the key afterwards also takes what was added
    // later, such as the chapter and territory values.
    InDeleteProductKeys();
    char16_t text[TEXT_BYTES];
    InGetTextW(IN_TEXT_UNINSTALLED, TEXT_BYTES, text);
    ShowMessage(s_state.title, text);
}

void InSetMessageHook(InMessageHook hook, void* ctx) {
    s_messageHook = hook;
    s_messageCtx = ctx;
}

void InScheduleSelfDelete(const char16_t* path) {
    ASSERT(path);
    // A running program may be unlinked here; its folder goes too once empty.
    PathDeleteFile(path);
    PathRemoveDirectory(path, PATH_REMOVE_DIR_OF);
}

// ---- Recorded values ----

void InGetInstallPath(u32 size, char16_t* buffer) {
    u32 bits;
    InGetInstallPathEx(size, buffer, &bits);
}

void InGetInstallPathEx(u32 size, char16_t* buffer, u32* hiveBits) {
    CheckInit();
    ASSERT(buffer && size && hiveBits);
    *hiveBits = 0;
    buffer[0] = 0;
    // Read wider than a path may be: a longer value is refused whole rather than cut, which would
    // name another file (the uninstall deletes by it).
    char16_t value[PATH_LONG_READ];
    char16_t first[IN_PATH_CHARS] = {};
    // Goes through both hives even after a path was found, because the bits must name each hive
    // that holds one.
    for (u32 bit : {IN_HIVE_BIT_USER, IN_HIVE_BIT_MACHINE}) {
        OsRegKey key = OsRegOpenKey(OsRegHiveKey(HIVE_OF_BIT[bit]), s_state.productKey, OS_REG_KEY_READ);
        if (!key) continue;
        value[0] = 0;
        OsRegReadString(key, u"Path", PATH_LONG_READ, value);
        OsRegCloseKey(key);
        if (!value[0]) continue;
        if (StrLen(value) >= IN_PATH_CHARS) {
            LogPrintA(1, "Recorded install path too long (%u characters)", StrLen(value));
            // A refused value sets no bit either, so the uninstall leaves that hive's scoped steps
            // alone.
            continue;
        }
        *hiveBits |= bit;
        // The first usable value wins, so the user's path takes precedence over the machine's when
        // both exist.
        if (!first[0]) StrCopy(first, value, IN_PATH_CHARS);
    }
    // On failure the path is emptied but the bits stay set, so callers that need the path must
    // test the buffer and not the bits.
    if (first[0] && !PathGetFullName(buffer, first, size)) buffer[0] = 0;
}

void InGetCdSource(char16_t* buffer, u32 size) {
    CheckInit();
    ASSERT(buffer && size);
    ReadProductString(u"CD", buffer, size);
}

void InSetChapter(u32 chapter) {
    CheckInit();
    char16_t name[64];
    // Each chapter has its own value, so chapter 3 writes "Chapter 3" as "1" and leaves the others
    // as they are.
    StrPrintf(name, 64, u"%s %d", u"Chapter", static_cast<int>(chapter));
    WriteInRecordedHives(name, u"1", nullptr);
}

i32 InGetTerritory() {
    CheckInit();
    for (u32 bit : {IN_HIVE_BIT_USER, IN_HIVE_BIT_MACHINE}) {
        OsRegKey key = OsRegOpenKey(OsRegHiveKey(HIVE_OF_BIT[bit]), s_state.productKey, OS_REG_KEY_READ);
        if (!key) continue;
        u32 value = 0;
        bool found = OsRegReadInt(key, u"Territory", &value);
        OsRegCloseKey(key);
        // The found flag, not the number, decides, so a stored 0 is returned as 0. A stored -1
        // looks the same as no value.
        if (found) return static_cast<i32>(value);
    }
    return -1;
}

void InSetTerritory(i32 value) {
    CheckInit();
    u32 v = static_cast<u32>(value);
    WriteInRecordedHives(u"Territory", nullptr, &v);
}

void InGetUserDataDir(char16_t* buffer, u32 size) {
    CheckInit();
    ASSERT(buffer && size);
    char16_t docs[IN_PATH_CHARS];
    GetPersonalDir(docs, IN_PATH_CHARS);
    // Stops here because joining an empty folder with the title would give a path made of the
    // title alone.
    if (!docs[0]) {
        buffer[0] = 0;
        return;
    }
    PathJoin(buffer, docs, s_state.title, size);
}

bool InVerifyAccess() {
    CheckInit();
    return true;
}

bool InShellExecuteEx(const InShellExecuteInfo* info) {
    ASSERT(info && info->verb);
    ASSERT(info->mask & IN_SEE_MASK_UNICODE);
    if (StrCmpI(info->verb, u"open") != 0 || !info->file || !info->file[0]) {
        LogPrint(1, u"ShellExecute(%s) not available", info->verb);
        return false;
    }
    // A path goes to the opener in system form, an address as it stands.
    char target[IN_PATH_CHARS * 4];
    // A leading separator is what marks a path. Other text, including a relative file name, is
    // passed on like an address, without path conversion.
    if (PathIsSeparator(info->file[0])) {
        if (!PathConvToSys(target, sizeof target, info->file)) return false;
    } else {
        OsStrToNarrow(target, info->file, sizeof target, 65001);
    }
    return OsPlatShellOpen(target);
}
