// The frame system started in a task of its own on the recording graphics device, for the frame
// benchmarks: construct a FrameBenchScope, then drive render steps with Run.
#pragma once
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Os/Evt.h"

// The clock and the device are the program's own (inline members), so files built together or
// linked together share one copy and none of them can clash with a name of a file's own.
struct FrameBenchScope {
    static inline u32 s_now = 1000;
    static inline HandleRecord* s_device = nullptr;

    static u32 Now() { return s_now; }
    static void StartProc(EvtDispatchState*, const void*) { FrameSystemInit(s_device); }

    FrameBenchScope() {
        GrResetForTest();
        GrRecordInstall();
        GrRecordSetKeep(false);
        s_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        EvtSetPollRegistrationForTest(false);
        EvtSetClockForTest(Now);
        EvtSetDefaultFramePeriod(1);
        EvtStartTask(StartProc, 0, nullptr);
        Run(1);
    }
    ~FrameBenchScope() {
        FrameSystemShutdown();
        EvtQuit();
        for (int i = 0; i < 4 && EvtGetLiveTaskCountForTest(); ++i) Run(1);
        EvtResetForTest();
        EvtSetClockForTest(nullptr);
        HandleClose(s_device);
        GrResetForTest();
    }
    static void Run(u32 ms) {
        s_now += ms;
        EvtWorkerRun(s_now, 1);
    }
};
