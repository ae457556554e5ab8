// The graphics device of the interface's start-up: the adapter's modes in their set, the wanted
// full-screen mode and the profiles from the preferences, the order of the attempts and the
// fallback modes, over the recording graphics layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/GrApi.h"
#include "Ui/UiApi.h"
#include "Ui/UiDisplayMode.h"
#include "Ui/tests/UiStartTestSupport.h"

namespace {

// (1280, 1024, 24) at 60 and 85, each listed twice, and 800 x 600; format 22 is the 24-bit one.
constexpr const char* DISPLAY_ADAPTER =
    "mode 1280x1024@60:22\nmode 1280x1024@85:22\nmode 1280x1024@60:22\nmode 1280x1024@85:22\nmode "
    "800x600@60:22\n";

TEST(UiDisplayModeSetTest, KeepsEachModeOnceWithItsRatesSortedAndUnique) {
    UiDisplayModeSet set;
    EXPECT_EQ(set.Find(1280, 1024, 24), nullptr);  // empty
    // Five adds with 85 and 60 repeated and out of order must end as one mode with three rates.
    // Width, height and depth together identify a mode, so the 16-bit one and the turned 1024 x
    // 1280 one bring the count to 3.
    for (u32 rate : {85u, 60u, 85u, 75u, 60u}) set.Add(1280, 1024, 24, rate);
    set.Add(1280, 1024, 16, 60);
    set.Add(1024, 1280, 24, 60);
    EXPECT_EQ(set.Count(), 3u);
    const UiDisplayMode* m = set.Find(1280, 1024, 24);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->refreshRates, (std::vector<u32>{60, 75, 85}));
    EXPECT_TRUE(UiDisplayModeSet::HasRefreshRate(m, 75));
    EXPECT_FALSE(UiDisplayModeSet::HasRefreshRate(m, 70));
    // A depth that was not added finds nothing, even though the same size exists at 24 and 16
    // bits.
    EXPECT_EQ(set.Find(1280, 1024, 32), nullptr);
    ASSERT_NE(set.Find(1024, 1280, 24), nullptr);
    EXPECT_EQ(set.Find(1024, 1280, 24)->refreshRates, (std::vector<u32>{60}));
}

TEST(UiDisplayModeSetTest, ThousandsOfModesAreAllFound) {
    UiDisplayModeSet set;
    // The width differs for each i, which makes all 3000 modes distinct; height, depth and rate
    // vary with it so that a lookup has to match the right combination.
    for (u32 i = 0; i < 3000; ++i) set.Add(640 + i, 480 + i % 7, i % 2 ? 32 : 16, 60 + i % 3);
    EXPECT_EQ(set.Count(), 3000u);
    // Steps of 97 sample 31 modes. As 97 shares no factor with 2, 7 or 3, the samples still pass
    // through both depths, all seven heights and all three rates.
    for (u32 i = 0; i < 3000; i += 97) {
        const UiDisplayMode* m = set.Find(640 + i, 480 + i % 7, i % 2 ? 32 : 16);
        ASSERT_NE(m, nullptr) << i;
        EXPECT_TRUE(UiDisplayModeSet::HasRefreshRate(m, 60 + i % 3));
    }
}

using UiDisplayDeviceTest = UiStartFixture;

// A thousand modes, the wanted one last (the set alone takes more above).
std::string ManyModesAdapter() {
    std::string profile;
    // Heights stay within 480 to 484 and the rate at 60. Width 1280 does occur, at i = 640, but
    // with height 480, so only the final line can satisfy a wish for 1280 x 1024 at 85.
    for (u32 i = 0; i < 1000; ++i)
        profile += "mode " + std::to_string(640 + i) + "x" + std::to_string(480 + i % 5) + "@60:22\n";
    return profile + "mode 1280x1024@85:22\n";
}

// Windowed first (flag 46), which applies: the full-screen profile keeps what start-up chose.
TEST_F(UiDisplayDeviceTest, TheWantedModeNeedsTheListedSizeAndRate) {
    // The table below keeps only a pointer into this string, so it has to live until the loop is
    // done.
    const std::string many = ManyModesAdapter();
    struct Case {
        const char* what;
        const char* adapter;
        u32 width, height, refresh, safeMode;
        // Width, height, refresh rate and depth, in that order. An unlisted rate keeps the size
        // and drops the rate to 0; an unlisted size, safe mode or an empty mode list gives 800 x
        // 600 with rate 0.
        u32 wanted[4];  // profile 0 settings 10, 11, 8, 0
    } cases[] = {
        {"listed rate", DISPLAY_ADAPTER, 1280, 1024, 85, 0, {1280, 1024, 85, 24}},
        {"unlisted rate", DISPLAY_ADAPTER, 1280, 1024, 75, 0, {1280, 1024, 0, 24}},
        {"unlisted size", DISPLAY_ADAPTER, 1600, 1200, 85, 0, {800, 600, 0, 24}},
        {"safe mode", DISPLAY_ADAPTER, 1280, 1024, 85, 1, {800, 600, 0, 24}},
        // Only 16-bit modes: this back-end lists none of them.
        {"no modes", "mode 1280x1024@85:23\n", 1280, 1024, 85, 0, {800, 600, 0, 24}},
        {"a thousand modes", many.c_str(), 1280, 1024, 85, 0, {1280, 1024, 85, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDx9::Dx9UnbindDirect3D();
        Adapter(c.adapter);
        // Flag 46 asks for a window; numbers 14, 15 and 13 are the wanted full-screen width,
        // height and refresh rate.
        PrApplyFlag(46, 1, false);
        PrApplyNumber(14, c.width, false);
        PrApplyNumber(15, c.height, false);
        PrApplyNumber(13, c.refresh, false);
        HandleRecord* device = nullptr;
        EXPECT_TRUE(UiCreateGraphicsDevice(&device, c.safeMode));
        ASSERT_NE(device, nullptr);
        const u32 got[4] = {GrDeviceGetProfileSetting(device, 0, 10),
                            GrDeviceGetProfileSetting(device, 0, 11), GrDeviceGetProfileSetting(device, 0, 8),
                            GrDeviceGetProfileSetting(device, 0, 0)};
        // Compared as vectors so that a failure prints all four settings together.
        EXPECT_EQ(std::vector<u32>(got, got + 4), std::vector<u32>(c.wanted, c.wanted + 4));
        EXPECT_EQ(GrDeviceGetProfile(device), u32(GR_PROFILE_WINDOWED));
        HandleClose(device);
    }
}

TEST_F(UiDisplayDeviceTest, BothProfilesTakeTheirPreferences) {
    Adapter(DISPLAY_ADAPTER);
    PrApplyFlag(46, 1, false);
    PrApplyNumber(30, 40, false);
    PrApplyNumber(31, 50, false);
    PrApplyNumber(8, 0x18000, false);
    PrApplyNumber(23, 1, false);
    PrApplyFlag(65, 1, false);
    PrSetChoiceIndex(1, 2, false);
    PrSetChoiceIndex(3, 1, false);
    ASSERT_TRUE(UiCreateGraphicsDevice(&m_device, 0));
    // The values 40 and 50 differ so that a swap of numbers 30 and 31 would show. They are looked
    // up in profile 2 only, whereas the loop below expects its five settings in both profiles.
    EXPECT_EQ(GrDeviceGetProfileSetting(m_device, 2, 6), 40u);
    EXPECT_EQ(GrDeviceGetProfileSetting(m_device, 2, 7), 50u);
    for (u32 profile : {0u, 2u}) {
        SCOPED_TRACE(profile);
        EXPECT_EQ(GrDeviceGetProfileSetting(m_device, profile, 4), 0x18000u);
        EXPECT_EQ(GrDeviceGetProfileSetting(m_device, profile, 15), 1u);
        EXPECT_EQ(GrDeviceGetProfileSetting(m_device, profile, 5), 2u);
        EXPECT_EQ(GrDeviceGetProfileSetting(m_device, profile, 9), 1u);
        EXPECT_EQ(GrDeviceGetProfileSetting(m_device, profile, 12), 1u);
    }
    EXPECT_EQ(PlatGetWindowTitle(GrDeviceGetWindow(m_device)), "Vantreth");
}

TEST_F(UiDisplayDeviceTest, TheFirstAttemptFollowsTheWindowedFlagAndSwitchesButNotWithMce) {
    struct Case {
        const char* switches;
        i32 windowedFlag;
        u32 firstWindowed;
    } cases[] = {
        {"", 0, 0}, {"", 1, 1}, {"-windowed", 0, 1}, {"-mce -windowed", 1, 0}, {"-mce", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.switches << " flag " << c.windowedFlag);
        // The range constructor widens each char to one char16_t, which is right only because the
        // switches are plain ASCII.
        Switches(std::u16string(c.switches, c.switches + std::strlen(c.switches)));
        PrApplyFlag(46, c.windowedFlag, false);
        // Without this the first run could belong to the device of the previous case.
        GxRecordClearLog();
        HandleRecord* device = nullptr;
        EXPECT_TRUE(UiCreateGraphicsDevice(&device, 0));
        const auto runs = UiStartCreateRuns();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs[0].first.windowed, c.firstWindowed);
        HandleClose(device);
    }
}

TEST_F(UiDisplayDeviceTest, RefusingEverythingTriesTheFallbacksInOrderWithoutMultisampling) {
    Adapter(DISPLAY_ADAPTER);
    // The multisampling choice is set to 2 so that the zeros expected in setting 5 at the end
    // prove that the fallbacks cleared it, in both profiles.
    PrSetChoiceIndex(1, 2, false);
    // Seven attempts of k calls each are expected, so 1000 refusals cover everything as long as k
    // is at most 142.
    RefuseCreates(1000);
    EXPECT_FALSE(UiCreateGraphicsDevice(&m_device, 0));
    ASSERT_NE(m_device, nullptr);  // made, for the caller to close
    const auto runs = UiStartCreateRuns();
    // Consecutive creates with the same size and windowed state count as one run. Depth is not
    // part of the comparison, so the 32-bit and 16-bit attempts at one size merge, and seven
    // attempts give five runs.
    ASSERT_EQ(runs.size(), 5u);
    // One attempt makes several create calls before it gives up. Their number is measured here and
    // used as the unit for the later runs, so the test does not depend on its exact value.
    const u32 k = runs[0].second;  // the calls of one refused attempt
    EXPECT_EQ(runs[0].first.windowed, 0u);
    EXPECT_EQ(runs[1].first.windowed, 1u);
    EXPECT_EQ(runs[1].second, k);
    // 1024 x 768 and 800 x 600 twice each (32, then 16 bits), 640 x 480 once.
    const UiStartCreate fallbacks[] = {{1024, 768, 0}, {800, 600, 0}, {640, 480, 0}};
    const u32 attempts[] = {2, 2, 1};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(runs[2 + i].first, fallbacks[i]) << i;
        EXPECT_EQ(runs[2 + i].second, attempts[i] * k) << i;
    }
    // The settings keep the state of the last fallback, 640 x 480: no multisampling, refresh rate
    // 0 and 16 bits.
    EXPECT_EQ(GrDeviceGetProfileSetting(m_device, 0, 5), 0u);
    EXPECT_EQ(GrDeviceGetProfileSetting(m_device, 2, 5), 0u);
    EXPECT_EQ(GrDeviceGetProfileSetting(m_device, 0, 8), 0u);
    EXPECT_EQ(GrDeviceGetProfileSetting(m_device, 0, 0), 16u);
}

TEST_F(UiDisplayDeviceTest, TheFirstFallbackThatAppliesEndsTheSearch) {
    Adapter(DISPLAY_ADAPTER);
    // This first pass only measures k, the calls of one refused attempt, which the second pass
    // needs to place its refusals.
    RefuseCreates(1000);
    ASSERT_FALSE(UiCreateGraphicsDevice(&m_device, 0));
    const u32 k = UiStartCreateRuns()[0].second;
    HandleClose(m_device);
    // The handle has just been closed, so the fixture must not go on holding it.
    m_device = nullptr;

    // Full screen, windowed, 1024 x 768 twice and 800 x 600 at 32 bits refused: 800 x 600 at 16 applies.
    GxRecordReset();
    // The adapter is described again because the recording layer was reset just before.
    Adapter(DISPLAY_ADAPTER);
    // Five refused attempts are one full screen, one windowed, two at 1024 x 768 and one at 800 x
    // 600. The next create call, the first at 16 bits, is then allowed through.
    RefuseCreates(5 * k);
    EXPECT_TRUE(UiCreateGraphicsDevice(&m_device, 0));
    const auto runs = UiStartCreateRuns();
    // Full screen, windowed, 1024 x 768 and 800 x 600; a fifth run would mean that 640 x 480 was
    // tried after a mode had already applied.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[3].first, (UiStartCreate{800, 600, 0}));
    EXPECT_EQ(runs[3].second, k + 1);  // the refused 32-bit attempt and the one that applied
    EXPECT_EQ(GrDeviceGetProfileSetting(m_device, 0, 0), 16u);
    // The windowed attempt came in between, yet a fallback that applies leaves the device in its
    // full-screen profile.
    EXPECT_EQ(GrDeviceGetProfile(m_device), u32(GR_PROFILE_FULL_SCREEN));
}

}  // namespace
