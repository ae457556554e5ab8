// The root frame: its children, cursors and keys, the placement preferences and text size it keeps,
// the per-frame upkeep and what stops it, the URL and leave-game questions, the options hook by screen
// and the two notices on an injected clock.
#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/UiMsgIds.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Frame/FrInput.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrApi.h"
#include "Game/Status/GmStatusHost.h"
#include "Os/Platform/Shell/OsPlatShell.h"
#include "Os/tests/InTestHome.h"
#include "Text/ConstTime.h"
#include "Ui/UiApi.h"
#include "Ui/UiScreen.h"
#include "Ui/tests/UiGameTestSupport.h"
#include "Ui/tests/UiPanelsTestSupport.h"

// Named: the test files of a program build in batches, where file-local names meet.
namespace ui_root_test {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// What the root frame asked of its neighbours, in order.
std::vector<std::string> g_calls;
i32 g_home = 0;
u32 g_screen = UI_SCREEN_NONE;
// One piece of text that went out. For a dialog, child is the dialog's id under the root and
// message is the one that set the text; for a chat line, child holds the channel and message is
// UI_MSG_CHAT_TEXT.
struct DialogText {
    u32 child;
    u32 message;
    std::u16string text;
    // Lets a test compare a whole list at once, which checks the order of the texts as well as
    // their content.
    bool operator==(const DialogText&) const = default;
};
std::vector<DialogText> g_texts;
std::vector<std::string> g_opened;

void Note(const std::string& s) {
    g_calls.push_back(s);
}
// The frame system's own frames tick too: the upkeep is noted only while a test asks.
bool g_noteTicks = false;
// Drops the entry unless g_noteTicks is set, so that frames which run on the way do not disturb
// tests that compare g_calls exactly.
void Tick(const std::string& s) {
    if (g_noteTicks) Note(s);
}

// Starts from the services in force and replaces some of them, so an entry that is not assigned
// here keeps its present function. The lambdas capture nothing and record through the globals
// above.
UiRootServices Recorder() {
    UiRootServices s = *UiRootGetServices();
    s.downloadPump = [] {
        Tick("pump");
        return 0u;
    };
    s.textClock = [](u32 ms) { Tick("text " + std::to_string(ms)); };
    s.releaseScratch = [] { Tick("scratch"); };
    s.flushConnections = [] { Tick("flush"); };
    s.soundUpdate = [] { Tick("sound"); };
    s.selfTest = [](u32 ms) {
        Tick("selftest " + std::to_string(ms));
        return true;
    };
    s.homeTerritory = [] { return g_home; };
    s.leaveGameServer = [] { Note("leave server"); };
    s.forgetTravel = [] { Note("forget travel"); };
    s.debugEnabled = [] { return true; };
    s.observing = [] { return false; };
    s.playerName = [](u32) { return u"Player"; };
    s.ping = [](u32* a, u32* b) { *a = *b = 0; };
    s.trafficRate = [](u32) { return 0u; };
    // A null text is stored as an empty string, because a std::u16string must not be built from a
    // null pointer.
    s.dialogText = [](u32 child, u32 message, const char16_t* coded) {
        g_texts.push_back({child, message, coded ? std::u16string(coded) : std::u16string()});
    };
    return s;
}

// Answers the screen query and notes the root frame's broadcasts.
u32 ScreenProc(const FrameMsg* msg, uptr value, uptr out) {
    // The codes subscribed to when the frame is created. They match the cases of the switch below
    // other than the screen query, which has its own subscription.
    static const u32 HEARD[] = {UI_MSG_URL_DECLINED, UI_MSG_URL_OPENED, UI_MSG_OPEN_URL, UI_MSG_LEAVE_GAME,
                                UI_MSG_CHAT_TEXT};
    if (msg->code == FRAME_MSG_CREATE) {
        FrameSubscribe(msg->frameId, UI_MSG_SCREEN_QUERY);
        for (u32 code : HEARD) FrameSubscribe(msg->frameId, code);
    }
    switch (msg->code) {
        // The answer goes through out, which holds the address of the asker's word. g_screen is
        // read at the moment of the query, so a test can change screens between two keys without a
        // new frame.
        case UI_MSG_SCREEN_QUERY:
            *reinterpret_cast<u32*>(out) = g_screen;
            break;
        case UI_MSG_URL_DECLINED:
            Note(std::string("declined ") + reinterpret_cast<const char*>(value));
            break;
        case UI_MSG_URL_OPENED:
            Note(std::string("opened ") + reinterpret_cast<const char*>(value));
            break;
        case UI_MSG_OPEN_URL:
            Note(std::string("open ") + reinterpret_cast<const char*>(value));
            break;
        case UI_MSG_LEAVE_GAME: {
            // Both words of the message are noted, leave first: "leave 1 0" leaves and keeps the
            // travel, "leave 1 1" leaves and forgets it.
            const auto* m = reinterpret_cast<const UiLeaveGameMsg*>(value);
            Note("leave " + std::to_string(m->leave) + " " + std::to_string(m->forget));
            break;
        }
        case UI_MSG_CHAT_TEXT: {
            // Chat lines share the list with dialog texts, the channel taking the child's place.
            // The screenshot and play time tests find their lines this way.
            const auto* m = reinterpret_cast<const CtChatText*>(value);
            g_texts.push_back({m->channel, UI_MSG_CHAT_TEXT, m->text});
            break;
        }
        default:
            break;
    }
    // The cases above only observe: every message, the creation included, still goes on to the
    // default handler.
    return FrameDefaultProc(msg, value, out);
}

// Receives each address the shell is asked to open and only records it, so a test can tell an
// opened address from one that was merely announced.
void ShellHook(const char* target, void*) {
    g_opened.push_back(target);
}

std::u16string Text(u32 id) {
    return TextMake(id);
}

class UiRootTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        // The process gives every task the mission module's context; the options pages ask it.
        PropSetValue(MS_CLI_SLOT, MsCliContextCreate());
        InTestInit();  // screenshots go to the test home's data folder
        // The records are globals that outlive a test, so what the previous one left must go
        // before the root is created and starts adding to them.
        g_calls.clear();
        g_texts.clear();
        g_opened.clear();
        g_home = 0;
        g_screen = UI_SCREEN_NONE;
        g_noteTicks = false;
        // The game frame's loading screen comes up where these tests drive it, outside the UI task:
        // its tracker and clock stay quiet.
        m_status = GmStatusDefaultHost();
        // This clock stands still at 0, and the empty functions below keep the loading screen from
        // reaching its requests and its tracker.
        m_status.nowMs = [] { return 0u; };
        m_status.cancelRequests = [] {};
        m_status.requestManifest = [] {};
        m_status.trackBegin = [](bool, bool) {};
        m_status.trackEnd = [] {};
        // The host and the services are members of the fixture, so the addresses handed over here
        // stay good until TearDown sets both back to null.
        GmStatusSetHostForTest(&m_status);
        m_services = Recorder();
        UiRootSetServicesForTest(&m_services);
        OsPlatShellSetOpenHook(ShellHook, nullptr);
        InTask([] {
            UiGameInstallStandIns();
            UiContextCreate();  // start-up makes it before the root
            UiRootCreate();
        });
        root = UiRootGetFrame();
        ASSERT_NE(root, 0u);
        FrameCreate(parent, 0, 78, ScreenProc, 0, nullptr);
        // Creating the frames may have noted something; each test starts with an empty list of
        // calls.
        g_calls.clear();
    }
    void TearDown() override {
        // The root goes first, while the hook, the services and the context it was created with
        // are still there for its own teardown.
        InTask([this] { FrameDestroy(root); });
        EXPECT_EQ(UiRootGetFrame(), 0u);
        OsPlatShellSetOpenHook(nullptr, nullptr);
        UiRootSetServicesForTest(nullptr);
        GmStatusSetHostForTest(nullptr);
        UiRootResetForTest();
        InTask([] {
            // The context was made before the root and is destroyed after it.
            UiContextDestroy();
            UiGameRemoveStandIns();
        });
        MsCliContextDestroy(PropGetValue(MS_CLI_SLOT));
        // Cleared after the destroy, so that the slot does not go on pointing at a context that is
        // gone.
        PropSetValue(MS_CLI_SLOT, nullptr);
        UiPanelsFixture::TearDown();
    }
    u32 Child(u32 id) const { return FrameGetChild(root, id); }
    // The frame system's own codes, as it delivers them.
    void System(u32 code, uptr value = 0) { FrameDeliver(&FrameFromId(root)->msg, code, value, 0); }
    // Every bit of style must be set, but further bits on the frame are ignored. A test that has
    // to rule out a bit compares the result of FrameTestStyle itself.
    static bool HasStyle(u32 frame, u32 style) { return FrameTestStyle(frame, style) == style; }
    // Hands the root a key record that already names the action, so the key map is not involved.
    // Tap, by contrast, starts from a key number and goes through the map.
    void Key(u32 action, u32 modifiers = 0) {
        const FrameKeyMsg key = {action, 0, modifiers};
        System(FRAME_MSG_KEY_DOWN, reinterpret_cast<uptr>(&key));
    }
    // Speaks to the root as the child itself would, so the child has to exist at the time of the
    // call.
    void Notify(u32 child, u32 code) {
        InTask([&] { FrameNotifyParent(Child(child), code, 0, 0); });
    }
    void SetFlag(u32 flag, i32 value) {
        InTask([&] { PrSetFlag(flag, value); });
    }
    // Swaps the list out and leaves an empty one behind. Called for its effect alone, it discards
    // what came before the step under test.
    std::vector<DialogText> TakeTexts() {
        std::vector<DialogText> t;
        t.swap(g_texts);
        return t;
    }
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> c;
        c.swap(g_calls);
        return c;
    }

    InTestHome m_home{"uiroot"};
    u32 root = 0;
    UiRootServices m_services = {};
    GmStatusHost m_status = {};
};

TEST_F(UiRootTest, HoldsTheGameFrameTheWindowButtonsAndTheStandardCursors) {
    const struct {
        u32 child;
        const char16_t* name;
        u32 style;
    } children[] = {
        {UI_ROOT_CHILD_GAME, u"Game", 0},
        {UI_ROOT_CHILD_BTN_EXIT, u"BtnExit", 0x8000},
        {UI_ROOT_CHILD_BTN_RESTORE, u"BtnRestore", 0x408000},
        {UI_ROOT_CHILD_BTN_MIN, u"BtnMin", 0x208000},
    };
    for (const auto& c : children) {
        const u32 f = Child(c.child);
        ASSERT_NE(f, 0u) << c.child;
        // The mask of all ones returns the whole style word, so a surplus bit fails here just as a
        // missing one does.
        EXPECT_EQ(FrameTestStyle(f, 0xFFFFFFFFu), c.style) << c.child;
        // The lookup by hashed name must lead to the same frame as the lookup by child id.
        EXPECT_EQ(FrameFindChildByName(&FrameFromId(root)->relation, StrHashI(c.name)), FrameFromId(f))
            << c.child;
    }
    EXPECT_EQ(FrameFromId(Child(UI_ROOT_CHILD_GAME))->relation.layer, -1);
    EXPECT_TRUE(FrameHasHandler(Child(UI_ROOT_CHILD_GAME), UiGameProc));
    // The rows are indexed by cursor kind, so this table has to grow together with
    // FRAME_CURSOR_KINDS.
    const u32 hotSpots[6][2] = {{0, 0}, {8, 0}, {16, 16}, {16, 16}, {16, 16}, {16, 16}};
    for (u32 kind = 0; kind < FRAME_CURSOR_KINDS; ++kind) {
        const FrameCursor* c = FrCursorStandardForTest(kind);
        EXPECT_EQ(c->hotSpot[0], hotSpots[kind][0]) << kind;
        EXPECT_EQ(c->hotSpot[1], hotSpots[kind][1]) << kind;
    }
}

TEST_F(UiRootTest, KeysAreBoundWithTheirModifiers) {
    // Keys 65..68 trigger the root's four actions.
    u32 map[FRAME_KEY_MAP_COUNT];
    // Starts from the identity, so that a key not reassigned below keeps its own number as its
    // action.
    for (u32 k = 0; k < FRAME_KEY_MAP_COUNT; ++k) map[k] = k;
    map[65] = UI_ACTION_SCREENSHOT;
    map[66] = UI_ACTION_HIDE_INTERFACE;
    map[67] = UI_ACTION_DEBUG_GRAPHS;
    FrameSetKeyMap(FRAME_KEY_MAP_COUNT, map);

    // Any modifiers; Shift asks for the picture without the interface (and the agent overlays). The
    // picture is written after the next frame (the chat line on channel 10 tells), once.
    const auto shots = [] {
        u32 n = 0;
        // Counts only the chat lines on the screenshot channel, then clears the list, so each call
        // reports the pictures taken since the previous call.
        for (const DialogText& t : g_texts) n += t.message == UI_MSG_CHAT_TEXT && t.child == UI_SCREEN_CHAT_CHANNEL;
        g_texts.clear();
        return n;
    };
    AvCallRecorder av;
    g_texts.clear();
    Tap(65);
    // Nothing is pending once Tap returns, so the picture has been written by then. Key, used
    // further down, leaves the request waiting.
    EXPECT_FALSE(UiScreenIsPending());
    EXPECT_EQ(shots(), 1u);
    EXPECT_EQ(av.Count("AvOverlaysHide"), 0u);
    Tap(65, FRAME_MOD_SHIFT | FRAME_MOD_CTRL);
    EXPECT_EQ(shots(), 1u);
    EXPECT_EQ(av.Count("AvOverlaysHide"), 1u);
    // Hide and show must pair up, one each, or the overlays would stay hidden after the picture.
    EXPECT_EQ(av.Count("AvOverlaysShow"), 1u);
    EXPECT_TRUE(FrameIsInterfaceShown());
    // Two requests before a frame is drawn make one picture: the first DRAW_DONE writes it and
    // clears the request, and the second finds nothing to do.
    Key(UI_ACTION_SCREENSHOT);
    Key(UI_ACTION_SCREENSHOT);
    EXPECT_TRUE(UiScreenIsPending());
    FrameBroadcastDeliver(FRAME_MSG_DRAW_DONE, 0, 0);
    FrameBroadcastDeliver(FRAME_MSG_DRAW_DONE, 0, 0);
    EXPECT_FALSE(UiScreenIsPending());
    EXPECT_EQ(shots(), 1u);

    // Ctrl+Shift only, and the record's modifier word must be exactly that.
    Tap(66, FRAME_MOD_SHIFT);
    EXPECT_TRUE(FrameIsInterfaceShown());
    Tap(66, FRAME_MOD_CTRL | FRAME_MOD_SHIFT);
    EXPECT_FALSE(FrameIsInterfaceShown());
    // The interface is hidden at this point. If the extra Alt were accepted, this tap would toggle
    // it back into view.
    Tap(66, FRAME_MOD_CTRL | FRAME_MOD_SHIFT | FRAME_MOD_ALT);
    EXPECT_FALSE(FrameIsInterfaceShown());
    Tap(66, FRAME_MOD_CTRL | FRAME_MOD_SHIFT);
    EXPECT_TRUE(FrameIsInterfaceShown());

    // Shift: the device's debug drawing, on and off.
    Tap(67, FRAME_MOD_CTRL);
    // Ctrl alone must leave the debug mode as it was; the two Shift taps that follow take it to 1
    // and back to 0.
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 0u);
    Tap(67, FRAME_MOD_SHIFT);
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 1u);
    Tap(67, FRAME_MOD_SHIFT);
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 0u);
}

TEST_F(UiRootTest, LayoutShowsTheButtonsInFullScreenAndStoresTheSize) {
    // Profile 0 is full screen: the buttons show, the size goes to numbers 14 and 15, and flag 46
    // becomes 0. Profile 2 is windowed: the buttons hide, the size goes to 32 and 33, and the flag
    // becomes 1.
    const struct {
        u32 profile;
        bool shown;
        u32 numberX, numberY;
        i32 windowed;
    } cases[] = {{0, true, 14, 15, 0}, {2, false, 32, 33, 1}};
    for (const auto& c : cases) {
        InTask([&] {
            // Both numbers start at 1, so the 1280 and 1024 read back below must have come from
            // the layout message.
            PrSetNumber(c.numberX, 1);
            PrSetNumber(c.numberY, 1);
            // The profile is selected before the layout is delivered, because the layout decides
            // by the current profile what to show and where to store the size.
            GrDeviceSelectProfile(nullptr, c.profile);
            const FrameLayoutMsg layout = {1280, 1024, {0, 0, 1280, 1024}};
            System(FRAME_MSG_LAYOUT, reinterpret_cast<uptr>(&layout));
        });
        for (u32 b : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
            EXPECT_EQ(FrameIsVisible(Child(b)), c.shown) << c.profile << " " << b;
        EXPECT_EQ(PrGetNumber(c.numberX), 1280u) << c.profile;
        EXPECT_EQ(PrGetNumber(c.numberY), 1024u) << c.profile;
        EXPECT_EQ(PrGetFlag(46), c.windowed) << c.profile;
    }
}

TEST_F(UiRootTest, SmallWindowsTakeTheAutomaticTextSizeWhateverTheScale) {
    // The stored choice is 2, which is the text size expected wherever the window is large enough.
    InTask([] { PrSetChoice(6, 2); });
    // A width of up to 800 or a height of up to 600 is enough for the automatic size. 1280x600
    // qualifies by its height alone and 800x1024 by its width alone, while 801x601 misses both
    // limits by one.
    const struct {
        i32 width, height;
        bool automatic;
    } cases[] = {
        {800, 600, true}, {1024, 768, false}, {1280, 600, true}, {800, 1024, true}, {801, 601, false}};
    for (const auto& c : cases) {
        FrameSetTextSize(c.automatic ? 0 : -1);  // the other one, so that a change is due
        Resize(c.width, c.height);
        Step();
        // -1 stands for the automatic size and 2 is the stored choice set above.
        EXPECT_EQ(FrameGetTextSize(), c.automatic ? -1 : 2) << c.width << "x" << c.height;
    }
}

TEST_F(UiRootTest, RenderBeginRunsTheUpkeepInOrderUntilTheWorldTakesOver) {
    struct {
        float seconds;
        float raw;
        uptr word;
    } begin = {0.0166f, 0.0166f, 0};
    // The frame time of 0.0166 s is 16.6 ms and reaches the text clock rounded to 17. The
    // self-test gets 5 here, not the frame time.
    const std::vector<std::string> tick = {"pump", "text 17", "scratch", "flush", "sound", "selftest 5"};
    g_noteTicks = true;
    g_uiGame.instanceType = 1;  // an instance: no district to remember
    const u32 connecting[3] = {1, 0, 0};  // the world comes after its loading screen
    FrameBroadcast(MS_UI_CONNECTING, reinterpret_cast<uptr>(connecting), 0);
    // Either message stops the upkeep. Leaving the game at the end of each round starts it again,
    // so the second round begins with the upkeep running, as the first did.
    for (u32 world : {u32{UI_MSG_AGENT_INIT_REPORTING}, u32{AV_MSG_MARKER_OBSERVED}}) {
        TakeCalls();
        FrameBroadcastDeliver(FRAME_MSG_RENDER_BEGIN, reinterpret_cast<uptr>(&begin), 0);
        EXPECT_EQ(TakeCalls(), tick) << std::hex << world;
        FrameBroadcast(world, 0, 0);
        FrameBroadcastDeliver(FRAME_MSG_RENDER_BEGIN, reinterpret_cast<uptr>(&begin), 0);
        // The same render message that ran the full list a moment ago must now run none of it.
        EXPECT_TRUE(TakeCalls().empty()) << std::hex << world;
        const UiLeaveGameMsg leave = {1, 1};
        FrameBroadcast(UI_MSG_LEAVE_GAME, reinterpret_cast<uptr>(&leave), 0);
        FrameBroadcastDeliver(FRAME_MSG_RENDER_BEGIN, reinterpret_cast<uptr>(&begin), 0);
        std::vector<std::string> expect = {"leave 1 1", "leave server"};
        // The upkeep resumes with the first render message after the leave, in its full order.
        expect.insert(expect.end(), tick.begin(), tick.end());
        std::vector<std::string> got = TakeCalls();
        // Only the first two entries are sorted. The six upkeep entries behind them keep the order
        // they came in, which is what this test is about.
        std::sort(got.begin(), got.begin() + 2);  // the listeners' order is the frame system's
        EXPECT_EQ(got, expect) << std::hex << world;
    }
}

TEST_F(UiRootTest, UrlQuestionGuardsEachKindOfAddressByItsOwnFlag) {
    // Flag 67 guards addresses in general and flag 68 those of the wiki. Both start set, so that
    // each kind asks its question.
    SetFlag(67, 1);
    SetFlag(68, 1);
    const char* wiki = "http://wiki.x/a";
    UiOpenUrl(wiki);
    const u32 dialog = Child(UI_ROOT_CHILD_URL_QUESTION);
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(HasStyle(dialog, 0xAC00));
    // The wiki question is the general text 68604 joined through text 7 to the warning 69099. A
    // generic address shows 68604 alone, as checked further down.
    const std::u16string question = TextConcat(TextConcat(TextMake(68604), 7), 69099);
    const std::vector<DialogText> texts = {
        {8, 66, question}, {8, 69, Text(68605)}, {8, 71, Text(23)}, {8, 67, Text(24)}};
    EXPECT_EQ(TakeTexts(), texts);
    // Starts at 1, so the 0 expected below can only have been written by the dialog.
    u32 checked = 1;
    FrameSendMsg(dialog, CTL_MSGDLG_GET_CHECKED, 0, reinterpret_cast<uptr>(&checked));
    EXPECT_EQ(checked, 0u);

    // Cancel: told, nothing opened.
    TakeCalls();
    Notify(UI_ROOT_CHILD_URL_QUESTION, DLG_MSG_NOTIFY_CANCEL);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{std::string("declined ") + wiki});
    EXPECT_TRUE(g_opened.empty());

    // OK with the box ticked: only the wiki warning goes.
    FrameSendMsg(dialog, CTL_MSGDLG_SET_CHECKED, 1, 0);
    Notify(UI_ROOT_CHILD_URL_QUESTION, DLG_MSG_NOTIFY_OK);
    EXPECT_EQ(g_opened, std::vector<std::string>{wiki});
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{std::string("opened ") + wiki});
    // The ticked box clears the flag of the kind that was asked about and leaves the general one
    // set.
    EXPECT_EQ(PrGetFlag(68), 0);
    EXPECT_EQ(PrGetFlag(67), 1);

    // A generic address still asks, without the wiki lines; with its flag clear it opens at once.
    UiOpenUrl("http://www.x/");
    const std::vector<DialogText> generic = TakeTexts();
    ASSERT_FALSE(generic.empty());
    // Only the first text is compared, as that is where the wiki warning would have been added.
    EXPECT_EQ(generic.front(), (DialogText{8, 66, Text(68604)}));
    SetFlag(67, 0);
    TakeCalls();
    // With the flag clear no dialog stands between the request and the opening, so both the "open"
    // and the "opened" broadcast arrive within this one call. They are sorted because their order
    // is not part of the check.
    InTask([] { UiOpenUrl("http://www.x/b"); });
    std::vector<std::string> calls = TakeCalls();
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"open http://www.x/b", "opened http://www.x/b"}));
    EXPECT_EQ(g_opened.back(), "http://www.x/b");
}

TEST_F(UiRootTest, WideAddressesGoOnAsUtf8) {
    SetFlag(67, 0);
    TakeCalls();
    // A pair is one character; a lone half is the replacement character.
    UiOpenUrlW(u"http://x/\u00E9\U0001F600\xD800z");
    const std::vector<std::string> calls = TakeCalls();
    // The address is searched for rather than compared with the whole list, since opening it at
    // once is noted as well.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "open http://x/\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDz"),
              calls.end());
}

TEST_F(UiRootTest, LeaveGameAsksOnlyForANonZeroWordAndRemembersTheAnswer) {
    u32 word = 0;
    const auto query = [&word] {
        // 99 is neither of the two answers, so a query that nobody answers shows up as a failure.
        word = 99;
        FrameBroadcast(UI_MSG_LEAVE_GAME_QUERY, 0, reinterpret_cast<uptr>(&word));
        return word;
    };
    u32 zero = 0, one = 1;
    FrameBroadcast(UI_MSG_LEAVE_GAME_ASK, reinterpret_cast<uptr>(&zero), 0);
    // A zero word puts up no dialog, and the query that follows still answers 0.
    EXPECT_EQ(Child(UI_ROOT_CHILD_LEAVE_GAME), 0u);
    EXPECT_EQ(query(), 0u);
    FrameBroadcast(UI_MSG_LEAVE_GAME_ASK, reinterpret_cast<uptr>(&one), 0);
    ASSERT_NE(Child(UI_ROOT_CHILD_LEAVE_GAME), 0u);
    EXPECT_TRUE(HasStyle(Child(UI_ROOT_CHILD_LEAVE_GAME), 0x22400));
    EXPECT_EQ(TakeTexts().front(), (DialogText{9, 66, Text(87737)}));
    TakeCalls();
    Notify(UI_ROOT_CHILD_LEAVE_GAME, DLG_MSG_NOTIFY_OK);
    std::vector<std::string> calls = TakeCalls();
    // The sort leaves the first entry alone: the travel must be forgotten before the other two
    // calls, whose order between themselves is free.
    std::sort(calls.begin() + 1, calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"forget travel", "leave 1 1", "leave server"}));
    // The OK is remembered: the query that answered 0 before the question now answers 1.
    EXPECT_EQ(query(), 1u);
}

TEST_F(UiRootTest, TheLeaveQuestionFollowsTheScreen) {
    // Screen 2 offers two buttons and screen 8 three, where text 58772 takes message 70 and text
    // 26 moves on to message 67. The other screens listed put up no dialog.
    const struct {
        u32 screen;
        u32 style;  // 0: no question
        std::vector<std::pair<u32, u32>> buttons;
    } cases[] = {
        {2, 0xD5000, {{72, 25}, {70, 26}}},
        {8, 0xD5400, {{72, 25}, {70, 58772}, {67, 26}}},
        {0, 0, {}},
        {1, 0, {}},
        {7, 0, {}},
        {9, 0, {}},
    };
    for (const auto& c : cases) {
        g_screen = c.screen;
        TakeTexts();
        Key(UI_ACTION_LEAVE);
        const u32 dialog = Child(UI_ROOT_CHILD_OPTIONS_LEAVE);
        ASSERT_EQ(dialog != 0, c.style != 0) << c.screen;
        if (!dialog) continue;
        EXPECT_TRUE(HasStyle(dialog, c.style)) << c.screen;
        // The question comes first and the buttons follow in the order of the table, because the
        // texts are compared as a list.
        std::vector<DialogText> expect = {{1, 66, Text(1145)}};
        for (const auto& [message, text] : c.buttons) expect.push_back({1, message, Text(text)});
        EXPECT_EQ(TakeTexts(), expect) << c.screen;
        // Removed by hand, as no answer is given here; the next case must not find the dialog of
        // this one.
        FrameDestroy(dialog);
    }
    // In the world the second button logs out and forgets the travel; elsewhere it only closes.
    const struct {
        u32 screen;
        u32 notification;
        std::vector<std::string> calls;
    } answers[] = {
        {8, DLG_MSG_NOTIFY_NO, {"forget travel", "leave 1 1", "leave server"}},
        {8, DLG_MSG_NOTIFY_YES, {"leave 1 0", "leave server"}},
        {2, DLG_MSG_NOTIFY_NO, {}},
        {2, DLG_MSG_NOTIFY_YES, {"leave 1 0", "leave server"}},
        {8, DLG_MSG_NOTIFY_CANCEL, {}},
    };
    for (const auto& a : answers) {
        g_screen = a.screen;
        FrameBroadcast(UI_MSG_OPTIONS_LEAVE, 0, 0);
        ASSERT_NE(Child(UI_ROOT_CHILD_OPTIONS_LEAVE), 0u);
        TakeCalls();
        Notify(UI_ROOT_CHILD_OPTIONS_LEAVE, a.notification);
        std::vector<std::string> calls = TakeCalls();
        // The recorded calls are sorted, so the lists in the table have to be written in sorted
        // order too.
        std::sort(calls.begin(), calls.end());
        EXPECT_EQ(calls, a.calls) << a.screen << " " << a.notification;
        EXPECT_EQ(Child(UI_ROOT_CHILD_OPTIONS_LEAVE), 0u) << a.screen << " " << a.notification;
    }
}

TEST_F(UiRootTest, TheOptionsWindowTogglesByScreenAndKey) {
    // The same action gives a different window by screen: style 1056 on screen 2 and 32 on screen
    // 8. The in-game action opens one on screen 8 only, with style 2080.
    const struct {
        u32 screen;
        u32 action;
        u32 style;  // 0: no window
    } cases[] = {
        {2, UI_ACTION_OPTIONS, 1056},      {8, UI_ACTION_OPTIONS, 32}, {8, UI_ACTION_OPTIONS_IN_GAME, 2080},
        {2, UI_ACTION_OPTIONS_IN_GAME, 0}, {7, UI_ACTION_OPTIONS, 0},  {10, UI_ACTION_OPTIONS, 0},
    };
    for (const auto& c : cases) {
        g_screen = c.screen;
        Key(c.action);
        const u32 window = Child(UI_ROOT_CHILD_OPTIONS);
        ASSERT_EQ(window != 0, c.style != 0) << c.screen << " " << c.action;
        if (!window) continue;
        EXPECT_TRUE(HasStyle(window, c.style)) << c.screen << " " << c.action;
        // HasStyle ignores surplus bits, so the two bits of 0xC00 are compared exactly: 1056
        // leaves 0x400, 32 leaves none and 2080 leaves 0x800.
        EXPECT_EQ(FrameTestStyle(window, 0xC00), c.style & 0xC00) << c.screen << " " << c.action;
        EXPECT_EQ(FrameFindChildByName(&FrameFromId(root)->relation, StrHashI(u"Options")),
                  FrameFromId(window));
        // The key that opened the window must also close it.
        Key(c.action);
        EXPECT_EQ(Child(UI_ROOT_CHILD_OPTIONS), 0u) << c.screen << " " << c.action;
    }
    // The message does as the key; a connection closes both dialogs.
    g_screen = 2;
    FrameBroadcast(UI_MSG_OPTIONS_TOGGLE, 0, 0);
    FrameBroadcast(UI_MSG_OPTIONS_LEAVE, 0, 0);
    EXPECT_NE(Child(UI_ROOT_CHILD_OPTIONS), 0u);
    EXPECT_NE(Child(UI_ROOT_CHILD_OPTIONS_LEAVE), 0u);
    FrameBroadcast(0x1000010E, 0, 0);
    EXPECT_EQ(Child(UI_ROOT_CHILD_OPTIONS), 0u);
    EXPECT_EQ(Child(UI_ROOT_CHILD_OPTIONS_LEAVE), 0u);
}

TEST_F(UiRootTest, PlayTimeNoticeComesAtMostHourlyOnTheInjectedClock) {
    TimeUseRecordedClock();
    // The file time lies 1000 minutes past the 2001 base, which is the value TimeGetMinutes
    // returns below.
    TimeSetRecorded(1000, TIME_FILE_TIME_2001 + 1000 * TIME_TICKS_PER_SECOND * 60);
    ASSERT_EQ(TimeGetMinutes(), 1000u);
    UiContext* context = UiContextGet();
    // The session and the last notice both start now, so the first notice is due after a full
    // hour.
    context->loginMinutes = context->noticeMinutes = TimeGetMinutes();
    const auto minutes = [](u32 n) { TimeAdvanceRecorded(n * 60 * 1000); };
    // Discards older texts, delivers one timer message with value 1 and returns what that message
    // alone posted.
    const auto timer = [this] {
        TakeTexts();
        System(FRAME_MSG_TIMER, 1);  // on the test's clock
        return TakeTexts();
    };
    EXPECT_TRUE(timer().empty());
    minutes(59);
    EXPECT_TRUE(timer().empty());
    // 59 minutes have passed without a notice; this one completes the hour, and 3600 seconds go
    // into the text.
    minutes(1);
    std::vector<DialogText> posted = timer();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].child, 2u);  // the chat channel
    EXPECT_EQ(posted[0].text, std::u16string(TextMakeArgs(31476, TEXT_ARG_CODED1, ConstTimeFormatApprox(3600),
                                                          TEXT_ARG_END)));
    minutes(30);
    EXPECT_TRUE(timer().empty());
    // The last notice came at minute 60. At minute 90 only 30 have passed since, and at 121 it is
    // 61, so the second notice is due. It uses text 31477 with 7260 seconds of session.
    minutes(31);  // 121 minutes of session
    posted = timer();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].text, std::u16string(TextMakeArgs(31477, TEXT_ARG_CODED1,
                                                          ConstTimeFormatApprox(121 * 60), TEXT_ARG_END)));
    // The recorded clock is shared by the process, so it is put back for the tests that follow.
    TimeUseSystemClock();
}

TEST_F(UiRootTest, RatingNoticeFadesInOnlyForItsTerritoryAndFlag) {
    // Both the home territory and flag 18 are needed. The shown case stands last because its
    // notice stays up and would be found by a case that expects none.
    const struct {
        i32 home;
        i32 flag;
        bool shown;
    } cases[] = {{0, 1, false}, {1, 0, false}, {1, 1, true}};
    for (const auto& c : cases) {
        g_home = c.home;
        SetFlag(18, c.flag);
        InTask([this] { System(FRAME_MSG_TIMER, 0); });
        const u32 notice = Child(UI_ROOT_CHILD_RATING);
        ASSERT_EQ(notice != 0, c.shown) << c.home << " " << c.flag;
        if (!notice) continue;
        EXPECT_EQ(FrameFindChildByName(&FrameFromId(root)->relation, StrHashI(u"RatingKorea")),
                  FrameFromId(notice));
        EXPECT_EQ(FrameFromId(notice)->relation.layer, 1);
        EXPECT_LT(FrameGetOpacity(notice), 0.5f);  // fading in from 0
    }
}

TEST_F(UiRootTest, ChatLinesReachTheChatLogOnceChatIsOn) {
    // Walks the chat log from position 0 until the enumeration returns null, and copies each line
    // with its channel.
    const auto lines = [] {
        std::vector<std::pair<u32, std::u16string>> out;
        u32 position = 0, channel = 0;
        while (const TextWord* t = CtChatLogEnum(&position, &channel)) out.push_back({channel, t});
        return out;
    };
    // A line that arrives before chat is switched on is dropped and does not bring the log into
    // being.
    const CtChatText early = {3, TextMake(1)};
    FrameBroadcast(UI_MSG_CHAT_LINE, reinterpret_cast<uptr>(&early), 0);
    EXPECT_FALSE(CtChatLogExists());
    InTask([] {
        const UiChatActiveMsg on = {1, 0};
        FrameBroadcast(UI_MSG_CHAT_ACTIVE, reinterpret_cast<uptr>(&on), 0);
    });
    ASSERT_TRUE(CtChatLogExists());

    const std::u16string message = TextMake(2);
    // Wraps a bare name in text 8, the form in which agent and player names are expected.
    const auto plain = [](const char16_t* name) {
        return TextMakeArgs(8, TEXT_ARG_STR1, name, TEXT_ARG_END);
    };
    const CtChatText line = {3, TextMake(1)};
    const CharCliChatAgentLineMsg agent = {4, message.c_str(), u"Bob", 7, 0};
    const CharCliChatNamedLineMsg tagged = {5, message.c_str(), u"Ann", u"TAG"};
    const CharCliChatNamedLineMsg untagged = {5, message.c_str(), u"Ann", u""};
    const CharCliChatPlayerLineMsg player = {6, message.c_str(), 3};
    const char16_t bad[] = {0x8101, 0};  // a value word with nothing after it
    const CtChatText malformed = {3, bad};
    FrameBroadcast(UI_MSG_CHAT_LINE, reinterpret_cast<uptr>(&line), 0);
    FrameBroadcast(UI_MSG_CHAT_AGENT_LINE, reinterpret_cast<uptr>(&agent), 0);
    FrameBroadcast(UI_MSG_CHAT_NAMED_LINE, reinterpret_cast<uptr>(&tagged), 0);
    FrameBroadcast(UI_MSG_CHAT_NAMED_LINE, reinterpret_cast<uptr>(&untagged), 0);
    FrameBroadcast(UI_MSG_CHAT_PLAYER_LINE, reinterpret_cast<uptr>(&player), 0);
    FrameBroadcast(UI_MSG_CHAT_LINE, reinterpret_cast<uptr>(&malformed), 0);
    // Builds the expected line from the speaker and the message. nameKind says whether the name is
    // already coded text or a raw string, as with the untagged name.
    const auto chat = [&](const TextWord* name, u32 nameKind) -> std::u16string {
        return TextMakeArgs(1643, nameKind, name, TEXT_ARG_CODED2, message.c_str(), TEXT_ARG_END);
    };
    // Six lines were sent and five are expected: the malformed one never reaches the log.
    const std::vector<std::pair<u32, std::u16string>> expect = {
        {3, TextMake(1)},
        {4, chat(plain(u"Bob"), TEXT_ARG_CODED1)},
        {5, chat(TextMakeArgs(2067, TEXT_ARG_STR1, u"Ann", TEXT_ARG_STR2, u"TAG", TEXT_ARG_END),
                 TEXT_ARG_CODED1)},
        {5, chat(u"Ann", TEXT_ARG_STR1)},
        {6, chat(plain(u"Player"), TEXT_ARG_CODED1)},
    };
    EXPECT_EQ(lines(), expect);
}

TEST_F(UiRootTest, RestoreGoesWindowedWhereMovesAreStored) {
    // Starts in full screen, so that the windowed profile 2 read below can only come from the
    // button.
    InTask([] { GrDeviceSelectProfile(nullptr, 0); });
    Notify(UI_ROOT_CHILD_BTN_RESTORE, FRAME_NOTIFY_ACTIVATED);
    EXPECT_EQ(GrDeviceGetProfile(nullptr), 2u);
    // The window's place is the windowed profile's settings 6 and 7, stored only while windowed.
    GrDeviceSetSetting(nullptr, 2, 6, 33);
    GrDeviceSetSetting(nullptr, 2, 7, 44);
    // The event carries zeros; the place stored is the one in the device's settings, 33 and 44.
    Queue(EVT_GROUP_WINDOW_MOVED, {0, 0});
    Step();
    EXPECT_EQ(PrGetNumber(30), 33u);
    EXPECT_EQ(PrGetNumber(31), 44u);
    InTask([] { GrDeviceSelectProfile(nullptr, 0); });
    // With profile 0 selected again the same event must store nothing, so number 30 keeps 33
    // instead of taking 55.
    GrDeviceSetSetting(nullptr, 2, 6, 55);
    Queue(EVT_GROUP_WINDOW_MOVED, {0, 0});
    Step();
    EXPECT_EQ(PrGetNumber(30), 33u);
}

}  // namespace ui_root_test
