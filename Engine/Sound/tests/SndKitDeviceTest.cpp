/*
 * Drives the kit sound device on the null output and checks how it starts, what it reports and
 * what it mixes. The fixture supplies the window and manual rendering that the tests start from;
 * each test then sets any options or faults and calls Initialize itself, because those are read at
 * start-up. Results come back through a snapshot of the kit system's settings, the captured log,
 * or samples rendered by hand. Settings, faults and the window are global, so teardown clears them
 * for the next test.
 */
#include <vector>

#include "Engine/Sound/Platform/SndKit.h"
#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/tests/SndTestFixture.h"

namespace {

using sndtest::SndFixture;

constexpr u32 KEEP_SPEAKER_MODE = 0xB2330D05;

// The kit device on the null output, rendered by hand.
class SndKitDeviceTest : public SndFixture {
protected:
    CSndDevice* m_kit = SndKitDevice();
    int m_window = 0;

    void SetUp() override {
        SndFixture::SetUp();
        PlatConfig config = *PlatConfigGet();
        config.audio = PLAT_AUDIO_NULL;
        PlatConfigSet(&config);
        SndKitSetManualRender(true);
        // Initialize fails without a window, so one is set before any test body runs. The address
        // of a local member is enough on the null output.
        SndSetWindow(&m_window);
    }
    void TearDown() override {
        // Shut down first, while the window and faults the device started with are still set. Some
        // tests have already shut it down or never got it started, so this call must tolerate
        // both.
        m_kit->Shutdown();
        SndSetWindow(nullptr);
        SndKitSetManualRender(false);
        SndKitSetFaults(nullptr);
        for (u32 id : {SND_SETTING_WINMM, SND_SETTING_ASIO, SND_SETTING_FAST_BUFFER, KEEP_SPEAKER_MODE})
            SndSetGlobalValue(id, 0);
        SndFixture::TearDown();
        PlatConfigReload();
    }
    SndKitSettings Settings() {
        SndKitSettings s{};
        SndKitGetSettings(SndKitDeviceSystemForTest(), &s);
        return s;
    }
};

TEST_F(SndKitDeviceTest, OutputAndBuffersFollowTheSettings) {
    struct Case {
        bool winmm, asio, fastBuffer;
        int quality;
        i32 output, buffers;
    };
    // The winmm setting wins over asio when both are on, as the first row shows. With neither of
    // them, the fast buffer setting gives 4 buffers at quality 2; without it, quality decides: 0
    // gives 8, 2 gives 6 and 4 gives 4.
    const Case cases[] = {
        {true, true, false, 2, 7, 10},  {false, true, false, 2, 10, 6}, {false, false, true, 2, 0, 4},
        {false, false, false, 2, 0, 6}, {false, false, false, 0, 0, 8}, {false, false, false, 4, 0, 4},
    };
    for (const Case& c : cases) {
        // Names the failing row by its inputs run together: the first row reads 1102.
        SCOPED_TRACE(testing::Message() << c.winmm << c.asio << c.fastBuffer << c.quality);
        SndSetGlobalValue(SND_SETTING_WINMM, c.winmm);
        SndSetGlobalValue(SND_SETTING_ASIO, c.asio);
        SndSetGlobalValue(SND_SETTING_FAST_BUFFER, c.fastBuffer);
        SndSetQuality(c.quality);
        ASSERT_TRUE(m_kit->Initialize());
        const SndKitSettings s = Settings();
        EXPECT_EQ(s.output, c.output);
        EXPECT_EQ(s.dspBufferCount, c.buffers);
        EXPECT_EQ(s.dspBufferBytes, 1024u);
        EXPECT_EQ(s.softwareChannels, 128);
        // Without this the next row would meet a device that is already running.
        m_kit->Shutdown();
    }
}

TEST_F(SndKitDeviceTest, NamesTheSinkAndNeverFails) {
    ASSERT_TRUE(m_kit->Initialize());
    EXPECT_STREQ(m_kit->GetDeviceName(), "Null output");
    EXPECT_STREQ(m_kit->GetVendorName(), "Unknown Vendor");
    EXPECT_EQ(m_kit->GetEaxVersion(), 0);
    EXPECT_EQ(m_kit->GetHardware2dChannels() + m_kit->GetHardware3dChannels(), 0u);
    EXPECT_FALSE(m_kit->HasFailed());
}

TEST_F(SndKitDeviceTest, ARefusedSpeakerModeIsRetriedInStereo) {
    // The second field refuses the speaker mode; the first, used in the next test, makes the start
    // itself fail.
    SndKitFaults faults{false, true};
    SndKitSetFaults(&faults);
    ASSERT_TRUE(m_kit->Initialize());
    // Two attempts: the refused one and the stereo one that succeeded.
    EXPECT_EQ(Settings().initCount, 2);
    EXPECT_EQ(Settings().speakerMode, SND_KIT_SPEAKER_STEREO);
}

TEST_F(SndKitDeviceTest, FailuresToStartAreLogged) {
    SndSetWindow(nullptr);
    EXPECT_FALSE(m_kit->Initialize());
    EXPECT_TRUE(Heard(2, u"Unable to initialize FMod."));
    // The window is restored so that the injected fault is what stops the second start.
    SndSetWindow(&m_window);
    // Emptied so that entry 0 below belongs to the second start. The device's own message has to
    // come before the general one from SndInitialize.
    sndtest::g_log.clear();
    SndKitFaults faults{true, false};
    SndKitSetFaults(&faults);
    SndSetDevice(SND_DEVICE_KIT);
    SndInitialize(7);
    ASSERT_GE(sndtest::g_log.size(), 2u);
    EXPECT_EQ(sndtest::g_log[0].second, u"Unable to initialize FMod.");
    EXPECT_TRUE(Heard(2, u"Sound failed to init"));
}

TEST_F(SndKitDeviceTest, PlaysAtItsLevelAndPanAndReportsBytePositions) {
    ASSERT_TRUE(m_kit->Initialize());
    const SndWaveFormat mono = {1, 1, 44100, 88200, 2, 16, 0};
    const std::vector<i16> data(1000, 16000);
    SndDevSound* master = m_kit->CreateSound(0, &mono, 2000, data.data());
    ASSERT_NE(master, nullptr);
    SndDevSound* copy = m_kit->DuplicateSound(master);
    SndParams params;
    params.flags = SND_FLAG_PAN;
    // In hundredths of a decibel: -6.02 dB is a factor of about 0.5, which takes 16000 to 8000.
    // The pan of 0.5 to the right then halves the left side again, to 4000.
    params.level = -602;
    params.pan = 0.5f;
    m_kit->PlaySound(&params, &mono, copy);
    EXPECT_TRUE(m_kit->IsSoundPlaying(copy));
    EXPECT_FALSE(m_kit->IsSoundPlaying(master));
    std::vector<i16> out(2 * 100);
    SndMixRender(SndKitSystemMixer(SndKitDeviceSystemForTest()), out.data(), 100);
    EXPECT_NEAR(out[0], 4000, 1);
    EXPECT_NEAR(out[1], 8000, 1);
    u32 position = 0;
    EXPECT_TRUE(m_kit->GetPlayPosition(copy, &position));
    // The position is in bytes of the source: 100 frames of 2 bytes each.
    EXPECT_EQ(position, 200u);
    m_kit->ReleaseSound(copy);
    m_kit->ReleaseSound(master);
}

TEST_F(SndKitDeviceTest, AnEmptyBufferAboveTheScratchIsAFailedCheck) {
    ASSERT_TRUE(m_kit->Initialize());
    const SndWaveFormat stereo = {1, 2, 44100, 176400, 4, 16, 0};
    // The largest size accepted without data: 1,411,200 bytes, eight seconds at 176,400 bytes a
    // second.
    SndDevSound* empty = m_kit->CreateSound(0, &stereo, 1'411'200, nullptr);
    ASSERT_NE(empty, nullptr);
    m_kit->ReleaseSound(empty);
    // One 4-byte frame more fails the check. The abort happens in a child process, so the device
    // here is still running for teardown.
    EXPECT_DEATH(m_kit->CreateSound(0, &stereo, 1'411'204, nullptr), "");
}

}  // namespace
