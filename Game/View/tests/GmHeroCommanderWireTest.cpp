// The hero command table over the party, character and mission modules fed by the local peer's game
// server on 127.0.0.1: heroes join and leave the own party through its messages, the hero pool knows
// their agents, the placement preferences say which ally windows are shown; and the call key's test
// while observing.
#include "Client/tests/MsCliInstanceFixture.h"
#include "Engine/Agent/AgApi.h"
#include "Game/GmKeys.h"
#include "Game/View/GmApi.h"
#include "Game/View/GmContext.h"
#include "Game/View/GmHeroCommander.h"
#include "Os/EvtInput.h"
#include "Os/PrApi.h"

namespace gmhero_wire_test {

constexpr u32 HCW_PARTY = 7;
constexpr u32 HCW_ME = 1, HCW_OTHER = 2;
constexpr u32 HCW_ORDER_CHANGED = 0x10000182, HCW_OPEN_ALLY = 0x10000196;

class GmHeroCommanderWireTest : public msinst::Fixture {
protected:
    std::map<u32, u32> PayloadWords() override {
        std::map<u32, u32> words = msinst::Fixture::PayloadWords();
        words[HCW_ORDER_CHANGED] = clitest::PAYLOAD_IS_VALUE;
        words[HCW_OPEN_ALLY] = clitest::PAYLOAD_IS_VALUE;
        return words;
    }
    void SetUp() override {
        // The character module's handlers: the hero pool comes from its messages.
        AgPropRegister();
        AgMsgRegister();
        CharMsgRegister();
        msinst::Fixture::SetUp();
        Do([] {
            PrSetServices(nullptr);
            PrStartup();
            GmHeroCommanderSetWorldForTest(nullptr);
            GmContextCreate();
        });
        Enter(2, 0);  // player 1 in a town
        // The own party: player 1, then player 2.
        Deliver({464, HCW_PARTY});
        for (u32 n : {HCW_ME, HCW_OTHER}) Deliver({457, HCW_PARTY, n, 2});
        Deliver({465, HCW_PARTY});
        Deliver({432, HCW_PARTY, 1});
    }
    void TearDown() override {
        Do([] {
            for (u32 slot = 50; slot <= 52; ++slot) PrSetWindowShown(slot, false);
            GmContextsDestroy();
        });
        msinst::Fixture::TearDown();
        CharMsgUnregister();
        AgMsgUnregister();
    }
    static u32 AgentOf(u32 hero) { return 1000 + hero; }
    // A hero of the pool with its agent, listed in the own party under its owner.
    void Joins(u32 hero, u32 owner, bool add = true) {
        Deliver({115, hero, 12, 1, 2, 0xC, 0xD, 5, 0});
        Deliver({114, hero, AgentOf(hero), 500 + hero, 1});
        Deliver({448, HCW_PARTY, owner, AgentOf(hero), hero, 0});
        // The game view adds the local player's heroes as the party announces them.
        if (add) Do([hero] { GmHeroCommanderAdd(hero); });
    }
    void Leaves(u32 hero) {
        Deliver({449, HCW_PARTY, HCW_ME, AgentOf(hero)});
        Do([hero] { GmHeroCommanderRemove(hero); });
    }
    std::pair<u32, i32> SlotOrder(u32 hero) {
        return Ctx([hero] {
            const GmHeroCommandEntry* e = GmHeroCommanderFindHero(hero);
            return e ? std::make_pair(e->slot, e->order) : std::make_pair(99u, -99);
        });
    }
    std::vector<u32> Heard(u32 code) {
        std::vector<u32> out;
        for (const clitest::Heard& h : HeardOf(code)) out.push_back(h.words.at(0));
        return out;
    }
};

TEST_F(GmHeroCommanderWireTest, SlotsStayWhileOrdersMoveUpAndASyncBringsShownWindowsBack) {
    Joins(40, HCW_ME);
    Joins(12, HCW_ME);
    Joins(25, HCW_ME);
    Joins(50, HCW_OTHER, false);
    EXPECT_EQ(SlotOrder(40), std::make_pair(0u, 0));
    EXPECT_EQ(SlotOrder(12), std::make_pair(1u, 1));
    EXPECT_EQ(SlotOrder(25), std::make_pair(2u, 2));
    // Another player's hero is no hero of ours.
    EXPECT_EQ(Ctx([] { return GmHeroCommanderAdd(50) == nullptr; }), true);
    clitest::g_heard.clear();
    Leaves(12);
    EXPECT_EQ(SlotOrder(25), std::make_pair(2u, 1));
    EXPECT_EQ(Heard(HCW_ORDER_CHANGED), (std::vector<u32>{AgentOf(25)}));
    Joins(7, HCW_ME);
    EXPECT_EQ(SlotOrder(7), std::make_pair(1u, 2));
    // A party change with the same heroes: the slots stay, and the windows marked shown (slots 0 and 2)
    // are asked to open again.
    clitest::g_heard.clear();
    Do([] {
        PrSetWindowShown(50, true);
        PrSetWindowShown(52, true);
        GmHeroCommanderSync();
    });
    EXPECT_EQ(SlotOrder(40), std::make_pair(0u, 0));
    EXPECT_EQ(SlotOrder(7), std::make_pair(1u, 2));
    EXPECT_EQ(SlotOrder(25), std::make_pair(2u, 1));
    EXPECT_EQ(SlotOrder(50), std::make_pair(99u, -99));
    EXPECT_EQ(Heard(HCW_OPEN_ALLY), (std::vector<u32>{40, 25}));
}

TEST_F(GmHeroCommanderWireTest, TheCallKeyCountsOnlyWhileNotObserving) {
    constexpr u32 KEY = 30;
    Do([] {
        u32 map[FRAME_KEY_MAP_COUNT] = {};
        map[KEY] = 148;
        FrameSetKeyMap(FRAME_KEY_MAP_COUNT, map);
        // The key held, as the window's input delivers it.
        const u32 down[3] = {KEY, 0, 0};
        EvtInputStateUpdate(20, sizeof down, down);
    });
    EXPECT_TRUE(Ctx([] { return GmModifierKeyHeld(148); }));
    EXPECT_FALSE(Ctx([] { return GmModifierKeyHeld(149); }));
    Enter(2, 0, 1);
    EXPECT_FALSE(Ctx([] { return GmModifierKeyHeld(148); }));
    Do([] {
        const u32 up[3] = {KEY, 0, 0};
        EvtInputStateUpdate(21, sizeof up, up);
    });
}

}  // namespace gmhero_wire_test
