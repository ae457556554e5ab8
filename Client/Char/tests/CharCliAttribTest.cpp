// The attribute container: costs from the rank table, raises and lowerings held as pending changes
// against the server's values, the shown list from the professions, and the cases its operations
// report so that their messages can be refused. Requests are checked as the local peer receives them.
#include "Client/Char/tests/CharCliPeerFixture.h"

namespace charcli_attrib_test {

using clitest::Heard;

EXE_TEST_DATA_DIR_ENVIRONMENT();

constexpr u32 AGENT = 40;

// The attributes of a profession in table order, without its primary one when asked.
std::vector<u32> AttributesOf(u32 profession, bool withPrimary) {
    std::vector<u32> ids;
    u32 cursor = 0;
    for (u32 id = ConstAttribNextOfProfession(profession, &cursor); id < CONST_ATTRIB_COUNT;
         id = ConstAttribNextOfProfession(profession, &cursor))
        if (withPrimary || !ConstAttribGet(id)->primary) ids.push_back(id);
    return ids;
}

u32 PrimaryOf(u32 profession) {
    for (u32 id : AttributesOf(profession, true))
        if (ConstAttribGet(id)->primary) return id;
    return CONST_ATTRIB_COUNT;
}

u32 SecondaryOf(u32 profession) { return AttributesOf(profession, false).at(0); }

class CharAttribTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        charpeer::CharPeerTest::SetUp();
        Professions(1, 0);
        ASSERT_TRUE(Read<bool>([] { return CharCliAttribSetCreate(AGENT, 100, 300); }));
    }
    void Professions(u32 primary, u32 secondary) {
        InTask([=] { CharCliProfessionSet(AGENT, primary, secondary, 0); });
    }
    CharCliAttribute Entry(u32 id) {
        return Read<CharCliAttribute>([=] { return *CharCliAttribGet(AGENT, id); });
    }
    u32 Unspent() {
        return Read<u32>([] { return CharCliAttribGetUnspent(AGENT); });
    }
    std::vector<u32> Shown() {
        std::vector<u32> ids;
        InTask([&] {
            u32 cursor = 0;
            while (const CharCliAttribute* a = CharCliAttribEnum(AGENT, &cursor)) ids.push_back(a->id);
        });
        return ids;
    }
    u32 Raise(u32 id) {
        return Read<u32>([=] { return CharCliAttribRaise(AGENT, id); });
    }
    bool SetOne(u32 id, u32 base, u32 rank) {
        return Read<bool>([=] { return CharCliAttribSetOne(AGENT, id, base, rank); });
    }
    std::vector<u32> Sorted(std::vector<u32> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(CharAttribTest, RanksCostFromTheTableAndTheLastRankCannotBeRaised) {
    const u32 own = SecondaryOf(1);
    // base -> {refund, raise cost}
    const i32 costs[13][2] = {{0, 1},  {1, 2},   {2, 3},   {3, 4},   {4, 5},   {5, 6}, {6, 7},
                              {7, 9},  {9, 11},  {11, 13}, {13, 16}, {16, 20}, {20, -1}};
    i32 full = 0;
    for (u32 base = 0; base <= 12; ++base) {
        ASSERT_TRUE(SetOne(own, base, base));
        EXPECT_EQ(Entry(own).refund, costs[base][0]) << base;
        EXPECT_EQ(Entry(own).raiseCost, costs[base][1]) << base;
        if (base < 12) full += costs[base][1];
    }
    EXPECT_EQ(full, 97);
    // A server rank past the table prices as the last rank.
    ASSERT_TRUE(SetOne(own, 200, 200));
    EXPECT_EQ(Entry(own).refund, 20);
    EXPECT_EQ(Entry(own).raiseCost, -1);

    ASSERT_TRUE(SetOne(own, 11, 11));
    EXPECT_EQ(Raise(own), 0u);
    EXPECT_EQ(Unspent(), 80u);
    EXPECT_EQ(Entry(own).baseRank, 12u);
    EXPECT_EQ(Entry(own).rank, 12u);
    EXPECT_EQ(Entry(own).raiseCost, -1);
    EXPECT_EQ(Raise(own), u32(-1));
    EXPECT_EQ(Unspent(), 80u);
    LocalPeerMessage m;
    ASSERT_TRUE(PeerGot(15, 1, &m));
    EXPECT_EQ((std::vector<u32>{m.U32(0), m.U32(1), m.U32(2)}), (std::vector<u32>{AGENT, 0, own}));

    // Raises the agent may not make, and one it cannot pay for.
    const u32 foreign = SecondaryOf(2), common = 45, otherPrimary = PrimaryOf(2);
    Professions(1, 2);
    ASSERT_TRUE(SetOne(otherPrimary, 0, 0));
    EXPECT_EQ(Entry(otherPrimary).raiseCost, -1);
    ASSERT_TRUE(SetOne(common, 0, 0));
    EXPECT_EQ(Entry(common).raiseCost, -1);
    ASSERT_TRUE(SetOne(foreign, 11, 11));
    InTask([] { CharCliAttribSetUnspent(AGENT, 19); });
    EXPECT_EQ(Raise(foreign), 20u);
    EXPECT_EQ(Entry(foreign).baseRank, 11u);
}

TEST_F(CharAttribTest, PendingCostsStayDeductedFromTheServersPointsUntilConfirmed) {
    const u32 own = SecondaryOf(1);
    ASSERT_TRUE(SetOne(own, 3, 5));
    EXPECT_EQ(Raise(own), 0u);  // costs 4
    EXPECT_EQ(Unspent(), 96u);
    clitest::g_heard.clear();
    // The server has not counted the raise yet.
    InTask([] { EXPECT_TRUE(CharCliAttribSetUnspent(AGENT, 100)); });
    EXPECT_EQ(Unspent(), 96u);
    EXPECT_EQ(HeardOf(UI_MSG_ATTRIBUTE_POINTS), (std::vector<Heard>{{UI_MSG_ATTRIBUTE_POINTS, false, {AGENT, 100}}}));
    // A later value from the server that its own count can no longer cover: the change is limited.
    ASSERT_TRUE(SetOne(own, 3, 5));
    EXPECT_EQ(Entry(own).baseRank, 4u);
    EXPECT_EQ(Entry(own).rank, 6u);
    InTask([] { CharCliAttribSetUnspent(AGENT, 2); });
    EXPECT_EQ(Unspent(), 0u);
    // Confirmed: the change is undone exactly and the server's values stand alone.
    EXPECT_TRUE(Read<bool>([] { return CharCliAttribChangeDone(AGENT, 0); }));
    EXPECT_EQ(Unspent(), 2u);
    EXPECT_EQ(Entry(own).baseRank, 3u);
    InTask([] { CharCliAttribSetUnspent(AGENT, 96); });
    EXPECT_EQ(Unspent(), 96u);
}

TEST_F(CharAttribTest, SettingAllUndoesPendingChangesFirstAndFreedIdsComeBackLastInFirstOut) {
    const u32 a = SecondaryOf(1), b = AttributesOf(1, false).at(1);
    ASSERT_TRUE(SetOne(a, 2, 2));
    ASSERT_TRUE(SetOne(b, 4, 4));
    EXPECT_EQ(Raise(a), 0u);
    InTask([=] { CharCliAttribLower(AGENT, b); });
    ASSERT_TRUE(PeerGot(13, 1));
    clitest::g_heard.clear();
    const u32 ids[2] = {a, b}, bases[2] = {5, 1}, ranks[2] = {6, 1};
    ASSERT_TRUE(Read<bool>([&] { return CharCliAttribSetAll(AGENT, 2, ids, bases, ranks); }));
    const std::vector<Heard> heard = clitest::g_heard;
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard[0].code, UI_MSG_ATTRIBUTE_POINTS);
    EXPECT_EQ(heard[1].code, UI_MSG_ATTRIBUTE_POINTS);
    EXPECT_EQ(heard[2].code, UI_MSG_ATTRIBUTE_CHANGED);
    EXPECT_EQ(Unspent(), 100u);
    EXPECT_EQ(Entry(a).baseRank, 5u);
    EXPECT_EQ(Entry(b).rank, 1u);
    // Ids 0 and 1 were freed in that order: 1 comes back first.
    EXPECT_EQ(Raise(a), 0u);
    EXPECT_EQ(Raise(b), 0u);
    LocalPeerMessage m;
    ASSERT_TRUE(PeerGot(15, 3, &m));
    EXPECT_EQ(m.U32(1), 0u);
    EXPECT_EQ(Read<u32>([] { return CharCliGetContext()->m_attributes[0].pending[0].id; }), 1u);
    EXPECT_EQ(Read<u32>([] { return CharCliGetContext()->m_attributes[0].nextChangeId; }), 2u);
    // Lowering a rank of 0 sends nothing.
    InTask([] { CharCliAttribLower(AGENT, 44); });
    InTask([=] { CharCliAttribLower(AGENT, b); });
    ASSERT_TRUE(PeerGot(13, 2, &m));
    EXPECT_EQ(m.U32(2), b);
}

TEST_F(CharAttribTest, TheShownListFollowsTheProfessions) {
    InTask([] { CharCliAttribRefreshList(AGENT); });
    EXPECT_EQ(Shown(), AttributesOf(1, true));

    // A secondary profession adds its attributes but its primary one.
    Professions(1, 2);
    InTask([] { CharCliAttribRefreshList(AGENT); });
    std::vector<u32> both = AttributesOf(1, true);
    for (u32 id : AttributesOf(2, false)) both.push_back(id);
    EXPECT_EQ(Shown(), Sorted(both));

    // Switching it: the old one's attributes with a rank stay, the others go with a notice.
    const std::vector<u32> old = AttributesOf(2, false);
    ASSERT_TRUE(SetOne(old[0], 0, 2));
    Professions(1, 3);
    clitest::g_heard.clear();
    InTask([] { CharCliAttribRefreshList(AGENT); });
    std::vector<u32> now = AttributesOf(1, true);
    now.push_back(old[0]);
    for (u32 id : AttributesOf(3, false)) now.push_back(id);
    EXPECT_EQ(Shown(), Sorted(now));
    std::vector<Heard> hidden;
    for (u32 i = old.size(); i-- > 1;) hidden.push_back({UI_MSG_ATTRIBUTE_HIDDEN, false, {AGENT, old[i]}});
    EXPECT_EQ(HeardOf(UI_MSG_ATTRIBUTE_HIDDEN), hidden);
    EXPECT_EQ(HeardOf(UI_MSG_ATTRIBUTE_CHANGED).size(), AttributesOf(3, false).size());

    // No profession record: profession 11 has no attributes, so only ranked ones stay.
    InTask([] { CharCliProfessionRemove(AGENT); });
    InTask([] { CharCliAttribRefreshList(AGENT); });
    EXPECT_EQ(Shown(), std::vector<u32>{old[0]});
}

TEST_F(CharAttribTest, OperationsReportWhatTheirMessagesMustRefuse) {
    const u32 own = SecondaryOf(1);
    EXPECT_FALSE(Read<bool>([] { return CharCliAttribSetCreate(AGENT, 1, 1); }));
    EXPECT_EQ(Unspent(), 100u);
    EXPECT_FALSE(SetOne(51, 1, 1));
    const u32 ids[2] = {own, 51}, values[2] = {1, 1};
    ASSERT_TRUE(SetOne(own, 3, 3));
    EXPECT_FALSE(Read<bool>([&] { return CharCliAttribSetAll(AGENT, 2, ids, values, values); }));
    EXPECT_EQ(Entry(own).baseRank, 3u);
    EXPECT_FALSE(Read<bool>([] { return CharCliAttribSetTotal(77, 5); }));
    EXPECT_FALSE(Read<bool>([] { return CharCliAttribSetUnspent(77, 5); }));
    EXPECT_FALSE(Read<bool>([] { return CharCliAttribRefreshList(77); }));
    // A confirmation without a record is nothing; one for a change not the oldest is refused.
    EXPECT_TRUE(Read<bool>([] { return CharCliAttribChangeDone(77, 0); }));
    EXPECT_FALSE(Read<bool>([] { return CharCliAttribChangeDone(AGENT, 0); }));
    EXPECT_EQ(Raise(own), 0u);
    EXPECT_EQ(Raise(own), 0u);
    EXPECT_FALSE(Read<bool>([] { return CharCliAttribChangeDone(AGENT, 1); }));
    EXPECT_EQ(Entry(own).baseRank, 5u);
    EXPECT_TRUE(Read<bool>([] { return CharCliAttribChangeDone(AGENT, 0); }));
    EXPECT_EQ(Entry(own).baseRank, 4u);

    clitest::g_heard.clear();
    EXPECT_TRUE(Read<bool>([] { return CharCliAttribSetTotal(AGENT, 120); }));
    EXPECT_EQ(HeardOf(UI_MSG_ATTRIBUTE_POINT_TOTAL), (std::vector<Heard>{{UI_MSG_ATTRIBUTE_POINT_TOTAL, false, {AGENT, 120}}}));
    EXPECT_EQ(Read<u32>([] { return CharCliAttribGetTotal(AGENT); }), 120u);
    InTask([] { CharCliAttribSetRemove(AGENT); });
    EXPECT_EQ(Read<u32>([] { return CharCliGetContext()->m_attributes.Count(); }), 0u);
    InTask([] { CharCliAttribSetRemove(AGENT); });  // none left: nothing
}

TEST_F(CharAttribTest, SendingAWholeBuildChangesNothingHere) {
    const u32 ids[3] = {0, 10, 20}, values[3] = {12, 8, 3};
    InTask([&] { CharCliAttribSendAll(AGENT, 3, ids, values); });
    LocalPeerMessage m;
    ASSERT_TRUE(PeerGot(16, 1, &m));
    EXPECT_EQ(m.U32(0), AGENT);
    EXPECT_EQ(m.Words(1), (std::vector<u32>{0, 10, 20}));
    EXPECT_EQ(m.Words(3), (std::vector<u32>{12, 8, 3}));
    EXPECT_EQ(Entry(0).baseRank, 0u);
}

}  // namespace charcli_attrib_test
