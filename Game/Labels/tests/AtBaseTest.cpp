/*
 * Checks the label base with plain numbers: the rect built around an anchor, the on-screen test,
 * the defaults and the hidden flag. The view width is passed as an argument and each test makes
 * its own labels, so no view or fixture is needed.
 */
#include <gtest/gtest.h>

#include "Game/Labels/AtBase.h"

namespace {

TEST(AtBaseTest, RectKeptWithinTheViewWidth) {
    struct Row {
        float anchorX, width, viewWidth;
        float lowX, highX;
    };
    const Row rows[] = {
        {100, 40, 800, 80, 120},   // inside: unmoved
        {10, 40, 800, 1, 41},      // past the low edge: low x at 1
        {790, 40, 800, 759, 799},  // past the high edge: high x at W - 1
        {400, 900, 800, -101, 799},  // wider than the view: high x at W - 1, low x below 1
    };
    for (const Row& r : rows) {
        AtLabel label;
        label.anchor[0] = r.anchorX;
        label.anchor[1] = 50;
        // The high edge is applied last: 900 wide around 400 is -50..850, and ending at 799 puts
        // low x at -101.
        AtLabelSetRectIn(&label, r.width, 20, r.viewWidth);
        EXPECT_FLOAT_EQ(label.rect[0], r.lowX) << r.anchorX;
        EXPECT_FLOAT_EQ(label.rect[2], r.highX) << r.anchorX;
        EXPECT_FLOAT_EQ(label.rect[1], 40);
        EXPECT_FLOAT_EQ(label.rect[3], 60);
        EXPECT_FLOAT_EQ(label.position[0], r.lowX);
        EXPECT_FLOAT_EQ(label.position[1], 40);
    }
}

TEST(AtBaseTest, OffsetMovesTheRectAndThereIsNoVerticalClamp) {
    AtLabel label;
    label.anchor[0] = 100;
    label.anchor[1] = -500;
    label.offset[0] = 5;
    label.offset[1] = -7;
    AtLabelSetRectIn(&label, 10, 10, 800);
    // The offset is added before centring: 100 + 5 - 5 = 100, and -500 - 7 - 5 = -512.
    EXPECT_FLOAT_EQ(label.rect[0], 100);
    EXPECT_FLOAT_EQ(label.rect[1], -512);
}

// A point counts when x and y lie within -w..w, edges included, and w is above 0; the all-zero row
// fails on w alone.
TEST(AtBaseTest, OnScreenOnlyInFrontAndWithinTheSquare) {
    struct Row {
        float x, y, w;
        bool on;
    };
    const Row rows[] = {
        {0, 0, 1, true},   {1, -1, 1, true},  {2, 2, 2, true},   {1.01f, 0, 1, false},
        {0, -3, 2, false}, {0, 0, -1, false}, {0.5f, 0, -1, false}, {0, 0, 0, false},
    };
    for (const Row& r : rows) EXPECT_EQ(AtLabelOnScreen(r.x, r.y, r.w), r.on) << r.x << " " << r.y << " " << r.w;
}

TEST(AtBaseTest, DefaultsOfANewLabel) {
    AtLabel label;
    EXPECT_FLOAT_EQ(label.scale, 1.0f);
    EXPECT_EQ(label.style, 2u);
    EXPECT_EQ(label.value, 0);
    EXPECT_EQ(label.flags, 0u);
}

TEST(AtBaseTest, HiddenFlagFollowsShowAndHide) {
    AtLabel label;
    AtLabelHide(&label);
    EXPECT_TRUE(label.flags & AT_FLAG_HIDDEN);
    AtLabelShow(&label);
    EXPECT_FALSE(label.flags & AT_FLAG_HIDDEN);
}

}  // namespace
