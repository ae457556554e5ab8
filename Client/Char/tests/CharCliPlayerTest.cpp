// The player and NPC tables, the agent groups and set, agent names and player links from the local
// peer's messages.
#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Text/TextApi.h"

namespace charcli_player_test {

constexpr u32 PLAYER = 4, AGENT = 50;

class CharPlayerTest : public charpeer::CharPeerTest {
protected:
    CharCliSheet Sheet(u32 player) {
        return Read<CharCliSheet>([=, this] { return CharPlayerGrow(Ctx(), player).sheet; });
    }
    // An absent text comes back as an empty string, so a test can check for a missing name without
    // reading through it.
    std::u16string Name(u32 player, bool display) {
        return Read<std::u16string>([=, this] {
            const CharCliPlayer& p = CharPlayerGrow(Ctx(), player);
            const CharText& t = display ? p.displayName : p.name;
            return t.Present() ? std::u16string(t.Get()) : std::u16string();
        });
    }
};

TEST_F(CharPlayerTest, An89AfterAn88KeepsNoOldSheetWordAndMarksThePlayer) {
    Deliver({88, PLAYER, uptr(u"Ann\tB")});
    // A stray value in a word that message 89 doesn't fill. The whole sheet is compared below, so
    // it would show if 89 kept anything old.
    InTask([this] { CharPlayerGrow(Ctx(), PLAYER).sheet.words[7] = 99; });
    const u32 appearance = CharCliAppearancePack(3, 5) | 0x1;
    fakes.calls.clear();
    Deliver({89, PLAYER, AGENT, appearance, 6, 0x1, 0, uptr(u"Ann")});
    const CharCliSheet s = Sheet(PLAYER);
    // Word 3 is the packed appearance and word 5 the 5 packed into it. Word 4 is the sent 0x1 with
    // 0x8 added, the player's mark, and word 6 is the sent 6. Word 7 must have gone from 99 back
    // to 0.
    const CharCliSheet expected{{0, 0, 0, appearance, 0x9, 5, 6, 0}};
    EXPECT_EQ(0, std::memcmp(&expected, &s, sizeof s));
    // The service gets the agent, 50, with the same 5 and 6 that went into the sheet.
    EXPECT_EQ((std::vector<std::string>{"values167 50 5 6"}), fakes.calls);
    EXPECT_EQ(AGENT, Read<u32>([] { return CharCliGetPlayerAgentId(PLAYER); }));
    std::u16string display;
    // The display name is text 2729 with the player's name as its argument, so the expected value
    // is built the same way and doesn't depend on the wording.
    InTask([&] { display = TextMakeArgs(2729, TEXT_ARG_STR1, u"Ann", TEXT_ARG_END); });
    EXPECT_EQ(display, Name(PLAYER, true));
}

// A name with a control character still makes a display name: the character becomes a space.
TEST_F(CharPlayerTest, APlayerNameWithAControlCharacterIsShownSafely) {
    Deliver({88, PLAYER, uptr(u"Ann\tB")});
    std::u16string display;
    InTask([&] { display = TextMakeArgs(2729, TEXT_ARG_STR1, u"Ann B", TEXT_ARG_END); });
    EXPECT_EQ(display, Name(PLAYER, true));
    // The cleaning applies to the display name; the stored name keeps its tab as sent.
    EXPECT_EQ(u"Ann\tB", Name(PLAYER, false));
}

TEST_F(CharPlayerTest, APlayerWithoutAgentLeavesOnlyItsEntryAndNamesStayReadable) {
    Deliver({88, PLAYER, uptr(u"Bo")});
    Deliver({245, PLAYER, 7});
    fakes.calls.clear();
    Deliver({90, PLAYER});
    // The player never had an agent, so leaving has no team or view entry to tell about.
    EXPECT_TRUE(fakes.calls.empty());
    EXPECT_EQ(u"Bo", Name(PLAYER, false));
    EXPECT_FALSE(Name(PLAYER, true).empty());
    // Leaving resets the value 7 set by message 245, while both names stay readable for texts that
    // still mention the player.
    EXPECT_EQ(0u, Read<u32>([this] { return CharPlayerGrow(Ctx(), PLAYER).value; }));
    EXPECT_EQ((std::vector<u32>{PLAYER, 7}), HeardOf(UI_MSG_PLAYER_VALUE).at(0).words);
}

TEST_F(CharPlayerTest, APlayerWithAnAgentLeavesLikeARemovedAgent) {
    fakes.instanceType = 1;
    fakes.teams[3] = {21, 22};
    Deliver({89, PLAYER, AGENT, 0, 0, 0, 0, uptr(u"Cy")});
    Deliver({113, AGENT});
    Deliver({171, AGENT, 3, 1});
    Deliver({155, AGENT, 8});
    // Drops the calls made while the agent joined, so that what is left comes from message 90
    // alone.
    fakes.calls.clear();
    Deliver({90, PLAYER});
    // Both members of team 3 are told that agent 50 left, and the agent's pending view entry is
    // reset after that.
    EXPECT_EQ((std::vector<std::string>{"left 21 50", "left 22 50", "reset pending 50"}), fakes.calls);
    EXPECT_EQ(std::vector<u32>{AGENT}, HeardOf(UI_MSG_AGENT_SET_REMOVED).at(0).words);
    // The group record is gone, the look is back to 0, and the player's entry no longer points to
    // the agent.
    InTask([this] {
        EXPECT_EQ(0u, Ctx()->m_agentGroups.Count());
        EXPECT_EQ(0u, Ctx()->m_agentLooks[AGENT].modelValue);
        EXPECT_EQ(0u, CharPlayerGrow(Ctx(), PLAYER).agentId);
    });
}

// Message 62 (and 90 for a player's agent) clears the groups, look and agent set; 249 clears the
// per-agent containers; neither touches what the other owns.
TEST_F(CharPlayerTest, EachRemovalMessageClearsOnlyItsOwnRecords) {
    struct Case {
        const char* name;
        u32 code;
        // What the message should clear: the group, look and agent set, or the per-agent
        // containers, for which the attribute record stands in here.
        bool setCleared, containersCleared;
    };
    const Case cases[] = {
        {"agent removed", 62, true, false},
        {"player left", 90, true, false},
        {"containers", 249, false, true},
    };
    u32 i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new agent and player for each case, since each message leaves some records behind that
        // would disturb the next one.
        const u32 agent = AGENT + i, player = PLAYER + i;
        ++i;
        Deliver({89, player, agent, 0, 0, 0, 0, uptr(u"Cy")});
        Deliver({113, agent});
        Deliver({171, agent, 3, 1});
        Deliver({155, agent, 8});
        InTask([=] { ASSERT_TRUE(CharCliAttribSetCreate(agent, 5, 5)); });
        clitest::g_heard.clear();
        // Message 90 names the player, the other two name the agent.
        Deliver({c.code, c.code == 90 ? player : agent});
        EXPECT_EQ(c.setCleared ? 1u : 0u, HeardOf(UI_MSG_AGENT_SET_REMOVED).size());
        InTask([=, this] {
            CharCliContext* x = Ctx();
            EXPECT_EQ(c.setCleared, CharFind(x->m_agentGroups, agent) == nullptr);
            // The model value is 8 from message 155, and 249 must leave it alone.
            EXPECT_EQ(c.setCleared ? 0u : 8u, x->m_agentLooks[agent].modelValue);
            EXPECT_EQ(c.containersCleared, CharFind(x->m_attributes, agent) == nullptr);
        });
    }
}

// An agent the module never heard of only has its pending view entry reset.
TEST_F(CharPlayerTest, RemovingAnUnknownAgentOnlyResetsItsPendingViewEntry) {
    LogCapture log;
    fakes.calls.clear();
    Deliver({62, AGENT});
    EXPECT_EQ((std::vector<std::string>{"reset pending 50"}), fakes.calls);
    EXPECT_TRUE(HeardOf(UI_MSG_AGENT_SET_REMOVED).empty());
    EXPECT_EQ(u"", log.All());
}

TEST_F(CharPlayerTest, GroupsAndTheAgentSetTakeAnAgentOnce) {
    fakes.instanceType = 1;
    fakes.teams[3] = {21};
    Deliver({171, AGENT, 3, 1});
    // The agent already has a group, so the second message changes nothing: group 3 stays and no
    // second "joined" is sent.
    Deliver({171, AGENT, 4, 2});
    Deliver({113, AGENT});
    Deliver({113, AGENT});
    EXPECT_EQ((std::vector<std::string>{"joined 21 50"}), fakes.calls);
    EXPECT_EQ(1u, HeardOf(UI_MSG_AGENT_SET_ADDED).size());
    EXPECT_EQ(3u, Read<u32>([this] { return Ctx()->m_agentGroups[0].group; }));
    // Still one call afterwards: the group message for the second agent tells team 3 nothing.
    fakes.instanceType = 0;
    Deliver({171, AGENT + 1, 3, 1});  // outside a combat instance no team is told
    EXPECT_EQ(1u, fakes.calls.size());
}

TEST_F(CharPlayerTest, ANameIsBroadcastWhenItChangesForAGroupedAgent) {
    const char16_t* a = u"\x0101";
    const char16_t* b = u"\x0102";
    Deliver({171, AGENT, 3, 1});
    Deliver({156, AGENT, uptr(a)});
    Deliver({156, AGENT, uptr(a)});
    Deliver({156, AGENT, uptr(b)});
    Deliver({156, AGENT + 5, uptr(b)});  // no group record: kept, not told
    const auto heard = HeardOf(UI_MSG_AGENT_NAME);
    // The second message repeats the same text and is silent, so the first name and the change to
    // the other one make two broadcasts.
    ASSERT_EQ(2u, heard.size());
    EXPECT_EQ(std::vector<u32>{AGENT}, heard[0].words);
    EXPECT_TRUE(Read<bool>([this] { return Ctx()->m_agentLooks[AGENT + 5].customName.Present(); }));
}

TEST_F(CharPlayerTest, LeaderChangesMoveThePlayerBetweenLists) {
    Deliver({88, 2, uptr(u"L")});
    Deliver({88, 3, uptr(u"M")});
    Deliver({178, PLAYER, 2});
    Deliver({178, PLAYER, 2});  // the current leader: nothing
    Deliver({178, PLAYER, 3});
    Deliver({178, PLAYER, 0});  // leader 0 lists the player in entry 0
    // Three announcements for four messages: to leader 2, to leader 3 and to 0. The repeated
    // leader gives none.
    EXPECT_EQ((std::vector<u32>{PLAYER, PLAYER, PLAYER}),
              [&] {
                  std::vector<u32> v;
                  for (const auto& h : HeardOf(UI_MSG_PLAYER_LINK_CHANGED)) v.push_back(h.words.at(0));
                  return v;
              }());
    InTask([this] {
        // Each move takes the player off the former leader's list, so it stands in one list at a
        // time.
        EXPECT_EQ(0u, CharPlayerGrow(Ctx(), 2).linked.Count());
        EXPECT_EQ(0u, CharPlayerGrow(Ctx(), 3).linked.Count());
        EXPECT_EQ(1u, CharPlayerGrow(Ctx(), 0).linked.Count());
    });
    LogCapture log;
    // Player 9 was never announced, so it can't be a leader. The refusal has to come before the
    // player leaves its old list, or it would end up in none.
    DeliverRefused({178, PLAYER, 9});
    EXPECT_EQ(0u, Read<u32>([this] { return CharPlayerGrow(Ctx(), PLAYER).link; }));
    EXPECT_EQ(1u, Read<u32>([this] { return CharPlayerGrow(Ctx(), 0).linked.Count(); }));
    EXPECT_NE(std::u16string::npos, log.All().find(u"refused"));
}

TEST_F(CharPlayerTest, NpcEntriesTakeTheirSheetNameAndWords) {
    // The temporary vector lives until the Deliver call returns, so its address is good for the
    // whole delivery.
    Deliver({87, 6, 2, uptr(std::vector<u32>{7, 8}.data())});
    Deliver({86, 6, 1, 2, 3, 4, 5, 6, 7, uptr(u"\x0101")});
    InTask([this] {
        const CharCliNpc& n = Ctx()->m_npcs[6];
        // The first six values fill words 0 to 5, word 6 stays 0, and the seventh value goes to
        // word 7.
        const CharCliSheet expected{{1, 2, 3, 4, 5, 6, 0, 7}};
        EXPECT_EQ(0, std::memcmp(&expected, &n.sheet, sizeof expected));
        // Message 86 writes the entry anew, so the two words from message 87 are gone. To keep
        // words, 87 has to come after 86.
        EXPECT_EQ(0u, n.words.Count());
        EXPECT_EQ(std::u16string(u"\x0101"), n.name.Get());
    });
}

}  // namespace charcli_player_test
