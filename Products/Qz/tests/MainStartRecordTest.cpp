// The start record that start-up fills from the switches and the preferences, and the start task's
// territory step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Net/Download/DnFront.h"
#include "Os/Evt.h"
#include "Os/InInstall.h"
#include "Os/OsIdentity.h"
#include "Os/OsReg.h"
#include "Os/Param.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Os/PrApi.h"
#include "Os/PrInternal.h"
#include "Products/Qz/MainCli.h"
#include "Products/Qz/tests/MainTestHome.h"
#include "Ui/UiApi.h"

namespace {

// The whole program runs with a home of its own (registry, user data); death-test children inherit it.
std::string g_startHome;

// Set up only when a test of this file runs: the other test files of the program keep their homes.
class StartHomeEnvironment : public testing::Environment {
public:
    void SetUp() override {
        g_startHome = MainTestMakeHome("QZ_TEST_START_HOME", "qz-start");
        // The data archive too: the one beside the program may be held by a client the user runs.
        static std::u16string archive;
        for (char c : g_startHome + "/Qz.dat") archive.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
        DnSetArchivePathForTest(archive.c_str());
    }
};
const auto* const s_startHome = QzAddFileEnvironment(new StartHomeEnvironment, __FILE__);

u32 Word(const u8* record, u32 offset) { return LeRead32(record + offset); }

std::u16string Text(const u8* record, u32 offset, u32 chars) {
    std::u16string s;
    for (u32 i = 0; i < chars; ++i) {
        const char16_t c = LeRead16(record + offset + 2 * i);
        if (!c) return s;
        s.push_back(c);
    }
    return s + u"<unterminated>";
}

class MainStartRecordTest : public testing::Test {
protected:
    void SetUp() override {
        PrResetForTest();
        PrSetServices(nullptr);
        PrStartup();
    }
    void TearDown() override {
        ParamResetForTest();
        OsCmdSetLineForTest(nullptr);
        PrResetForTest();
    }
    void Switches(const std::u16string& args) {
        ParamResetForTest();
        OsCmdSetLineForTest((u"Qz.exe " + args).c_str());
        ParamParse();
    }
};

TEST_F(MainStartRecordTest, SwitchesAndPreferencesLandAtTheirOffsets) {
    Switches(u"-email a@b.example -password s3cret -character Hero");
    PrApplyFlag(44, 1, false);
    PrApplyFlag(54, 1, false);
    PrApplyFlag(55, 0, false);
    PrApplyFlag(56, 1, false);
    PrApplyFlag(78, 1, false);
    PrSetChoiceIndex(2, 3, false);
    PrSetChoiceIndex(4, 1, false);
    PrSetChoiceIndex(5, 4, false);
    const struct {
        u32 id, value, offset;
    } numbers[] = {{22, 2, 1104}, {27, 61, 1108}, {24, 62, 1112}, {25, 63, 1116},
                   {26, 64, 1120}, {28, 65, 1124}, {19, 3, 1128}};
    for (const auto& n : numbers) PrApplyNumber(n.id, n.value, false);

    u8 record[MAIN_START_RECORD_BYTES];
    MainBuildStartRecord(record);
    EXPECT_EQ(0u, Word(record, 0));
    EXPECT_EQ(1u, Word(record, 4));
    EXPECT_EQ(1u, Word(record, 8));
    EXPECT_EQ(u"a@b.example", Text(record, 12, 256));
    EXPECT_EQ(0u, Word(record, 524));
    EXPECT_EQ(1u, Word(record, 528));
    EXPECT_EQ(0u, Word(record, 532));
    EXPECT_EQ(1u, Word(record, 536));
    EXPECT_EQ(u"s3cret", Text(record, 540, 256));
    EXPECT_EQ(u"Hero", Text(record, 1052, 20));
    EXPECT_EQ(3u, Word(record, 1092));
    EXPECT_EQ(1u, Word(record, 1096));
    EXPECT_EQ(4u, Word(record, 1100));
    for (const auto& n : numbers) EXPECT_EQ(n.value, Word(record, n.offset)) << n.id;
}

TEST_F(MainStartRecordTest, EmptySwitchesFallBackToThePreferencesAndLongTextIsCut) {
    Switches(u"");
    PrApplyString(0, u"saved@mail.example", false);
    PrApplyString(2, u"A Very Long Character Name", false);
    u8 record[MAIN_START_RECORD_BYTES];
    MainBuildStartRecord(record);
    EXPECT_EQ(u"saved@mail.example", Text(record, 12, 256));
    EXPECT_EQ(u"", Text(record, 540, 256));
    EXPECT_EQ(u"A Very Long Charact", Text(record, 1052, 20));  // 19 and the terminator
    // Defaults of the local set: volumes 75, sound quality 2.
    EXPECT_EQ(75u, Word(record, 1112));
    EXPECT_EQ(2u, Word(record, 1128));
}

TEST_F(MainStartRecordTest, ModifierWordNeedsAltCtrlAndShiftTogether) {
    PlatResetForTest();
    PlatWindow* window = PlatCreateWindow([](PlatWindow*, u32, u32, u32) { return 0u; }, nullptr, 0, 0, 64, 64);
    ASSERT_TRUE(window);
    Switches(u"");
    u8 record[MAIN_START_RECORD_BYTES];
    const u32 keys[] = {PLAT_VK_MENU, PLAT_VK_CONTROL, PLAT_VK_SHIFT};
    for (u32 vk : keys) {
        MainBuildStartRecord(record);
        EXPECT_EQ(0u, Word(record, 524));
        PlatInjectMessage(window, PLAT_WM_KEYDOWN, vk, 0);
    }
    MainBuildStartRecord(record);
    EXPECT_EQ(1u, Word(record, 524));
    PlatDestroyWindow(window);
    PlatResetForTest();
}

TEST(MainStartRecordDeathTest, StartUpLoadsThePreferencesAndTheStartTaskFixesTheTerritory) {
    ASSERT_FALSE(g_startHome.empty());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PlatConfigReload();
            MainInitInstallStrings();
            // A recorded installation (the territory is kept beside its path) with a territory
            // outside 0..6: the preference's value (0) takes its place.
            OsRegKey key = OsRegCreateKey(OsRegHiveKey(OS_REG_CURRENT_USER), InGetProductKey(), OS_REG_KEY_ALL_ACCESS);
            OsRegWriteString(key, u"Path", u"\\opt\\Vantreth\\Qz.exe");
            OsRegWriteInt(key, u"Territory", 9);
            OsRegCloseKey(key);
            if (InGetTerritory() != 9) _exit(6);
            OsCmdSetLineForTest(u"Qz.exe -nosound -email user@mail.example");
            // Where the start task gets as far as the interface, end it there.
            std::thread([] {
                for (int i = 0; i < 3000 && !UiIsStarted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                EvtQuit();
            }).detach();
            const int rc = WinMain();
            _exit(rc == 0 && PrGetNumber(24) == 75 && InGetTerritory() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
