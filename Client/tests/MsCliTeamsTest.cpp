// The party and team table and the score entries against the local test peer on 127.0.0.1, the
// party notices that read the table, the refusals of bad party messages, and the instance reset of
// every group.
#include "Client/tests/MsCliInstanceFixture.h"
#include "Text/ConstColor.h"

namespace {

using clitest::Decoded;
using clitest::Heard;

class MsCliTeamsTest : public msinst::Fixture {
protected:
    // Message 427 creates a party record: number, team key, kind bits, colour, territory and name.
    // As the cases further down show, kind bit 0 permits a later 426 and bit 1 a later 428. The
    // name travels as a bare pointer, which stays good because the string, even the default one,
    // lives until the call ends.
    void Party(u32 party, u32 key, u32 kind, u32 colour = 2, u32 territory = 1, const std::u16string& name = u"Vale") {
        Deliver({427, party, key, kind, colour, territory, uptr(name.c_str())});
    }
    // Message 426 fills the group block of a record that 427 has already made with kind bit 0 set.
    // For a number without a record, or a kind without that bit, the client refuses the message
    // and the connection breaks.
    void Group(u32 party, u32 rank, u32 rating, const std::u16string& name) {
        Deliver({426, party, rank, rating, uptr(name.c_str())});
    }
    // Message 428 fills the guild block and needs kind bit 1. The seven fixed words after the
    // party number, 1 to 5, 0x606 and 7, are the emblem that MsCliGetPartyGuildEmblem gives back
    // later in the same order.
    void Guild(u32 party, u32 rank, u32 rating, const std::u16string& name, const std::u16string& tag) {
        Deliver({428, party, 1, 2, 3, 4, 5, 0x606, 7, rank, rating, uptr(name.c_str()), uptr(tag.c_str())});
    }
    // The name of a party as (text id, coded words).
    static std::pair<u32, std::u16string> Name(u32 party) {
        // The id and the words are taken from the pointer while the callback still runs, so no
        // pointer into the client's texts leaves it.
        return Ctx([party] {
            const TextWord* t = MsCliGetPartyName(party);
            return std::pair<u32, std::u16string>{clitest::DecodeCoded(t).id, msinst::Raw(t)};
        });
    }
    // Asks for four places of the team whatever its size; a 0 marks a place without a party. A
    // team of two thus reads as 7, 3, 0, 0.
    static std::vector<u32> TeamParties(u32 key) {
        return Ctx([key] {
            std::vector<u32> out;
            for (u32 n = 0; n < 4; ++n) out.push_back(MsCliGetTeamParty(key, n));
            return out;
        });
    }
    // The list has one key for each party record, not one for each team, so a key comes back as
    // often as the team has parties.
    static std::vector<u32> Keys() {
        return Ctx([] {
            Array<u32> a(8);
            MsCliListTeamKeys(&a);
            return std::vector<u32>(a.begin(), a.end());
        });
    }
};

TEST_F(MsCliTeamsTest, PartiesOfATeamAreCountedInArrivalOrder) {
    Enter(1, 1);
    Party(7, 0xAA, 0);
    Party(3, 0xAA, 0);
    Party(4, 0xBB, 0);
    EXPECT_EQ(TeamParties(0xAA), (std::vector<u32>{7, 3, 0, 0}));
    EXPECT_EQ(TeamParties(0xBB), (std::vector<u32>{4, 0, 0, 0}));
    EXPECT_EQ(TeamParties(0xCC), (std::vector<u32>{0, 0, 0, 0}));
    // By party number (3, 4, 7) the keys would read 0xAA, 0xBB, 0xAA. The expected list shows that
    // the number does not decide the order.
    EXPECT_EQ(Keys(), (std::vector<u32>{0xAA, 0xAA, 0xBB}));
    EXPECT_EQ(Ctx([] { return MsCliGetPartyRecordCount(); }), 3u);
    EXPECT_EQ(Ctx([] { return MsCliGetTeamCount(); }), 2u);
    EXPECT_TRUE(Ctx([] { return MsCliIsTeamKnown(0xBB); }));
    EXPECT_FALSE(Ctx([] { return MsCliIsTeamKnown(0xCC); }));
    // Many parties of one team: the order holds while the table grows.
    for (u32 p = 10; p < 60; ++p) Party(p, p % 2 ? 0xAA : 0xDD, 0);
    // The loop stops at the first 0, so it finds the end of the team without knowing its size.
    const std::vector<u32> aa = Ctx([] {
        std::vector<u32> out;
        for (u32 n = 0; u32 p = MsCliGetTeamParty(0xAA, n); ++n) out.push_back(p);
        return out;
    });
    // 7 and 3 arrived first, then the 25 odd numbers from 11 to 59, which makes 27 parties in the
    // order they were sent.
    std::vector<u32> expected = {7, 3};
    for (u32 p = 11; p < 60; p += 2) expected.push_back(p);
    EXPECT_EQ(aa, expected);
    // Teams are counted once however many parties they have; a party of key 0 is of no team.
    Party(70, 0, 0);
    // The keys are now 0xAA, 0xBB and 0xDD. The 54 records count as three teams, since party 70
    // with key 0 adds a record but no team.
    EXPECT_EQ(Ctx([] { return MsCliGetTeamCount(); }), 3u);
}

// Each party has a different mix of kind bits, and the blocks are filled with different values, so
// a name or number taken from the wrong block shows at once. Party 2 gets both blocks and the
// group block wins; party 4 is allowed both but gets neither and falls back to the name from its
// 427.
TEST_F(MsCliTeamsTest, NamesAndNumbersComeFromTheBlockThatTheKindAllows) {
    Enter(1, 1);
    Party(1, 0x11, 0, 3, 0xFE, u"Plain\tName");
    Party(2, 0x22, 1 | 2, 4, 2, u"Both");
    Party(3, 0x33, 2 | 4, 5, 6, u"Guilded");
    Party(4, 0x44, 1 | 2 | 4, 6, 3, u"Waiting");  // blocks never arrive
    Group(2, 12, 1500, u"The Group");
    Guild(2, 99, 98, u"Unused", u"UN");
    Guild(3, 7, 1700, u"Order of Ash", u"ASH");
    struct Case {
        u32 party;
        u32 text;
        std::vector<std::u16string> parts;
        u32 rank, rating, colour;
        i32 territory;
        bool emblem;
    };
    // The territory byte is signed: 0xFE in party 1's message comes back as -2. Without a record
    // the territory is 7, not 0, while rank, rating and colour are 0 and the name is text 3.
    const Case cases[] = {
        {1, 2656, {u"Plain Name"}, 0, 0, 3, -2, false},  // user text: the tab is a space
        {2, 8, {u"The Group"}, 12, 1500, 4, 2, false},
        {3, 2654, {u"Order of Ash", u"ASH"}, 7, 1700, 5, 6, true},
        {4, 2656, {u"Waiting"}, 0, 0, 6, 3, false},
        {9, 3, {}, 0, 0, 0, 7, false},  // no record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.party);
        const auto [text, raw] = Name(c.party);
        EXPECT_EQ(text, c.text);
        // The name and tag stand as plain characters inside the coded words, so a search for them
        // works without decoding the arguments.
        for (const std::u16string& part : c.parts) EXPECT_NE(raw.find(part), std::u16string::npos);
        struct Numbers {
            u32 rank, rating, colour;
            i32 territory;
            const u32* emblem;
        };
        // The emblem pointer is carried out of the callback only to be compared with null. Its
        // words are read further down, inside a callback.
        const Numbers n = Ctx([&] {
            return Numbers{MsCliGetPartyRank(c.party), MsCliGetPartyRating(c.party), MsCliGetPartyColor(c.party),
                           MsCliGetPartyTerritory(c.party), MsCliGetPartyGuildEmblem(c.party)};
        });
        EXPECT_EQ(n.rank, c.rank);
        EXPECT_EQ(n.rating, c.rating);
        EXPECT_EQ(n.colour, c.colour);
        EXPECT_EQ(n.territory, c.territory);
        EXPECT_EQ(n.emblem != nullptr, c.emblem);
    }
    EXPECT_EQ(Ctx([] {
                  const u32* e = MsCliGetPartyGuildEmblem(3);
                  return std::vector<u32>(e, e + 7);
              }),
              (std::vector<u32>{1, 2, 3, 4, 5, 0x606, 7}));
    // A long guild name and tag are cut to their rooms.
    Guild(3, 7, 1700, std::u16string(31, u'g'), u"TAGS5");
    // A second 428 for the same party is accepted and replaces the first: the tag was ASH and now
    // reads TAGS, four of the five characters sent.
    EXPECT_EQ(Ctx([] { return std::u16string(MsCliGetContext()->teams.parties[3]->guild->tag); }), u"TAGS");

    // Outside a combat instance the queries answer as for no record.
    Enter(2, 0);
    EXPECT_EQ(Name(2).first, 3u);
    EXPECT_EQ(Ctx([] {
                  return std::vector<u32>{MsCliGetPartyRank(2), MsCliGetPartyRating(2), MsCliGetPartyColor(2),
                                          u32(MsCliGetPartyTerritory(2)), MsCliGetPartyGuildEmblem(3) != nullptr,
                                          MsCliGetPartyRecordCount(), MsCliGetTeamParty(0x22, 0)};
              }),
              (std::vector<u32>{0, 0, 0, 7, 0, 0, 0}));
    // Entering the other map does not empty the table. These two queries do not look at the kind
    // of instance, so they still find team 0x22 and all four keys, while the queries above answer
    // as if there were no record.
    EXPECT_TRUE(Ctx([] { return MsCliIsTeamKnown(0x22); }));
    EXPECT_EQ(Keys().size(), 4u);
}

TEST_F(MsCliTeamsTest, BadPartyMessagesAreRefusedBeforeAnyChange) {
    struct Case {
        const char* what;
        std::vector<uptr> slots;
    };
    // The cases lean on the two records made in each round: party 2 with kind 1 has room for a
    // group block only, party 3 with kind 2 for a guild block only. Numbers 5 and 9 have no record
    // at all.
    const Case cases[] = {
        {"427 for an occupied number", {427, 2, 0x99, 0, 1, 1, uptr(u"Second")}},
        {"426 for no record", {426, 5, 1, 1, uptr(u"G")}},
        {"426 without kind bit 0", {426, 3, 1, 1, uptr(u"G")}},
        {"428 for no record", {428, 9, 1, 2, 3, 4, 5, 6, 7, 1, 1, uptr(u"N"), uptr(u"T")}},
        {"428 without kind bit 1", {428, 2, 1, 2, 3, 4, 5, 6, 7, 1, 1, uptr(u"N"), uptr(u"T")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The refusal in the previous round broke the connection, so every round after it needs a
        // new one.
        if (!GcGetGameConnection()) Connect();
        // The records outlive the broken connection, as the checks at the end of a round show.
        // Without this reset the 427 for party 2 would meet an occupied number and be refused
        // itself.
        Do([] { MsCliResetInstance(MsCliGetContext()); });
        Enter(1, 1);
        Party(2, 0x22, 1, 4, 1, u"First");
        Party(3, 0x33, 2, 4, 1, u"Third");
        ASSERT_TRUE(server.SendSlots(c.slots.data(), u32(c.slots.size())));
        server.Send({12});
        ExpectBroken();
        EXPECT_EQ(Keys(), (std::vector<u32>{0x22, 0x33}));
        // Had the second 427 been applied, the key would be 0x99 and the name Second; had a 426
        // been applied, the group block would be there.
        EXPECT_EQ(Ctx([] {
                      const MsCliPartyRecord* r = MsCliGetContext()->teams.parties[2];
                      return r->group == nullptr && r->teamKey == 0x22 && std::u16string(r->name) == u"First";
                  }),
                  true);
        EXPECT_EQ(Ctx([] { return MsCliGetContext()->teams.parties[3]->guild; }), nullptr);
        // The condition is never true, so this lets the client run for the full time before the
        // next round looks at the connection.
        RunUntil([] { return false; }, 50);
    }
}

// ---- Scores ----
TEST_F(MsCliTeamsTest, ScoreTimersCountUpOrDownAndPauseOnlyWhenRunning) {
    const auto timer = [](u32 index) { return Ctx([index] { return MsCliGetScoreTimer(index); }); };
    const std::u16string c1 = Coded(3000, 1), c2 = Coded(3001, 2);
    // Slots of a score entry: index, flags, limit, first caption and its value, second caption,
    // then three more numbers. Flag value 2 gives the entry a timer; a limit of 0 lets it count
    // up, any other limit is where it counts down from.
    const auto set = [&](u32 index, u32 flags, u32 limit) {
        Deliver({420, index, flags, limit, uptr(c1.c_str()), 11, uptr(c2.c_str()), 22, 33, 44});
    };
    set(0, 0, 5000);     // no timer
    set(1, 2, 0);        // counts up
    set(2, 2, 5000);     // counts down
    EXPECT_EQ(timer(0), 0u);
    EXPECT_EQ(timer(9), 0u);
    Advance(3000);
    // Real time may pass as well as the 3000 that the test adds, so the checks leave a second of
    // room: 3000 up to 4000 counting up, and 5000 - 3000 = 2000 down to 1000 counting down.
    EXPECT_GE(timer(1), 3000u);
    EXPECT_LT(timer(1), 4000u);
    EXPECT_LE(timer(2), 2000u);
    EXPECT_GT(timer(2), 1000u);
    Advance(3000);
    // 6000 have passed against a limit of 5000. The value is unsigned, so without a stop at 0 it
    // would wrap to a huge number.
    EXPECT_EQ(timer(2), 0u);  // and stays there
    Advance(100000);
    EXPECT_EQ(timer(2), 0u);

    Deliver({422, 1, 0});  // running: nothing
    // 3000 + 3000 + 100000 = 106000: the 422 with value 0 did not set the running timer back.
    EXPECT_GE(timer(1), 106000u);
    Deliver({423, 1, 1234});  // paused at 1234
    EXPECT_EQ(timer(1), 1234u);
    Advance(5000);
    EXPECT_EQ(timer(1), 1234u);
    Deliver({423, 1, 99});  // stopped: nothing
    EXPECT_EQ(timer(1), 1234u);
    // Had the value been read, the timer would show about 777; the lower bound of 1234 rules that
    // out.
    Deliver({422, 1, 777});  // resumes from 1234; the value is not read
    EXPECT_GE(timer(1), 1234u);
    EXPECT_LT(timer(1), 2234u);
    Deliver({423, 0, 50});  // no timer: nothing
    Deliver({422, 0, 50});
    EXPECT_EQ(timer(0), 0u);
}

TEST_F(MsCliTeamsTest, ScoreEntriesAreReplacedAndRemovedWithTheirMessages) {
    const std::u16string c1 = Coded(3000, 1), c2 = Coded(3001, 2);
    Deliver({420, 4, 2, 9000, uptr(c1.c_str()), 11, uptr(c2.c_str()), 22, 33, 44});
    Deliver({420, 4, 0, 0, uptr(c2.c_str()), 5, uptr(u"not coded"), 6, 7, 8});  // replaces it
    EXPECT_EQ(Ctx([] { return MsCliGetScoreTimer(4); }), 0u);
    const std::vector<msinst::Seen> set = SeenOf(MS_UI_SCORE_SET);
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].words, (std::vector<u32>{4, 2, 9000, 11, 22, 33, 44, 1}));
    EXPECT_EQ(set[0].text, (Decoded{3000, {{1, 1}}}));
    EXPECT_EQ(set[0].second, (Decoded{3001, {{1, 2}}}));
    EXPECT_EQ(set[1].words, (std::vector<u32>{4, 0, 0, 5, 6, 7, 8, 1}));
    EXPECT_TRUE(set[1].secondNull);  // not a coded string: none
    struct Stored {
        std::u16string c1;
        bool c2Null;
        u32 value1, byte2;
    };
    const Stored s = Ctx([] {
        // The entry is read straight from the table, because the notices above only prove what was
        // told, not what was kept. The last number of the message, 8, is the one stored as byte2.
        const MsCliScore* e = MsCliGetContext()->scores.entries[4];
        return Stored{msinst::Raw(e->caption1), e->caption2 == nullptr, e->value1, e->byte2};
    });
    EXPECT_EQ(s.c1, c2);
    EXPECT_TRUE(s.c2Null);
    EXPECT_EQ(s.value1, 5u);
    EXPECT_EQ(s.byte2, 8u);
    Deliver({421, 4});
    Deliver({421, 200});  // none there: still told
    EXPECT_EQ(HeardOf(MS_UI_SCORE_REMOVED),
              (std::vector<Heard>{{MS_UI_SCORE_REMOVED, false, {4}}, {MS_UI_SCORE_REMOVED, false, {200}}}));
    // Index 4 can still be looked up after the removal and holds null, so a reader of the table
    // has to test for it.
    EXPECT_EQ(Ctx([] { return MsCliGetContext()->scores.entries[4]; }), nullptr);
}

// ---- Party notices that read the table ----
TEST_F(MsCliTeamsTest, TheOwnTeamsNoticeCarriesTheNumberOnlyWhereTheMapAsksForIt) {
    struct Case {
        u32 mapType;
        bool second;
        u32 party;
    };
    for (const Case c : {Case{2, true, 6}, Case{0, false, 8}}) {
        SCOPED_TRACE(c.mapType);
        Enter(c.mapType, 1);
        Deliver({464, c.party});
        Deliver({465, c.party});
        Deliver({432, c.party, 1});
        // The three messages above exist to make this party the player's own. The notice counts as
        // the own team's because its key leads to a record with this number, so the rest means
        // nothing if this fails.
        ASSERT_EQ(Ctx([] { return PartyCliGetPartyId(); }), c.party);
        Party(c.party, 0x5150, 0);
        Deliver({390, 4321});
        // Earlier messages may have left entries of their own; after the clear, the single line
        // found below can only come from the 399.
        msinst::g_seen.clear();
        Deliver({399, 16, 0x5150});
        const std::vector<msinst::Seen> lines = SeenOf(MS_UI_NOTICE_LINE);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text.id, 2648u);
        EXPECT_EQ(lines[0].words, std::vector<u32>{0xFF00FF00u});
        EXPECT_EQ(lines[0].secondNull, !c.second);
        if (c.second) {
            EXPECT_EQ(lines[0].second, (Decoded{2652, {{1, 4321}}}));
        }
        // The next round gives the same key 0x5150 to party 8. Without the reset, party 6 would
        // still hold it and the key would belong to two parties.
        Do([] { MsCliResetInstance(MsCliGetContext()); });
    }
}

TEST_F(MsCliTeamsTest, AnObserverSeesTheTeamInItsNamedColour) {
    Enter(1, 1, 1);
    Party(2, 0x77, 0, 3);
    Deliver({399, 2, 0x77});
    Deliver({399, 2, 0x78});  // no record with the key: not shown
    const std::vector<msinst::Seen> lines = SeenOf(MS_UI_NOTICE_LINE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.id, 2632u);
    // The expected words are built with the same text calls, with the name of colour 3 as
    // argument. The record for key 0x77 was made with colour 3, so both the name and the line's
    // colour must follow from it.
    const auto expected = Ctx([] {
        return std::pair<std::u16string, u32>{
            msinst::Raw(TextMakeArgs(2632, TEXT_ARG_CODED1, TextMake(ConstColorGetName(3)), TEXT_ARG_END)),
            ConstColorGetRgbAlt(3)};
    });
    EXPECT_EQ(lines[0].raw, expected.first);
    EXPECT_EQ(lines[0].words, std::vector<u32>{expected.second});
}

// ---- The instance reset ----
TEST_F(MsCliTeamsTest, TheInstanceResetEmptiesEveryGroup) {
    Enter(1, 1);
    const std::u16string caption = Coded(3000, 1);
    Deliver({387, uptr(caption.c_str()), 1, 0, 0});
    Deliver({414, 3, uptr(caption.c_str()), uptr(u""), 0, 0, 0, 0, 0});
    Deliver({411, 1, 2, 3, 4, 5, 6, 0});
    Deliver({412});
    // One game is sent before the 412 and one after it, because the pending and the published
    // games are checked apart below.
    Deliver({411, 2, 2, 3, 4, 5, 6, 0});
    Deliver({401, 1, 2, 3, 0, 5, uptr(u"Feat"), 0});
    std::vector<uptr> record(24, 0);
    record[0] = 372;
    record[1] = 9;
    DeliverSlots(record);
    Deliver({370});
    Deliver({376, 9, 1, 1, uptr(u"T")});
    Deliver({379, 1, uptr(u"N"), uptr(u"T"), 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Party(2, 0x22, 3);
    Group(2, 1, 1, u"G");
    Deliver({420, 1, 2, 0, uptr(caption.c_str()), 0, uptr(u""), 0, 0, 0});
    Do([] { MsCliResetInstance(MsCliGetContext()); });
    // Fourteen figures in one list. Counts that are added together give 0 only if each of them is
    // 0. The ninth is the odd one out and must be 1: both tournament pointers have to stand on
    // table a again, not on null.
    const std::vector<u32> sizes = Ctx([] {
        const MsCliContext* c = MsCliGetContext();
        const MsCliTournaments& t = c->tournaments;
        MsCliProgressRecord p;
        u32 clock = 0;
        return std::vector<u32>{c->clock.record != nullptr,
                                MsCliGetProgress(3, &p),
                                ListCount(&c->progress.list),
                                c->observers.pending.Count(),
                                MsCliGetObservableGameCount(),
                                HashCount(&c->observers.published),
                                HashCount(&c->feats.groups),
                                t.a.records.Count() + t.b.records.Count() + t.a.used + t.b.used,
                                t.current == &t.a && t.filling == &t.a,
                                t.teams.Count(),
                                t.pending.Count(),
                                c->teams.count + c->teams.parties.Count() + HashCount(&c->teams.byKey),
                                c->scores.entries.Count(),
                                MsCliGetClockRemaining(&clock)};
    });
    EXPECT_EQ(sizes, (std::vector<u32>{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
    // Everything works again afterwards.
    Deliver({370});
    // A full 370 and 371 round with nothing between them must end with no tournaments, which shows
    // that the pointers set back by the reset can be used.
    Deliver({371});
    EXPECT_EQ(Ctx([] { return MsCliGetTournamentCount(); }), 0u);
}

}  // namespace
