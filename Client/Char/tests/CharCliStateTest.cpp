// The player record, the stats with their deferred refresh and gains, the visibility word and the
// stored values, from the local peer's messages.
#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Text/TextApi.h"

namespace charcli_state_test {

using clitest::Heard;

// The id given to MakeControlled. The expected call strings below spell it out as 40, so a change
// here must be made in them too.
constexpr u32 AGENT = 40;

class CharStateTest : public charpeer::CharPeerTest {
protected:
    // One slot follows the message number for each stat, in stat order, so 15 stats make 16 slots.
    void SetAll(std::vector<u32> stats) {
        std::vector<uptr> slots{234};
        for (u32 v : stats) slots.push_back(v);
        DeliverSlots(slots);
    }
    // Returns a copy taken inside Read, so a test compares a snapshot and not the live context.
    CharCliStat Stat(u32 i) {
        return Read<CharCliStat>([=, this] { return Ctx()->m_stats[i]; });
    }
    // The first word of each heard broadcast is the stat's index, so the result lists the changed
    // stats in broadcast order, repeats included.
    std::vector<u32> ChangedStats() {
        std::vector<u32> out;
        for (const Heard& h : HeardOf(UI_MSG_STAT_CHANGED)) out.push_back(h.words.at(0));
        return out;
    }
};

TEST_F(CharStateTest, TheFirstFillingIsSilentAndASecondBroadcastsOnlyTheChangedStat) {
    std::vector<u32> stats(15);
    for (u32 i = 0; i < 15; ++i) stats[i] = 100 + i;
    SetAll(stats);
    EXPECT_TRUE(ChangedStats().empty());
    // The silent filling still brings the reported value up to date: stat 4 was sent as 104.
    EXPECT_EQ(104u, Stat(4).reported);
    stats[6] = 7;
    SetAll(stats);
    // Stat 6 falls from 106 to 7; the other 14 are sent again with equal values and stay quiet.
    EXPECT_EQ(std::vector<u32>{6}, ChangedStats());
    EXPECT_EQ(7u, Stat(6).current);
}

TEST_F(CharStateTest, TwoDeltasBeforeTheRefreshGiveOneRefreshAndShowTheirGains) {
    MakeControlled(AGENT);
    fakes.calls.clear();
    // Holding the deferred calls back lets several deltas pile up before the refresh runs.
    fakes.deferCalls = true;
    Deliver({239, 0, 5});
    Deliver({239, 3, 2});
    Deliver({239, 3, 4});
    // The first delta queues the refresh, and the later ones find it already pending.
    EXPECT_EQ(1u, fakes.deferred.size());
    EXPECT_TRUE(ChangedStats().empty());
    EXPECT_EQ(0u, Stat(3).reported);
    InTask([&] { fakes.RunDeferred(); });
    EXPECT_EQ((std::vector<u32>{0, 3}), ChangedStats());
    EXPECT_EQ(6u, Stat(3).reported);
    // Gains are kept per delta and not summed per stat: stat 3 shows 2 and 4, though its reported
    // value is 6 and it is broadcast once. Stat 0 has a form of its own, without a kind.
    EXPECT_EQ((std::vector<std::string>{"gain 40 5", "gain 40 kind 1 2", "gain 40 kind 1 4"}), fakes.calls);
    EXPECT_EQ(0u, Read<u32>([this] { return Ctx()->m_statSyncPending; }));
}

TEST_F(CharStateTest, ANegativeDeltaChangesTheStatAndShowsNoGain) {
    MakeControlled(AGENT);
    fakes.calls.clear();
    // The delta is -3 as an unsigned word; added to 0 it wraps to 0xFFFFFFFD, which is what the
    // stat then holds.
    Deliver({239, 11, 0xFFFFFFFD});
    EXPECT_EQ(0xFFFFFFFDu, Stat(11).reported);
    EXPECT_EQ(std::vector<u32>{11}, ChangedStats());
    EXPECT_TRUE(fakes.calls.empty());
}

// A reset while the refresh waits clears the mark; the late refresh then does nothing.
TEST_F(CharStateTest, ARefreshAfterAResetDoesNothing) {
    fakes.deferCalls = true;
    Deliver({239, 2, 9});
    // The reset must come while the refresh is still queued; run the other way round, the refresh
    // would broadcast stat 2.
    InTask([] { CharCliOnGameDisconnect(); });
    InTask([&] { fakes.RunDeferred(); });
    EXPECT_TRUE(ChangedStats().empty());
    EXPECT_EQ(0u, Stat(2).current);
}

TEST_F(CharStateTest, Stat9PostsItsValueAndTierToTheChat) {
    struct Case {
        u32 value, tier;
    };
    // The values sit on both sides of the tier edges: 10 still gives 5 and 11 gives 10, 15 still
    // gives 10 and 16 gives 15. The 40 shows the tier staying at 15 further up.
    const Case cases[] = {{10, 5}, {11, 10}, {15, 10}, {16, 15}, {40, 15}};
    u32 previous = 0;
    for (const Case& c : cases) {
        fakes.posted.clear();
        // Message 239 carries a difference, not a value, so the steps sent are 10, 1, 4, 1 and 24.
        Deliver({239, 9, c.value - previous});
        previous = c.value;
        std::u16string expected;
        // Building the expected text through the same call ties the test to the text id and its
        // arguments, not to the wording.
        InTask([&] { expected = TextMakeArgs(84410, TEXT_ARG_NUM1, c.value, TEXT_ARG_NUM2, c.tier, TEXT_ARG_END); });
        ASSERT_EQ(1u, fakes.posted.size()) << c.value;
        EXPECT_EQ(10u, fakes.posted[0].first);
        EXPECT_EQ(expected, fakes.posted[0].second) << c.value;
    }
    fakes.posted.clear();
    // The neighbouring stat changes too but posts nothing.
    Deliver({239, 8, 1});
    EXPECT_TRUE(fakes.posted.empty());
}

TEST_F(CharStateTest, TheVisibilityMaskReplacesItsBitsAndTheRestAreAdded) {
    Deliver({240, 0x3, 0xFFFFFFFF});
    // The mask 0x4 clears nothing in 0x3, and adding 0x5 gives 0x7. Bit 1 survives although the
    // new value lacks it, since it lies outside the mask.
    Deliver({240, 0x5, 0x4});
    EXPECT_EQ(0x7u, Read<u32>([] { return CharCliGetVisibilityFlags(); }));
    // The second broadcast carries 0x4 and then the whole resulting word, not the value that was
    // sent.
    EXPECT_EQ((std::vector<u32>{0x4, 0x7}), HeardOf(UI_MSG_VISIBILITY_FLAGS).at(1).words);
}

TEST_F(CharStateTest, ThePlayerRecordIsMadeOnceAndThenChanged) {
    Deliver({49, uptr(u"Ann"), 1, 2, 3, 4, 5, 6});
    Deliver({50, uptr(u"Bo")});
    Deliver({51, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(1u, HeardOf(UI_MSG_PLAYER_RECORD_CREATED).size());
    EXPECT_EQ(1u, HeardOf(UI_MSG_PLAYER_RECORD_NAME).size());
    EXPECT_EQ(1u, HeardOf(UI_MSG_PLAYER_RECORD_VALUES).size());
    InTask([this] {
        const CharCliInfo* info = Ctx()->m_charInfo;
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(std::u16string(u"Bo"), info->name.Get());
        // The six values become 11 to 16 while the name from message 50 stays, so each message
        // changes only its own part of the record.
        for (u32 i = 0; i < 6; ++i) EXPECT_EQ(11 + i, info->values[i]);
    });
}

TEST_F(CharStateTest, StoredValuesAndTheirMessages) {
    Deliver({112, 7});
    Deliver({253, 8, 9});
    Deliver({185});
    Deliver({91, 2});
    Deliver({243, 0x55});
    Deliver({237, 33});
    EXPECT_EQ((std::vector<u32>{7}), HeardOf(UI_MSG_PARTY_VALUE).at(0).words);
    EXPECT_EQ((std::vector<u32>{8, 9}), HeardOf(UI_MSG_EFFECT_VALUES).at(0).words);
    // Message 185 has no arguments; the three words are supplied on the client side.
    EXPECT_EQ((std::vector<u32>{0, 0, 1}), HeardOf(UI_MSG_ACCOUNT_TIMER_WARNING).at(0).words);
    EXPECT_EQ(1u, HeardOf(UI_MSG_STAT_COUNTER_11).size());
    InTask([this] {
        EXPECT_EQ(2u, Ctx()->m_flags);
        EXPECT_EQ(0x55u, Ctx()->m_controlledGroup);
        EXPECT_EQ(33u, Ctx()->m_factionCounters[2]);
    });
}

TEST_F(CharStateTest, StartOfPlayForgetsTheLastReportedPosition) {
    // A finite position is planted first, so the infinite x found below can only come from message
    // 172.
    InTask([this] { Ctx()->m_lastPos = CharCliPosition{1, 2, 3, 0}; });
    Deliver({172});
    EXPECT_EQ(1u, HeardOf(UI_MSG_AGENT_INIT_REPORTING).size());
    EXPECT_TRUE(Read<bool>([this] { return std::isinf(Ctx()->m_lastPos.x); }));
}

TEST_F(CharStateTest, AnInvalidCodedNameIsKeptAbsent) {
    LogCapture log;
    const char16_t bad[] = {5, 0};  // no id segment
    Deliver({176, uptr(bad)});
    EXPECT_FALSE(Read<bool>([this] { return Ctx()->m_charName.Present(); }));
    // An error from the server: level 2, as every such line.
    EXPECT_NE(std::u16string::npos, log.All().find(u"2 Invalid coded string received from server"));
    Deliver({52, uptr(bad)});
    // The announcement is still broadcast, but with a null argument in place of the bad text.
    EXPECT_TRUE(HeardOf(UI_MSG_ANNOUNCEMENT).at(0).null);
}

// An empty `before` means that the case starts without a player record; `refused` is the message
// that must be turned down.
struct StateRefusedCase {
    std::vector<uptr> before;
    std::vector<uptr> refused;
};

class CharStateRefusalTest : public CharStateTest, public testing::WithParamInterface<int> {};

TEST_P(CharStateRefusalTest, IsRefusedAndChangesNothing) {
    // In order: a second creation, a name without a record, values without a record, and stat
    // index 15, one past the last valid index 14.
    static const StateRefusedCase cases[] = {
        {{49, uptr(u"Ann"), 1, 2, 3, 4, 5, 6}, {49, uptr(u"Cy"), 9, 9, 9, 9, 9, 9}},
        {{}, {50, uptr(u"Cy")}},
        {{}, {51, 9, 9, 9, 9, 9, 9}},
        {{}, {239, 15, 1}},
    };
    const StateRefusedCase& c = cases[GetParam()];
    if (!c.before.empty()) DeliverSlots(c.before);
    // The creation in the first case has already been broadcast, so the list is emptied to leave
    // only what the refused message causes.
    clitest::g_heard.clear();
    LogCapture log;
    ASSERT_TRUE(server.SendSlots(c.refused.data(), u32(c.refused.size())));
    server.Send({12});
    ExpectBroken();
    EXPECT_TRUE(clitest::g_heard.empty());
    EXPECT_NE(std::u16string::npos, log.All().find(u"refused"));
    InTask([&] {
        const CharCliInfo* info = Ctx()->m_charInfo;
        // Only the first case has a record, and it must still hold Ann and 1, not Cy and 9.
        EXPECT_EQ(c.before.empty(), info == nullptr);
        if (info) {
            EXPECT_EQ(std::u16string(u"Ann"), info->name.Get());
            EXPECT_EQ(1u, info->values[0]);
        }
        // A refused delta must not leave a refresh marked as pending.
        EXPECT_EQ(0u, Ctx()->m_statSyncPending);
    });
}
// The range excludes its end, giving indices 0 to 3. A new row in the case table is not run until
// this bound is raised.
INSTANTIATE_TEST_SUITE_P(StateCases, CharStateRefusalTest, testing::Range(0, 4));

}  // namespace charcli_state_test
