// The hero command table over a party of the test's own: slots handed out lowest first and kept,
// orders moved up with their announcements, the sync that brings windows back, and the heroes of other
// players kept out.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Game/View/GmApi.h"
#include "Game/View/GmContext.h"
#include "Game/View/GmHeroCommander.h"

namespace {

constexpr u32 HC_ME = 3, HC_OTHER = 9;

struct HcParty {
    std::vector<std::pair<u32, u32>> heroes;  // hero id, owner
    std::vector<u32> shown;                   // placement slots marked shown
    std::vector<std::pair<u32, u32>> sent;
};
HcParty g_party;

const GmHeroCommanderWorld HC_WORLD = {
    [] { return static_cast<u32>(g_party.heroes.size()); },
    [](u32 i, u32* hero, u32* owner) {
        if (i >= g_party.heroes.size()) return false;
        *hero = g_party.heroes[i].first;
        *owner = g_party.heroes[i].second;
        return true;
    },
    [] { return HC_ME; },
    [](u32 hero) { return hero == 666 ? 0u : hero + 1000; },
    [](u32 slot) {
        for (u32 s : g_party.shown)
            if (s == slot) return true;
        return false;
    },
    [](u32 code, u32 value) { g_party.sent.push_back({code, value}); },
};

class GmHeroCommanderTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_party = {};
        GmHeroCommanderSetWorldForTest(&HC_WORLD);
        GmContextCreate();
    }
    void TearDown() override {
        GmContextsDestroy();
        GmHeroCommanderSetWorldForTest(nullptr);
    }
    static std::pair<u32, i32> SlotOrder(u32 hero) {
        const GmHeroCommandEntry* e = GmHeroCommanderFindHero(hero);
        return e ? std::make_pair(e->slot, e->order) : std::make_pair(99u, -99);
    }
    void Join(u32 hero) {
        g_party.heroes.push_back({hero, HC_ME});
        ASSERT_NE(GmHeroCommanderAdd(hero), nullptr);
    }
};

TEST_F(GmHeroCommanderTest, SlotsStayOrdersMoveUpAndFreedSlotsGoToTheNextHero) {
    Join(40);
    Join(12);
    Join(25);
    EXPECT_EQ(SlotOrder(40), std::make_pair(0u, 0));
    EXPECT_EQ(SlotOrder(12), std::make_pair(1u, 1));
    EXPECT_EQ(SlotOrder(25), std::make_pair(2u, 2));
    // The table is sorted by hero id.
    const GmContext* c = GmContextGet();
    ASSERT_EQ(c->heroCommands.Count(), 3u);
    EXPECT_EQ(c->heroCommands[0].heroId, 12u);
    EXPECT_EQ(c->heroCommands[2].heroId, 40u);

    g_party.heroes.erase(g_party.heroes.begin() + 1);
    GmHeroCommanderRemove(12);
    EXPECT_EQ(SlotOrder(25), std::make_pair(2u, 1));
    EXPECT_EQ(g_party.sent, (std::vector<std::pair<u32, u32>>{{0x10000182, 1025}}));
    EXPECT_EQ(GmHeroCommanderFindSlot(1), nullptr);
    Join(7);
    EXPECT_EQ(SlotOrder(7), std::make_pair(1u, 2));
    GmHeroCommanderRemove(99);  // none: nothing
    EXPECT_EQ(g_party.sent.size(), 1u);

    // Slots in order through the cursor.
    std::vector<u32> walk;
    u32 cursor = 0;
    while (const GmHeroCommandEntry* e = GmHeroCommanderNextSlot(&cursor)) walk.push_back(e->heroId);
    EXPECT_EQ(walk, (std::vector<u32>{40, 7, 25}));
}

TEST_F(GmHeroCommanderTest, SyncKeepsSlotsAndBringsShownWindowsBack) {
    g_party.heroes = {{40, HC_ME}, {50, HC_OTHER}, {12, HC_ME}, {25, HC_ME}};
    GmHeroCommanderSync();
    EXPECT_EQ(SlotOrder(40), std::make_pair(0u, 0));
    EXPECT_EQ(SlotOrder(12), std::make_pair(1u, 1));
    EXPECT_EQ(SlotOrder(25), std::make_pair(2u, 2));
    EXPECT_EQ(GmHeroCommanderFindHero(50), nullptr);  // another player's hero
    EXPECT_EQ(GmHeroCommanderAdd(50), nullptr);
    g_party.sent.clear();
    g_party.shown = {50, 52};  // the windows of slots 0 and 2
    g_party.heroes = {{25, HC_ME}, {12, HC_ME}, {40, HC_ME}};
    GmHeroCommanderSync();
    EXPECT_EQ(SlotOrder(40), std::make_pair(0u, 2));
    EXPECT_EQ(SlotOrder(12), std::make_pair(1u, 1));
    EXPECT_EQ(SlotOrder(25), std::make_pair(2u, 0));
    EXPECT_EQ(g_party.sent, (std::vector<std::pair<u32, u32>>{{0x10000196, 25}, {0x10000196, 40}}));
    // A hero gone frees its slot without renumbering or announcing.
    g_party.sent.clear();
    g_party.shown.clear();
    g_party.heroes = {{25, HC_ME}, {40, HC_ME}};
    GmHeroCommanderSync();
    EXPECT_EQ(GmHeroCommanderFindHero(12), nullptr);
    EXPECT_EQ(GmHeroCommanderFreeSlot(), 1u);
    EXPECT_TRUE(g_party.sent.empty());
}

TEST_F(GmHeroCommanderTest, MoreHeroesThanSlotsAndHeroesThePoolLacksAreSkipped) {
    for (u32 h = 1; h <= 8; ++h) g_party.heroes.push_back({h, HC_ME});
    GmHeroCommanderSync();  // the eighth is logged and left out
    EXPECT_EQ(GmContextGet()->heroCommands.Count(), 7u);
    EXPECT_EQ(GmHeroCommanderFindHero(8), nullptr);
    EXPECT_EQ(GmHeroCommanderFreeSlot(), 7u);
    EXPECT_EQ(GmHeroCommanderGetOrAdd(8), nullptr);  // no free slot
    // Orders move past a hero without an agent: logged, not announced.
    GmContextReset(GmContextGet());
    g_party = {};
    Join(5);
    Join(666);
    Join(6);
    g_party.heroes.erase(g_party.heroes.begin());
    GmHeroCommanderRemove(5);
    EXPECT_EQ(SlotOrder(666), std::make_pair(1u, 0));
    EXPECT_EQ(g_party.sent, (std::vector<std::pair<u32, u32>>{{0x10000182, 1006}}));
    // The context's reset empties the table.
    GmContextReset(GmContextGet());
    EXPECT_EQ(GmHeroCommanderFindSlot(0), nullptr);
    EXPECT_EQ(GmHeroCommanderFreeSlot(), 0u);
}

}  // namespace
