// Countdown values: whole seconds are the floor, a change is reported once per whole second, and the
// text shows the magnitude as two-digit (or longer) minutes and two-digit seconds.
#include <gtest/gtest.h>

#include <string>

#include "Text/TextApi.h"
#include "Ui/UiApi.h"

namespace {

std::u16string CountdownText(const char16_t* minutes, const char16_t* seconds) {
    return TextMakeArgs(UI_TEXT_COUNTDOWN, TEXT_ARG_STR1, minutes, TEXT_ARG_STR2, seconds, TEXT_ARG_END);
}

TEST(UiCountdownTest, WholeSecondsAreTheFloorAndChangeOnlyAtWholeSeconds) {
    float c = 0;
    UiCountdownSet(&c, -10);
    const struct {
        float step;
        i32 whole;
        bool changed;
    } steps[] = {
        {0.25f, -10, false}, {0.5f, -10, false}, {0.25f, -9, true}, {8.5f, -1, true},
        {0.25f, -1, false},  {0.25f, 0, true},   {2.0f, 2, true},   {-0.5f, 1, true},
    };
    for (const auto& s : steps) {
        bool changed = !s.changed;
        EXPECT_EQ(UiCountdownAdd(&c, s.step, &changed), s.whole) << c;
        EXPECT_EQ(changed, s.changed) << c;
        // Never rounded: -9.25 is still second -10.
        EXPECT_EQ(UiCountdownSeconds(&c), s.whole) << c;
    }
    EXPECT_EQ(UiCountdownAdd(&c, 0, nullptr), 1);
}

TEST(UiCountdownTest, TextHoldsTheMinutesAndSecondsAsTwoDigitStrings) {
    const struct {
        float value;
        const char16_t* minutes;
        const char16_t* seconds;
    } cases[] = {
        {-75.5f, u"01", u"16"},  // floor -76, shown by its magnitude
        {-10, u"00", u"10"},        {-9.5f, u"00", u"10"},    {0, u"00", u"00"},
        {59.9f, u"00", u"59"},      {360000, u"6000", u"00"},  // 100 minutes and more take more digits
        {2097151, u"34952", u"31"},                            // five minute digits fill the buffer
    };
    for (const auto& t : cases) {
        const float c = t.value;
        EXPECT_EQ(std::u16string(UiCountdownFormat(&c)), CountdownText(t.minutes, t.seconds)) << t.value;
    }
    TextReleaseScratch();
}

}  // namespace
