/*
 * Covers terrain creation and the preferences: how a world rect becomes a cell count, what a new
 * terrain contains, and when a changed preference reaches it. Preferences are stored apart from
 * any terrain; TrnPrefsApply carries the texture detail into one, and TrnCreate does the same for
 * a new terrain. Oversized rects and out-of-range values are logged and the program goes on, while
 * misuse such as a null terrain is a failed check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/Terrain/tests/TrnTestFloats.h"
#include "Engine/Map/Terrain/tests/TrnTexFixture.h"

using namespace trntest;

namespace {

struct TrnCreateTest : TexArchiveFixture {
    void SetUp() override {
        TexArchiveFixture::SetUp();
        // The preferences outlive a test, so both are zeroed before and after; otherwise a value
        // left by one test would change the next one's terrain.
        TrnPrefsSet(TRN_PREF_TERRAIN_SETTING, 0);
        TrnPrefsSet(TRN_PREF_TEXTURE_DETAIL, 0);
    }
    void TearDown() override {
        TrnPrefsSet(TRN_PREF_TERRAIN_SETTING, 0);
        TrnPrefsSet(TRN_PREF_TEXTURE_DETAIL, 0);
        TexArchiveFixture::TearDown();
    }
};

}  // namespace

TEST_F(TrnCreateTest, ExtentRoundsUpToWholeChunks) {
    // A cell is 96 units and a chunk 32 cells. 3073 / 96 = 32.01 rounds to 32, one chunk. A count
    // of 0 is raised to 64, and the cap is 4096 cells, or 393216 units.
    struct Case {
        TrnWorldRect rect;
        u32 countX, countY;
        bool logs;
    } cases[] = {
        {{0, 0, 6144, 6144}, 64, 64, false},
        {{-100, 0, 6045, 10}, 64, 64, false},  // round(64.01) = 64; round(0.104) = 0 gives 64
        {{0, 0, 3072, 3073}, 32, 32, false},
        {{0, 0, 3121, 9216}, 64, 96, false},  // 32.51 rounds to 33, then up to 64
        {{0, 0, 0, 0}, 64, 64, false},
        {{10, 10, 0, -5}, 64, 64, false},    // negative sizes count as 0
        {{0, 0, NaN, INF}, 64, 4096, true},  // NaN counts as 0; infinity is capped
        {{0, 0, 393216, 393216}, 4096, 4096, false},
        {{0, 0, 393217, 1e30f}, 4096, 4096, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        u32 counts[2] = {};
        TrnWorldRect out{};
        TrnComputeExtent(c.rect, counts, &out);
        EXPECT_EQ(counts[0], c.countX) << c.rect.maxX;
        EXPECT_EQ(counts[1], c.countY) << c.rect.maxY;
        EXPECT_EQ(log.All().find(u"2 Terrain") != std::u16string::npos, c.logs) << c.rect.maxX;
        EXPECT_EQ(out.minX, c.rect.minX);
        EXPECT_EQ(out.maxY, c.rect.maxY);
        // The minX and maxY edges stay as given and the other two move to fit the counts. With an
        // infinite maxY this arithmetic proves nothing, so it is skipped.
        if (std::isfinite(c.rect.maxY)) {
            EXPECT_EQ(out.maxX, c.rect.minX + 96.0f * float(c.countX));
            EXPECT_EQ(out.minY, c.rect.maxY - 96.0f * float(c.countY));
        }
    }
}

TEST_F(TrnCreateTest, DefaultTerrainIsFlatWithZeroEdges) {
    TrnTerrain* t = TrnCreate({0, 0, 6145, 10}, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->countX, 64u);
    EXPECT_EQ(t->countY, 64u);
    EXPECT_EQ(t->chunksX, 2u);
    EXPECT_EQ(t->chunksY, 2u);
    EXPECT_EQ(t->rect.minY, 10.0f - 6144.0f);
    EXPECT_EQ(t->rect.maxX, 6144.0f);
    EXPECT_EQ(t->flags, 0u);
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x) {
            // Heights have 65 samples a side, one more than the cells; the last column and row are
            // 0 and the rest -100.
            const float expect = (x == 64 || y == 64) ? 0.0f : -100.0f;
            ASSERT_EQ(*TrnGridSampleAt(&t->map.heights.tiles, x, y), expect) << x << "," << y;
            if (x < 64 && y < 64) {
                ASSERT_EQ(*TrnGridSampleAt(&t->map.ground, x, y), 0);
                // min(0.7 sin 0.6981317 + 0.55, 1) = 0.99995 rounds to 255.
                ASSERT_EQ(*TrnGridSampleAt(&t->map.intensity, x, y), 255);
            }
        }
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(t->map.heights.ranges[i].minZ, 0.0f);
        EXPECT_EQ(t->map.heights.ranges[i].maxZ, 0.0f);
    }
    ASSERT_EQ(t->map.groundBytes.Count(), 1u);
    ASSERT_EQ(t->map.groundTypes.Count(), 1u);
    EXPECT_EQ(t->map.groundBytes[0], 0);
    EXPECT_EQ(t->map.groundTypes[0], 0u);
    // Every chunk holds the coded all-zero 272 x 272 image: 2 bytes a row.
    for (u32 i = 0; i < 4; ++i) {
        // All four records point at offset 0, so the chunks share one coded image.
        EXPECT_EQ(t->map.shadows.records[i].size, 544u);
        EXPECT_EQ(t->map.shadows.records[i].offset, 0u);
    }
    u8 image[TRN_SHADOW_SCRATCH_BYTES];
    // Filled beforehand so that a byte the decoder skipped would show.
    std::memset(image, 0xAB, sizeof(image));
    EXPECT_EQ(TrnShadowDecode(&t->map.shadows, 1, 1, image), 1u);
    for (u8 b : image) ASSERT_EQ(b, 0);
    EXPECT_EQ(t->texSet.shadowWord, 0u);
    EXPECT_EQ(t->texSet.option, 0u);
    // Starts at 7 so that the expected 0 must have been written by the call.
    u32 colours = 7;
    TrnGetTextureColours(t, &colours);
    EXPECT_EQ(colours, 0u);
    TrnDestroy(t);
}

TEST_F(TrnCreateTest, CreationFlagsReachTheTerrainAndTheOption) {
    TrnTerrain* t = TrnCreate({0, 0, 3072, 3072}, TRN_CREATE_SEA | TRN_CREATE_TEXSET_OPTION);
    EXPECT_EQ(t->flags, TRN_CREATE_SEA | TRN_CREATE_TEXSET_OPTION);
    EXPECT_EQ(t->texSet.option, 1u);
    TrnDestroy(t);
}

TEST_F(TrnCreateTest, PreferencesRefuseOutOfRangeValues) {
    // The rows run in order on the same stored values: after a refused 4, the 3 from the row
    // before is read back.
    struct Case {
        u32 type, value, expect;
        bool logs;
    } cases[] = {
        {TRN_PREF_TERRAIN_SETTING, 3, 3, false},        {TRN_PREF_TERRAIN_SETTING, 4, 3, true},
        {TRN_PREF_TEXTURE_DETAIL, 4, 4, false},         {TRN_PREF_TEXTURE_DETAIL, 5, 4, true},
        {TRN_PREF_TEXTURE_DETAIL, 0xFFFFFFFF, 4, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        TrnPrefsSet(c.type, c.value);
        EXPECT_EQ(TrnPrefsGet(c.type), c.expect) << c.type << " " << c.value;
        EXPECT_EQ(log.All().find(u"2 Terrain") != std::u16string::npos, c.logs);
    }
    // Unknown types are ignored and leave both values alone.
    TrnPrefsSet(3, 1);
    TrnPrefsSet(0, 1);
    EXPECT_EQ(TrnPrefsGet(TRN_PREF_TERRAIN_SETTING), 3u);
    EXPECT_EQ(TrnPrefsGet(TRN_PREF_TEXTURE_DETAIL), 4u);
}

TEST_F(TrnCreateTest, ApplyingTakesTheTextureDetailOnce) {
    TrnPrefsSet(TRN_PREF_TEXTURE_DETAIL, 3);
    TrnTerrain* t = TrnCreate({0, 0, 3072, 3072}, 0);
    // Creation applies the preference.
    EXPECT_EQ(t->texSet.detail, 3u);
    EXPECT_EQ(TrnStageFlags(), TRN_STAGE_FLAGS_HIGH);
    // Detail 3 gave the high stage flags and 1 gives the low ones. A second apply with no new
    // value in between must keep the result.
    TrnPrefsSet(TRN_PREF_TEXTURE_DETAIL, 1);
    TrnPrefsApply(t);
    EXPECT_EQ(t->texSet.detail, 1u);
    EXPECT_EQ(TrnStageFlags(), TRN_STAGE_FLAGS_LOW);
    TrnPrefsApply(t);
    EXPECT_EQ(t->texSet.detail, 1u);
    TrnDestroy(t);
}

TEST(TrnCreateDeath, ProgramMisuseIsAFailedCheck) {
    EXPECT_DEATH(TrnPrefsGet(3), "");
    EXPECT_DEATH(TrnPrefsGet(0), "");
    EXPECT_DEATH(TrnDestroy(nullptr), "");
    // A zeroed terrain with mode 1 is enough, as the apply refuses it. It did not come from
    // TrnCreate, so it is not destroyed.
    TrnTerrain t{};
    t.mode = 1;
    EXPECT_DEATH(TrnPrefsApply(&t), "");
    EXPECT_DEATH(TrnPrefsApply(nullptr), "");
}
