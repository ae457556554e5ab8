// Decoded samples against a reference decoder, over files the lame encoder makes from generated
// signals at test time. Both programs are test tools only; without them the tests skip.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/Sound/Mp3Tables.h"
#include "Engine/Sound/SndMp3.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"
#include "Os/tests/OsTestDir.h"

#if __has_include(<mpg123.h>)
#include <mpg123.h>
// Set when the reference library's header is found at compile time. Without it DecodeReference and
// ExpectClose are not compiled, and the tests that need them shrink to a skip.
#define QZ_HAVE_REFERENCE 1
#endif

namespace {

enum class Signal { Tone, Sweep, Noise, Clicks, Silence };

// A deterministic signal at -6 dBFS or so; stereo channels differ so that the side is not empty.
std::vector<i16> Make(Signal kind, u32 rate, u32 channels, double seconds) {
    const u32 frames = static_cast<u32>(rate * seconds);
    std::vector<i16> pcm(size_t(frames) * channels);
    // A fixed seed gives the same noise on every run. Both channels draw from this one generator
    // in turn, so left and right get different values.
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
                // The top 24 bits give a value from 0 up to just under 1, so the noise lies in
                // -0.35 to 0.35.
                v = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.7;
                break;
            // 24 loud frames open each eighth of a second, with opposite signs in the two
            // channels, over a faint 300 Hz tone. At 44100 Hz the period is 5512 frames, so 0.4
            // seconds (17640 frames) holds four clicks.
            case Signal::Clicks: v = (i % (rate / 8)) < 24 ? (c ? -0.8 : 0.8) : 0.02 * std::sin(2 * M_PI * 300 * t); break;
            case Signal::Silence: v = 0; break;
            }
            // The largest magnitude above is 0.8, which becomes 26214, so the cast cannot
            // overflow.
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

// GoogleTest finds this overload by argument lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Returns the samples of all frames joined together, interleaved by channel. A stream that does
// not open gives an empty result, which ExpectClose reports as a failure.
std::vector<i16> DecodeOurs(const std::vector<u8>& mp3, SndWaveFormat* format) {
    Mp3Initialize();
    auto decoder = std::make_unique<Mp3Decoder>();
    std::vector<i16> out;
    if (!Mp3Open(decoder.get(), mp3.data(), u32(mp3.size()), format)) return out;
    std::vector<u8> frame(MP3_MAX_FRAME_OUTPUT);
    // The bound ends the loop even if the decoder keeps reporting frames without reaching the end
    // of the data.
    for (u32 guard = 0; guard < 100000; ++guard) {
        u8* at = frame.data();
        u32 free = u32(frame.size());
        const int r = Mp3DecodeFrame(decoder.get(), &at, &free);
        if (r == 1) {
            const i16* s = reinterpret_cast<const i16*>(frame.data());
            // Each frame is written at the start of the buffer again, and free comes back as the
            // room left. The difference is the bytes produced, two to a sample: 4608 bytes are
            // 2304 values.
            out.insert(out.end(), s, s + (frame.size() - free) / 2);
        } else if (!Mp3FoundFrame(decoder.get())) {
            // A result other than 1 has two meanings: a frame that gave no samples, after which
            // decoding goes on, or no further frame, which is the end. Mp3FoundFrame tells them
            // apart.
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
    // Gapless trimming would cut the encoder's delay and padding from the reference only, and the
    // sample counts would no longer match.
    mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // The default formats are cleared first so that float is the one encoding left to choose. The
    // read loop below takes the buffer as floats without asking for the format.
    mpg123_format_none(h);
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    // The whole stream is fed at once, so a later request for more data can only mean that the end
    // has been reached.
    bool ok = mpg123_open_feed(h) == MPG123_OK &&
              mpg123_feed(h, mp3.data(), mp3.size()) == MPG123_OK;
    std::vector<unsigned char> buffer(1 << 16);
    while (ok) {
        size_t done = 0;
        const int r = mpg123_read(h, buffer.data(), buffer.size(), &done);
        const float* f = reinterpret_cast<const float*>(buffer.data());
        // The samples are taken before the result is looked at, because a call can hand over data
        // together with a code that ends the loop.
        out->insert(out->end(), f, f + done / sizeof(float));
        if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
        // A new format is announced as a result of its own before or between samples and is not an
        // error.
        if (r != MPG123_OK && r != MPG123_NEW_FORMAT) ok = false;
    }
    mpg123_delete(h);
    return ok;
}
#endif

#ifdef QZ_HAVE_REFERENCE
// Every sample within one step of the reference (clipped to 16 bits), and little noise overall.
void ExpectClose(const std::vector<i16>& ours, const std::vector<float>& reference) {
    // Equal lengths come first: the loop indexes both vectors with one counter, and one lost or
    // extra frame would shift every later sample.
    ASSERT_EQ(ours.size(), reference.size());
    ASSERT_FALSE(ours.empty());
    double worst = 0;
    size_t worstAt = 0;
    double squares = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        // Reference samples run from -1 to 1, so 1.0 scales to 32768 and is clamped to 32767, as a
        // 16-bit output must be. The wanted value is not rounded, so even a perfectly rounded
        // sample may differ by 0.5.
        const double want = std::fmin(32767.0, std::fmax(-32768.0, 32768.0 * reference[i]));
        const double diff = std::fabs(double(ours[i]) - want);
        if (diff > worst) worst = diff, worstAt = i;
        squares += diff * diff;
    }
    EXPECT_LE(worst, 1.0) << "at sample " << worstAt << " of " << ours.size();
    // Ideal rounding alone leaves an error spread evenly over half a step either way, whose root
    // mean square is about 0.29. The limit of 0.35 leaves little room for noise beyond that, even
    // where no single sample is far off.
    EXPECT_LE(std::sqrt(squares / double(ours.size())), 0.35);
}
#endif

// One instance runs for each entry of CASES. The folder is the working place handed to the
// encoder.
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
    // A failed encode is taken as a missing encoder and skips the case instead of failing it.
    if (!SndLameEncode(Make(c.signal, c.rate, c.channels, 0.4), c.rate, c.channels, c.options, m_dir.path, &mp3))
        GTEST_SKIP() << "the lame encoder is not installed (scripts/setup.sh)";
    SndWaveFormat format{};
    const std::vector<i16> ours = DecodeOurs(mp3, &format);
    std::vector<float> reference;
    ASSERT_TRUE(DecodeReference(mp3, &reference));
    // The decoded format must be the one that went into the encoder. This also catches an encoder
    // that picked another rate by itself, which the resample options in CASES are there to
    // prevent.
    EXPECT_EQ(format.samplesPerSec, c.rate);
    EXPECT_EQ(format.channels, c.channels);
    ExpectClose(ours, reference);
#endif
}

// Each channel mode, the lowest and highest bitrate of every version, VBR and short blocks. The
// lowest rates (8000 to 12000 Hz) are read with the band tables their files are written with.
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
    {"Mpeg25MonoSweep16k", Signal::Sweep, 11025, 1, {"-b", "16", "--resample", "11.025"}},
    {"Mpeg25JointNoise64k", Signal::Noise, 12000, 2, {"-m", "j", "-b", "64", "--resample", "12"}},
    {"Mpeg25MonoClicks8k", Signal::Clicks, 8000, 1, {"-b", "8", "--resample", "8"}},
};

// The case names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Files, SndMp3Accuracy, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- Frames the encoder never writes -----------------------------------------------------------
// Intensity stereo at both rate families and both lower-rate scales, mixed and short blocks,
// scalefactor reuse, the second quadruple table, preflag, scalefac_scale and every pair table.

constexpr u32 PAIR_TABLES[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// Source of repeatable values for hand-made granules. Both the seed and the table position carry
// over from one granule to the next, so adding, removing or reordering a draw changes everything
// written after it.
struct Writer {
    u32 seed = 1;
    u32 nextTable = 0;
    u32 Random(u32 below) {
        seed = seed * 1664525u + 1013904223u;
        // The low eight bits are dropped because the low bits of such a generator repeat after
        // short periods. The bound must not be zero.
        return (seed >> 8) % below;
    }
    // Walks the 29 entries in turn and wraps around. Fill takes three at a time, so ten calls go
    // once through the whole list.
    u32 Table() { return PAIR_TABLES[nextTable++ % (sizeof PAIR_TABLES / sizeof PAIR_TABLES[0])]; }
    // The largest value a table codes here: its size, or a little past 15 with extra bits.
    static u32 Largest(u32 table) {
        const Mp3HuffList& t = MP3_PAIR_LISTS[table];
        // With extra bits the value 15 is an escape to which they add: 1 extra bit gives at most
        // 16, and 13 bits are held to 35 by the cap of 20. Without them the values run from 0 to
        // size - 1.
        return t.linbits ? 15 + std::min(20u, (1u << t.linbits) - 1) : t.size - 1;
    }
    // Random values in the pair regions up to `lines`, then ones up to `lines + small`.
    void Fill(SndMp3GranuleSpec& g, const u16* longs, u32 lines, u32 small) {
        // The tables are chosen before the values, since each line's limit depends on the table of
        // its region.
        for (u32& t : g.tableSelect) t = Table();
        const u32 region1 = g.blockType == 2 && !g.mixedBlock ? 36 : g.blockType ? longs[8] : longs[g.region0Count + 1];
        // Window-switched blocks have two regions, so the third table drawn for them is not used.
        const u32 region2 = g.blockType ? 576 : longs[g.region0Count + g.region1Count + 2];
        for (u32 i = 0; i < 576; ++i) {
            const u32 largest = Largest(g.tableSelect[i < region1 ? 0 : i < region2 ? 1 : 2]);
            u32 m = 0;
            if (i < lines) m = Random(largest + 1);
            else if (i < lines + small) m = Random(2);
            // The sign is drawn for every line, zeros included, so the number of sign draws does
            // not depend on the values. Lines past both parts stay zero.
            g.values[i] = Random(2) ? -i32(m) : i32(m);
        }
    }
};

struct Written {
    const char* name;
    std::vector<u8> stream;
};

// Builds the same streams on every call, because the Writer starts afresh each time. The tests
// rely on this when they compare decoding paths. One Writer serves all groups, so the walk through
// the pair tables continues from one group into the next.
std::vector<Written> WrittenCorpus() {
    std::vector<Written> corpus;
    Writer w;
    auto add = [&](const char* name, const std::vector<SndMp3CodedSpec>& frames) {
        Written out{name, {}};
        for (const SndMp3CodedSpec& f : frames) {
            const std::vector<u8> bytes = SndMp3CodedFrame(f);
            // An empty result means the coded values were too large for the frame. The failure is
            // recorded and the rest of the corpus is still built.
            EXPECT_FALSE(bytes.empty()) << name << ": a frame does not fit";
            out.stream.insert(out.stream.end(), bytes.begin(), bytes.end());
        }
        corpus.push_back(out);
    };
    // Each row has to belong to the version and rateIndex of the frames it fills, because Fill
    // derives the region edges from it.
    const u16* long44 = MP3_LONG_BOUNDS[0];
    const u16* long48 = MP3_LONG_BOUNDS[1];
    const u16* long22 = MP3_LONG_BOUNDS[3];

    // Higher rates, long blocks, intensity above the right channel's last band (one illegal
    // position), mid/side below it; reuse in the second granule, preflag, both scales, table B.
    std::vector<SndMp3CodedSpec> frames(4);
    for (u32 n = 0; n < frames.size(); ++n) {
        SndMp3CodedSpec& f = frames[n];
        // The highest bitrate gives the largest frame, which the random values need in order to
        // fit.
        f.frame.bitrateIndex = 14;
        f.frame.mode = 1;
        // Bit 1 turns intensity on and bit 2 mid/side: even frames use both, odd frames intensity
        // alone.
        f.frame.modeExtension = n % 2 ? 1 : 3;
        f.scfsi[0][0] = f.scfsi[1][1] = f.scfsi[0][3] = 1;
        for (u32 gr = 0; gr < 2; ++gr)
            for (u32 ch = 0; ch < 2; ++ch) {
                SndMp3GranuleSpec& g = f.granule[gr][ch];
                // The counts shift with the frame and the granule, so the region edges fall on
                // different bands.
                g.region0Count = 3 + n;
                g.region1Count = 2 + gr;
                g.scalefacCompress = 15;  // 4 and 3 bits
                g.preflag = (gr + ch + n) % 3 == 0;
                g.scalefacScale = (gr + n) % 2;
                g.count1Table = (ch + n) % 2;
                g.globalGain = 160 + 4 * ch;
                w.Fill(g, long44, ch ? long44[9] : 180, 24);
                // The limits follow the 4 and 3 bits chosen above: up to 15 in the first eleven
                // bands and up to 7 in the rest.
                for (u32 sfb = 0; sfb < 21; ++sfb) g.scalefacLong[sfb] = u8(w.Random(sfb < 11 ? 16 : 8));
                // In the silent upper bands of the right channel the scalefactors are read as
                // intensity positions. Here they run through 0 to 6, with the illegal 7 in band
                // 14; for frame 0, band 10 gets 3.
                if (ch == 1)
                    for (u32 sfb = 10; sfb < 21; ++sfb) g.scalefacLong[sfb] = u8(sfb == 14 ? 7 : (sfb + n) % 7);
                // Clears the small values that Fill put past longs[9]. Intensity applies only
                // above the last band in which the right channel has a value, so any left there
                // would push its start upwards.
                if (ch == 1)
                    for (u32 i = long44[9]; i < 576; ++i) g.values[i] = 0;
                // Band 9 is the first silent one and still holds its random 4-bit factor, which
                // now counts as a position. A 9 would make its shares divide by zero, so it is
                // moved to 10.
                if (ch == 1 && g.scalefacLong[9] == 9) g.scalefacLong[9] = 10;  // no shares at 9
            }
    }
    add("HigherRateIntensityLong", frames);

    // Higher rates, mixed blocks with sub-block gains in plain stereo, then short blocks with
    // intensity per window.
    frames.assign(4, SndMp3CodedSpec{});
    for (u32 n = 0; n < frames.size(); ++n) {
        SndMp3CodedSpec& f = frames[n];
        f.frame.rateIndex = 1;
        f.frame.bitrateIndex = 14;
        f.frame.mode = n < 2 ? 0 : 1;
        f.frame.modeExtension = n < 2 ? 0 : 3;
        for (u32 gr = 0; gr < 2; ++gr)
            for (u32 ch = 0; ch < 2; ++ch) {
                SndMp3GranuleSpec& g = f.granule[gr][ch];
                g.blockType = 2;
                g.mixedBlock = n < 2;
                // The three windows get different gains, so a mix-up of windows would show in the
                // samples.
                g.subblockGain[0] = gr, g.subblockGain[1] = 1 + ch, g.subblockGain[2] = n;
                g.scalefacCompress = 11;  // 3 and 3 bits
                g.scalefacScale = ch;
                g.globalGain = 166;
                w.Fill(g, long48, ch && n >= 2 ? 100 : 200, 20);
                // Both sets of factors are filled: a mixed block reads long factors for its lower
                // part and short ones above, a pure short block only the short ones. All fit the 3
                // bits chosen above.
                for (u32 sfb = 0; sfb < 8; ++sfb) g.scalefacLong[sfb] = u8(w.Random(8));
                for (u32 sfb = 0; sfb < 12; ++sfb)
                    for (u32 win = 0; win < 3; ++win) g.scalefacShort[sfb][win] = u8(w.Random(8));
            }
        // Only the joint stereo frames need a silent upper right channel, for intensity to take
        // effect there.
        if (n >= 2)
            for (u32 gr = 0; gr < 2; ++gr) {
                SndMp3GranuleSpec& right = f.granule[gr][1];
                for (u32 i = 100; i < 576; ++i) right.values[i] = 0;
            }
    }
    add("HigherRateMixedAndShortBlocks", frames);

    // Lower rates, intensity with each scale, long blocks and then short ones.
    for (u32 scale = 0; scale < 2; ++scale) {
        frames.assign(4, SndMp3CodedSpec{});
        for (u32 n = 0; n < frames.size(); ++n) {
            SndMp3CodedSpec& f = frames[n];
            f.frame.version = 2;
            f.frame.bitrateIndex = 14;
            f.frame.mode = 1;
            f.frame.modeExtension = n % 2 ? 1 : 3;
            f.intensityScale = scale;
            // Frames at the lower rates hold a single granule, so only the first is filled.
            for (u32 ch = 0; ch < 2; ++ch) {
                SndMp3GranuleSpec& g = f.granule[0][ch];
                g.blockType = n >= 2 ? 2 : 0;
                g.region0Count = 4, g.region1Count = 3;
                g.slen[0] = 4, g.slen[1] = 3, g.slen[2] = 3, g.slen[3] = ch ? 0 : 2;
                g.globalGain = 164;
                g.count1Table = n % 2;
                w.Fill(g, long22, ch ? 66 : 200, 16);
                for (u32 sfb = 0; sfb < 21; ++sfb) g.scalefacLong[sfb] = u8(w.Random(sfb < 7 ? 16 : 8));
                for (u32 sfb = 0; sfb < 12; ++sfb)
                    for (u32 win = 0; win < 3; ++win) g.scalefacShort[sfb][win] = u8(w.Random(sfb < 4 ? 16 : 8));
                if (ch == 1) {
                    for (u32 i = 66; i < 576; ++i) g.values[i] = 0;
                    // With 3 bits a factor of 7 is the largest that can be coded, and that value
                    // marks a band without a position.
                    g.scalefacLong[12] = 7;  // illegal: no intensity in this band
                }
            }
        }
        add(scale ? "LowerRateIntensityHalfScale" : "LowerRateIntensityQuarterScale", frames);
    }
    return corpus;
}

// Record of the coding tools met while decoding. Entries are only added, so one object passed
// through several streams holds the sum of them all.
struct Used {
    std::set<u32> tables;
    bool scfsi = false, countB = false, preflag = false, scale = false, mixed = false;
    bool intensityHigh = false, intensityLow[2] = {false, false};
};

// Decodes as DecodeOurs does, but after each frame also reads the decoder's own side information.
// The notes thus show what the decoder parsed, not what the writer was asked for.
std::vector<i16> DecodeNoting(const std::vector<u8>& mp3, Used* used) {
    Mp3Initialize();
    auto d = std::make_unique<Mp3Decoder>();
    std::vector<i16> out;
    if (!Mp3Open(d.get(), mp3.data(), u32(mp3.size()), nullptr)) return out;
    std::vector<u8> frame(MP3_MAX_FRAME_OUTPUT);
    for (u32 guard = 0; guard < 1000; ++guard) {
        u8* at = frame.data();
        u32 free = u32(frame.size());
        const int r = Mp3DecodeFrame(d.get(), &at, &free);
        if (r != 1) {
            if (!Mp3FoundFrame(d.get())) break;
            continue;
        }
        const i16* s = reinterpret_cast<const i16*>(frame.data());
        out.insert(out.end(), s, s + (frame.size() - free) / 2);
        for (u32 gr = 0; gr < d->granules; ++gr)
            for (u32 ch = 0; ch < d->channels; ++ch) {
                const Mp3GranuleInfo& g = d->granule[gr][ch];
                // Without big values no pairs are coded, and the table numbers in the side
                // information mean nothing.
                if (g.bigValues)
                    for (u32 t = 0; t < (g.windowSwitching ? 2u : 3u); ++t) used->tables.insert(g.tableSelect[t]);
                used->countB |= g.count1TableSelect == 1;
                // Only the higher-rate side information carries this flag as a bit of its own, so
                // it is counted for those frames alone.
                used->preflag |= g.preflag == 1 && d->header.id;
                used->scale |= g.scalefacScale == 1;
                used->mixed |= g.windowSwitching && g.mixedBlock;
                // Reuse of scalefactors takes place in the second granule, so the first is not
                // counted.
                used->scfsi |= gr == 1 && (d->scfsi[ch][0] | d->scfsi[ch][1] | d->scfsi[ch][2] | d->scfsi[ch][3]);
            }
        if (d->header.mode == 1 && (d->header.modeExtension & 1)) {
            // At the lower rates the lowest bit of the right channel's scalefacCompress selects
            // the intensity scale, and each of the two is noted separately.
            if (d->header.id) used->intensityHigh = true;
            else used->intensityLow[d->granule[0][1].scalefacCompress & 1] = true;
        }
    }
    return out;
}

TEST(SndMp3Written, FramesTheEncoderNeverWritesMatchTheReferenceAndUseEveryTool) {
#ifndef QZ_HAVE_REFERENCE
    GTEST_SKIP() << "the reference MPEG audio decoder library is not installed (scripts/setup.sh)";
#else
    // Shared by all streams, since no single one uses every tool.
    Used used;
    for (const Written& w : WrittenCorpus()) {
        SCOPED_TRACE(w.name);
        const std::vector<i16> ours = DecodeNoting(w.stream, &used);
        std::vector<float> reference;
        ASSERT_TRUE(DecodeReference(w.stream, &reference));
        ExpectClose(ours, reference);
    }
    // Guards the corpus itself: if a change to the writer stops using a table or tool, the
    // comparison above would still pass, but this fails.
    for (u32 t : PAIR_TABLES) EXPECT_TRUE(used.tables.count(t)) << "table " << t;
    EXPECT_TRUE(used.scfsi && used.countB && used.preflag && used.scale && used.mixed);
    EXPECT_TRUE(used.intensityHigh && used.intensityLow[0] && used.intensityLow[1]);
#endif
}

}  // namespace

namespace {

// Intensity position 9 has a ratio of -1, whose shares divide by zero: the band is decoded as
// one without a position (7), not as a blast of huge values.
TEST(SndMp3Intensity, PositionNineIsTakenAsNoPosition) {
    auto decode = [](u8 position) {
        SndMp3CodedSpec f;
        f.frame.bitrateIndex = 14;
        f.frame.mode = 1;
        f.frame.modeExtension = 1;
        // A new Writer for each call gives every position the same left channel, so any difference
        // in output comes from the position alone.
        Writer w;
        for (u32 gr = 0; gr < 2; ++gr)
            for (u32 ch = 0; ch < 2; ++ch) {
                SndMp3GranuleSpec& g = f.granule[gr][ch];
                g.tableSelect[0] = g.tableSelect[1] = g.tableSelect[2] = 15;
                g.scalefacCompress = 15;
                // Left values run from -8 to 7, well within table 15.
                for (u32 i = 0; i < 120; ++i) g.values[i] = ch ? 0 : i32(w.Random(16)) - 8;
                if (ch == 1) g.scalefacLong[5] = position;  // silent right channel: all is intensity
            }
        Used used;
        return DecodeNoting(SndMp3CodedFrame(f), &used);
    };
    const std::vector<i16> none = decode(7);
    // One frame of 1152 samples in two channels.
    ASSERT_EQ(none.size(), 2304u);
    EXPECT_EQ(decode(9), none);
    // Shows that the position in this band does reach the output. Otherwise the equality above
    // would prove nothing.
    EXPECT_NE(decode(3), none);
}

}  // namespace

namespace {

TEST(SndMp3Paths, TheVectorWindowingGivesTheScalarBytes) {
    // The switch is global and reports whether the processor has such a path, so this call is also
    // the probe.
    if (!Mp3SetVectorPathForTest(true)) GTEST_SKIP() << "the processor has no vector path";
    for (const Written& w : WrittenCorpus()) {
        SCOPED_TRACE(w.name);
        Used used;
        Mp3SetVectorPathForTest(true);
        const std::vector<i16> vector = DecodeNoting(w.stream, &used);
        Mp3SetVectorPathForTest(false);
        const std::vector<i16> scalar = DecodeNoting(w.stream, &used);
        // Two empty results would compare equal, so decoding must have produced something.
        EXPECT_FALSE(scalar.empty());
        EXPECT_EQ(vector, scalar);
    }
    // Puts the vector path back for tests that run later in the same process.
    Mp3SetVectorPathForTest(true);
}

// Four samples at a time and eight at a time: each path the processor has gives the scalar bytes,
// on the written frames and on encoder files with transients.
TEST(SndMp3Paths, EveryWindowingPathGivesTheScalarBytes) {
    std::vector<std::vector<u8>> streams;
    for (const Written& w : WrittenCorpus()) streams.push_back(w.stream);
    OsTestFolder dir{"sndmp3paths"};
    std::vector<u8> clicks;
    // Without the encoder the test still runs on the written frames alone.
    if (SndLameEncode(Make(Signal::Clicks, 44100, 2, 0.4), 44100, 2, {"-m", "j", "-V", "2"}, dir.path, &clicks))
        streams.push_back(clicks);
    auto decodeAll = [&] {
        std::vector<std::vector<i16>> out;
        Used used;
        for (const std::vector<u8>& stream : streams) out.push_back(DecodeNoting(stream, &used));
        return out;
    };
    // The scalar output is made once and serves as the yardstick for each vector path.
    ASSERT_TRUE(Mp3SetWindowPathForTest(Mp3WindowPath::Scalar));
    const std::vector<std::vector<i16>> scalar = decodeAll();
    for (const auto& samples : scalar) EXPECT_FALSE(samples.empty());
    u32 tried = 0;
    for (Mp3WindowPath path : {Mp3WindowPath::Sse, Mp3WindowPath::Avx}) {
        // A path the processor lacks is passed over. Only if none could be tried is the test
        // marked as skipped.
        if (!Mp3SetWindowPathForTest(path)) continue;
        ++tried;
        EXPECT_EQ(decodeAll(), scalar) << "path " << static_cast<u32>(path);
    }
    // Restored before the skip below, which returns from the test at once.
    Mp3SetVectorPathForTest(true);
    if (!tried) GTEST_SKIP() << "the processor has no vector path";
}

}  // namespace
