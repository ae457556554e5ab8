/*
 * Plays sounds through the kit layer and checks the mixed samples, the positions and the refusals
 * it gives back. The fixture writes the platform config, creates and initialises a system, and the
 * tests then pull frames from that system's mixer or step it until a WAV file is filled. The
 * config, the manual-render switch and the injected faults outlive a system, so teardown puts them
 * back for the next test. The config has to be set before creation, because that is when the sink
 * is opened.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Sound/Platform/SndKit.h"
#include "Engine/Sound/Platform/SndSink.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/OsTestDir.h"

namespace {

// After 150 frames rendered from a 100-frame sound, mode 6218 is still playing, while mode 6217
// has ended by frame 110.
constexpr u32 MODE_2D_ONCE = 6217;
constexpr u32 MODE_2D_LOOP = 6218;
constexpr u32 MODE_3D_ONCE = 530513;
constexpr i16 LEVEL = 16000;

// A kit over the sink `audio` names, rendered by hand.
class SndKitTest : public testing::Test {
protected:
    OsTestFolder m_dir{"sndkit"};
    SndKitSystem* m_sys = nullptr;

    // A failed ASSERT in here returns from Open only and the calling test goes on, so the first
    // failure in its output is the one to read.
    void Open(PlatAudio audio, const std::string& arg = "") {
        PlatConfig config = *PlatConfigGet();
        config.audio = audio;
        config.audioExplicit = true;
        std::snprintf(config.audioArg, sizeof config.audioArg, "%s", arg.c_str());
        PlatConfigSet(&config);
        SndKitSetManualRender(true);
        ASSERT_EQ(SndKitSystemCreate(&m_sys), SND_KIT_OK);
        ASSERT_EQ(SndKitInit(m_sys, 128, 0, nullptr), SND_KIT_OK);
    }
    void TearDown() override {
        // m_sys is null when creation was refused or when the test released the system itself.
        if (m_sys) SndKitSystemRelease(m_sys);
        SndKitSetManualRender(false);
        SndKitSetFaults(nullptr);
        PlatConfigReload();
    }
    // The samples are 16-bit mono, so the byte length is twice their count: 100 samples give 200
    // bytes.
    SndKitSound* Sound(u32 mode, const std::vector<i16>& samples, i32 rate = 44100) {
        SndKitCreateInfo info{sizeof(SndKitCreateInfo), u32(samples.size() * 2), 1, rate, SND_KIT_FORMAT_PCM16};
        SndKitSound* sound = nullptr;
        EXPECT_EQ(SndKitCreateSound(m_sys, samples.data(), mode, &info, &sound), SND_KIT_OK);
        return sound;
    }
    // The output is interleaved stereo: frame n has its left sample at 2n and its right one at 2n
    // + 1.
    std::vector<i16> Render(u32 frames) {
        std::vector<i16> out(frames * 2);
        SndMixRender(SndKitSystemMixer(m_sys), out.data(), frames);
        return out;
    }
};

TEST_F(SndKitTest, OneDriverNamedAfterTheSinkWithTheStartValues) {
    Open(PLAT_AUDIO_NULL);
    i32 count = 0;
    EXPECT_EQ(SndKitGetNumDrivers(m_sys, &count), SND_KIT_OK);
    EXPECT_EQ(count, 1);
    char name[128];
    EXPECT_EQ(SndKitGetDriverInfo(m_sys, 0, name, sizeof name), SND_KIT_OK);
    EXPECT_STREQ(name, "Null output");
    // These outputs start at 9, and the hardware counts below at 1, so a call that returns OK
    // without writing them fails the checks.
    u32 caps = 9;
    i32 lo = 9, hi = 9, mode = 9;
    EXPECT_EQ(SndKitGetDriverCaps(m_sys, 0, &caps, &lo, &hi, &mode), SND_KIT_OK);
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(mode, SND_KIT_SPEAKER_STEREO);
    EXPECT_NE(SndKitGetDriverInfo(m_sys, 1, name, sizeof name), SND_KIT_OK);
    i32 hw2d = 1, hw3d = 1, total = 1;
    EXPECT_EQ(SndKitGetHardwareChannels(m_sys, &hw2d, &hw3d, &total), SND_KIT_OK);
    EXPECT_EQ(hw2d + hw3d + total, 0);
}

TEST_F(SndKitTest, ChannelsStartPausedAndFollowTheirSettings) {
    Open(PLAT_AUDIO_NULL);
    SndKitSound* sound = Sound(MODE_2D_ONCE, std::vector<i16>(100, LEVEL));
    SndKitChannel* ch = nullptr;
    ASSERT_EQ(SndKitPlaySound(m_sys, SND_KIT_CHANNEL_FREE, sound, true, &ch), SND_KIT_OK);
    // A paused channel counts as playing, yet it renders silence and its cursor stands still.
    bool playing = false;
    SndKitChannelIsPlaying(ch, &playing);
    EXPECT_TRUE(playing);
    EXPECT_EQ(Render(1)[0], 0);
    SndKitChannelSetPan(ch, 0.5f);
    SndKitChannelSetPaused(ch, false);
    // Pan 0.5 halves the left side only: 8000 left, 16000 right.
    std::vector<i16> out = Render(10);
    EXPECT_EQ(out[0], LEVEL / 2);
    EXPECT_EQ(out[1], LEVEL);
    u32 position = 0;
    EXPECT_EQ(SndKitChannelGetPosition(ch, &position, SND_KIT_TIMEUNIT_PCM_BYTES), SND_KIT_OK);
    // Ten mono 16-bit frames are 20 bytes. Had the paused frame moved the cursor, this would be
    // 22.
    EXPECT_EQ(position, 20u);
    Render(100);
    SndKitChannelIsPlaying(ch, &playing);
    EXPECT_FALSE(playing);
    SndKitChannelStop(ch);
    SndKitSoundRelease(sound);
}

TEST_F(SndKitTest, LoopCountZeroPlaysToTheEnd) {
    Open(PLAT_AUDIO_NULL);
    SndKitSound* sound = Sound(MODE_2D_LOOP, std::vector<i16>(100, LEVEL));
    SndKitChannel* ch = nullptr;
    ASSERT_EQ(SndKitPlaySound(m_sys, SND_KIT_CHANNEL_FREE, sound, false, &ch), SND_KIT_OK);
    Render(150);
    bool playing = false;
    SndKitChannelIsPlaying(ch, &playing);
    EXPECT_TRUE(playing);
    // The cursor is now at frame 50 of the second pass. With the count at 0 the remaining 50
    // frames are the last, so 60 more run past the end.
    SndKitChannelSetLoopCount(ch, 0);
    Render(60);
    SndKitChannelIsPlaying(ch, &playing);
    EXPECT_FALSE(playing);
}

TEST_F(SndKitTest, ThreeDimensionalSoundsFollowTheListener) {
    Open(PLAT_AUDIO_NULL);
    SndKitSound* sound = Sound(MODE_3D_ONCE, std::vector<i16>(100, LEVEL));
    SndKitChannel* ch = nullptr;
    ASSERT_EQ(SndKitPlaySound(m_sys, SND_KIT_CHANNEL_FREE, sound, true, &ch), SND_KIT_OK);
    // With this front and up, +x lies to the listener's right. At distance 20 with a minimum of 10
    // the gain is 10 / 20, so the right side gets 8000 and the left nothing. The channel starts
    // paused so that its position is set before its first audible frame.
    const SndMixVec origin{0, 0, 0}, front{0, 1, 0}, up{0, 0, -1}, at{20, 0, 0};
    SndKitSet3dListener(m_sys, 0, &origin, &origin, &front, &up);
    SndKitSet3dSettings(m_sys, 1.0f, 0.0254f, 1.0f);
    SndKitChannelSet3dMinMaxDistance(ch, 10, 100);
    SndKitChannelSet3dAttributes(ch, &at, &origin);
    SndKitChannelSetPaused(ch, false);
    const std::vector<i16> out = Render(1);
    EXPECT_EQ(out[0], 0);
    EXPECT_NEAR(out[1], LEVEL / 2, 1);
}

TEST_F(SndKitTest, RefusesWhatItCannotPlay) {
    Open(PLAT_AUDIO_NULL);
    std::vector<i16> data(8);
    SndKitSound* sound = nullptr;
    // Each row breaks one rule of a valid 16-byte mono description: three channels, rate 0, format
    // value 1, no data, a length that splits a 16-bit sample, and a structure size of 4.
    SndKitCreateInfo bad[] = {
        {sizeof(SndKitCreateInfo), 16, 3, 44100, SND_KIT_FORMAT_PCM16},
        {sizeof(SndKitCreateInfo), 16, 1, 0, SND_KIT_FORMAT_PCM16},
        {sizeof(SndKitCreateInfo), 16, 1, 44100, 1},
        {sizeof(SndKitCreateInfo), 0, 1, 44100, SND_KIT_FORMAT_PCM16},
        {sizeof(SndKitCreateInfo), 15, 1, 44100, SND_KIT_FORMAT_PCM16},
        {4, 16, 1, 44100, SND_KIT_FORMAT_PCM16},
    };
    for (const SndKitCreateInfo& info : bad) {
        EXPECT_NE(SndKitCreateSound(m_sys, data.data(), MODE_2D_ONCE, &info, &sound), SND_KIT_OK) << info.channels;
        EXPECT_EQ(sound, nullptr);
    }
    SndKitSound* good = Sound(MODE_2D_ONCE, data);
    void *p1, *p2;
    u32 n1, n2;
    // The sound holds 8 samples, or 16 bytes, so 17 are refused. Eight bytes from offset 12 wrap:
    // 4 up to the end and 4 from the start.
    EXPECT_NE(SndKitSoundLock(good, 0, 17, &p1, &p2, &n1, &n2), SND_KIT_OK);
    ASSERT_EQ(SndKitSoundLock(good, 12, 8, &p1, &p2, &n1, &n2), SND_KIT_OK);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    SndKitSoundUnlock(good, p1, p2, n1, n2);
}

TEST_F(SndKitTest, FaultsAndSettingsAreVisible) {
    SndKitFaults faults{true, false};
    SndKitSetFaults(&faults);
    SndKitSystem* sys = nullptr;
    EXPECT_NE(SndKitSystemCreate(&sys), SND_KIT_OK);
    EXPECT_EQ(sys, nullptr);
    faults = {false, true};
    SndKitSetFaults(&faults);
    // Open cannot be used here: it asserts that initialisation succeeds, which the second fault
    // prevents.
    PlatConfig config = *PlatConfigGet();
    config.audio = PLAT_AUDIO_NULL;
    PlatConfigSet(&config);
    SndKitSetManualRender(true);
    ASSERT_EQ(SndKitSystemCreate(&m_sys), SND_KIT_OK);
    SndKitSetSpeakerMode(m_sys, 5);
    SndKitSetDspBufferSize(m_sys, 1024, 10);
    SndKitSetOutput(m_sys, 7);
    // The fault hits the first initialisation only. The same call then succeeds on the same system
    // with its earlier settings kept, and initCount counts both attempts.
    EXPECT_EQ(SndKitInit(m_sys, 128, 0, nullptr), SND_KIT_ERR_SPEAKER_MODE);
    EXPECT_EQ(SndKitInit(m_sys, 128, 0, nullptr), SND_KIT_OK);
    SndKitSettings s;
    SndKitGetSettings(m_sys, &s);
    EXPECT_EQ(s.output, 7);
    EXPECT_EQ(s.dspBufferBytes, 1024u);
    EXPECT_EQ(s.dspBufferCount, 10);
    EXPECT_EQ(s.initCount, 2);
}

TEST_F(SndKitTest, AnExplicitSinkThatCannotOpenFailsCreation) {
    PlatConfig config = *PlatConfigGet();
    config.audio = PLAT_AUDIO_WAV;
    config.audioExplicit = true;
    // The folder "none" is not created, so the file cannot be opened.
    std::snprintf(config.audioArg, sizeof config.audioArg, "%s/none/x.wav", m_dir.path.c_str());
    PlatConfigSet(&config);
    EXPECT_EQ(SndKitSystemCreate(&m_sys), SND_KIT_ERR_OUTPUT);
    EXPECT_EQ(m_sys, nullptr);
}

TEST_F(SndKitTest, OneSecondOfToneReachesTheWavFile) {
    const std::string path = m_dir.path + "/kit.wav";
    Open(PLAT_AUDIO_WAV, path);
    std::vector<i16> tone(44100);
    for (u32 i = 0; i < tone.size(); ++i) tone[i] = i16(std::lround(LEVEL * std::sin(2 * 3.14159265358979 * 440 * i / 44100)));
    SndKitSound* sound = Sound(MODE_2D_ONCE, tone);
    SndKitChannel* ch = nullptr;
    ASSERT_EQ(SndKitPlaySound(m_sys, SND_KIT_CHANNEL_FREE, sound, false, &ch), SND_KIT_OK);
    // One second is 44100 frames of 4 bytes. The system is released before the file is read, and
    // m_sys is cleared so that teardown does not release it again.
    SndKitStep(m_sys, 44100);
    SndKitSystemRelease(m_sys);
    m_sys = nullptr;

    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The spare byte exposes a file that is too long, since the read would then return more than
    // the expected size.
    std::vector<u8> file(SND_WAV_HEADER_SIZE + 44100 * 4 + 1);
    const size_t size = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    ASSERT_EQ(size, SND_WAV_HEADER_SIZE + 44100u * 4);
    EXPECT_EQ(LeRead16(&file[20]), 1u);
    EXPECT_EQ(LeRead16(&file[22]), 2u);
    EXPECT_EQ(LeRead32(&file[24]), 44100u);
    EXPECT_EQ(LeRead32(&file[28]), 176400u);
    EXPECT_EQ(LeRead16(&file[32]), 4u);
    EXPECT_EQ(LeRead16(&file[34]), 16u);
    EXPECT_EQ(LeRead32(&file[40]), size - SND_WAV_HEADER_SIZE);
    // Checks 45 frames exactly: a mono sound at the output rate and the starting level reaches
    // both sides unchanged.
    for (u32 i = 0; i < 44100; i += 997) {
        EXPECT_EQ(i16(LeRead16(&file[SND_WAV_HEADER_SIZE + i * 4])), tone[i]) << i;
        EXPECT_EQ(i16(LeRead16(&file[SND_WAV_HEADER_SIZE + i * 4 + 2])), tone[i]) << i;
    }
}

}  // namespace
