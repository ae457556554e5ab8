// The animation monitor (rows keyed by agent, shown while it has any) and the screen flash (its own
// child per flash, faded out and gone with its material).
#include <array>

#include "Engine/Gr/GrBuild.h"
#include "Game/Hud/tests/GmHudTestSupport.h"

namespace {

class GmAnimTest : public GmHudFixture {
protected:
    void SetUp() override {
        GmHudFixture::SetUp();
        m_view = Make(FrameDefaultProc, 0, 0, 0, 0, 800, 600);
    }
    // Sends one monitor entry to the view. The first creates the monitor, and a later one with the
    // same agent updates its row.
    void Entry(u32 agent, const char16_t* sequence = u"walk") {
        const GmAnimEntry e = {agent, Literal(u"Name"), Literal(sequence), Literal(u"anim")};
        GmAnimOnEntry(m_view, &e);
    }
    u32 Monitor() const { return FrameGetChild(m_view, 0); }
    u32 m_view = 0;
};

TEST_F(GmAnimTest, RowsShowTheMonitorAndTheLastRemovalHidesIt) {
    Entry(5);
    const u32 monitor = Monitor();
    ASSERT_NE(monitor, 0u);
    EXPECT_TRUE(FrameIsShown(monitor));
    EXPECT_NE(GmAnimRowOf(monitor, 5), 0u);
    // Agent 65536 needs more than 16 bits: a key cut to 16 would become 0 and the row could not be
    // found under its agent.
    Entry(65536);
    const u32 row = GmAnimRowOf(monitor, 65536);
    ASSERT_NE(row, 0u);
    Entry(65536, u"run");  // an update keeps the row
    EXPECT_EQ(GmAnimRowOf(monitor, 65536), row);
    FrameBroadcast(GM_MSG_ANIM_REMOVE, 5, 0);
    EXPECT_TRUE(FrameIsShown(monitor));
    // Removing an agent without a row must not count towards emptying the monitor, which still
    // holds 65536.
    FrameBroadcast(GM_MSG_ANIM_REMOVE, 77, 0);  // no such row
    EXPECT_TRUE(FrameIsShown(monitor));
    FrameBroadcast(GM_MSG_ANIM_REMOVE, 65536, 0);
    Step();
    EXPECT_FALSE(FrameIsShown(monitor));
    // The monitor was hidden, not used up: a new row brings it back.
    Entry(6);
    EXPECT_TRUE(FrameIsShown(monitor));
}

TEST_F(GmAnimTest, CloseOnlyHidesTheMonitor) {
    Entry(5);
    const u32 monitor = Monitor();
    // The monitor refuses the request and hides itself instead, so the frame and its id stay good.
    EXPECT_FALSE(FrameRequestClose(monitor));
    EXPECT_TRUE(FrameIsValid(monitor));
    EXPECT_FALSE(FrameIsShown(monitor));
}

// The monitor lives under child id 0. When another frame already has that id, the entry is
// dropped: the frame stays in place and gets no rows.
TEST_F(GmAnimTest, AnotherChildZeroKeepsTheMonitorAway) {
    const u32 title = FrameCreate(m_view, 0, 0, FrameDefaultProc, 0, nullptr);
    Entry(5);
    EXPECT_EQ(Monitor(), title);
    EXPECT_EQ(GmAnimRowOf(title, 5), 0u);
}

TEST_F(GmAnimTest, RowsTakeTheColumnsAndTheTallestRowHeight) {
    Entry(5);
    // The wrapped text makes this the tallest row, and its height must then also apply to agent
    // 5's row, which is the one measured below.
    Entry(6, u"a sequence name long enough to wrap over several lines of its narrow column");
    const u32 monitor = Monitor();
    FrameSetRect(monitor, std::array<float, 2>{0, 0}.data(), std::array<float, 2>{400, 300}.data());
    Steps(4);
    const float height = GmAnimRowHeight(monitor);
    EXPECT_GT(height, 0);
    const u32 row = GmAnimRowOf(monitor, 5);
    const float w = Rect(row)[2];
    ASSERT_GT(w, 0);
    // Shares of the row's width. In a row 400 wide the columns start at 0, 40, 180 and 250 and are
    // 34, 134, 64 and 156 wide, with gaps of 6 between them; the last one ends at 406.
    const float xs[4] = {0, 0.1f, 0.45f, 0.625f}, ws[4] = {0.085f, 0.335f, 0.16f, 0.39f};
    for (u32 i = 0; i < 4; ++i) {
        const std::vector<float> r = Rect(FrameGetChild(row, i));
        EXPECT_NEAR(r[0], xs[i] * w, 0.01f) << i;
        EXPECT_NEAR(r[2], ws[i] * w, 0.01f) << i;
        EXPECT_FLOAT_EQ(r[3], height) << i;
    }
    // Rows never shrink the height.
    FrameBroadcast(GM_MSG_ANIM_REMOVE, 6, 0);
    Steps(2);
    EXPECT_FLOAT_EQ(GmAnimRowHeight(monitor), height);
}

TEST_F(GmAnimTest, EachFlashFadesOutAndGoesWithItsMaterial) {
    // The count before any flash is the mark that it must return to once both are gone.
    const u32 live = GrGetColorMaterialSeenForTest()->live;
    const u32 colour = 0x80FF0000u;
    const u32 words[2] = {colour, 1};
    const u32 first = GmOverlayFlash(m_view, words);
    ASSERT_NE(first, 0u);
    EXPECT_FLOAT_EQ(FrameGetOpacity(first), 0.5f);
    Advance(100);
    // The first flash is 100 ms into its 250, so two children with the same id 9 exist side by
    // side. The 300 ms that follow outlast both fades.
    const u32 second = GmOverlayFlash(m_view, words);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(FrameGetChildId(second), 9u);
    EXPECT_GT(GrGetColorMaterialSeenForTest()->live, live);
    Advance(300);
    Steps(2);
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_FALSE(FrameIsValid(second));
    EXPECT_EQ(GrGetColorMaterialSeenForTest()->live, live);
}

}  // namespace
