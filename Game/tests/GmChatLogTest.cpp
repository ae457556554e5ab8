// The chat log inside a host frame that plays the chat window: lines from the chat UI messages (and,
// end to end, from the character module fed by the local test peer on 127.0.0.1), their rewritten
// texts, timers and fades, filters, reuse of the oldest line, and clicks on links. Time, timers,
// fades and decodes are stepped by hand inside the task.
#include <string>
#include <vector>

#include "Client/Chat/tests/ChatTestFixture.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Frame/FrParts.h"
#include "Game/GmChat.h"
#include "Game/GmChatLog.h"
#include "Text/tests/TextCacheTestFiles.h"

namespace gm_chat_log_test {

const std::u16string CODE = u"OQAAAAAAAAAAAAAA";  // a valid skill template code
constexpr u32 FILES = 80;
constexpr u32 CHANNEL_FILTER_FLAG_3 = 8;

struct Host {
    std::vector<std::u16string> whispers;
    std::vector<std::pair<u32, std::u16string>> links;  // kind, code + "|" + name
};
Host g_host;

u32 HostProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code == CTL_CHATLOG_NOTIFY_WHISPER && n->arg)
            g_host.whispers.push_back(reinterpret_cast<const char16_t*>(n->arg));
        return 0;
    }
    if (msg->code == GM_UI_CHAT_TEMPLATE_LINK) {
        const auto* m = reinterpret_cast<const GmChatTemplateLinkMsg*>(value);
        EXPECT_EQ(m->agent, 0u);
        g_host.links.push_back({m->kind, std::u16string(m->code.Data()) + u"|" + m->name});
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

class GmChatLogTest : public chattest::ChatFixture {
protected:
    // Modules register once per process: the chat window's tests in this program need the mission
    // module as well, whichever fixture comes first.
    void RegisterModule() override {
        chattest::ChatFixture::RegisterModule();
        PropRegisterCreate(MS_CLI_SLOT, MsCliContextCreate);
        PropRegisterDestroy(MS_CLI_SLOT, MsCliContextDestroy);
    }
    void SetUp() override {
        chattest::ChatFixture::SetUp();
        if (HasFatalFailure()) return;
        g_host = Host{};
        std::map<u32, std::map<u32, Bytes>> records;
        auto put = [&](u32 id, const std::u16string& text) { records[id / PER_FILE][id % PER_FILE] = TextRecord(text); };
        put(3, u"?");
        put(8, u"%str1%");
        put(1643, u"<a=1>%str1%</a>: <quote>%str2%");
        put(1644, u"O <a=1>%str1%</a>: <quote>%str2%");
        put(2067, u"%str1% (%str2%)");
        put(36304, u"C1 <a=1>%str1%</a>: <quote>%str2%");
        put(57736, u"W ");
        put(75647, u"Equip ");
        put(75648, u"Skill ");
        InTask([&] {
            // The file source belongs to the task's text context.
            m_files = new MemFiles;
            for (const auto& [file, r] : records) (*m_files)[MemFiles::NameOf(file)].data = StringFile(PER_FILE, r);
            TextSetFileSource(&MemFiles::OnRequest, PER_FILE);
            const auto names = m_files->Names(0, FILES);
            TextSetLanguageFiles(0, FILES, names.data());
            FrameSetScreenSize(1280, 1024);
            m_host = FrameCreate(0, 0, 12, HostProc, 0, nullptr);
            FrameSubscribe(m_host, GM_UI_CHAT_TEMPLATE_LINK);
            const float pos[2] = {0, 0}, size[2] = {600, 400};
            FrameSetRect(m_host, pos, size);
            PrSetFlag(3, 1);  // chat filter level 0
            for (u32 flag = 4; flag <= 10; ++flag) PrSetFlag(flag, 0);
        });
    }
    void TearDown() override {
        InTask([this] {
            if (FrameIsValid(m_host)) FrameDestroy(m_host);
            TextCacheSetFileAccess(nullptr);
            delete m_files;
            m_files = nullptr;
        });
        RunTask(17);
        chattest::ChatFixture::TearDown();
        // The tables change only while no connection holds them.
        if (m_charMessages) CharMsgUnregister();
    }

    // The character module's messages on the game connection, for this test only (before Connect).
    void UseCharMessages() {
        CharMsgRegister();
        m_charMessages = true;
    }

    u32 MakeLog() {
        InTask([this] {
            m_log = FrameCreate(m_host, 0, 4, GmChatLogProc, 0, u"Log");
            const float pos[2] = {0, 0}, size[2] = {400, 200};
            FrameSetRect(m_log, pos, size);
        });
        Step(0);
        return m_log;
    }

    // Time moves on; decodes, timers, fades and layouts run.
    void Step(float seconds, float dt = 0.1f) {
        InTask([&] {
            const int n = seconds > 0 ? static_cast<int>(seconds / dt + 0.5f) : 0;
            for (int i = 0; i <= n; ++i) {
                for (int k = 0; k < 100 && FrTextRequestCount(); ++k) TextPump(16);
                if (i) {
                    FrTimersAdvance(dt);
                    FrContentUpdate(dt);
                }
                FrameLayoutPass();
            }
        });
    }

    static const TextWord* Plain(const char16_t* text) {
        return TextMakeArgs(8, TEXT_ARG_STR1, TextUserText(text), TEXT_ARG_END);
    }
    // A line from a named speaker, as the character module announces it.
    void Say(u32 channel, const char16_t* name, const char16_t* text) {
        InTask([&] {
            const CharCliChatAgentLineMsg m{channel, Plain(text), Plain(name), 1, 0};
            FrameBroadcast(UI_MSG_CHAT_AGENT_LINE, reinterpret_cast<uptr>(&m), 0);
        });
    }

    std::vector<u32> Lines() {
        std::vector<u32> out;
        InTask([&] {
            const u32 list = GmChatLogGetList(m_log);
            u32 frame = 0, id = 0;
            CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &frame, &id);
            while (frame) {
                out.push_back(frame);
                CtlFrameListWalk(list, CTL_FRAMELIST_WALK_NEXT, id, &frame, &id);
            }
        });
        return out;
    }
    std::u16string Shown(u32 line) {
        std::u16string out;
        InTask([&] {
            Array<char16_t> text;
            CtlTextMlGetText(FrameGetChild(line, 0), &text);
            for (char16_t c : text)
                if (c) out.push_back(c);
        });
        return out;
    }
    bool IsShown(u32 line) {
        bool shown = false;
        InTask([&] { shown = FrameIsVisible(line); });
        return shown;
    }
    u32 Old(u32 line) {
        u32 old = 0;
        InTask([&] { old = FrameSendMsg(line, CTL_CHATLINE_GET_OLD, 0, 0); });
        return old;
    }
    float Opacity(u32 line) {
        float o = 0;
        InTask([&] { o = FrameGetOpacity(line); });
        return o;
    }
    void Expand(u32 on) {
        InTask([&] { FrameSendMsg(m_log, CTL_CHATLOG_SET_EXPANDED, on, 0); });
    }
    void SetFilter(u32 flag, i32 value) {
        InTask([&] {
            PrSetFlag(flag, value);
            const PrMessageArgs args = {flag, static_cast<uptr>(value)};
            FrameBroadcast(PR_MSG_FLAG_CHANGED, reinterpret_cast<uptr>(&args), 0);
        });
    }

    static std::u16string Link(u32 id, const std::u16string& label, u32 color, const std::u16string& name) {
        const std::string n = std::to_string(id), c = std::to_string(color), l = std::to_string(name.size());
        const std::u16string a = u"<a=" + std::u16string(n.begin(), n.end());
        return a + u" color=@Quest>[" + label + u"</a>" + a + u" color=" + std::u16string(c.begin(), c.end()) +
               u"><quote=" + std::u16string(l.begin(), l.end()) + u">" + name + u"</a>" + a + u" color=@Quest>]</a>";
    }

    MemFiles* m_files = nullptr;
    u32 m_host = 0, m_log = 0;
    bool m_charMessages = false;
};

TEST_F(GmChatLogTest, ALineShowsItsSenderAsLinkOneAndThePlayerPartRewritten) {
    MakeLog();
    const std::u16string text = u"hi [B;" + CODE + u"] x";
    Say(0, u"Bob", text.c_str());
    Step(0);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Shown(lines[0]), u"<a=1>Bob</a>: <quote=3>hi " + Link(2, u"Skill ", 0xFFE0E0E0, u"B") + u"<quote=2> x");
    InTask([&] {
        EXPECT_EQ(FrameGetUserData(lines[0]), 0u);
        EXPECT_EQ(FrameGetChildId(lines[0]), 0u);
    });

    // A click on the template link announces it; one on the sender's name whispers to it.
    InTask([&] { FrameNotifyParent(FrameGetChild(lines[0], 0), CTL_TEXTML_NOTIFY_LINK, 2, 0); });
    ASSERT_EQ(g_host.links.size(), 1u);
    EXPECT_EQ(g_host.links[0].first, 0u);
    EXPECT_EQ(g_host.links[0].second, CODE + u"|B");
    InTask([&] { FrameNotifyParent(FrameGetChild(lines[0], 0), CTL_TEXTML_NOTIFY_LINK, 1, 0); });
    EXPECT_EQ(g_host.whispers, std::vector<std::u16string>{u"Bob"});
}

TEST_F(GmChatLogTest, EachChatMessageBuildsItsLine) {
    MakeLog();
    SetPlayerName(4, u"Pat");
    InTask([] {
        const TextWord* msg = Plain(u"yo");
        const CharCliChatNamedLineMsg named{0, msg, Plain(u"Ann"), Plain(u"TG")};
        FrameBroadcast(UI_MSG_CHAT_NAMED_LINE, uptr(&named), 0);
        const CharCliChatNamedLineMsg untagged{0, msg, Plain(u"Ann"), u""};
        FrameBroadcast(UI_MSG_CHAT_NAMED_LINE, uptr(&untagged), 0);
        // Names the records carry unchecked: one that is no coded text is the empty text.
        const CharCliChatNamedLineMsg badName{0, msg, u"raw", u"raw"};
        FrameBroadcast(UI_MSG_CHAT_NAMED_LINE, uptr(&badName), 0);
        const CharCliChatAgentLineMsg badExtra{0, msg, u"raw", 1, 0};
        FrameBroadcast(UI_MSG_CHAT_AGENT_LINE, uptr(&badExtra), 0);
        const CharCliChatPlayerLineMsg player{1, msg, 4};
        FrameBroadcast(UI_MSG_CHAT_PLAYER_LINE, uptr(&player), 0);
        const CharCliChatPlayerLineMsg nobody{0, msg, 99};
        FrameBroadcast(UI_MSG_CHAT_PLAYER_LINE, uptr(&nobody), 0);
        const CharCliChatLineMsg whisperNotice{13, msg};
        FrameBroadcast(UI_MSG_CHAT_LINE, uptr(&whisperNotice), 0);
        // Channel 11 names its own text while observing.
        const CharCliChatPlayerLineMsg observed{11, msg, 4};
        FrameBroadcast(UI_MSG_CHAT_PLAYER_LINE, uptr(&observed), 0);
        MsCliGetContext()->instanceFlags |= MS_INSTANCE_OBSERVER;
        FrameBroadcast(UI_MSG_CHAT_PLAYER_LINE, uptr(&observed), 0);
        MsCliGetContext()->instanceFlags &= ~MS_INSTANCE_OBSERVER;
    });
    Step(0);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(Shown(lines[7]), u"<a=1>Pat</a>: <quote=2>yo");
    EXPECT_EQ(Shown(lines[8]), u"O <a=1>Pat</a>: <quote=2>yo");
    const std::u16string expected[] = {
        u"<a=1>Ann (TG)</a>: <quote=2>yo", u"<a=1>Ann</a>: <quote=2>yo",    u"<a=1></a>: <quote=2>yo",
        u"<a=1></a>: <quote=2>yo",         u"C1 <a=1>Pat</a>: <quote=2>yo", u"<a=1>?</a>: <quote=2>yo",
        u"W yo",
    };
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(Shown(lines[i]), expected[i]) << i;
}

TEST_F(GmChatLogTest, ServerRecordsNeverBreakTheLog) {
    MakeLog();
    InTask([] {
        const TextWord* msg = Plain(u"x");
        // Channel 7 is never shown; a null or malformed text adds no line.
        const CharCliChatLineMsg seven{7, msg};
        FrameBroadcast(UI_MSG_CHAT_LINE, uptr(&seven), 0);
        const CharCliChatLineMsg malformed{0, u"ab"};
        FrameBroadcast(UI_MSG_CHAT_LINE, uptr(&malformed), 0);
        const CharCliChatAgentLineMsg agentNull{0, nullptr, nullptr, 0, 0};
        FrameBroadcast(UI_MSG_CHAT_AGENT_LINE, uptr(&agentNull), 0);
        const CharCliChatPlayerLineMsg playerNull{0, nullptr, 0};
        FrameBroadcast(UI_MSG_CHAT_PLAYER_LINE, uptr(&playerNull), 0);
    });
    Step(0);
    EXPECT_TRUE(Lines().empty());
    // Channels from 15 up are never hidden, whatever the filters say.
    for (u32 flag = 4; flag <= 10; ++flag) SetFilter(flag, 1);
    InTask([] {
        const TextWord* msg = Plain(u"x");
        for (u32 channel : {15u, 200u, 255u, 0xFFFFFFFFu}) {
            const CharCliChatLineMsg far{channel, msg};
            FrameBroadcast(UI_MSG_CHAT_LINE, uptr(&far), 0);
        }
        const CharCliChatLineMsg hidden{3, msg};
        FrameBroadcast(UI_MSG_CHAT_LINE, uptr(&hidden), 0);
    });
    Step(0);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 5u);
    for (u32 i = 0; i < 4; ++i) EXPECT_TRUE(IsShown(lines[i])) << i;
    EXPECT_FALSE(IsShown(lines[4]));
}

TEST_F(GmChatLogTest, AHiddenChannelsLineCountsAndShowsWhenItsFilterClears) {
    MakeLog();
    SetFilter(CHANNEL_FILTER_FLAG_3, 1);
    Say(3, u"A", u"one");
    Say(0, u"B", u"two");
    Step(0);
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FALSE(IsShown(lines[0]));
    EXPECT_TRUE(IsShown(lines[1]));
    SetFilter(CHANNEL_FILTER_FLAG_3, 0);
    EXPECT_TRUE(IsShown(lines[0]));
    EXPECT_EQ(Opacity(lines[0]), 1.0f);
}

TEST_F(GmChatLogTest, LinesTurnOldAndFadeUnlessExpanded) {
    MakeLog();
    Say(0, u"A", u"one");
    Step(0);
    const u32 first = Lines().at(0);
    Step(18.0f);
    EXPECT_EQ(Old(first), 0u);
    EXPECT_EQ(Opacity(first), 1.0f);
    Step(0.6f);
    EXPECT_EQ(Old(first), 1u);
    Step(3.0f);
    EXPECT_EQ(Opacity(first), 0.0f);

    // Expanded: every line is seen, and a line turning old stays opaque.
    Expand(1);
    EXPECT_TRUE(IsShown(first));
    EXPECT_EQ(Opacity(first), 1.0f);
    Say(0, u"B", u"two");
    Step(0);
    const u32 second = Lines().at(1);
    Step(21.0f);
    EXPECT_EQ(Old(second), 1u);
    EXPECT_EQ(Opacity(second), 1.0f);
    // Back to a collapsed mode: old lines go at once, without a fade.
    Expand(0);
    EXPECT_FALSE(IsShown(first));
    EXPECT_FALSE(IsShown(second));
    // A new line shows; it scrolls the view to its end.
    Say(0, u"C", u"three");
    Step(0);
    EXPECT_TRUE(IsShown(Lines().at(2)));
}

TEST_F(GmChatLogTest, LinesKeptBeforeTheLogComeBackOld) {
    InTask([] {
        CtChatLogAdd(TextMakeArgs(1643, TEXT_ARG_CODED1, Plain(u"K"), TEXT_ARG_CODED2, Plain(u"kept"), TEXT_ARG_END),
                     0);
    });
    MakeLog();
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Old(lines[0]), 1u);
    EXPECT_EQ(Opacity(lines[0]), 0.0f);
    EXPECT_EQ(Shown(lines[0]), u"<a=1>K</a>: <quote=4>kept");
    Expand(1);
    EXPECT_EQ(Opacity(lines[0]), 1.0f);
}

TEST_F(GmChatLogTest, TheLineAfterTheLastReusesTheOldestAtTheBottom) {
    MakeLog();
    for (u32 i = 0; i < GM_CHATLOG_MAX_LINES; ++i) Say(0, u"A", u"n");
    Step(0);
    const auto before = Lines();
    ASSERT_EQ(before.size(), GM_CHATLOG_MAX_LINES);
    Say(0, u"Z", u"last");
    Step(0);
    const auto after = Lines();
    ASSERT_EQ(after.size(), GM_CHATLOG_MAX_LINES);
    EXPECT_EQ(after.back(), before.front());
    EXPECT_EQ(after.front(), before[1]);
    InTask([&] { EXPECT_EQ(FrameGetChildId(after.back()), 0u); });
    EXPECT_EQ(Shown(after.back()), u"<a=1>Z</a>: <quote=4>last");
}

TEST_F(GmChatLogTest, ExpandedAndScrolledUpTheShownLinesKeepTheirPlace) {
    MakeLog();
    Expand(1);
    for (u32 i = 0; i < GM_CHATLOG_MAX_LINES; ++i) Say(0, u"A", u"n");
    Step(0);
    CtlViewScrollState v{};
    InTask([&] {
        const u32 view = GmChatLogGetView(m_log);
        CtlViewSetVScrollPos(view, 500);
        FrameLayoutPass();
        CtlViewGetVScroll(view, &v);
    });
    ASSERT_GT(v.page, 0);
    ASSERT_EQ(v.pos, 500);
    float height = 0;
    InTask([&] {
        FrameRect r{};
        CtlFrameListGetChildRect(GmChatLogGetList(m_log), 0, &r);
        height = r.top - r.bottom;
    });
    ASSERT_GT(height, 0.0f);
    Say(0, u"Z", u"last");
    Step(0);
    InTask([&] { CtlViewGetVScroll(GmChatLogGetView(m_log), &v); });
    EXPECT_EQ(v.pos, 500 - static_cast<i32>(height + 0.5f));
}

// The character module fed by the local test peer: each chat message the server sends (the piece
// 93, then 94 to 97) reaches the log as its line, a bad piece adds none and a channel from 15 up is
// never hidden.
TEST_F(GmChatLogTest, LinesFromThePeerReachTheLog) {
    UseCharMessages();
    ASSERT_NO_FATAL_FAILURE(Connect());
    MakeLog();
    SetPlayerName(4, u"Pat");
    auto coded = [&](const char16_t* text) {
        std::u16string out;
        InTask([&] { out = Plain(text); });
        return out;
    };
    const std::u16string linked = coded((u"hi [B;" + CODE + u"] x").c_str());
    const std::u16string yo = coded(u"yo"), ann = coded(u"Ann"), tag = coded(u"TG"), bo = coded(u"Bo");
    struct Case {
        std::vector<uptr> said;  // after the piece
        const std::u16string* piece;
        std::u16string shown;  // empty: no line
        bool filtered;         // every channel filter on
    } const cases[] = {
        {{97, 4, 0}, &linked, u"<a=1>Pat</a>: <quote=3>hi " + Link(2, u"Skill ", 0xFFE0E0E0, u"B") + u"<quote=2> x",
         false},
        {{96, 0, uptr(ann.c_str()), uptr(tag.c_str())}, &yo, u"<a=1>Ann (TG)</a>: <quote=2>yo", false},
        {{95, 1, 0, uptr(bo.c_str())}, &yo, u"<a=1>Bo</a>: <quote=2>yo", false},
        {{94, 4, 0}, &yo, u"yo", false},
        // Channel 7 is never shown; channels the tables lack are shown whatever the filters say.
        {{97, 4, 7}, &yo, u"", false},
        {{97, 4, 200}, &yo, u"<a=1>Pat</a>: <quote=2>yo", true},
        {{97, 4, 255}, &yo, u"<a=1>Pat</a>: <quote=2>yo", true},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said[0]);
        for (u32 flag = 4; flag <= 10; ++flag) SetFilter(flag, c.filtered ? 1 : 0);
        ASSERT_NO_FATAL_FAILURE(Deliver({93, uptr(c.piece->c_str())}));
        ASSERT_NO_FATAL_FAILURE(DeliverSlots(c.said));
        Step(0);
        const auto lines = Lines();
        if (!c.shown.empty()) ++expected;
        ASSERT_EQ(lines.size(), expected);
        if (c.shown.empty()) continue;
        EXPECT_EQ(Shown(lines.back()), c.shown);
        EXPECT_TRUE(IsShown(lines.back()));
        InTask([&] { EXPECT_EQ(FrameGetUserData(lines.back()), c.said[0] == 96 ? c.said[1] : c.said[2]); });
    }
    // A piece that is no coded text: the module refuses it and the log gets nothing.
    ASSERT_NO_FATAL_FAILURE(Deliver({93, uptr(u"ab")}));
    ASSERT_NO_FATAL_FAILURE(Deliver({97, 4, 0}));
    Step(0);
    EXPECT_EQ(Lines().size(), expected);
    // The filters on: a line on a listed channel is added hidden.
    ASSERT_NO_FATAL_FAILURE(Deliver({93, uptr(yo.c_str())}));
    ASSERT_NO_FATAL_FAILURE(Deliver({97, 4, 3}));
    Step(0);
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), expected + 1);
    EXPECT_FALSE(IsShown(lines.back()));
}

}  // namespace gm_chat_log_test
