// The outside music library through the module registry, found by the registry value under a test
// home; and the stream that plays what it composes.
#include <chrono>
#include <string>
#include <thread>

#include "Base/rtl/Path.h"
#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/tests/SndTestFixture.h"
#include "Os/OsReg.h"
#include "Os/OsStr.h"
#include "Os/Platform/Module/PlatModule.h"

namespace {

using sndfake::Library;

// The registry value and the joined module name both use this folder. If they differed, the loader
// would ask for a name the fake was not registered under.
constexpr const char16_t* FOLDER = u"m";

// The module name the loader asks for: the short folder joined with the library's file name.
std::string LibraryName() {
    // The narrow buffer has 1536 bytes, three for each of the 512 UTF-16 units in path. Install
    // registers the fake under this same string, so the join here has to match the loader's.
    char16_t path[512];
    PathJoin(path, FOLDER, u"ds_Vantreth.dll", 512);
    char narrow[1536];
    OsStrToAnsi(narrow, path, sizeof narrow);
    return narrow;
}

// Puts the loader and the fake library together. The two halves can be set up apart: SetFolder
// writes the registry value alone, while Install also registers a module under the name from
// LibraryName.
class SndPluginTest : public sndtest::SndFixture {
protected:
    void SetUp() override {
        SndFixture::SetUp();
        // The fake is one shared object, so counters and forced answers left by an earlier test
        // are wiped before this one reads them.
        Library().Reset();
    }
    void TearDown() override {
        // The plugin lets go of the module first and the name is unregistered after that, all
        // while the base fixture is still up.
        SndMusicPluginUnload();
        sndfake::UnregisterMusicLibrary(LibraryName().c_str());
        SndFixture::TearDown();
    }
    static void SetFolder(const char16_t* folder) {
        OsRegKey key = OsRegCreateKey(OsRegHiveKey(OS_REG_CURRENT_USER), u"Software\\Songsmith", OS_REG_KEY_ALL_ACCESS);
        OsRegWriteString(key, u"MusicPath", folder);
        OsRegCloseKey(key);
    }
    // Passing false registers a library that lacks one entry, which gives a test a module that is
    // present yet incomplete.
    static void Install(bool withSetLogging = true) {
        SetFolder(FOLDER);
        sndfake::RegisterMusicLibrary(LibraryName().c_str(), withSetLogging);
    }
};

TEST_F(SndPluginTest, WithoutTheRegistryValueThereIsNoLibrary) {
    EXPECT_FALSE(SndMusicPluginLoad());
    EXPECT_EQ(SndMusicPluginGetState(), SND_PLUGIN_NONE);
    EXPECT_EQ(SndMusicPluginStart(), 0u);
}

TEST_F(SndPluginTest, AFolderWithoutTheLibraryStaysFoundAlsoAfterUnload) {
    SetFolder(FOLDER);
    EXPECT_FALSE(SndMusicPluginLoad());
    // FOUND tells that the registry value exists, not that a module does: nothing is registered
    // under the name here. An unload leaves this state alone, whereas after a successful load it
    // goes back to NONE.
    EXPECT_EQ(SndMusicPluginGetState(), SND_PLUGIN_FOUND);
    SndMusicPluginUnload();
    EXPECT_EQ(SndMusicPluginGetState(), SND_PLUGIN_FOUND);
    EXPECT_EQ(SndGetMusicPluginState(), SND_PLUGIN_FOUND);
}

TEST_F(SndPluginTest, ALibraryLackingAnEntryOrRefusingToInitialiseIsNotLoaded) {
    Install(false);
    EXPECT_FALSE(SndMusicPluginLoad());
    EXPECT_EQ(SndMusicPluginGetState(), SND_PLUGIN_FOUND);
    // The missing entry is noticed before the library is initialised, hence no initialize call.
    // The load count of 0 shows that the failed load gave the module back.
    EXPECT_EQ(Library().initializeCalls.load(), 0u);
    EXPECT_EQ(PlatModuleLoadCount(LibraryName().c_str()), 0u);

    Install(true);
    // With the entry present the load gets as far as initialising, and there an answer of 0 counts
    // as a refusal.
    Library().initializeResult = 0;
    EXPECT_FALSE(SndMusicPluginLoad());
    EXPECT_EQ(SndMusicPluginGetState(), SND_PLUGIN_FOUND);
    EXPECT_EQ(PlatModuleLoadCount(LibraryName().c_str()), 0u);
}

TEST_F(SndPluginTest, StartsIssueNewTokensAndStaleTokensDoNothing) {
    Install();
    ASSERT_TRUE(SndMusicPluginLoad());
    EXPECT_EQ(SndMusicPluginGetState(), SND_PLUGIN_READY);
    // Tokens count up for the whole run, so earlier tests may have used some.
    const u32 first = SndMusicPluginStart();
    const u32 second = SndMusicPluginStart();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(SndMusicPluginGetState(), SND_PLUGIN_PLAYING);
    char buffer[64];
    // The second start made this token stale, so the request returns 0 bytes and the library is
    // not even asked. The stale volume is likewise 0, while the current token gets the fake's
    // -300.
    EXPECT_EQ(SndMusicPluginGetData(first, buffer, sizeof buffer), 0u);
    EXPECT_EQ(Library().getDataCalls.load(), 0u);
    EXPECT_EQ(SndMusicPluginGetVolume(first), 0);
    EXPECT_EQ(SndMusicPluginGetVolume(second), -300);
    SndMusicPluginStop(first);
    EXPECT_EQ(Library().stopCalls.load(), 0u);
    SndMusicPluginStop(second);
    EXPECT_EQ(Library().stopCalls.load(), 1u);
    EXPECT_EQ(SndMusicPluginGetState(), SND_PLUGIN_READY);
    // A stop does not bring an old token back.
    EXPECT_EQ(SndMusicPluginStart(), second + 1);
    SndMusicPluginUnload();
    EXPECT_EQ(SndMusicPluginGetState(), SND_PLUGIN_NONE);
    EXPECT_EQ(Library().destroyCalls.load(), 1u);
}

TEST_F(SndPluginTest, GetDataAsksForTheRestUntilTheRequestIsFilled) {
    Install();
    ASSERT_TRUE(SndMusicPluginLoad());
    const u32 token = SndMusicPluginStart();
    std::vector<u8> buffer(4096);
    EXPECT_EQ(SndMusicPluginGetData(token, buffer.data(), 4096), 4096u);
    // The fake hands out 1000 bytes a call, so the remainder shrinks from 4096 by 1000 each time
    // and the fifth request asks for the last 96.
    EXPECT_EQ(Library().Requests(), (std::vector<u32>{4096, 3096, 2096, 1096, 96}));
    // Outside answers: too much counts as what was asked, a negative as nothing.
    Library().answer = 9000;
    EXPECT_EQ(SndMusicPluginGetData(token, buffer.data(), 100), 100u);
    Library().answer = -5;
    EXPECT_EQ(SndMusicPluginGetData(token, buffer.data(), 100), 0u);
}

TEST_F(SndPluginTest, TheRecordTheLibraryReadsFollowsTheMusicState) {
    Install();
    ASSERT_TRUE(SndMusicPluginLoad());
    SndSetDevice(SND_DEVICE_SILENT);
    SndInitialize(7);  // the values are kept only while sound is on
    SndSetMusic(4, 77);
    SndSetMusicParam(12);
    ASSERT_NE(SndMusicPluginStart(), 0u);
    // The library holds a pointer to live memory, not a copy: the same pointer shows mode 4 and
    // parameter 12 now, then 6 and 13 after the later calls, with no new start.
    const u32* record = Library().record.load();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record[0], 0u);
    EXPECT_EQ(record[1], 4u);
    EXPECT_EQ(record[2], 12u);
    SndSetMusic(6, 78);
    SndSetMusicParam(13);
    EXPECT_EQ(record[1], 6u);
    EXPECT_EQ(record[2], 13u);
}

// ---- The stream over the fake ------------------------------------------------------------------------

using sndtest::WaitFor;

class SndPluginStreamTest : public SndPluginTest {
protected:
    void SetUp() override {
        SndPluginTest::SetUp();
        Install();
        // Has to be set before the device starts, so that the bytes written to the ring can be
        // read back with BufferData.
        m_device.keepBuffers = true;
        StartOn(SND_DEVICE_DIRECT);  // the thread's start loads the library
        ASSERT_EQ(SndMusicPluginGetState(), SND_PLUGIN_READY);
    }
    HDecodeTask Open(SndDevSound** sound, u32* bytes) {
        const u32 token = SndMusicPluginStart();
        HDecodeTask h = SndPluginStreamCreate(token, 0, nullptr);
        // The poll gets the address of the handle and may clear it: a failed open ends the wait
        // with both handle and sound null.
        EXPECT_TRUE(WaitFor([&] {
            Update(200);
            return SndDecodeTaskPoll(&h, sound, bytes, nullptr);
        }));
        return h;
    }
};

TEST_F(SndPluginStreamTest, TheRingHoldsFourSecondsAndTheEndIsSilence) {
    Library().available = 5000;
    SndDevSound* sound = nullptr;
    u32 bytes = 0;
    HDecodeTask h = Open(&sound, &bytes);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(bytes, 352800u);  // 88,200 bytes a second
    const std::vector<u8> data = m_device.BufferData(sound);
    // Each answer of the fake restarts its pattern, and the fifth one begins at byte 4000. Byte
    // 4999 is therefore number 999 of that answer, and 999 & 0xF is 7, giving 0x47.
    EXPECT_EQ(data[4999], 0x40 + ((4999 - 4000) & 0xF));
    EXPECT_EQ(data[5000], 0);
    EXPECT_EQ(data.back(), 0);
    // Nothing more comes: the next refill writes silence, the ring plays out and the task ends.
    for (u32 refill = 0; refill < 3; ++refill) {
        // Moving the play position to the other half of the ring frees the half just left. The
        // opening fill was the first lock, so refill 0 is done when the count reaches 2.
        m_device.playPosition = refill % 2 ? 0 : 352800 / 2;
        SndThreadWakeForTest();
        ASSERT_TRUE(WaitFor([&] { return m_device.Count("LockSound") == refill + 2; }));
    }
    ASSERT_TRUE(WaitFor([&] { return m_device.Count("PlayToEnd") == 1; }));
    HandleClose(h);
    ASSERT_TRUE(WaitFor([&] {
        Update(200);
        return Library().stopCalls.load() == 1;
    }));
    m_device.ReleaseSound(sound);
}

TEST_F(SndPluginStreamTest, AFormatOtherThanPlainSixteenBitPcmFailsTheOpen) {
    // Apart from the first row's tag, each row breaks one thing: three channels, 8 bits, a zero
    // rate, a block of 2 bytes instead of 4, and a byte rate one above 22050 * 4 = 88200.
    const SndWaveFormat bad[] = {
        {2, 2, 22050, 88200, 4, 16, 0},  // not PCM
        {1, 3, 22050, 132300, 6, 16, 0},
        {1, 2, 22050, 44100, 2, 8, 0},
        {1, 2, 0, 0, 4, 16, 0},
        {1, 2, 22050, 88200, 2, 16, 0},
        {1, 2, 22050, 88201, 4, 16, 0},
    };
    for (const SndWaveFormat& f : bad) {
        Library().format = f;
        SndDevSound* sound = nullptr;
        HDecodeTask h = Open(&sound, nullptr);
        EXPECT_EQ(sound, nullptr);
        EXPECT_EQ(h, nullptr);
    }
    // The format is turned down before a device buffer is made, so a bad library answer leaves
    // nothing to release.
    EXPECT_EQ(m_device.Count("CreateSound"), 0u);
}

}  // namespace
