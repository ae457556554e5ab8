/*
 * Writes expanded terrain data, imports it with TrnImport and checks either the terrain that
 * results or the refusal: a null return and one log line. MakeExpanded gives a valid source, a
 * test alters its fields, and WriteExpanded turns it into bytes. Damage that the source type
 * cannot express is done to those bytes afterwards. A returned terrain belongs to the test, which
 * releases it with TrnDestroy.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "Base/rtl/tests/LogCapture.h"
#include "Tools/ContentKit/TrnDataWriter.h"
#include "Engine/Map/Terrain/tests/TrnTestFloats.h"
#include "Engine/Map/Terrain/tests/TrnTexFixture.h"
#include "Engine/Services/MsProgress.h"

using namespace trntest;

namespace {

// Compared with the whole captured log, so a second message, or none, fails a test as well.
constexpr char16_t FAILED[] = u"2 Terrain: Failed to import data.\n";

// The progress object is set up without a callback; the one test that needs one initialises it
// again.
struct TrnDataImportTest : TexArchiveFixture {
    MsProgress progress;
    void SetUp() override {
        TexArchiveFixture::SetUp();
        MsProgressInit(&progress, nullptr, nullptr);
    }
    TrnTerrain* Import(const std::vector<u8>& bytes, const TrnWorldRect& rect, u32 flags = 0,
                       const char16_t* names = NO_NAMES) {
        return TrnImport(rect, flags, bytes.data(), u32(bytes.size()), names, &progress);
    }
};

// Index of a sample in the source arrays, which hold 32 x 32 tiles row by row. With countX 64,
// sample (40, 33) is in tile 1 * 2 + 1 = 3 at row 1, column 8: 3072 + 32 + 8 = 3112. It needs x
// below countX, and countX a multiple of 32.
u32 TileIndex(u32 countX, u32 x, u32 y) {
    const u32 tilesX = countX / 32;
    return ((y / 32) * tilesX + x / 32) * 1024 + (y % 32) * 32 + x % 32;
}

}  // namespace

TEST_F(TrnDataImportTest, ExpandedFormFillsEveryGrid) {
    // The two counts differ, so swapped axes would show up in the checks.
    const ExpandedSource s = MakeExpanded(64, 96, 3);
    const TrnWorldRect rect = s.Rect();
    LogCapture log;
    TrnTerrain* t = Import(WriteExpanded(s), rect, TRN_CREATE_SEA);
    ASSERT_NE(t, nullptr) << std::string(log.All().begin(), log.All().end());
    EXPECT_EQ(t->countX, 64u);
    EXPECT_EQ(t->countY, 96u);
    EXPECT_EQ(t->chunksY, 3u);
    EXPECT_EQ(t->flags, TRN_CREATE_SEA);
    // The map rect as given.
    EXPECT_EQ(std::memcmp(&t->rect, &rect, sizeof(rect)), 0);
    for (u32 y = 0; y <= 96; ++y)
        for (u32 x = 0; x <= 64; ++x) {
            // The closing column and row repeat the last real ones.
            const u32 sx = x < 64 ? x : 63, sy = y < 96 ? y : 95;
            // The source holds no closing samples, so they are looked up at the clamped position:
            // (64, 96) becomes (63, 95), tile 5, sample 1023, index 6143, the last one in the
            // array.
            const u32 i = TileIndex(64, sx, sy);
            ASSERT_EQ(*TrnGridSampleAt(&t->map.heights.tiles, x, y), s.heights[i]) << x << "," << y;
            ASSERT_EQ(*TrnGridSampleAt(&t->map.ground, x, y), s.ground[i]);
            ASSERT_EQ(*TrnGridSampleAt(&t->map.intensity, x, y), s.intensity[i]);
        }
    // Ranges are computed over each chunk's 33 x 33 samples.
    float lo = INF, hi = -INF;
    // Chunk 1 is the second in the top row: columns 32 to 64 and rows 0 to 32. Column 32 is shared
    // with chunk 0 and column 64 is the closing column.
    for (u32 y = 0; y <= 32; ++y)
        for (u32 x = 32; x <= 64; ++x) {
            const float h = *TrnGridSampleAt(&t->map.heights.tiles, x, y);
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
    EXPECT_EQ(t->map.heights.ranges[1].minZ, lo);
    EXPECT_EQ(t->map.heights.ranges[1].maxZ, hi);
    ASSERT_EQ(t->map.groundTypes.Count(), 3u);
    EXPECT_EQ(t->map.groundTypes[0], 1u);
    EXPECT_EQ(t->map.groundTypes[2], 127u);
    EXPECT_EQ(t->map.groundBytes[1], 1);
    // Two-bit block order becomes row-major.
    EXPECT_EQ(t->map.twoBit.bytes[0], s.twoBit[0]);
    // 64 samples at four to a byte make rows of 16 bytes, of which a block supplies 8. Byte 16
    // starts the second terrain row, while byte 8 starts the second block, 256 bytes into the
    // source.
    EXPECT_EQ(t->map.twoBit.bytes[16], s.twoBit[8]);
    EXPECT_EQ(t->map.twoBit.bytes[8], s.twoBit[256]);
    for (u32 c = 0; c < 6; ++c) {
        const TrnShadowRecord& rec = t->map.shadows.records[c];
        // The coded images are carried over byte for byte, so they are compared without being
        // decoded.
        ASSERT_EQ(rec.size, s.shadows[c].coded.size());
        EXPECT_EQ(std::memcmp(t->map.shadows.coded.Data() + rec.offset, s.shadows[c].coded.data(), rec.size),
                  0);
        EXPECT_EQ(std::memcmp(rec.block, s.shadows[c].block.data(), TRN_SHADOW_BLOCK_BYTES), 0);
    }
    const TrnTexSet& set = t->texSet;
    EXPECT_EQ(set.ambient, 0.5f);
    EXPECT_EQ(set.diffuse, 0.6f);
    EXPECT_EQ(set.sunElevation, 0.6981317f);
    EXPECT_EQ(set.shadowWord, 0x12341234u);
    // Without the extra parameters the shine strength is zero.
    EXPECT_EQ(set.shineStrength, 0.0f);
    EXPECT_EQ(log.All(), u"");
    TrnDestroy(t);
}

TEST_F(TrnDataImportTest, ExtraTextureParametersAreOptional) {
    ExpandedSource s = MakeExpanded(32, 32, 4);
    s.extra = true;
    const float words[4] = {0.5f, 2.0f, 1.5f, 300.0f};
    std::memcpy(s.extraWords, words, sizeof(words));
    TrnTerrain* t = Import(WriteExpanded(s), s.Rect());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->texSet.shineStrength, 0.5f);
    EXPECT_EQ(t->texSet.shineScale, 2.0f);
    EXPECT_EQ(t->texSet.shineNormalScale, 1.5f);
    EXPECT_EQ(t->texSet.shineHeight, 300.0f);
    TrnDestroy(t);
}

// Finite levels below 0.01 are raised to it, zero and negative ones included, whereas infinite or
// NaN levels make the import fail. The sun's upper limit is itself a valid value.
TEST_F(TrnDataImportTest, LowLevelsAreRaisedAndTheDeclaredParameterSizeIgnored) {
    ExpandedSource s = MakeExpanded(32, 32, 5);
    s.ambient = 0.005f;
    s.diffuse = -3.0f;
    s.sun = TRN_SUN_ELEVATION_MAX;
    // The parameters' body is read as 26 bytes whatever its header says.
    s.paramsSize = 40;
    TrnTerrain* t = Import(WriteExpanded(s), s.Rect());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->texSet.ambient, 0.01f);
    EXPECT_EQ(t->texSet.diffuse, 0.01f);
    EXPECT_EQ(t->texSet.sunElevation, TRN_SUN_ELEVATION_MAX);
    TrnDestroy(t);
}

TEST_F(TrnDataImportTest, ShortGroundTypeListIsPaddedWithTypeZero) {
    ExpandedSource s = MakeExpanded(32, 32, 6);
    // The list holds one type, yet three must come back, so that ground indices 1 and 2 still find
    // an entry.
    s.groundTypes = {9};
    TrnTerrain* t = Import(WriteExpanded(s), s.Rect());
    ASSERT_NE(t, nullptr);
    u32 count = 0;
    const u32* types = TrnGetGroundTypes(t, &count);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(types[0], 9u);
    EXPECT_EQ(types[1], 0u);
    EXPECT_EQ(types[2], 0u);
    TrnDestroy(t);
}

TEST_F(TrnDataImportTest, ProgressReportsCumulativeWeightsInOrder) {
    static std::vector<float> s_values;
    s_values.clear();
    // A call with a nonzero flag is recorded as -1, which no expected sum can match.
    MsProgressInit(
        &progress, [](u32 flag, void*, float v) { s_values.push_back(flag == 0 ? v : -1.0f); }, nullptr);
    // The caller's range of 0.5 halves each reported value. It makes two ranges on the stack, and
    // the import must leave exactly those when it returns.
    MsProgressPush(&progress, 0.5f);
    const ExpandedSource s = MakeExpanded(32, 32, 7);
    TrnTerrain* t = Import(WriteExpanded(s), s.Rect());
    ASSERT_NE(t, nullptr);
    TrnDestroy(t);
    ASSERT_EQ(s_values.size(), TRN_IMPORT_STEPS);
    float sum = 0;
    for (u32 i = 0; i < TRN_IMPORT_STEPS; ++i) {
        sum += TRN_IMPORT_WEIGHTS[i];
        EXPECT_NEAR(s_values[i], 0.5f * sum, 1e-5f) << i;
    }
    // The weights add up to slightly more than 1, so the last value reported here is about 0.52.
    EXPECT_NEAR(sum, 1.04f, 1e-5f);
    // The caller's range is still on top.
    EXPECT_EQ(progress.ranges.Count(), 2u);
}

TEST_F(TrnDataImportTest, TextureNamesGoToTheSetAndTheSpecialFlagTakesTheFirst) {
    const ExpandedSource s = MakeExpanded(32, 32, 8);
    const std::vector<u8> bytes = WriteExpanded(s);
    // Names are separated by zeros. The literal's own terminator follows the last written zero and
    // forms the empty string that ends the list.
    const char16_t names[] = u"one\0two\0three\0";
    struct Case {
        // With the special flag the first name is not counted in the set, leaving 2 of the 3.
        u32 flags, colours;
    } cases[] = {{0, 3}, {TRN_CREATE_SPECIAL_TEXTURE, 2}};
    for (const Case& c : cases) {
        LogCapture log;
        TrnTerrain* t = Import(bytes, s.Rect(), c.flags, names);
        ASSERT_NE(t, nullptr);
        u32 count = 0;
        TrnGetTextureColours(t, &count);
        EXPECT_EQ(count, c.colours) << c.flags;
        TrnDestroy(t);
    }
}

TEST_F(TrnDataImportTest, CorruptDataFailsAndDestroysThePartialTerrain) {
    using Edit = std::function<void(ExpandedSource*)>;
    // The inner lambda captures by value because it runs long after poke has returned. Offsets 0
    // and 4 are the magic and version; 13 and 17, behind a five-byte sub-chunk head, are the two
    // counts.
    const auto poke = [](u32 offset, u32 value) {
        return [offset, value](std::vector<u8>* b) { LeWrite32(b->data() + offset, value); };
    };
    struct Case {
        const char* what;
        Edit edit;
        std::function<void(std::vector<u8>*)> bytes;
        bool otherRect;
    } cases[] = {
        {"magic", nullptr, poke(0, 0x87821135), false},
        {"version", nullptr, poke(4, 16), false},
        {"zero count", nullptr, poke(13, 0), false},
        {"count not a multiple of 32", nullptr, poke(13, 48), false},
        {"samples above 2^24 (wrapping in 32 bits)", nullptr,
         [](std::vector<u8>* b) {
             // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits and would slip under the
             // sample limit unless the product is formed in a wider type.
             LeWrite32(b->data() + 13, 0x10000);
             LeWrite32(b->data() + 17, 0x10000);
         },
         false},
        {"rect not 96 a sample", nullptr, nullptr, true},
        {"view distance infinite", [](ExpandedSource* s) { s->viewDistance = INF; }, nullptr, false},
        {"view distance negative", [](ExpandedSource* s) { s->viewDistance = -1; }, nullptr, false},
        {"sun above a right angle", [](ExpandedSource* s) { s->sun = 1.5707965f; }, nullptr, false},
        {"sun NaN", [](ExpandedSource* s) { s->sun = NaN; }, nullptr, false},
        {"sun negative", [](ExpandedSource* s) { s->sun = -0.1f; }, nullptr, false},
        {"ambient NaN", [](ExpandedSource* s) { s->ambient = NaN; }, nullptr, false},
        {"diffuse infinite", [](ExpandedSource* s) { s->diffuse = INF; }, nullptr, false},
        {"height NaN", [](ExpandedSource* s) { s->heights[77] = NaN; }, nullptr, false},
        {"height too large", [](ExpandedSource* s) { s->heights[1000] = 2.0e7f; }, nullptr, false},
        {"ground index beyond the list", [](ExpandedSource* s) { s->ground[5] = 3; }, nullptr, false},
        {"shadow record past its body",
         [](ExpandedSource* s) { s->shadows[3].coded.resize(s->shadows[3].coded.size() + 1); }, nullptr,
         false},
        {"missing end", nullptr, [](std::vector<u8>* b) { b->resize(b->size() - 5); }, false},
        {"wrong end", nullptr,
         [](std::vector<u8>* b) {
             // The last five bytes are the end sub-chunk, an id and a 32-bit size. This sets the
             // size's top byte, and the next line changes the id.
             b->back() = 1;
             b->at(b->size() - 5) = 254;
         },
         false},
    };
    for (const Case& c : cases) {
        // Each case starts from a new source, so edits do not add up. The source edit comes before
        // writing and the byte edit after it.
        ExpandedSource s = MakeExpanded(64, 64, 9);
        if (c.edit) c.edit(&s);
        std::vector<u8> bytes = WriteExpanded(s);
        // A shadow record made longer than declared: the body size stays that of the true records.
        if (std::string(c.what) == "shadow record past its body") {
            // Counting back from the end: the five-byte end sub-chunk, the shadow body, then the
            // four bytes of that body's size field. Lowering the size by one leaves the lengthened
            // record one byte beyond it.
            const size_t at = bytes.size() - 5 - ShadowBody(s.shadows).size() - 4;
            LeWrite32(bytes.data() + at, LeRead32(bytes.data() + at) - 1);
        }
        if (c.bytes) c.bytes(&bytes);
        TrnWorldRect rect = s.Rect();
        // One sample wider than the counts in the data.
        if (c.otherRect) rect.maxX += 96.0f;
        LogCapture log;
        EXPECT_EQ(Import(bytes, rect), nullptr) << c.what;
        EXPECT_EQ(log.All(), FAILED) << c.what;
    }
}

// The end sub-chunk is required, so no shorter prefix may be accepted, wherever the cut falls.
TEST_F(TrnDataImportTest, TruncationAnywhereFails) {
    const ExpandedSource s = MakeExpanded(32, 32, 10);
    const std::vector<u8> bytes = WriteExpanded(s);
    // Lengths 0 to 64 are all tried, since the headers lie there; after that one in 97 keeps the
    // test quick.
    for (size_t cut = 0; cut < bytes.size(); cut += cut < 64 ? 1 : 97) {
        // A separate copy of just that length lets a memory checker catch reads beyond the cut.
        const std::vector<u8> part(bytes.begin(), bytes.begin() + cut);
        LogCapture log;
        // An empty vector may give a null pointer, so length 0 is passed with a valid one and only
        // the length is tested.
        EXPECT_EQ(
            TrnImport(s.Rect(), 0, part.empty() ? bytes.data() : part.data(), u32(cut), NO_NAMES, &progress),
            nullptr)
            << cut;
        EXPECT_EQ(log.All(), FAILED) << cut;
    }
}
