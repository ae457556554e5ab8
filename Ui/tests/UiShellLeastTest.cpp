// The shell's least services: wiki addresses and the option-page table.
#include <gtest/gtest.h>

#include "Ui/Options/DlgOpt.h"
#include "Ui/Options/UiOptGraphics.h"
#include "Ui/UiApi.h"

namespace {

// The dot matters: "wiki." alone is enough, while a "/wiki" path on another host is not. Empty and
// null addresses are simply not wiki addresses.
TEST(UiShellLeastTest, WikiAddresses) {
    EXPECT_TRUE(UiIsWikiUrl("https://wiki.vantreth.invalid/wiki/X"));
    EXPECT_TRUE(UiIsWikiUrl("wiki."));
    EXPECT_FALSE(UiIsWikiUrl("https://www.vantreth.invalid/wiki"));
    EXPECT_FALSE(UiIsWikiUrl(""));
    EXPECT_FALSE(UiIsWikiUrl(nullptr));
}

// Serves as a distinct address to find in the table; its result is not used.
u32 SomePage(const FrameMsg*, uptr, uptr) {
    return 0;
}

TEST(UiShellLeastTest, OptionPagesStartWithTheShellsPagesAndKeepWhatIsSet) {
    EXPECT_EQ(UiGetOptionPageProc(1), DlgOptGrProc);
    EXPECT_EQ(UiGetOptionPageProc(0), DlgOptGeneralProc);
    EXPECT_EQ(UiGetOptionPageProc(2), DlgOptSoundProc);
    EXPECT_EQ(UiGetOptionPageProc(3), DlgKeyProc);
    EXPECT_EQ(UiGetOptionPageProc(4), DlgCustomizeProc);
    UiSetOptionPageProc(4, SomePage);
    EXPECT_EQ(UiGetOptionPageProc(4), SomePage);
    // The table outlives the test, so the shell's own page goes back in.
    UiSetOptionPageProc(4, DlgCustomizeProc);
}

}  // namespace
