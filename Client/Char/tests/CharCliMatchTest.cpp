// Morale, the observer's ranking of groups in the server view's timer queue, the score series and
// the linked-player lists; and the attribute and profession messages that reach E3's container.
#include <algorithm>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"

namespace charcli_match_test {

using clitest::Heard;

EXE_TEST_DATA_DIR_ENVIRONMENT();

// The ranking as the subscriber saw it.
std::vector<std::vector<u32>> g_rankings;
// Messages other than the teams broadcast go on to FrameDefaultProc. For the teams broadcast the
// value is a pointer to a record, so the group list is copied out here and the tests can compare
// it after the broadcast is over.
u32 TeamsRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code != UI_MSG_OBSERVER_TEAMS) return FrameDefaultProc(msg, value, out);
    const auto* m = reinterpret_cast<const CharCliObserverTeamsMsg*>(value);
    g_rankings.emplace_back(m->groups, m->groups + m->count);
    return 0;
}

constexpr u32 G1 = 0x100, G2 = 0x200, G3 = 0x300;

// Player puts characters on the map, Ticks moves the server's and the client's time, and
// g_rankings and Scores show the result. The ranking tells which updates ran and in what order the
// groups came; the scores are read straight from the observer's state.
class CharMatchTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        // The list is a global shared by the tests of this file, and they check its size and first
        // entry, so it has to start empty each time.
        g_rankings.clear();
        InTask([this] {
            const AgServices map = fakes.MapServices();
            AgSetServices(&map);
            // The map is a square of 20000 units; the positions used below, up to 19000, lie
            // inside it.
            const f32 bounds[4] = {0, 0, 20000, 20000};
            AgSetWorldBounds(bounds);
            FrameSubscribe(FrameCreate(0, 0, 0, TeamsRecorder, 0, nullptr), UI_MSG_OBSERVER_TEAMS);
        });
    }
    // Player `number`'s character in `group` at (x, y).
    void Player(u32 number, u32 agent, u32 group, f32 x, f32 y) {
        InTask([=] { CharPlayerGrow(CharCliGetContext(), number).agentId = agent; });
        AgCreate a;
        a.id = agent;
        // The player number sits in the low part of typeData: player 3 gives 0x30000003. It must
        // be the same number whose player record took the agent id above.
        a.typeData = 0x30000000 + number;
        a.group = group;
        a.x = x;
        a.y = y;
        const std::vector<u32> words = a.Words();
        DeliverSlots(std::vector<uptr>(words.begin(), words.end()));
        InTask([] { AgAdvanceTime(0); });
    }
    // The server's clock moves on by `ms` in ticks of at most a second, the client following.
    void Ticks(u32 ms) {
        // Splits the time into steps of at most 1000 ms: 5100 becomes five steps of 1000 and one
        // of 100, and 0 sends nothing. In each step the server's message goes first and the local
        // agent time moves by the same amount after it.
        while (ms) {
            const u32 step = std::min<u32>(ms, 1000);
            Deliver({31, step});
            InTask([step] { AgAdvanceTime(i32(step)); });
            ms -= step;
        }
    }
    // Keyed by group, so a comparison doesn't depend on the order in which the observer keeps its
    // groups. The ranking order is checked through g_rankings instead.
    std::map<u32, f32> Scores() {
        std::map<u32, f32> s;
        InTask([&] {
            for (const CharCliObserverGroup& g : CharCliGetContext()->m_observer.groups) s[g.group] = g.score;
        });
        return s;
    }
};

TEST_F(CharMatchTest, MoraleOfAnUnreportedAgentReadsZeroAndTheMessageMakesTheRecord) {
    EXPECT_EQ(0u, Read<u32>([] { return CharCliMoraleGet(5); }));
    Deliver({157, 5, 80});
    Deliver({157, 5, 90});
    // Forty more agents, each with its own id as its value, so a record mixed up while the table
    // grows would show as a wrong number for agent 5 or 139.
    for (u32 agent = 100; agent < 140; ++agent) Deliver({157, agent, agent});  // the table grows
    EXPECT_EQ(90u, Read<u32>([] { return CharCliMoraleGet(5); }));
    EXPECT_EQ(139u, Read<u32>([] { return CharCliMoraleGet(139); }));
    EXPECT_EQ(0u, Read<u32>([] { return CharCliMoraleGet(6); }));
    // Index 1 is the second broadcast: the repeated message for agent 5 is announced again with
    // the new value, not merged with the first.
    EXPECT_EQ((std::vector<u32>{5, 90}), HeardOf(UI_MSG_MORALE).at(1).words);
    // A disconnect drops the records, so agent 5 reads 0 like an agent never reported, and the
    // next message has to make its record afresh.
    InTask([] { CharCliOnGameDisconnect(); });
    EXPECT_EQ(0u, Read<u32>([] { return CharCliMoraleGet(5); }));
    Deliver({157, 5, 1});
    EXPECT_EQ(1u, Read<u32>([] { return CharCliMoraleGet(5); }));
}

TEST_F(CharMatchTest, TheObservedAgentsGroupScoresItAndItsNeighboursByDistance) {
    Player(1, 10, G1, 5000, 5000);  // observed
    Player(2, 11, G1, 6000, 5000);  // 1000 units: 1
    Player(3, 12, G1, 5000, 6250);  // 1250 units: still 1
    Player(4, 13, G1, 6500, 5000);  // 1500 units: 0.5
    Player(5, 20, G2, 8000, 5000);  // 3000 units: 0.25
    Player(6, 21, G2, 5000, 9000);  // 4000 units: 0.25
    Player(7, 30, 0, 5000, 5000);   // no group: not ranked
    InTask([] { CharCliObserveAgent(10); });
    // G1 is 100 for the observed agent plus 1, 1 and 0.5 for its three neighbours, which makes
    // 102.5. G2 is 0.25 twice. The character in group 0 adds no entry to the map.
    EXPECT_EQ((std::map<u32, f32>{{G1, 102.5f}, {G2, 0.5f}}), Scores());
    // The observation itself sends a ranking; no time has passed yet.
    ASSERT_EQ(1u, g_rankings.size());
    EXPECT_EQ((std::vector<u32>{G1, G2}), g_rankings[0]);
    EXPECT_EQ("controlled 10", fakes.calls.back());
    // The selected agent counts 100 too.
    fakes.selectedAgent = 21;
    InTask([] { CharCliObserverUpdate(); });
    // 100 for the selected agent 21 plus 0.25 for agent 20. The 100 takes the place of agent 21's
    // own 0.25; added on top of it, the sum would be 100.5. G1 stays ahead with its higher score.
    EXPECT_EQ(100.25f, Scores()[G2]);
    EXPECT_EQ((std::vector<u32>{G1, G2}), g_rankings.back());
}

TEST_F(CharMatchTest, EqualScoresRankInGroupOrderAndTheUpdatesRunEveryFiveSeconds) {
    // The groups arrive as G3, G1, G2, so the expected G1, G2, G3 can't come from the order of
    // creation. The nearest character, G1's, is 10000 units from the marker set below.
    Player(1, 10, G3, 100, 100);
    Player(2, 11, G1, 9000, 9000);
    Player(3, 12, G2, 9000, 100);
    // Three entries make index 2 valid. A marker's id equals its index, and a nonzero id is what
    // marks the entry as in use.
    InTask([] { CharCliGetContext()->m_markers.SetCount(3); });
    InTask([] {
        CharCliMarker& m = CharCliGetContext()->m_markers[2];
        m.id = 2;
        m.x = 9000;
        m.y = 19000;
    });
    InTask([] { CharCliObserveMarker(2); });
    EXPECT_EQ((std::vector<u32>{2}), fakes.followed);
    ASSERT_EQ(1u, g_rankings.size());
    EXPECT_EQ((std::vector<u32>{G1, G2, G3}), g_rankings[0]);
    // 4900 ms stay short of the first period. The next 200 reach 5100 and pass 5000, which gives
    // the second ranking; 5000 more reach 10100 and pass 10000, which gives the third.
    Ticks(4900);
    EXPECT_EQ(1u, g_rankings.size());
    Ticks(200);
    EXPECT_EQ(2u, g_rankings.size());
    Ticks(5000);
    EXPECT_EQ(3u, g_rankings.size());
    // Nobody has moved, so a later update must give the same order; ties may not change places
    // from one update to the next.
    EXPECT_EQ(g_rankings[0], g_rankings[2]);
}

TEST_F(CharMatchTest, WithNothingWatchedTheUpdatesStopUntilTheNextObservation) {
    Player(1, 10, G1, 100, 100);
    InTask([] { CharCliObserveAgent(10); });
    Ticks(5100);
    EXPECT_EQ(2u, g_rankings.size());
    // Agent 0 ends the observation. It sends no ranking itself, and the 15000 ms that follow would
    // have held three updates.
    InTask([] { CharCliObserveAgent(0); });
    Ticks(15000);
    EXPECT_EQ(2u, g_rankings.size());
    // Observing again ranks at once, which makes three, and the 5100 ms after it add exactly one
    // more. An old timer still running beside the new one would show here as an extra ranking.
    InTask([] { CharCliObserveAgent(10); });
    EXPECT_EQ(3u, g_rankings.size());
    Ticks(5100);
    EXPECT_EQ(4u, g_rankings.size());
}

TEST_F(CharMatchTest, AMarkerNotInUseCountsAsNoMarker) {
    Player(1, 10, G1, 100, 100);
    // Two entries exist and entry 1 is in use, so marker 5 lies past the end of the table while
    // marker 1 can be watched further down.
    InTask([] { CharCliGetContext()->m_markers.SetCount(2); });
    InTask([] { CharCliGetContext()->m_markers[1].id = 1; });
    struct Case {
        u32 marker;
        const char16_t* line;
    };
    const std::vector<Case> cases = {
        {5, u"1 CharCliObserveMarker (marker 5): Marker not in use\n"},  // past the table
        {0, u""},                                                        // none
    };
    for (const Case& k : cases) {
        // Made anew for each case, so a line logged for one marker can't be counted for the next.
        LogCapture log;
        InTask([=] { CharCliObserveMarker(k.marker); });
        EXPECT_EQ(k.line, log.All());
        // Longer than one period: a refused marker must not leave an update running that ranks or
        // follows later.
        Ticks(5100);
        EXPECT_TRUE(g_rankings.empty());
        EXPECT_TRUE(fakes.followed.empty());
    }
    // The marker cleared while watched: the next update stops.
    InTask([] { CharCliObserveMarker(1); });
    EXPECT_EQ(1u, g_rankings.size());
    // An id of 0 puts the entry out of use while the observer still holds marker 1.
    InTask([] { CharCliGetContext()->m_markers[1].id = 0; });
    LogCapture log;
    Ticks(10000);
    EXPECT_EQ(1u, g_rankings.size());
    // The 10000 ms would hold two updates, yet the log has one line: the first update finds the
    // marker gone, reports it and stops the series.
    EXPECT_EQ(u"1 CharCliObserverUpdate (marker 1): Marker not in use\n", log.All());
}

TEST_F(CharMatchTest, ScoreSeriesAreReplacedAndAppendedByMask) {
    const std::vector<u32> words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Two samples for mask 5, which is series 0 and 2, at three words a sample: 2 * 2 * 3 = 12
    // words.
    ASSERT_TRUE(Read<bool>([&] { return CharCliScoresReplace(2, 5, 12, words.data()); }));
    const auto column = [](u32 series, u32 word) {
        std::vector<u32> out;
        InTask([&] {
            Array<u32> a(8);
            CharCliScoresGetColumn(series, word, &a);
            out.assign(a.begin(), a.end());
        });
        return out;
    };
    // The words run series by series, then sample by sample. Series 0 holds {1, 2, 3} and {4, 5,
    // 6}, so its word 0 reads 1 and 4; series 2 holds {7, 8, 9} and {10, 11, 12}, so its word 2
    // reads 9 and 12.
    EXPECT_EQ((std::vector<u32>{1, 4}), column(0, 0));
    EXPECT_EQ((std::vector<u32>{9, 12}), column(2, 2));
    EXPECT_TRUE(column(1, 0).empty());
    const u32 sample[3] = {20, 21, 22};
    // An append names the index of the new sample, which must equal the present count, here 2.
    // Mask 1 is series 0 alone, so three words are enough.
    ASSERT_TRUE(Read<bool>([&] { return CharCliScoresAppend(2, 1, 3, sample); }));
    EXPECT_EQ((std::vector<u32>{1, 4, 20}), column(0, 0));
    // A series outside the mask gets no filler and stays at two samples, while the shared sample
    // count goes up to 3. A series can therefore be shorter than sampleCount.
    EXPECT_EQ(2u, column(2, 0).size());
    EXPECT_EQ(3u, Read<u32>([] { return CharCliGetContext()->m_scores.sampleCount; }));
}

TEST_F(CharMatchTest, ScoreWordsThatDoNotFitAreReportedAndChangeNothing) {
    const std::vector<u32> words(12, 7);
    ASSERT_TRUE(Read<bool>([&] { return CharCliScoresReplace(2, 5, 12, words.data()); }));
    struct Case {
        const char* what;
        bool append;
        // For a replace, `a` is the number of samples; for an append it is the index of the new
        // sample.
        u32 a, mask, count;
    };
    // Two samples of two series need exactly 12 words, so 11 and 13 both fail. The case past the
    // limit has an empty mask and no words, so its word count fits and the limit alone can refuse
    // it. The last append offers six words where one series takes three.
    const std::vector<Case> cases = {
        {"replace with a word short", false, 2, 5, 11},
        {"replace with a word over", false, 2, 5, 12 + 1},
        {"replace past the sample limit", false, CHAR_SCORE_SAMPLES_LIMIT + 1, 0, 0},
        {"append at another index", true, 3, 1, 3},
        {"append with words for two series", true, 2, 1, 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_FALSE(Read<bool>([&] {
            return k.append ? CharCliScoresAppend(k.a, k.mask, k.count, words.data())
                            : CharCliScoresReplace(k.a, k.mask, k.count, words.data());
        }));
        EXPECT_EQ(2u, Read<u32>([] { return CharCliGetContext()->m_scores.sampleCount; }));
        // Mask 5 reaches up to series 2, so the array has three entries, the empty series 1 among
        // them.
        EXPECT_EQ(3u, Read<u32>([] { return CharCliGetContext()->m_scores.series.Count(); }));
    }
}

TEST_F(CharMatchTest, SeriesAreListedPastTheEmptyOnesAndTheListEndsAtZero) {
    InTask([&] {
        // Mask 0b1010 is series 1 and 3: 3 samples * 2 series * 3 words = 18. A failed ASSERT in
        // here leaves the lambda, not the test.
        ASSERT_TRUE(CharCliScoresReplace(3, 0b1010, 18, std::vector<u32>(18, 1).data()));
        // The cursor starts at 0 and is moved on by each call, so the calls depend on their order.
        // Series 0 and 2 are empty and are passed over.
        u32 cursor = 0;
        EXPECT_EQ(1u, CharCliScoresEnumSeries(&cursor));
        EXPECT_EQ(3u, CharCliScoresEnumSeries(&cursor));
        EXPECT_EQ(0u, CharCliScoresEnumSeries(&cursor));
    });
}

TEST_F(CharMatchTest, LinksAreAnnouncedPerLinkedPlayerAndRemovedByTheLastOne) {
    InTask([] {
        CharCliPlayer& e = CharPlayerGrow(CharCliGetContext(), 4);
        for (u32 p : {5u, 6u, 7u, 8u}) CharCliPlayerLinkAdd(e, p);
        CharCliPlayerLinkRemove(e, 6);
        CharCliPlayerLinkRemove(e, 9);  // not linked: nothing
        // Removal moves the last entry into the gap: {5, 6, 7, 8} without 6 becomes {5, 8, 7}. The
        // order of the list is therefore not the order of linking.
        EXPECT_EQ((std::vector<u32>{5, 8, 7}), std::vector<u32>(e.linked.begin(), e.linked.end()));
        CharCliPlayerLinkSet(e, 4, 33);
        EXPECT_EQ(4u, e.linkNumber);
        EXPECT_EQ(33u, e.linkValue);
    });
    // Three broadcasts in all, one per linked player in list order, come from setting the link.
    // Adding and removing players announce nothing here.
    const std::vector<Heard> expected = {{UI_MSG_PLAYER_LINK_CHANGED, false, {5}},
                                         {UI_MSG_PLAYER_LINK_CHANGED, false, {8}},
                                         {UI_MSG_PLAYER_LINK_CHANGED, false, {7}}};
    EXPECT_EQ(expected, TakeHeard());
}

// ---- The attribute and profession messages ------------------------------------------------------

constexpr u32 AGENT = 40;

// Each test starts with an agent of primary profession 1 and no second one, whose attribute record
// has 100 unspent points.
class CharAttribMsgTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        Deliver({184, AGENT, 1, 0, 0});
        Deliver({56, AGENT, 100, 300});
    }
    // Copies the entry while in the task, so the result stays valid after it. The agent must have
    // an entry for the id, as the pointer is dereferenced without a check.
    CharCliAttribute Entry(u32 id) {
        return Read<CharCliAttribute>([=] { return *CharCliAttribGet(AGENT, id); });
    }
    u32 Unspent() {
        return Read<u32>([] { return CharCliAttribGetUnspent(AGENT); });
    }
    // The first attribute of the profession that isn't its primary one, or 0 if there is none. The
    // enumeration ends by giving an id of CONST_ATTRIB_COUNT or more.
    static u32 Own(u32 profession) {
        u32 cursor = 0;
        for (u32 id = ConstAttribNextOfProfession(profession, &cursor); id < CONST_ATTRIB_COUNT;
             id = ConstAttribNextOfProfession(profession, &cursor))
            if (!ConstAttribGet(id)->primary) return id;
        return 0;
    }
};

TEST_F(CharAttribMsgTest, TheFullListSplitsItsWordsInThirdsAndDropsARemainder) {
    // Seven words make thirds of two: ids {2, 3}, base ranks {5, 6}, ranks {7, 8}. The seventh
    // word, 99, is left over and ignored.
    const std::vector<u32> words = {2, 3, 5, 6, 7, 8, 99};
    DeliverSlots({59, AGENT, words.size(), uptr(words.data())});
    EXPECT_EQ(5u, Entry(2).baseRank);
    EXPECT_EQ(7u, Entry(2).rank);
    EXPECT_EQ(6u, Entry(3).baseRank);
    EXPECT_EQ(8u, Entry(3).rank);
}

TEST_F(CharAttribMsgTest, RaisedPointsStayDeductedUntilTheServerConfirms) {
    const u32 own = Own(1);
    Deliver({60, AGENT, own, 0, 0});
    ASSERT_EQ(0u, Read<u32>([=] { return CharCliAttribRaise(AGENT, own); }));
    // The cost is measured, not written down, so the test doesn't depend on the price of a rank.
    const u32 cost = 100 - Unspent();
    ASSERT_NE(0u, cost);
    // The server's figure of 100 doesn't yet include the raise, so the pending cost is taken off
    // it again and the player doesn't see the points come back.
    Deliver({57, AGENT, 100});
    EXPECT_EQ(100 - cost, Unspent());
    // The 0 names the oldest pending change. Once that is settled nothing is deducted any more,
    // and the server's last figure, 100, shows in full.
    Deliver({55, AGENT, 0});
    EXPECT_EQ(100u, Unspent());
}

TEST_F(CharAttribMsgTest, TheFullListUndoesEachPendingChangeBeforeItsValues) {
    const u32 own = Own(1);
    Deliver({60, AGENT, own, 0, 0});
    InTask([=] {
        ASSERT_EQ(0u, CharCliAttribRaise(AGENT, own));
        ASSERT_EQ(0u, CharCliAttribRaise(AGENT, own));
    });
    // Drops what the two raises themselves broadcast, so that index 0 is the first message caused
    // by the list.
    clitest::g_heard.clear();
    const std::vector<u32> words = {own, 4, 4};
    DeliverSlots({59, AGENT, words.size(), uptr(words.data())});
    const std::vector<Heard> heard = TakeHeard();
    ASSERT_GE(heard.size(), 3u);
    // Two pending raises give two point messages, one for each undo, and then the list's own value
    // is announced. Values written first would be altered by the undoing.
    EXPECT_EQ(UI_MSG_ATTRIBUTE_POINTS, heard[0].code);
    EXPECT_EQ(UI_MSG_ATTRIBUTE_POINTS, heard[1].code);
    EXPECT_EQ(UI_MSG_ATTRIBUTE_CHANGED, heard[2].code);
    EXPECT_EQ(4u, Entry(own).baseRank);
}

TEST_F(CharAttribMsgTest, NewProfessionsRefreshTheShownAttributes) {
    const auto shown = [] {
        std::vector<u32> ids;
        InTask([&] {
            u32 cursor = 0;
            while (const CharCliAttribute* a = CharCliAttribEnum(AGENT, &cursor)) ids.push_back(a->id);
        });
        return ids;
    };
    const std::vector<u32> before = shown();
    Deliver({184, AGENT, 1, 2, 1});
    const std::vector<u32> after = shown();
    // The second profession brings its attributes into the list that was built for the first
    // alone.
    EXPECT_GT(after.size(), before.size());
    EXPECT_NE(after.end(), std::find(after.begin(), after.end(), Own(2)));
    EXPECT_EQ(1u, Read<u32>([] { return CharCliProfessionFlag(AGENT); }));
    // An agent without attributes only takes its professions.
    Deliver({184, AGENT + 1, 3, 0, 0});
    EXPECT_EQ(3u, Read<u32>([] { return CharCliProfessionPrimary(AGENT + 1); }));
}

TEST_F(CharAttribMsgTest, MessagesTheContainerReportsAreRefusedBeforeAnythingChanges) {
    struct Case {
        const char* rule;
        std::vector<uptr> message;
    };
    // Each message breaks one rule against the state set up in the loop: agent 40 has a record and
    // a pending raise, and agent 41 has no record.
    const std::vector<Case> cases = {
        {"a second record", {56, AGENT, 1, 1}},
        {"an id above 50", {60, AGENT, 51, 1, 1}},
        {"not the oldest change", {55, AGENT, 1}},
        {"unspent without a record", {57, AGENT + 1, 1}},
    };
    const u32 own = Own(1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rule);
        // A refused message breaks the connection, so each further case connects again and, where
        // the record is gone, makes it anew.
        if (!GcGetGameConnection()) Connect();
        if (!Read<bool>([] { return CharFind(CharCliGetContext()->m_attributes, AGENT) != nullptr; })) {
            Deliver({184, AGENT, 1, 0, 0});
            Deliver({56, AGENT, 100, 300});
        }
        Deliver({60, AGENT, own, 0, 0});
        InTask([=] { CharCliAttribRaise(AGENT, own); });
        // Taken after the raise, so the comparison below also shows that the pending change and
        // its deduction outlast the refusal.
        const u32 unspent = Unspent();
        const CharCliAttribute entry = Entry(own);
        clitest::g_heard.clear();
        LogCapture log;
        ASSERT_TRUE(server.SendSlots(k.message.data(), u32(k.message.size())));
        server.Send({12});
        ExpectBroken();
        EXPECT_TRUE(clitest::g_heard.empty());
        EXPECT_EQ(unspent, Unspent());
        EXPECT_EQ(entry.baseRank, Entry(own).baseRank);
        EXPECT_NE(log.All().find(u"refused"), std::u16string::npos);
    }
}

}  // namespace charcli_match_test
