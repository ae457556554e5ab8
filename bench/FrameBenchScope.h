// The frame system started in a task of its own on the recording graphics device, for the frame
// benchmarks: construct a FrameBenchScope, then drive render steps with Run.
#pragma once
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Os/Evt.h"

namespace {

u32 g_now = 1000;
u32 Now() {
    return g_now;
}

HandleRecord* g_device;

void StartProc(EvtDispatchState*, const void*) {
    FrameSystemInit(g_device);
}

struct FrameBenchScope {
    FrameBenchScope() {
        GrResetForTest();
        GrRecordInstall();
        GrRecordSetKeep(false);
        g_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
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
        HandleClose(g_device);
        GrResetForTest();
    }
    static void Run(u32 ms) {
        g_now += ms;
        EvtWorkerRun(g_now, 1);
    }
};

}  // namespace
