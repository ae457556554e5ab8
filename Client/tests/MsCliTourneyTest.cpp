// Tournaments against the local test peer on 127.0.0.1: the double-buffered list, the record's
// field order, team entries, games' team lists with their request rules, the match notice with the
// party module's state, and the refusal of messages that break the list's rules.
#include <chrono>
#include <thread>

#include "Client/tests/MsCliInstanceFixture.h"

namespace {

using clitest::Decoded;
using clitest::Heard;

// Message 372/375 fields [1]..[23] (field n is slot n).
struct Rec {
    // The defaults describe a tournament that gives a match notice once it has a team entry in
    // state 4: kind 1, state 2, starting 600 seconds after its arrival. A test names just the
    // fields it is about.
    u32 index = 0, kind = 1, state = 2, offset = 600, format = 0, n1 = 3, n2 = 5, nameText = 4000;
    // Slot 0 carries the message code and slots 1 to 23 the fields; fields not set here go out as
    // 0. Messages 372 and 375 share this layout, so the code is a parameter.
    std::vector<uptr> Slots(u32 code) const {
        std::vector<uptr> s(24, 0);
        s[0] = code;
        s[1] = index;
        s[2] = kind;
        s[3] = nameText;
        s[8] = offset;
        s[11] = n1;
        s[12] = format;
        s[13] = n2;
        s[23] = state;
        return s;
    }
};

// Each helper delivers one server message or reads the lists back. Reads run through Ctx and
// return copies, so assertions need no record that the client may since have replaced.
class MsCliTourneyTest : public msinst::Fixture {
protected:
    // Code 372 stores the record under its index; pass 375 to replace one that must already exist.
    void Add(const Rec& r, u32 code = 372) { DeliverSlots(r.Slots(code)); }
    // Message 376 appends an entry even when the key is already present. The key is a tournament
    // index, but that tournament need not exist yet.
    void Team(u32 key, u32 value, u32 state, const std::u16string& name = u"Blades") {
        Deliver({376, key, value, state, uptr(name.c_str())});
    }
    // A match team record of message 379; `rank` is its 16-bit field.
    void MatchTeam(u32 id, u32 rank = 7, const std::u16string& name = u"Team", const std::u16string& tag = u"TAG") {
        // Slots 0 to 4. The records collect in a pending list until a message 380 names the
        // tournament and game they belong to.
        std::vector<uptr> s = {379, id, uptr(name.c_str()), uptr(tag.c_str()), rank};
        // Slots 5 to 16 hold twelve values that all differ, so a swapped pair shows: positions 0
        // to 3 and 6 to 9 give 10 to 13 and 16 to 19, while positions 4, 5, 10 and 11 give 1004,
        // 1005, 1010 and 1011.
        for (u32 i = 0; i < 12; ++i) s.push_back(i < 4 || (i >= 6 && i < 10) ? 10 + i : 1000 + i);
        // The three numbers lie just above 16 bits (0x10000 to 0x10002), so a field cut to 16 bits
        // would come back as 0, 1 or 2.
        for (u32 i = 0; i < 3; ++i) s.push_back(0x10000 + i);
        s.push_back(0x77);
        DeliverSlots(s);
    }
    // Walks the visible list, not the one being refilled, which is how the refill test sees the
    // old list.
    static std::vector<u32> Indexes() {
        return Ctx([] {
            std::vector<u32> out;
            // The iteration state must start at 0 and belongs to the caller; each call advances it
            // until the list ends with null.
            u32 it = 0;
            while (const MsCliTournament* t = MsCliNextTournament(&it)) out.push_back(t->index);
            return out;
        });
    }
    // A game that never arrived counts 0 teams, so the loop does not run and the result is an
    // empty list.
    static std::vector<u32> GameIds(u32 index, u32 game) {
        return Ctx([=] {
            std::vector<u32> out;
            for (u32 p = 0; p < MsCliGetTournamentGameTeamCount(index, game); ++p)
                out.push_back(MsCliGetTournamentGameTeam(index, game, p)->id);
            return out;
        });
    }
    // All match notices heard so far, oldest first; a cleared notice is among them as four zero
    // words.
    std::vector<msinst::Seen> Notices() const { return SeenOf(MS_UI_MATCH_NOTICE); }
};

TEST_F(MsCliTourneyTest, TheRecordTakesTheMessageFieldsInItsOwnOrder) {
    std::vector<uptr> s(24, 0);
    s[0] = 372;
    // Field n starts as 1000 + n, so a value found in the record tells which field it came from.
    for (u32 n = 1; n <= 23; ++n) s[n] = 1000 + n;
    for (u32 n : {2u, 9u, 10u, 11u, 12u, 13u, 20u, 21u, 23u}) s[n] = n;  // byte fields
    // Fields 20 and 21 change places on the way into the record: the 5 of field 21 lands in
    // value18 and the 6 of field 20 in value19.
    s[21] = 5;
    s[20] = 6;
    // Field 5 is not stored as sent. It is subtracted from the arrival second, so 100 gives a
    // baseSeconds 100 seconds in the past.
    s[5] = 100;
    // The clock may tick during delivery, so it is read before and after, and baseSeconds may lie
    // anywhere between the two readings less 100.
    const u32 before = Ctx([] { return TimeGetSeconds(); });
    DeliverSlots(s);
    const u32 after = Ctx([] { return TimeGetSeconds(); });
    struct Words {
        std::vector<u32> w;
        u32 base;
    };
    const Words got = Ctx([] {
        const MsCliTournament* t = MsCliGetTournament(1001);
        return Words{{t->index, t->kind, t->nameText, t->value3, t->values4[0], t->values4[1], t->startOffset,
                      t->values7[0], t->values7[1], t->number1, t->formatKind, t->number2, t->values12[0],
                      t->values12[1], t->values12[2], t->values12[3], t->values12[4], t->values12[5], t->value18,
                      t->value19, t->value20, t->state},
                     t->baseSeconds};
    });
    // Words 0..21 from fields 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14..19, 21, 20, 22, 23.
    EXPECT_EQ(got.w, (std::vector<u32>{1001, 2, 1003, 1004, 1006, 1007, 1008, 9, 10, 11, 12, 13, 1014, 1015, 1016,
                                       1017, 1018, 1019, 5, 6, 1022, 23}));
    EXPECT_GE(got.base, before - 100);
    EXPECT_LE(got.base, after - 100);
    EXPECT_EQ(Ctx([] { return MsCliGetTournamentCount(); }), 1u);
}

// Messages between 370 and 371 work on a second list that readers cannot see; 371 makes that list
// the visible one.
TEST_F(MsCliTourneyTest, ARefillShowsTheOldListUntilItIsComplete) {
    Add({.index = 1});
    Add({.index = 2});
    EXPECT_EQ(Count(MS_UI_LIST_READY), 2u);
    // From here on, adding 3 and 4, removing 4, and replacing and clearing 3 all touch the hidden
    // list. The count of list messages therefore stays at the 2 from the adds above.
    Deliver({370});
    Add({.index = 3});
    Add({.index = 4});
    Deliver({373, 4});
    Add({.index = 3, .kind = 0}, 375);
    Deliver({374, 3});
    EXPECT_EQ(Indexes(), (std::vector<u32>{1, 2}));
    // Lookup by index must agree with the walk: tournament 3 exists in the hidden list but is not
    // found.
    EXPECT_EQ(Ctx([] { return MsCliGetTournament(3); }), nullptr);
    EXPECT_EQ(Ctx([] { return MsCliGetTournamentCount(); }), 2u);
    EXPECT_EQ(Count(MS_UI_LIST_READY), 2u);
    clitest::g_heard.clear();
    Deliver({371});
    // The swap announces the teams before the list.
    EXPECT_EQ(Codes(), (std::vector<u32>{MS_UI_TEAMS, MS_UI_LIST_READY}));
    EXPECT_EQ(Indexes(), (std::vector<u32>{3}));
    // Kind 0 shows that the 375 sent during the refill replaced the record in the hidden list.
    EXPECT_EQ(Ctx([] { return MsCliGetTournament(3)->kind; }), 0u);
    EXPECT_EQ(Ctx([] { return MsCliGetTournamentCount(); }), 1u);
    // Outside a refill the changes show at once.
    Deliver({373, 3});
    EXPECT_EQ(Indexes(), std::vector<u32>{});
    // Counted since the clearing above: one from the 371 and one from this removal.
    EXPECT_EQ(Count(MS_UI_LIST_READY), 2u);
}

// Several entries may share a key. Lookup and change take the first one; removal takes the one
// with the given value, or the first when the value is 0.
TEST_F(MsCliTourneyTest, TeamEntriesAreFoundByTheirTournament) {
    const auto value = [](u32 key) { return Ctx([key] { return MsCliGetTournamentTeamValue(key); }); };
    // The values 1 to 4 tell the entries apart in the checks below, whatever their keys.
    Team(9, 1, 1);
    Team(9, 2, 1);
    Team(8, 3, 1);
    Team(9, 4, 1);
    EXPECT_EQ(Count(MS_UI_TEAMS), 4u);
    EXPECT_EQ(value(9), 1u);
    // Values 1, 2, 3, 4 become 1, 4, 3, so a removal does not keep the order, and which entry
    // comes first for a key can change.
    Deliver({377, 9, 2});  // the entry with that value; the last entry fills its hole
    EXPECT_EQ(Ctx([] {
                  std::vector<u32> v;
                  for (const MsCliTournamentTeam& t : MsCliGetContext()->tournaments.teams) v.push_back(t.value);
                  return v;
              }),
              (std::vector<u32>{1, 4, 3}));
    // Value 1 goes and the last entry, value 3 of key 8, takes its place, which leaves value 4 as
    // the first entry of key 9.
    Deliver({377, 9, 0});  // value 0: the first with the key
    EXPECT_EQ(value(9), 4u);
    // The name has room for 31 characters and the terminator, so 63 characters are cut to 31.
    Deliver({378, 9, 44, 6, uptr(std::u16string(63, u'n').c_str())});
    EXPECT_EQ(value(9), 44u);
    EXPECT_EQ(Ctx([] {
                  for (const MsCliTournamentTeam& t : MsCliGetContext()->tournaments.teams)
                      if (t.key == 9) return std::u16string(t.name);
                  return std::u16string();
              }),
              std::u16string(31, u'n'));
    // Changing or removing an unknown entry is allowed and leaves the connection up, unlike a 373
    // or 374 for an absent tournament. Both still send the teams message.
    Deliver({378, 77, 1, 1, uptr(u"x")});  // no entry: nothing
    Deliver({377, 77, 0});
    EXPECT_EQ(value(77), 0u);
    EXPECT_EQ(value(8), 3u);
    EXPECT_EQ(Count(MS_UI_TEAMS), 9u);  // every team message, changed or not

    // Removing or clearing a tournament takes its first team entry with it.
    Add({.index = 8});
    Add({.index = 9});
    clitest::g_heard.clear();
    // Message 374 takes the team entry but keeps the tournament, which is why the 373 for 9 that
    // follows is accepted.
    Deliver({374, 9});
    EXPECT_EQ(value(9), 0u);
    Deliver({373, 9});  // no team entry left for it: no 0x10000113
    Deliver({373, 8});
    EXPECT_EQ(value(8), 0u);
    EXPECT_EQ(Codes(), (std::vector<u32>{MS_UI_TEAMS, MS_UI_LIST_READY, MS_UI_LIST_READY, MS_UI_TEAMS,
                                         MS_UI_LIST_READY}));
    // A refill starts without team entries.
    Team(5, 5, 1);
    // Unlike the tournaments, whose old list stays visible, the team entries are gone as soon as
    // the refill starts.
    Deliver({370});
    EXPECT_EQ(value(5), 0u);
}

TEST_F(MsCliTourneyTest, GameListsNumberTheirTeamsAndCutNamesToTheirRooms) {
    Add({.index = 6});
    // Covers the limits at once: rank 0xFFFF is read as -1, the name is cut to 31 characters and
    // the five-character tag to 4.
    MatchTeam(11, 0xFFFF, std::u16string(63, u'N'), u"LONG5");
    MatchTeam(12, 3);
    MatchTeam(13, 0xFFFE);
    // Moves the three pending records into game 2 of tournament 6. The 9 is a value kept with the
    // game, which later requests send back.
    Deliver({380, 6, 2, 9});
    EXPECT_EQ(HeardOf(MS_UI_GAME_TEAMS), (std::vector<Heard>{{MS_UI_GAME_TEAMS, false, {6, 2}}}));
    EXPECT_EQ(GameIds(6, 2), (std::vector<u32>{11, 12, 13}));
    struct Team {
        u32 position;
        i32 rank;
        std::u16string name, tag;
        std::vector<u32> values;
        u32 last;
    };
    // Joins the twelve values and the three numbers into one list of fifteen, so a single
    // comparison covers both.
    const auto team = [](u32 p) {
        return Ctx([p] {
            const MsCliMatchTeam* t = MsCliGetTournamentGameTeam(6, 2, p);
            std::vector<u32> v(t->values, t->values + 12);
            v.insert(v.end(), t->numbers, t->numbers + 3);
            return Team{t->position, t->rank, t->name, t->tag, v, t->last};
        });
    };
    const Team t0 = team(0);
    // Positions count from 1 in arrival order, while the lookup counts from 0.
    EXPECT_EQ(t0.position, 1u);
    EXPECT_EQ(t0.rank, -1);
    EXPECT_EQ(t0.name, std::u16string(31, u'N'));
    EXPECT_EQ(t0.tag, u"LONG");
    EXPECT_EQ(t0.values, (std::vector<u32>{10, 11, 12, 13, 1004, 1005, 16, 17, 18, 19, 1010, 1011, 0x10000, 0x10001,
                                           0x10002}));
    EXPECT_EQ(t0.last, 0x77u);
    EXPECT_EQ(team(1).position, 2u);
    EXPECT_EQ(team(1).rank, 3);
    EXPECT_EQ(team(2).position, 3u);
    // 0xFFFF alone becomes -1; 0xFFFE stays 65534, so the rank is not simply read as a signed
    // 16-bit number.
    EXPECT_EQ(team(2).rank, 0xFFFE);
    EXPECT_EQ(Ctx([] { return MsCliGetTournamentGameTeam(6, 2, 3); }), nullptr);
    // Game 1 is a gap below the filled game 2 and game 9 lies beyond it; both read as empty.
    EXPECT_EQ(GameIds(6, 1), std::vector<u32>{});
    EXPECT_EQ(GameIds(6, 9), std::vector<u32>{});
    // A new list replaces the game's; records for a missing tournament are dropped.
    MatchTeam(14);
    Deliver({380, 6, 2, 9});
    EXPECT_EQ(GameIds(6, 2), std::vector<u32>{14});
    MatchTeam(15);
    // Tournament 7 does not exist, so record 15 is thrown away rather than left pending. Otherwise
    // it would turn up in front of 16 in the next list.
    Deliver({380, 7, 0, 0});
    MatchTeam(16);
    Deliver({380, 6, 0, 0});
    EXPECT_EQ(GameIds(6, 0), std::vector<u32>{16});
    // Three for the four 380 messages: the one for the missing tournament is not announced.
    EXPECT_EQ(Count(MS_UI_GAME_TEAMS), 3u);
    // Clearing the tournament's games.
    Deliver({374, 6});
    EXPECT_EQ(GameIds(6, 2), std::vector<u32>{});
}

TEST_F(MsCliTourneyTest, GameRequestsRepeatWithinTwoSecondsAndForgetTheValueAfterAMinute) {
    // Returns what the request gave its caller: the game's entry when that is recent enough, or
    // null when a message 154 went out instead.
    const auto request = [this](u32 index, u32 game) {
        const MsCliTournamentGame* got = nullptr;
        Request([&] { got = MsCliRequestTournamentGame(index, game); });
        return got;
    };
    EXPECT_EQ(request(6, 2), nullptr);  // no tournament: nothing
    EXPECT_EQ(server.CountOf(154), 0u);
    Add({.index = 6});
    // With no game held, the request goes out with 0 as its last field.
    EXPECT_EQ(request(6, 2), nullptr);  // no game yet: value 0
    MatchTeam(11);
    Deliver({380, 6, 2, 9});
    // Kept to compare identity: a request must return the stored entry itself.
    const MsCliTournamentGame* game = Ctx([] { return MsCliGetContext()->tournaments.current->records[6]->games[2]; });
    EXPECT_EQ(request(6, 2), game);  // just filled: the entry, nothing sent
    Advance(3000);
    // More than two seconds have passed, so the request is sent with the held value 9, and the
    // caller gets null although an entry exists.
    EXPECT_EQ(request(6, 2), nullptr);
    EXPECT_EQ(request(6, 2), game);
    // After more than a minute the held value no longer counts, and the request carries 0 as if
    // the game had never arrived.
    Advance(61000);
    EXPECT_EQ(request(6, 2), nullptr);
    EXPECT_EQ(Sent(154, 3), (std::vector<std::vector<u32>>{{6, 2, 0}, {6, 2, 9}, {6, 2, 0}}));
}

TEST_F(MsCliTourneyTest, PagesRegistrationPagesAndRoundNamesAsTheWindowsReadThem) {
    Add({.index = 6, .format = 3, .n1 = 4, .n2 = 2});
    EXPECT_EQ(Ctx([] { return MsCliGetTournamentPage(6, 2); }), nullptr);  // not arrived
    EXPECT_EQ(Ctx([] { return MsCliGetTournamentRegistrationPage(6); }), 0u);
    MatchTeam(11);
    Deliver({380, 6, 2, 9});
    const MsCliTournamentGame* game = Ctx([] { return MsCliGetContext()->tournaments.current->records[6]->games[2]; });
    EXPECT_EQ(Ctx([] { return MsCliGetTournamentPage(6, 2); }), game);
    EXPECT_EQ(Ctx([] { return MsCliGetTournamentPage(6, 1); }), nullptr);
    EXPECT_EQ(Ctx([] { return MsCliGetTournamentPage(7, 2); }), nullptr);
    Team(6, 3, 1);
    // The registration page is the value of the tournament's team entry, here 3, and 0 without an
    // entry.
    EXPECT_EQ(Ctx([] { return MsCliGetTournamentRegistrationPage(6); }), 3u);
    // The round's name: the format kind's text with the rounds and the round as numbers 1 and 2.
    EXPECT_EQ(Ctx([] { return msinst::Raw(MsCliGetTournamentRoundText(6)); }),
              Ctx([] { return msinst::Raw(TextMakeArgs(73501, TEXT_ARG_NUM1, 4, TEXT_ARG_NUM2, 2, TEXT_ARG_END)); }));
    // Format kind 9 gets text 73496, not one counted on from the 73501 of kind 3; an index without
    // a tournament gets text 3.
    Add({.index = 5, .format = 9});
    EXPECT_EQ(Ctx([] { return clitest::DecodeCoded(MsCliGetTournamentRoundText(5)).id; }), 73496u);
    EXPECT_EQ(Ctx([] { return clitest::DecodeCoded(MsCliGetTournamentRoundText(99)).id; }), 3u);
}

// Each refused message must leave the tournaments, team entries and pending records as they were,
// so the checks have to come before the first write.
TEST_F(MsCliTourneyTest, BrokenListMessagesAreRefusedBeforeAnyChange) {
    struct Case {
        const char* what;
        std::vector<uptr> slots;
        bool refill;
    };
    const Case cases[] = {
        {"370 during a refill", {370}, true},
        {"371 outside a refill", {371}, false},
        {"372 index 4096", Rec{.index = 4096}.Slots(372), false},
        {"372 index 0xFFFFFFFF", Rec{.index = 0xFFFFFFFF}.Slots(372), false},
        {"375 absent", Rec{.index = 2}.Slots(375), false},
        {"375 index 4096", Rec{.index = 4096}.Slots(375), false},
        {"373 absent", {373, 2}, false},
        {"374 absent", {374, 5000}, false},
        {"380 index 4096", {380, 4096, 0, 0}, false},
        {"380 game 1024", {380, 1, 1024, 0}, false},
    };
    // The setup leaves one tournament, one team entry and one pending record, so any of them
    // changing would show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case ended by losing its connection, so each later round has to connect
        // again.
        if (!GcGetGameConnection()) Connect();
        Do([] { MsCliResetInstance(MsCliGetContext()); });
        Add({.index = 1});
        Team(2, 5, 1);
        MatchTeam(3);
        if (c.refill) Deliver({370});
        clitest::g_heard.clear();
        ASSERT_TRUE(server.SendSlots(c.slots.data(), u32(c.slots.size())));
        server.Send({12});
        ExpectBroken();
        EXPECT_TRUE(clitest::g_heard.empty());
        EXPECT_EQ(Indexes(), std::vector<u32>{1});
        EXPECT_EQ(Ctx([] { return MsCliGetContext()->tournaments.pending.Count(); }), 1u);
        // Records are addressed by tournament index, so index 1 alone needs slots 0 and 1. A
        // refused index that had still enlarged the list would raise this count.
        EXPECT_EQ(Ctx([] { return MsCliGetContext()->tournaments.a.records.Count(); }), 2u);
        // In the refill case it was the valid 370 of the setup that emptied the team entries, not
        // the refused second one.
        EXPECT_EQ(Ctx([] { return MsCliGetTournamentTeamValue(2); }), c.refill ? 0u : 5u);
        // The condition never holds, so this keeps the client running up to the limit of 50 before
        // the next case connects.
        RunUntil([] { return false; }, 50);
    }
}

// ---- The match notice ----
class MsCliNoticeTest : public MsCliTourneyTest {
protected:
    void SetUp() override {
        MsCliTourneyTest::SetUp();
        Enter(4, 0);
    }
    // The last notice: {text present, icon, index, remaining}; a second may pass while it is made.
    void ExpectLast(std::vector<u32> expected) const {
        const std::vector<msinst::Seen> n = Notices();
        ASSERT_FALSE(n.empty());
        std::vector<u32> got = n.back().words;
        // Forgives exactly one lost second: 299 passes for an expected 300, while 298 or a
        // difference in another word still fails.
        if (got.size() == 4 && expected.size() == 4 && got[3] + 1 == expected[3]) got[3] = expected[3];
        EXPECT_EQ(got, expected);
    }
};

TEST_F(MsCliNoticeTest, TheSoonestTournamentWinsAndTheLowerIndexOnATie) {
    Add({.index = 3, .offset = 900});
    Team(3, 1, 4);
    // A start counts from the second its record arrives: the tied pair starts early in a second so
    // that both arrive within it, and should a loaded machine still split them, the sooner wins.
    const auto subsecond = [] { return Ctx([] { return TimeGetFileTime() % 10'000'000u; }); };
    // File time counts in 100-nanosecond units, so the remainder is the position within the second
    // and 2,000,000 is its first fifth. At most 400 waits of 5 ms, about two seconds, are made.
    for (int tries = 0; tries < 400 && subsecond() > 2'000'000u; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Add({.index = 5, .offset = 300});
    Team(5, 1, 4);
    ExpectLast(std::vector<u32>{1, 5, 5, 300});
    Add({.index = 2, .offset = 300});
    Team(2, 1, 4);
    // With equal baseSeconds the lower index 2 wins. If the second did tick between them, 5
    // arrived earlier, starts sooner and stays the winner.
    const u32 tied = Ctx([] {
        const auto& records = MsCliGetContext()->tournaments.current->records;
        return records[2]->baseSeconds == records[5]->baseSeconds ? 2u : 5u;
    });
    ExpectLast(std::vector<u32>{1, 5, tied, 300});
    // Past its start: 0 seconds remain.
    Add({.index = 7, .offset = 0});
    Team(7, 1, 4);
    ExpectLast(std::vector<u32>{1, 5, 7, 0});
    // 200 seconds pass, so the pair that started at 300 has 100 left when the notice is next
    // computed.
    Advance(200000);
    // A removal alone does not recompute the notice; the next team message does.
    Deliver({373, 7});
    ExpectLast({1, 5, 7, 0});
    Deliver({378, 2, 1, 4, uptr(u"Blades")});
    ExpectLast(std::vector<u32>{1, 5, tied, 100});
}

TEST_F(MsCliNoticeTest, TextsAndIconsFollowTheStateAndTheParty) {
    struct Case {
        const char* what;
        u32 state, teamState, waitState, leader;
        u32 text, icon;
    };
    // Icon 6 needs both waiting in state 3 and leading; leading while waiting in state 1 changes
    // nothing.
    const Case cases[] = {
        {"state 2, own team state 1", 2, 1, 0, 0, 63053, 4},
        {"state 2", 2, 4, 0, 0, 61782, 5},
        {"state 2, waiting in state 3", 2, 4, 3, 0, 59885, 4},
        {"state 2, waiting in state 3 and leading", 2, 4, 3, 1, 59885, 6},
        {"state 2, waiting in state 1 and leading", 2, 4, 1, 1, 61782, 5},
        {"state 3", 3, 4, 0, 0, 59901, 4},
        {"state 1", 1, 12, 0, 0, 59884, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The party's state is set before the tournament and its team entry, so the notice made by
        // the team message already sees it.
        Deliver({456, c.leader});
        Deliver({471, c.waitState, 0, uptr(u"")});
        Add({.index = 4, .state = c.state, .offset = 60, .format = 2, .n1 = 7, .n2 = 8, .nameText = 4242});
        Team(4, 1, c.teamState, u"Ash Guard");
        ExpectLast({1, c.icon, 4, 60});
        const msinst::Seen n = Notices().back();
        EXPECT_EQ(n.text.id, c.text);
        // Numbers as kinds 1 and 2, the name text kind 10, the team's name kind 7, the format kind 11.
        const std::u16string expected = Ctx([&] {
            const TextWord* name = TextMake(4242);
            const TextWord* format = TextMakeArgs(73500, TEXT_ARG_NUM1, 7, TEXT_ARG_NUM2, 8, TEXT_ARG_END);
            const TextWord* t =
                c.state == 1 ? TextMakeArgs(c.text, TEXT_ARG_CODED1, name, TEXT_ARG_END)
                : c.state == 3
                    ? TextMakeArgs(c.text, TEXT_ARG_CODED1, name, TEXT_ARG_CODED2, format, TEXT_ARG_NUM1, 7,
                                   TEXT_ARG_NUM2, 8, TEXT_ARG_END)
                    : TextMakeArgs(c.text, TEXT_ARG_NUM1, 7, TEXT_ARG_NUM2, 8, TEXT_ARG_CODED1, name, TEXT_ARG_STR1,
                                   u"Ash Guard", TEXT_ARG_CODED2, format, TEXT_ARG_END);
            return msinst::Raw(t);
        });
        EXPECT_EQ(n.raw, expected);
        // The tournament stays and is overwritten by the next case's 372. The team entry must go,
        // because another 376 would append behind it and the old one would still be found first.
        Deliver({377, 4, 0});
        Deliver({471, 0, 0, uptr(u"")});
    }
}

TEST_F(MsCliNoticeTest, OnlyTheMapsKindAndTheNoticeStatesOfTheTeamCount) {
    // The records that must not count start after 10, 20 and 30 seconds, sooner than the valid one
    // at 50, so wrongly accepting any of them would change the winner.
    Add({.index = 1, .kind = 0, .offset = 10});  // a record for maps of type 15
    Team(1, 1, 4);
    Add({.index = 2, .offset = 20});
    Team(2, 1, 5);  // state 5: no notice
    Add({.index = 3, .state = 4, .offset = 30});  // state 4: no text
    Team(3, 1, 4);
    Add({.index = 6, .offset = 60});  // no team entry
    EXPECT_TRUE(Notices().empty());
    Add({.index = 5, .offset = 50});
    Team(5, 1, 6);
    ExpectLast(std::vector<u32>{1, 5, 5, 50});
    // The team's state changes to one without a notice: cleared once.
    Deliver({378, 5, 1, 2, uptr(u"x")});
    // The notice is already cleared, so a second state without a notice sends nothing more.
    Deliver({378, 5, 1, 3, uptr(u"x")});
    const std::vector<msinst::Seen> n = Notices();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[1].words, (std::vector<u32>{0, 0, 0, 0}));
    // The kind-0 record counts only in maps of type 15 (the synthetic map table has none).
    Deliver({378, 5, 1, 4, uptr(u"x")});
    ExpectLast({1, 5, 5, 50});
    // A refill leaves the notice until the list is complete.
    Deliver({370});
    EXPECT_EQ(Notices().size(), 3u);
    Add({.index = 1, .offset = 10});
    Team(1, 1, 4);
    EXPECT_EQ(Notices().size(), 3u);
    Deliver({371});
    EXPECT_EQ(Notices().size(), 4u);
    ExpectLast(std::vector<u32>{1, 5, 1, 10});
}

}  // namespace
