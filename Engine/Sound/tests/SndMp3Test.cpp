// Layer III frames: the search, the headers a stream must agree on, the side information, the bit
// reservoir and the size of each frame's output.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/Sound/SndMp3.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"

namespace {

// Gives each test a fresh decoder, format and output buffer, with the decoder's shared setup run
// first. Tests call Open, then Decode or DecodeAll.
class SndMp3Test : public testing::Test {
protected:
    void SetUp() override { Mp3Initialize(); }
    std::unique_ptr<Mp3Decoder> m_decoder = std::make_unique<Mp3Decoder>();
    SndWaveFormat m_format{};
    std::vector<u8> m_out = std::vector<u8>(MP3_MAX_FRAME_OUTPUT);

    std::vector<u8> m_data;
    // The decoder reads the data in place: the fixture keeps it.
    bool Open(const std::vector<u8>& data) {
        // The copy must stay untouched while the decoder is in use. Opening again replaces it, and
        // the decoder is then pointed at the new bytes.
        m_data = data;
        return Mp3Open(m_decoder.get(), m_data.data(), u32(m_data.size()), &m_format) == 1;
    }
    // Decodes one frame into a fresh output; the bytes produced, or -1 / -2 for 0 / too small.
    int Decode(u32 free = MP3_MAX_FRAME_OUTPUT) {
        u8* at = m_out.data();
        u32 left = free;
        const int result = Mp3DecodeFrame(m_decoder.get(), &at, &left);
        // A result of 0 becomes -1, so that it cannot be mistaken for a count of bytes. Other
        // codes pass through unchanged.
        if (result != 1) return result == 0 ? -1 : result;
        // The output pointer and the free count must move by the same amount.
        EXPECT_EQ(u32(at - m_out.data()), free - left);
        return int(free - left);
    }
    // Results of decoding until the end.
    std::vector<int> DecodeAll() {
        std::vector<int> results;
        for (int i = 0; i < 10000; ++i) {
            const int r = Decode();
            results.push_back(r);
            // A -1 with a frame found is only a frame without samples, so it is listed and
            // decoding goes on. The last entry of a full run is therefore the -1 of the end.
            if (r == -1 && !Mp3FoundFrame(m_decoder.get())) break;
        }
        return results;
    }
};

std::vector<u8> Join(std::initializer_list<std::vector<u8>> parts) {
    std::vector<u8> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(SndMp3, FrameBytesAreOneFramesSamples) {
    // Rates below 32000 Hz have 576 samples a frame and the others 1152: 576 x 1 x 2 is 1152
    // bytes, 1152 x 2 x 2 is 4608.
    EXPECT_EQ(Mp3FrameBytes(22050, 1, 2), 1152u);
    EXPECT_EQ(Mp3FrameBytes(44100, 2, 2), 4608u);
    EXPECT_EQ(Mp3FrameBytes(32000, 1, 2), 2304u);
    EXPECT_EQ(Mp3FrameBytes(8000, 2, 2), 2304u);
}

TEST(SndMp3DeathTest, FrameBytesOfThreeChannelsIsMisuse) {
    EXPECT_DEATH(Mp3FrameBytes(44100, 3, 2), "");
}

// The header fields to write, then the rate and the bytes per frame expected from them.
struct FrameCase {
    u32 version;
    u32 rateIndex;
    u32 mode;
    u32 rate;
    int bytes;
};

TEST_F(SndMp3Test, EachVersionYieldsItsFrameOfSamples) {
    const FrameCase cases[] = {
        {1, 0, 0, 44100, 4608}, {1, 1, 3, 48000, 2304}, {1, 2, 1, 32000, 4608}, {2, 0, 3, 22050, 1152},
        {2, 1, 0, 24000, 2304}, {2, 2, 2, 16000, 2304}, {25, 2, 3, 8000, 1152}, {25, 0, 0, 11025, 2304},
        {0, 0, 3, 44100, 2304},  // the reserved version takes the MPEG-1 rates
    };
    for (const FrameCase& c : cases) {
        SndMp3FrameSpec spec;
        spec.version = c.version;
        spec.rateIndex = c.rateIndex;
        spec.mode = c.mode;
        spec.bitrateIndex = 5;
        ASSERT_TRUE(Open(SndMp3Stream(spec, 2))) << c.version << " " << c.rate;
        EXPECT_EQ(m_format.samplesPerSec, c.rate);
        // Mode 3 is the single-channel mode; the other three have two channels.
        EXPECT_EQ(m_format.channels, c.mode == 3 ? 1 : 2);
        EXPECT_EQ(m_format.blockAlign, m_format.channels * 2);
        EXPECT_EQ(m_format.avgBytesPerSec, c.rate * m_format.blockAlign);
        EXPECT_EQ(m_format.bitsPerSample, 16);
        // Two frames went in, so two full outputs and then the end must come out.
        EXPECT_EQ(DecodeAll(), (std::vector<int>{c.bytes, c.bytes, -1})) << c.version << " " << c.rate;
    }
}

TEST_F(SndMp3Test, TheSearchGivesUpAfterFourKilobytes) {
    const std::vector<u8> frame = SndMp3Frame(SndMp3FrameSpec{});
    // The limit lies between the two runs of leading zeros: a frame after 5000 bytes is out of
    // reach, one after 4000 is found.
    EXPECT_FALSE(Open(Join({std::vector<u8>(5000, 0), frame})));
    EXPECT_TRUE(Open(Join({std::vector<u8>(4000, 0), frame})));
    EXPECT_FALSE(Open({}));
    // Three bytes are one short of a frame header.
    EXPECT_FALSE(Open({0xFF, 0xFB, 0x90}));
}

TEST_F(SndMp3Test, FramesThatDisagreeWithTheFirstAreSkipped) {
    SndMp3FrameSpec first;
    SndMp3FrameSpec otherRate = first;
    otherRate.rateIndex = 1;
    SndMp3FrameSpec layer2 = first;
    layer2.layer = 2;
    SndMp3FrameSpec otherVersion = first;
    otherVersion.version = 2;
    const std::vector<u8> a = SndMp3Frame(first);
    // The three frames in the middle each differ from the first in one field: rate, layer or
    // version. Only the two outer ones give output.
    ASSERT_TRUE(Open(Join({a, SndMp3Frame(otherRate), SndMp3Frame(layer2), SndMp3Frame(otherVersion), a})));
    EXPECT_EQ(DecodeAll(), (std::vector<int>{4608, 4608, -1}));
}

TEST_F(SndMp3Test, AFirstFrameReachingBackIntoTheReservoirGivesNoSamples) {
    SndMp3FrameSpec spec;
    // The first frame wants 10 bytes from before the start of the data. They do not exist, yet its
    // own bytes enter the reservoir, so the second frame can reach back.
    spec.mainDataBegin = 10;
    ASSERT_TRUE(Open(SndMp3Stream(spec, 3)));
    EXPECT_EQ(Decode(), -1);
    EXPECT_TRUE(Mp3FoundFrame(m_decoder.get()));  // not the end of the data
    EXPECT_EQ(Decode(), 4608);
    EXPECT_EQ(Decode(), 4608);
    EXPECT_EQ(Decode(), -1);
    EXPECT_FALSE(Mp3FoundFrame(m_decoder.get()));
}

TEST_F(SndMp3Test, TheReservoirMovesDownAndKeepsReachingBack) {
    SndMp3FrameSpec spec;
    spec.bitrateIndex = 14;  // 1,044 bytes a frame: the reservoir moves every few frames
    std::vector<u8> data = SndMp3Frame(spec);
    // 511 is the furthest a frame can point back, the largest value of the 9-bit field. The frame
    // in front, which does not reach back this far, supplies those bytes.
    spec.mainDataBegin = 511;
    data = Join({data, SndMp3Stream(spec, 60)});
    ASSERT_TRUE(Open(data));
    const std::vector<int> results = DecodeAll();
    // One opening frame, 60 that reach back, and the end.
    ASSERT_EQ(results.size(), 62u);
    for (size_t i = 0; i < 61; ++i) EXPECT_EQ(results[i], 4608) << i;
}

TEST_F(SndMp3Test, AFreeFormatFrameHasNoMainData) {
    SndMp3FrameSpec spec;
    spec.bitrateIndex = 0;
    ASSERT_TRUE(Open(SndMp3Frame(spec)));
    // Without a bitrate the main data comes out as zero bytes long, but the frame still produces
    // its full output.
    EXPECT_EQ(Decode(), 4608);
    EXPECT_EQ(m_decoder->mainDataBytes, 0u);
}

TEST_F(SndMp3Test, TooFewFreeBytesLoseTheFrame) {
    ASSERT_TRUE(Open(SndMp3Stream(SndMp3FrameSpec{}, 2)));
    // One byte less than the 4608 needed. The frame is consumed all the same: the next call
    // returns the second frame and the one after it the end.
    EXPECT_EQ(Decode(4607), MP3_OUTPUT_TOO_SMALL);
    EXPECT_EQ(Decode(), 4608);
    EXPECT_EQ(Decode(), -1);
}

TEST_F(SndMp3Test, ACrcProtectedStreamDecodesLikeTheSameStreamWithout) {
    SndMp3FrameSpec spec;
    spec.mode = 1;
    // The comma makes Open run before DecodeAll. The output buffer then holds the last frame's
    // samples, which are compared below as well as the sizes.
    const std::vector<int> plain = (Open(SndMp3Stream(spec, 4)), DecodeAll());
    const std::vector<u8> plainOut = m_out;
    spec.crc = true;
    ASSERT_TRUE(Open(SndMp3Stream(spec, 4)));
    EXPECT_EQ(DecodeAll(), plain);
    EXPECT_EQ(m_out, plainOut);
}

TEST_F(SndMp3Test, TruncatedDataEndsCleanly) {
    SndMp3FrameSpec spec;
    const std::vector<u8> stream = SndMp3Stream(spec, 2);
    const u32 frame = SndMp3FrameLength(spec);
    // Side information cut short: the frame is the end. Main data cut short: zero-filled.
    for (u32 cut : {frame + 4u, frame + 20u, frame + 100u, 2 * frame - 1}) {
        const std::vector<u8> data(stream.begin(), stream.begin() + cut);
        ASSERT_TRUE(Open(data));
        const std::vector<int> results = DecodeAll();
        EXPECT_EQ(results.front(), 4608);
        EXPECT_EQ(results.back(), -1);
        // At most two frames and the end, so a cut frame cannot be returned twice.
        EXPECT_LE(results.size(), 3u) << cut;
    }
}

}  // namespace
