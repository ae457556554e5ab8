// The single-instance check over the lock-file mutex.
#include "Os/OsSingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Os/ExeIo.h"
#include "Os/Platform/PlatTell.h"
#include "Os/Platform/Proc/PlatExec.h"
#include "Os/Platform/Win/PlatMutex.h"
#include "Os/Platform/Win/PlatWin.h"

namespace {

// Held from the first successful check until the process ends; the system releases it then.
PlatMutex* s_held = nullptr;
OsInstanceWindowFinder s_finder = nullptr;
void (*s_sleep)(u32) = ExeIoSleep;
u32 s_searchLimitMs = OS_SINGLE_INSTANCE_SEARCH_MS;
u32 s_error = 0;  // why the last check could not use its lock file

// The lock file adds ".lock", and a file name holds at most 255 bytes.
constexpr u32 FILE_NAME_CHARS = 250;

// "HB-Mutex-Window-" + title, cut to 256 characters, and to what a file name holds. A "/" cannot stand
// in a file name; it becomes "_" so that every title still names one mutex.
void BuildName(char* out, const char* title) {
    constexpr u32 limit = OS_SINGLE_INSTANCE_NAME_CHARS < FILE_NAME_CHARS ? OS_SINGLE_INSTANCE_NAME_CHARS : FILE_NAME_CHARS;
    u32 n = 0;
    for (const char* s = OS_SINGLE_INSTANCE_PREFIX; *s && n < limit; ++s) out[n++] = *s;
    for (const char* s = title; *s && n < limit; ++s) out[n++] = *s == '/' ? '_' : *s;
    out[n] = 0;
}

// What a copy on a display notes in its lock file: it has a window a later copy can bring forward.
constexpr char WINDOW_NOTE[] = " window";

bool Owned(PlatMutex* mutex) {
    s_held = mutex;
    s_error = 0;
    if (s_finder || PlatIsOnScreen()) PlatMutexSetNote(mutex, WINDOW_NOTE);
    return false;
}

void LockPath(const char* name, char* path, u32 size) {
    if (!PlatMutexGetPath(name, path, size)) std::snprintf(path, size, "%s.lock", name);
}

// What the person at the terminal learns about the lock file: who holds it, or why it cannot be
// used (the single-instance text alone reads as "another copy runs" in both cases).
void TellLock(const char* name, u32 error) {
    char path[1200];
    LockPath(name, path, sizeof path);
    if (error)
        PlatTell("cannot use the lock file %s: %s", path, PlatErrorText(error));
    else
        PlatTell("another copy of the program holds the lock file %s", path);
}

}  // namespace

bool OsCheckSingleInstance(const char* title, bool* anotherInstance) {
    ASSERT(title != nullptr && anotherInstance != nullptr);
    *anotherInstance = false;
    if (s_held) return false;
    char name[OS_SINGLE_INSTANCE_NAME_CHARS + 1];
    BuildName(name, title);

    // Create: open the lock file and take it at once.
    PlatMutex* mutex = PlatMutexOpen(name);
    u32 taken = mutex ? PlatMutexAcquire(mutex, false) : PLAT_MUTEX_FAILED;
    // A crashed copy's lock counts as free: the system released it with the copy.
    if (taken == PLAT_MUTEX_TAKEN || taken == PLAT_MUTEX_ABANDONED) return Owned(mutex);
    s_error = 0;
    if (taken == PLAT_MUTEX_FAILED) {
        s_error = errno ? static_cast<u32>(errno) : EIO;
        LogPrintA(2, "CreateMutexA() failed with GetLastError() %x", s_error);
        // Open the existing one: a handle to wait on is all the search needs.
        if (!mutex) mutex = PlatMutexOpen(name);
        if (!mutex) LogPrintA(2, "OpenMutexA() failed with GetLastError() %x", static_cast<u32>(errno));
    }

    // Another copy holds it: look for its window and watch the mutex meanwhile. Without windows there
    // is nothing to find, so the search is skipped.
    // On a screen the display layer searches unless a finder was set.
    const OsInstanceWindowFinder finder = s_finder ? s_finder : PlatIsOnScreen() ? PlatFindAndRaiseWindow : nullptr;
    // A holder without a window (headless) has none to find: no reason to wait for one.
    char note[sizeof WINDOW_NOTE + 1] = {};
    if (mutex && finder) PlatMutexGetNote(mutex, note, sizeof note);
    if (mutex && finder && std::strcmp(note, WINDOW_NOTE) != 0) {
        PlatTell("the copy holding the lock has no window to bring forward");
    } else if (mutex && finder) {
        // The search may last a minute: say what it waits for before it starts.
        char path[1200];
        LockPath(name, path, sizeof path);
        PlatTell("another copy of the program holds the lock file %s: looking for its window for up to %u s",
                 path, s_searchLimitMs / 1000);
        for (u32 waited = 0; waited < s_searchLimitMs; waited += OS_SINGLE_INSTANCE_STEP_MS) {
            if (finder(OS_MAIN_WINDOW_CLASS, title)) {
                PlatMutexClose(mutex);
                s_error = 0;  // its window answered: a true second copy
                TellLock(name, 0);
                return true;
            }
            s_sleep(OS_SINGLE_INSTANCE_STEP_MS);
            taken = PlatMutexAcquire(mutex, false);
            // The other copy ended (crashed or not): this copy now owns the mutex.
            if (taken == PLAT_MUTEX_TAKEN || taken == PLAT_MUTEX_ABANDONED) return Owned(mutex);
        }
    }
    PlatMutexClose(mutex);
    TellLock(name, s_error);
    *anotherInstance = true;
    return true;
}

u32 OsSingleInstanceGetError() {
    return s_error;
}

void OsSetInstanceWindowFinder(OsInstanceWindowFinder finder) {
    s_finder = finder;
}

void OsSingleInstanceResetForTest() {
    if (!s_held) return;
    PlatMutexRelease(s_held);
    PlatMutexClose(s_held);
    s_held = nullptr;
}

void OsSingleInstanceSetSleepForTest(void (*sleep)(u32 ms)) {
    s_sleep = sleep ? sleep : ExeIoSleep;
}

void OsSingleInstanceSetSearchLimitForTest(u32 ms) {
    s_searchLimitMs = ms ? ms : OS_SINGLE_INSTANCE_SEARCH_MS;
}
