#include "Ui/UiApi.h"

#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Time.h"
#include "Engine/Model/ModelApi.h"
#include "Os/AppIdentity.h"
#include "Os/ExeCpuTest.h"
#include "Ui/Controls/UiCtl.h"

namespace {
u8 s_startRecord[UI_START_RECORD_BYTES] = {};
bool s_started = false;
bool s_rootCreated = false;
bool s_cpuTestFailed = false;

// Archive file 4, stream 0: the time the self-test failed; its presence marks this machine.
constexpr u32 CPU_FAILURE_FILE = 4;
constexpr u32 CPU_TEST_BUDGET_MS = 5;

void RecordCpuFailure() {
    u8 stamp[8];
    LeWrite64(stamp, TimeGetSystemFileTime());
    u32 error = 0;
    HFile file = FileOpenId(CPU_FAILURE_FILE, FILE_WRITE, &error);
    if (!file) return;  // no archive open: the report still follows
    FileWrite(file, stamp, sizeof stamp);
    HandleClose(file);
    FileSetFlushMode(nullptr, true);  // commit now: the report ends the process next
}
}  // namespace

// Windows and the graphics device arrive with later steps; the shell starts headless.
bool UiStartup(u32, const u8* startRecord) {
    if (startRecord) std::memcpy(s_startRecord, startRecord, UI_START_RECORD_BYTES);
    UiSetAppInfo();
    // A missing or refused table is logged and leaves every effect key on the fallback material.
    char16_t effects[FILE_ID_NAME_CHARS];
    FileIdToName(MODEL_EFFECTS_ARCHIVE_FILE_ID, effects);
    ModelEffectsInitialize(MODEL_EFFECTS_ARCHIVE, effects);
    s_started = true;
    return true;
}
const u8* UiGetStartRecord() { return s_startRecord; }
void UiRootCreate() { s_rootCreated = true; }
void UiShutdown() {
    // Icon textures and the overlay list go before the graphics device does.
    UiIconCachesClear();
    UiIconOverlaysRelease();
    s_rootCreated = false;
    s_started = false;
}
bool UiIsStarted() { return s_started; }

void UiSetAppInfo() {
    // Opened rather than asked for: without a default archive this simply finds nothing.
    u32 error = 0;
    HFile file = FileOpenId(CPU_FAILURE_FILE, FILE_READ, &error);
    if (file) HandleClose(file);
    ExeSetAppInfo("Vantreth", file ? 1 : 0);
}

void UiFrameTick(float) {
    if (s_cpuTestFailed || ExeCpuTest(CPU_TEST_BUDGET_MS)) return;
    s_cpuTestFailed = true;
    RecordCpuFailure();
    ExeCpuTestFail();
}
