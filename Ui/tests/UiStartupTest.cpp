// The interface's start-up and shut-down in the start task, on the recording graphics layer: what
// a usable device brings up (the model effects table from the archive, or why not), and how a
// missing device or a declined video card ends the task.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Model/ModelApi.h"
#include "Tools/ContentKit/AmetTestWriter.h"
#include "Engine/Sound/SndApi.h"
#include "Os/EvtQueue.h"
#include "Os/tests/OsTestDir.h"
#include "Text/ConstTxtEmb.h"
#include "Ui/UiApi.h"
#include "Ui/tests/UiStartTestSupport.h"

namespace {

// These tests run UiStartup inside a task through RunInTask and judge the outcome by the captured
// log, the alerts in g_uiStartAlerts and the flag g_uiStartExitSeen. They cover a start that
// succeeds, with and without the effects table in the archive, and one that fails for want of a
// device or because the player declines the card. They also cover the interface being hidden by a
// switch and being ended later by a driver failure. A test that starts the interface again first
// ends the old task with StopTask and calls UiStartForgetFonts.
constexpr char16_t EFFECTS_FAILED[] = u"2 ModelEffectsInitialize() failed on file '0x0325af'";

bool LogHas(const std::u16string& log, const std::u16string& line) {
    return log.find(line) != std::u16string::npos;
}

// Each byte becomes one UTF-16 unit, so this suits only single-byte text. The unsigned cast keeps
// a byte of 0x80 or more from being sign-extended into a unit such as 0xFF80.
std::u16string Widen(const char* text) {
    std::u16string out;
    for (; *text; ++text) out.push_back(static_cast<unsigned char>(*text));
    return out;
}

using UiStartupTest = UiStartFixture;

TEST_F(UiStartupTest, LoadsTheModelEffectsTableOrSaysWhyNot) {
    OsTestFolder dir("uistartfx");
    u32 err = 0;
    // Opened for writing as well, because the test adds the table to this same archive between its
    // two starts.
    HArchive arc = FileOpenArchive(OsTestProgPath(dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE,
                                   &err, nullptr);
    ASSERT_TRUE(arc) << err;
    FileSetDefaultArchive(arc);
    {
        LogCapture log;
        RunInTask([&] {
            EXPECT_TRUE(UiStartup(0, nullptr));
            UiShutdown();
        });
        // Take rather than All: the check after the second start expects no such line, so this
        // first failure must be gone from the log by then.
        EXPECT_TRUE(LogHas(log.Take(), EFFECTS_FAILED)) << "the archive lacks the table";

        AmetTestFile table;
        table.effects = {{7, 0, {{0, AMET_SOURCE_NONE, 0}}}};
        const std::vector<u8> bytes = AmetTestWrite(table);
        HFile w = FileOpenArchiveId(arc, MODEL_EFFECTS_ARCHIVE_FILE_ID, 0, FILE_WRITE, nullptr);
        ASSERT_TRUE(w);
        FileWrite(w, bytes.data(), u32(bytes.size()));
        // Closed before the second start, so that the start-up finds a finished file in the
        // archive.
        HandleClose(w);
        StopTask();
        UiStartForgetFonts();
        RunInTask([&] {
            EXPECT_TRUE(UiStartup(0, nullptr));
            UiShutdown();
        });
        EXPECT_FALSE(LogHas(log.Take(), u"ModelEffectsInitialize"));

        // Empties the table again for the tests after this one.
        EXPECT_EQ(ModelEffectsInitialize(MODEL_EFFECTS_ARCHIVE, u""), 0u);
    }
    // The default archive is unset before its handle is closed, so the default never names a
    // closed archive.
    FileSetDefaultArchive(nullptr);
    HandleClose(arc);
}

TEST_F(UiStartupTest, AStartedInterfaceKeepsTheRecordAndTheDeviceAndShutsDownForAnotherStart) {
    std::vector<u8> record(MAIN_START_RECORD_BYTES);
    // Since 7 is odd, any 256 bytes in a row are all different, and a shifted or shortened copy of
    // the record would fail the memcmp below.
    for (u32 i = 0; i < MAIN_START_RECORD_BYTES; ++i) record[i] = u8(i * 7);
    // These two fields are zeroed so that the byte pattern does not decide the start-up's options.
    LeWrite32(record.data() + MAIN_START_SAFE_MODE, 0);
    LeWrite32(record.data() + MAIN_START_POST_PROCESS, 0);
    RunInTask([&] {
        // A failed ASSERT returns only from this lambda: the rest of it, UiShutdown included, is
        // skipped and the test goes on after RunInTask.
        ASSERT_TRUE(UiStartup(0, record.data()));
        EXPECT_TRUE(UiIsStarted());
        EXPECT_EQ(std::memcmp(UiGetStartRecord(), record.data(), MAIN_START_RECORD_BYTES), 0);
        ASSERT_TRUE(GrDeviceExists());
        // The sound side must hold the same window as the device, and must have let go of it after
        // UiShutdown.
        EXPECT_EQ(SndGetWindow(), static_cast<void*>(GrDeviceGetWindow(nullptr)));
        EXPECT_GE(FrameFindTextStyle(u"Body"), 0);
        UiShutdown();
        EXPECT_FALSE(UiIsStarted());
        EXPECT_EQ(SndGetWindow(), nullptr);
    });
    // The context went: a later start-up (the device is the task's until it ends) is no misuse.
    StopTask();
    UiStartForgetFonts();
    RunInTask([&] {
        ASSERT_TRUE(UiStartup(0, record.data()));
        UiShutdown();
    });
    EXPECT_TRUE(g_uiStartAlerts.empty());
    EXPECT_FALSE(g_uiStartExitSeen);
}

TEST_F(UiStartupTest, WithoutAUsableModeTheAlertNamesTheLinkAndTheTaskEnds) {
    RefuseCreates(1000);
    LogCapture log;
    // Starts as true, so the check below also fails if the task never gets as far as storing
    // UiStartup's answer.
    bool started = true;
    RunInTask([&] { started = UiStartup(0, nullptr); });
    EXPECT_FALSE(started);
    ASSERT_EQ(g_uiStartAlerts.size(), 1u);
    EXPECT_FALSE(g_uiStartAlerts[0].question);
    EXPECT_EQ(g_uiStartAlerts[0].link, 1u);
    // Only the first 40 characters have to match, so the rest of the message may be logged
    // differently. For a shorter text, substr gives all of it.
    EXPECT_TRUE(LogHas(log.All(), Widen(ConstTxtEmbGet(UI_TEXT_EMB_NO_3D)).substr(0, 40)));
    EXPECT_FALSE(GrDeviceExists());  // closed
    EXPECT_TRUE(g_uiStartExitSeen);
    EXPECT_FALSE(UiIsStarted());
}

TEST_F(UiStartupTest, ADeclinedVideoCardEndsTheTaskWithoutTheDeviceAlert) {
    Adapter("vendor 0x10DE\ndevice 0x0028\n");
    g_uiStartAnswerNo = true;
    bool started = true;
    RunInTask([&] { started = UiStartup(0, nullptr); });
    EXPECT_FALSE(started);
    // Exactly one alert, and it is the question with link 2: the alert with link 1 that a missing
    // device raises must not follow a refusal.
    ASSERT_EQ(g_uiStartAlerts.size(), 1u);
    EXPECT_TRUE(g_uiStartAlerts[0].question);
    EXPECT_EQ(g_uiStartAlerts[0].link, 2u);
    EXPECT_FALSE(GrDeviceExists());
    EXPECT_TRUE(g_uiStartExitSeen);
}

TEST_F(UiStartupTest, NoUiHidesTheInterfaceAndTheAgentOverlays) {
    for (const bool noUi : {false, true}) {
        SCOPED_TRACE(noUi);
        Switches(noUi ? u"-noui" : u"");
        // Needed on each pass, because the second pass is a second start-up in the same process.
        UiStartForgetFonts();
        // Made anew on each pass, so the count of AvOverlaysHide calls does not carry over from
        // the pass before.
        AvCallRecorder av;
        bool shown = !noUi;
        RunInTask([&] {
            ASSERT_TRUE(UiStartup(0, nullptr));
            shown = FrameIsInterfaceShown();
            UiShutdown();
        });
        StopTask();
        EXPECT_EQ(shown, !noUi);
        EXPECT_EQ(av.Count("AvOverlaysHide"), noUi ? 1u : 0u);
        if (noUi) FrameShowInterface(true);  // the count outlives the frame system
    }
}

// The renderer's driver-failure notice arrives as the window's empty event of group 8.
TEST_F(UiStartupTest, ADriverFailureTellsThePlayerAndEndsTheTask) {
    // The task is noted from inside, where it is the current one. The lambda does not call
    // UiShutdown, so the interface is still up when the event arrives.
    EvtTask* task = nullptr;
    RunInTask([&] {
        ASSERT_TRUE(UiStartup(0, nullptr));
        task = EvtGetCurrentTask();
    });
    ASSERT_NE(task, nullptr);
    ASSERT_FALSE(g_uiStartExitSeen);
    LogCapture log;
    ASSERT_TRUE(EvtQueueWrite(EvtTaskGetQueue(task), EVT_GROUP_IME_FIRST, nullptr, 0));
    // Writing to the queue only posts the event; a worker run has to deliver it. At most three
    // runs are made, each moving the clock on by 17, and the loop stops once the exit is seen.
    for (int i = 0; i < 3 && !g_uiStartExitSeen; ++i) EvtWorkerRun(g_uiStartNow += 17, 1);
    ASSERT_EQ(g_uiStartAlerts.size(), 1u);
    EXPECT_FALSE(g_uiStartAlerts[0].question);
    EXPECT_EQ(g_uiStartAlerts[0].link, 6u);
    const std::u16string lines = log.All();
    EXPECT_TRUE(LogHas(lines, Widen(ConstTxtEmbGet(UI_TEXT_EMB_DRIVER_ERROR)).substr(0, 40)));
    EXPECT_TRUE(LogHas(lines, u"2 Driver internal error encountered."));
    EXPECT_TRUE(g_uiStartExitSeen);
    EXPECT_FALSE(UiIsStarted());  // shut down by the task's end
}

}  // namespace
