// Layout items: anchor cells, placement beside earlier items and their groups, hidden and missing
// children, and the size that the items need.
#include "Engine/Frame/tests/FrBoxTestSupport.h"

namespace {

constexpr u32 ANCHORED = FRAME_ITEM_ANCHORED;
constexpr u32 TOP_LEFT = ANCHORED | FRAME_ITEM_TOP | FRAME_ITEM_LEFT;
constexpr u32 TOP_RIGHT = ANCHORED | FRAME_ITEM_TOP | FRAME_ITEM_RIGHT;
constexpr u32 BOTTOM_LEFT = ANCHORED | FRAME_ITEM_BOTTOM | FRAME_ITEM_LEFT;

// Items name their child by the child id, the last argument of Sized, and Run(1) carries out the
// layout that the checks then read. Positions are relative to the parent with y upward, so a child
// 20 high at the top of the 300 high container has its bottom at 280.
class FrLayoutItemTest : public FrBoxTest {
protected:
    void SetUp() override {
        FrBoxTest::SetUp();
        // The spacing between items equals this font height, so expected values are written in
        // terms of s. At 0 a missing gap would go unnoticed, hence the check that follows.
        s = FrameGetFontHeight(0);
        ASSERT_GT(s, 0);
        container = Fixed(0, 0, 0, 400, 300);
    }
    std::pair<float, float> Measure(u32 frame, float w = 400, float h = 300) {
        const float avail[2] = {w, h};
        // Starts at -1 so that a result never written cannot pass for a measured 0.
        float need[2] = {-1, -1};
        FrLayoutMeasure(FrameFromId(frame), avail, need);
        return {need[0], need[1]};
    }
    float s = 0;
    u32 container = 0;
};

TEST_F(FrLayoutItemTest, AnAnchoredItemPlacesItsChildInItsCell) {
    // An axis without a side flag is centred. For a 40 x 20 child that gives x = (400 - 40) / 2 =
    // 180 and y = (300 - 20) / 2 = 140, while the right side gives x = 400 - 40 = 360.
    const struct {
        u32 flags;
        float x, y;
    } cases[] = {
        {ANCHORED | FRAME_ITEM_RIGHT, 400 - 40, (300 - 20) / 2.0f},
        {TOP_LEFT, 0, 280},
        {ANCHORED | FRAME_ITEM_BOTTOM, 180, 0},
        {ANCHORED, 180, 140},
        {ANCHORED | FRAME_ITEM_TOP | FRAME_ITEM_RIGHT, 360, 280},
    };
    for (const auto& c : cases) {
        const u32 parent = Fixed(0, 0, 0, 400, 300);
        const u32 child = Sized(parent, 40, 20, 1);
        FrameAddLayoutItem(parent, 1, c.flags, -1);
        Run(1);
        const FrameRect r = Local(child);
        EXPECT_EQ(r.left, c.x) << c.flags;
        EXPECT_EQ(r.bottom, c.y) << c.flags;
        EXPECT_EQ(r.right - r.left, 40) << c.flags;
        EXPECT_EQ(r.top - r.bottom, 20) << c.flags;
        EXPECT_EQ(FrameTestStyle(child, FRAME_STYLE_QUEUE_PARENT | FRAME_STYLE_SIZE_PARENT),
                  FRAME_STYLE_QUEUE_PARENT | FRAME_STYLE_SIZE_PARENT);
        FrameDestroy(parent);
    }
}

TEST_F(FrLayoutItemTest, ItemsBesideTheirReferenceKeepTheSpacingFromItOrFromItsGroup) {
    const u32 a = Sized(container, 50, 20, 1), above = Sized(container, 80, 10, 2);
    const u32 beside = Sized(container, 30, 15, 3), besideGroup = Sized(container, 30, 15, 4);
    FrameAddLayoutItem(container, 1, BOTTOM_LEFT, -1);
    FrameAddLayoutItem(container, 2, FRAME_ITEM_ABOVE, 1);  // widens the bottom-left group to 80
    // Added before item 3 on purpose: at this point the group reaches to 80, the width of the item
    // above, so this one starts at 80 + s. Item 3 measures from child 1 alone and starts at 50 +
    // s.
    FrameAddLayoutItem(container, 4, FRAME_ITEM_RIGHT_OF | FRAME_ITEM_SPACED | FRAME_ITEM_GROUP, 1);
    // Items placed relative to the group join it: this one goes after the group item.
    FrameAddLayoutItem(container, 3, FRAME_ITEM_RIGHT_OF | FRAME_ITEM_SPACED, 1);
    Run(1);
    EXPECT_EQ(Local(a).left, 0);
    EXPECT_EQ(Local(above).left, 0);
    EXPECT_EQ(Local(above).bottom, 20);
    EXPECT_EQ(Local(beside).left, 50 + s);
    EXPECT_EQ(Local(beside).bottom, 0);
    EXPECT_EQ(Local(besideGroup).left, 80 + s);
}

TEST_F(FrLayoutItemTest, HiddenChildrenTakeNoRoomButKeepTheirPlaceInTheRow) {
    Sized(container, 50, 20, 1);
    const u32 hidden = Sized(container, 60, 20, 2), next = Sized(container, 30, 20, 3);
    FrameShow(hidden, 0);
    FrameAddLayoutItem(container, 1, BOTTOM_LEFT, -1);
    // Without the anchored flag, reference -1 means the item added just before. The hidden child
    // sits at 50 + s with no width, and the next one adds its own spacing to that, which gives 50
    // + 2s.
    FrameAddLayoutItem(container, 2, FRAME_ITEM_RIGHT_OF | FRAME_ITEM_SPACED | FRAME_ITEM_HIDDEN_NO_ROOM, -1);
    FrameAddLayoutItem(container, 3, FRAME_ITEM_RIGHT_OF | FRAME_ITEM_SPACED, -1);
    Run(1);
    FrameAnchors h;
    FrameGetAnchors(hidden, &h);
    EXPECT_EQ(h.right - h.left, 0);
    EXPECT_EQ(h.top - h.bottom, 0);
    EXPECT_EQ(h.left, 50 + s);
    EXPECT_EQ(Local(next).left, 50 + 2 * s);
    // Without the flag the hidden child keeps its room.
    const u32 other = Fixed(0, 0, 0, 400, 300);
    Sized(other, 50, 20, 1);
    const u32 hidden2 = Sized(other, 60, 20, 2), next2 = Sized(other, 30, 20, 3);
    FrameShow(hidden2, 0);
    FrameAddLayoutItem(other, 1, BOTTOM_LEFT, -1);
    FrameAddLayoutItem(other, 2, FRAME_ITEM_RIGHT_OF | FRAME_ITEM_SPACED, -1);
    FrameAddLayoutItem(other, 3, FRAME_ITEM_RIGHT_OF | FRAME_ITEM_SPACED, -1);
    Run(1);
    EXPECT_EQ(Local(next2).left, 50 + s + 60 + s);
}

TEST_F(FrLayoutItemTest, AnItemForAMissingChildStillGivesLaterItemsTheirPlace) {
    const u32 left = Sized(container, 40, 20, 2);
    // No child has id 99, yet the item still marks an empty spot at the middle of the right edge,
    // x = 400 and y = 150. The child to its left starts at 400 - s - 40, and its bottom is 150 -
    // 10 = 140.
    FrameAddLayoutItem(container, 99, ANCHORED | FRAME_ITEM_RIGHT, -1);
    FrameAddLayoutItem(container, 2, FRAME_ITEM_LEFT_OF | FRAME_ITEM_SPACED, 99);
    Run(1);
    EXPECT_EQ(Local(left).left, 400 - 40 - s);
    EXPECT_EQ(Local(left).bottom, 140);
}

TEST_F(FrLayoutItemTest, TheFirstItemIsAlwaysAnchored) {
    const u32 child = Sized(container, 40, 20, 1);
    FrameAddLayoutItem(container, 1, FRAME_ITEM_RIGHT_OF | FRAME_ITEM_SPACED, -1);
    Run(1);
    EXPECT_EQ(Local(child).left, 180);  // the centre cell, not one spacing right of nothing
    EXPECT_EQ(Local(child).bottom, 140);
}

TEST_F(FrLayoutItemTest, MeasuringAddsTheCellsOfEachRowAndColumn) {
    Sized(container, 40, 10, 1);
    Sized(container, 30, 20, 2);
    // Children without layout items do not count, so the container needs nothing yet.
    EXPECT_EQ(Measure(container), std::make_pair(0.0f, 0.0f));
    FrameAddLayoutItem(container, 1, TOP_LEFT, -1);
    FrameAddLayoutItem(container, 2, TOP_RIGHT, -1);
    // Widths in a row add up with one spacing between the cells, 40 + s + 30, while the height is
    // the larger of 10 and 20.
    EXPECT_EQ(Measure(container), std::make_pair(70 + s, 20.0f));
    // A third item that contributes no width when measuring.
    Sized(container, 500, 5, 3);
    FrameAddLayoutItem(container, 3, TOP_RIGHT | FRAME_ITEM_NO_WIDTH, -1);
    EXPECT_EQ(Measure(container).first, 70 + s);
    Sized(container, 5, 500, 4);
    FrameAddLayoutItem(container, 4, BOTTOM_LEFT | FRAME_ITEM_NO_HEIGHT, -1);
    // The bottom row has no height to offer and adds no spacing either: the result stays 20, not
    // 20 + s.
    EXPECT_EQ(Measure(container).second, 20.0f);
}

TEST_F(FrLayoutItemTest, ACentredCellCountsTwiceItsLargerHalfAndItemsBesideItAddTheirShare) {
    Sized(container, 100, 10, 1);
    Sized(container, 30, 10, 2);
    FrameAddLayoutItem(container, 1, ANCHORED | FRAME_ITEM_TOP, -1);
    FrameAddLayoutItem(container, 2, TOP_RIGHT | FRAME_ITEM_RIGHT_OF, 1);
    // The row: 100 + 2 x 30 + s; the item beside the centred one: 100 + 2 x (30 + s).
    EXPECT_EQ(Measure(container).first, 160 + 2 * s);
}

TEST_F(FrLayoutItemTest, AFrameWithItemsAndNoSizeIsSizedByThem) {
    // No rectangle is ever set on this frame, so its size can only come from the items: 40 + s +
    // 30 wide and 20 high, the same as measured for the container above.
    const u32 box = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    Sized(box, 40, 10, 1);
    Sized(box, 30, 20, 2);
    FrameAddLayoutItem(box, 1, TOP_LEFT, -1);
    FrameAddLayoutItem(box, 2, TOP_RIGHT, -1);
    Run(1);
    const FrameRect r = FrameGetFrameRect(box);
    EXPECT_EQ(r.right - r.left, 70 + s);
    EXPECT_EQ(r.top - r.bottom, 20);
}

}  // namespace
