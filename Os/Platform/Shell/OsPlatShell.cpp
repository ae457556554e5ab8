/*
 * Finds the user's data and temporary folders from the configuration and environment, and hands a
 * target to the desktop's opener in a child process. The folder calls pick a source and let
 * CopyJoin write the result. OsPlatShellOpen passes its checks in order: the target itself, then
 * the test hook, then the setting and the display, and only then spawns.
 */
#include "Os/Platform/Shell/OsPlatShell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Base/rtl/Log.h"
#include "Os/Platform/PlatConfig.h"

extern char** environ;

namespace {

std::atomic<OsPlatShellOpenHook> s_openHook{nullptr};
std::atomic<void*> s_openHookCtx{nullptr};

bool CopyJoin(char* out, u32 size, const char* a, const char* b) {
    const size_t la = strlen(a), lb = strlen(b);
    // The joined length plus its terminator must fit, counted before trailing slashes are cut.
    if (la + lb + 1 > size) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(out, a, la);
    memcpy(out + la, b, lb + 1);
    // Folder names are given without their trailing "/" (a root stays "/").
    for (size_t n = la + lb; n > 1 && out[n - 1] == '/';) out[--n] = 0;
    return true;
}

const char* NonEmptyEnv(const char* name) {
    const char* v = getenv(name);
    return v && v[0] ? v : nullptr;
}

bool DisplayPresent() {
    return NonEmptyEnv("DISPLAY") || NonEmptyEnv("WAYLAND_DISPLAY");
}

}  // namespace

bool OsPlatShellGetDataHome(char* out, u32 size) {
    if (const char* home = PlatConfigGet()->home; home[0]) return CopyJoin(out, size, home, "");
    // The XDG rule ignores a relative data home.
    const char* data = NonEmptyEnv("XDG_DATA_HOME");
    if (data && data[0] == '/') return CopyJoin(out, size, data, "");
    if (const char* home = NonEmptyEnv("HOME")) return CopyJoin(out, size, home, "/.local/share");
    errno = ENOENT;
    return false;
}

bool OsPlatShellGetTempDir(char* out, u32 size) {
    const char* tmp = NonEmptyEnv("TMPDIR");
    return CopyJoin(out, size, tmp && tmp[0] == '/' ? tmp : "/tmp", "");
}

void OsPlatShellSetOpenHook(OsPlatShellOpenHook hook, void* ctx) {
    // The context goes first: a thread that sees the new hook then finds its context in place as
    // well.
    s_openHookCtx.store(ctx);
    s_openHook.store(hook);
}

bool OsPlatShellOpen(const char* target) {
    // A leading "-" would read as an option of the opener.
    if (!target || !target[0] || target[0] == '-') {
        LogPrintA(1, "OsShellOpen refused \"%s\"", target ? target : "");
        return false;
    }
    if (OsPlatShellOpenHook hook = s_openHook.load()) {
        hook(target, s_openHookCtx.load());
        return true;
    }
    if (!PlatConfigGet()->openLinks || !DisplayPresent()) {
        LogPrintA(0, "OsShellOpen: %s", target);
        return false;
    }
    // A writable array, since argv takes char* and not const char*.
    char prog[] = "xdg-open";
    char* argv[] = {prog, const_cast<char*>(target), nullptr};
    pid_t pid;
    const int err = posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ);
    // posix_spawnp returns the error code itself instead of setting errno.
    if (err) {
        LogPrintA(2, "OsShellOpen(%s) failed %#x", target, static_cast<unsigned>(err));
        return false;
    }
    // The opener returns quickly; reap it without holding up the caller.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}
