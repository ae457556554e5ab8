/*
 * Keeps one process-wide folder path that is written once and then only read. Setters and the
 * first reader compete in Claim, where an atomic state moves from unset through setting to set;
 * the winner fills the path and the losers change nothing. Readers wait until the state is set
 * before they copy, which is what lets them do without a lock.
 */
#include "Os/ExeDataDir.h"
#include <atomic>
#include <sched.h>
#include <unistd.h>
#include "Base/rtl/EdError.h"
#include "Os/OsPath.h"
#include "Os/Platform/Crash/CrashText.h"

namespace {

enum : u32 { DIR_UNSET, DIR_SETTING, DIR_SET };

char16_t s_dir[EXE_DATA_DIR_CHARS];
std::atomic<u32> s_state{DIR_UNSET};

void CopyOut(char16_t* buffer, u32 size, const char16_t* src) {
    if (!size) return;
    u32 i = 0;
    for (; i + 1 < size && src[i]; ++i) buffer[i] = src[i];
    buffer[i] = 0;
}

char16_t s_programDirForTest[EXE_DATA_DIR_CHARS];

// The program's folder in program form, without a trailing separator ("\" for the root).
void ModuleDir(char16_t* out, u32 size) {
    if (s_programDirForTest[0]) {
        CopyOut(out, size, s_programDirForTest);
        return;
    }
    char exe[4096];
    // readlink does not terminate its result, so one byte is held back for the zero. On failure
    // the text is empty, no slash is found and the folder becomes ".".
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) n = 0;
    exe[n] = 0;
    char* slash = nullptr;
    for (char* p = exe; *p; ++p)
        if (*p == '/') slash = p;
    if (!slash) {
        exe[0] = '.';
        exe[1] = 0;
    } else {
        // "/opt/app/prog" is cut to "/opt/app", while "/prog" keeps its slash and gives the root.
        slash[slash == exe ? 1 : 0] = 0;
    }
    CrashUtf8ToUtf16(out, size, exe);
    for (u32 i = 0; out[i]; ++i)
        if (out[i] == u'/') out[i] = u'\\';
}

// Sets the folder when none is set yet; true when this call set it.
bool Claim(const char16_t* path, const char16_t* name) {
    u32 expected = DIR_UNSET;
    if (!s_state.compare_exchange_strong(expected, DIR_SETTING, std::memory_order_acq_rel)) return false;
    if (path) {
        CopyOut(s_dir, EXE_DATA_DIR_CHARS, path);
    } else {
        ModuleDir(s_dir, EXE_DATA_DIR_CHARS);
    }
    if (name) {
        u32 n = 0;
        while (s_dir[n]) ++n;
        // A root folder already ends in a separator and gets no second one: "\" and "data" give
        // "\data".
        if (n && s_dir[n - 1] != u'\\' && n + 1 < EXE_DATA_DIR_CHARS) s_dir[n++] = u'\\';
        CopyOut(s_dir + n, EXE_DATA_DIR_CHARS - n, name);
    }
    // The release pairs with the acquire loads of the readers, so whoever sees DIR_SET also sees
    // the whole path.
    s_state.store(DIR_SET, std::memory_order_release);
    return true;
}

// The setter holds DIR_SETTING only while it copies a few hundred bytes.
void WaitSet() {
    for (u32 spins = 0; s_state.load(std::memory_order_acquire) == DIR_SETTING; ++spins) {
        if (spins < 64) {
            sched_yield();
        } else {
            usleep(1000);
        }
    }
}

}  // namespace

void ExeSetDataDir(const char16_t* path) {
    ASSERT(path);
    // Only the call whose path was kept creates the folder, and it does so after publishing, so a
    // reader may get the path before the folder exists.
    if (Claim(path, nullptr)) PathCreateDirectory(s_dir, PATH_CREATE_PARENTS);
}

void ExeSetDataDirInModule(const char16_t* name) {
    ASSERT(name);
    if (Claim(nullptr, name)) PathCreateDirectory(s_dir, PATH_CREATE_PARENTS);
}

void ExeGetDataDir(char16_t* buffer, u32 size) {
    ASSERT(buffer || !size);
    // Another thread may win this claim, so the result is ignored and WaitSet covers both cases.
    if (s_state.load(std::memory_order_acquire) == DIR_UNSET) Claim(nullptr, nullptr);
    WaitSet();
    CopyOut(buffer, size, s_dir);
}

void ExeSetProgramDirForTest(const char16_t* dir) {
    // Affects only a later ModuleDir call; a folder already claimed stays as it is.
    CopyOut(s_programDirForTest, EXE_DATA_DIR_CHARS, dir ? dir : u"");
}
