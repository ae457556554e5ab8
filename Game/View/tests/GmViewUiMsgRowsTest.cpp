// The rows of the view's UI-message table that reach other modules' names and lists: skill-use
// lines, guild and party search lines, the person context, icon refreshes, hero commands, the party's
// error box and quest notices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Char/CharCliApi.h"
#include "Client/Friend/FriendCliApi.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Client/UiMsgIds.h"
#include "Game/GmPerson.h"
#include "Game/View/GmApi.h"
#include "Game/View/GmContext.h"
#include "Game/View/tests/GmViewTestSupport.h"
#include "Text/ConstSkill.h"
#include "Ui/UiApi.h"

namespace {

// A line passed to the postText fake. It owns a copy of the coded words, so it can still be
// compared after the sender's buffer has been reused.
struct GmvrLine {
    u32 channel;
    std::u16string coded;
};
// Global because the fake that fills it captures nothing; SetUp empties it for each test.
std::vector<GmvrLine> g_posted;
std::vector<std::u16string> g_notices;

// Copies the coded text by the length the text module gives, so two texts can be compared word for
// word with ==. A null text becomes an empty string.
std::u16string GmvrWords(const char16_t* coded) {
    return coded ? std::u16string(coded, TextGetLength(coded)) : std::u16string();
}

// A frame procedure that records instance-text notices. It subscribes on its own create message,
// so it hears only what is sent after the frame exists, and it passes each message on to the
// default procedure so the frame still behaves normally.
u32 GmvrNoticeWatch(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, MS_UI_INSTANCE_TEXT);
    if (msg->code == MS_UI_INSTANCE_TEXT && value)
        g_notices.push_back(GmvrWords(reinterpret_cast<const MsCliText*>(value)->text));
    return FrameDefaultProc(msg, value, out);
}

class GmViewUiMsgRowsTest : public GmViewFixture {
protected:
    void SetUp() override {
        GmViewFixture::SetUp();
        LogAddListener(GmvtLogListener);
        // Replaces the noting fake with one that keeps the words. It has to follow the base SetUp,
        // which fills m_actions, and it works without installing the host again because the host
        // already points at this member.
        m_actions.postText = [](u32 channel, const char16_t* coded) { g_posted.push_back({channel, GmvrWords(coded)}); };
        // Made before the lists are emptied, so calls and log lines from the view's creation don't
        // count in the tests. g_gmvt.calls is not among the cleared lists; a test that compares it
        // clears it itself.
        MakeView();
        g_gmva.calls.clear();
        g_gmvtLog.clear();
        g_posted.clear();
        g_notices.clear();
        // The person context outlives the fixture, so it is emptied before and after each test;
        // the friend and guild test counts its entries exactly.
        GmPersonReset();
    }
    void TearDown() override {
        GmPersonReset();
        LogRemoveListener(GmvtLogListener);
        GmViewFixture::TearDown();
    }
    // Calls the view's UI-message handler directly with the record's address, without sending the
    // message through the frame system, so only the view reacts to it.
    bool Ui(u32 code, const void* record) { return GmViewOnUiMessage(m_view, code, reinterpret_cast<uptr>(record), 0); }
};

TEST_F(GmViewUiMsgRowsTest, SkillUseLinesNameTheAgentTheVerbAndTheSkill) {
    const u32 skill = 5;
    const ConstSkill* row = ConstSkillFind(skill);
    ASSERT_NE(row, nullptr);
    // Only agent 12 has a name; agent 13 is used below for the nameless case.
    g_gmva.agentNames = {{12, TextMake(40)}};
    struct Case {
        u32 code;
        const char16_t* verb;
    };
    const Case cases[] = {{0x10000023, u" canceled "},
                          {0x10000024, u" executed "},
                          {0x10000025, u" used "},
                          {0x10000026, u" was interrupted while using "},
                          {0x10000027, u" is warming up "}};
    for (const Case& c : cases) {
        g_posted.clear();
        // The character view's records are pointer-sized words; the character module's 32-bit.
        const uptr wide[4] = {12, skill, 0, 0};
        const u32 narrow[2] = {12, skill};
        // The record's layout must match the code. On a 64-bit little-endian build, reading the
        // narrow pair {12, 5} as wide words would give 0x50000000C as the agent, so each code gets
        // the width its sender uses.
        EXPECT_TRUE(c.code == UI_MSG_AGENT_VALUE ? Ui(c.code, narrow) : Ui(c.code, wide));
        ASSERT_EQ(g_posted.size(), 1u) << std::hex << c.code;
        EXPECT_EQ(g_posted[0].channel, 5u);
        // Builds the expected line from three parts: the agent's coded name, the verb as a plain
        // string wrapped by text 8, and the skill's name text. The spaces around the verb belong
        // to the literal.
        const char16_t* expected =
            TextConcat(TextConcatCoded(TextMake(40), TextMakeArgs(8, TEXT_ARG_STR1, c.verb, TEXT_ARG_END)), row->nameTextId);
        EXPECT_EQ(g_posted[0].coded, GmvrWords(expected)) << std::hex << c.code;
    }
    // An agent without a name is text 3; an unknown skill is refused with a line naming the code.
    g_posted.clear();
    const uptr nameless[2] = {13, skill};
    Ui(0x10000024, nameless);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].coded, GmvrWords(TextConcat(TextConcatCoded(TextMake(3), TextMakeArgs(8, TEXT_ARG_STR1, u" executed ",
                                                                                               TEXT_ARG_END)),
                                                      row->nameTextId)));
    g_posted.clear();
    // The agent is a known one, so the refusal can only come from the skill.
    const uptr unknown[2] = {12, 99999};
    Ui(0x10000027, unknown);
    // The character module's agent value 48 carries any 32-bit word as the skill.
    const u32 unknownNarrow[2] = {12, 0xFFFFFFFFu};
    Ui(UI_MSG_AGENT_VALUE, unknownNarrow);
    EXPECT_TRUE(g_posted.empty());
    ASSERT_EQ(g_gmvtLog.size(), 2u);
    EXPECT_NE(g_gmvtLog[0].find("0x10000027"), std::string::npos) << g_gmvtLog[0];
    // The skill is printed unsigned: 0xFFFFFFFF appears as 4294967295 and not as -1. The code
    // shown is the one UI_MSG_AGENT_VALUE stands for.
    EXPECT_NE(g_gmvtLog[1].find("0x10000025 for unknown skill 4294967295"), std::string::npos) << g_gmvtLog[1];
    // A null record still reports the message as handled, but no line is posted.
    EXPECT_TRUE(Ui(0x10000023, nullptr));
    EXPECT_TRUE(g_posted.empty());
}

TEST_F(GmViewUiMsgRowsTest, GuildInvitationLinesByKindWithTheirNamesCutToTheirFields) {
    GuildInvitation g{};
    // Fills the whole field, so a reader that looked for a terminator would run on into the next
    // one. The expected name below is exactly the field's 32 characters.
    for (char16_t& c : g.name) c = u'n';  // no terminator in the field
    // copy writes no terminator; what follows in the field is zero from the initialisation above.
    std::u16string(u"TAG").copy(g.tag, 3);
    std::u16string(u"Inviter").copy(g.inviter, 7);
    // Indexed by the invitation's kind: 0 gives text 32919, 1 gives 1844 and 2 gives 32920. The
    // arguments are the same for all three.
    const u32 texts[3] = {32919, 1844, 32920};
    for (u32 kind = 0; kind < 3; ++kind) {
        g_posted.clear();
        g.kind = kind;
        Ui(0x100000d2, &g);
        ASSERT_EQ(g_posted.size(), 1u);
        EXPECT_EQ(g_posted[0].channel, 10u);
        const std::u16string name(32, u'n');
        EXPECT_EQ(g_posted[0].coded, GmvrWords(TextMakeArgs(texts[kind], TEXT_ARG_STR1, name.c_str(), TEXT_ARG_STR2, u"TAG",
                                                            TEXT_ARG_STR3, u"Inviter", TEXT_ARG_END)));
    }
    g_posted.clear();
    // The first value past the known kinds: no line is posted, and a single log line names the
    // message code.
    g.kind = 3;
    Ui(0x100000d2, &g);
    EXPECT_TRUE(g_posted.empty());
    ASSERT_EQ(g_gmvtLog.size(), 1u);
    EXPECT_NE(g_gmvtLog[0].find("0x100000d2"), std::string::npos);
}

TEST_F(GmViewUiMsgRowsTest, FriendAndGuildChangesFillThePersonContext) {
    const char16_t* friendNames[2] = {u"Account", u"Hero Name"};
    // The array of two names passes for a friend entry because the friendNames fake reads exactly
    // that layout; a real entry would not work with it.
    const FriendUiChange change{reinterpret_cast<const FriendEntry*>(friendNames), 1, 0};
    Ui(0x10000088, &change);
    ASSERT_NE(GmPersonSecondNameForTest(0, u"ACCOUNT"), nullptr);  // matched without letter case
    EXPECT_EQ(std::u16string(GmPersonSecondNameForTest(0, u"account")), u"Hero Name");
    // Friends are stored under list 0 and guild members under list 1, so a friend's name must not
    // be found among the members.
    EXPECT_EQ(GmPersonSecondNameForTest(1, u"Account"), nullptr);

    g_gmva.guildPlayer = u"Me";
    // The local player is "Me" while the member list says "me". The fake finds "me" by exact
    // spelling, so the lookup would succeed, and only a comparison that ignores letter case keeps
    // the player's own entry out.
    g_gmva.guildMembers = {{u"Member", u"Shown", u"Other"}, {u"me", u"Mine", u"Mine too"}};
    const GuildUiMemberUpdate member{u"Member", 0, 1};
    Ui(0x100000d7, &member);
    ASSERT_NE(GmPersonSecondNameForTest(1, u"Member"), nullptr);
    EXPECT_EQ(std::u16string(GmPersonSecondNameForTest(1, u"Member")), u"Shown");
    EXPECT_EQ(std::u16string(GmPersonThirdNameForTest(1, u"Member")), u"Other");
    // The local player, a member the guild module does not know and a null name store nothing.
    const GuildUiMemberUpdate own{u"me", 0, 1}, unknown{u"Nobody", 0, 1}, none{nullptr, 0, 1};
    for (const GuildUiMemberUpdate* u : {&own, &unknown, &none}) Ui(0x100000d7, u);
    Ui(0x10000088, nullptr);
    // One friend and one member; the three member updates and the null friend change above added
    // nothing.
    EXPECT_EQ(GmPersonCountForTest(), 2u);
}

TEST_F(GmViewUiMsgRowsTest, ItemMessagesDropTheItemsIcon) {
    // The item is the second word of this record, so the icon dropped is 41 and not 7. The
    // messages in the loop below carry it in the first word.
    const u32 removed[4] = {7, 41, 2, 3};
    Ui(0x100000ee, removed);
    for (u32 code : {0x100000f6u, 0x10000103u, 0x10000104u}) {
        // Gives each code its own item: 0xf6 ends in 6 and gives 48, 0x103 gives 45 and 0x104
        // gives 46, so the expected notes show which message caused them.
        const u32 item[1] = {42 + (code & 0xF)};
        Ui(code, item);
    }
    // Item 0 and a null record drop no icon; the exact list at the end would show any extra call.
    const u32 zero[4] = {};
    Ui(0x100000ee, zero);
    Ui(0x10000103, zero);
    Ui(0x10000104, nullptr);
    EXPECT_EQ(g_gmva.calls, (std::vector<std::string>{"icon 41", "icon 48", "icon 45", "icon 46"}));
}

TEST_F(GmViewUiMsgRowsTest, HeroEntriesOfTheLocalPlayerAndPartyChangesRefreshTheHeroCommands) {
    // The leading words are the hero's agent, its player and the hero id. Player 3 is what the
    // playerNumber fake answers, so the first hero is the local player's and the second is not.
    PartyHero mine{30, 3, 1, {0, 0}, 0}, theirs{31, 9, 2, {0, 0}, 0};
    const PartyUiEntry a{0, &mine}, b{0, &theirs};
    Ui(0x1000011b, &b);
    EXPECT_TRUE(g_gmva.calls.empty());
    Ui(0x1000011b, &a);
    // This message refreshes the commands without needing a record, so null is enough here.
    Ui(0x10000111, nullptr);
    EXPECT_EQ(g_gmva.calls, (std::vector<std::string>{"hero commands", "hero commands"}));
    // A hero that leaves: {party, hero agent, player, hero id}; only the local player's goes from the
    // table, by its hero id.
    g_gmva.calls.clear();
    const u32 left[4] = {0, 30, 3, 1}, otherLeft[4] = {0, 31, 9, 2};
    Ui(0x1000011c, &otherLeft);
    Ui(0x1000011c, &left);
    // The note carries the last word of the record, hero id 1, and not the agent 30. The record
    // for player 9 leaves no note.
    EXPECT_EQ(g_gmva.calls, (std::vector<std::string>{"drop hero 1"}));
}

TEST_F(GmViewUiMsgRowsTest, AttributeMessagesAndTheLocalPlayersHeroesRefreshTheSkillLists) {
    // SetUp doesn't empty this list, and the view's creation may have added notes to it.
    g_gmvt.calls.clear();
    // 0x1000002D {agent, attribute}; 0x10000030 {agent, pointer to the attribute's entry}.
    const u32 hidden[2] = {7, 12};
    Ui(0x1000002d, hidden);
    // The first word, 33, is the attribute expected in the refresh note; the entry is reached
    // through a pointer, while 0x1000002d carries the attribute in the record itself.
    const CharCliAttribute entry{33, 4, 4, 0, -1};
    const CharCliAttribChangedMsg changed{8, &entry}, noEntry{8, nullptr};
    Ui(0x10000030, &changed);
    Ui(0x10000030, &noEntry);
    Ui(0x1000002d, nullptr);
    Ui(0x10000030, nullptr);
    // Only a hero of the local player (player 3) is refreshed.
    PartyHero mine{30, 3, 1, {0, 0}, 0}, theirs{31, 9, 2, {0, 0}, 0};
    const PartyUiEntry a{0, &mine}, b{0, &theirs}, none{0, nullptr};
    Ui(0x1000011b, &b);
    Ui(0x1000011b, &none);
    Ui(0x1000011b, &a);
    // Three refreshes from eight messages: the null records, the null entry, the null hero and the
    // other player's hero leave no note. The last line names the hero's agent, 30.
    EXPECT_EQ(g_gmvt.calls, (std::vector<std::string>{"skill lists attribute 7 12", "skill lists attribute 8 33",
                                                      "skill lists agent 30"}));
}

TEST_F(GmViewUiMsgRowsTest, AdvertApplicantLineNamesTheAdvertsCharacter) {
    g_gmva.advertNames = {{77, u"Applicant"}};
    // Only advert 77 has a name in the fake. Advert 78 and the null record must post nothing, so
    // exactly one line is expected.
    const u32 known[1] = {77}, unknown[1] = {78};
    Ui(0x10000134, known);
    Ui(0x10000134, unknown);
    Ui(0x10000134, nullptr);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].channel, 10u);
    EXPECT_EQ(g_posted[0].coded, GmvrWords(TextMakeArgs(57793, TEXT_ARG_STR1, u"Applicant", TEXT_ARG_END)));
}

TEST_F(GmViewUiMsgRowsTest, PartyErrorOfKindEightIsAMessageBoxForABattleParty) {
    const PartyUiChoice error{80, 8, TextMake(50)};
    Ui(0x10000137, &error);
    EXPECT_EQ(Child(GMVIEW_CHILD_OTHER), 0u);  // no battle party
    // Changing the member is enough, since the view's host points at it. From here on a missing
    // box can no longer be put down to the party's type.
    m_host.battleParty = [] { return true; };
    // The module hands on a server's text as it came (482): one that is not coded is refused too.
    const PartyUiChoice otherKind{80, 7, TextMake(50)}, textless{80, 8, nullptr}, uncoded{80, 8, u"plain words"};
    Ui(0x10000137, &otherKind);
    Ui(0x10000137, &textless);
    Ui(0x10000137, &uncoded);
    EXPECT_EQ(Child(GMVIEW_CHILD_OTHER), 0u);
    // Four messages so far have opened no box, yet only two lines are logged; turning down a
    // message because there is no battle party is silent.
    ASSERT_EQ(g_gmvtLog.size(), 2u);
    for (const std::string& line : g_gmvtLog) EXPECT_NE(line.find("0x10000137"), std::string::npos) << line;
    // Code 80 sets the box's flag (style 0x4A0); another code leaves it (0xA0). A second box replaces the first.
    struct Case {
        u32 code;
        u32 style;
    };
    // 0x4A0 is 0xA0 with bit 0x400 added, and the style is tested against the mask 0x4A0, so the
    // second case proves that the bit is clear. Were the first box still the one found, code 81
    // would show 0x4A0.
    for (const Case c : {Case{80, 0x4A0}, Case{81, 0xA0}}) {
        const PartyUiChoice e{c.code, 8, TextMake(50)};
        Ui(0x10000137, &e);
        const u32 box = Child(GMVIEW_CHILD_OTHER);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(FrameTestStyle(box, 0x4A0), c.style) << c.code;
    }
}

TEST_F(GmViewUiMsgRowsTest, QuestUpdateNoticesTheQuestsName) {
    // The notice is caught as a message and not through postText, so a frame of its own has to
    // listen. It is created before the first quest message, or that notice would be missed.
    FrameCreate(parent, 0, 79, GmvrNoticeWatch, 0, nullptr);
    g_gmva.questNames = {{4, TextMake(60)}};
    CharCliQuestMsg q{};
    q.id = 4;
    Ui(0x10000147, &q);
    q.id = 5;  // no name: nothing
    Ui(0x10000147, &q);
    Ui(0x10000147, nullptr);
    ASSERT_EQ(g_notices.size(), 1u);
    // The quest's name is already coded, so it goes in as a coded argument, where the guild and
    // advert lines pass plain names as string arguments.
    EXPECT_EQ(g_notices[0], GmvrWords(TextMakeArgs(1735, TEXT_ARG_CODED1, TextMake(60), TEXT_ARG_END)));
}

}  // namespace
