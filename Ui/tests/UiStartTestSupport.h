// The interface's start-up over the recording graphics layer: adapters and refusals come from
// GxRecord, preferences from a test home with recording services, alerts from a scripted hook, and
// the start-up runs inside a task of its own (it registers event handlers and may ask to exit).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Dx/Dx9Ddi.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/DxDdi.h"
#include "Engine/Dx/Gx/GxCore.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrApi.h"
#include "Net/Download/DnAlert.h"
#include "Os/Evt.h"
#include "Os/ExeIo.h"
#include "Os/OsIdentity.h"
#include "Os/OsUrl.h"
#include "Os/OsWindow.h"
#include "Os/Param.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/PrInternal.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/PrTestServices.h"
#include "Ui/UiApi.h"

// What the alerts were asked: (question or not, web link); `answerNo` makes questions answer No.
struct UiStartAlert {
    bool question;
    u32 link;
    bool minimised;  // the device window was minimised while it was up
};
inline std::vector<UiStartAlert> g_uiStartAlerts;
inline bool g_uiStartAnswerNo = false;
inline std::function<void()> g_uiStartWhileAsked;  // runs while a question is up

inline void UiStartAlertHook(AlertDialog* dialog) {
    const bool minimised =
        dialog->question && GrDeviceExists() && OsWindowIsMinimized(GrDeviceGetWindow(nullptr));
    g_uiStartAlerts.push_back({dialog->question, dialog->link, minimised});
    if (dialog->question && g_uiStartWhileAsked) g_uiStartWhileAsked();
    if (dialog->question && g_uiStartAnswerNo) dialog->Command(ALERT_CMD_NO);
}

// A CreateDevice call of the log: its back buffer size and whether windowed.
struct UiStartCreate {
    u32 width, height, windowed;
    bool operator==(const UiStartCreate&) const = default;
};
// Runs of equal consecutive CreateDevice calls: each apply tries several device kinds with one set
// of parameters.
inline std::vector<std::pair<UiStartCreate, u32>> UiStartCreateRuns() {
    std::vector<std::pair<UiStartCreate, u32>> runs;
    for (u32 i = 0; i < GxRecordLogCount(); ++i) {
        const GxCall& c = GxRecordLogAt(i);
        if (std::string(c.name) != "CreateDevice") continue;
        const UiStartCreate k{u32(c.args[3]), u32(c.args[4]), u32(c.args[5])};
        if (!runs.empty() && runs.back().first == k)
            ++runs.back().second;
        else
            runs.push_back({k, 1});
    }
    return runs;
}

// The start task: the body runs in its start event; a shut-down request is seen on the next pass.
inline std::function<void()> g_uiStartTaskBody;
inline bool g_uiStartExitSeen = false;
inline u32 g_uiStartNow = 1000;
inline u32 UiStartNow() {
    return g_uiStartNow;
}
// As the process's shut-down handler: the interface goes first.
inline void UiStartOnExit(EvtDispatchState*, const void*) {
    g_uiStartExitSeen = true;
    UiShutdown();
    MsCliContextDestroy(PropGetValue(MS_CLI_SLOT));
    PropSetValue(MS_CLI_SLOT, nullptr);
}
inline void UiStartTaskStart(EvtDispatchState*, const void*) {
    // The process registers the client modules, whose contexts every task then has; the languages
    // ask the mission module's.
    PropSetValue(MS_CLI_SLOT, MsCliContextCreate());
    EvtRegisterHandler(EVT_GROUP_SHUTDOWN, UiStartOnExit, 0);
    if (g_uiStartTaskBody) g_uiStartTaskBody();
}

// Fonts and text styles are defined once per process; each start-up of a test defines them anew.
inline void UiStartForgetFonts() {
    FrFontResetForTest();
    FrTextResetForTest();
}

class UiStartFixture : public testing::Test {
protected:
    void SetUp() override {
        m_saved = *PlatConfigGet();
        PlatConfig c = m_saved;
        c.gx = PLAT_GX_RECORD;
        std::snprintf(c.home, sizeof c.home, "%s", ExeTestDataDir().c_str());
        PlatConfigSet(&c);
        GxRecordReset();
        GxModuleRegister();
        PlatResetForTest();
        GrResetForTest();
        DxDdiRegister();
        PrTestInstall();
        PrStartup();
        Switches(u"");
        UiStartForgetFonts();
        // The alerts show their web link's address, as the process's start-up lets them.
        OsUrlSetLanguage(0);
        g_uiStartAlerts.clear();
        g_uiStartAnswerNo = false;
        g_uiStartWhileAsked = nullptr;
        AlertSetShowHookForTest(UiStartAlertHook);
        AlertSetLinkOpenerForTest([](u32) {});
    }
    void TearDown() override {
        if (m_device) HandleClose(m_device);
        m_device = nullptr;
        StopTask();
        AlertSetShowHookForTest(nullptr);
        AlertSetLinkOpenerForTest(nullptr);
        ParamResetForTest();
        OsCmdSetLineForTest(nullptr);
        PrSetServices(nullptr);
        PrResetForTest();
        GrResetForTest();
        IDx9::Dx9UnbindDirect3D();
        DxUnbindDirect3D();
        PlatMsg m;
        while (PlatPeekMessage(&m, true)) {
        }
        PlatConfigSet(&m_saved);
        GxCoreFlushReleased();
    }

    static void Switches(const std::u16string& args) {
        ParamResetForTest();
        OsCmdSetLineForTest((u"Qz.exe " + args).c_str());
        ParamParse();
    }
    static void Adapter(const char* profile) {
        std::string error;
        ASSERT_TRUE(GxRecordLoadProfile(9, profile, &error)) << error;
    }
    // The first `count` CreateDevice calls fail.
    static void RefuseCreates(u32 count) {
        std::string script;
        for (u32 n = 1; n <= count; ++n) script += "fail CreateDevice " + std::to_string(n) + " 0x8876086C\n";
        std::string error;
        ASSERT_TRUE(GxRecordLoadScript(script.c_str(), &error)) << error;
    }

    // Runs the body as the start task's first event, then one more pass.
    void RunInTask(std::function<void()> body) {
        EvtSetPollRegistrationForTest(false);
        EvtSetClockForTest(UiStartNow);
        EvtSetFrameRate(0);
        EvtSetDefaultFramePeriod(17);
        g_uiStartExitSeen = false;
        g_uiStartTaskBody = std::move(body);
        EvtStartTask(UiStartTaskStart, 0, nullptr);
        m_task = true;
        EvtWorkerRun(g_uiStartNow, 1);
        g_uiStartNow += 17;
        EvtWorkerRun(g_uiStartNow, 1);
        g_uiStartTaskBody = nullptr;
    }
    void StopTask() {
        if (!m_task) return;
        m_task = false;
        if (EvtGetLiveTaskCountForTest()) {
            EvtQuit();
            for (int i = 0; i < 4 && EvtGetLiveTaskCountForTest(); ++i) EvtWorkerRun(g_uiStartNow += 1000, 1);
        }
        EvtResetForTest();
        ExeIoResetQuitForTest();
        EvtSetClockForTest(nullptr);
    }

    HandleRecord* m_device = nullptr;
    bool m_task = false;
    PlatConfig m_saved{};
};
