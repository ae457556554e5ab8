/*
 * Exercises the view API's context reset, its text, item, map and table lookups, the view size
 * query and the notices computed for a hero. The map class tests read a character's progress
 * through callbacks backed by sets in this namespace, so a test fills the sets and then calls the
 * lookup. The fixture empties those sets before a test and destroys the contexts after it, so
 * state does not carry over. The hero notice test needs no fixture, as its facts travel in a
 * struct.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "Game/View/GmApi.h"
#include "Game/View/GmHeroNotice.h"
#include "Text/ConstSkill.h"

namespace {

// Four progress sets and the quest set of a test character.
std::set<u32> s_gmaSets[5];
std::set<u32> s_gmaQuests;

bool GmaIn(u32 set, u32 bit) { return s_gmaSets[set].count(bit) != 0; }
// Set 1 satisfies both map callbacks, set 2 only the first and set 3 only the second, so a test
// can switch on either one alone.
const GmMapProgress GMA_PROGRESS = {
    [](u32 m) { return GmaIn(1, m) || GmaIn(2, m); },
    [](u32 m) { return GmaIn(1, m) || GmaIn(3, m); },
    [](u32 q) { return s_gmaQuests.count(q) != 0; },
};

class GmApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& s : s_gmaSets) s.clear();
        s_gmaQuests.clear();
        GmViewCallRecord drain[16];
        // A full batch of 16 may leave more behind, so the loop ends only on a shorter one.
        while (GmViewTakeCallsForTest(drain, 16) == 16) {
        }
    }
    void TearDown() override { GmContextsDestroy(); }
};

TEST_F(GmApiTest, ContextResetValues) {
    GmContextCreate();
    GmContext* c = GmContextGet();
    c->deckWords[3] = 7;
    c->windowWords[2] = 9;
    c->heroCommands.Push({0, 1, 5});
    c->heroSlots[1] = 5;
    c->text1.Insert(0, u'x');
    c->page = 2;
    GmContextsReset();
    EXPECT_EQ(c->deckWords[3], 0u);
    EXPECT_EQ(c->windowWords[2], 0u);
    // The reset is no plain zero fill: the zoom returns to 1 and the battle type word to 11. The
    // pointer was fetched before the reset, so the reset has to work in place.
    EXPECT_EQ(GmContextGetMapZoom(c), 1.0f);
    EXPECT_EQ(c->windowWords[GM_CONTEXT_WORD_BATTLE_TYPE], 11u);
    EXPECT_EQ(c->heroCommands.Count(), 0u);
    EXPECT_EQ(c->heroSlots[1], 0u);
    EXPECT_EQ(c->text1[0], u'\0');
    EXPECT_EQ(c->text2[0], u'\0');
    EXPECT_EQ(c->page, 0u);
}

TEST_F(GmApiTest, ContextGetWithoutContextDies) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GmContextGet(), "");
    EXPECT_DEATH(GmContextsReset(), "");
}

TEST_F(GmApiTest, TextDisplayTime) {
    EXPECT_FLOAT_EQ(GmApiTextDisplayTime(u""), 1.0f);
    EXPECT_FLOAT_EQ(GmApiTextDisplayTime(u"0123456789012345678901234567890123456789"), 4.0f);
}

TEST_F(GmApiTest, ItemTypeTextIds) {
    const u32 A = GM_ITEM_FLAG_A, B = GM_ITEM_FLAG_B;
    struct Case {
        u32 type, flags, text;
    } cases[] = {
        {27, 0, 100267}, {27, B, 8640},     {27, A | B, 8628}, {2, A, 8624},        {5, B, 8637},
        {13, A, 53717},  {13, 0, 8629},     {12, B, 39659},    {12, A, 100267},     {24, 0, 100267},
        {99, A, 100267}, {0, 0x4000000, 39906}, {27, 0x4000000 | A, 39906}, {99, 0x4000000, 39906},
        {36, B, 39540},  {32, A | B, 21694},
    };
    // Flag 0x4000000 outranks type and A: types 0, 27 and 99 all give 39906. Pairs without a text
    // of their own, such as 12 with A, give 100267.
    for (const Case& c : cases) EXPECT_EQ(GmApiItemTypeTextId(c.type, c.flags), c.text) << c.type << " " << c.flags;
}

TEST_F(GmApiTest, MapThirtyEightNeedsThreeFirstSetBits) {
    ConstMission row{};
    row.mapType = 3;
    s_gmaSets[1] = {116, 117};
    s_gmaSets[2] = {118};
    EXPECT_EQ(GmApiMapClassOf(38, row, &GMA_PROGRESS), 10u);
    // The first callback already held for 116, 117 and 118. Set 3 makes the second one true for
    // 118 as well, and the class goes from 10 to 5.
    s_gmaSets[3] = {118};
    EXPECT_EQ(GmApiMapClassOf(38, row, &GMA_PROGRESS), 5u);
}

TEST_F(GmApiTest, ProgressMapClass) {
    ConstMission row{};
    row.worldId = 4;
    row.flags = GM_MAP_FLAG_PROGRESS_NEEDED;
    row.mapType = 7;
    row.tagQuestId = 321;
    const u32 map = 200;
    EXPECT_EQ(GmApiMapClassOf(map, row, &GMA_PROGRESS), 10u);
    s_gmaQuests = {321};
    EXPECT_EQ(GmApiMapClassOf(map, row, &GMA_PROGRESS), 7u);
    // With the quest gone again, the 7 below can come only from the no-quest value.
    s_gmaQuests.clear();
    row.tagQuestId = GM_MAP_CLASS_NO_QUEST;
    EXPECT_EQ(GmApiMapClassOf(map, row, &GMA_PROGRESS), 7u);
    row.tagQuestId = 321;
    s_gmaSets[2] = {map};
    EXPECT_EQ(GmApiMapClassOf(map, row, &GMA_PROGRESS), 7u);
    s_gmaSets[2].clear();
    row.worldId = 3;
    EXPECT_EQ(GmApiMapClassOf(map, row, &GMA_PROGRESS), 7u);
    row.worldId = 5;
    EXPECT_EQ(GmApiMapClassOf(map, row, &GMA_PROGRESS), 10u);
    row.flags = 0;
    EXPECT_EQ(GmApiMapClassOf(map, row, &GMA_PROGRESS), 7u);
}

TEST_F(GmApiTest, TablesForKinds) {
    struct Case {
        u32 kind, count;
    } cases[] = {{0, 2}, {16, 3}, {17, 8}, {18, 3}, {5, 0}, {1, 0}, {19, 0}};
    for (const Case& c : cases) {
        // Non-null and 99 beforehand, so a kind without a table must overwrite both outputs.
        const void* table = &c;
        u32 count = 99;
        GmApiTableForKind(c.kind, &table, &count);
        EXPECT_EQ(count, c.count) << c.kind;
        EXPECT_EQ(table == nullptr, c.count == 0) << c.kind;
    }
    const void* table = nullptr;
    u32 count = 0;
    GmApiTableForKind(17, &table, &count);
    const u32* words = static_cast<const u32*>(table);
    // An entry spans two words, so entry 3 lies at words 6 and 7.
    EXPECT_EQ(words[3 * 2], 3u);  // value 3 codes as 7
    EXPECT_EQ(words[3 * 2 + 1], 7u);
}

TEST_F(GmApiTest, ViewSizeIsZeroUntilLaidOut) {
    u32 w = 1, h = 1;
    GmViewGetSize(&w, &h);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
}

}  // namespace

namespace {

TEST(GmHeroNoticeTest, NoticesOfAHero) {
    auto list = [](const GmHeroFacts& f, bool creation) {
        GmHeroNotice out[4];
        const u32 n = GmViewHeroNoticeList(f, creation, out);
        return std::vector<GmHeroNotice>(out, out + n);
    };
    GmHeroFacts f{3, 10, 18, true, false, true, 0};
    auto n = list(f, false);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].notice, 56362u);
    EXPECT_EQ(n[0].channel, 11u);
    EXPECT_EQ(n[0].number, 10u);
    EXPECT_EQ(n[0].keyAction, 143u);
    f.totalPoints = 20;
    EXPECT_TRUE(list(f, false).empty());
    f.barEmpty = true;
    f.hasWeapon = false;
    EXPECT_TRUE(list(f, false).empty());  // only at creation
    // The same facts gave nothing without the creation flag; the order of the two notices is
    // checked too.
    n = list(f, true);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].notice, 56560u);
    EXPECT_EQ(n[0].keyAction, 143u);
    EXPECT_EQ(n[1].notice, 56561u);
    EXPECT_EQ(n[1].keyAction, 139u);
    f.combat = false;
    EXPECT_TRUE(list(f, true).empty());  // not in an outpost
    GmHeroFacts h{16, 0, 0, false, false, true, 0x40000};
    n = list(h, false);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].notice, 82876u);
    EXPECT_EQ(n[0].channel, 10u);
    // Only the map flags change here, so 0x40000 is what brought notice 82876.
    h.mapFlags = 0;
    EXPECT_TRUE(list(h, false).empty());
}

}  // namespace
