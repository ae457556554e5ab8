// Countdown values: seconds in a float that windows count by the frame time and
// show as minutes and seconds. The whole seconds are the floor, so a count
// towards 0 shows each second for a full second.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Str.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"

namespace {
// Up to five minute digits and two second digits, each with its terminator.
constexpr u32 MINUTES_CHARS = 6;
constexpr u32 SECONDS_CHARS = 3;
}  // namespace

void UiCountdownSet(float* countdown, i32 seconds) {
    ASSERT(countdown);
    *countdown = static_cast<float>(seconds);
}

i32 UiCountdownSeconds(const float* countdown) {
    ASSERT(countdown);
    return MathFloor(*countdown);
}

i32 UiCountdownAdd(float* countdown, float seconds, bool* changed) {
    ASSERT(countdown);
    const i32 before = MathFloor(*countdown);
    *countdown += seconds;
    const i32 after = MathFloor(*countdown);
    if (changed) *changed = after != before;
    return after;
}

const char16_t* UiCountdownFormat(const float* countdown) {
    ASSERT(countdown);
    const i32 whole = MathFloor(*countdown);
    // Within the floor's range, so the magnitude fits.
    const i32 left = whole < 0 ? -whole : whole;
    char16_t minutes[MINUTES_CHARS], seconds[SECONDS_CHARS];
    StrPrintf(minutes, MINUTES_CHARS, u"%02i", left / 60);
    StrPrintf(seconds, SECONDS_CHARS, u"%02i", left % 60);
    return TextMakeArgs(UI_TEXT_COUNTDOWN, TEXT_ARG_STR1, minutes, TEXT_ARG_STR2, seconds, TEXT_ARG_END);
}
