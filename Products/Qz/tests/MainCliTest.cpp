#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsPlayer.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/SndApi.h"
#include "Net/Download/DnFront.h"
#include "Os/Evt.h"
#include "Os/ExeDataDir.h"
#include "Os/InInstall.h"
#include "Os/OsIdentity.h"
#include "Os/Param.h"
#include "Os/Platform/PlatConfig.h"
#include "Products/Qz/MainCli.h"
#include "Products/Qz/tests/MainTestHome.h"
#include "Text/ConstTxtEmb.h"
#include "Ui/UiApi.h"

namespace {

// The program runs with a home of its own (registry and user data), so that start-up never
// touches the developer's home; death-test children inherit it.
void InstallDownloadStandIn();

std::string g_cliHome;

// Set up only when a test of this file runs: the other test files of the program keep their homes.
class CliHomeEnvironment : public testing::Environment {
public:
    void SetUp() override {
        g_cliHome = MainTestMakeHome("QZ_TEST_MAIN_HOME", "qz-main");
        InstallDownloadStandIn();
    }
};
const auto* const s_cliHome = QzAddFileEnvironment(new CliHomeEnvironment, __FILE__);

// These tests need no file server: the splash lets start-up go on at once and the data archive
// lives in the test's home instead of beside the test program.
void InstallDownloadStandIn() {
    static std::u16string archive;
    for (char c : g_cliHome + "/Qz.dat") archive.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    DnSetArchivePathForTest(archive.c_str());
    DnSetSplashForTest([](bool, bool, bool, uptr) { return true; });
}

// Waits (bounded) until the start task has brought the interface up: the graphics device, its window
// and the fonts take seconds under the sanitizers on a loaded machine.
bool WaitForStartTask() {
    for (int i = 0; i < 3000 && !UiIsStarted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return UiIsStarted();
}

// Runs the whole program with `stop` ending it once the start task is up; the exit code tells
// whether the shut-down handler tore everything down (0) or what was left.
[[noreturn]] void RunProgramUntil(void (*stop)()) {
    std::thread quitter([stop] {
        if (!WaitForStartTask()) _exit(4);
        stop();
    });
    quitter.detach();
    int rc = WinMain();
    if (rc != 0) _exit(10 + rc);
    if (UiIsStarted()) _exit(2);
    if (!SndIsOff() || CompositeTextureCacheCount() || CompositeMonsterCacheCount() || CompositePlayerGet()) _exit(3);
    _exit(0);
}

}  // namespace

TEST(MainCli, CrashTextsComeFromTheBuiltInTexts) {
    MainSetCrashTexts();
    for (u32 i = 0; i < EDERROR_TEXT_COUNT; ++i) EXPECT_STREQ(ConstTxtEmbGet(42 + i), EdErrorGetText(i));
    MainLogOpen();
    MainLogClose();
    MainLogClose();  // a second close finds nothing left
}

TEST(MainCliDeathTest, QuitReachesTheStartTaskWhichTearsDownAndTheProcessExitsZero) {
    EXPECT_EXIT(RunProgramUntil([] { EvtQuit(); }), testing::ExitedWithCode(0), "");
}

TEST(MainCliDeathTest, TerminationSignalEndsTheProgramThroughTheSameShutDown) {
    EXPECT_EXIT(RunProgramUntil([] { raise(SIGTERM); }), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(RunProgramUntil([] { raise(SIGINT); }), testing::ExitedWithCode(0), "");
}

TEST(MainCli, InstallerGetsTheBuiltInTextsAndTheProductKey) {
    MainInitInstallStrings();
    MainInitInstallStrings();  // start-up hands them over once
    for (u32 i = 0; i < IN_TEXT_COUNT; ++i) EXPECT_STREQ(ConstTxtEmbGet(27 + i), InGetText(i)) << i;
    EXPECT_EQ(std::u16string(u"Software\\Halberin\\Vantreth"), InGetProductKey());
}

TEST(MainCliDeathTest, UserDataFolderBecomesTheProcessDataFolder) {
    ASSERT_FALSE(g_cliHome.empty());
    // A child of its own: the process data folder can be set only once.
    EXPECT_EXIT(
        {
            PlatConfigReload();
            MainInitInstallStrings();
            MainSetUserDataDir();
            char16_t dir[EXE_DATA_DIR_CHARS];
            ExeGetDataDir(dir, EXE_DATA_DIR_CHARS);
            std::u16string want;
            for (char c : g_cliHome + "/Vantreth")
                want.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
            bool made = std::filesystem::is_directory(g_cliHome + "/Vantreth");
            _exit(want == dir && made ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(MainCli, SoundDeviceTypeFromTheSwitchesFirstMatchWins) {
    struct Case {
        std::vector<u32> flags;
        u32 device;  // 0: left as it was
        u32 asio, winmm, fastBuffer;
    };
    const Case cases[] = {
        {{}, 0, 0, 0, 0},
        {{PARAM_NOSOUND, PARAM_MUTE}, SND_DEVICE_SILENT, 0, 0, 0},
        {{PARAM_MUTE, PARAM_DSOUND}, SND_DEVICE_MUTE, 0, 0, 0},
        {{PARAM_DSOUND, PARAM_SNDASIO}, SND_DEVICE_DIRECT, 0, 0, 0},
        {{PARAM_SNDASIO, PARAM_SNDWINMM}, SND_DEVICE_KIT, 1, 0, 0},
        {{PARAM_SNDWINMM, PARAM_SNDFASTBUF}, SND_DEVICE_KIT, 0, 1, 0},
        {{PARAM_SNDFASTBUF}, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        ParamResetForTest();
        for (u32 f : c.flags) ParamSetFlag(f, 1);
        SndSetDevice(0);
        for (u32 id : {SND_SETTING_ASIO, SND_SETTING_WINMM, SND_SETTING_FAST_BUFFER}) SndSetGlobalValue(id, 0);
        MainSelectSoundDevice();
        EXPECT_EQ(c.device, SndGetDeviceSetting()) << c.flags.size();
        EXPECT_EQ(c.asio, SndGetGlobalValue(SND_SETTING_ASIO));
        EXPECT_EQ(c.winmm, SndGetGlobalValue(SND_SETTING_WINMM));
        EXPECT_EQ(c.fastBuffer, SndGetGlobalValue(SND_SETTING_FAST_BUFFER));
    }
    ParamResetForTest();
    SndSetDevice(0);
}

TEST(MainCliDeathTest, ExitSwitchStopsStartUpBeforeAnyTaskAndExitsZero) {
    EXPECT_EXIT(
        {
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(20));
                _exit(5);  // start-up went on instead of stopping
            }).detach();
            OsCmdSetLineForTest(u"Qz.exe -EXIT -nosound -fps=30");
            const int rc = WinMain();
            // Neither the installer's texts (the step after) nor the start task's sound choice ran.
            const bool stopped = !InInstallIsInit() && SndGetDeviceSetting() == 0 && EvtGetFramePeriod() == 0 &&
                                 EvtGetLiveTaskCountForTest() == 0 && !UiIsStarted();
            _exit(rc == 0 && stopped ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(MainCliDeathTest, SwitchesReachFrameRateSoundDeviceAndModelDetail) {
    EXPECT_EXIT(
        {
            OsCmdSetLineForTest(u"Qz.exe -nosound -mute -lodfull -fps=30 -mce");
            std::thread([] {
                if (!WaitForStartTask()) _exit(4);
                EvtQuit();  // the start event finishes before the shut-down event runs
            }).detach();
            const int rc = WinMain();
            const bool applied = SndGetDeviceSetting() == SND_DEVICE_SILENT && ModelForceFullDetailCount() == 1 &&
                                 ModelGetImmediateOpacityCount() == 1 && EvtGetFramePeriod() == (30 + 999) / 30;
            _exit(rc == 0 && applied ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Composites and item views reach the character, mission and item modules through the tables
// start-up fills.
TEST(MainCliDeathTest, StartUpGivesTheCompositesTheirCharacterAndItemQueries) {
    EXPECT_EXIT(
        {
            std::thread([] {
                if (!WaitForStartTask()) _exit(4);
                const AvServices* av = AvGetServices();
                const CpsMonsterServices* monster = CompositeGetMonsterServices();
                const bool set =
                    av && av->CharCliGetAgentAppearance && av->CharCliUsesCompositeGeometry &&
                    av->CharCliCharacterEnumCompositeData && av->ItemCliGetItemInfo &&
                    av->ItemCliGetItemName && av->ItemCliGetItemText && av->MsCliGetInstanceType &&
                    monster->GetAgentColorWord && monster->GetTypeRecord && monster->GetAgentCompositeIds &&
                    monster->GetInstanceType && CompositeGetGeometryQuery() && CompositeGetItemInfoQuery();
                if (!set) _exit(5);
                EvtQuit();
            }).detach();
            const int rc = WinMain();
            _exit(rc == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
