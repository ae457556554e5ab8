#include "Products/Qz/MainCli.h"

#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/SndApi.h"
#include "Net/Msg/MsgApi.h"
#include "Os/Evt.h"
#include "Os/EvtInput.h"
#include "Os/ExeIo.h"
#include "Os/FileBackend.h"
#include "Os/ExeThread.h"
#include "Os/OsInput.h"
#include "Os/OsPath.h"
#include "Os/OsSock.h"
#include "Os/OsSystem.h"
#include "Os/OsUrl.h"
#include "Os/Platform/Crash/OsCrash.h"
#include "Os/Platform/Time/OsTime.h"
#include "Text/ConstText.h"
#include "Text/ConstTxtEmb.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"

namespace {

LogReader* s_logReader = nullptr;
u32 s_timerPeriod = 0;

constexpr u32 TIMER_PERIOD_WANTED = 1;

// Watchdog mode bit 0: the key-chord thread dump.
constexpr u32 WATCHDOG_KEY_CHORD = 1;

// The watchdog dumps every thread while D, L, Alt, Shift and Ctrl are all held.
bool WatchdogKeyChordHeld() {
    return OsInputIsKeyDownNow(OS_KEY_A + ('D' - 'A')) && OsInputIsKeyDownNow(OS_KEY_A + ('L' - 'A')) &&
           OsInputIsKeyDownNow(OS_KEY_ALT) && OsInputIsKeyDownNow(OS_KEY_SHIFT) &&
           OsInputIsKeyDownNow(OS_KEY_CTRL);
}

}  // namespace

void ExeTimerResolution() {
    u32 minPeriod = 0, maxPeriod = 0;
    if (!OsTimeGetResolutionCaps(&minPeriod, &maxPeriod)) return;
    u32 period = TIMER_PERIOD_WANTED;
    if (period < minPeriod) period = minPeriod;
    if (period > maxPeriod) period = maxPeriod;
    s_timerPeriod = OsTimeBeginPeriod(period) ? period : 0;
}

void ExeTimerResolutionEnd() {
    if (s_timerPeriod) OsTimeEndPeriod(s_timerPeriod);
    s_timerPeriod = 0;
}

void MainSetCrashTexts() {
    for (u32 i = 0; i < EDERROR_TEXT_COUNT; ++i) EdErrorSetText(i, ConstTxtEmbGet(42 + i));
}

void MainLogOpen() {
    if (!s_logReader) s_logReader = LogQueueCreate(true);
}

void MainLogClose() {
    if (s_logReader) {
        LogQueueDestroy(s_logReader);
        s_logReader = nullptr;
    }
}

// The switches and preferences that fill the record arrive with later steps; until then it
// travels zeroed.
void MainBuildStartRecord(u8* record) { std::memset(record, 0, MAIN_START_RECORD_BYTES); }

void MainSeedsFromFileTime(u64 t, u32* seed1, u32* seed2) {
    u32 lo = static_cast<u32>(t);
    u32 hi = static_cast<u32>(t >> 32);
    u32 w1 = static_cast<u32>(t >> 10) ^ ~lo;
    u32 w2 = ~hi ^ lo;
    u8 bytes[4];
    LeWrite32(bytes, w1);
    *seed1 = HashBytes(bytes, 4);
    LeWrite32(bytes, w2);
    *seed2 = HashBytes(bytes, 4);
}

void MainStartup() {
    SetDirToModuleDir();
    OsUrlSetLanguage(OsGetUserLanguage());
    MainSetCrashTexts();
    MainLogOpen();
    ExeWatchdogSetKeyChordProbe(WatchdogKeyChordHeld);
    ExeWatchdogStart(WATCHDOG_KEY_CHORD, 0);
    EvtQuitOnSignals();
    EvtOsInstall();
    EvtSetFrameRate(0);

    u8 record[MAIN_START_RECORD_BYTES];
    MainBuildStartRecord(record);
    EvtStartTask(MainStartTask, MAIN_START_RECORD_BYTES, record);
}

void MainStartTask(EvtDispatchState*, const void* payload) {
    EvtRegisterHandler(EVT_GROUP_SHUTDOWN, MainOnShutdown, 0);
    EvtRegisterHandler(EVT_GROUP_FOCUS_GAINED, MainOnFocusGained, 0);
    EvtRegisterHandler(EVT_GROUP_FOCUS_LOST, MainOnFocusLost, 0);

    u32 seed1, seed2;
    MainSeedsFromFileTime(TimeGetFileTime(), &seed1, &seed2);
    RandomSeed(seed1, seed2);

    TextSetSecurityBits(CONST_TEXT_ID_COUNT, ConstTextGetSecurityBits());
    ModelBuildSetKeep(1);
    CpsStartup();

    EvtStartHead head;
    EvtReadStartHead(payload, &head);
    u8 record[MAIN_START_RECORD_BYTES] = {};
    if (head.size >= MAIN_START_RECORD_BYTES)
        std::memcpy(record, static_cast<const u8*>(payload) + EVT_START_HEAD_BYTES, MAIN_START_RECORD_BYTES);
    if (!UiStartup(0, record)) return;

    SndInitialize(nullptr);
    UiRootCreate();
}

void MainOnShutdown(EvtDispatchState*, const void*) {
    UiShutdown();
    AgShutdown(1);
    ModelShutdown(CpsShutdown());
    SndShutdown();
}

void MainOnFocusGained(EvtDispatchState*, const void*) {
    *SndGetFocus() = 1;
    SndDevicesRefresh();
    MusicRefresh(0, 3);
}

void MainOnFocusLost(EvtDispatchState*, const void*) {
    *SndGetFocus() = 0;
    SndDevicesRefresh();
    MusicRefresh(0, 3);
}

void MainShutdown() {
    MsgChannelRegistryShutdown();
    MainLogClose();
}

int WinMain() {
    // Facts that a crash report prints but cannot gather inside a fault handler.
    OsSystemSnapshotInit();
    OsCrashInstall();
    // The file and socket back-ends fill their slots of the I/O table before anything opens.
    W9xFileRegister();
    W9xSocketRegister();
    MsgPropRegister();
    ExeTimerResolution();
    MainStartup();
    ExeIoRun();
    MainShutdown();
    ExeTimerResolutionEnd();
    return 0;
}
