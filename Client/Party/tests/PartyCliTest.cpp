// The party module against the local game peer on 127.0.0.1: the party records that the server's
// messages build, the member index, the UI messages with their party index, the requests the peer
// reads, the result texts, the battle guide, the party search and the refusals of bad messages.
#include "Client/Char/CharCliApi.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/Chat/CtApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliInternal.h"
#include "Client/tests/CliTestFixture.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Text/ConstSkill.h"

namespace {

using clitest::Decoded;
using clitest::g_heard;
using clitest::Heard;

EXE_TEST_DATA_DIR_ENVIRONMENT();

// Leading 32-bit words recorded per UI code (pointer words are left out; a record of pointers only
// records one word, which no test reads).
std::map<u32, u32> PartyPayloads() {
    return {
        {PARTY_UI_OWN_PARTY, 2},
        {PARTY_UI_CALLER, 3},
        {PARTY_UI_BATTLES, 0},
        {PARTY_UI_START_RESULT, 1},
        {PARTY_UI_STARTING, 1},
        {PARTY_UI_RESULT, 1},
        {PARTY_UI_HENCHMAN_ADDED, 1},
        {PARTY_UI_HENCHMAN_REMOVED, 2},
        {PARTY_UI_HENCHMEN_CLEARED, 1},
        {PARTY_UI_HERO_ADDED, 1},
        {PARTY_UI_HERO_REMOVED, 4},
        {PARTY_UI_INVITING_ADDED, 1},
        {PARTY_UI_INVITED_ADDED, 1},
        {PARTY_UI_LEADER, 0},
        {PARTY_UI_PLAYER_ADDED, 1},
        {PARTY_UI_PLAYER_BIT0_SET, 1},
        {PARTY_UI_PLAYER_REMOVED, 2},
        {PARTY_UI_PLAYER_TOGGLE, 1},
        {PARTY_UI_BUSY, 1},
        {PARTY_UI_NOTICE, 1},
        {PARTY_UI_FORMATIONS, 1},
        {PARTY_UI_WAIT, 1},
        {PARTY_UI_LIST_REMOVED, 2},
        {PARTY_UI_EXTRA_COUNT, 2},
        {PARTY_UI_ADVERT_ADDED, 1},
        {PARTY_UI_OWN_ADVERT, 1},
        {PARTY_UI_ADVERT_REMOVED, 1},
        {PARTY_UI_ADVERT_CHANGED, 1},
        {PARTY_UI_APPLICANT_ADDED, 1},
        {PARTY_UI_APPLICATION_GONE, 1},
        {PARTY_UI_APPLIED, 1},
        {PARTY_UI_CHOICE_RESULT, 2},
        {PARTY_UI_MINION_ADDED, 1},
        {PARTY_UI_MINION_REMOVED, 2},
        {PARTY_UI_BATTLES_TEXT, 1},
        {UI_MSG_CHAT_TEXT, 1},
    };
}

// The texts and the change masks that pointer payloads carry, decoded during the broadcast.
struct TextHeard {
    // What one broadcast said: its UI code, then the result code or, for a chat line, the channel,
    // then the decoded text.
    u32 code;
    u32 first;
    Decoded text;
    bool operator==(const TextHeard&) const = default;
};
// Lets a failed comparison print the record in readable form. The UI code is shown in hex and the
// text by its id only.
std::ostream& operator<<(std::ostream& o, const TextHeard& t) {
    return o << std::hex << t.code << std::dec << " " << t.first << " text " << t.text.id;
}
// Shared by all tests and filled by TextRecorder; SetUp clears it, and tests clear it again before
// the part they want to look at.
std::vector<TextHeard> g_texts;
// All bits set means that no change was heard yet. 0 would not do, because an advert sent again is
// reported with mask 0.
u32 g_lastMask = 0xFFFFFFFF;

// The payloads hold pointers, so everything of interest is decoded and copied while the broadcast
// is running. Recorded codes return 0, and the rest go on to the default procedure.
u32 TextRecorder(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case PARTY_UI_RESULT:
        case PARTY_UI_START_RESULT: {
            const auto* p = reinterpret_cast<const PartyUiResult*>(value);
            g_texts.push_back({msg->code, p->code, clitest::DecodeCoded(p->text)});
            return 0;
        }
        case PARTY_UI_CHOICE_RESULT: {
            const auto* p = reinterpret_cast<const PartyUiChoice*>(value);
            g_texts.push_back({msg->code, p->code, clitest::DecodeCoded(p->text)});
            return 0;
        }
        case UI_MSG_CHAT_TEXT: {
            const auto* p = reinterpret_cast<const CtChatText*>(value);
            // For chat lines the channel takes the place of the result code, which lets one vector
            // show chat and UI messages in the order they came.
            g_texts.push_back({msg->code, p->channel, clitest::DecodeCoded(p->text)});
            return 0;
        }
        case PARTY_UI_ADVERT_CHANGED:
            g_lastMask = reinterpret_cast<const PartyUiAdvertChange*>(value)->mask;
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

// A map row with distinct level numbers and a positive party-size difference, from `from` on.
u32 MapWithNumbers(u32 from) {
    // 877 is one past the last map row and doubles as "none found", so callers must check the
    // result before they use it as a map id.
    for (u32 id = from; id < 877; ++id) {
        const ConstMission* m = ConstMissionGet(id);
        // Different levels show up a swap of the two numbers, and a positive difference cannot be
        // mistaken for the 0 shown without a map.
        if (m->minLevel != m->maxLevel && m->maxPartySize > m->partyCountReduction) return id;
    }
    return 877;
}

class PartyCliTest : public clitest::CliFixture {
protected:
    void RegisterModule() override {
        CliRegisterModules();
        CharCliRegisterSlot();
    }
    // The peer needs the client's tables the other way round: what the client sends, the peer
    // reads.
    void MirrorModule() override { clitest::MirrorTablesOnce(PartyCliSendTable, PartyCliRecvTable); }
    std::map<u32, u32> PayloadWords() override { return PartyPayloads(); }

    void SetUp() override {
        clitest::CliFixture::SetUp();
        // The globals outlive a single test, so they are emptied before the recorder frame exists
        // and before anything can arrive.
        g_texts.clear();
        g_lastMask = 0xFFFFFFFF;
        InTask([] {
            // Created and subscribed inside the client's task and before Connect, so that no
            // broadcast of the connection is missed.
            const u32 frame = FrameCreate(0, 0, 0, TextRecorder, 0, nullptr);
            for (u32 code :
                 std::initializer_list<u32>{PARTY_UI_RESULT, PARTY_UI_START_RESULT, PARTY_UI_CHOICE_RESULT,
                                            UI_MSG_CHAT_TEXT, PARTY_UI_ADVERT_CHANGED})
                FrameSubscribe(frame, code);
        });
        // A fatal failure inside Connect only leaves Connect itself; this wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(Connect());
    }

    // Runs f in the client's task and hands its result back to the test thread of control. The
    // call inside decltype is never executed; it only names the result type, which must be default
    // constructible. Results should be values, since a pointer would be read outside the task.
    template <class F>
    auto Ctx(F f) {
        decltype(f(static_cast<PartyCliContext*>(nullptr))) out{};
        InTask([&] { out = f(PartyCliGetContext()); });
        return out;
    }
    void Do(std::function<void()> f) { InTask(std::move(f)); }

    // Builds a party through 464, its players, 465.
    void Build(u32 id, std::initializer_list<u32> players) {
        Deliver({464, id});
        // The last word is the player's flags. Build passes 2, while tests that do not care pass
        // 0.
        for (u32 n : players) Deliver({457, id, n, 2});
        Deliver({465, id});
    }
    void MakeOwn(u32 id, std::initializer_list<u32> players, u32 leader = 1) {
        Build(id, players);
        // 432 names a party that must exist already, so the build has to come first.
        Deliver({432, id, leader});
    }
    // The members of a party as {kind, id}.
    std::vector<std::pair<u32, u32>> Members(u32 index) {
        std::vector<std::pair<u32, u32>> out;
        Do([&] {
            // Walks the index until it returns null and checks on the way that each member's
            // stored position is the index it was found under.
            for (u32 i = 0; const PartyMember* m = PartyCliGetPartyMember(index, i); ++i) {
                EXPECT_EQ(m->position, i);
                out.push_back({m->kind, m->id});
            }
        });
        return out;
    }
    u32 AgentMember(u32 index, u32 agent) {
        // Stands for "no member", since 0 is a valid position.
        u32 out = 0xFFFFFFFF;
        Do([&] {
            if (const PartyMember* m = PartyCliFindMemberByAgent(index, agent)) out = m->position;
        });
        return out;
    }
    void Flush() {
        Do([] { MsgConnFlush(GcGetGameConnection()); });
    }
    // The client messages that the peer read, by code, after a flush.
    // The client answers S12 after everything it sent before: the peer has read those too.
    u32 Sent(u32 code) {
        Flush();
        EXPECT_TRUE(server.Send({12}));
        ++answered;
        // The client has to keep running while the peer waits, or its answer would never be sent;
        // hence the task run in the wait loop. It gives up after 5000 ms.
        EXPECT_TRUE(server.WaitForMessage(10, answered, 5000, [] { RunTask(1); }));
        return server.CountOf(code);
    }
};

TEST_F(PartyCliTest, TheOwnPartysFlagBit7MakesItABattleParty) {
    const auto battle = [this] {
        // Starts at 2, a value the query is not expected to give, so an unwritten result could not
        // pass for 0 or 1.
        u32 b = 2;
        Do([&] { b = PartyCliIsBattleParty(); });
        return b;
    };
    EXPECT_EQ(battle(), 0u);
    MakeOwn(7, {1});
    EXPECT_EQ(battle(), 1u);
    // The same party is named again with flags 0, which shows that the answer follows the latest
    // 432 and not the first.
    Deliver({432, 7, 0});
    EXPECT_EQ(battle(), 0u);
}

// Party 7 is the own party and party 9 another one. The same messages go to both, and the first
// payload word must be 0 for party 7 but the real id 9 for the other.
TEST_F(PartyCliTest, MessagesAboutTheOwnPartyNameIndexZero) {
    MakeOwn(7, {1});
    Build(9, {5});
    EXPECT_EQ(HeardOf(PARTY_UI_OWN_PARTY), (std::vector<Heard>{{PARTY_UI_OWN_PARTY, false, {7, 1}}}));
    EXPECT_EQ(HeardOf(PARTY_UI_LEADER).size(), 1u);
    // While being built, a party's lists change silently.
    EXPECT_TRUE(HeardOf(PARTY_UI_PLAYER_ADDED).empty());
    // Drops what the setup broadcast, so that each code below is heard exactly twice, once per
    // party.
    g_heard.clear();
    // The order within the loop matters: the player is added by 457 before 460 and 463 name it,
    // and the removals come last. 460 for a player the party lacks would break the connection.
    for (u32 id : {7u, 9u}) {
        Deliver({445, id, 100 + id, uptr(u"Hench"), 1, 2});
        // The hero's owner is a player who is already in the party: 1 in party 7 and 5 in party 9.
        Deliver({448, id, id == 7 ? 1u : 5u, 200 + id, 1, 3});
        Deliver({457, id, 30 + id, 1});
        Deliver({460, id, 30 + id});
        Deliver({463, id, 30 + id, 0});
        Deliver({472, id, 4});
        Deliver({446, id, 100 + id});
        Deliver({462, id, 30 + id});
    }
    // Each code is listed with the number of leading words it records; the loop below compares
    // only the first of them.
    const std::vector<std::pair<u32, u32>> cases = {
        {PARTY_UI_HENCHMAN_ADDED, 1},   {PARTY_UI_HERO_ADDED, 1},     {PARTY_UI_PLAYER_ADDED, 1},
        {PARTY_UI_PLAYER_BIT0_SET, 1},  {PARTY_UI_PLAYER_TOGGLE, 1},  {PARTY_UI_EXTRA_COUNT, 2},
        {PARTY_UI_HENCHMAN_REMOVED, 2}, {PARTY_UI_PLAYER_REMOVED, 2},
    };
    for (auto [code, words] : cases) {
        SCOPED_TRACE(code);
        const std::vector<Heard> heard = HeardOf(code);
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[0].words[0], 0u);
        EXPECT_EQ(heard[1].words[0], 9u);
    }
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetPartyExtraCount(0); }), 4u);
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetPartyId(); }), 7u);
}

// The index lists each player followed by that player's heroes, then the henchmen, then the
// minions. Members are written as {kind, id}, with kind 0 for players and 1 for agents.
TEST_F(PartyCliTest, MemberOrderFollowsPlayersWithTheirHeroes) {
    Deliver({464, 7});
    for (u32 n : {1u, 2u, 3u}) Deliver({457, 7, n, 0});
    Deliver({448, 7, 2, 502, 1, 0});
    Deliver({448, 7, 9, 509, 1, 0});  // its owner is no player of the party
    // Added after 502 although its id is lower: heroes of one owner keep the order in which they
    // arrived.
    Deliver({448, 7, 2, 501, 2, 0});
    Deliver({445, 7, 600, uptr(u"H"), 0, 0});
    Deliver({465, 7});
    Deliver({432, 7, 1});
    Do([] { PartyCliAddMinion(0, 700); });
    Do([] { PartyCliAddMinion(0, 501); });  // a hero that is also a minion
    using M = std::vector<std::pair<u32, u32>>;
    // Agent 501 appears twice, at position 3 as a hero and at 7 as a minion. Agent 509 is missing
    // because its owner, player 9, is not in the party.
    EXPECT_EQ(Members(0), (M{{0, 1}, {0, 2}, {1, 502}, {1, 501}, {0, 3}, {1, 600}, {1, 700}, {1, 501}}));
    EXPECT_EQ(AgentMember(0, 501), 3u);  // the first position wins
    EXPECT_EQ(AgentMember(0, 509), 0xFFFFFFFFu);
    EXPECT_EQ(AgentMember(0, 700), 6u);
    // The other lists: heroes (even one whose owner is no player of the party) and minions.
    struct Other {
        u32 party, agent, found;
    } others[] = {{0, 502, 1}, {0, 509, 1}, {0, 700, 1}, {0, 600, 0}, {0, 3, 0}, {0, 0, 0}, {99, 502, 0}};
    for (const Other& o : others)
        EXPECT_EQ(Ctx([&](PartyCliContext*) { return PartyCliFindPartyOther(o.party, o.agent); }), o.found)
            << o.party << " " << o.agent;

    // Every list change is seen by the next find.
    Deliver({462, 7, 2});
    // Removing player 2 takes the player's heroes out of the index although no message removed
    // them, so henchman 600 moves up to position 2 behind players 1 and 3.
    EXPECT_EQ(AgentMember(0, 502), 0xFFFFFFFFu);
    EXPECT_EQ(AgentMember(0, 600), 2u);
    Deliver({457, 7, 2, 0});
    // The heroes were still in the party's list and return with their owner. The order is now 1,
    // 3, 2, 502, which puts 502 at position 3.
    EXPECT_EQ(AgentMember(0, 502), 3u);  // player 2 is listed last now
    Deliver({446, 7, 600});
    EXPECT_EQ(AgentMember(0, 600), 0xFFFFFFFFu);
    Do([] { PartyCliRemoveMinion(0, 700); });
    EXPECT_EQ(AgentMember(0, 700), 0xFFFFFFFFu);
    // Looks up by player number and not by agent. Player 3 moved to position 1 when player 2 went
    // to the end; 99 would mean not found.
    EXPECT_EQ(Ctx([](PartyCliContext*) {
                  const PartyMember* m = PartyCliFindMemberByPlayer(0, 3);
                  return m ? m->position : 99u;
              }),
              1u);
}

TEST_F(PartyCliTest, ABuiltPartyReplacesListsButKeepsMinionsAndInvitations) {
    MakeOwn(7, {1});
    Build(9, {5, 6});
    // 451 puts party 9 into the inviting list, which must survive the rebuild below.
    Deliver({451, 9});
    Do([] { PartyCliAddMinion(9, 900); });
    // Opening an id that exists already starts its lists afresh. Players 5 and 6 are gone
    // afterwards and only player 8 is left.
    Deliver({464, 9});
    Deliver({457, 9, 8, 0});
    Deliver({465, 9});
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetPartyPlayerCount(9); }), 1u);
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetPartyPlayer(9, 0)->playerNumber; }), 8u);
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetPartyMinionCount(9); }), 1u);
    // The minion added before the rebuild comes after the one new player at position 0.
    EXPECT_EQ(AgentMember(9, 900), 1u);
    EXPECT_EQ(Ctx([](PartyCliContext*) {
                  Array<u32> ids;
                  PartyCliGetInvitingParties(&ids);
                  return ids.Count() == 1 && ids[0] == 9;
              }),
              true);

    // A minion for a party beyond the table creates it; index 0 without an own party makes party 0.
    Deliver({453, 9});
    Do([] { PartyCliResetForMap(); });
    Build(2, {1});
    // The table is indexed by party id, so the highest id decides its length: id 2 makes 3 slots,
    // and id 12 below makes 13.
    EXPECT_EQ(Ctx([](PartyCliContext* c) { return c->state.parties.Count(); }), 3u);
    Do([] { PartyCliAddMinion(12, 1200); });
    EXPECT_EQ(Ctx([](PartyCliContext* c) { return c->state.parties.Count(); }), 13u);
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetPartyMinionCount(12); }), 1u);
    Do([] { PartyCliAddMinion(0, 1000); });
    // The second minion joins the party made by the first call, so that party holds 2.
    Do([] { PartyCliAddMinion(0, 1001); });
    EXPECT_EQ(Ctx([](PartyCliContext* c) {
                  return c->state.parties[0] ? c->state.parties[0]->minions.Count() : 0u;
              }),
              2u);
    EXPECT_EQ(Ctx([](PartyCliContext* c) { return c->state.ownParty == nullptr; }), true);
    // When reading, index 0 means the own party. With none set the count is 0, although slot 0 of
    // the table holds a party with two minions.
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetPartyMinionCount(0); }), 0u);
    // Indexes beyond 16 bits are refused.
    Do([] { PartyCliAddMinion(0x10000, 1); });
    EXPECT_EQ(Ctx([](PartyCliContext* c) { return c->state.parties.Count(); }), 13u);
}

TEST_F(PartyCliTest, CallersAndTheBusyCount) {
    MakeOwn(7, {1, 2, 3});
    // Each call value makes its player the latest caller. The payload is the latest caller, its
    // value, and the player whose call has just ended.
    Do([] {
        PartyCliSetCallValue(1, 10);
        PartyCliSetCallValue(2, 20);
        PartyCliSetCallValue(3, 30);
        PartyCliSetCallValue(3, 0);  // the latest: the new latest caller is reported
        PartyCliSetCallValue(1, 0);  // an older one
        PartyCliSetCallValue(9, 5);  // no player of the own party
    });
    // Ending the latest call reports player 2 as the new latest and 3 as the one that ended.
    // Ending the older call of player 1 gives 0, 0 and 1. Player 9 is not in the party and causes
    // no broadcast.
    EXPECT_EQ(HeardOf(PARTY_UI_CALLER), (std::vector<Heard>{{PARTY_UI_CALLER, false, {1, 10, 0}},
                                                            {PARTY_UI_CALLER, false, {2, 20, 0}},
                                                            {PARTY_UI_CALLER, false, {3, 30, 0}},
                                                            {PARTY_UI_CALLER, false, {2, 20, 3}},
                                                            {PARTY_UI_CALLER, false, {0, 0, 1}}}));
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetCaller(0)->playerNumber; }), 2u);
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetCaller(1) == nullptr; }), true);

    // 439 and 471 with state 1 each raise the busy count, and 440 and 471 with state 0 each lower
    // it. The count goes 1, 2, 1, 0, and only the steps to the first 1 and to 0 are broadcast.
    Deliver({439});
    Deliver({471, 1, 0, uptr(u"")});
    Deliver({440});
    EXPECT_EQ(HeardOf(PARTY_UI_BUSY), (std::vector<Heard>{{PARTY_UI_BUSY, false, {1}}}));
    // One of the two holds is still open after 440, so the client is still busy.
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliIsBusy(); }), 1u);
    Deliver({471, 0, 0, uptr(u"")});
    EXPECT_EQ(HeardOf(PARTY_UI_BUSY).back(), (Heard{PARTY_UI_BUSY, false, {0}}));
}

// The callers are positions in the own party's list: a removal before them, a rebuilt list and
// another own party leave each pointing at the player that called.
TEST_F(PartyCliTest, CallersFollowTheirPlayersThroughListChanges) {
    MakeOwn(7, {1, 2, 3, 4});
    // The calls come in another order than the list, so a mix-up of list position and call order
    // would show.
    Do([] {
        PartyCliSetCallValue(2, 20);
        PartyCliSetCallValue(4, 40);
        PartyCliSetCallValue(3, 30);
    });
    auto callers = [this] {
        return Ctx([](PartyCliContext*) {
            std::vector<u32> out;
            // Number 0 is the latest caller; the walk ends at the first null.
            for (u32 n = 0; const PartyPlayer* p = PartyCliGetCaller(n); ++n) out.push_back(p->playerNumber);
            return out;
        });
    };
    ASSERT_EQ(callers(), (std::vector<u32>{3, 4, 2}));
    // Cleared so that the check further down sees only broadcasts caused by removals.
    g_heard.clear();
    // Every caller's position drops by one, yet the same players must come out, and nothing is
    // broadcast for it.
    Deliver({462, 7, 1});  // before every caller
    EXPECT_EQ(callers(), (std::vector<u32>{3, 4, 2}));
    Deliver({462, 7, 3});  // the latest caller: its call ends as a call value of 0 would end it
    EXPECT_EQ(callers(), (std::vector<u32>{4, 2}));
    // Exactly one broadcast for the three removals so far counted here: player 4 with value 40 is
    // the latest again, and 3 is the player whose call ended.
    EXPECT_EQ(HeardOf(PARTY_UI_CALLER), (std::vector<Heard>{{PARTY_UI_CALLER, false, {4, 40, 3}}}));
    Deliver({462, 7, 2});  // an older one
    EXPECT_EQ(callers(), (std::vector<u32>{4}));
    // The own party's list built again holds no call value; another own party has its own.
    Deliver({464, 7});
    Deliver({457, 7, 9, 0});
    // Player 4 was the remaining caller and is back under the same number, but the rebuilt record
    // carries no call.
    Deliver({457, 7, 4, 0});
    Deliver({465, 7});
    EXPECT_EQ(callers(), (std::vector<u32>{}));
    Do([] { PartyCliSetCallValue(4, 41); });
    // Player 4 is in the new own party as well; the call made in party 7 must not show up there.
    MakeOwn(8, {4, 5});
    EXPECT_EQ(callers(), (std::vector<u32>{}));
}

TEST_F(PartyCliTest, HandlersBroadcastAsTheirRulesSay) {
    MakeOwn(7, {1});
    g_heard.clear();
    // A single battle entry is stored without a word to the UI. The broadcasts counted below come
    // from 434 and 436, and 436 also empties the table.
    Deliver({433, 3, 6, uptr(u"Battle"), 1, 2, 0});
    EXPECT_TRUE(HeardOf(PARTY_UI_BATTLES).empty());
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetBattle(3)->battleType; }), 6u);
    Deliver({434});
    Deliver({436});
    EXPECT_EQ(HeardOf(PARTY_UI_BATTLES).size(), 2u);
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetBattle(3) == nullptr; }), true);

    // A hero numbered 0 leaves silently, its mark is refreshed all the same.
    Deliver({448, 7, 1, 55, 0, 0});
    Deliver({448, 7, 1, 56, 4, 0});
    // Records the calls into the agent view while it is in scope, so it has to exist before the
    // removals are delivered.
    AvCallRecorder av;
    Deliver({449, 7, 77, 55});
    Deliver({449, 7, 78, 56});
    EXPECT_EQ(HeardOf(PARTY_UI_HERO_REMOVED),
              (std::vector<Heard>{{PARTY_UI_HERO_REMOVED, false, {0, 56, 78, 4}}}));
    EXPECT_EQ(av.Named("AvCharRefreshAlly"),
              (std::vector<AvRecordedCall>{{"AvCharRefreshAlly", {55}}, {"AvCharRefreshAlly", {56}}}));

    // The same agent twice: the second message neither adds a henchman nor broadcasts.
    Deliver({445, 7, 60, uptr(u"A"), 1, 2});
    Deliver({445, 7, 60, uptr(u"B"), 3, 4});
    EXPECT_EQ(HeardOf(PARTY_UI_HENCHMAN_ADDED).size(), 1u);
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetPartyHenchmanCount(0); }), 1u);

    // 471 with the state it has: bits 1-3 only.
    Do([] { PartyCliGetContext()->state.partyFlags |= PARTY_FLAG_LEAVE_WAIT_SENT | PARTY_FLAG_CHOICE_SENT; });
    g_heard.clear();
    Deliver({471, 0, 1, uptr(u"text")});
    EXPECT_TRUE(g_heard.empty());
    // 0xE covers bits 1 to 3.
    EXPECT_EQ(Ctx([](PartyCliContext* c) { return c->state.partyFlags & 0xE; }), 0u);

    // An empty formation list is still a list held and told.
    const u16 values[2] = {0xFFFF, 3};
    // The slots are the count 2 with its pointer, then one element made of 1, 2 and 3.
    DeliverSlots({469, 2, uptr(values), 1, 1, 2, 3});
    EXPECT_EQ(Ctx([](PartyCliContext* c) {
                  return c->formationValues.Count() == 2 && c->formationValues[0] == 0xFFFF;
              }),
              true);
    DeliverSlots({469, 0, uptr(values), 0});
    EXPECT_EQ(HeardOf(PARTY_UI_FORMATIONS).size(), 2u);
    // Packs three checks into one number: both counts must be 0 and the held flag set, which gives
    // 10.
    EXPECT_EQ(Ctx([](PartyCliContext* c) {
                  return c->formationValues.Count() + c->formationTriples.Count() +
                         10 * (c->contextFlags & 1);
              }),
              10u);
    // Held: the request answers from the context instead of sending.
    Do([] { PartyCliRequestFormationList(); });
    EXPECT_EQ(HeardOf(PARTY_UI_FORMATIONS).size(), 3u);
    // Nothing was sent, although the list that is held is empty.
    EXPECT_EQ(Sent(158), 0u);

    // Code 479 has no entry (the peer knows no layout for it either: raw bytes).
    DeliverRaw({0xDF, 0x01});
    ExpectBroken();
}

TEST_F(PartyCliTest, StartRequestsFollowTheDecisionTable) {
    MakeOwn(7, {1});
    // One row per combination of the two flags, with the result expected from each request; 0
    // stands for a request that is sent.
    struct Case {
        bool starting, leader;
        u32 startCode, cancelCode;  // 0: sent
    };
    // 42 is the refusal and 55 the answer to a member who is not the leader. In every row at most
    // one of the two requests gets through.
    const Case cases[] = {
        {false, true, 0, 42},
        {false, false, 55, 42},
        {true, true, 42, 0},
        {true, false, 42, 55},
    };
    // Running totals across the rows, because Sent counts from the start of the test.
    u32 sent156 = 0, sent157 = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.starting << k.leader);
        g_texts.clear();
        for (bool cancel : {false, true}) {
            Do([&] {
                u32& f = PartyCliGetContext()->state.partyFlags;
                // The flags are overwritten before each request, which also removes the start-sent
                // bit left by the one before.
                f = (k.starting ? u32(PARTY_FLAG_STARTING) : 0u) | (k.leader ? u32(PARTY_FLAG_LEADER) : 0u);
                cancel ? PartyCliRequestCancelStart() : PartyCliRequestStart();
            });
            const u32 code = cancel ? k.cancelCode : k.startCode;
            if (code == 0) {
                (cancel ? sent157 : sent156)++;
                EXPECT_EQ(Ctx([](PartyCliContext* c) { return c->state.partyFlags & PARTY_FLAG_START_SENT; }),
                          1u);
            }
        }
        std::vector<u32> refused;
        // Each refusal is recorded twice, as a chat line and as a UI result; only the results are
        // compared here.
        for (const TextHeard& t : g_texts)
            if (t.code == PARTY_UI_RESULT) refused.push_back(t.first);
        std::vector<u32> expected;
        for (u32 c : {k.startCode, k.cancelCode})
            if (c) expected.push_back(c);
        EXPECT_EQ(refused, expected);
    }
    EXPECT_EQ(Sent(156), sent156);
    EXPECT_EQ(Sent(157), sent157);

    // Outstanding choice: text 2599, posted to channel 10 and told with code 2.
    g_texts.clear();
    // The party is not starting and the player leads it, so the start would be allowed; the
    // pending choice alone stops it.
    Do([] {
        PartyCliGetContext()->state.partyFlags = PARTY_FLAG_LEADER | PARTY_FLAG_CHOICE_SENT;
        PartyCliRequestStart();
    });
    EXPECT_EQ(g_texts,
              (std::vector<TextHeard>{{UI_MSG_CHAT_TEXT, 10, {2599, {}}}, {PARTY_UI_RESULT, 2, {2599, {}}}}));
    // The total is the same as before, so the refused start sent nothing.
    EXPECT_EQ(Sent(156), sent156);
}

TEST_F(PartyCliTest, RequestsReadAtThePeer) {
    MakeOwn(7, {1});
    // With player 1 alone there is nobody to leave. The hero added next makes two members, and the
    // same call is sent.
    Do([] { PartyCliLeave(); });
    EXPECT_EQ(Sent(166), 0u);
    Deliver({448, 7, 1, 55, 1, 0});
    Do([] { PartyCliLeave(); });
    EXPECT_EQ(Sent(166), 1u);

    // Entry 0 by the leader of a starting party.
    g_texts.clear();
    // Marks the party as starting. Without it the choice would be refused for that reason, and the
    // entry check would not be reached.
    Deliver({439});
    Do([] { PartyCliChooseBattle(0, u"x"); });
    // The result is told to the UI alone; a chat line would show up here as a second record.
    EXPECT_EQ(g_texts, (std::vector<TextHeard>{{PARTY_UI_CHOICE_RESULT, 42, {2599, {}}}}));
    EXPECT_EQ(HeardOf(PARTY_UI_CHOICE_RESULT).back().words, (std::vector<u32>{42, 8}));
    // Fills slot 4 with a battle of type 1 and no tournament, so the same call now goes through.
    Deliver({433, 4, 1, uptr(u"B"), 0, 0, 0});
    Do([] { PartyCliChooseBattle(4, u"note"); });
    ASSERT_EQ(Sent(168), 1u);
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(168, &m));
    EXPECT_EQ(m.U32(0), 4u);
    EXPECT_EQ(m.Text(1), u"note");
    // Result 80 answers the pending choice. The choice bit has to be gone before the next start is
    // tried, and 440 then ends the starting state.
    Deliver({481, 80});
    Deliver({440});

    // 877 means no map here, so request 169 carries 66 and the 5 is not sent.
    Do([] { PartyCliStartOnMap(877, 5, 66); });
    ASSERT_EQ(Sent(169), 1u);
    ASSERT_TRUE(server.Last(169, &m));
    EXPECT_EQ(m.U32(0), 66u);
    // Answers that start and clears the way for the next one, as 481 did for the battle choice.
    Deliver({483, 1});
    // The middle value uses all 32 bits, which would show if it were sent in a narrower field.
    Do([] { PartyCliStartOnMap(12, 0x12345678, 9); });
    ASSERT_EQ(Sent(170), 1u);
    ASSERT_TRUE(server.Last(170, &m));
    EXPECT_EQ((std::vector<u32>{m.U32(0), m.U32(1), m.U32(2)}), (std::vector<u32>{12, 0x12345678, 9}));

    // Four requests in one task. The flush in Sent(181) covers them all, so the other three can be
    // read from the peer without waiting again.
    Do([] {
        PartyCliTravelToMap(33, -3, 2, -1, 7);
        UiTravelRequest r{};
        for (u8 i = 0; i < 16; ++i) r.target[i] = u8(i + 1);
        PartyCliTravelToTarget(&r, 8);
        PartyCliTravelDefault(9);
        PartyCliInviteByName(u"A name that is longer than nineteen");
    });
    ASSERT_EQ(Sent(181), 1u);
    ASSERT_TRUE(server.Last(181, &m));
    // 0xFD is -3 and 0xFF is -1, each cut to one byte.
    EXPECT_EQ((std::vector<u32>{m.U32(0), m.U32(1), m.U32(2), m.U32(3), m.U32(4)}),
              (std::vector<u32>{33, 0xFD, 2, 0xFF, 7}));
    ASSERT_TRUE(server.Last(180, &m));
    EXPECT_EQ(m.Bytes(0), (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(m.U32(1), 8u);
    ASSERT_TRUE(server.Last(182, &m));
    EXPECT_EQ(m.U32(0), 9u);
    ASSERT_TRUE(server.Last(165, &m));
    // These are the first 19 characters; the twentieth place is taken by the terminator.
    EXPECT_EQ(m.Text(0), u"A name that is long");
}

TEST_F(PartyCliTest, ResultTextsAndBattleValidity) {
    const u32 a = MapWithNumbers(0);
    ASSERT_LT(a, 877u);
    // The table's level words are alike on every row: the party sizes tell the two maps apart, and
    // leaving the map takes the level numbers to 0.
    u32 b = a + 1;
    auto size = [](u32 id) {
        return ConstMissionGet(id)->maxPartySize - ConstMissionGet(id)->partyCountReduction;
    };
    while (b < 877 && size(b) == size(a)) ++b;
    ASSERT_LT(b, 877u);
    // Two real maps show that the numbers follow the current map, and 877 stands for having left
    // it, where all expected numbers stay 0.
    for (u32 map : {a, b, 877u}) {
        SCOPED_TRACE(map);
        u32 lo = 0, hi = 0, diff = 0;
        if (map < 877) {
            lo = ConstMissionGet(map)->minLevel;
            hi = ConstMissionGet(map)->maxLevel;
            diff = ConstMissionGet(map)->maxPartySize - ConstMissionGet(map)->partyCountReduction;
        }
        Do([&] {
            // Sets the map in the mission context directly, with no map change that could bring
            // other messages along.
            MsCliGetContext()->mapId = map;
            EXPECT_EQ(clitest::DecodeCoded(PartyCliResultText(46)), (Decoded{2601, {{1, lo}, {2, hi}}}));
            EXPECT_EQ(clitest::DecodeCoded(PartyCliResultText(47)).numbers,
                      (Decoded{2602, {{1, lo}, {2, hi}}}).numbers);
            EXPECT_EQ(clitest::DecodeCoded(PartyCliResultText(68)), (Decoded{57809, {{1, diff}}}));
        });
    }
    Do([] {
        // Code 33 has no text of its own and falls back to 2599. Codes 88 and 255 lie past the
        // table and give null, as does search result 8.
        EXPECT_EQ(clitest::DecodeCoded(PartyCliResultText(33)).id, 2599u);
        EXPECT_EQ(clitest::DecodeCoded(PartyCliResultText(80)).id, 33746u);
        EXPECT_EQ(clitest::DecodeCoded(PartyCliResultText(70)).id, 82876u);
        EXPECT_EQ(PartyCliResultText(88), nullptr);
        EXPECT_EQ(PartyCliResultText(255), nullptr);
        EXPECT_EQ(clitest::DecodeCoded(PartyCliSearchResultText(7)).id, 51804u);
        EXPECT_EQ(PartyCliSearchResultText(8), nullptr);
    });
    g_texts.clear();
    Deliver({442, 88});
    Deliver({442, 3});
    // Code 88 has no text, so only the UI hears of it. Code 3 gives a chat line on channel 10
    // first and then the UI result.
    EXPECT_EQ(g_texts, (std::vector<TextHeard>{{PARTY_UI_RESULT, 88, {}},
                                               {UI_MSG_CHAT_TEXT, 10, {2582, {}}},
                                               {PARTY_UI_RESULT, 3, {2582, {}}}}));

    // Types 0 to 9 go into entries 1 to 10, all with tournament key 0.
    for (u32 type = 0; type < 10; ++type) Deliver({433, 1 + type, type, uptr(u"B"), 0, 0, 0});
    std::vector<u32> valid;
    Do([&] {
        u32 cursor = 0;
        while (const PartyBattleEntry* e = PartyCliNextBattle(&cursor)) valid.push_back(e->battleType);
    });
    // Types 6, 7 and 8 are left out because they need a tournament key.
    EXPECT_EQ(valid, (std::vector<u32>{0, 1, 2, 3, 4, 5, 9}));
}

TEST_F(PartyCliTest, PartySearch) {
    auto advert = [this](u32 id, u32 category = 1, u32 second = 2) {
        Deliver(
            {475, id, 3, 4, 5, 6, category, second, uptr(u"Come along"), uptr(u"Leader"), 7, 8, 20, 1000});
    };
    advert(300);
    // The id is the index, so advert 300 alone makes the table 301 slots long.
    EXPECT_EQ(Ctx([](PartyCliContext* c) { return c->search.adverts.Count(); }), 301u);
    EXPECT_EQ(HeardOf(PARTY_UI_ADVERT_ADDED).size(), 1u);
    // The same advert again: reported as a change and not as an addition, with mask 0.
    advert(300);
    EXPECT_EQ(HeardOf(PARTY_UI_ADVERT_CHANGED).size(), 1u);
    EXPECT_EQ(g_lastMask, 0u);
    // Copies the whole record inside the task, so the checks do not read the client's memory from
    // outside it.
    const PartySearchAdvert got = Ctx([](PartyCliContext*) { return *PartyCliGetSearchEntry(300); });
    EXPECT_EQ((std::vector<u32>{got.advertId, got.district, got.districtLanguage, got.partySize,
                                got.secondCount, got.category, got.secondValue, got.primaryProfession,
                                got.secondaryProfession, got.level, got.orderValue}),
              (std::vector<u32>{300, 3, 4, 5, 6, 1, 2, 7, 8, 20, 1000}));
    EXPECT_EQ(std::u16string(got.characterName), u"Leader");

    // Category 1 and second value 2 are what the advert has already, so the number of changes
    // stays at 1.
    Deliver({480, 300, 1, 2});
    EXPECT_EQ(HeardOf(PARTY_UI_ADVERT_CHANGED).size(), 1u);
    Deliver({480, 300, 3, 9});
    // Both values changed: 4 for the category and 2 for the second value.
    EXPECT_EQ(g_lastMask, 6u);

    for (u32 id : {5u, 70u, 71u, 72u}) advert(id);
    // Makes advert 5 the own one; the link messages that follow are judged from its side.
    Deliver({476, 5});
    Deliver({473, 5, 70});
    EXPECT_EQ(HeardOf(PARTY_UI_APPLIED).back().words, (std::vector<u32>{70}));
    EXPECT_EQ(Ctx([](PartyCliContext* c) {
                  // 70 is 2 * 32 + 6, so the set holds three words with bit 6 in the last one.
                  return c->search.appliedTo.Count() == 3 && c->search.appliedTo[2] == (1u << 6);
              }),
              true);
    Deliver({474, 5, 70});
    // With its only member gone the set shrinks to no words at all.
    EXPECT_EQ(Ctx([](PartyCliContext* c) { return c->search.appliedTo.Count(); }), 0u);
    g_heard.clear();
    Deliver({474, 71, 72});
    // Neither 71 nor 72 is the own advert, so the broadcast names 0.
    EXPECT_EQ(HeardOf(PARTY_UI_APPLICATION_GONE),
              (std::vector<Heard>{{PARTY_UI_APPLICATION_GONE, false, {0}}}));

    Deliver({473, 71, 5});
    g_heard.clear();
    Deliver({477, 71});
    // 71 had applied to the own advert. The end of the link is told first and the removal after
    // it.
    EXPECT_EQ(g_heard, (std::vector<Heard>{{PARTY_UI_APPLICATION_GONE, false, {71}},
                                           {PARTY_UI_ADVERT_REMOVED, false, {71}}}));

    // The map's reset frees the adverts but keeps the own advert and its links until 476.
    Deliver({473, 72, 5});
    Do([] { PartyCliResetForMap(); });
    EXPECT_EQ(
        Ctx([](PartyCliContext*) { return PartyCliSearchIsApplicant(72) * 10 + PartyCliGetOwnAdvertId(); }),
        15u);
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetSearchEntry(72) == nullptr; }), true);
    Deliver({476, 0});
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliSearchIsApplicant(72); }), 0u);
}

// Every step of the setup fills something that the reset must empty, so that a zero below means
// cleared and not merely unused.
TEST_F(PartyCliTest, TheMapResetEmptiesEverythingSilently) {
    MakeOwn(7, {1});
    Build(9, {2});
    Deliver({450, 9});
    // Left open on purpose, so that the reset meets a party that is still being built.
    Deliver({464, 11});
    Deliver({433, 2, 1, uptr(u"B"), 0, 0, 0});
    Deliver({439});
    // An empty list, but it sets the held flag in contextFlags.
    DeliverSlots({469, 0, 0, 0});
    Do([] { PartyCliSetCallValue(1, 5); });
    g_heard.clear();
    Do([] { PartyCliResetForMap(); });
    EXPECT_TRUE(g_heard.empty());
    EXPECT_EQ(Ctx([](PartyCliContext* c) {
                  const PartyCliPartyState& s = c->state;
                  // In order: the two tables, the flags, the busy count, the callers, the own and
                  // the pending party, the invited list and the context's flags.
                  return std::vector<u32>{s.parties.Count(),
                                          s.battles.Count(),
                                          s.partyFlags,
                                          s.busyCount,
                                          s.callOrder.Count(),
                                          u32(s.ownParty != nullptr),
                                          u32(s.pendingParty != nullptr),
                                          ListCount(&s.invitedParties),
                                          c->contextFlags};
              }),
              std::vector<u32>(9, 0));
    // The server describes the new map's parties again.
    MakeOwn(3, {4});
    EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetPartyPlayer(0, 0)->playerNumber; }), 4u);
}

// Each bad message is refused (the connection breaks) with nothing changed.
TEST_F(PartyCliTest, BadMessagesAreRefusedWholly) {
    // The words are uptr because some slots carry a pointer to a text.
    struct Case {
        const char* name;
        std::vector<uptr> setup;
        std::vector<uptr> bad;
    };
    // Setup messages must be accepted and bring about the state that the bad message then
    // violates. An empty setup means that party 7 with player 1 is enough.
    const std::vector<Case> cases = {
        {"464 while pending", {464, 3}, {464, 4}},
        {"465 with none pending", {}, {465, 3}},
        {"465 for another id", {464, 3}, {465, 4}},
        {"432 naming no party", {}, {432, 9, 1}},
        {"457 for no party", {}, {457, 9, 1, 0}},
        {"457 for a player the party has", {}, {457, 7, 1, 0}},
        {"460 for a player the party lacks", {}, {460, 7, 99}},
        {"462 for a player the party lacks", {}, {462, 7, 99}},
        {"437 beyond the table", {}, {437, 200}},
        {"450 naming no party", {}, {450, 9}},
        {"451 for a linked party", {451, 7}, {450, 7}},
        {"452 for an unlinked party", {}, {452, 7}},
        {"453 for the other list", {450, 7}, {453, 7}},
        {"440 at count 0", {}, {440}},
        {"471 leaving at count 0", {}, {471, 0, 0, uptr(u"")}},
        {"477 beyond the table", {}, {477, 5}},
        {"478 beyond the table", {}, {478, 5, 1, 1}},
        {"480 beyond the table", {}, {480, 5, 1, 1}},
    };
    MakeOwn(7, {1});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each refusal costs the connection, so every case but the first starts by making a new
        // one.
        if (!GcGetGameConnection()) {
            ASSERT_NO_FATAL_FAILURE(Connect());
        }
        if (!k.setup.empty()) DeliverSlots(k.setup);
        // 471 with the state the client already has does not touch the count. A waitState of 2
        // makes its 0 a real change, so that the count of 0 is reached.
        if (std::string(k.name) == "471 leaving at count 0")
            Do([] { PartyCliGetContext()->state.waitState = 2; });
        // Taken after the setup, so the comparison shows only what the bad message did.
        const u32 flags = Ctx([](PartyCliContext* c) { return c->state.partyFlags; });
        const u32 parties = Ctx([](PartyCliContext* c) { return c->state.parties.Count(); });
        const u32 players = Ctx([](PartyCliContext*) { return PartyCliGetPartyPlayerCount(0); });
        ASSERT_TRUE(server.SendSlots(k.bad.data(), u32(k.bad.size())));
        server.Send({12});
        ExpectBroken();
        EXPECT_EQ(Ctx([](PartyCliContext* c) { return c->state.partyFlags; }), flags);
        EXPECT_EQ(Ctx([](PartyCliContext* c) { return c->state.parties.Count(); }), parties);
        EXPECT_EQ(Ctx([](PartyCliContext*) { return PartyCliGetPartyPlayerCount(0); }), players);
        // Puts back what a setup left behind, a pending party, a linked own party or the wait
        // state, since the same client state serves the next case.
        Do([] {
            PartyCliPartyState& s = PartyCliGetContext()->state;
            if (s.pendingParty) {
                PartyFree(PartyCliGetContext(), s.pendingParty);
                s.pendingParty = nullptr;
            }
            if (ListIsLinked(&s.ownParty->link)) ListNodeUnlink(&s.ownParty->link);
            s.waitState = 0;
        });
    }
    // Messages about unknown parties that the rules let pass change nothing.
    ASSERT_NO_FATAL_FAILURE(Connect());
    g_heard.clear();
    // All of them name party 9, which was never built. Unlike 457 or 460 for an unknown party,
    // they are passed over and the connection holds.
    for (const std::vector<uptr>& m : std::vector<std::vector<uptr>>{{445, 9, 1, uptr(u"x"), 0, 0},
                                                                     {446, 9, 1},
                                                                     {447, 9},
                                                                     {448, 9, 1, 2, 3, 4},
                                                                     {449, 9, 1, 2},
                                                                     {461, 9, 1},
                                                                     {462, 9, 1},
                                                                     {472, 9, 3}})
        DeliverSlots(m);
    EXPECT_TRUE(g_heard.empty());
    // The own party's id 7 makes 8 slots; had one of the messages created party 9, there would be
    // 10.
    EXPECT_EQ(Ctx([](PartyCliContext* c) { return c->state.parties.Count(); }), 8u);
}

}  // namespace
