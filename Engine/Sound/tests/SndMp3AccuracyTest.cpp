// Decoded samples against a reference decoder, over files the lame encoder makes from generated
// signals at test time. Both programs are test tools only; without them the tests skip.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/Sound/SndMp3.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Os/tests/OsTestDir.h"

#if __has_include(<mpg123.h>)
#include <mpg123.h>
#define QZ_HAVE_REFERENCE 1
#endif

namespace {

enum class Signal { Tone, Sweep, Noise, Clicks, Silence };

// A deterministic signal at -6 dBFS or so; stereo channels differ so that the side is not empty.
std::vector<i16> Make(Signal kind, u32 rate, u32 channels, double seconds) {
    const u32 frames = static_cast<u32>(rate * seconds);
    std::vector<i16> pcm(size_t(frames) * channels);
    u32 noise = 12345;
    for (u32 i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        for (u32 c = 0; c < channels; ++c) {
            double v = 0;
            switch (kind) {
            case Signal::Tone: v = 0.5 * std::sin(2 * M_PI * (440.0 + 110.0 * c) * t); break;
            case Signal::Sweep: v = 0.45 * std::sin(2 * M_PI * (100.0 + 0.45 * rate * t / seconds) * t * (c ? 0.9 : 1.0)); break;
            case Signal::Noise:
                noise = noise * 1664525u + 1013904223u;
                v = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.7;
                break;
            case Signal::Clicks: v = (i % (rate / 8)) < 24 ? (c ? -0.8 : 0.8) : 0.02 * std::sin(2 * M_PI * 300 * t); break;
            case Signal::Silence: v = 0; break;
            }
            pcm[size_t(i) * channels + c] = static_cast<i16>(std::lrint(v * 32767));
        }
    }
    return pcm;
}

struct Case {
    const char* name;
    Signal signal;
    u32 rate;
    u32 channels;
    std::vector<std::string> options;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<i16> DecodeOurs(const std::vector<u8>& mp3, SndWaveFormat* format) {
    Mp3Initialize();
    auto decoder = std::make_unique<Mp3Decoder>();
    std::vector<i16> out;
    if (!Mp3Open(decoder.get(), mp3.data(), u32(mp3.size()), format)) return out;
    std::vector<u8> frame(MP3_MAX_FRAME_OUTPUT);
    for (u32 guard = 0; guard < 100000; ++guard) {
        u8* at = frame.data();
        u32 free = u32(frame.size());
        const int r = Mp3DecodeFrame(decoder.get(), &at, &free);
        if (r == 1) {
            const i16* s = reinterpret_cast<const i16*>(frame.data());
            out.insert(out.end(), s, s + (frame.size() - free) / 2);
        } else if (!Mp3FoundFrame(decoder.get())) {
            break;
        }
    }
    return out;
}

#ifdef QZ_HAVE_REFERENCE
// The reference's portable decoder, float output, no gapless trimming.
bool DecodeReference(const std::vector<u8>& mp3, std::vector<float>* out) {
    mpg123_init();
    int err = 0;
    mpg123_handle* h = mpg123_new("generic", &err);
    if (!h) return false;
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(h);
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    bool ok = mpg123_open_feed(h) == MPG123_OK &&
              mpg123_feed(h, mp3.data(), mp3.size()) == MPG123_OK;
    std::vector<unsigned char> buffer(1 << 16);
    while (ok) {
        size_t done = 0;
        const int r = mpg123_read(h, buffer.data(), buffer.size(), &done);
        const float* f = reinterpret_cast<const float*>(buffer.data());
        out->insert(out->end(), f, f + done / sizeof(float));
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) ok = false;
    }
    mpg123_delete(h);
    return ok;
}
#endif

class SndMp3Accuracy : public testing::TestWithParam<Case> {
protected:
    OsTestFolder m_dir{"sndmp3"};
};

TEST_P(SndMp3Accuracy, EverySampleIsWithinOneStepOfTheReference) {
#ifndef QZ_HAVE_REFERENCE
    GTEST_SKIP() << "the reference MPEG audio decoder library is not installed (scripts/setup.sh)";
#else
    const Case& c = GetParam();
    std::vector<u8> mp3;
    if (!SndLameEncode(Make(c.signal, c.rate, c.channels, 0.4), c.rate, c.channels, c.options, m_dir.path, &mp3))
        GTEST_SKIP() << "the lame encoder is not installed (scripts/setup.sh)";
    SndWaveFormat format{};
    const std::vector<i16> ours = DecodeOurs(mp3, &format);
    std::vector<float> reference;
    ASSERT_TRUE(DecodeReference(mp3, &reference));
    EXPECT_EQ(format.samplesPerSec, c.rate);
    EXPECT_EQ(format.channels, c.channels);
    ASSERT_EQ(ours.size(), reference.size());
    ASSERT_FALSE(ours.empty());
    double worst = 0;
    size_t worstAt = 0;
    double squares = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const double want = std::fmin(32767.0, std::fmax(-32768.0, 32768.0 * reference[i]));
        const double diff = std::fabs(double(ours[i]) - want);
        if (diff > worst) worst = diff, worstAt = i;
        squares += diff * diff;
    }
    EXPECT_LE(worst, 1.0) << "at sample " << worstAt << " of " << ours.size();
    EXPECT_LE(std::sqrt(squares / double(ours.size())), 0.35);
#endif
}

// Each channel mode, the lowest and highest bitrate of both versions, VBR and short blocks. The
// lowest rates (8000 to 12000 Hz) take the band tables of the rate twice theirs; the encoder and
// the reference take others (16000 Hz's, and their own at 8000 Hz), so they are not compared.
const Case CASES[] = {
    {"Mpeg1JointStereoTone128k", Signal::Tone, 44100, 2, {"-m", "j", "-b", "128"}},
    {"Mpeg1StereoNoise320k", Signal::Noise, 48000, 2, {"-m", "s", "-b", "320"}},
    {"Mpeg1ClicksVbr", Signal::Clicks, 32000, 2, {"-V", "2"}},
    {"Mpeg1MonoSweep32k", Signal::Sweep, 44100, 1, {"-b", "32", "--resample", "44.1"}},
    {"Mpeg1JointNoiseVbr", Signal::Noise, 44100, 2, {"-m", "j", "-V", "6"}},
    {"Mpeg1JointSilence", Signal::Silence, 48000, 2, {"-m", "j", "-b", "64", "--resample", "48"}},
    {"Mpeg2MonoSweep32k", Signal::Sweep, 22050, 1, {"-b", "32"}},
    {"Mpeg2StereoSweep160k", Signal::Sweep, 24000, 2, {"-m", "s", "-b", "160"}},
    {"Mpeg2MonoClicks8k", Signal::Clicks, 16000, 1, {"-b", "8", "--resample", "16"}},
    {"Mpeg2JointNoiseVbr", Signal::Noise, 22050, 2, {"-m", "j", "-V", "4"}},
};

INSTANTIATE_TEST_SUITE_P(Files, SndMp3Accuracy, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
