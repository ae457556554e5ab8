// The frame system in a real start task: driven by EvtWorkerRun and the test clock, with a headless
// window whose size messages reach group 32 and the recording graphics device.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/tests/FrTestDevice.h"
#include "Os/Evt.h"
#include "Os/EvtInput.h"
#include "Os/EvtQueue.h"
#include "Os/ExeIo.h"
#include "Os/OsInput.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/tests/ExeTestReport.h"

inline std::atomic<u32> g_frTestNow{1000};
inline HandleRecord* g_frTestDevice;
inline EvtTask* g_frTestTask;

inline u32 FrTestNow() {
    return g_frTestNow.load();
}

inline u32 FrTestWindowProc(PlatWindow* window, u32 message, u32 first, u32 second) {
    if (message == PLAT_WM_DESTROY) return 0;
    if (OsInputPushMessage(window, message, first, second)) return 0;
    return PlatDefWindowProc(window, message, first, second);
}

inline void FrTestStartProc(EvtDispatchState*, const void*) {
    g_frTestTask = EvtGetCurrentTask();
    FrameSystemInit(g_frTestDevice);
    // The drawn cursor stays out of the device's counts unless a test shows it.
    FrameShowCursor(0);
}

// What frames heard: one line per message, "<tag> <code> <value>" or what the procedure writes.
inline std::vector<std::string>& FrTestLog() {
    static std::vector<std::string> log;
    return log;
}

inline void FrTestNote(const std::string& line) {
    FrTestLog().push_back(line);
}

class FrSystemTest : public testing::Test {
protected:
    // Windows of this size exist before start-up; 0 x 0: no window.
    virtual void WindowSize(i32* width, i32* height) {
        *width = 800;
        *height = 600;
    }
    // The capture folder and the playback flag must be set before start-up.
    virtual void BeforeStart() {}

    void SetUp() override {
        PlatResetForTest();
        OsInputResetForTest();
        EvtOsResetForTest();
        EvtSetPollRegistrationForTest(false);
        EvtSetClockForTest(FrTestNow);
        EvtSetFrameRate(0);
        EvtSetDefaultFramePeriod(1);
        EvtOsInstall();
        FrTestLog().clear();
        FrCacheClearStaleForTest();
        i32 w = 0, h = 0;
        WindowSize(&w, &h);
        if (w || h) {
            window = PlatCreateWindow(FrTestWindowProc, nullptr, 0, 0, w, h);
            PlatInjectMessage(window, PLAT_WM_SIZE, 0, PlatMakeParam(w, h));
        }
        g_frTestDevice = FrTestDeviceCreate();
        BeforeStart();
        g_frTestTask = nullptr;
        // The first run pumps the size message before the start event: the window size is known.
        EvtStartTask(FrTestStartProc, 0, nullptr);
        Run(1);
        ASSERT_NE(g_frTestTask, nullptr);
    }

    void TearDown() override {
        FrameSystemShutdown();
        EvtQuit();
        for (int i = 0; i < 4 && EvtGetLiveTaskCountForTest(); ++i) Run(1);
        EXPECT_EQ(EvtGetLiveTaskCountForTest(), 0u);
        EvtSetInputBridge(nullptr, nullptr);
        EvtResetForTest();
        ExeIoResetQuitForTest();
        EvtSetClockForTest(nullptr);
        EvtSetDefaultFramePeriod(17);
        if (window) PlatDestroyWindow(window);
        window = nullptr;
        FrTestDeviceDestroy(g_frTestDevice);
        g_frTestDevice = nullptr;
        OsInputResetForTest();
        EvtOsResetForTest();
        PlatResetForTest();
    }

    // One run of the task `ms` later: group 1 with that many ms, queued events, then group 2.
    void Run(u32 ms) {
        g_frTestNow += ms;
        EvtWorkerRun(g_frTestNow, 1);
    }

    // Queues an event for the next run.
    void Queue(u32 group, const std::vector<u32>& words) {
        std::vector<u8> bytes(words.size() * 4);
        for (size_t i = 0; i < words.size(); ++i) LeWrite32(bytes.data() + 4 * i, words[i]);
        EvtQueueWrite(EvtTaskGetQueue(g_frTestTask), group, bytes.data(), static_cast<u32>(bytes.size()));
    }

    void Resize(i32 width, i32 height) {
        PlatInjectMessage(window, PLAT_WM_SIZE, 0, PlatMakeParam(width, height));
    }

    PlatWindow* window = nullptr;
};

// A procedure that notes every code it gets with its tag.
template <int TAG>
u32 FrTestNoteProc(const FrameMsg* msg, uptr value, uptr out) {
    FrTestNote(std::to_string(TAG) + " " + std::to_string(msg->code));
    return FrameDefaultProc(msg, value, out);
}
