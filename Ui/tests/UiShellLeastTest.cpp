// The shell's least services: wiki addresses and the option-page table.
#include <gtest/gtest.h>

#include "Ui/Options/UiOptGraphics.h"
#include "Ui/UiApi.h"

namespace {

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

TEST(UiShellLeastTest, OptionPagesStartWithTheGraphicsPageAndKeepWhatIsSet) {
    for (u32 p = 0; p < UI_OPTION_PAGE_COUNT; ++p)
        EXPECT_EQ(UiGetOptionPageProc(p), p == 1 ? DlgOptGrProc : nullptr) << p;
    UiSetOptionPageProc(4, SomePage);
    EXPECT_EQ(UiGetOptionPageProc(4), SomePage);
    UiSetOptionPageProc(4, nullptr);
}

}  // namespace
