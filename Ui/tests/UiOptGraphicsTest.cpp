// The graphics options' frame-free rules: resolution and refresh lists from the adapter's modes, the
// quality slider's level and the gamma slider's conversions.
#include <gtest/gtest.h>

#include <vector>

#include "Ui/Options/UiOptGraphics.h"

namespace {

struct OgModeRow {
    u32 width, height, bits, refresh;
};
std::vector<OgModeRow> g_ogModes;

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
        for (u32 i = 0; i < rec.refreshCount; ++i) row.push_back(r.refresh.at(rec.firstRefresh + i));
        out.push_back(row);
    }
    return out;
}

TEST(UiOptGraphics, ResolutionsGroupQualifyingModesBySize) {
    g_ogModes = {{1024, 768, 32, 60}, {1024, 768, 32, 75}, {800, 600, 16, 60}, {1280, 1024, 24, 60}};
    EXPECT_EQ(OgFlatten(UiOptGrBuildResolutions(OgMode)),
              (std::vector<std::vector<u32>>{{2, 0, 0, 0}, {0, 1024, 768, 0, 60, 75}, {0, 1280, 1024, 0, 60}}));
    // Duplicates, zero sizes, small modes and sorting by width then height.
    g_ogModes = {{1280, 960, 32, 85}, {0, 0, 32, 60},      {1280, 720, 32, 60}, {1280, 960, 32, 60},
                 {1280, 960, 32, 85}, {799, 600, 32, 60},  {800, 599, 32, 60},  {800, 600, 23, 60},
                 {1280, 960, 32, 0},  {1600, 600, 32, 60}};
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
    for (u32 i = 0; i < 4000; ++i) g_ogModes.push_back({800 + i % 50, 600 + i % 7, 32, 60 + i % 3});
    const UiOptGrResolutions r = UiOptGrBuildResolutions(OgMode);
    EXPECT_EQ(r.records.size(), 1u + 350u);  // 50 x 7 sizes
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
        const UiOptGrPreset& p = UI_OPT_GR_PRESETS[level];
        EXPECT_EQ(UiOptGrQualityLevel(p.terrain, p.reflections, i32(p.shadow), p.postProcess != 0), level);
    }
}

TEST(UiOptGraphics, GammaConvertsBothWays) {
    EXPECT_EQ(UiOptGrGammaPosition(0), UI_OPT_GR_GAMMA_ONE_POSITION);
    EXPECT_EQ(UiOptGrGammaPosition(65536), 166u);
    EXPECT_EQ(UiOptGrGammaPosition(229376), 1000u);
    EXPECT_EQ(UiOptGrGammaPosition(32768), 0u);
    EXPECT_EQ(UiOptGrGammaPosition(1), 0u);            // below 0.5: clamped, never negative
    EXPECT_EQ(UiOptGrGammaPosition(0xFFFFFFFF), 1000u);  // above 3.5: clamped
    EXPECT_EQ(UiOptGrGammaSetting(1000), 229376u);
    EXPECT_EQ(UiOptGrGammaSetting(166), 65404u);
    EXPECT_EQ(UiOptGrGammaSetting(0), 32768u);
    EXPECT_DEATH(UiOptGrGammaSetting(1001), "");
}

}  // namespace
