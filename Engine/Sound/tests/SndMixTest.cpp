/*
 * Tests the software mixer and the sinks that take its output. A test creates voices on a mixer,
 * fills their buffers between lock and unlock, sets level, pan or position, starts them and
 * compares the rendered stereo samples with values worked out by hand. The sink tests check the
 * WAV file byte by byte at known offsets, and the last test lets a mixer thread render while the
 * test thread keeps changing the voice. Positions and lock ranges are counted in bytes, rendering
 * in frames.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Sound/Platform/SndMix.h"
#include "Engine/Sound/Platform/SndSink.h"
#include "Os/Platform/Thread/OsThread.h"
#include "Os/tests/OsTestDir.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr i16 LEVEL = 16000;

// For amplitude ratios, where one half is about -6.02 dB.
double Db(double ratio) { return 20 * std::log10(ratio); }

// Takes interleaved stereo, with channel 0 for left and 1 for right. At least one frame is needed,
// because the sum is divided by the frame count.
double Rms(const std::vector<i16>& frames, u32 channel) {
    double sum = 0;
    const size_t n = frames.size() / 2;
    for (size_t i = 0; i < n; ++i) sum += double(frames[i * 2 + channel]) * frames[i * 2 + channel];
    return std::sqrt(sum / double(n));
}

class SndMixTest : public testing::Test {
protected:
    // Each test has its own mixer, so a voice left playing cannot sound in the next one.
    SndMix* m_mix = SndMixCreate();
    ~SndMixTest() override { SndMixDestroy(m_mix); }

    // A mono voice at the output rate holding `samples`.
    SndMixVoice* Voice(const std::vector<i16>& samples) {
        SndMixVoice* v = SndMixVoiceCreate(m_mix, 1, SND_MIX_RATE, u32(samples.size() * 2));
        void *p1, *p2;
        u32 n1, n2;
        // A lock from 0 over the whole buffer does not wrap, so the first part holds everything
        // and the second stays unused.
        EXPECT_TRUE(SndMixVoiceLock(m_mix, v, 0, u32(samples.size() * 2), &p1, &n1, &p2, &n2));
        std::memcpy(p1, samples.data(), n1);
        SndMixVoiceUnlock(m_mix, v);
        return v;
    }
    SndMixVoice* Constant(u32 frames) { return Voice(std::vector<i16>(frames, LEVEL)); }
    std::vector<i16> Render(u32 frames) {
        std::vector<i16> out(frames * 2);
        SndMixRender(m_mix, out.data(), frames);
        return out;
    }
};

TEST_F(SndMixTest, SineAtFullVolumeKeepsItsLevelOnBothChannels) {
    std::vector<i16> sine(SND_MIX_RATE);
    // One second of 1000 Hz is a whole number of periods, so the RMS is the amplitude over
    // sqrt(2), about 11314 for 16000.
    for (u32 i = 0; i < sine.size(); ++i) sine[i] = i16(std::lround(LEVEL * std::sin(2 * PI * 1000 * i / SND_MIX_RATE)));
    SndMixVoice* v = Voice(sine);
    SndMixVoiceSetVolumeMb(m_mix, v, 0);
    SndMixVoiceSetPanMb(m_mix, v, 0);
    SndMixVoicePlay(m_mix, v, true);
    const std::vector<i16> out = Render(SND_MIX_RATE);
    const double expected = LEVEL / std::sqrt(2.0);
    EXPECT_NEAR(Db(Rms(out, 0) / expected), 0, 0.1);
    EXPECT_NEAR(Db(Rms(out, 1) / expected), 0, 0.1);
}

// Each case sets a constant voice and reads back the two channel levels.
TEST_F(SndMixTest, VolumeAndPanLaws) {
    struct Case {
        const char* name;
        std::function<void(SndMix*, SndMixVoice*)> set;
        double left, right;
    };
    // A millibel gain is 10^(mB / 2000), so -602 is very nearly one half. Positive pan lowers the
    // left side and negative pan the right, while the other side keeps its full level. Balance 0.5
    // lowers the left side to one half. A NaN gain or an infinite balance silences both sides.
    const Case cases[] = {
        {"-602 mB halves", [](SndMix* m, SndMixVoice* v) { SndMixVoiceSetVolumeMb(m, v, -602); }, LEVEL / 2.0,
         LEVEL / 2.0},
        {"pan +10000 silences left", [](SndMix* m, SndMixVoice* v) { SndMixVoiceSetPanMb(m, v, 10000); }, 0, LEVEL},
        {"pan -10000 silences right", [](SndMix* m, SndMixVoice* v) { SndMixVoiceSetPanMb(m, v, -10000); }, LEVEL,
         0},
        {"pan -602 halves right", [](SndMix* m, SndMixVoice* v) { SndMixVoiceSetPanMb(m, v, -602); }, LEVEL,
         LEVEL / 2.0},
        {"balance 0.5", [](SndMix* m, SndMixVoice* v) { SndMixVoiceSetPanBalance(m, v, 0.5f); }, LEVEL / 2.0, LEVEL},
        {"balance 0 keeps both", [](SndMix* m, SndMixVoice* v) { SndMixVoiceSetPanBalance(m, v, 0); }, LEVEL, LEVEL},
        {"gain 0.8", [](SndMix* m, SndMixVoice* v) { SndMixVoiceSetGain(m, v, 0.8f); }, LEVEL * 0.8, LEVEL * 0.8},
        {"volume floor is silent", [](SndMix* m, SndMixVoice* v) { SndMixVoiceSetVolumeMb(m, v, -10000); }, 0, 0},
        {"NaN gain is silent",
         [](SndMix* m, SndMixVoice* v) { SndMixVoiceSetGain(m, v, std::numeric_limits<float>::quiet_NaN()); }, 0,
         0},
        {"NaN balance is silent",
         [](SndMix* m, SndMixVoice* v) { SndMixVoiceSetPanBalance(m, v, std::numeric_limits<float>::infinity()); },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SndMixVoice* v = Constant(64);
        c.set(m_mix, v);
        SndMixVoicePlay(m_mix, v, false);
        const std::vector<i16> out = Render(1);
        EXPECT_NEAR(out[0], c.left, 1.0);
        EXPECT_NEAR(out[1], c.right, 1.0);
        // A voice still playing would be added to the next case's frame.
        SndMixVoiceRelease(m_mix, v);
    }
}

TEST_F(SndMixTest, FrequencyRatioAdvancesTheCursorInProportion) {
    // The source is stereo at half the output rate, so 882 output frames use up 441 source frames.
    // The duplicate, set to 44100, uses all 882, and its setting leaves the first voice alone.
    SndMixVoice* plain = SndMixVoiceCreate(m_mix, 2, 22050, 4 * 10000);
    SndMixVoice* fast = SndMixVoiceDuplicate(m_mix, plain);
    SndMixVoiceSetFrequency(m_mix, fast, 44100);
    SndMixVoicePlay(m_mix, plain, true);
    SndMixVoicePlay(m_mix, fast, true);
    Render(882);
    EXPECT_EQ(SndMixVoiceGetPosition(m_mix, plain), 441u * 4);
    EXPECT_EQ(SndMixVoiceGetPosition(m_mix, fast), 882u * 4);
    SndMixVoiceSetFrequency(m_mix, fast, 5);
    EXPECT_EQ(SndMixVoiceGetFrequency(m_mix, fast), SND_MIX_FREQ_MIN);
    SndMixVoiceSetFrequency(m_mix, fast, 10'000'000);
    EXPECT_EQ(SndMixVoiceGetFrequency(m_mix, fast), SND_MIX_FREQ_MAX);
    // 0 is not raised to the minimum: it brings back the rate the voice was created with.
    SndMixVoiceSetFrequency(m_mix, fast, 0);
    EXPECT_EQ(SndMixVoiceGetFrequency(m_mix, fast), 22050u);
}

TEST_F(SndMixTest, LocksAreCheckedAndWrapIntoASecondPart) {
    SndMixVoice* v = SndMixVoiceCreate(m_mix, 2, 44100, 400);
    void *p1, *p2;
    u32 n1, n2;
    // From byte 300 of 400, the first 100 bytes reach the end and the other 100 go on from offset
    // 0.
    ASSERT_TRUE(SndMixVoiceLock(m_mix, v, 300, 200, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 100u);
    EXPECT_EQ(n2, 100u);
    std::memset(p1, 1, n1);
    std::memset(p2, 2, n2);
    SndMixVoiceUnlock(m_mix, v);
    ASSERT_TRUE(SndMixVoiceLock(m_mix, v, 0, 400, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 400u);
    EXPECT_EQ(p2, nullptr);
    // The second part landed at 0 to 99 and the first at 300 to 399. Byte 100 lies between them
    // and still holds the zero of a new buffer.
    const u8* all = static_cast<const u8*>(p1);
    EXPECT_EQ(all[0], 2);
    EXPECT_EQ(all[99], 2);
    EXPECT_EQ(all[100], 0);
    EXPECT_EQ(all[300], 1);
    EXPECT_EQ(all[399], 1);
    // One lock at a time per voice.
    EXPECT_FALSE(SndMixVoiceLock(m_mix, v, 0, 4, &p1, &n1, &p2, &n2));
    SndMixVoiceUnlock(m_mix, v);
    struct Bad {
        u32 offset, bytes;
    };
    // An offset at the end, one byte too many, a sum that wraps, and an empty range. In 32 bits
    // 0xFFFFFFF0 + 0x20 is 0x10, so a check on the plain sum would let the third one through. A
    // refused lock also sets the first pointer to null.
    for (Bad b : {Bad{400, 4}, Bad{0, 401}, Bad{0xFFFFFFF0u, 0x20}, Bad{8, 0}}) {
        EXPECT_FALSE(SndMixVoiceLock(m_mix, v, b.offset, b.bytes, &p1, &n1, &p2, &n2)) << b.offset << "+" << b.bytes;
        EXPECT_EQ(p1, nullptr);
    }
    // A caller without room for a second part cannot lock across the end.
    EXPECT_FALSE(SndMixVoiceLock(m_mix, v, 300, 200, &p1, &n1, nullptr, nullptr));
    // Three channels are refused even though 600 bytes would be whole frames. Six bytes are
    // refused because a stereo frame takes 4.
    EXPECT_EQ(SndMixVoiceCreate(m_mix, 3, 44100, 600), nullptr);
    EXPECT_EQ(SndMixVoiceCreate(m_mix, 2, 44100, 6), nullptr);
}

TEST_F(SndMixTest, PlayToEndStopsAndLoopsWrap) {
    SndMixVoice* once = Constant(100);
    SndMixVoice* loop = SndMixVoiceDuplicate(m_mix, once);
    SndMixVoicePlay(m_mix, once, false);
    SndMixVoicePlay(m_mix, loop, true);
    const std::vector<i16> out = Render(150);
    EXPECT_FALSE(SndMixVoiceIsPlaying(m_mix, once));
    EXPECT_TRUE(SndMixVoiceIsPlaying(m_mix, loop));
    // The loop has passed its 100 frames once and stands at frame 50, which is byte 100 in 16-bit
    // mono.
    EXPECT_EQ(SndMixVoiceGetPosition(m_mix, loop), 50u * 2);
    // Both voices still sound in frame 99 and add up to 32000, which fits in 16 bits. By frame 120
    // only the loop is left.
    EXPECT_EQ(out[99 * 2], 2 * LEVEL > 32767 ? 32767 : 2 * LEVEL);
    EXPECT_EQ(out[120 * 2], LEVEL);
}

TEST_F(SndMixTest, DistanceAndPlacementFromTheListener) {
    EXPECT_FLOAT_EQ(SndMixDistanceGain(10, 10, 100, 1), 1.0f);
    // The gain is the minimum over the distance, here 10 / 20. It is 1 at the minimum and drops to
    // 0 past the maximum.
    EXPECT_NEAR(Db(SndMixDistanceGain(20, 10, 100, 1)), -6.02, 0.01);
    EXPECT_EQ(SndMixDistanceGain(101, 10, 100, 1), 0.0f);
    EXPECT_EQ(SndMixDistanceGain(std::numeric_limits<float>::quiet_NaN(), 10, 100, 1), 0.0f);

    // The listener faces +y, and with this up vector +x lies to the right.
    SndMixSetListener(m_mix, {0, 0, 0}, {0, 1, 0}, {0, 0, -1});
    struct Case {
        SndMixVec at;
        double left, right;
    };
    const Case cases[] = {
        {{0, 10, 0}, LEVEL, LEVEL},        // ahead at the minimum distance
        {{0, 20, 0}, LEVEL / 2.0, LEVEL / 2.0},
        {{0, 101, 0}, 0, 0},                // beyond the maximum
        {{10, 0, 0}, 0, LEVEL},             // on the right
        {{-10, 0, 0}, LEVEL, 0},
        {{std::numeric_limits<float>::quiet_NaN(), 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.x + c.at.y);
        SndMixVoice* v = Constant(16);
        SndMixVoiceSet3d(m_mix, v, true);
        SndMixVoiceSetDistances(m_mix, v, 10, 100);
        SndMixVoiceSetPosition3d(m_mix, v, c.at);
        SndMixVoicePlay(m_mix, v, true);
        const std::vector<i16> out = Render(1);
        EXPECT_NEAR(out[0], c.left, 1.0);
        EXPECT_NEAR(out[1], c.right, 1.0);
        SndMixVoiceRelease(m_mix, v);
    }
}

TEST(SndSinkTest, WavFileHoldsWhatWasWritten) {
    OsTestFolder dir("sndwav");
    const std::string path = dir.path + "/out.wav";
    EXPECT_EQ(SndSinkOpenWav((dir.path + "/missing/out.wav").c_str()), nullptr);
    SndSink* sink = SndSinkOpenWav(path.c_str());
    ASSERT_NE(sink, nullptr);
    EXPECT_STREQ(SndSinkName(sink), "WAV file");
    std::vector<i16> frames(SND_MIX_RATE * 2);
    // The values count up and wrap past 32767, so a shifted or swapped sample shows up as a
    // different number.
    for (u32 i = 0; i < frames.size(); ++i) frames[i] = i16(i);
    ASSERT_TRUE(SndSinkWrite(sink, frames.data(), SND_MIX_RATE));
    SndSinkClose(sink);

    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // One byte more than expected, so that surplus data at the end of the file is noticed.
    std::vector<u8> file(SND_WAV_HEADER_SIZE + frames.size() * 2 + 1);
    const size_t size = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    ASSERT_EQ(size, SND_WAV_HEADER_SIZE + frames.size() * 2);
    const u8* h = file.data();
    EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
    // The RIFF length leaves out the 8 bytes of its own tag and length field.
    EXPECT_EQ(LeRead32(h + 4), size - 8);
    EXPECT_EQ(std::memcmp(h + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(LeRead32(h + 16), 16u);
    EXPECT_EQ(LeRead16(h + 20), 1u);
    EXPECT_EQ(LeRead16(h + 22), 2u);
    EXPECT_EQ(LeRead32(h + 24), 44100u);
    EXPECT_EQ(LeRead32(h + 28), 176400u);
    EXPECT_EQ(LeRead16(h + 32), 4u);
    EXPECT_EQ(LeRead16(h + 34), 16u);
    EXPECT_EQ(std::memcmp(h + 36, "data", 4), 0);
    EXPECT_EQ(LeRead32(h + 40), size - SND_WAV_HEADER_SIZE);
    // Sample 1234 is the left one of frame 617.
    EXPECT_EQ(i16(LeRead16(h + SND_WAV_HEADER_SIZE + 2 * 1234)), frames[1234]);
}

TEST(SndSinkTest, NullSinkNamesItself) {
    SndSink* sink = SndSinkOpenNull();
    EXPECT_STREQ(SndSinkName(sink), "Null output");
    EXPECT_TRUE(SndSinkNeedsPacing(sink));
    SndSinkClose(sink);
}

// The mixer thread renders while this thread locks and writes the buffer and changes settings.
TEST(SndMixThreadTest, RendersWhileTheCallerLocksAndPlays) {
    SndMix* mix = SndMixCreate();
    SndSink* sink = SndSinkOpenNull();
    // The buffer holds 2205 frames, a tenth of a second, so the looping cursor goes round while
    // the test runs.
    SndMixVoice* v = SndMixVoiceCreate(mix, 2, 22050, 4 * 2205);
    SndMixVoicePlay(mix, v, true);
    SndMixThread* thread = SndMixThreadStart(mix, sink);
    ASSERT_NE(thread, nullptr);
    u32 moves = 0;
    u32 last = 0;
    // Stops after three observed moves or 400 rounds. The 5 ms sleeps add up to about two seconds
    // at most and give the mixer thread time to run.
    for (u32 i = 0; i < 400 && moves < 3; ++i) {
        void *p1, *p2;
        u32 n1, n2;
        // Frames 2000 to 2399 cross the end at 2205, so a granted lock has two parts, 205 and 195
        // frames long, and both pointers can be written.
        if (SndMixVoiceLock(mix, v, 4 * 2000, 4 * 400, &p1, &n1, &p2, &n2)) {
            std::memset(p1, i, n1);
            std::memset(p2, i, n2);
            SndMixVoiceUnlock(mix, v);
        }
        SndMixVoiceSetVolumeMb(mix, v, -i16(i));
        const u32 pos = SndMixVoiceGetPosition(mix, v);
        if (pos != last) ++moves;
        last = pos;
        OsSleep(5);
    }
    // The thread uses both the mixer and the sink, so it is stopped before either of them goes
    // away.
    SndMixThreadStop(thread);
    EXPECT_GE(moves, 3u);
    SndSinkClose(sink);
    SndMixDestroy(mix);
}

}  // namespace
