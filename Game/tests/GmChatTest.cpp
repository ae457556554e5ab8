// The chat window and its input: the chat module fed by the local test peer on 127.0.0.1 (the lines
// read at the peer as message 103), preferences and a user data folder in a private home, keys and
// characters injected into the frame system, string files written by the test.
#include <string>
#include <vector>

#include "Client/Chat/tests/ChatTestFixture.h"
#include "Client/Mission/MsCliApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrParts.h"
#include "Game/GmChat.h"
#include "Game/GmChatBtn.h"
#include "Game/GmChatPage.h"
#include "Os/OsUrl.h"
#include "Os/PrApi.h"
#include "Text/tests/TextCacheTestFiles.h"
#include "Ui/UiMsgIds.h"

namespace {

// The same count goes to TextSetFileSource and to StringFile in SetUp, so the source and the file
// written for it agree.
constexpr u32 kStrings = 64;
// A key index the test binds to the command action.
constexpr u32 kCommandKey = 100;

// The addresses the root frame was asked to open.
std::vector<std::string> g_urls;
// UI messages of the window heard by a subscriber.
std::vector<u32> g_ui;

// Stands in for the rest of the interface as the root frame's proc. The messages it records are
// answered with 0 and go no further; the others keep the default handling. The address is copied
// into a string, so the sender's buffer need not outlive the call.
u32 UiRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == UI_MSG_OPEN_URL) {
        g_urls.push_back(reinterpret_cast<const char*>(value));
        return 0;
    }
    // Codes are kept in order of arrival with repeats, so a test can compare the whole sequence
    // and also notice a message that came once too often.
    if (msg->code == GM_UI_CHAT_HELP || msg->code == GM_UI_CHAT_EXAMINE || msg->code == GM_UI_CHAT_TOGGLE_EXAMINE) {
        g_ui.push_back(msg->code);
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Runs the real chat window against the local peer. SetUp only prepares the surroundings: a test
// sets preferences and context first and then calls Open, because the window reads them when it is
// created. Frame, preference and chat edit calls go through InTask; the helpers wrap it
// themselves, so test bodies can call them directly.
class GmChatTest : public chattest::ChatFixture {
protected:
    void SetUp() override {
        // The mission module's context, whichever fixture of the program registered the others first.
        PropRegisterCreate(MS_CLI_SLOT, MsCliContextCreate);
        PropRegisterDestroy(MS_CLI_SLOT, MsCliContextDestroy);
        chattest::ChatFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // asked for here. Leaving early keeps files null, which the delete in TearDown accepts.
        if (HasFatalFailure()) return;
        // Preference changes reach the windows, as in the client.
        static PrServices services{};
        // The preferences are handed a pointer to this struct, hence the static storage: it must
        // still be there after SetUp returns.
        services.frameBroadcast = FrameBroadcast;
        services.timerStart = chattest::NoTimer;
        services.timerStop = chattest::NoTimerStop;
        PrSetServices(&services);
        g_urls.clear();
        g_ui.clear();
        files = new MemFiles;
        InTask([this] {
            TextSetFileSource(&MemFiles::OnRequest, kStrings);
            const auto names = files->Names(0, 1);
            TextSetLanguageFiles(0, 1, names.data());
            (*files)[MemFiles::NameOf(0)].data = StringFile(kStrings, {});
            FrameSetScreenSize(1280, 1024);
            // The root has to exist before the subscriptions below, which need its id to deliver
            // the window's UI messages to UiRecorder.
            const u32 r = FrameCreate(0, 0, 0, UiRecorder, 0, nullptr);
            for (u32 code : {UI_MSG_OPEN_URL, GM_UI_CHAT_HELP, GM_UI_CHAT_EXAMINE, GM_UI_CHAT_TOGGLE_EXAMINE})
                FrameSubscribe(r, code);
            // Known starting values: closed window, first tab, no filter flag set. Tests that want
            // something else overwrite them before Open.
            PrSetFlag(GM_CHAT_PREF_FIRST_HINT, 0);
            PrSetNumber(GM_CHAT_PREF_MODE, 0);
            PrSetNumber(GM_CHAT_PREF_TAB, 0);
            for (u32 flag : {4u, 6u, 7u, 8u, 9u, 10u}) PrSetFlag(flag, 0);
            GcSetTerritory(0);
            // Used without a null check, so the mission slot registered at the top must have
            // produced its context by now.
            MsCliContext* m = MsCliGetContext();
            m->instanceFlags = 0;
            // The first-chat hint case in SavedModeAndTabComeBackWithinTheirRanges uses type 0
            // together with the hint flag; 1 is the value of the cases without the hint.
            m->instanceType = 1;
            // The chat module keeps its texts across windows: each test starts from none.
            CtChatEditReset();
            CtChatEditSetPendingMessage(u"", 0);
            CtChatEditSetPendingName(u"", 0);
        });
    }
    // The window goes first, while the modules it talks to are still up. Then file access is taken
    // away, and the files are deleted last, after the base has shut down. The validity check
    // covers tests that never opened the window or have already closed it.
    void TearDown() override {
        InTask([this] {
            if (FrameIsValid(chat)) FrameDestroy(chat);
            TextCacheSetFileAccess(nullptr);
        });
        chattest::ChatFixture::TearDown();
        delete files;
    }

    // Creates the window, places it in the lower left of the 1280 by 1024 screen and lays it out
    // once so its children have geometry. It gives the focus to nothing: a test that presses keys
    // calls Focus first.
    void Open() {
        InTask([this] {
            chat = FrameCreate(0, 0, 12, GmChatProc, 0, u"Chat");
            const float pos[2] = {10, 10}, size[2] = {500, 300};
            FrameSetRect(chat, pos, size);
            FrameLayoutPass();
        });
    }
    // The input shown (mode 2), as after the chat key.
    void OpenForInput() {
        InTask([] { PrSetNumber(GM_CHAT_PREF_MODE, GM_CHAT_MODE_INPUT); });
        Open();
    }
    // Leaves the old id in chat; the next Open replaces it, and TearDown tests it with
    // FrameIsValid before using it.
    void Close() {
        InTask([this] { FrameDestroy(chat); });
    }
    // The window fills the struct through the out pointer. It starts zeroed, so a window that did
    // not answer would look like mode 0 on tab 0.
    GmChatState State() {
        GmChatState s = {};
        InTask([&] { FrameSendMsg(chat, GM_CHAT_GET_STATE, 0, reinterpret_cast<uptr>(&s)); });
        return s;
    }
    // Gives 0 when there is no such child, which the warning panel tests rely on. Do not hold on
    // to the tab strip's id: a filter change rebuilds the strip under a new one.
    u32 Child(u32 id) {
        u32 f = 0;
        InTask([&] { f = FrameGetChild(chat, id); });
        return f;
    }
    bool Shown(u32 id) {
        bool shown = false;
        InTask([&] { shown = FrameIsVisible(FrameGetChild(chat, id)); });
        return shown;
    }
    // The tabs whose buttons are enabled.
    std::vector<i32> EnabledTabs() {
        std::vector<i32> out;
        InTask([&] {
            const u32 strip = FrameGetChild(chat, GM_CHAT_CHILD_TABS);
            for (i32 t = 0; t < GM_CHAT_TAB_COUNT; ++t) {
                // Reset for each tab, so a strip that does not answer counts as disabled instead
                // of repeating the previous tab's result.
                u32 enabled = 0;
                FrameSendMsg(strip, CTL_PAGE_IS_TAB_ENABLED, u32(t), reinterpret_cast<uptr>(&enabled));
                if (enabled) out.push_back(t);
            }
        });
        return out;
    }
    i32 StripPage() {
        // Starts at -1 because 0 is a real page and could not be told from a missing answer.
        i32 page = -1;
        InTask([&] { FrameSendMsg(FrameGetChild(chat, GM_CHAT_CHILD_TABS), CTL_PAGE_GET_CURRENT, 0,
                                  reinterpret_cast<uptr>(&page)); });
        return page;
    }
    // Replaces the text and then sends the change notification by hand, so the window reacts as it
    // does to typing, for example by updating its input check. The text may read back shorter: 200
    // characters on tab 0 come back as 121.
    void SetText(u32 id, const std::u16string& text) {
        InTask([&] {
            const u32 input = FrameGetChild(chat, id);
            CtlEditSetText(input, text.c_str());
            FrameNotifyParent(input, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    }
    std::u16string Text(u32 id) {
        std::u16string out;
        InTask([&] {
            const u32 input = FrameGetChild(chat, id);
            // One more than the length for the terminator. The buffer is zeroed and the copy below
            // stops at the first zero, so an empty input gives an empty string.
            std::vector<char16_t> buffer(CtlEditGetLength(input) + 1);
            CtlEditGetText(input, u32(buffer.size()), buffer.data());
            out = buffer.data();
        });
        return out;
    }
    void Focus(u32 id) {
        InTask([&] { FrameSetFocus(FrameGetChild(chat, id)); });
    }
    // A key as the frame system delivers it to the focus, and its release.
    void Press(u32 key, u32 modifiers = 0) {
        InTask([&] {
            // The key is at offset 0 and the modifiers at offset 8, both little-endian; the four
            // bytes between stay zero.
            u8 record[12] = {};
            LeWrite32(record, key);
            LeWrite32(record + 8, modifiers);
            // Event 20 is the press and 21 the release. These are event numbers: the 20 that Send
            // passes to Press is a key and has nothing to do with them.
            FrKeyOnEvent(20, sizeof record, record);
            FrKeyOnEvent(21, sizeof record, record);
        });
    }
    // Characters typed into the focus.
    void Type(const std::u16string& s) {
        InTask([&] {
            for (char16_t ch : s) {
                u8 record[12] = {};
                // One event per UTF-16 unit, low byte first: U+D55C would go out as 5C D5.
                record[0] = u8(ch);
                record[1] = u8(ch >> 8);
                FrKeyOnEvent(13, sizeof record, record);
            }
        });
    }
    void Tab(i32 tab) {
        // Plays a click on a tab by notifying the window in the strip's name. The strip is looked
        // up anew for each call, since it may have been rebuilt since the last one.
        InTask([&] { FrameNotifyParent(FrameGetChild(chat, GM_CHAT_CHILD_TABS), GM_CHAT_NOTIFY_CLICKED, u32(tab), 0); });
    }
    void Send() { Press(20); }
    // The input opened (Enter closes mode 2), the text typed and Enter pressed.
    void Say(const std::u16string& text) {
        // Opening must come first, since sending the previous line put the window back to mode 0.
        // The tab and the name are left alone, so a test picks them before calling this: with tab
        // 0, "hello" arrives as "!hello".
        InTask([&] { FrameSendMsg(chat, GM_CHAT_OPEN_INPUT, 0, 0); });
        Focus(GM_CHAT_CHILD_MESSAGE);
        SetText(GM_CHAT_CHILD_MESSAGE, text);
        Send();
    }
    void Flush() {
        InTask([] { chattest::FlushOnFrame(nullptr, nullptr); });
    }
    // The lines the peer received since `from`: text and last word.
    std::vector<std::pair<std::u16string, u32>> Lines(u32 expected) {
        Flush();
        // The count is the total since the test began, because the peer's record is not cleared: a
        // test that has read one line and sends two more asks for 3. A timeout after 5000 only
        // marks the test as failed and returns what came, so callers assert the size before
        // indexing.
        EXPECT_TRUE(server.WaitForMessage(CT_MSG_SEND_CHAT, expected, 5000, [] { RunTask(1); }));
        std::vector<std::pair<std::u16string, u32>> out;
        for (const LocalPeerMessage& m : server.Messages())
            if (m.code == CT_MSG_SEND_CHAT) out.push_back({m.Text(0), m.U32(1)});
        return out;
    }
    // For tests that expect nothing: there is no arrival to wait for, so it flushes and runs five
    // more tasks to give a stray line time to reach the peer.
    u32 SentCount() {
        Flush();
        for (int i = 0; i < 5; ++i) RunTask(1);
        return server.CountOf(CT_MSG_SEND_CHAT);
    }
    // The newest line kept, or an empty string if there is none. The reset undoes the step back,
    // so a second call gives the newest line again and not the one before it.
    std::u16string History() {
        std::u16string out;
        InTask([&] {
            if (const char16_t* t = CtChatEditHistoryPrev()) out = t;
            CtChatEditHistoryReset();
        });
        return out;
    }

    // Owned by the fixture and freed by hand, because it has to outlast the base class's TearDown.
    MemFiles* files = nullptr;
    u32 chat = 0;
};

TEST_F(GmChatTest, ComposedLinesReachThePeer) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    OpenForInput();
    struct Case {
        i32 tab;
        std::u16string name;
        std::u16string message;
        std::u16string line;
    } const cases[] = {
        {2, u"", u"!hi", u"!hi"},           // a typed prefix chooses the channel
        {0, u"", u"hello", u"!hello"},
        {3, u"", u"x", u"#x"},
        {4, u"", u"x", u"$x"},
        {1, u"", u"x", u"%x"},
        {2, u"", u"x", u"@x"},
        {5, u"Bob", u"yo", u"\"Bob,yo"},
        {5, u"", u"yo", u"\",yo"},          // sent as it stands: the server answers it
        {0, u"", u"/helpme", u"/helpme"},   // longer than a local word: the server's
        {3, u"", u"/.examine", u"/.examine"},
    };
    // The ten cases share one window, so each sets the name even when it is empty: otherwise "Bob"
    // from the first whisper would still be there for the second.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
        Tab(c.tab);
        SetText(GM_CHAT_CHILD_NAME, c.name);
        Say(c.message);
        EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"");
    }
    // The lines are read once at the end and compared by position, which also checks that they
    // arrive in the order they were typed.
    const auto lines = Lines(sizeof cases / sizeof cases[0]);
    ASSERT_EQ(lines.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].first, cases[i].line) << i;
        EXPECT_EQ(lines[i].second, 0u) << i;
    }
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(CT_MSG_SEND_CHAT, &m));
    EXPECT_EQ(sizeof(CtMsgSendChat), 284u);
    // Every change of tab after creation is stored.
    InTask([] { EXPECT_EQ(PrGetNumber(GM_CHAT_PREF_TAB), 3u); });
}

TEST_F(GmChatTest, EmptyLinesAreNeitherSentNorKept) {
    OpenForInput();
    Tab(0);
    // Without a connection the line is dropped on the way but kept in the history.
    Say(u"kept");
    // The history holds the text as typed, without the "!" that tab 0 puts in front of a sent
    // line.
    EXPECT_EQ(History(), u"kept");

    ASSERT_NO_FATAL_FAILURE(Connect());
    for (const std::u16string& typed : {std::u16string(u"   "), std::u16string(u"!"), std::u16string(u"! \t "),
                                        std::u16string(u"/"), std::u16string(u"")}) {
        // A prefix with nothing or only blanks behind it counts as empty, just like blanks alone.
        Say(typed);
    }
    // Zero also covers the line typed before the connection: it is not held back and sent later.
    EXPECT_EQ(SentCount(), 0u);
    EXPECT_EQ(History(), u"kept");
}

TEST_F(GmChatTest, LocalCommandsAreAnsweredInTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    InTask([] { GcSetTerritory(1); });  // Hangul may be typed
    OpenForInput();
    std::string wiki(512, 0), search(512, 0);
    InTask([&] {
        OsUrlFormat(GM_CHAT_WIKI_LINK, 512, wiki.data());
        OsUrlSearchWiki(u"two words", 512, search.data());
    });
    // The buffers are 512 bytes long whatever the address needs. Without cutting them at the
    // terminator they would never equal the strings UiRecorder built from C strings.
    wiki.resize(std::strlen(wiki.c_str()));
    search.resize(std::strlen(search.c_str()));
    EXPECT_NE(search.find("?search=two+words"), std::string::npos) << search;
    // Command words match in any case, and blanks before the argument are dropped. The Hangul word
    // and "/aide" both ask for help, and the "me" after the latter is ignored. Contrast "/helpme"
    // in ComposedLinesReachThePeer, which is one longer word and goes to the server.
    for (const std::u16string& typed : {std::u16string(u"/wiki"), std::u16string(u"/WIKI   two words"),
                                        std::u16string(u"/HELP"), std::u16string(u"/\uB3C4\uC6C0"),
                                        std::u16string(u"/aide me"), std::u16string(u"/.toggleexamine")}) {
        Say(typed);
    }
    // The bare command opens the wiki's own link and the one with words opens a search; nothing
    // else in the list may ask for an address.
    EXPECT_EQ(g_urls, (std::vector<std::string>{wiki, search}));
    // Developer words are the server's while developer commands are off.
    EXPECT_EQ(g_ui, (std::vector<u32>{GM_UI_CHAT_HELP, GM_UI_CHAT_HELP, GM_UI_CHAT_HELP}));
    const auto lines = Lines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, u"/.toggleexamine");
    // Answered lines are kept in the history all the same.
    EXPECT_EQ(History(), u"/.toggleexamine");

    // On: the toggle is answered; examining wants a selected agent and no argument.
    InTask([] { MsCliGetContext()->instanceFlags = MS_INSTANCE_DEBUG; });
    g_ui.clear();
    for (const std::u16string& typed : {std::u16string(u"/.toggleExamine"), std::u16string(u"/.examine"),
                                        std::u16string(u"/.examine 5")}) {
        Say(typed);
    }
    EXPECT_EQ(g_ui, (std::vector<u32>{GM_UI_CHAT_TOGGLE_EXAMINE}));
    // Three in total: the toggle sent while developer commands were off, then the two examine
    // lines. after[0] is therefore the old line, and the checks begin at index 1.
    const auto after = Lines(3);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1].first, u"/.examine");
    EXPECT_EQ(after[2].first, u"/.examine 5");
}

TEST_F(GmChatTest, ARefusedScriptIsMarkedAndBlocksEnter) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    OpenForInput();
    Tab(0);
    Focus(GM_CHAT_CHILD_MESSAGE);
    // U+D55C is a Hangul syllable, refused here because SetUp leaves the territory at 0 and tab
    // 0's channel restricts scripts.
    SetText(GM_CHAT_CHILD_MESSAGE, u"hi \uD55C!");
    EXPECT_EQ(State().inputCheck, GM_CHAT_CHECK_SCRIPT);
    const u32 input = Child(GM_CHAT_CHILD_MESSAGE);
    u32 panel = 0;
    InTask([&] { panel = FrameGetChild(input, GM_CHAT_WARNING_CHILD); });
    EXPECT_NE(panel, 0u);
    u32 color = 0;
    // The edit asks its parent for the text colour in this way; the window writes the answer
    // through the pointer. Refused text takes channel 3's colour instead of that of the tab.
    InTask([&] { FrameNotifyParent(input, GM_CHAT_NOTIFY_COLOR, 0, reinterpret_cast<uptr>(&color)); });
    EXPECT_EQ(color, GmChatChannelTextColor(3));
    Send();
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"hi \uD55C!");  // Enter did nothing
    EXPECT_EQ(SentCount(), 0u);

    // An invalid character says so instead.
    SetText(GM_CHAT_CHILD_MESSAGE, u"a\u00A0\uD55C");
    // The two marks are separate bits: the no-break space sets the invalid one and the Hangul
    // syllable still sets the script one.
    EXPECT_EQ(State().inputCheck, GM_CHAT_CHECK_SCRIPT | GM_CHAT_CHECK_INVALID);

    // Cleared: no marks, no panel.
    SetText(GM_CHAT_CHILD_MESSAGE, u"fine");
    EXPECT_EQ(State().inputCheck, 0u);
    InTask([&] { panel = FrameGetChild(input, GM_CHAT_WARNING_CHILD); });
    // The panel is destroyed when the text is accepted, not merely hidden, so the lookup finds no
    // child.
    EXPECT_EQ(panel, 0u);

    // Tab 2's channel allows any script; so does observing.
    Tab(2);
    SetText(GM_CHAT_CHILD_MESSAGE, u"hi \uD55C!");
    EXPECT_EQ(State().inputCheck, 0u);
}

TEST_F(GmChatTest, LimitsAndColoursFollowTheTab) {
    Open();
    Tab(5);
    // The name goes in before the message because it takes room from it.
    SetText(GM_CHAT_CHILD_NAME, u"Seventy");
    SetText(GM_CHAT_CHILD_MESSAGE, std::u16string(200, u'x'));
    // Prefix, seven letters of name, comma and 113 characters make 122. Tab 0 below reaches the
    // same 122 with its prefix and 121 characters.
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE).size(), 113u);
    Tab(0);
    SetText(GM_CHAT_CHILD_MESSAGE, std::u16string(200, u'x'));
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE).size(), 121u);
    SetText(GM_CHAT_CHILD_NAME, std::u16string(30, u'n'));
    EXPECT_EQ(Text(GM_CHAT_CHILD_NAME).size(), 20u);

    struct Case {
        i32 tab;
        std::u16string text;
        u32 color;
    } const cases[] = {
        {0, u"a", 0xFFFFFFFF}, {1, u"a", 0xFFFFC060}, {2, u"a", 0xFF00FF60}, {3, u"a", 0xFF80C0FF},
        {4, u"a", 0xFFFFC0C4}, {5, u"a", 0xFFE0E0E0}, {1, u"/who", 0xFFFFFFFF},
    };
    // The last case shows that the text can outrank the tab: a line starting with "/" is white
    // even on tab 1, whose own colour is 0xFFFFC060.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tab);
        Tab(c.tab);
        SetText(GM_CHAT_CHILD_MESSAGE, c.text);
        u32 color = 0;
        InTask([&] {
            FrameNotifyParent(FrameGetChild(chat, GM_CHAT_CHILD_MESSAGE), GM_CHAT_NOTIFY_COLOR, 0,
                              reinterpret_cast<uptr>(&color));
        });
        EXPECT_EQ(color, c.color);
    }
}

TEST_F(GmChatTest, ChannelColoursCoverEveryByte) {
    EXPECT_EQ(GmChatChannelTextColor(12), 0xFFFFC4C0u);
    EXPECT_EQ(GmChatChannelNameColor(12), 0xFFFFC0C4u);
    // Channels from 15 up share one grey for text and name, even the largest u32, so callers may
    // pass a channel without checking its range.
    for (u32 channel : {15u, 16u, 200u, 255u, 0xFFFFFFFFu}) {
        EXPECT_EQ(GmChatChannelTextColor(channel), 0xFFCCCCCCu);
        EXPECT_EQ(GmChatChannelNameColor(channel), 0xFFCCCCCCu);
    }
    // A tab index past the whisper tab, 5, is accepted as well: it gives channel 15, which has the
    // grey above, and no prefix.
    EXPECT_EQ(GmChatTabChannel(6), 15u);
    EXPECT_EQ(GmChatTabPrefix(6), 0);
}

TEST_F(GmChatTest, ObservingRestrictsTheTabs) {
    InTask([] {
        MsCliGetContext()->instanceFlags = MS_INSTANCE_OBSERVER;
        PrSetNumber(GM_CHAT_PREF_TAB, 0);
        PrSetNumber(GM_CHAT_PREF_MODE, 1);
    });
    Open();
    // The stored tab 0 is not open to an observer, so the window starts on the first enabled one.
    EXPECT_EQ(State().tab, 1);
    EXPECT_EQ(EnabledTabs(), (std::vector<i32>{1, 2, 3, 5}));
    InTask([] { EXPECT_EQ(PrGetNumber(GM_CHAT_PREF_TAB), 0u); });  // the restored tab is not written back

    // This broadcast takes tabs 1 and 2 away. The window stood on 1, so it moves to 3, the first
    // tab left, and unlike the choice made at creation this move is stored.
    InTask([] { FrameBroadcast(0x100000C9, 0, 0); });
    EXPECT_EQ(EnabledTabs(), (std::vector<i32>{3, 5}));
    EXPECT_EQ(State().tab, 3);
    EXPECT_EQ(StripPage(), 3);
    EXPECT_EQ(State().inGuild, 0u);
    InTask([] { EXPECT_EQ(PrGetNumber(GM_CHAT_PREF_TAB), 3u); });

    InTask([] { FrameBroadcast(0x100000C8, 0, 0); });
    EXPECT_EQ(EnabledTabs(), (std::vector<i32>{1, 2, 3, 5}));
    // Getting tabs 1 and 2 back does not undo the move: the window stays where it is as long as
    // its tab is enabled.
    EXPECT_EQ(State().tab, 3);
}

TEST_F(GmChatTest, SavedModeAndTabComeBackWithinTheirRanges) {
    struct Case {
        u32 mode;
        u32 tab;
        std::u16string name;
        bool hint;
        i32 wantMode;
        i32 wantTab;
    } const cases[] = {
        {1, 3, u"", false, 1, 3},
        {2, 5, u"", false, 2, 0},       // no one to whisper to
        {2, 5, u"Ann", false, 2, 5},
        {0, 4, u"", true, 2, 4},        // the first-chat hint opens the input
        {0, 4, u"", false, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.tab);
        // All of this has to be in place before Open. The instance type is set along with the hint
        // flag, and the pending name decides whether a saved tab 5 is kept or falls back to 0.
        InTask([&] {
            PrSetNumber(GM_CHAT_PREF_MODE, c.mode);
            PrSetNumber(GM_CHAT_PREF_TAB, c.tab);
            PrSetFlag(GM_CHAT_PREF_FIRST_HINT, c.hint ? 1 : 0);
            MsCliGetContext()->instanceType = c.hint ? 0 : 1;
            CtChatEditSetPendingName(c.name.c_str(), 0);
        });
        Open();
        EXPECT_EQ(State().mode, c.wantMode);
        EXPECT_EQ(State().tab, c.wantTab);
        // The name field needs both an open window and the whisper tab; the filters belong to mode
        // 1 alone, while the log stays visible even in mode 0.
        EXPECT_EQ(Shown(GM_CHAT_CHILD_NAME), c.wantMode != 0 && c.wantTab == 5);
        EXPECT_EQ(Shown(GM_CHAT_CHILD_FILTERS), c.wantMode == 1);
        EXPECT_TRUE(Shown(GM_CHAT_CHILD_LOG));
        Close();
    }
}

TEST_F(GmChatTest, TheModeButtonClosesAnOpenWindow) {
    InTask([] { PrSetNumber(GM_CHAT_PREF_MODE, 2); });
    Open();
    EXPECT_EQ(State().mode, 2);
    InTask([&] { FrameNotifyParent(FrameGetChild(chat, GM_CHAT_CHILD_MODE_BUTTON), GM_CHAT_NOTIFY_CLICKED, 0, 0); });
    EXPECT_EQ(State().mode, 0);
    // From mode 0 the button opens mode 1, not the mode 2 it closed a moment ago: the earlier mode
    // is not remembered.
    InTask([&] { FrameNotifyParent(FrameGetChild(chat, GM_CHAT_CHILD_MODE_BUTTON), GM_CHAT_NOTIFY_CLICKED, 0, 0); });
    EXPECT_EQ(State().mode, 1);
    InTask([] { EXPECT_EQ(PrGetNumber(GM_CHAT_PREF_MODE), 1u); });
    // The window's own messages.
    u32 closed = 9;
    InTask([&] {
        FrameSendMsg(chat, GM_CHAT_CLOSE, 0, 0);
        FrameSendMsg(chat, GM_CHAT_IS_CLOSED, 0, reinterpret_cast<uptr>(&closed));
    });
    // The variable started at 9, so a 1 can only be the window's own answer.
    EXPECT_EQ(closed, 1u);
    InTask([&] { FrameSendMsg(chat, GM_CHAT_OPEN_INPUT, 0, 0); });
    EXPECT_EQ(State().mode, 2);
    InTask([&] { FrameSendMsg(chat, GM_CHAT_EXPAND, 0, 0); });  // only from mode 0
    EXPECT_EQ(State().mode, 2);
    // Escape in the input closes mode 2.
    Focus(GM_CHAT_CHILD_MESSAGE);
    Press(FRAME_KEY_ESCAPE);
    EXPECT_EQ(State().mode, 0);
}

TEST_F(GmChatTest, AFilterButtonHidesItsChannelAndKeepsTheTab) {
    InTask([] { PrSetNumber(GM_CHAT_PREF_MODE, 1); });
    Open();
    Tab(3);
    const u32 filters = Child(GM_CHAT_CHILD_FILTERS);
    const u32 strip = Child(GM_CHAT_CHILD_TABS);
    // Button 2 is channel 11, flag 9.
    InTask([&] { FrameNotifyParent(FrameGetChild(filters, 2), 8, 0, 0); });
    // Both ends are checked: the stored flag and the chat log, which has to hear of the change to
    // hide the channel.
    InTask([&] {
        EXPECT_EQ(PrGetFlag(9), 1);
        EXPECT_EQ(CtChatLogIsChannelHidden(11), 1u);
    });
    EXPECT_NE(Child(GM_CHAT_CHILD_TABS), strip);  // rebuilt
    EXPECT_EQ(StripPage(), 3);
    EXPECT_EQ(State().tab, 3);
    // Notification 8 set the flag and 7 clears it. The filter frame's id from before is still
    // good, since only the strip was rebuilt.
    InTask([&] { FrameNotifyParent(FrameGetChild(filters, 2), 7, 0, 0); });
    InTask([&] { EXPECT_EQ(PrGetFlag(9), 0); });
}

TEST_F(GmChatTest, WhispersTakeTheNameBase) {
    InTask([] { CtChatEditAddRecentName(u"Recent Name"); });
    Open();
    // The name is cut before the bracketed part and the blank in front of it, while blanks inside
    // the name stay. The same rule turns the log's "Ann [Guild]" into "Ann" below.
    InTask([&] { FrameSendMsg(chat, GM_CHAT_WHISPER, reinterpret_cast<uptr>(u"Bob Smith (2)"), 0); });
    EXPECT_EQ(State().tab, 5);
    EXPECT_EQ(State().mode, 2);
    EXPECT_EQ(Text(GM_CHAT_CHILD_NAME), u"Bob Smith");
    // The log's click on a sender.
    InTask([&] {
        FrameNotifyParent(FrameGetChild(chat, GM_CHAT_CHILD_LOG), GM_CHAT_NOTIFY_CLICKED,
                          reinterpret_cast<uptr>(u"Ann [Guild]"), 0);
    });
    EXPECT_EQ(Text(GM_CHAT_CHILD_NAME), u"Ann");
    // No name and an empty input: the most recent whisper name.
    SetText(GM_CHAT_CHILD_NAME, u"");
    InTask([&] { FrameSendMsg(chat, GM_CHAT_WHISPER, 0, 0); });
    EXPECT_EQ(Text(GM_CHAT_CHILD_NAME), u"Recent Name");
}

TEST_F(GmChatTest, InsertedTextStaysWithinTheLimit) {
    Open();
    EXPECT_EQ(State().mode, 0);
    InTask([] { FrameBroadcast(GM_UI_CHAT_INSERT, reinterpret_cast<uptr>(u"[Build;ABC]"), 0); });
    EXPECT_EQ(State().mode, 1);
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"[Build;ABC]");
    // Emptied so that the refusal is the only line the check below can find.
    chattest::g_chat.clear();
    // The input already holds 11 characters, so 110 more would make 121. An insertion that does
    // not fit is refused whole, not shortened, and the input keeps its text.
    const std::u16string big(110, u'y');
    InTask([&] { FrameBroadcast(GM_UI_CHAT_INSERT, reinterpret_cast<uptr>(big.c_str()), 0); });
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"[Build;ABC]");
    ASSERT_EQ(chattest::g_chat.size(), 1u);
    EXPECT_EQ(chattest::g_chat[0].channel, GM_CHAT_INSERT_REFUSED_CHANNEL);
    EXPECT_EQ(clitest::DecodeCoded(chattest::g_chat[0].text.c_str()).id, GM_CHAT_INSERT_REFUSED_TEXT);
    // 11 and 109 make 120, the longest an insertion may leave here.
    const std::u16string fits(109, u'z');
    InTask([&] { FrameBroadcast(GM_UI_CHAT_INSERT, reinterpret_cast<uptr>(fits.c_str()), 0); });
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE).size(), 120u);
}

TEST_F(GmChatTest, UnsentTextsOutliveTheWindow) {
    Open();
    Tab(5);
    SetText(GM_CHAT_CHILD_NAME, u"Ann");
    SetText(GM_CHAT_CHILD_MESSAGE, u"half a");
    Close();
    // Tab 5 is restored only because a name outlived the window too; without one the window would
    // open on tab 0.
    InTask([] { PrSetNumber(GM_CHAT_PREF_TAB, 5); });
    Open();
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"half a");
    EXPECT_EQ(Text(GM_CHAT_CHILD_NAME), u"Ann");
    EXPECT_EQ(State().tab, 5);
}

TEST_F(GmChatTest, TypedKeysDriveTheInput) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    InTask([] { PrSetNumber(GM_CHAT_PREF_MODE, 2); });
    Open();
    Focus(GM_CHAT_CHILD_MESSAGE);
    // Goes through the key events and so needs the focus, unlike SetText, which writes to the edit
    // directly.
    Type(u"hello");
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"hello");
    Press(20);
    EXPECT_EQ(State().mode, 0);
    // The history brings it back.
    InTask([&] { FrameSendMsg(chat, GM_CHAT_OPEN_INPUT, 0, 0); });
    Focus(GM_CHAT_CHILD_MESSAGE);
    // Key 28 steps back in the history. It returns the text as typed, so no "!" appears here
    // although the peer receives one.
    Press(28);
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"hello");
    Press(FRAME_KEY_ESCAPE);
    const auto lines = Lines(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, u"!hello");
    // The command key opens the input with "/".
    InTask([] {
        // The whole map is read, one entry changed and the map written back, so the other bindings
        // stay as they were.
        u32 map[FRAME_KEY_MAP_COUNT];
        FrameGetKeyMap(FRAME_KEY_MAP_COUNT, map);
        map[kCommandKey] = 192;
        FrameSetKeyMap(FRAME_KEY_MAP_COUNT, map);
        // With no frame focused, the key is handled as a bound action and not as input to an edit.
        // The window is in mode 0 after the Escape above, so mode 2 below is the key's doing.
        FrameSetFocus(0);
    });
    Press(kCommandKey);
    EXPECT_EQ(State().mode, 2);
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"/");
}

}  // namespace

namespace {

TEST_F(GmChatTest, ATabKeyOnAnEmptyInputSelectsItsTabAndSwallowsItsCharacter) {
    OpenForInput();
    Focus(GM_CHAT_CHILD_MESSAGE);
    const u32 input = Child(GM_CHAT_CHILD_MESSAGE);
    u32 used = 0;
    InTask([&] {
        const FrameKeyMsg key = {50, 0, 4};  // tab 2's action
        used = FrameNotifyParent(input, GM_CHAT_NOTIFY_KEY, reinterpret_cast<uptr>(&key), 0);
    });
    // 1 tells the edit that the window has used the key; the 0 further down leaves it to the edit.
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(State().tab, 2);
    // The key's character goes to the window and no further; the next one reaches the input.
    InTask([] {
        u8 down[12] = {60};  // a key held, as while its characters come
        FrKeyOnEvent(20, sizeof down, down);
        u8 first[12] = {'2'}, second[12] = {'b'};
        // The order matters: the window swallows just one character after the tab key, so '2' is
        // lost and 'b' is typed.
        FrKeyOnEvent(3, sizeof first, first);
        FrKeyOnEvent(3, sizeof second, second);
        FrKeyOnEvent(21, sizeof down, down);
    });
    EXPECT_EQ(Text(GM_CHAT_CHILD_MESSAGE), u"b");
    // With text in the input the key is the input's.
    InTask([&] {
        const FrameKeyMsg key = {51, 0, 4};
        used = FrameNotifyParent(input, GM_CHAT_NOTIFY_KEY, reinterpret_cast<uptr>(&key), 0);
    });
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(State().tab, 2);
}

TEST_F(GmChatTest, TheWarningSitsBesideTheInputTowardsTheScreensMiddle) {
    OpenForInput();
    Tab(0);
    SetText(GM_CHAT_CHILD_MESSAGE, u"\uD55C");
    std::vector<float> box;
    InTask([&] {
        const u32 input = FrameGetChild(chat, GM_CHAT_CHILD_MESSAGE);
        // Putting the input at the origin makes the expected numbers its own size: the panel's
        // left edge is at the width, 200, and its bottom at the height, 20.
        const float pos[2] = {0, 0}, size[2] = {200, 20};
        FrameSetRect(input, pos, size);
        // The panel is placed during layout, so its geometry must be read after this pass.
        FrameLayoutPass();
        float at[2] = {}, extent[2] = {};
        FrameGetGeometry(FrameGetChild(input, GM_CHAT_WARNING_CHILD), at, extent, nullptr, nullptr);
        box = {at[0], at[1], extent[0]};
    });
    ASSERT_EQ(box.size(), 3u);
    // The window lies in the lower left: the panel goes to the input's right and above it.
    EXPECT_EQ(box[0], 200.0f);
    EXPECT_EQ(box[1], 20.0f);
    // Only the upper bound is checked, not an exact width.
    EXPECT_LE(box[2], GM_CHAT_WARNING_MAX_WIDTH);
}

}  // namespace
