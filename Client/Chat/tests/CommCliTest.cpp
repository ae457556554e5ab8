// The chat module's connection to the outside, against the local game and authentication peers on
// 127.0.0.1: chat lines in message 103, resends through the authentication server on message 263,
// the sent-line ring, chat texts with player names, and the session notices turned into chat texts.
#include <functional>

#include "Base/rtl/ByteOrder.h"
#include "Client/Chat/tests/ChatTestFixture.h"

namespace {

using chattest::ChatHeard;
using chattest::g_chat;
using chattest::Posted;

// Drives the chat module from both ends and compares what comes out. Outgoing lines are sent
// inside the task, then read back from the ring and from what the local game and authentication
// peers received. Incoming peer messages and posted events end as records in g_chat, which are
// compared with coded strings built by the same text functions. g_chat collects across steps, so a
// test clears it just before the step it measures. A test that needs a peer has to connect to it
// first; the ring works without one.
EXE_TEST_DATA_DIR_ENVIRONMENT();

// Repeats the alphabet from `first` with a period of 26, so Letters(5, u'c') is "cdefg" and a cut
// or shifted text differs visibly from the whole one.
std::u16string Letters(u32 n, char16_t first = u'a') {
    std::u16string s;
    for (u32 i = 0; i < n; ++i) s.push_back(char16_t(first + i % 26));
    return s;
}

class CommCliTest : public chattest::ChatFixture {
protected:
    // A coded string built in the task (the text context lives there).
    std::u16string Coded(const std::function<const TextWord*()>& build) {
        // The text is copied while the task still runs, so no caller outside it holds the pointer
        // that build returned.
        std::u16string out;
        InTask([&] { out = build(); });
        return out;
    }
    // The expected record of one chat text. Its last field stays empty; only records that carry
    // numbers instead of a text fill it.
    ChatHeard Post(u32 channel, const std::function<const TextWord*()>& build) {
        return {UI_MSG_CHAT_TEXT, channel, Coded(build), {}};
    }
    void Send(const std::u16string& line, u32 channel) {
        InTask([&] {
            CommCliSendChat(line.c_str(), channel);
            // The frame callback is called by hand in the same task step as the send, so the test
            // does not depend on a frame coming round.
            chattest::FlushOnFrame(nullptr, nullptr);
        });
    }
    std::u16string Sent(u32 slot) {
        // The marker stands for a null from CommCliGetSent, so an unused slot cannot be confused
        // with a kept line of no characters.
        std::u16string out = u"<empty>";
        InTask([&] {
            if (const char16_t* t = CommCliGetSent(slot)) out = t;
        });
        return out;
    }
    // Counts all messages 17 the peer has had so far, not just new ones. A message that should not
    // come cannot be waited for, so the task gets 20 more turns in which a wrong one could arrive.
    u32 AuthTexts() {
        InTask([] { chattest::FlushOnFrame(nullptr, nullptr); });
        for (int i = 0; i < 20; ++i) RunTask(1);
        return auth.CountOf(17);
    }
};

TEST_F(CommCliTest, ALongLineTravelsCutAndIsResentWhole) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(ConnectAuth());
    // One unit more than the 137 that travel in message 103, the smallest length that shows the
    // cut.
    const std::u16string line = Letters(138);
    Send(line, 3);
    ASSERT_TRUE(server.WaitForMessage(CT_MSG_SEND_CHAT, 1, 5000, [] { RunTask(1); }));
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(CT_MSG_SEND_CHAT, &m));
    EXPECT_EQ(m.Text(0), line.substr(0, 137));
    EXPECT_EQ(m.U32(1), 3u);
    // The ring holds all 138 units although the game peer got 137; the resend below depends on
    // that.
    EXPECT_EQ(Sent(0), line);

    // The first line sent went to slot 0, so the server's request for slot 0 names it.
    Deliver({CT_MSG_RESEND, 0});
    InTask([] { chattest::FlushOnFrame(nullptr, nullptr); });
    ASSERT_TRUE(auth.WaitForMessage(17, 1, 5000, [] { RunTask(1); }));
    LocalPeerMessage c17;
    ASSERT_TRUE(auth.Last(17, &c17));
    EXPECT_EQ(c17.Text(0), line);

    // Out of range or empty: nothing is sent and the connection stays (the handler answered 1).
    for (u32 slot : {16u, 1u, 15u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(slot);
        // 16 is the first index past the ring, 1 and 15 lie inside it but were not filled by the
        // single line sent, and 0xFFFFFFFF is the largest value the field can carry.
        Deliver({CT_MSG_RESEND, slot});
    }
    // The one message is the valid resend of slot 0 above; the four bad slots added none.
    EXPECT_EQ(AuthTexts(), 1u);
    EXPECT_NE(GcGetGameConnection(), nullptr);
}

TEST_F(CommCliTest, TheRingKeepsLinesWithoutAConnectionAndRestartsAfterAClear) {
    // No game connection: the lines are kept, nothing travels.
    for (u32 i = 0; i < 3; ++i) Send(Letters(5, char16_t(u'a' + i)), 0);
    EXPECT_EQ(Sent(2), Letters(5, u'c'));
    // Clearing also puts the write position back to slot 0, which the slots of the 17 lines below
    // prove. Had it stayed at 3, the last of them would be in slot 3.
    InTask([] { CommCliClearSent(); });
    for (u32 slot : {0u, 1u, 2u}) EXPECT_EQ(Sent(slot), u"<empty>");

    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(ConnectAuth());
    std::vector<std::u16string> lines;
    // Each line has a different length, from 1 to 17 letters after the prefix, so no two slots can
    // be mistaken for each other.
    for (u32 i = 0; i < 17; ++i) lines.push_back(u"line " + Letters(i + 1, u'A'));
    for (const auto& l : lines) Send(l, 1);
    ASSERT_TRUE(server.WaitForMessage(CT_MSG_SEND_CHAT, 17, 5000, [] { RunTask(1); }));
    struct Case {
        u32 slot;
        std::u16string text;
    } cases[] = {{0, lines[16]}, {1, lines[1]}, {15, lines[15]}};
    for (const Case& c : cases) EXPECT_EQ(Sent(c.slot), c.text) << c.slot;

    // The server's slot 0 now names the 17th line.
    Deliver({CT_MSG_RESEND, 0});
    InTask([] { chattest::FlushOnFrame(nullptr, nullptr); });
    ASSERT_TRUE(auth.WaitForMessage(17, 1, 5000, [] { RunTask(1); }));
    LocalPeerMessage c17;
    ASSERT_TRUE(auth.Last(17, &c17));
    EXPECT_EQ(c17.Text(0), lines[16]);

    // Freeing keeps the position: the next line goes to slot 1.
    InTask([] { CommCliFreeSent(); });
    // The 17 lines left the write position at 1. Unlike the clear above, freeing does not reset
    // it, so slot 0 stays empty.
    Send(u"after", 1);
    EXPECT_EQ(Sent(0), u"<empty>");
    EXPECT_EQ(Sent(1), u"after");
}

TEST_F(CommCliTest, PlayerNumbersBecomeTheirNames) {
    SetPlayerName(3, u"Ann\tLee");
    g_chat.clear();
    InTask([] {
        // One player with a name, one without and one number far out of range; the plain number 7
        // is no player.
        CommCliPostText(6, TextMakeArgs(5000u, TEXT_ARG_ID1, 3u, TEXT_ARG_ID2, 9u, TEXT_ARG_ID3, 0x7FFFFFFFu,
                                        TEXT_ARG_NUM1, 7u, TEXT_ARG_END));
    });
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_EQ(g_chat[0].channel, 6u);
    const std::u16string& out = g_chat[0].text;
    // Player 3: word 0x10A holding text 8 with the name (a tab made a space).
    const std::u16string name =
        Coded([] { return TextMakeArgs(8u, TEXT_ARG_STR1, u"Ann Lee", TEXT_ARG_END); });
    // The same first argument gives 0x10A when the player has a name and 0x107 when not, as the
    // second post below shows.
    const size_t at = out.find(char16_t(0x10A));
    ASSERT_NE(at, std::u16string::npos);
    EXPECT_EQ(out.substr(at + 1, name.size()), name);
    // The name is a complete coded text nested in the argument, so a terminator must follow it
    // before the next argument starts.
    EXPECT_EQ(out[at + 1 + name.size()], TERM_INTERMEDIATE);
    // Players 9 (no name) and 0x7FFFFFFF (beyond any player table): empty literals 0x108 and 0x109.
    EXPECT_NE(out.find(std::u16string{char16_t(0x108), TERM_INTERMEDIATE}), std::u16string::npos);
    EXPECT_NE(out.find(std::u16string{char16_t(0x109), TERM_INTERMEDIATE}), std::u16string::npos);
    EXPECT_EQ(out.find(char16_t(0x10D)), std::u16string::npos);
    // Only the arguments are replaced; the text number in front must still decode as 5000.
    EXPECT_EQ(clitest::DecodeCoded(reinterpret_cast<const TextWord*>(out.c_str())).id, 5000u);

    // A first player number without a name: the empty literal 0x107.
    g_chat.clear();
    InTask([] { CommCliPostText(6, TextMakeArgs(5001u, TEXT_ARG_ID1, 9u, TEXT_ARG_END)); });
    ASSERT_EQ(g_chat.size(), 1u);
    EXPECT_NE(g_chat[0].text.find(std::u16string{char16_t(0x107), TERM_INTERMEDIATE}), std::u16string::npos);
    EXPECT_EQ(g_chat[0].text.find(char16_t(0x10D)), std::u16string::npos);
}

TEST_F(CommCliTest, NoticeCodesFromTheAuthenticationServer) {
    ASSERT_NO_FATAL_FAILURE(ConnectAuth());
    // The control character at the end of the first string must arrive as a space, as in safeA.
    // The second, 255 letters long, must arrive uncut.
    const std::u16string a = u"Bea\u0007", b = Letters(255);
    const std::u16string safeA = u"Bea ";
    // Builds the text shared by most codes: the value from the message as the number, then both
    // strings. Only the text number t differs by code.
    auto notice = [&](u32 t, u32 value) {
        return Post(CT_CHANNEL_NOTICE, [&] {
            return TextMakeArgs(t, TEXT_ARG_NUM1, value, TEXT_ARG_STR1, safeA.c_str(), TEXT_ARG_STR2,
                                b.c_str(), TEXT_ARG_END);
        });
    };
    const ChatHeard whisperFrom = Post(
        CT_CHANNEL_NOTICE, [&] { return TextMakeArgs(1917u, TEXT_ARG_STR1, safeA.c_str(), TEXT_ARG_END); });
    const ChatHeard broadcast231{UI_MSG_NOTICE_231, 0, {}, {0, 0, 1}};
    // The order within `heard` counts. Code 231 gives its own message before the text, and code
    // 118 gives the 1917 text before the general one. 999 and 0 have no text and must stay silent.
    struct Case {
        u32 code;
        std::vector<ChatHeard> heard;
    } cases[] = {
        {231, {broadcast231, notice(83574, 5)}},
        {118, {whisperFrom, notice(1646, 5)}},
        {2, {notice(1646, 5)}},
        {36, {notice(499, 5)}},
        {999, {}},
        {0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        g_chat.clear();
        AuthNotice({13, c.code, 5, uptr(a.c_str()), uptr(b.c_str())}, GC_NOTICE_46);
        EXPECT_EQ(g_chat, c.heard);
    }

    // Code 123 starts a new login and posts nothing.
    g_chat.clear();
    // Read before the notice goes out, because the login may already be counted by the time
    // AuthNotice returns.
    const u32 logins = CountEvents(GC_EVENT_LOGIN);
    AuthNotice({13, 123, 5, uptr(a.c_str()), uptr(b.c_str())}, GC_NOTICE_46);
    // CommText does have a text for 123, 1294, so the silence comes from how this code is handled
    // and not from a gap in the table.
    EXPECT_TRUE(g_chat.empty());
    EXPECT_TRUE(RunUntil([&] { return CountEvents(GC_EVENT_LOGIN) > logins; }));
}

TEST_F(CommCliTest, WhispersListRecordsAndCounts) {
    ASSERT_NO_FATAL_FAILURE(ConnectAuth());
    // A whisper: text 1645 with the name and the message on channel 14, and the whisper sound.
    const std::u16string name = Letters(19, u'A'), text = u"hello\u0001there";
    g_chat.clear();
    AuthNotice({12, 0, uptr(name.c_str()), uptr(text.c_str())}, GC_NOTICE_45);
    const ChatHeard whisper = Post(CT_CHANNEL_WHISPER, [&] {
        return TextMakeArgs(1645u, TEXT_ARG_STR1, name.c_str(), TEXT_ARG_STR2, u"hello there", TEXT_ARG_END);
    });
    EXPECT_EQ(g_chat, std::vector<ChatHeard>{whisper});
    ASSERT_EQ(SndRecordedCalls("SndPlay").size(), 1u);
    char16_t sound[FILE_ID_NAME_CHARS];
    FileIdToName(CT_WHISPER_SOUND_FILE, sound);
    EXPECT_EQ(SndRecordedCalls("SndPlay")[0].file, sound);
    EXPECT_EQ(SndRecordedCalls("SndPlay")[0].a, 0x40u);

    // A list record the session holds: 1891 with its first name; another key: nothing.
    u8 key[16] = {1, 2, 3};
    g_chat.clear();
    AuthNotice({18, 0, 0, uptr(key), uptr(u"Friend"), uptr(u"Other"), uptr(u"")}, GC_NOTICE_LIST_ENTRY);
    const ChatHeard listed =
        Post(CT_CHANNEL_NOTICE, [] { return TextMakeArgs(1891u, TEXT_ARG_STR1, u"Friend", TEXT_ARG_END); });
    EXPECT_EQ(g_chat, std::vector<ChatHeard>{listed});
    g_chat.clear();
    // A full-length key that no record has. It is posted straight as an event, so the session does
    // not add a record for it first.
    std::vector<u8> other(16, 0xEE);
    PostEvent(GC_NOTICE_LIST_ENTRY, other);
    PostEvent(GC_NOTICE_LIST_ENTRY, {1, 2});  // shorter than a key
    EXPECT_TRUE(g_chat.empty());

    // The count of list records: 29 posts 1892, 30 also 1926.
    for (u32 i = 1; i < 29; ++i) {
        // These 28 records and the one for "Friend" make 29. The second byte 0x55 keeps the key
        // with first byte 1 apart from Friend's key, which starts 1, 2, 3.
        u8 k[16] = {u8(i), 0x55};
        ASSERT_TRUE(auth.Send({16, 0, 0, uptr(k), uptr(u"n"), uptr(u"m"), uptr(u"")}));
    }
    struct Case {
        u32 count;
        std::vector<ChatHeard> heard;
    } cases[] = {
        {29, {Post(CT_CHANNEL_NOTICE, [] { return TextMakeArgs(1892u, TEXT_ARG_NUM1, 29u, TEXT_ARG_END); })}},
        {30,
         {Post(CT_CHANNEL_NOTICE, [] { return TextMakeArgs(1892u, TEXT_ARG_NUM1, 30u, TEXT_ARG_END); }),
          Post(CT_CHANNEL_NOTICE, [] { return TextMake(1926u); })}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // The 30th record is added only when its case is reached, so the cases must run in this
        // order. The loop's first bytes end at 28, so 0x77 is a new key.
        if (c.count == 30) {
            u8 k[16] = {0x77};
            ASSERT_TRUE(auth.Send({16, 0, 0, uptr(k), uptr(u"n"), uptr(u"m"), uptr(u"")}));
        }
        g_chat.clear();
        AuthNotice({19, 0}, GC_NOTICE_LIST_COUNT);
        EXPECT_EQ(g_chat, c.heard);
    }
}

TEST_F(CommCliTest, EventsTheSessionLayerNeverPosts) {
    // Builds a payload of `size` bytes with the words in front and zeros behind. `size` must be at
    // least four times the number of words.
    auto u32s = [](std::initializer_list<u32> words, u32 size) {
        std::vector<u8> d(size);
        u32 at = 0;
        for (u32 w : words) LeWrite32(d.data() + 4 * at++, w);
        return d;
    };
    // The terminator is never written: resize leaves its two bytes zero. "gone" at offset 44 gives
    // 44 + 2 * 5 = 54 bytes.
    auto withText = [](std::vector<u8> d, u32 offset, const std::u16string& t) {
        d.resize(offset + 2 * (t.size() + 1));
        for (size_t i = 0; i < t.size(); ++i) LeWrite16(d.data() + offset + 2 * i, t[i]);
        return d;
    };
    const std::u16string longText(700, u'x');
    // A whisper whose name fills its 20 units without a terminator.
    std::vector<u8> fullName = withText(u32s({0}, 4), 4, std::u16string(20, u'N'));
    // The name takes bytes 4 to 43, so keeping 44 bytes drops its terminator. The message then
    // follows directly, and a reader that ignored the field's end would run on into "hi".
    fullName = withText(std::vector<u8>(fullName.begin(), fullName.begin() + 44), 44, u"hi");
    struct Case {
        const char* what;
        u32 type;
        std::vector<u8> data;
        std::vector<ChatHeard> heard;
    } cases[] = {
        {"47 flag set", 47, u32s({1}, 4), {Post(CT_CHANNEL_WHISPER_NOTICE, [] { return TextMake(1925u); })}},
        {"47 flag clear", 47, u32s({0}, 4), {}},
        {"47 empty", 47, {}, {}},
        {"49 code 0",
         49,
         withText(u32s({0}, 44), 44, u"gone"),
         {Post(CT_CHANNEL_NOTICE, [] { return TextMakeArgs(1890u, TEXT_ARG_STR1, u"gone", TEXT_ARG_END); })}},
        {"49 code 44",
         49,
         withText(u32s({44}, 44), 44, u"x"),
         {Post(CT_CHANNEL_NOTICE, [] { return TextMakeArgs(1268u, TEXT_ARG_STR1, u"x", TEXT_ARG_END); })}},
        {"49 unknown code", 49, withText(u32s({45}, 44), 44, u"x"), {}},
        // The text is cut to its 512-unit field; a payload that ends early gives an empty text.
        {"49 long text",
         49,
         withText(u32s({0}, 44), 44, longText),
         {Post(CT_CHANNEL_NOTICE,
               [&] {
                   // 511 units, because the last unit of the 512-unit field is needed for the
                   // terminator.
                   return TextMakeArgs(1890u, TEXT_ARG_STR1, longText.substr(0, 511).c_str(), TEXT_ARG_END);
               })}},
        {"49 no text",
         49,
         u32s({0}, 8),
         {Post(CT_CHANNEL_NOTICE, [] { return TextMakeArgs(1890u, TEXT_ARG_STR1, u"", TEXT_ARG_END); })}},
        {"45 name cut inside its field",
         45,
         fullName,
         {Post(CT_CHANNEL_WHISPER,
               [] {
                   // The last of the 20 units gives way to the terminator, which leaves 19. The
                   // temporary string lives until the whole return expression is done, so its
                   // pointer holds during the call.
                   return TextMakeArgs(1645u, TEXT_ARG_STR1, std::u16string(19, u'N').c_str(), TEXT_ARG_STR2,
                                       u"hi", TEXT_ARG_END);
               })}},
        {"unknown type", 52, u32s({1}, 4), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_chat.clear();
        PostEvent(c.type, c.data);
        EXPECT_EQ(g_chat, c.heard);
    }
}

TEST_F(CommCliTest, EveryNoticeCodeHasItsText) {
    // Codes 2 and 118 share text 1646, so a text number does not lead back to a single code.
    const std::pair<u32, u32> table[] = {{2, 1646},  {23, 501},   {36, 499},   {37, 500},   {44, 1268},
                                         {52, 1922}, {53, 1920},  {54, 1921},  {55, 1918},  {65, 1924},
                                         {91, 502},  {117, 1919}, {118, 1646}, {123, 1294}, {231, 83574}};
    for (auto [code, text] : table) EXPECT_EQ(CommText(code), text) << code;
    // Mostly direct neighbours of listed codes, which would catch a lookup by range or nearest
    // entry. 0 is the answer for a code without a text.
    for (u32 code : {0u, 1u, 3u, 119u, 230u, 232u, 0xFFFFFFFFu}) EXPECT_EQ(CommText(code), 0u) << code;
}

}  // namespace
