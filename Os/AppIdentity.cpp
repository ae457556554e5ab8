/*
 * Answers who the program is: names and build number are compiled in, while the display name and
 * program id can be set.
 */
#include "Os/AppIdentity.h"
#include <atomic>
#include "Base/rtl/Str.h"

namespace {
char s_appName[EXE_APP_NAME_CHARS] = "The application";
std::atomic<u32> s_programId{0};
}  // namespace

const char16_t* AppGetShortName() { return u"Qz"; }
const char16_t* AppGetName() { return u"Vantreth"; }
u32 AppGetBuildId() { return APP_BUILD_ID; }

void ExeSetAppInfo(const char* name, u32 programId) {
    StrCopyA(s_appName, name ? name : "", EXE_APP_NAME_CHARS);
    // Stored after the copy, so a thread that loads this id then sees the name.
    s_programId.store(programId, std::memory_order_release);
}

const char* ExeGetAppName() { return s_appName; }
u32 ExeGetProgramId() { return s_programId.load(std::memory_order_acquire); }
