#include <gtest/gtest.h>

#include "Game/Labels/GmLabelPlan.h"

namespace {

TEST(GmLabelPlanTest, WhichMapsGetATitle) {
    struct Row {
        u32 map, mapClass, instance;
        bool shows;
    };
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
    EXPECT_FLOAT_EQ(out[3], (600 - 72) / 2.0f);
    EXPECT_FLOAT_EQ(out[1] - out[3], 20 + 12);
    EXPECT_LT(out[3], out[1]);
}

}  // namespace
