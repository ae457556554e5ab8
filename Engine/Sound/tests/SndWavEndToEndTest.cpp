// The whole path in real time: a lame-made file through the cache, the decode thread, the decoder,
// the kit device, the mixer thread and the WAV output, measured in the file after shutdown.
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "Base/rtl/ByteOrder.h"
#include "Engine/Sound/tests/SndTestFixture.h"

namespace {

using sndtest::SndFixture;

constexpr u32 RATE = 44100;
constexpr u32 WAV_HEADER = 44;
constexpr u32 UPDATE_MS = 16;

struct Stereo16 {
    std::vector<i16> left, right;
};

double Dbfs(const std::vector<i16>& s, size_t from, size_t count) {
    double sum = 0;
    for (size_t i = from; i < from + count; ++i) sum += double(s[i]) * s[i];
    return 20 * std::log10(std::sqrt(sum / double(count)) / 32768.0);
}

// Rising zero crossings, placed between samples, over the span: cycles per second.
double Frequency(const std::vector<i16>& s, size_t from, size_t count) {
    double first = -1, last = -1;
    u32 crossings = 0;
    for (size_t i = from + 1; i < from + count; ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * double(RATE) / (last - first) : 0;
}

class SndWavEndToEndTest : public SndFixture {
protected:
    int m_window = 0;
    std::vector<u8> m_mp3;

    void SetUp() override {
        SndFixture::SetUp();
        SndSetClockForTest(nullptr);  // the mixer and the output keep real time
        SndCategoriesResetForTest();
        SndSetBusyGainForTest(1.0f);
        SndSetWindow(&m_window);
    }
    void TearDown() override {
        SndFixture::TearDown();
        SndSetWindow(nullptr);
        SndCategoriesResetForTest();
        PlatConfigReload();
    }
    // Plays the file once on the default device with the WAV output and returns what was written.
    bool Play(const std::string& wav, const std::u16string& name, const float* position, Stereo16* out) {
        PlatConfig config = *PlatConfigGet();
        config.audio = PLAT_AUDIO_WAV;
        config.audioExplicit = true;
        std::snprintf(config.audioArg, sizeof config.audioArg, "%s", wav.c_str());
        PlatConfigSet(&config);
        SndSetDevice(SND_DEVICE_DEFAULT);
        SndInitialize(7);
        EXPECT_FALSE(SndIsOff());
        const float origin[3] = {0, 0, 0};
        const float front[3] = {0, 1, 0};
        SndSetListener(origin, front);
        HSound h = position ? SndPlay3d(name.c_str(), 0, position, 0) : SndPlay(name.c_str(), 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
        bool started = false;
        while (std::chrono::steady_clock::now() < until) {
            SndUpdate();
            const bool playing = SndIsPlaying(h);
            if (started && !playing) break;
            started = started || playing;
            std::this_thread::sleep_for(std::chrono::milliseconds(UPDATE_MS));
        }
        if (h) HandleClose(h);
        SndShutdown();
        std::ifstream in(wav, std::ios::binary);
        const std::vector<u8> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.size() < WAV_HEADER || LeRead16(file.data() + 22) != 2 || LeRead32(file.data() + 24) != RATE)
            return false;
        const u32 frames = (u32(file.size()) - WAV_HEADER) / 4;
        for (u32 i = 0; i < frames; ++i) {
            out->left.push_back(static_cast<i16>(LeRead16(file.data() + WAV_HEADER + 4 * i)));
            out->right.push_back(static_cast<i16>(LeRead16(file.data() + WAV_HEADER + 4 * i + 2)));
        }
        return started;
    }
    // The first frame of the tone on either channel.
    static size_t ToneStart(const Stereo16& s) {
        for (size_t i = 0; i < s.left.size(); ++i)
            if (std::abs(s.left[i]) > 64 || std::abs(s.right[i]) > 64) return i;
        return s.left.size();
    }
};

// A 1.6-second 1 kHz sine at half scale, mono: centred it keeps its level less the channel volume
// (0.8); at 540 units to the right, with the nearest distance 324, the right channel is 324/540
// of that and the left is silent.
TEST_F(SndWavEndToEndTest, ADecodedToneReachesTheFileAtItsFrequencyLevelAndPlace) {
    // Plays in real time: the measured second after half a second of settling, and a tenth more.
    std::vector<i16> tone(RATE * 16 / 10);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<i16>(std::lrint(0.5 * 32767 * std::sin(2 * M_PI * 1000.0 * double(i) / RATE)));
    // At lower bitrates the encoder gives up some of a pure tone's level.
    if (!SndLameEncode(tone, RATE, 1, {"-b", "320"}, m_home.path, &m_mp3))
        GTEST_SKIP() << "the lame encoder is not installed (scripts/setup.sh)";
    const std::string path = m_home.path + "/tone.mp3";
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(m_mp3.data()), std::streamsize(m_mp3.size()));
    }
    const std::u16string name(path.begin(), path.end());

    Stereo16 centred;
    ASSERT_TRUE(Play(m_home.path + "/centred.wav", name, nullptr, &centred));
    size_t from = ToneStart(centred) + RATE / 2;
    ASSERT_LE(from + RATE, centred.left.size());
    EXPECT_NEAR(Frequency(centred.left, from, RATE), 1000.0, 1.0);
    const double level = Dbfs(centred.left, from, RATE);
    EXPECT_NEAR(level, -10.96, 0.3);
    EXPECT_NEAR(Dbfs(centred.right, from, RATE), -10.96, 0.3);
    EXPECT_NEAR(Dbfs(centred.right, from, RATE), level, 0.1);

    Stereo16 placed;
    const float right[3] = {540, 0, 0};
    ASSERT_TRUE(Play(m_home.path + "/placed.wav", name, right, &placed));
    from = ToneStart(placed) + RATE / 2;
    ASSERT_LE(from + RATE, placed.left.size());
    EXPECT_LT(Dbfs(placed.left, from, RATE), -60.0);
    EXPECT_NEAR(Dbfs(placed.right, from, RATE), level + 20 * std::log10(324.0 / 540.0), 0.3);
}

}  // namespace
