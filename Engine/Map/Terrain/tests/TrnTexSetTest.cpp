/*
 * Exercises the terrain texture set from its defaults through colour, detail and shine settings to
 * loading texture lists into the atlas. Setters take the terrain and leave their results in its
 * embedded set, which the tests then read directly or through the constant builders. Loading fills
 * the records, the name hash and the colour array together, so the list tests compare these with
 * each other. Rejected input is expected to leave usable values and a captured log line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Base/rtl/Str.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/Terrain/tests/TrnTexFixture.h"

using namespace trntest;

namespace {

// The set is a reference into the terrain, so both share one lifetime. The base fixture is set up
// first and torn down last, around the terrain's own resources.
struct TrnTexSetTest : TexArchiveFixture {
    TrnTerrain terrain{};
    TrnTexSet& set = terrain.texSet;
    void SetUp() override {
        TexArchiveFixture::SetUp();
        TrnTerrainInit(&terrain, 0, 32, 32, {0, 0, 3072, 3072}, 0);
        TrnTexSetInit(&set);
    }
    void TearDown() override {
        TrnTexSetFree(&set);
        TrnMapFree(&terrain.map);
        TexArchiveFixture::TearDown();
    }
};

}  // namespace

TEST_F(TrnTexSetTest, StartsWithTheDefaults) {
    EXPECT_EQ(set.mode, 0u);
    EXPECT_FLOAT_EQ(set.ambient, 0.55f);
    EXPECT_FLOAT_EQ(set.diffuse, 0.7f);
    EXPECT_FLOAT_EQ(set.sunElevation, 0.6981317f);
    // The direction follows from the elevation in radians: cos(0.6981317) is 0.766044 for x and
    // sin(0.6981317) is 0.642788 for z.
    EXPECT_NEAR(set.sunDirection.x, 0.766044f, 1e-6);
    EXPECT_NEAR(set.sunDirection.z, 0.642788f, 1e-6);
    EXPECT_EQ(set.cornerX, 0xFFFFFFFFu);
    for (u32 p : set.paths) EXPECT_EQ(p, 1u);
    EXPECT_FLOAT_EQ(set.shineNormalScale, 1.0f);
    EXPECT_EQ(set.shineStrength, 0.0f);
}

TEST_F(TrnTexSetTest, ShadowColourIsCappedInBrightnessThenPacked) {
    const u8 bgr[3] = {0, 100, 200};
    u8 capped[3] = {0, 100, 200};
    // The cap applies to the brightest channel and the others keep their ratio to it: 0.15 * 255
    // is 38.25, so 200 becomes 38 and 100 becomes 19.
    TrnColourCapBrightness(capped, 0.15f);
    EXPECT_EQ(capped[2], 38);
    EXPECT_EQ(capped[1], 19);
    EXPECT_EQ(capped[0], 0);
    // Packing rounds to the nearest step instead of truncating: 38 * 31 / 255 is 4.6 and 19 * 63 /
    // 255 is 4.7, so both fields hold 5, giving 0x2800 + 0xA0.
    EXPECT_EQ(TrnColourPack565(capped), 0x28A0);
    TrnTexSetSetShadowColourRgb(&terrain, bgr);
    // The same 16-bit colour fills both halves of the word.
    EXPECT_EQ(set.shadowWord, 0x28A028A0u);
    // Dark colours stay as they are.
    u8 dark[3] = {10, 20, 30};
    TrnColourCapBrightness(dark, 0.15f);
    EXPECT_EQ(dark[2], 30);
}

TEST_F(TrnTexSetTest, DetailSetsTheProgramWideStageFlags) {
    TrnTexSetSetDetail(&terrain, 2);
    EXPECT_EQ(TrnStageFlags(), 384u);
    TrnTexSetSetDetail(&terrain, 3);
    // Detail 3 adds 8192 to the 384 seen with detail 2, and going back to 0 has to remove it
    // again.
    EXPECT_EQ(TrnStageFlags(), 8576u);
    TrnTexSetSetDetail(&terrain, 0);
    EXPECT_EQ(TrnStageFlags(), 384u);
}

TEST(TrnTexConstants, LightConstantsMixSunOverAmbient) {
    // Colours are stored blue first but the constants are red first: the sun's 255 at index 2
    // raises only da[0], from the ambient 0.5 to 1.
    const u8 sun[3] = {0, 0, 255}, ambient[3] = {255, 255, 255};
    float a[4], da[4];
    TrnLightConstants(sun, 1.0f, ambient, 0.5f, Vec3{0, 0, 0.5f}, a, da);
    const float wantA[4] = {0.5f, 0.5f, 0.5f, 1}, wantDa[4] = {1, 0.5f, 0.5f, 1};
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(a[k], wantA[k]) << k;
        EXPECT_FLOAT_EQ(da[k], wantDa[k]) << k;
    }
}

TEST_F(TrnTexSetTest, ShineConstantsAndTheirSafeForms) {
    float c[6][4];
    TrnTexSetShineConstants(&set, c);
    EXPECT_EQ(c[0][0], 0.0f);  // scale 0
    EXPECT_FLOAT_EQ(c[4][0], 1.0f);
    const float step[4] = {-0.472f, 17.857141f, -2, 3};
    for (u32 k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(c[5][k], step[k]);
    TrnTexSetSetShine(&terrain, nullptr, 0.8f, 4.0f, 2.0f, 50.0f);
    TrnTexSetShineConstants(&set, c);
    // The scale is stored as its reciprocal, 1 / 4.
    EXPECT_FLOAT_EQ(c[0][3], 0.25f);
    EXPECT_FLOAT_EQ(c[1][0], 0.8f);
    EXPECT_FLOAT_EQ(c[2][0], -0.01f);
    EXPECT_FLOAT_EQ(c[3][0], 2.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float strength, scale, height;
    } bad[] = {{0.8f, 4.0f, 0.0f}, {nan, 4.0f, 50.0f}, {0.8f, 4.0f, INFINITY}};
    // Valid settings are in place before the first bad case, so the zeros below show that a
    // rejected call clears the old strength and height. Each pass has its own capture, which makes
    // the expected count one line per case.
    for (const Case& b : bad) {
        LogCapture log;
        TrnTexSetSetShine(&terrain, nullptr, b.strength, b.scale, 1.0f, b.height);
        EXPECT_EQ(set.shineStrength, 0.0f);
        EXPECT_EQ(set.shineHeight, 0.0f);
        TrnTexSetShineConstants(&set, c);
        EXPECT_TRUE(std::isfinite(c[2][0]));
        ASSERT_EQ(LogCapture::s_lines.size(), 1u);
        EXPECT_EQ(LogCapture::s_lines[0].level, 2);
    }
}

TEST(TrnTexConstants, FarInstallCostsByTextureClass) {
    EXPECT_EQ(TrnTexInstallFarCost(0), 1000u);
    EXPECT_EQ(TrnTexInstallFarCost(1), 900u);
    EXPECT_EQ(TrnTexInstallFarCost(2), 90u);
    EXPECT_EQ(TrnTexInstallFarCost(3), 50u);
}

TEST_F(TrnTexSetTest, ARepeatedNameReusesTheFirstEntry) {
    Store(0x201, TextureFile(256, 1));
    Store(0x202, TextureFile(256, 2));
    const std::u16string a = Name(0x201), b = Name(0x202);
    const char16_t* names[3] = {a.c_str(), b.c_str(), a.c_str()};
    LogCapture log;
    TrnTexSetLoadList(&terrain, 3, names);
    EXPECT_EQ(HashCount(&set.atlas.hash), 2u);
    // The list keeps its three positions; the third points at the same record as the first, so the
    // hash holds two entries.
    EXPECT_EQ(set.atlas.records[0], set.atlas.records[2]);
    EXPECT_NE(set.atlas.records[0], set.atlas.records[1]);
    // Two slots taken after the blank: the third is the next free one.
    EXPECT_EQ(set.atlas.row * set.atlas.columns + set.atlas.column, 3u);
    u32 count = 0;
    const u16* colours = TrnGetTextureColours(&terrain, &count);
    ASSERT_EQ(count, 3u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(colours[i], set.atlas.records[i]->colour);
    EXPECT_NE(colours[0], 0xFFFF);
}

TEST_F(TrnTexSetTest, AnEmptyListMakesOneWhiteEntry) {
    TrnTexSetLoadList(&terrain, 0, nullptr);
    ASSERT_EQ(set.atlas.records.Count(), 1u);
    EXPECT_EQ(StrCmp(set.atlas.records[0]->name, u"SolidWhite"), 0);
    // The lookup ignores case: the stored name has capitals and the one searched for has none.
    EXPECT_EQ(TrnAtlasFind(&set.atlas, u"solidwhite"), set.atlas.records[0]);
    EXPECT_EQ(set.atlas.columns * set.atlas.rows, 2u);
    // Starts at a non-zero value so that the 0 below proves the call wrote it.
    u32 count = 5;
    TrnGetTextureColours(&terrain, &count);
    EXPECT_EQ(count, 0u);
}

TEST_F(TrnTexSetTest, AMissingFileIsWhiteAndTooManyNamesKeepTheFirst63) {
    std::vector<std::u16string> names;
    for (u32 i = 0; i < 70; ++i) names.push_back(Name(0x300 + i));
    std::vector<const char16_t*> list;
    // Pointers are taken only after the names vector is complete, because a reallocation during
    // push_back could move the strings and leave them dangling.
    for (const auto& n : names) list.push_back(n.c_str());
    LogCapture log;
    TrnTexSetLoadList(&terrain, 70, list.data());
    EXPECT_EQ(set.atlas.records.Count(), 63u);
    EXPECT_EQ(set.colours.Count(), 63u);
    EXPECT_EQ(set.colours[5], 0xFFFF);
    EXPECT_EQ(LogCapture::s_lines[0].level, 2);
    // One line for the shortened list and one for each of the 63 kept names, none of which has a
    // stored file.
    EXPECT_EQ(LogCapture::s_lines.size(), 64u);
}
