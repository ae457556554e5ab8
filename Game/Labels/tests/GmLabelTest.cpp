// The title card on real frames with the cell font of the control tests.
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Game/Labels/GmLabel.h"
#include "Game/Labels/GmLabelPlan.h"
#include "Game/Labels/AtApi.h"

namespace {

class GmLabelTest : public CtlFixture {
protected:
    void TearDown() override {
        GmLabelClearAll();
        CtlFixture::TearDown();
    }
    u32 ShowTitle(u32 childId, const char16_t* line, u32 guild) {
        const GmLabelShowRecord r = {u"\x0108\x0101", line, guild, 0, 0};
        const u32 f = GmLabelShow(parent, childId, &r);
        Step();
        return f;
    }
};

TEST(GmLabelStyleTest, SecondLineStyleByTextAndFlag) {
    struct Row {
        const char16_t* line;
        u32 guild, style;
    };
    const Row rows[] = {{u"", 1, GM_LABEL_LINE_STYLE},
                        {nullptr, 1, GM_LABEL_LINE_STYLE},
                        {u"\x0108\x0102", 0, GM_LABEL_LINE_STYLE},
                        {u"\x0108\x0102", 1, GM_LABEL_GUILD_STYLE}};
    for (const Row& r : rows) EXPECT_EQ(GmLabelLineStyle(r.line, r.guild), r.style) << r.guild;
}

TEST_F(GmLabelTest, TitleHasBothLinesAndIsOpenUntilDestroyed) {
    const u32 f = ShowTitle(0x200, u"", 1);
    ASSERT_NE(f, 0u);
    EXPECT_NE(FrameGetChild(f, 0), 0u);
    EXPECT_NE(FrameGetChild(f, 1), 0u);
    EXPECT_EQ(GmLabelOpenCountForTest(), 1u);
    FrameDestroy(f);
    EXPECT_EQ(GmLabelOpenCountForTest(), 0u);
}

TEST_F(GmLabelTest, NewTitleClosesTheOpenOnes) {
    const u32 first = ShowTitle(0x200, u"", 0);
    EXPECT_EQ(GmLabelOpenCountForTest(), 1u);
    const u32 second = ShowTitle(0x201, u"", 0);
    // The first one fades out on its own; only the new one stays open.
    EXPECT_EQ(GmLabelOpenCountForTest(), 1u);
    FrameDestroy(second);
    EXPECT_EQ(GmLabelOpenCountForTest(), 0u);
    FrameDestroy(first);
    EXPECT_EQ(GmLabelOpenCountForTest(), 0u);
}

TEST_F(GmLabelTest, ClearAllEmptiesTheOpenTitles) {
    const u32 a = ShowTitle(0x200, u"", 0);
    GmLabelClearAll();
    EXPECT_EQ(GmLabelOpenCountForTest(), 0u);
    FrameDestroy(a);
}

}  // namespace
