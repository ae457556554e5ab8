// The shell's least services: countdown seconds and their text, wiki addresses and the option-page
// table.
#include <gtest/gtest.h>

#include "Text/TextApi.h"
#include "Ui/UiApi.h"

namespace {

TEST(UiShellLeastTest, CountdownWholeSecondsChangeOnlyAtWholeSeconds) {
    float c = 0;
    UiCountdownSet(&c, -10);
    const struct {
        float step;
        i32 whole;
        bool changed;
        i32 rounded;
    } steps[] = {
        {0.25f, -10, false, -10}, {0.5f, -10, false, -9}, {0.25f, -9, true, -9}, {8.5f, -1, true, -1},
        {0.25f, -1, false, 0},    {0.25f, 0, true, 0},    {2.0f, 2, true, 2},
    };
    for (const auto& s : steps) {
        bool changed = !s.changed;
        EXPECT_EQ(UiCountdownAdd(&c, s.step, &changed), s.whole) << c;
        EXPECT_EQ(changed, s.changed) << c;
        EXPECT_EQ(UiCountdownSeconds(&c), s.rounded) << c;
    }
    EXPECT_EQ(UiCountdownAdd(&c, 0, nullptr), 2);
}

TEST(UiShellLeastTest, CountdownTextHoldsMinutesAndSecondsToGo) {
    const struct {
        i32 set;
        float step;
        u32 minutes, seconds;
    } cases[] = {{-10, 0, 0, 10}, {-10, 0.5f, 0, 10}, {-75, 0, 1, 15}, {-1, 0.9f, 0, 1}, {0, 0, 0, 0}};
    for (const auto& t : cases) {
        float c = 0;
        UiCountdownSet(&c, t.set);
        UiCountdownAdd(&c, t.step, nullptr);
        const std::u16string expect =
            TextMakeArgs(UI_TEXT_COUNTDOWN, TEXT_ARG_NUM1, t.minutes, TEXT_ARG_NUM2, t.seconds, TEXT_ARG_END);
        EXPECT_EQ(std::u16string(UiCountdownFormat(&c)), expect) << t.set;
    }
    TextReleaseScratch();
}

TEST(UiShellLeastTest, WikiAddresses) {
    EXPECT_TRUE(UiIsWikiUrl("https://wiki.vantreth.invalid/wiki/X"));
    EXPECT_TRUE(UiIsWikiUrl("wiki."));
    EXPECT_FALSE(UiIsWikiUrl("https://www.vantreth.invalid/wiki"));
    EXPECT_FALSE(UiIsWikiUrl(""));
    EXPECT_FALSE(UiIsWikiUrl(nullptr));
}

u32 SomePage(const FrameMsg*, uptr, uptr) {
    return 0;
}

TEST(UiShellLeastTest, OptionPagesStartEmptyAndKeepWhatIsSet) {
    for (u32 p = 0; p < UI_OPTION_PAGE_COUNT; ++p) EXPECT_EQ(UiGetOptionPageProc(p), nullptr);
    UiSetOptionPageProc(4, SomePage);
    EXPECT_EQ(UiGetOptionPageProc(4), SomePage);
    UiSetOptionPageProc(4, nullptr);
}

}  // namespace
