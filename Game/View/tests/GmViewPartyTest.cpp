/*
 * Checks the party labels that the view puts over other players' agents. The fixture replaces the
 * host's agent list, player lookup and party word with fixed answers, and each test then makes the
 * view and inspects the label frames found by agent. Host answers and instance type are therefore
 * set before MakeView.
 */
#include <gtest/gtest.h>

#include "Game/GmPartyMember.h"
#include "Game/Labels/AtApi.h"
#include "Game/Labels/AtParty.h"
#include "Game/View/tests/GmViewTestSupport.h"

namespace {

// Agents 50..53 belong to players 12 (a single member), 13 (three), 3 (the local player) and none.
u32 GmvpPlayerOf(u32 agent) {
    switch (agent) {
        case 50: return 12;
        case 51: return 13;
        case 52: return 3;
        default: return 0;
    }
}
u32 GmvpWord(u32 player) { return player == 12 ? 1 : 3; }

class GmViewPartyTest : public GmViewFixture {
protected:
    void SetUp() override {
        GmViewFixture::SetUp();
        m_host.queryAgents = [](u32, Array<u32>* ids) {
            for (const u32 a : {50u, 51u, 52u, 53u}) ids->Push(a);
        };
        m_host.agentPlayer = GmvpPlayerOf;
        m_host.playerPartyWord = GmvpWord;
        // Leads from a player back to the agent, matching GmvpPlayerOf for the labelled ones: 12 +
        // 38 = 50 and 13 + 38 = 51.
        AtPartySetAgentLookupForTest([](u32 player) { return player + 38; });
    }
    void TearDown() override {
        GmViewFixture::TearDown();
        // The lookup is global and would outlive this fixture, so it is put back to null for later
        // tests.
        AtPartySetAgentLookupForTest(nullptr);
    }
    u32 PartyLabel(u32 agent) const { return Child(GMVIEW_AGENT_PARTY + agent); }
};

// Word 1 alone gives white. Zero is no special case: it gets the same colour as 2 and 7.
TEST(GmViewPartyRecordTest, ColourFollowsTheRecordWord) {
    struct Row {
        u32 word, color;
    };
    const Row rows[] = {{0, 0xFF00FFFFu}, {1, 0xFFFFFFFFu}, {2, 0xFF00FFFFu}, {7, 0xFF00FFFFu}};
    for (const Row& r : rows) {
        const AtPartyRecord rec = GmViewPartyRecord(21, r.word);
        EXPECT_EQ(rec.player, 21u);
        EXPECT_EQ(rec.count, r.word);
        EXPECT_EQ(rec.color, r.color) << r.word;
    }
}

TEST_F(GmViewPartyTest, OutpostLabelsOtherPlayersWithTheirRecords) {
    MakeView();
    const u32 single = PartyLabel(50), group = PartyLabel(51);
    ASSERT_NE(single, 0u);
    ASSERT_NE(group, 0u);
    // A party word of 1 gives a member entry, while player 13's word of 3 gives an icon and a
    // count in its place.
    const u32 entry = FrameGetChild(single, AT_PARTY_CHILD_MEMBER);
    GmPartyMemberValues v{};
    ASSERT_TRUE(GmPartyMemberValuesForTest(entry, &v));
    EXPECT_EQ(v.player, 12u);
    EXPECT_EQ(v.color, 0xFFFFFFFFu);
    EXPECT_NE(FrameGetChild(group, AT_PARTY_CHILD_ICON), 0u);
    EXPECT_NE(FrameGetChild(group, AT_PARTY_CHILD_COUNT), 0u);
    EXPECT_EQ(FrameGetChild(group, AT_PARTY_CHILD_MEMBER), 0u);
    // The local player and an agent of no player get none.
    EXPECT_EQ(PartyLabel(52), 0u);
    EXPECT_EQ(PartyLabel(53), 0u);
}

TEST_F(GmViewPartyTest, CombatInstanceHasNoPartyLabels) {
    g_gmvt.instanceType = 1;
    MakeView();
    for (const u32 agent : {50u, 51u, 52u, 53u}) EXPECT_EQ(PartyLabel(agent), 0u) << agent;
}

}  // namespace
