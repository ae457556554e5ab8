// The guild module: its records and queries, and its messages from the local game peer on 127.0.0.1
// with the UI messages they broadcast and the refusals of bad ones.
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Guild/GuildCliInternal.h"
#include "Client/Guild/tests/GuildCliTestFixture.h"

namespace {


// Exercises guild records and queries in two ways: by direct calls inside InTask, and by messages
// that Deliver sends from the local peer. The checks then read the stored state through queries,
// the broadcast words from clitest::g_heard and the texts from g_texts. Tests that compare a whole
// broadcast list after some setup clear g_heard first, so the setup's own broadcasts don't count.
// Refused messages come last: each must break the connection without a UI message.
EXE_TEST_DATA_DIR_ENVIRONMENT();

using guildtest::g_texts;
using guildtest::kCape;
using guildtest::kKeyA;
using guildtest::kKeyB;
using guildtest::Str;

class GuildCliTest : public guildtest::GuildFixture {};

// Index 0 asks for the own guild in these queries, so with none set the answer is null; index 5
// simply has no record.
TEST_F(GuildCliTest, QueriesWithoutAnOwnGuildAnswerTheirDefaults) {
    InTask([] {
        EXPECT_EQ(GuildCliGetGuildName(0), nullptr);
        EXPECT_EQ(GuildCliGetGuildTag(0), nullptr);
        EXPECT_EQ(GuildCliGetGuildCape(0), nullptr);
        EXPECT_EQ(GuildCliGetGuildKind(5), GUILD_KIND_UNKNOWN);
        EXPECT_EQ(GuildCliGetPlayerName(), nullptr);
        // Before any reset too: no map is 877, not the real map 0.
        EXPECT_EQ(GuildCliGetContext()->hallMap, GUILD_NO_MAP);
        EXPECT_EQ(GuildCliGetHallMap(), GUILD_NO_MAP);
        // The points start at 9 so that the later check for 0 shows the call writes them even when
        // the guild is unknown.
        u32 faction = 0, points = 9;
        GuildCliGetGuildFaction(1234, &faction, &points);
        EXPECT_EQ(faction, GUILD_NO_FACTION);
        EXPECT_EQ(points, 0u);
    });
}

// The cursor carries the position between calls. Once the end is reached, further calls with the
// same cursor keep giving null.
TEST_F(GuildCliTest, GuildNamesComeInIndexOrderThenNull) {
    InTask([] {
        u32 cursor = 0;
        EXPECT_EQ(GuildCliEnumGuildNames(&cursor), nullptr);
        EXPECT_EQ(GuildCliEnumGuildNames(&cursor), nullptr);  // stays at the end
    });
    // Index 9 is stored before 2, so a listing in order of arrival would give Ninth first and
    // fail.
    Partial(9, kKeyB, u"Ninth", u"N", 1);
    Partial(2, kKeyA, u"Second", u"S", 1);
    InTask([] {
        std::vector<std::u16string> names;
        u32 cursor = 0;
        while (const char16_t* n = GuildCliEnumGuildNames(&cursor)) names.push_back(n);
        EXPECT_EQ(names, (std::vector<std::u16string>{u"Second", u"Ninth"}));
        EXPECT_EQ(GuildCliEnumGuildNames(&cursor), nullptr);
        EXPECT_EQ(GuildCliFindGuildIndex(kKeyB), 9u);
        // The key is 7 followed by fifteen zero bytes and matches no guild. The answer 0 means not
        // found, which works because 0 is not accepted as a guild's index.
        const u8 unknown[16] = {7};
        EXPECT_EQ(GuildCliFindGuildIndex(unknown), 0u);
    });
}

// The cape is answered from progress 20 and the hall map from progress 40. Below these limits the
// stored values stay hidden, though the record and the context hold them.
TEST_F(GuildCliTest, CapeAndHallFollowProgress) {
    struct Case {
        u32 progress;
        bool cape;
        u32 hall;
    };
    // The cases sit on both sides of each limit: 19 and 20 for the cape, 39 and 40 for the hall.
    // 877 is the no-map answer, 55 the map stored below.
    for (const Case& k : {Case{19, false, 877}, Case{20, true, 877}, Case{39, true, 877}, Case{40, true, 55}}) {
        SCOPED_TRACE(k.progress);
        InTask([&] {
            GuildCliSetGuildFull(3, kKeyA, u"G", u"T", k.progress, 1, kCape, 0, 0, 0, 0, 0, 0);
            // Writing the own index directly stands in for message 281 and makes index 0 resolve
            // to guild 3, which the last cape check relies on.
            GuildCliGetContext()->ownIndex = 3;
            GuildCliGetContext()->hallMap = 55;
            EXPECT_EQ(GuildCliGetGuildCape(3) != nullptr, k.cape);
            EXPECT_EQ(GuildCliGetHallMap(), k.hall);
            if (k.cape) {
                EXPECT_EQ(GuildCliGetGuildCape(0)->words[5], 600u);
            }
        });
    }
}

// An index can be taken over by a different guild. Kind, rating, both statistics and the server
// flag belong to the old key and must not show up under the new one.
TEST_F(GuildCliTest, APartialRecordOverAnotherKeyClearsTheOldStatistics) {
    InTask([] {
        // The full record sets what the partial one must wipe: kind 2, rating 8 and, through the
        // last argument 3, the server flags.
        GuildCliSetGuildFull(4, kKeyA, u"Old", u"OLD", 10, 2, kCape, 1, 5, 6, 7, 8, 3);
        EXPECT_EQ(GuildCliGetGuildKind(4), 2u);
        EXPECT_TRUE(GuildCliHasServerFlagA(4));
        EXPECT_EQ(GuildCliGetFlaggedIndex(), 4u);
        GuildCliSetGuildPartial(4, kKeyB, u"New", u"NEW", 11, kCape, 2, 9, 0);
        EXPECT_EQ(GuildCliGetGuildKind(4), GUILD_KIND_UNKNOWN);
        EXPECT_FALSE(GuildCliHasServerFlagA(4));
        EXPECT_EQ(GuildCliGetGuildRating(4), 0u);
        EXPECT_EQ(GuildCliGetGuildStatA(4), 0u);
        EXPECT_EQ(GuildCliGetGuildStatB(4), 0u);
        EXPECT_EQ(std::u16string(GuildCliGetGuildName(4)), u"New");
        // One record per index: the old key no longer finds it, the new one does.
        EXPECT_EQ(GuildFindByKey(GuildCliGetContext(), kKeyA), nullptr);
        EXPECT_EQ(GuildFindByKey(GuildCliGetContext(), kKeyB), GuildFind(GuildCliGetContext(), 4));
    });
}

// With an unchanged key the partial record is news about the same guild, so values that only a
// full record brings are kept.
TEST_F(GuildCliTest, APartialRecordWithTheSameKeyOnlyAddsServerFlags) {
    InTask([] {
        GuildCliSetGuildFull(4, kKeyA, u"G", u"T", 10, 2, kCape, 1, 5, 6, 7, 8, 3);
        // The last argument is 0, yet both flags from the earlier 3 stay set: a partial record can
        // add server flags but not take them away.
        GuildCliSetGuildPartial(4, kKeyA, u"G", u"T", 10, kCape, 1, 5, 0);
        EXPECT_TRUE(GuildCliHasServerFlagA(4));
        EXPECT_EQ(GuildCliGetGuildKind(4), 2u);
        EXPECT_EQ(GuildCliGetGuildRating(4), 8u);
        EXPECT_EQ(GuildCliGetContext()->guilds.byIndex[4]->flags & (GUILD_FLAG_SERVER_A | GUILD_FLAG_SERVER_B),
                  GUILD_FLAG_SERVER_A | GUILD_FLAG_SERVER_B);
    });
}

// A stored name holds at most 31 characters and a tag at most 4; longer input is cut, not refused.
TEST_F(GuildCliTest, NamesAndTagsAreBounded) {
    // The name has exactly 31 characters and must survive whole, while the five-letter tag loses
    // its last letter.
    Partial(6, kKeyA, std::u16string(31, u'n').c_str(), u"ABCDE", 1);
    EXPECT_EQ(Get([] { return Str(GuildCliGetGuildTag(6)); }), u"ABCD");
    EXPECT_EQ(Get([] { return Str(GuildCliGetGuildName(6)); }), std::u16string(31, u'n'));
    InTask([] {
        const std::u16string longName(40, u'm');
        GuildCliSetGuildFull(7, kKeyB, longName.c_str(), u"TAGTAG", 1, 0, kCape, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(Str(GuildCliGetGuildName(7)), std::u16string(31, u'm'));
        EXPECT_EQ(Str(GuildCliGetGuildTag(7)), u"TAGT");
    });
}

// Enough records are added to show that the index array and the key hash still agree after growing
// well past a handful of guilds.
TEST_F(GuildCliTest, ManyGuildsStayFoundByIndexAndKey) {
    InTask([] {
        for (u32 i = 1; i <= 300; ++i) {
            u8 key[16] = {};
            // The index fills the first four key bytes and the rest stay zero, so the 300 keys are
            // all different.
            std::memcpy(key, &i, 4);
            GuildCliSetGuildPartial(i, key, u"G", u"T", i % 50, kCape, 0, 0, 0);
        }
        for (u32 i = 1; i <= 300; ++i) {
            u8 key[16] = {};
            std::memcpy(key, &i, 4);
            ASSERT_EQ(GuildFindByKey(GuildCliGetContext(), key), GuildFind(GuildCliGetContext(), i));
        }
        GuildCliClearGuilds();
        EXPECT_EQ(GuildCliGetGuildLevel(300), 0u);
        EXPECT_EQ(HashCount(&GuildCliGetContext()->guilds.byKey), 0u);
    });
}

// MakeOwn sends the record first and then 281. The record causes the stored message with index 9,
// and 281 causes the announcement with name, tag and cape.
TEST_F(GuildCliTest, TheOwnGuildIsAnnouncedWithItsNameTagAndCape) {
    MakeOwn(9, 25);
    EXPECT_EQ(Get([] { return GuildCliGetGuildIndex(); }), 9u);
    EXPECT_EQ(Get([] { return GuildCliGetOwnRank(); }), 3u);
    EXPECT_EQ(Get([] { return std::memcmp(GuildCliGetOwnGuildRecord(), kKeyA, 16); }), 0);
    EXPECT_EQ(g_texts.ownSet, (std::vector<std::u16string>{u"Own Guild", u"OWN"}));
    EXPECT_EQ(g_texts.ownCape, (std::vector<u32>{1, 2, 3, 4, 5, 600, 7}));
    EXPECT_EQ(HeardOf(GUILD_UI_PARTIAL_STORED), (std::vector<clitest::Heard>{{GUILD_UI_PARTIAL_STORED, false, {9}}}));
}

TEST_F(GuildCliTest, AllianceMarkFor279WithoutARecordOnlyLogs) {
    // The reader is created before 279 is delivered, so that the line logged for it is waiting in
    // the queue when the loop below drains it.
    LogReader* reader = LogQueueCreate(false);
    Deliver({279, 12, uptr(kKeyA), 2, 0});
    bool logged = false;
    int level = 0;
    while (const char16_t* t = LogQueueRead(reader, &level))
        if (std::u16string(t).find(u"Guild: 12 Rank: 2") != std::u16string::npos) logged = true;
    LogQueueDestroy(reader);
    EXPECT_TRUE(logged);
    // The first 279 is not remembered for later: guild 12 is marked only when 279 comes again
    // after its record has been stored.
    EXPECT_FALSE(Get([] { return GuildCliIsInAlliance(12); }));
    Partial(12, kKeyA, u"G", u"T", 1);
    Deliver({279, 12, uptr(kKeyA), 2, 0});
    EXPECT_TRUE(Get([] { return GuildCliIsInAlliance(12); }));
    // 280 names the guild by key alone, so the mark is removed through the key lookup and not by
    // index.
    Deliver({280, uptr(kKeyA)});
    EXPECT_FALSE(Get([] { return GuildCliIsInAlliance(12); }));
}

TEST_F(GuildCliTest, GuildValuesAreStoredForAllButAnnouncedForTheOwnGuild) {
    MakeOwn(2, 10);
    Partial(5, kKeyB, u"Other", u"OTH", 10);
    // Drops the broadcasts of the two records and of 281, so the list below holds only what the
    // value messages cause.
    clitest::g_heard.clear();
    // The other guild goes first. Of its five messages only the progress is broadcast, with its
    // index; the own guild's five all are.
    for (u32 index : {5u, 2u}) {
        Deliver({287, index, 11});
        Deliver({291, index, 3, 44});
        Deliver({294, index, 12});
        Deliver({305, index, 13});
        Deliver({295, index, 30});
    }
    EXPECT_EQ(HeardButChat(), (std::vector<clitest::Heard>{
                           {GUILD_UI_PROGRESS, false, {5, 30}},
                           {GUILD_UI_STAT_B, false, {11}},
                           {GUILD_UI_FACTION, false, {3, 44}},
                           {GUILD_UI_RATING, false, {12}},
                           {GUILD_UI_STAT_A, false, {13}},
                           {GUILD_UI_PROGRESS, false, {2, 30}},
                       }));
    // Guild 5 was silent for four of its values, so only the queries can show that they were
    // stored.
    InTask([] {
        u32 faction = 0, points = 0;
        GuildCliGetGuildFaction(5, &faction, &points);
        EXPECT_EQ(faction, 3u);
        EXPECT_EQ(points, 44u);
        EXPECT_EQ(GuildCliGetGuildStatB(5), 11u);
        EXPECT_EQ(GuildCliGetGuildRating(5), 12u);
        EXPECT_EQ(GuildCliGetGuildStatA(5), 13u);
        EXPECT_EQ(GuildCliGetGuildLevel(5), 30u);
    });
}

TEST_F(GuildCliTest, TheServerValueKeepsItsMaximumUntilZero) {
    struct Step {
        u32 value;
        u32 kept;
    };
    // Traced: 9 is kept, 5 is lower and changes nothing, 12 raises it, 0 clears it, and 3 then
    // counts as a new maximum.
    for (const Step& s : {Step{9, 9}, Step{5, 9}, Step{12, 12}, Step{0, 0}, Step{3, 3}}) {
        Deliver({308, s.value});
        EXPECT_EQ(Get([] { return GuildCliGetServerValue(); }), s.kept) << s.value;
    }
}

TEST_F(GuildCliTest, TheMessageOfTheDayIsPostedOnlyWhenNotEmpty) {
    Deliver({304, uptr(u"Be\tkind"), uptr(u"Ann")});
    // This check must be fatal, because the next line reads the first element.
    ASSERT_EQ(g_texts.chat.size(), 1u);
    EXPECT_EQ(g_texts.chat[0].id, 532u);
    EXPECT_EQ(g_texts.motd, (std::vector<std::u16string>{u"Be\tkind", u"Ann"}));
    EXPECT_EQ(Get([] { return Str(GuildCliGetMotdAuthor()); }), u"Ann");
    g_texts.chat.clear();
    Deliver({304, uptr(u""), uptr(u"Ann")});
    EXPECT_TRUE(g_texts.chat.empty());
    // An empty message of the day drops its author too: Ann was sent, but an empty author is
    // broadcast.
    EXPECT_EQ(g_texts.motd, (std::vector<std::u16string>{u"", u""}));
}

TEST_F(GuildCliTest, LeavingAndDisbandingTheOwnGuild) {
    // Progress 45 is past the hall limit of 40, so the map 60 from message 303 can be read back
    // below.
    MakeOwn(2, 45);
    Deliver({303, 60});
    Deliver({308, 7});
    Deliver({304, uptr(u"Hi"), uptr(u"Ann")});
    EXPECT_EQ(Get([] { return GuildCliGetHallMap(); }), 60u);
    // Remembers the name taken over on 281; the text is overwritten next, so a later return to
    // this value proves a fresh copy.
    const std::u16string name = Get([] { return Str(GuildCliGetPlayerName()); });
    // 306 keeps the name copied on 281 and drops the server value.
    InTask([] { StrCopy(GuildCliGetContext()->playerName, u"Kept", 20); });
    Deliver({306});
    InTask([] {
        EXPECT_EQ(Str(GuildCliGetPlayerName()), u"Kept");
        EXPECT_EQ(GuildCliGetServerValue(), 0u);
        EXPECT_EQ(GuildCliGetGuildIndex(), 0u);
        EXPECT_EQ(GuildCliGetContext()->hallMap, GUILD_NO_MAP);
        EXPECT_EQ(Str(GuildCliGetMotd()), u"");
        // The records stay.
        EXPECT_EQ(GuildCliGetGuildLevel(2), 45u);
    });
    // 282 copies the name again and keeps the server value.
    Deliver({308, 7});
    Deliver({282});
    EXPECT_EQ(Get([] { return Str(GuildCliGetPlayerName()); }), name);
    EXPECT_EQ(Get([] { return GuildCliGetServerValue(); }), 7u);
    // One message comes from 306 and one from 282, although 282 arrives when no own guild is left.
    EXPECT_EQ(HeardOf(GUILD_UI_LEFT).size(), 2u);
}

// Unlike leaving a guild, a reset also drops the records and the player name, which then reads as
// null.
TEST_F(GuildCliTest, ResetForgetsAllButNotifiesOnlyOnRequest) {
    MakeOwn(2, 45);
    Deliver({285});
    Deliver({308, 7});
    clitest::g_heard.clear();
    InTask([] {
        GuildCliReset();
        EXPECT_EQ(GuildCliGetAccessFlag(), 0u);
        EXPECT_EQ(GuildCliGetServerValue(), 0u);
        EXPECT_EQ(GuildCliGetGuildLevel(2), 0u);
        EXPECT_EQ(GuildCliGetPlayerName(), nullptr);
    });
    EXPECT_TRUE(HeardOf(GUILD_UI_LEFT).empty());
    // The second reset finds nothing left to forget and still sends its message.
    InTask([] { GuildCliResetAndNotify(); });
    EXPECT_EQ(HeardOf(GUILD_UI_LEFT).size(), 1u);
}

TEST_F(GuildCliTest, SmallMessagesAreForwarded) {
    Deliver({285});
    Deliver({286, 4});
    Deliver({307, 77, 17});
    Deliver({309});
    Deliver({303, 12});
    // The order is that of delivery, one broadcast per message. 285 and 309 bring no words, so
    // their lists are empty.
    EXPECT_EQ(HeardButChat(), (std::vector<clitest::Heard>{
                           {GUILD_UI_ACCESS, true, {}},
                           {GUILD_UI_RANK, false, {4}},
                           {GUILD_UI_RESULT, false, {77, 17}},
                           {GUILD_UI_309, true, {}},
                           {GUILD_UI_HALL_MAP, false, {12}},
                       }));
    EXPECT_EQ(Get([] { return GuildCliGetAccessFlag(); }), 1u);
    // The rank from 286 is stored even though no own guild was set in this test.
    EXPECT_EQ(Get([] { return GuildCliGetOwnRank(); }), 4u);
}

// Messages that name nothing known change nothing and keep the connection.
TEST_F(GuildCliTest, LaterMessagesAreAccepted) {
    Deliver({284, 1, 2});
    Deliver({293, uptr(kKeyA), 0});
    Deliver({297, uptr(u"Member")});
    Deliver({302, 3});
    EXPECT_NE(GcGetGameConnection(), nullptr);
}

TEST_F(GuildCliTest, MessagesNamingAGuildWithoutARecordAreRefused) {
    // Each row is a message number followed by its words. No record exists for index 8, and 281
    // with index 0 is refused as well.
    const std::vector<std::vector<uptr>> bad = {
        {281, 8, uptr(kKeyA), 1}, {281, 0, uptr(kKeyA), 1}, {287, 8, 1}, {291, 8, 1, 1},
        {294, 8, 1},              {295, 8, 1},              {305, 8, 1},
    };
    for (const std::vector<uptr>& m : bad) {
        SCOPED_TRACE(m[0]);
        // A refused message costs the connection, so each round after the first has to connect
        // again.
        if (!GcGetGameConnection()) {
            ASSERT_NO_FATAL_FAILURE(Connect());
        }
        // Cleared after connecting, so that whatever connecting broadcasts is not blamed on the
        // bad message.
        clitest::g_heard.clear();
        ASSERT_TRUE(server.SendSlots(m.data(), u32(m.size())));
        server.Send({12});
        ExpectBroken();
        EXPECT_TRUE(HeardButChat().empty());
        // A refused 281 must not leave a half-set own guild behind.
        EXPECT_EQ(Get([] { return GuildCliGetGuildIndex(); }), 0u);
    }
}

}  // namespace
