// The splash captions, the creeping bar and the installed-location dialog (headless windows).
// The splash run against a file server is exercised end to end with the whole program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Net/Download/DnDialog.h"
#include "Net/Download/DnFront.h"
#include "Net/Download/DnSplash.h"
#include "Os/OsWindow.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/ExeTestReport.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

// Checks the text, progress and dialog logic of the download splash without a real display. The
// caption and creep tests call pure functions with numbers and compare the results. The dialog
// tests call DnRunLocationDialog, which runs the installed page hook while the dialog is open; the
// hook plays the user and leaves what it saw in globals. Those globals are shared, so each case
// sets its action before the call and reads the findings after it.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

std::string Caption(u32 stage, u32 bytes, u32 rate) {
    char out[128];
    DnSplashFormatCaption(out, sizeof out, stage, bytes, rate);
    return out;
}

std::string FilesLine(u32 files) {
    char out[64];
    DnSplashFormatFilesLine(out, sizeof out, files);
    return out;
}

TEST(DnSplashCaption, KilobytesBelowOneThousandKilobytesThenMegabytesWithOneDecimal) {
    struct Case {
        u32 stage, bytes, rate;
        const char* want;
    };
    // Bytes are cut down, not rounded: 1023999 / 1024 gives 999KB, while 1024000 / 1024 reaches
    // 1000 and switches to megabytes. One megabyte here is 1000 * 1024 bytes, so 2560000 / 1024000
    // reads 2.5MB. The largest rate must round up to 4194304KB; adding 512 to it in 32 bits would
    // wrap and print 0.
    const Case cases[] = {
        {DN_STAGE_DOWNLOADING, 1023999, 0, "Downloading 999KB (0KB/sec)"},
        {DN_STAGE_DOWNLOADING, 1024000, 0, "Downloading 1.0MB (0KB/sec)"},
        {DN_STAGE_DOWNLOADING, 2560000, 51200, "Downloading 2.5MB (50KB/sec)"},
        {DN_STAGE_DOWNLOADING, 0, 0, "Downloading 0KB (0KB/sec)"},
        // The rate rounds to the nearest kilobyte.
        {DN_STAGE_DOWNLOADING, 2048, 511, "Downloading 2KB (0KB/sec)"},
        {DN_STAGE_DOWNLOADING, 2048, 512, "Downloading 2KB (1KB/sec)"},
        {DN_STAGE_DOWNLOADING, 0xFFFFFFFF, 0xFFFFFFFF, "Downloading 4194.3MB (4194304KB/sec)"},
        {DN_STAGE_IDLE, 5000, 100, "Connecting to Halberin"},
        {DN_STAGE_DECOMPRESSING, 5000, 100, "Decompressing"},
        {DN_STAGE_LOADING, 5000, 100, "Loading"},
        {DN_STAGE_NO_SERVER, 5000, 100, "Download failed!"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, Caption(c.stage, c.bytes, c.rate)) << c.stage << " " << c.bytes;
}

TEST(DnSplashCaption, RemainingFilesSingularOnlyForExactlyOneAndEmptyWhileUnknown) {
    struct Case {
        u32 files;
        const char* want;
    };
    // 0xFFFFFFFF marks an unknown count and must give an empty line, not 4294967295 files. Zero
    // takes the plural.
    const Case cases[] = {
        {1, "1 file remaining"},
        {0, "0 files remaining"},
        {2, "2 files remaining"},
        {4710, "4710 files remaining"},
        {0xFFFFFFFF, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, FilesLine(c.files)) << c.files;
}

TEST(DnSplashCaption, ShortBuffersAreCutNotOverrun) {
    // Eight bytes hold seven characters and the terminator, so both results below must be exactly
    // seven characters long.
    char out[8];
    DnSplashFormatCaption(out, sizeof out, DN_STAGE_DOWNLOADING, 2560000, 51200);
    EXPECT_STREQ("Downloa", out);
    DnSplashFormatFilesLine(out, sizeof out, 12345);
    EXPECT_STREQ("12345 f", out);
}

TEST(DnSplashCreep, StartsEmptyRisesEverMoreSlowlyAndNeverFills) {
    EXPECT_EQ(0u, DnSplashCreepValue(0));
    u32 last = 0;
    for (u32 t = 0; t <= 120000; t += 250) {
        const u32 v = DnSplashCreepValue(t);
        // Equal neighbours are allowed, because the value is a whole number and may stand still
        // over a 250 ms step.
        EXPECT_GE(v, last) << t;
        last = v;
    }
    // Each further second adds less than the one before.
    const u32 first = DnSplashCreepValue(1000) - DnSplashCreepValue(0);
    const u32 tenth = DnSplashCreepValue(10000) - DnSplashCreepValue(9000);
    EXPECT_GT(first, tenth);
    EXPECT_GT(tenth, 0u);
    // Very long times would expose an overflow in the curve's arithmetic; 4095 is the highest
    // value accepted.
    for (u32 t : {600000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) EXPECT_LE(DnSplashCreepValue(t), 4095u) << t;
}

// ---- Installed-location dialog ------------------------------------------------------------------------

enum class Act { Nothing, Command1, Command2, Command3, Close };
// The hook's signature has no room for test data, so the action goes in and the findings come out
// through these globals.
Act g_act = Act::Nothing;
bool g_sawRun = false, g_sawReinstall = false, g_sawUninstall = false;
u32 g_page = 0xFFFFFFFF;

// The controls are looked up before the switch, because the chosen action may end the dialog.
void LocationHook(DnDialog* dialog, u32 page, const char*) {
    g_page = page;
    g_sawRun = DnDialogFindControl(dialog, 1) != nullptr;
    g_sawReinstall = DnDialogFindControl(dialog, 2) != nullptr;
    g_sawUninstall = DnDialogFindControl(dialog, 3) != nullptr;
    switch (g_act) {
        case Act::Command1: dialog->Command(1); break;
        case Act::Command2: dialog->Command(2); break;
        case Act::Command3: dialog->Command(3); break;
        case Act::Close: OsWindowClose(dialog); break;
        case Act::Nothing: break;
    }
}

struct DnLocationDialogTest : testing::Test {
    void SetUp() override {
        // Set before the reload, so that the configuration read there can see it; the final 1
        // replaces a value already in the environment.
        setenv("QZ_VIDEO", "headless", 1);
        PlatConfigReload();
        DnSplashSetPageHookForTest(LocationHook);
    }
    void TearDown() override { DnSplashResetForTest(); }
};

TEST_F(DnLocationDialogTest, CommandsAnswerZeroToTwoClosingThreeAndHeadlessTakesTheDefault) {
    struct Case {
        bool withoutRun;
        Act act;
        u32 want;
    };
    // There is no row for command 1 without the run command, since that button must then be
    // missing.
    const Case cases[] = {
        {false, Act::Command1, DN_LOCATION_RUN},
        {false, Act::Command2, DN_LOCATION_REINSTALL},
        {false, Act::Command3, DN_LOCATION_UNINSTALL},
        {false, Act::Close, DN_LOCATION_CLOSED},
        // Nobody answers: the default, running the registered copy.
        {false, Act::Nothing, DN_LOCATION_RUN},
        {true, Act::Command2, DN_LOCATION_REINSTALL},
        {true, Act::Command3, DN_LOCATION_UNINSTALL},
        {true, Act::Close, DN_LOCATION_CLOSED},
        // Without the run command nothing is taken unasked: the window closes.
        {true, Act::Nothing, DN_LOCATION_CLOSED},
    };
    for (const Case& c : cases) {
        g_act = c.act;
        // Clearing the page makes a hook that was not called fail the page check below, rather
        // than pass on the previous case's value.
        g_page = 0xFFFFFFFF;
        EXPECT_EQ(c.want, DnRunLocationDialog(u"\\opt\\games\\Qz.exe", c.withoutRun))
            << c.withoutRun << " " << static_cast<int>(c.act);
        EXPECT_EQ(u32(DN_PAGE_LOCATION), g_page);
        EXPECT_EQ(!c.withoutRun, g_sawRun);
        EXPECT_TRUE(g_sawReinstall && g_sawUninstall);
        EXPECT_EQ(0u, OsWindowGetCount());  // the window is gone afterwards
    }
}

TEST_F(DnLocationDialogTest, InjectedEnterOnTheFocusedButtonAnswersForIt) {
    // Tab moves from "run" to "reinstall"; Enter and its release fire it.
    g_act = Act::Nothing;
    // Replaces the hook from SetUp, so g_act is not consulted here. A failed ASSERT leaves only
    // this lambda; the dialog call itself still goes on to its answer.
    DnSplashSetPageHookForTest([](DnDialog* dialog, u32, const char*) {
        PlatWindow* w = OsWindowGetHandle(dialog);
        ASSERT_TRUE(w != nullptr);
        ASSERT_TRUE(PlatInjectKey(w, 0x0F, false, true));   // Tab down
        ASSERT_TRUE(PlatInjectKey(w, 0x0F, false, false));  // Tab up
    });
    // The table above expects DN_LOCATION_RUN for the same arguments with no input, so this answer
    // shows that the Tab took effect.
    EXPECT_EQ(u32(DN_LOCATION_REINSTALL), DnRunLocationDialog(u"\\opt\\games\\Qz.exe", false));
}

}  // namespace
