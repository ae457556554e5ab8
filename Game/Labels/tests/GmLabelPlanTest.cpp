/*
 * Tests the decisions behind a map's title without creating frames: whether it is shown, which
 * text and style the second line gets, and where the two lines go. The separate rules come first,
 * then GmLabelPlanMapTitle, which joins them with the hall guild and the holder. Inputs and
 * expected values are plain numbers in tables.
 */
#include <gtest/gtest.h>

#include "Game/Labels/GmLabelPlan.h"

namespace {

TEST(GmLabelPlanTest, WhichMapsGetATitle) {
    struct Row {
        u32 map, mapClass, instance;
        bool shows;
    };
    // Class 7 loses its title at instance 1, while classes 2, 14 and 18 keep theirs. Instance 2
    // shows none, and neither does map 646, even with class 2, which shows one elsewhere.
    const Row rows[] = {
        {100, 7, 1, false}, {100, 7, 0, true}, {100, 2, 1, true},  {100, 14, 1, true},
        {100, 18, 1, true}, {100, 0, 2, false}, {646, 0, 0, false}, {646, 2, 1, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(GmLabelMapShowsTitle(r.map, r.mapClass, r.instance), r.shows) << r.map << " " << r.mapClass;
}

TEST(GmLabelPlanTest, SecondLineByClass) {
    struct Row {
        u32 mapClass, text, style;
        bool guild;
    };
    // Class 4 alone in this table has the guild line and style 8. Classes 3 and 20 have no text
    // and yield id 0 with the usual style 9.
    const Row rows[] = {
        {0, 819, 9, false},    {1, 23682, 9, false}, {2, 23681, 9, false},  {4, 510, 8, true},
        {6, 31435, 9, false},  {7, 818, 9, false},   {13, 32241, 9, false}, {19, 77605, 9, false},
        {3, 0, 9, false},      {20, 0, 9, false},
    };
    for (const Row& r : rows) {
        const GmLabelLine l = GmLabelSecondLine(r.mapClass);
        EXPECT_EQ(l.textId, r.text) << r.mapClass;
        EXPECT_EQ(l.style, r.style) << r.mapClass;
        EXPECT_EQ(l.guild, r.guild) << r.mapClass;
    }
}

TEST(GmLabelPlanTest, LayoutPutsTheSecondLineBelowWithTheGap) {
    const float title[2] = {200, 40}, line[2] = {120, 20};
    float out[4];
    GmLabelLayoutLines(800, 600, title, line, out);
    EXPECT_FLOAT_EQ(out[0], 300);
    EXPECT_FLOAT_EQ(out[2], 340);
    // The block is 40 + 12 + 20 = 72 high and centred, so the second line starts at 264. With y
    // growing upward the title sits above it at 264 + 20 + 12 = 296. Across, the lines are centred
    // separately: (800 - 200) / 2 = 300 and (800 - 120) / 2 = 340.
    EXPECT_FLOAT_EQ(out[3], (600 - 72) / 2.0f);
    EXPECT_FLOAT_EQ(out[1] - out[3], 20 + 12);
    EXPECT_LT(out[3], out[1]);
}

TEST(GmLabelPlanTest, MapTitlePlan) {
    struct Row {
        u32 map, mapClass, instance, held, hall;
        bool holder;
        GmLabelMapPlan plan;
    };
    // Being held and having a holder are needed together to change style 9 to 8; the rows with one
    // of them keep 9. The last row shows that this holds even where the class has no text of its
    // own.
    const Row rows[] = {
        // A combat instance of class 7 shows nothing; an outpost of it shows text 818.
        {100, 7, 1, 0, 0, false, {false, 0, 0, false, false}},
        {100, 7, 0, 0, 0, false, {true, 818, 9, false, false}},
        {646, 0, 0, 0, 0, false, {false, 0, 0, false, false}},
        // The guild hall names its guild in the guild style; without a hall guild there is no line.
        {100, 4, 0, 0, 3, false, {true, 510, 8, true, false}},
        {100, 4, 0, 0, 0, false, {true, 0, 9, false, false}},
        // A held map wraps its line with the holder, in the guild style, but only with a holder.
        {100, 0, 0, 1, 0, true, {true, 819, 8, false, true}},
        {100, 0, 0, 1, 0, false, {true, 819, 9, false, false}},
        {100, 0, 0, 0, 0, true, {true, 819, 9, false, false}},
        {100, 3, 0, 1, 0, true, {true, 0, 8, false, true}},
    };
    for (const Row& r : rows) {
        const GmLabelMapPlan p = GmLabelPlanMapTitle(r.map, r.mapClass, r.instance, r.held, r.hall, r.holder);
        EXPECT_EQ(p.show, r.plan.show) << r.mapClass;
        // A hidden title has no lines to draw, so the other fields are not compared.
        if (!p.show) continue;
        EXPECT_EQ(p.lineText, r.plan.lineText) << r.mapClass << " " << r.hall;
        EXPECT_EQ(p.lineStyle, r.plan.lineStyle) << r.mapClass << " " << r.held;
        EXPECT_EQ(p.hallGuildLine, r.plan.hallGuildLine) << r.mapClass;
        EXPECT_EQ(p.heldLine, r.plan.heldLine) << r.mapClass << " " << r.held;
    }
}

}  // namespace
