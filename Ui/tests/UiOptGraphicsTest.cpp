// The graphics options' frame-free rules: resolution and refresh lists from the adapter's modes, the
// quality slider's level and the gamma slider's conversions.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Map/MapApi.h"
#include "Os/PrApi.h"
#include "Ui/Options/UiOptGraphics.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// Checks the pure rules behind the graphics options, then applies whole presets to the running
// stores. The mode tests fill g_ogModes, let UiOptGrBuildResolutions read it through OgMode one
// index at a time, and compare the flattened records. The level, gamma and countdown tests call
// their functions directly on tables of cases. Only the preset test needs the fixture, because a
// preset writes preferences that are read back afterwards.
struct OgModeRow {
    u32 width, height, bits, refresh;
};
std::vector<OgModeRow> g_ogModes;

// Returning false at the first index past the table is what ends the enumeration. The outputs are
// left untouched then, so a caller must test the result before reading them.
bool OgMode(u32 index, u32* width, u32* height, u32* bits, u32* refresh) {
    if (index >= g_ogModes.size()) return false;
    const OgModeRow& m = g_ogModes[index];
    *width = m.width;
    *height = m.height;
    *bits = m.bits;
    *refresh = m.refresh;
    return true;
}

// Each record as {profile, width, height, its refresh values...}.
std::vector<std::vector<u32>> OgFlatten(const UiOptGrResolutions& r) {
    std::vector<std::vector<u32>> out;
    for (const UiOptGrResolution& rec : r.records) {
        std::vector<u32> row = {rec.profile, rec.width, rec.height};
        // All records share one refresh array, each owning a slice of it. The checked at() makes a
        // slice that runs past the end fail the test instead of reading stray memory.
        for (u32 i = 0; i < rec.refreshCount; ++i) row.push_back(r.refresh.at(rec.firstRefresh + i));
        out.push_back(row);
    }
    return out;
}

TEST(UiOptGraphics, ResolutionsGroupQualifyingModesBySize) {
    // 24 bits qualify and 16 do not, so 800 x 600 drops out. Both 1024 x 768 rows merge into one
    // record whose refresh list is 0, 60, 75, the 0 leading every list.
    g_ogModes = {{1024, 768, 32, 60}, {1024, 768, 32, 75}, {800, 600, 16, 60}, {1280, 1024, 24, 60}};
    EXPECT_EQ(OgFlatten(UiOptGrBuildResolutions(OgMode)),
              (std::vector<std::vector<u32>>{{2, 0, 0, 0}, {0, 1024, 768, 0, 60, 75}, {0, 1280, 1024, 0, 60}}));
    // Duplicates, zero sizes, small modes and sorting by width then height.
    g_ogModes = {{1280, 960, 32, 85}, {0, 0, 32, 60},      {1280, 720, 32, 60}, {1280, 960, 32, 60},
                 {1280, 960, 32, 85}, {799, 600, 32, 60},  {800, 599, 32, 60},  {800, 600, 23, 60},
                 {1280, 960, 32, 0},  {1600, 600, 32, 60}};
    // The rows 799 x 600, 800 x 599 and 23 bits each miss one limit by one. The repeated 85
    // appears once, after 60, and the mode with refresh 0 adds no second 0.
    EXPECT_EQ(OgFlatten(UiOptGrBuildResolutions(OgMode)),
              (std::vector<std::vector<u32>>{
                  {2, 0, 0, 0}, {0, 1280, 720, 0, 60}, {0, 1280, 960, 0, 60, 85}, {0, 1600, 600, 0, 60}}));
    // Nothing qualifies: the windowed entry alone.
    g_ogModes = {{640, 480, 32, 60}};
    EXPECT_EQ(OgFlatten(UiOptGrBuildResolutions(OgMode)), (std::vector<std::vector<u32>>{{2, 0, 0, 0}}));
    g_ogModes.clear();
}

TEST(UiOptGraphics, ThousandsOfModesStayBounded) {
    g_ogModes.clear();
    // The periods 50, 7 and 3 share no factor, so the combinations repeat only after 1050 rows.
    // 4000 rows therefore give every size all three rates, several times over.
    for (u32 i = 0; i < 4000; ++i) g_ogModes.push_back({800 + i % 50, 600 + i % 7, 32, 60 + i % 3});
    const UiOptGrResolutions r = UiOptGrBuildResolutions(OgMode);
    EXPECT_EQ(r.records.size(), 1u + 350u);  // 50 x 7 sizes
    // At most the leading 0 plus 60, 61 and 62, however often a mode repeats.
    for (const UiOptGrResolution& rec : r.records) EXPECT_LE(rec.refreshCount, 4u);
    g_ogModes.clear();
}

TEST(UiOptGraphics, QualityLevelFollowsTerrainPostProcessingAndBothThrees) {
    struct Case {
        u32 terrain, reflections;
        i32 shadow;
        bool post;
        u32 level;
    };
    // Reflections and shadow both at 3 give level 3 whatever the terrain. Otherwise
    // post-processing gives 2, and without it the level is terrain - 1 held within 0 to 2, so
    // terrain 0 gives 0 and terrain 4 gives 2.
    const Case cases[] = {
        {1, 0, 0, false, 0}, {2, 0, 0, false, 1}, {3, 0, 0, false, 2}, {1, 0, 0, true, 2},
        {3, 3, 3, false, 3}, {1, 3, 3, false, 3}, {3, 3, 2, true, 2},  {3, 2, 3, true, 2},
        {0, 0, 0, false, 0}, {4, 0, 0, false, 2},  // values the user's file may hold: the nearest
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiOptGrQualityLevel(c.terrain, c.reflections, c.shadow, c.post), c.level)
            << c.terrain << " " << c.reflections << " " << c.shadow << " " << c.post;
    // Each preset reads back as its own level.
    for (u32 level = 0; level < UI_OPT_GR_QUALITY_LEVELS; ++level) {
        // Ties the preset table to the level rule: changing one without the other would make the
        // slider jump after a preset is chosen.
        const UiOptGrPreset& p = UI_OPT_GR_PRESETS[level];
        EXPECT_EQ(UiOptGrQualityLevel(p.terrain, p.reflections, i32(p.shadow), p.postProcess != 0), level);
    }
}

TEST(UiOptGraphics, GammaConvertsBothWays) {
    EXPECT_EQ(UiOptGrGammaPosition(0), UI_OPT_GR_GAMMA_ONE_POSITION);
    // Settings are in 1/65536 steps and 0.5 to 3.5 spans 1000 positions: (1.0 - 0.5) / 3 x 1000 =
    // 166.67, cut to 166. Going back, 0.5 + 0.166 x 3 = 0.998 gives 65404, so a round trip is not
    // exact.
    EXPECT_EQ(UiOptGrGammaPosition(65536), 166u);
    EXPECT_EQ(UiOptGrGammaPosition(229376), 1000u);
    EXPECT_EQ(UiOptGrGammaPosition(32768), 0u);
    EXPECT_EQ(UiOptGrGammaPosition(1), 0u);            // below 0.5: clamped, never negative
    EXPECT_EQ(UiOptGrGammaPosition(0xFFFFFFFF), 1000u);  // above 3.5: clamped
    EXPECT_EQ(UiOptGrGammaSetting(1000), 229376u);
    EXPECT_EQ(UiOptGrGammaSetting(166), 65404u);
    EXPECT_EQ(UiOptGrGammaSetting(0), 32768u);
    // A stored setting is clamped, but a slider position above 1000 is a caller's error and fails
    // a check.
    EXPECT_DEATH(UiOptGrGammaSetting(1001), "");
}

TEST(UiOptGraphics, TheCountdownRoundsAndStopsAtNought) {
    struct Case {
        u32 remaining;
        float elapsed;
        u32 left;
    };
    // 15 - 0.6 = 14.4 shows 14, while 15 - 0.4 = 14.6 stays at 15. Negative time never adds
    // seconds, and a huge elapsed time must end at 0 without wrapping the unsigned count.
    const Case cases[] = {{15, 1.0f, 14}, {15, 0.6f, 14}, {15, 0.4f, 15}, {15, 1.49f, 14}, {1, 1.0f, 0},
                          {2, 5.0f, 0},   {3, -2.0f, 3},  {15, 1e30f, 0}, {0, 0.0f, 0}};
    for (const Case& c : cases) EXPECT_EQ(UiOptGrCountdownStep(c.remaining, c.elapsed), c.left) << c.elapsed;
    // Ticks of one second from 15 show 14 ... 1 and then reach 0.
    std::vector<u32> shown;
    // The new value is what gets pushed, so 15 itself is not listed and the final 0 is.
    for (u32 r = UI_OPT_GR_CONFIRM_SECONDS; r;) shown.push_back(r = UiOptGrCountdownStep(r, 1.0f));
    EXPECT_EQ(shown.size(), 15u);
    EXPECT_EQ(shown.front(), 14u);
    EXPECT_EQ(shown.back(), 0u);
}

class UiOptGraphicsPresetTest : public UiPanelsFixture {};

// Level 2 in every place it goes; every level then reads back as itself.
TEST_F(UiOptGraphicsPresetTest, APresetSetsAndStoresEachValue) {
    // The recorder has to exist before the preset runs, or the shadow call would go unrecorded.
    AvCallRecorder av;
    InTask([] { UiOptGrApplyPreset(2); });
    EXPECT_EQ(MapGetDetailPref(2), 3u);
    EXPECT_EQ(MapGetDetailPref(1), 2u);
    EXPECT_EQ(PrGetOption(5), 3);
    EXPECT_EQ(PrGetOption(2), 2);
    EXPECT_EQ(PrGetOption(3), 3);
    EXPECT_EQ(PrGetOption(4), 2);
    // Both profiles must receive the same values, whichever one is in use when the preset is
    // applied.
    for (u32 profile : {GR_PROFILE_FULL_SCREEN, GR_PROFILE_WINDOWED}) {
        EXPECT_EQ(GrDeviceGetProfileSetting(nullptr, profile, GR_SETTING_TECHNIQUE), 3u) << profile;
        EXPECT_EQ(GrDeviceGetProfileSetting(nullptr, profile, GR_SETTING_ANISOTROPIC), 0u) << profile;
        EXPECT_EQ(GrDeviceGetProfileSetting(nullptr, profile, GR_SETTING_DETAIL_REDUCTION), 0u) << profile;
    }
    EXPECT_EQ(PrGetNumber(23), 0u);
    EXPECT_EQ(PrGetNumber(22), 0u);
    EXPECT_EQ(PrGetFlag(44), 1);
    EXPECT_EQ(PrGetFlag(82), 0);
    // Taken before the later presets run, so exactly one call is expected.
    const std::vector<AvRecordedCall> shadow = av.Named("AvPrefSet");
    ASSERT_EQ(shadow.size(), 1u);
    EXPECT_EQ(shadow[0].args, (std::vector<uptr>{0, 2}));

    // Going down from level 2 must also undo what it set: flag 44 returns to 0 and number 22 to 1.
    InTask([] { UiOptGrApplyPreset(0); });
    EXPECT_EQ(PrGetFlag(44), 0);
    EXPECT_EQ(PrGetNumber(22), 1u);
    EXPECT_EQ(GrDeviceGetProfileSetting(nullptr, GR_PROFILE_WINDOWED, GR_SETTING_DETAIL_REDUCTION), 1u);
    InTask([] { UiOptGrApplyPreset(3); });
    EXPECT_EQ(PrGetNumber(23), 1u);
    EXPECT_EQ(PrGetFlag(82), 1);
    // Reads the level from the stores themselves, not from the preset table.
    EXPECT_EQ(UiOptGrQualityLevel(MapGetDetailPref(2), MapGetDetailPref(1), AvPrefGet(AV_PREF_SHADOW_LEVEL),
                                  PrGetFlag(44) != 0),
              3u);
    EXPECT_DEATH(UiOptGrApplyPreset(4), "");
}

}  // namespace
