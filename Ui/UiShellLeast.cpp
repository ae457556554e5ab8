// The shell's services the building blocks need before the shell exists: countdowns and the
// option-page table.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"

namespace {
UiOptionPageProc g_optionPages[UI_OPTION_PAGE_COUNT];

i32 Whole(float countdown) {
    return static_cast<i32>(std::floor(countdown));
}
}  // namespace

void UiCountdownSet(float* countdown, i32 seconds) {
    ASSERT(countdown);
    *countdown = static_cast<float>(seconds);
}

i32 UiCountdownAdd(float* countdown, float seconds, bool* changed) {
    ASSERT(countdown);
    const i32 before = Whole(*countdown);
    *countdown += seconds;
    const i32 after = Whole(*countdown);
    if (changed) *changed = after != before;
    return after;
}

i32 UiCountdownSeconds(const float* countdown) {
    ASSERT(countdown);
    return static_cast<i32>(std::lround(*countdown));
}

const char16_t* UiCountdownFormat(const float* countdown) {
    ASSERT(countdown);
    const i32 whole = Whole(*countdown);
    const u32 left = whole < 0 ? static_cast<u32>(-static_cast<i64>(whole)) : static_cast<u32>(whole);
    return TextMakeArgs(UI_TEXT_COUNTDOWN, TEXT_ARG_NUM1, left / 60, TEXT_ARG_NUM2, left % 60, TEXT_ARG_END);
}

UiOptionPageProc UiGetOptionPageProc(u32 page) {
    ASSERT(page < UI_OPTION_PAGE_COUNT);
    return g_optionPages[page];
}

void UiSetOptionPageProc(u32 page, UiOptionPageProc proc) {
    ASSERT(page < UI_OPTION_PAGE_COUNT);
    g_optionPages[page] = proc;
}
