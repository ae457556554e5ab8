// Server texts, chat lines, dialog texts, vendor lists and vendor dialogs from the local peer's
// messages, as a subscribed frame hears them.
#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliTextRecorder.h"

namespace charcli_text_test {

using chartext::Seen;
using chartext::Text;
using Words = std::u16string;

// The tests drive the character client through a local peer. A message is a row of slots led by
// its code, and the broadcasts a frame heard wait in chartext::g_seen as words and texts. Much of
// the traffic takes two steps: filling messages collect units or words in buffers of the context,
// then a closing message hands them out and empties them, so the order of deliveries matters. The
// last two suites send messages that must be refused and check that the context kept its state.
constexpr char16_t kLine[] = {0x105, 2, 0x106, 2, 0x107, 0};  // three id segments joined
constexpr char16_t kValid[] = {0x108, 0};
constexpr char16_t kInvalid[] = {u'a', u'b', 0};  // no id segment
constexpr u32 SEX_FIELD_WORD = 3;

// While a LogCapture lives.
bool LoggedInvalid() {
    for (const LogCapture::Line& l : LogCapture::s_lines)
        if (l.level == 2 && l.text == u"Invalid coded string received from server") return true;
    return false;
}

class CharTextTest : public chartext::TextPeerTest {
protected:
    // Code 93 adds to the chat buffer, 128 to the notice buffer. The slot holds only the pointer,
    // so the piece must live through the delivery.
    void Piece(const char16_t* piece, u32 code = 93) { Deliver({code, uptr(piece)}); }
    // The terminator is counted too: five units of text read as 6, an emptied buffer as 0.
    u32 ChatUnits() {
        return Read<u32>([this] { return Ctx()->m_chatText.Count(); });
    }
    // Player n with a coded display name, a second name and a sex (1 female, 0 male).
    void Player(u32 n, const char16_t* display, const char16_t* second, u32 sex) {
        InTask([&] {
            CharCliPlayer& p = CharPlayerGrow(Ctx(), n);
            p.displayName.Set(display);
            p.name.Set(second);
            p.sheet.words[SEX_FIELD_WORD] = CharCliAppearancePack(CHAR_APPEARANCE_SEX, sex);
        });
    }
    // The slots keep a pointer to the words. The reference is not const, so a temporary vector,
    // whose words would be gone on return, cannot be passed.
    std::vector<uptr> List(u32 code, std::vector<u32>& words) { return {code, words.size(), uptr(words.data())}; }
};

TEST_F(CharTextTest, PiecesMakeOneStringWithOneTerminator) {
    const char16_t a[] = {0x105, 2, 0}, b[] = {0x106, 2, 0}, c[] = {0x107, 0};
    Piece(a);
    Piece(b);
    Piece(c);
    // 2 + 2 + 1 units and one terminator make 6. Keeping the terminator of each piece would make 8
    // and end the string after the first piece.
    EXPECT_EQ(6u, ChatUnits());
    Deliver({94, 0, 4});
    const Seen s = One(UI_MSG_CHAT_LINE);
    EXPECT_EQ(std::vector<u32>{4}, s.words);
    EXPECT_EQ(Text(kLine), s.texts.at(0));
    EXPECT_EQ(0u, ChatUnits());
}

TEST_F(CharTextTest, TheSpeakersSexAddsItsSuffixOnlyToLinesThatCarryIt) {
    const Words line(kLine);
    const Words female = line + Words{2, 0x10A}, male = line + Words{2, 0x10B};
    // Player 0 in a 94 message stands for m_localPlayer, so with local 2 it takes the sex of
    // player 2, set to 1 below, and the female suffix follows. Player 3 is looked up directly, and
    // player 7 has no entry, so its line stays as sent.
    struct Case {
        u32 code, player, local;
        Words expected;
    } cases[] = {
        {94, 0, 2, female},  // the local player speaks
        {94, 3, 2, male},
        {94, 7, 2, line},  // beyond the player table
        {97, 0, 2, line},  // no local-player default
        {97, 3, 2, line},
    };
    Player(2, kValid, u"Me", 1);
    Player(3, kValid, u"Him", 0);
    for (const Case& k : cases) {
        chartext::g_seen.clear();
        InTask([&] { Ctx()->m_localPlayer = k.local; });
        Piece(kLine);
        Deliver({k.code, k.player, 1});
        const Seen s = One(k.code == 94 ? UI_MSG_CHAT_LINE : UI_MSG_CHAT_PLAYER_LINE);
        EXPECT_EQ(Text(k.expected), s.texts.at(0)) << k.code << " " << k.player;
    }
}

TEST_F(CharTextTest, IgnoredSpeakersAndInvalidStringsBroadcastNothingButEmptyTheBuffer) {
    // The ignore list is matched against the second name: player 4 has kValid as display name and
    // is still dropped. Message 96 brings the name in its own slot and needs no player.
    fakes.ignored = {u"Foe"};
    Player(4, kValid, u"Foe", 0);
    const char16_t foe[] = u"Foe", tag[] = u"T";
    // The first three rows have a valid line and an ignored speaker, the last three an invalid
    // line and no ignored speaker, so each row has one cause for its silence. Ignoring a speaker
    // logs nothing.
    struct Case {
        const char16_t* piece;
        std::vector<uptr> closing;
        bool logged;
    } cases[] = {
        {kLine, {94, 4, 1}, false},
        {kLine, {97, 4, 1}, false},
        {kLine, {96, 1, uptr(foe), uptr(tag)}, false},
        {kInvalid, {94, 0, 1}, true},
        {kInvalid, {95, 9, 1, uptr(tag)}, true},
        {kInvalid, {97, 0, 1}, true},
    };
    for (const Case& k : cases) {
        LogCapture log;
        Piece(k.piece);
        DeliverSlots(k.closing);
        EXPECT_TRUE(chartext::g_seen.empty()) << k.closing[0];
        EXPECT_EQ(k.logged, LoggedInvalid()) << k.closing[0];
        // A dropped line must still leave the buffer, or the next speaker's pieces would be joined
        // to it.
        EXPECT_EQ(0u, ChatUnits());
    }
}

TEST_F(CharTextTest, PlayerNumbersBecomeTheirNames) {
    const char16_t name[] = {0x2F4, 0};
    Player(3, name, u"Three", 0);
    Player(5, kInvalid, u"Five", 0);
    // Number 3 is replaced by 0x10A, the name 0x2F4 and a closing 1. In the other rows 0x107
    // stands in place of the name, so a bad number or name still gives a line that is broadcast.
    struct Case {
        u32 number;
        Words expected;
    } cases[] = {
        {3, Words{0x105, 0x10A, 0x2F4, 1}},    // the name
        {5, Words{0x105, 0x107, 1}},           // a name that is not a coded string
        {9, Words{0x105, 0x107, 1}},           // no such player
        {0x10000000, Words{0x105, 0x107, 1}},  // above the player cap
    };
    for (const Case& k : cases) {
        chartext::g_seen.clear();
        Words piece;
        InTask([&] { piece = TextMakeArgs(5, TEXT_ARG_ID1, k.number, TEXT_ARG_END); });
        Piece(piece.c_str());
        Deliver({95, 6, 2, uptr(u"x")});
        EXPECT_EQ(Text(k.expected), One(UI_MSG_CHAT_AGENT_LINE).texts.at(0)) << std::hex << k.number;
    }
}

TEST_F(CharTextTest, TheOtherChatLinesCarryTheirFields) {
    Piece(kLine);
    Deliver({95, 9, 2, uptr(u"ex")});
    const Seen agent = One(UI_MSG_CHAT_AGENT_LINE);
    EXPECT_EQ((std::vector<u32>{2, 9, 0}), agent.words);
    EXPECT_EQ((std::vector<Text>{Text(kLine), Text(u"ex")}), agent.texts);
    // Names and tags pass as received; an empty buffer is an absent text.
    Deliver({96, 3, uptr(u"Some Name"), uptr(u"TAG")});
    const Seen named = One(UI_MSG_CHAT_NAMED_LINE);
    EXPECT_EQ(std::vector<u32>{3}, named.words);
    EXPECT_EQ((std::vector<Text>{std::nullopt, Text(u"Some Name"), Text(u"TAG")}), named.texts);
}

TEST_F(CharTextTest, ADialogTextCarriesTheNoticeBufferOrNull) {
    const char16_t a[] = {0x105, 2, 0}, b[] = {0x106, 0};
    Piece(a, 128);
    Piece(b, 128);
    // The first 129 takes both pieces and empties the notice buffer. The second is broadcast all
    // the same, but with a null text.
    Deliver({129, 12});
    Deliver({129, 13});
    const std::vector<Seen> seen = SeenOf(UI_MSG_AGENT_DIALOG_TEXT);
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ((std::vector<u32>{1, 12}), seen[0].words);
    EXPECT_EQ(Text(Words{0x105, 2, 0x106}), seen[0].texts.at(0));
    EXPECT_EQ((std::vector<u32>{1, 13}), seen[1].words);
    EXPECT_EQ(std::nullopt, seen[1].texts.at(0));
}

// Every text that windows decode passes the validity gate: absent when invalid, with the line.
TEST_F(CharTextTest, BroadcastTextsPassTheGate) {
    for (const char16_t* text : {kValid, kInvalid}) {
        chartext::g_seen.clear();
        LogCapture log;
        const Text expected = text == kValid ? Text(kValid) : std::nullopt;
        Deliver({61, uptr(u""), uptr(text), 7, 8});
        Deliver({122, 0x20, uptr(text), 3, 5, 6});
        Deliver({126, 1, uptr(text), 2, 3});
        // The speaker's name is not gated and passes as received in both rounds; only the spoken
        // text can go missing.
        Deliver({159, 4, uptr(u"Speaker"), 2, uptr(text)});
        Deliver({166, 4, uptr(text)});
        // The second text is valid in both rounds, which shows that a bad text does not take its
        // neighbour with it.
        Deliver({193, 1, 2, 3, uptr(text), uptr(kValid)});
        Deliver({254, uptr(text), 9});
        Deliver({152, 5, uptr(text)});
        EXPECT_EQ(text == kInvalid, LoggedInvalid());

        const Seen server = One(UI_MSG_SERVER_TEXT);
        EXPECT_EQ((std::vector<u32>{7, charpeer::Bits(-1.0f), 8}), server.words);
        EXPECT_EQ((std::vector<Text>{std::nullopt, expected}), server.texts);
        const Seen timed = One(UI_MSG_TIMED_MESSAGE);
        EXPECT_EQ((std::vector<u32>{0x20, 5, 3500, 6}), timed.words);
        EXPECT_EQ(expected, timed.texts.at(0));
        const Seen npc = One(UI_MSG_NPC_INTERACT);
        EXPECT_EQ((std::vector<u32>{1, 2, 3}), npc.words);
        EXPECT_EQ(expected, npc.texts.at(0));
        const Seen speech = One(UI_MSG_AGENT_SPEECH);
        EXPECT_EQ((std::vector<u32>{4, 0, 2}), speech.words);
        EXPECT_EQ((std::vector<Text>{Text(u"Speaker"), expected}), speech.texts);
        EXPECT_EQ(expected, One(UI_MSG_AGENT_TEXT).texts.at(0));
        const Seen pair = One(UI_MSG_TEXT_PAIR);
        EXPECT_EQ((std::vector<u32>{1, 2, 3}), pair.words);
        EXPECT_EQ((std::vector<Text>{expected, Text(kValid)}), pair.texts);
        const Seen notice = One(UI_MSG_NAMED_NOTICE);
        EXPECT_EQ(std::vector<u32>{9}, notice.words);
        EXPECT_EQ(expected, notice.texts.at(0));
        EXPECT_EQ(expected, One(UI_MSG_RECORD_LIST).texts.at(0));
    }
}

TEST_F(CharTextTest, TheNewDialogFlagMarksOnlyTheFirstDialogMessage) {
    // Message 197 stores its value and raises the flag. The next dialog message carries both, 21
    // as word 1 and the flag as word 3, and lowers the flag, while the 21 stays for later
    // messages.
    Deliver({197, 21});
    Deliver({196, 3, 77});
    Deliver({201, 4, 5, 6});
    Deliver({206, 14, 1, 2, 3});  // nothing, and the flag stays
    Deliver({197, 22});
    // Sent again while the flag is up: had it used the flag, word 3 of the last broadcast would be
    // 0.
    Deliver({206, 14, 1, 2, 3});
    Deliver({202, 7, 8});
    const std::vector<Seen> seen = SeenOf(UI_MSG_VENDOR_DIALOG);
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ((std::vector<u32>{3, 21, 77, 1, 0, 0, 0, 0, 0, 0}), seen[0].words);
    EXPECT_EQ((std::vector<u32>{4, 21, 0, 0, 5, 6, 0, 0, 0, 0}), seen[1].words);
    EXPECT_EQ((std::vector<u32>{7, 22, 0, 1, 8, 0, 0, 0, 0, 0}), seen[2].words);
}

TEST_F(CharTextTest, DialogMessagesHandOutThePendingWords) {
    std::vector<u32> words{0x80000005, 6, 7};
    DeliverSlots(List(132, words));
    Deliver({198, 2, uptr(kValid)});
    const Seen offer = One(UI_MSG_VENDOR_DIALOG);
    // Message 198 takes the first pending word for itself: 0x80000005 goes to word 9 and the other
    // two follow as the list, so the count in word 8 is 2, not 3.
    EXPECT_EQ((std::vector<u32>{2, 0, 0, 0, 0, 0, 0, charpeer::Bits(1.0f), 2, 0x80000005, 6, 7}), offer.words);
    EXPECT_EQ(Text(kValid), offer.texts.at(0));

    // With 204, kind 10 splits each pending word into its lower bits and its top bit: 0x80000005
    // is heard as 5, 1 and 6 as 6, 0. The count stays 3 although six words follow. Message 203
    // passes the words unsplit.
    struct Case {
        std::vector<uptr> message;
        std::vector<u32> expected;  // empty: no broadcast
    } cases[] = {
        {{204, 9}, {}},
        {{204, 10}, {10, 0, 0, 0, 0, 0, 0, 0, 3, 0, 5, 1, 6, 0, 7, 0}},
        {{203, 11, 44}, {11, 0, 0, 0, 44, 0, 0, 0, 3, 0, 0x80000005, 6, 7}},
    };
    for (Case& k : cases) {
        chartext::g_seen.clear();
        // Code 216 fills the same pending buffer as 132 above. It is filled anew for each case
        // because each case empties it, even the one without a broadcast.
        DeliverSlots(List(216, words));
        DeliverSlots(k.message);
        const std::vector<Seen> seen = SeenOf(UI_MSG_VENDOR_DIALOG);
        EXPECT_EQ(k.expected.empty() ? 0u : 1u, seen.size()) << k.message[0];
        if (!seen.empty()) {
            EXPECT_EQ(k.expected, seen[0].words);
        }
        EXPECT_EQ(0u, Read<u32>([this] { return Ctx()->m_pendingArgs.Count(); })) << k.message[0];
    }
    std::vector<u32> listed{1, 2};
    chartext::g_seen.clear();
    DeliverSlots({200, 3, 9, listed.size(), uptr(listed.data())});
    EXPECT_EQ((std::vector<u32>{3, 0, 9, 0, 0, 0, 0, 0, 2, 0, 1, 2}), One(UI_MSG_VENDOR_DIALOG).words);
}

TEST_F(CharTextTest, PendingListsFillAndEmptyByTheirClosingMessages) {
    std::vector<u32> a{1, 2}, b{3}, c{4, 5};
    DeliverSlots(List(132, a));
    DeliverSlots(List(217, b));
    // Message 225 appends to the list chosen by the slot after its code. Both lists get 4, 5 here,
    // so the first becomes 1, 2, 4, 5 and the second 3, 4, 5.
    DeliverSlots({225, 2, c.size(), uptr(c.data())});
    DeliverSlots({225, 1, c.size(), uptr(c.data())});
    Deliver({226, 8});
    EXPECT_EQ((std::vector<u32>{8, 4, 3, 1, 2, 4, 5, 3, 4, 5}), One(UI_MSG_VENDOR_LISTS).words);

    DeliverSlots(List(216, a));
    DeliverSlots(List(250, c));
    Deliver({134, 6});
    // The broadcast has one count, 2, for both lists, so they must be equally long; a refusal case
    // below tries 2 words against 1.
    EXPECT_EQ((std::vector<u32>{6, 2, 1, 2, 4, 5}), One(UI_MSG_VENDOR_LIST_PAIR).words);
    DeliverSlots(List(132, b));
    DeliverSlots(List(250, a));
    Deliver({213});
    // Here the second list goes first: counts 2 and 1, then 1, 2 from code 250 and 3 from code
    // 132.
    EXPECT_EQ((std::vector<u32>{2, 1, 1, 2, 3}), One(UI_MSG_PENDING_LISTS).words);
    DeliverSlots(List(132, c));
    Deliver({133, 5});
    EXPECT_EQ((std::vector<u32>{5, 2, 4, 5}), One(UI_MSG_VENDOR_LIST).words);
    EXPECT_EQ(0u, Read<u32>([this] { return Ctx()->m_pendingArgs.Count() + Ctx()->m_pendingArgs2.Count(); }));
}

TEST_F(CharTextTest, VendorItemsAreThirtyWordRecordsWithTheRestZero) {
    DeliverSlots({120, 4, 2, 11, 1, 100, 200, 0, 12, 2, 300, 400, 5});
    const Seen s = One(UI_MSG_VENDOR_ITEMS);
    std::vector<u32> expected{4, 2};
    for (const std::vector<u32>& head : {std::vector<u32>{11, 0, 20, 1, 0, 100, 200, 0, 0},
                                         std::vector<u32>{12, 0, 20, 2, 0, 300, 400, 0, 2}}) {
        expected.insert(expected.end(), head.begin(), head.end());
        // resize adds zeros, which pads each nine-word head to a full record before the next head
        // is appended.
        expected.resize(expected.size() + CHAR_VENDOR_ITEM_WORDS - head.size());
    }
    EXPECT_EQ(expected, s.words);
}

TEST_F(CharTextTest, RecordsCollectUntilTheListIsHandedOut) {
    Deliver({153, 1, 2, 3, 4});
    Deliver({153, 5, 6, 7, 8});
    Deliver({152, 9, uptr(kValid)});
    Deliver({152, 10, uptr(u"")});
    const std::vector<Seen> seen = SeenOf(UI_MSG_RECORD_LIST);
    ASSERT_EQ(2u, seen.size());
    // Each record brings four words and is handed out as eight, the upper four zero. The 2 after
    // the 9 counts records, not words.
    EXPECT_EQ((std::vector<u32>{9, 2, 1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0}), seen[0].words);
    EXPECT_EQ((std::vector<u32>{10, 0}), seen[1].words);
}

TEST_F(CharTextTest, NoticesWithoutStateCarryTheirWords) {
    // Bit 3 of word 1 is skill 32 + 3 = 35, so 35 is known and 36 is not. Skill 9999 would lie in
    // word 312, past the two words, and must read as unknown.
    InTask([this] { Ctx()->m_knownSkills.SetCount(2, true), Ctx()->m_knownSkills[1] = 1u << 3; });
    struct Case {
        std::vector<uptr> message;
        u32 code;
        std::vector<u32> words;
        bool null;
    } cases[] = {
        {{123, 5}, UI_MSG_TIMED_MESSAGE_END, {5}, false},
        {{130, 8, 35}, UI_MSG_SKILL_OFFER, {8, 35, 1}, false},
        {{130, 8, 36}, UI_MSG_SKILL_OFFER, {8, 36, 0}, false},
        {{130, 8, 9999}, UI_MSG_SKILL_OFFER, {8, 9999, 0}, false},
        {{131, 8, 0, 3}, UI_MSG_OPEN_STORAGE, {8, 1, 2}, false},
        {{131, 8, 1, 3}, UI_MSG_OPEN_TOURNAMENT, {8}, false},
        {{131, 8, 2, 3}, UI_MSG_OPEN_FEAT_BOARD, {8, 3}, false},
        {{131, 8, 3, 3}, UI_MSG_OPEN_HAIR_STYLE, {}, true},
        {{131, 8, 4, 3}, UI_MSG_OPEN_MERCENARY_ROSTER, {}, true},
        {{131, 8, 5, 3}, UI_MSG_OPEN_KIND_5, {}, true},
        {{199, 1, 2}, UI_MSG_VENDOR_VALUE, {1, 2}, false},
        {{205, 3}, UI_MSG_VENDOR_RESULT, {3}, false},
        {{207, 4, 5}, UI_MSG_VENDOR_UNLOCK, {15, 4, 5}, false},
        {{248, 6, 7}, UI_MSG_VENDOR_QUOTE, {6, 7}, false},
    };
    for (const Case& k : cases) {
        chartext::g_seen.clear();
        DeliverSlots(k.message);
        const Seen s = One(k.code);
        EXPECT_EQ(k.words, s.words) << k.message[0];
        EXPECT_EQ(k.null, s.null) << k.message[0];
    }
    chartext::g_seen.clear();
    Deliver({131, 8, 6, 3});
    EXPECT_TRUE(chartext::g_seen.empty());
}

struct TextRefusedCase {
    // Messages delivered first, to reach the state in which the last one is refused. A lone {1} or
    // {2} is a placeholder for a list message that the test body builds.
    std::vector<std::vector<uptr>> before;
    std::vector<uptr> refused;
};

class CharTextRefusalTest : public CharTextTest, public testing::WithParamInterface<TextRefusedCase> {};

TEST_P(CharTextRefusalTest, IsRefusedWithNothingApplied) {
    std::vector<u32> two{1, 2}, one{3};
    // The flag is raised beforehand so that a refused dialog message that had already lowered it
    // would be noticed at the end.
    InTask([] { CharCliGetContext()->m_newDialog = 1; });
    // Copied by value because a placeholder gets replaced: the list words live in this function,
    // where the static parameters cannot point.
    for (std::vector<uptr> m : GetParam().before) {
        if (m.size() == 1 && m[0] == 1) m = List(132, two);
        if (m.size() == 1 && m[0] == 2) m = List(217, one);
        DeliverSlots(m);
    }
    const u32 pending = Read<u32>([this] { return Ctx()->m_pendingArgs.Count(); });
    ASSERT_TRUE(server.SendSlots(GetParam().refused.data(), u32(GetParam().refused.size())));
    server.Send({12});
    ExpectBroken();
    EXPECT_TRUE(SeenOf(UI_MSG_VENDOR_DIALOG).empty());
    EXPECT_TRUE(SeenOf(UI_MSG_TIMED_MESSAGE).empty());
    EXPECT_TRUE(SeenOf(UI_MSG_VENDOR_LIST_PAIR).empty());
    EXPECT_EQ(pending, Read<u32>([this] { return Ctx()->m_pendingArgs.Count(); }));
    EXPECT_EQ(1u, Read<u32>([this] { return Ctx()->m_newDialog; }));
}

// In order: a number of 0x10000000 where the gate test sends 0x20, lists of 2 and 1 words for a
// pair with a single count, and a 198 without the pending word it needs for word 9.
INSTANTIATE_TEST_SUITE_P(CharTextRefusals, CharTextRefusalTest,
                         testing::Values(TextRefusedCase{{}, {122, 0x10000000, uptr(u""), 1, 2, 3}},
                                         TextRefusedCase{{{1}, {2}}, {134, 1}},
                                         TextRefusedCase{{}, {198, 1, uptr(u"")}}));

// A closing message may never come: the buffers stop at their caps.
struct CapCase {
    std::vector<uptr> message;
    void (*fill)(CharCliContext*);
    u32 (*count)(CharCliContext*);
};

// Longer than the 50 units the cases below leave free. It has static storage, like kWords, because
// the parameter slots hold bare pointers until the tests run.
const char16_t kPiece[] = u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
const u32 kWords[2] = {1, 2};

class CharTextCapTest : public CharTextTest, public testing::WithParamInterface<CapCase> {};

TEST_P(CharTextCapTest, IsRefusedWithTheBufferUnchanged) {
    const CapCase& k = GetParam();
    u32 before = 0;
    InTask([&] {
        k.fill(Ctx());
        before = k.count(Ctx());
    });
    ASSERT_TRUE(server.SendSlots(k.message.data(), u32(k.message.size())));
    server.Send({12});
    ExpectBroken();
    // An equal count shows that not even the part that would still have fitted was appended.
    EXPECT_EQ(before, Read<u32>([&] { return k.count(Ctx()); }));
}

// The text buffers are left 50 units short of the cap and the second pending list one word short,
// for a message of two. The record list is capped in records, so it is full at CHAR_BUFFER_LIMIT
// times CHAR_RECORD_WORDS words, and one more record is refused.
INSTANTIATE_TEST_SUITE_P(
    CharTextCaps, CharTextCapTest,
    testing::Values(CapCase{{93, uptr(kPiece)}, [](CharCliContext* c) { c->m_chatText.SetCount(CHAR_BUFFER_LIMIT - 50, true); },
                            [](CharCliContext* c) { return c->m_chatText.Count(); }},
                    CapCase{{128, uptr(kPiece)},
                            [](CharCliContext* c) { c->m_noticeText.SetCount(CHAR_BUFFER_LIMIT - 50, true); },
                            [](CharCliContext* c) { return c->m_noticeText.Count(); }},
                    CapCase{{250, 2, uptr(kWords)},
                            [](CharCliContext* c) { c->m_pendingArgs2.SetCount(CHAR_BUFFER_LIMIT - 1, true); },
                            [](CharCliContext* c) { return c->m_pendingArgs2.Count(); }},
                    CapCase{{153, 1, 2, 3, 4},
                            [](CharCliContext* c) { c->m_recordList.SetCount(CHAR_BUFFER_LIMIT * CHAR_RECORD_WORDS, true); },
                            [](CharCliContext* c) { return c->m_recordList.Count(); }}));

}  // namespace charcli_text_test
