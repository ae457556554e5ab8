// The title card on real frames with the cell font of the control tests.
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Game/Labels/GmLabel.h"
#include "Game/Labels/GmLabelPlan.h"
#include "Game/Labels/AtApi.h"
#include "Client/Guild/GuildCliApi.h"

#include <string>

namespace {

struct GmlbMap {
    u32 map = 100, instance = 0, mapClass = 7, held = 0, hall = 0, name = 3;
    bool holder = false;
};
GmlbMap g_gmlbMap;
GuildLocationHolder g_gmlbHolder = {};

const GmLabelMapSource GMLB_SOURCE = {
    [] { return g_gmlbMap.map; },
    [] { return g_gmlbMap.instance; },
    [](u32) { return g_gmlbMap.mapClass; },
    [](u32) { return g_gmlbMap.name; },
    [](u32) { return g_gmlbMap.held; },
    [] { return g_gmlbMap.hall; },
    [](u32) -> const char16_t* { return u"Hall Keepers"; },
    [](u32) -> const char16_t* { return u"HK"; },
    [](u32) -> const GuildLocationHolder* { return g_gmlbMap.holder ? &g_gmlbHolder : nullptr; },
};

class GmLabelTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_gmlbMap = {};
        GmLabelSetMapSourceForTest(&GMLB_SOURCE);
    }
    void TearDown() override {
        GmLabelSetMapSourceForTest(nullptr);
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

TEST_F(GmLabelTest, MapTitleShowsAsChildZeroWithItsTimes) {
    // A combat instance of class 7: nothing; its outpost: the title.
    g_gmlbMap.instance = 1;
    GmLabelShowMapTitle(parent);
    EXPECT_EQ(FrameGetChild(parent, 0), 0u);
    EXPECT_EQ(GmLabelLastMapTitleForTest()->title, nullptr);
    g_gmlbMap.instance = 0;
    GmLabelShowMapTitle(parent);
    Step();
    const u32 f = FrameGetChild(parent, 0);
    ASSERT_NE(f, 0u);
    EXPECT_EQ(GmLabelOpenCountForTest(), 1u);
    // The card covers the view.
    float pos[2] = {}, size[2] = {};
    FrameGetGeometry(f, pos, size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(size[0], 1280);
    EXPECT_FLOAT_EQ(size[1], 1024);
    const GmLabelTitle* t = GmLabelLastMapTitleForTest();
    EXPECT_EQ(t->lineStyle, GM_LABEL_LINE_STYLE);
    EXPECT_FLOAT_EQ(t->delay, 3);
    EXPECT_FLOAT_EQ(t->hold, 6);
    EXPECT_FLOAT_EQ(t->fade, 2);
    EXPECT_EQ(t->color, 0u);
    // A map the tables do not know has no name and no title.
    g_gmlbMap.name = 0;
    GmLabelShowMapTitle(parent);
    EXPECT_EQ(GmLabelOpenCountForTest(), 1u);
    g_gmlbMap.name = 3;
    // A new title makes the old one fade out: it is no longer open.
    g_gmlbMap.map = 101;
    GmLabelShowMapTitle(parent);
    EXPECT_EQ(GmLabelOpenCountForTest(), 1u);
    FrameDestroy(f);
}

TEST_F(GmLabelTest, MapTitleGuildLines) {
    // The guild hall: text 510 with the hall guild's name and tag, guild style.
    g_gmlbMap.mapClass = 4;
    g_gmlbMap.hall = 2;
    GmLabelShowMapTitle(parent);
    const GmLabelTitle* t = GmLabelLastMapTitleForTest();
    EXPECT_EQ(t->lineStyle, GM_LABEL_GUILD_STYLE);
    EXPECT_NE(std::u16string(t->line).find(u"Hall Keepers"), std::u16string::npos);
    EXPECT_NE(std::u16string(t->line).find(u"HK"), std::u16string::npos);
    // A held map names the holder around the second line.
    g_gmlbMap = {};
    g_gmlbMap.held = 1;
    g_gmlbMap.holder = true;
    std::char_traits<char16_t>::copy(g_gmlbHolder.name, u"Holders", 8);
    GmLabelShowMapTitle(parent);
    t = GmLabelLastMapTitleForTest();
    EXPECT_EQ(t->lineStyle, GM_LABEL_GUILD_STYLE);
    EXPECT_NE(std::u16string(t->line).find(u"Holders"), std::u16string::npos);
    // A hall without a known guild shows no second line.
    g_gmlbMap = {};
    g_gmlbMap.mapClass = 4;
    GmLabelShowMapTitle(parent);
    t = GmLabelLastMapTitleForTest();
    EXPECT_EQ(t->line[0], 0);
    EXPECT_EQ(t->lineStyle, GM_LABEL_LINE_STYLE);
    Step();
}

}  // namespace
