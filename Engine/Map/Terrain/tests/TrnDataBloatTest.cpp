/*
 * Converts stored terrain data with TrnBloat and feeds the result to TrnImport, so that the
 * finished terrain can be compared with the source it came from. MakeStored builds a source,
 * WriteStored turns it into bytes, Bloat appends the converted form to the fixture's out array,
 * and ImportOut imports that array from its first byte. A test that converts more than once must
 * therefore clear out in between. The last two tests call the list converters directly and record
 * the progress callback.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Base/rtl/tests/LogCapture.h"
#include "Tools/ContentKit/TrnDataWriter.h"
#include "Engine/Map/Terrain/tests/TrnTexFixture.h"
#include "Engine/Services/MsProgress.h"

using namespace trntest;

namespace {

struct TrnDataBloatTest : TexArchiveFixture {
    MsProgress progress;
    Array<u8> out;
    void SetUp() override {
        TexArchiveFixture::SetUp();
        MsProgressInit(&progress, nullptr, nullptr);
    }
    // Neither clears out nor checks the result: the return value is 1 on success and 0 on refusal,
    // and whatever out held before stays in front.
    u32 Bloat(const StoredSource& s, const std::vector<u8>& bytes) {
        return TrnBloat(s.Rect(), bytes.data(), u32(bytes.size()), &progress, &out);
    }
    TrnTerrain* ImportOut(const TrnWorldRect& rect) {
        return TrnImport(rect, 0, out.Data(), out.Count(), NO_NAMES, &progress);
    }
};

}  // namespace

TEST_F(TrnDataBloatTest, StoredTerrainConvertsAndImports) {
    const StoredSource s = MakeStored(3, 2, 21);
    out.Push(0xAA);  // the conversion appends
    ASSERT_EQ(Bloat(s, WriteStored(s)), 1u);
    EXPECT_EQ(out[0], 0xAA);
    // The import expects the data to start at the first byte, so the marker has to go before
    // ImportOut runs.
    out.RemoveAt(0);
    TrnTerrain* t = ImportOut(s.Rect());
    ASSERT_NE(t, nullptr);
    // Heights are those of the height decoder, in tile order.
    const std::vector<u8> stream = HeightStream(s);
    const u8* cursor = stream.data();
    Array<u8> decoded;
    // 3 x 2 chunks of 32 samples a side give 96 x 64 heights, decoded here independently of the
    // conversion under test.
    ASSERT_EQ(TrnHeightDecode(96, 64, &cursor, stream.data() + stream.size(), &decoded), 1u);
    Array<float> heights;
    heights.SetCount(96 * 64);
    for (u32 i = 0; i < 96 * 64; ++i) heights[i] = LeReadF32(decoded.Data() + 4 * i);
    // Intensities are computed from them with the stored sun.
    const float sun = 100.0f * 282.74335f * 0.000021872265f;
    const u32 counts[2] = {96, 64};
    Array<u8> intensity;
    TrnIntensityGridCompute(counts, {std::cos(sun), 0.0f, std::sin(sun)}, heights.Data(), &intensity);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 96; ++x) {
            // Source arrays are in tile order, three tiles to a row: sample (40, 35) lies in tile
            // 1 * 3 + 1 = 4 at row 3, column 8, so its index is 4096 + 96 + 8 = 4200.
            const u32 i = ((y / 32) * 3 + x / 32) * 1024 + (y % 32) * 32 + x % 32;
            ASSERT_EQ(*TrnGridSampleAt(&t->map.heights.tiles, x, y), heights[i]);
            ASSERT_EQ(*TrnGridSampleAt(&t->map.intensity, x, y), intensity[i]);
            ASSERT_EQ(*TrnGridSampleAt(&t->map.ground, x, y), s.ground[i]);
        }
    for (u32 c = 0; c < 6; ++c) {
        const TrnShadowRecord& rec = t->map.shadows.records[c];
        // The sizes must agree before the memcmp below, which takes its length from the record.
        ASSERT_EQ(rec.size, s.shadows[c].coded.size());
        EXPECT_EQ(std::memcmp(t->map.shadows.coded.Data() + rec.offset, s.shadows[c].coded.data(), rec.size),
                  0);
        EXPECT_EQ(std::memcmp(rec.block, s.shadows[c].block.data(), TRN_SHADOW_BLOCK_BYTES), 0);
    }
    ASSERT_EQ(t->map.groundBytes.Count(), 3u);
    EXPECT_EQ(t->map.groundBytes[2], 2);
    EXPECT_EQ(t->map.groundTypes[1], 4u);
    // Four samples share a byte, so a terrain row of 96 takes 24 bytes and a block row 8. A block
    // of 32 rows is 256 bytes in the source, which puts the second block at byte 8 of the first
    // terrain row.
    EXPECT_EQ(t->map.twoBit.bytes[8], s.twoBit[256]);  // the second block's first row
    EXPECT_EQ(t->map.twoBit.bytes[24], s.twoBit[8]);   // the first block's second row
    EXPECT_FLOAT_EQ(t->texSet.ambient, 60.0f / 127.5f);
    EXPECT_FLOAT_EQ(t->texSet.diffuse, 90.0f / 127.5f);
    EXPECT_EQ(t->texSet.sunElevation, sun);
    EXPECT_EQ(t->texSet.shadowWord, 0x43214321u);
    TrnDestroy(t);
    // View distance: 4 chunks of 3072 units.
    EXPECT_EQ(LeReadF32(out.Data() + 8 + 5 + 8), 12288.0f);
}

TEST_F(TrnDataBloatTest, MissingShadowsGiveEveryChunkTheZeroImage) {
    StoredSource s = MakeStored(2, 2, 22);
    s.withShadows = false;
    s.extra = true;
    const float shine[4] = {0.25f, 3.0f, 1.0f, 50.0f};
    // The floats begin at the second extra byte, an odd offset, so they are copied as bytes.
    // Elements 0 and 3 are the ones checked after the import.
    std::memcpy(s.extraBytes.data() + 1, shine, sizeof(shine));
    ASSERT_EQ(Bloat(s, WriteStored(s)), 1u);
    TrnTerrain* t = ImportOut(s.Rect());
    ASSERT_NE(t, nullptr);
    u8 image[TRN_SHADOW_IMAGE_BYTES];
    for (u32 c = 0; c < 4; ++c) {
        // 544 bytes is the coded size of an all-zero image; the decode below shows that it really
        // yields zeros for each chunk.
        EXPECT_EQ(t->map.shadows.records[c].size, 544u);
        ASSERT_EQ(TrnShadowDecode(&t->map.shadows, c % 2, c / 2, image), 1u);
        for (u8 b : image) ASSERT_EQ(b, 0);
    }
    EXPECT_EQ(t->texSet.shineStrength, 0.25f);
    EXPECT_EQ(t->texSet.shineHeight, 50.0f);
    TrnDestroy(t);
}

// One step of the sun byte is 282.74335 * 0.000021872265 = 0.0061842 radians. 254 steps make
// 1.570796, a right angle, while 255 make 1.57698, which the import refuses. The conversion itself
// accepts all three bytes.
TEST_F(TrnDataBloatTest, SunByteOf254IsARightAngleAnd255FailsTheImport) {
    struct Case {
        u8 sun;
        bool imports;
    } cases[] = {{0, true}, {254, true}, {255, false}};
    for (const Case& c : cases) {
        StoredSource s = MakeStored(1, 1, 23);
        s.sunByte = c.sun;
        // Bloat appends, so without this the second case would import the first case's data again.
        out.Clear();
        ASSERT_EQ(Bloat(s, WriteStored(s)), 1u);
        if (c.sun == 254) {
            // The sun follows the magic and version (8 bytes), a sub-chunk's id and size (5), the
            // two counts and the view distance (12), which makes it byte 25.
            EXPECT_NEAR(LeReadF32(out.Data() + 8 + 5 + 12), 1.5707964f, 1e-6f);
        }
        LogCapture log;
        TrnTerrain* t = ImportOut(s.Rect());
        EXPECT_EQ(t != nullptr, c.imports) << int(c.sun);
        if (t) TrnDestroy(t);
    }
}

TEST_F(TrnDataBloatTest, BadStoredDataFailsWithTheOutputUnchanged) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; null leaves the
        // source as MakeStored built it.
        void (*edit)(StoredSource*);
        bool otherRect;
    } cases[] = {
        {"spacing 95", [](StoredSource* s) { s->spacing = 95; }, false},
        {"kind bits 1", [](StoredSource* s) { s->kind = 1; }, false},
        {"kind bits 3", [](StoredSource* s) { s->kind = 3; }, false},
        {"rect not 96 a sample", nullptr, true},
        {"bit-coded width 0", [](StoredSource* s) { s->listWidth = 0; }, false},
        {"empty ground-byte list", [](StoredSource* s) { s->groundBytes.clear(); }, false},
        {"bad height stream", [](StoredSource* s) { s->chunks.pop_back(); }, false},
    };
    for (const Case& c : cases) {
        StoredSource s = MakeStored(2, 1, 24);
        if (c.edit) c.edit(&s);
        const std::vector<u8> bytes = WriteStored(s);
        TrnWorldRect rect = s.Rect();
        // Moving one edge by 96 units makes the rect one sample taller than the stored rows.
        if (c.otherRect) rect.minY -= 96.0f;
        out.Clear();
        // A count of 1 after a refusal shows that partial output was taken back and earlier
        // content kept.
        out.Push(7);
        const u32 ok = TrnBloat(rect, bytes.data(), u32(bytes.size()), &progress, &out);
        if (std::string(c.what) == "empty ground-byte list") {
            // n = 0 takes one byte and writes no sub-chunk: the conversion passes, the import fails.
            ASSERT_EQ(ok, 1u);
            out.RemoveAt(0);
            LogCapture log;
            EXPECT_EQ(ImportOut(rect), nullptr);
            continue;
        }
        EXPECT_EQ(ok, 0u) << c.what;
        EXPECT_EQ(out.Count(), 1u) << c.what;
    }
    // Counts above 2^24 samples are refused before anything is decoded.
    StoredSource big = MakeStored(1, 1, 25);
    // 129 * 32 = 4128 samples a side, 17,040,384 in all, just above 2^24 = 16,777,216; 128 chunks
    // a side would meet the limit exactly.
    big.chunksX = big.chunksY = 129;
    const std::vector<u8> bytes = WriteStored(big);
    out.Clear();
    EXPECT_EQ(TrnBloat(big.Rect(), bytes.data(), u32(bytes.size()), &progress, &out), 0u);
}

TEST_F(TrnDataBloatTest, BitCodedListNeedsItsWholeBytes) {
    // 3 values of width 5: 8 + 3 + 15 bits, so 4 bytes after the id.
    const std::vector<u8> list = BitList({1, 17, 31}, 5);
    ASSERT_EQ(list.size(), 4u);
    TrnBloatContext context{};
    // The end lies avail bytes after the id: 0 to 3 cut the list short, 4 fits it exactly, and 5
    // also exposes the 0x99 byte, which must stay unread.
    for (u32 avail = 0; avail <= 5; ++avail) {
        std::vector<u8> bytes{4};
        bytes.insert(bytes.end(), list.begin(), list.end());
        bytes.push_back(0x99);
        const u8* cursor = bytes.data();
        out.Clear();
        const u32 ok = TrnBloatGroundBytes(&cursor, bytes.data() + 1 + avail, &out, &context);
        EXPECT_EQ(ok, avail >= 4 ? 1u : 0u) << avail;
        if (!ok) continue;
        EXPECT_EQ(cursor, bytes.data() + 5);
        // The output is the id, a 32-bit size of 4, then the count byte and three values widened
        // to a byte each: 1 + 4 + 1 + 3 = 9.
        ASSERT_EQ(out.Count(), 9u);
        EXPECT_EQ(out[0], 4);
        EXPECT_EQ(LeRead32(out.Data() + 1), 4u);
        EXPECT_EQ(out[5], 3);
        EXPECT_EQ(out[6], 1);
        EXPECT_EQ(out[7], 17);
        EXPECT_EQ(out[8], 31);
    }
    // n = 0: one byte, nothing written.
    const std::vector<u8> empty{4, 0, 0x55};
    const u8* cursor = empty.data();
    out.Clear();
    EXPECT_EQ(TrnBloatGroundTypes(&cursor, empty.data() + empty.size(), &out, &context), 0u);  // wrong id
    cursor = empty.data();
    EXPECT_EQ(TrnBloatGroundBytes(&cursor, empty.data() + empty.size(), &out, &context), 1u);
    // The id and the zero count are consumed, and the 0x55 after them is left for the next reader.
    EXPECT_EQ(cursor, empty.data() + 2);
    EXPECT_EQ(out.Count(), 0u);
}

TEST_F(TrnDataBloatTest, ProgressCallsTheCallbackWithCumulativeWeights) {
    // Static, because a lambda without captures can still reach it; cleared first, since it
    // outlives a single run of the test.
    static std::vector<float> s_values;
    s_values.clear();
    MsProgressInit(
        &progress, [](u32 flag, void*, float v) { s_values.push_back(flag == 0 ? v : -1.0f); }, nullptr);
    const StoredSource s = MakeStored(1, 1, 26);
    ASSERT_EQ(Bloat(s, WriteStored(s)), 1u);
    // One call for each step, so the values line up with the weight table by index.
    ASSERT_EQ(s_values.size(), TRN_BLOAT_STEPS);
    float sum = 0;
    for (u32 i = 0; i < TRN_BLOAT_STEPS; ++i) {
        sum += TRN_BLOAT_WEIGHTS[i];
        EXPECT_NEAR(s_values[i], sum, 1e-5f) << i;
    }
    EXPECT_NEAR(sum, 0.92f, 1e-5f);
}
