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
}  // namespace

// Windows and the graphics device arrive with later steps; the shell starts headless.
bool UiStartup(u32, const u8* startRecord) {
    if (startRecord) std::memcpy(s_startRecord, startRecord, UI_START_RECORD_BYTES);
    UiRootSetAppName();
    // A missing or refused table is logged and leaves every effect key on the fallback material.
    char16_t effects[FILE_ID_NAME_CHARS];
    FileIdToName(MODEL_EFFECTS_ARCHIVE_FILE_ID, effects);
    ModelEffectsInitialize(MODEL_EFFECTS_ARCHIVE, effects);
    s_started = true;
    return true;
}
const u8* UiGetStartRecord() { return s_startRecord; }
void UiShutdown() {
    // Icon textures and the overlay list go before the graphics device does.
    UiIconCachesClear();
    UiIconOverlaysRelease();
    s_started = false;
}
bool UiIsStarted() { return s_started; }
