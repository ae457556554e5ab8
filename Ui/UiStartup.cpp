#include "Ui/UiApi.h"
#include <cstring>

namespace {
u8 s_startRecord[UI_START_RECORD_BYTES] = {};
bool s_started = false;
bool s_rootCreated = false;
}  // namespace

// Windows and the graphics device arrive with later steps; the shell starts headless.
bool UiStartup(u32, const u8* startRecord) {
    if (startRecord) std::memcpy(s_startRecord, startRecord, UI_START_RECORD_BYTES);
    s_started = true;
    return true;
}
const u8* UiGetStartRecord() { return s_startRecord; }
void UiRootCreate() { s_rootCreated = true; }
void UiShutdown() {
    s_rootCreated = false;
    s_started = false;
}
bool UiIsStarted() { return s_started; }
