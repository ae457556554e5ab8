// The view hands the agent views' flash and monitor entries and the NPC speech of the character
// module to its overlays.
#include "Client/Char/CharCliApi.h"
#include "Game/Hud/GmHud.h"
#include "Game/View/tests/GmViewTestSupport.h"
#include "Ui/Controls/UiCtl.h"

namespace {

using GmViewHudTest = GmViewFixture;

TEST_F(GmViewHudTest, FlashMakesAFadingChildNine) {
    MakeView();
    const u32 record[2] = {0xFF00FF00u, 1};
    EXPECT_TRUE(GmViewOnUiMessage(m_view, GM_MSG_FLASH, reinterpret_cast<uptr>(record), 0));
    const u32 flash = Child(GMVIEW_CHILD_FLASH);
    ASSERT_NE(flash, 0u);
    // Read straight after the message, before any time passes, so this is the opacity the fade
    // starts from.
    EXPECT_FLOAT_EQ(FrameGetOpacity(flash), 0.5f);
}

TEST_F(GmViewHudTest, MonitorEntryMakesTheHiddenMonitorShowItsRow) {
    MakeView();
    // The monitor must not exist yet, so that the message is shown to create it as well as fill
    // it.
    ASSERT_EQ(Child(0), 0u);
    const GmAnimEntry entry = {12, nullptr, nullptr, nullptr};
    EXPECT_TRUE(GmViewOnUiMessage(m_view, GM_MSG_ANIM_ENTRY, reinterpret_cast<uptr>(&entry), 0));
    const u32 monitor = Child(0);
    ASSERT_NE(monitor, 0u);
    EXPECT_TRUE(FrameIsShown(monitor));
    EXPECT_NE(GmAnimRowOf(monitor, 12), 0u);
}

// The queue frame exists as soon as the view is made, and speech adds entries beneath it. Allowing
// and refusing use the same reason, GMVIEW_REFUSE_PLACEMENT, so the second call undoes the first.
TEST_F(GmViewHudTest, SpeechQueuesAnEntryOnlyWhileItsQueueIsAllowed) {
    MakeView();
    const u32 queue = Child(GMVIEW_CHILD_NPC_DIALOGUE2);
    ASSERT_NE(queue, 0u);
    const CharCliSpeechMsg speech = {9, TextMake(1), TextMake(2), 2000, 0};
    GmViewAllowChild(m_view, GMVIEW_CHILD_NPC_DIALOGUE2, true, GMVIEW_REFUSE_PLACEMENT);
    EXPECT_TRUE(GmViewOnUiMessage(m_view, 0x1000000c, reinterpret_cast<uptr>(&speech), 0));
    const u32 entry = FrameGetRelative(queue, FRAME_REL_FIRST_CREATED, 0);
    ASSERT_NE(entry, 0u);
    EXPECT_TRUE(FrameTestStyle(entry, 1024));
    GmViewAllowChild(m_view, GMVIEW_CHILD_NPC_DIALOGUE2, false, GMVIEW_REFUSE_PLACEMENT);
    // The message still counts as handled while the queue is refused. That no entry was added
    // shows in the next check, where the last created child is still the first one.
    EXPECT_TRUE(GmViewOnUiMessage(m_view, 0x1000000c, reinterpret_cast<uptr>(&speech), 0));
    EXPECT_EQ(FrameGetRelative(queue, FRAME_REL_LAST_CREATED, 0), entry);
}

}  // namespace
