// The Game frame: screens, download modes, the automatic login, the world's arrival, districts,
// lost and failed connections, travel and where a character enters; the least forms it creates.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Client/UiMsgIds.h"
#include "Game/Status/DnStat.h"
#include "Game/Status/LdFrame.h"
#include "Game/Store/Store.h"
#include "Game/View/GmViewShell.h"
#include "Os/OsIdentity.h"
#include "Os/OsSock.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Client/Char/CharCliApi.h"
#include "Ui/CharSelect/UiChSummary.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"
#include "Base/rtl/Time.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Ui/UiMsgIds.h"
#include "Ui/UiStartRecord.h"
#include "Ui/tests/UiGameTestSupport.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// A time step's record as the frame system sends it (smoothed and raw seconds).
constexpr float UI_GAME_STEP[2] = {0.016f, 0.016f};

class UiGameTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        // The creation window stores preferences from the test body, and their saves read the body's clock.
        if (TimeGetClockMode() == TIME_MODE_RECORDED) TimeSetRecorded(1000, 1);
        // These recorders count across the whole process. Without the resets, exact checks such as
        // "created 1" or "viewsCreated 1" would depend on which tests ran before.
        DnStatResetForTest();
        LdFrameResetForTest();
        GmViewShellResetForTest();
        ActEditProcRecordForTest();
        CharCreateProcRecordForTest();
        UiDistrictCountsExpireCallsForTest(nullptr);  // earlier tests' calls
        InTask([] {
            UiGameInstallStandIns();
            UiContextCreate();
            // Dialogs the frame makes in its task (the reconnect question) ask for their texts here;
            // no string file ever arrives.
            TextSetFileSource([](u32) {}, 1024);
        });
        // Boxes make their texts outside the task, where the text cache is.
        UiGameInstallStandIns();
    }
    void TearDown() override {
        InTask([this] {
            if (FrameIsValid(game)) FrameDestroy(game);
            UiContextDestroy();
            UiGameRemoveStandIns();
        });
        UiGameRemoveStandIns();
        // Keeps a switch or start number set by one test from steering the destination in the
        // next.
        ParamResetForTest();
        UiPanelsFixture::TearDown();
    }
    // Creates the Game frame and applies the pre-game download mode.
    void Open() {
        // Two time steps are needed because the download mode waits for the second one. After one
        // step the mode would still be pending and its calls would turn up in the middle of a
        // test.
        InTask([this] {
            game = FrameCreate(parent, 0, 2, UiGameProc, 0, u"Game");
            TimeStep();
            TimeStep();
        });
        // Drops the calls made by creation and the first mode, so tests start from an empty list.
        // pregameParams is not cleared here; tests that count its entries clear it themselves.
        g_uiGame.calls.clear();
        g_uiGame.pregameHeard.clear();
    }
    static void TimeStep() { FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(UI_GAME_STEP), 0); }
    // Counts a closing child as gone, so a test can check for its absence right after the frame
    // starts to close it. Returns 0 for both missing and closing children.
    u32 Child(u32 id) const {
        const u32 child = FrameGetChild(game, id);
        return child && !FrameIsClosing(child) ? child : 0;
    }
    // Speaks as the child: the Game frame receives the code as if that window had sent it. The
    // child must be live, or the sender id is 0.
    void Notify(u32 child, u32 code, uptr arg = 0) const { FrameNotifyParent(Child(child), code, arg, 0); }
    // The coded text of the box under this child id: its message view's source.
    std::u16string BoxText(u32 child) const {
        // Goes from the box to its child 0 and from there to that frame's child 1, which holds the
        // text.
        const u32 view = FrameGetChild(FrameGetChild(Child(child), 0), 1);
        Array<char16_t> source;
        CtlTextMlGetSourceText(view, &source);
        std::u16string text;
        // Stops at the first zero, so a terminator inside the counted array does not become part
        // of the string and spoil the comparison.
        for (u32 i = 0; i < source.Count() && source[i]; ++i) text.push_back(source[i]);
        return text;
    }
    // Hands over the list and leaves it empty, so each use sees only what happened since the last
    // one. To check two strings from the same step, keep the result in a variable; a second
    // Calls() would find nothing.
    static std::vector<std::string> Calls() {
        std::vector<std::string> c;
        c.swap(g_uiGame.calls);
        return c;
    }
    // Compares whole strings, so "retry" does not match a longer entry that contains it.
    static bool Has(const std::vector<std::string>& calls, const std::string& call) {
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
    void Connecting(u32 map = 55, u32 sameMap = 0, u32 announce = 1) const {
        // The order of the words is the message's layout. The loading screen reads them back as
        // mapId, snapshot and tracking.
        const u32 words[3] = {map, sameMap, announce};
        FrameBroadcast(MS_UI_CONNECTING, reinterpret_cast<uptr>(words), 0);
    }
    void MapData(u32 flags, u32* result) const {
        MsCliMapData d = {};
        d.mapId = 55;
        d.connectFlags = flags;
        // The frame answers through this pointer: 1 when the map was taken, 0 when its load
        // failed. Callers that check the answer preset 99 to tell a written 0 from no answer.
        d.result = result;
        FrameBroadcast(MS_UI_MAP_DATA, reinterpret_cast<uptr>(&d), 0);
    }

    // Id of the frame under test, 0 until a test creates it. TearDown destroys it if it is still
    // valid.
    u32 game = 0;
};

// Windows are added on top of the ones already there, so each step shows which one decides the
// screen number: the view over the pre-game frame, then character creation over a view that is
// being left.
TEST_F(UiGameTest, ScreenFollowsTheFirstLiveChild) {
    Open();
    InTask([this] {
        g_uiGame.pregameScreen = UI_PREGAME_SCREEN_SELECT;
        EXPECT_EQ(UiGetScreen(), 2u);
        FrameCreate(game, 0, UI_GAME_CHILD_VIEW, GmViewProc, 0, nullptr);
        EXPECT_EQ(UiGetScreen(), 8u);
        const UiLeaveGameMsg leave = {1, 1};
        FrameBroadcast(UI_MSG_LEAVE_GAME, reinterpret_cast<uptr>(&leave), 0);
        // Leaving only sets a flag at this point. The view stays, and the same view now reports 9
        // instead of 8.
        EXPECT_EQ(UiGameFlagsForTest(), UI_GAME_FLAG_LEAVING);
        EXPECT_EQ(UiGetScreen(), 9u);
        FrameCreate(game, 0, UI_GAME_CHILD_CHAR_CREATE, CharCreateProc, 0, nullptr);
        EXPECT_EQ(UiGetScreen(), 4u);
        FrameDestroyChildren(game);
        FrameCreate(game, 0, UI_GAME_CHILD_ACCOUNT_EDIT, ActEditProc, 0, nullptr);
        EXPECT_EQ(UiGetScreen(), 0u);
        FrameDestroyChildren(game);
        EXPECT_EQ(UiGetScreen(), UI_SCREEN_NONE);
    });
}

// Creates the frame itself instead of using Open, which would already have spent the two time
// steps this test counts.
TEST_F(UiGameTest, DownloadModeAppliesOnTheSecondTimeStep) {
    InTask([this] {
        game = FrameCreate(parent, 0, 2, UiGameProc, 0, u"Game");
        EXPECT_EQ(UiGamePendingModeForTest(), 1u);
        // Throws away what creation recorded, so the next check proves that the first step applies
        // nothing.
        Calls();
        TimeStep();
        EXPECT_TRUE(Calls().empty());
        TimeStep();
        EXPECT_EQ(Calls(), (std::vector<std::string>{"flush", "stage 1", "transfer 0x40000002", "background"}));
        TimeStep();
        TimeStep();
        EXPECT_TRUE(Calls().empty());

        Connecting();
        // Connecting queues mode 3, and the wait starts over: again two steps pass before it is
        // applied. Unlike mode 1, it records no "background".
        EXPECT_EQ(UiGamePendingModeForTest(), 3u);
        TimeStep();
        TimeStep();
        EXPECT_EQ(Calls(), (std::vector<std::string>{"flush", "stage 3", "transfer 0x1"}));

        // A map's data in between drops the pending mode and applies mode 4 at once.
        Connecting();
        // One step only, so mode 3 is still pending when the map's data arrives.
        TimeStep();
        u32 result = 99;
        MapData(0, &result);
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(UiGamePendingModeForTest(), 0u);
        const auto calls = Calls();
        // Checks the size before building the range of three, which would otherwise run past the
        // end. Only the first three are compared, because more calls may follow the mode change.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
                  (std::vector<std::string>{"flush", "stage 4", "transfer 0xc0000002"}));
        // Two more steps would apply a mode that was still waiting. Mode 4 staying in force proves
        // that mode 3 was really dropped.
        TimeStep();
        TimeStep();
        EXPECT_EQ(UiGameAppliedModeForTest(), 4u);
    });
}

TEST_F(UiGameTest, LoadingScreenGetsTheConnectingRecordUnchanged) {
    Open();
    InTask([this] {
        // Uses 1 and 0, the reverse of the helper's defaults, so swapped or fixed words would show
        // up in the record.
        Connecting(55, 1, 0);
        ASSERT_NE(Child(UI_GAME_CHILD_LOADING), 0u);
        EXPECT_EQ(Child(UI_GAME_CHILD_PREGAME), 0u);
        const LdFrameCreateParam c = LdFrameLastCreateForTest();
        EXPECT_EQ(c.mapId, 55u);
        EXPECT_EQ(c.snapshot, 1u);
        EXPECT_EQ(c.tracking, 0u);
        EXPECT_FALSE(DnStatIsEnabledForTest());
        // A failed map load leaves the loading screen.
        g_uiGame.loaded = 0;
        u32 result = 99;
        MapData(0, &result);
        EXPECT_EQ(result, 0u);
        EXPECT_NE(Child(UI_GAME_CHILD_LOADING), 0u);
        // A failed load must stop before the map is prepared; only the answer 0 goes back.
        EXPECT_FALSE(Has(Calls(), "prepare 55"));
    });
}

TEST_F(UiGameTest, AutomaticLoginNeedsEveryStartField) {
    // Static, so the pointer given to the frame code stays valid after the test body returns.
    static u8 record[MAIN_START_RECORD_BYTES];
    auto put = [](u32 offset, const char16_t* s) {
        std::memcpy(record + offset, s, (std::char_traits<char16_t>::length(s) + 1) * 2);
    };
    const struct {
        const char16_t* email;
        const char16_t* password;
        const char16_t* character;
        bool sent;
    } cases[] = {
        {u"a@b.c", u"pw", u"Hero", true},
        {u"", u"pw", u"Hero", false},
        {u"a@b.c", u"", u"Hero", false},
        {u"a@b.c", u"pw", u"", false},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left behind, so an empty field is empty in all its bytes
        // and not just in the first character.
        std::memset(record, 0, sizeof record);
        put(MAIN_START_EMAIL, c.email);
        put(MAIN_START_PASSWORD, c.password);
        put(MAIN_START_CHARACTER, c.character);
        g_uiGame.pregameHeard.clear();
        InTask([&] {
            // The record must be in place before the frame is created: the login is already
            // expected right after FrameCreate, with no time step in between.
            UiGameSetStartRecordForTest(record);
            game = FrameCreate(parent, 0, 2, UiGameProc, 0, u"Game");
            const std::vector<std::string> once = {"73 a@b.c pw Hero"};
            EXPECT_EQ(g_uiGame.pregameHeard, c.sent ? once : std::vector<std::string>{}) << UiGameNarrow(c.email);
            // Every return to the login logs in again.
            g_uiGame.pregameHeard.clear();
            FrameCreate(game, 0, UI_GAME_CHILD_LEAVE_QUESTION, UiGamePregameStandIn, 0, nullptr);
            Notify(UI_GAME_CHILD_LEAVE_QUESTION, 6);
            EXPECT_EQ(g_uiGame.pregameHeard, c.sent ? once : std::vector<std::string>{});
            EXPECT_TRUE(Has(Calls(), "reset session"));
            // Each case creates its frame under the same parent with child id 2, so the old one
            // must go first.
            FrameDestroy(game);
        });
    }
}

TEST_F(UiGameTest, AgentInitBuildsTheGameViewAndTellsTheLoadingScreen) {
    Open();
    InTask([this] {
        Connecting();
        u32 result = 0;
        MapData(6, &result);  // bit 0 clear
        // Takes away the codes sent while connecting, so the check below looks at what the agents'
        // report causes.
        LdFrameTakeCodesForTest(nullptr, 0, &result);
        FrameBroadcast(UI_MSG_AGENT_INIT_REPORTING, 0, 0);
        const u32 view = Child(UI_GAME_CHILD_VIEW);
        ASSERT_NE(view, 0u);
        EXPECT_EQ(FrameFromId(view)->relation.layer, -1);
        // The connect flags from the map data are kept until the view is created and reach it
        // unchanged as its parameter.
        EXPECT_EQ(GmViewShellRecordForTest().lastParam, 6u);
        u32 codes[16];
        u32 n = 0;
        LdFrameTakeCodesForTest(codes, 16, &n);
        // n may be larger than the buffer, so the search ends at 16 entries at most.
        EXPECT_NE(std::find(codes, codes + std::min(n, 16u), LD_FRAME_MSG_WORLD_READY), codes + std::min(n, 16u));
        EXPECT_TRUE(DnStatIsEnabledForTest());
        // A second report with a view is refused with a line that names the server's message;
        // 0x1000006F with a view does nothing.
        LogCapture log;
        FrameBroadcast(UI_MSG_AGENT_INIT_REPORTING, 0, 0);
        FrameBroadcast(0x1000006F, 0, 0);
        // Neither message may build a second view: the count stays at the one from the first
        // report.
        EXPECT_EQ(GmViewShellRecordForTest().viewsCreated, 1u);
        const std::u16string lines = log.Take();
        EXPECT_NE(lines.find(u"2 UiGame: message 172 "), std::u16string::npos);
        EXPECT_NE(lines.find(u"once per entry"), std::u16string::npos);
    });
}

TEST_F(UiGameTest, WithBitZeroTheLoadingScreenWaitsForTheCinematic) {
    Open();
    InTask([this] {
        Connecting();
        u32 result = 0;
        // Flag 1 is the only difference that matters against the test above, where 6 (binary 110)
        // let the ready code go out with the view.
        MapData(1, &result);
        u32 codes[32];
        u32 n = 0;
        LdFrameTakeCodesForTest(codes, 32, &n);
        FrameBroadcast(0x1000006F, 0, 0);  // without a view: as the agents' report
        EXPECT_NE(Child(UI_GAME_CHILD_VIEW), 0u);
        LdFrameTakeCodesForTest(codes, 32, &n);
        // The view already exists here, yet the loading screen has not been told. Only 0x10000075
        // releases it, and then exactly once.
        EXPECT_EQ(std::count(codes, codes + std::min(n, 32u), LD_FRAME_MSG_WORLD_READY), 0);
        FrameBroadcast(0x10000075, 0, 0);
        LdFrameTakeCodesForTest(codes, 32, &n);
        EXPECT_EQ(std::count(codes, codes + std::min(n, 32u), LD_FRAME_MSG_WORLD_READY), 1);
    });
}

TEST_F(UiGameTest, DistrictsAreRememberedOnlyInTownsOfOrdinaryMaps) {
    // "first" expects numbers 3 and 4 (language, territory) to be stored, "second" numbers 5 and
    // 6. Territory -2 stores only the first pair and 1 stores both. Each later row changes one
    // value of the second row (map type 4 or 19, instance type 1, territory 7), and nothing is
    // stored.
    const struct {
        u32 instanceType;
        u32 mapType;
        i32 territory;
        bool first;
        bool second;
    } cases[] = {
        {0, 2, -2, true, false}, {0, 2, 1, true, true},   {0, 4, 1, false, false},
        {0, 19, 1, false, false}, {1, 2, 1, false, false}, {0, 2, 7, false, false},
    };
    Open();
    for (const auto& c : cases) {
        InTask([&] {
            // 99 marks a number as untouched, since no case would store that value.
            for (u32 id = 3; id <= 6; ++id) PrSetNumber(id, 99);
            g_uiGame.instanceType = c.instanceType;
            g_uiGame.mapType = c.mapType;
            g_uiGame.playTerritory = c.territory;
            g_uiGame.districtLanguage = 9;
            // A view left from the previous case would make the next report a refused second one,
            // and nothing would be stored.
            FrameDestroyChildren(game);
            FrameBroadcast(UI_MSG_AGENT_INIT_REPORTING, 0, 0);  // no loading screen: logged, goes on
            EXPECT_NE(Child(UI_GAME_CHILD_VIEW), 0u);
            EXPECT_EQ(PrGetNumber(3), c.first ? 9u : 99u) << c.mapType << " " << c.territory;
            // Numbers are stored unsigned, so territory -2 is read back as 4294967294.
            EXPECT_EQ(PrGetNumber(4), c.first ? static_cast<u32>(c.territory) : 99u);
            EXPECT_EQ(PrGetNumber(5), c.second ? 9u : 99u);
            EXPECT_EQ(PrGetNumber(6), c.second ? 1u : 99u);
        });
    }
}

TEST_F(UiGameTest, LostConnectionEndsByItsRules) {
    Open();
    {
    // Reason 7 with the record naming the character: the reconnect offer, nothing else.
    g_uiGame.reconnectMatches = true;
    u32 reason = 7;
    FrameBroadcast(MS_UI_DISCONNECTED, reinterpret_cast<uptr>(&reason), 0);
    EXPECT_NE(Child(UI_GAME_CHILD_RECONNECT_LOST), 0u);
    EXPECT_EQ(Child(UI_GAME_CHILD_ERROR_LOST), 0u);
    EXPECT_EQ(GmViewShellRecordForTest().lastTrim, 100u);
    u32 age = 0;
    // The loss of the connection expires the district counts once, with age 300. The count is
    // exact because SetUp zeroed it.
    EXPECT_EQ(UiDistrictCountsExpireCallsForTest(&age), 1u);
    EXPECT_EQ(age, 300u);
    g_uiGame.reconnectMatches = false;

    // Reasons 0 and 1 show nothing; with bits 0 and 2 clear: character selection, no reset.
    for (u32 r : {0u, 1u}) {
        // Opening the frame already recorded one pre-game creation, which would spoil the check
        // for exactly one entry.
        g_uiGame.pregameParams.clear();
        Calls();
        FrameBroadcast(MS_UI_DISCONNECTED, reinterpret_cast<uptr>(&r), 0);
        EXPECT_EQ(Child(UI_GAME_CHILD_ERROR_LOST), 0u);
        // A parameter of 0 opens character selection; the login receives a non-zero one, as
        // checked further down.
        EXPECT_EQ(g_uiGame.pregameParams, std::vector<uptr>{0}) << r;
        EXPECT_FALSE(Has(Calls(), "reset session"));
    }

    // Reason 3 leaving to the login: a reset, the login, then the error box.
    const UiLeaveGameMsg leave = {1, 0};
    FrameBroadcast(UI_MSG_LEAVE_GAME, reinterpret_cast<uptr>(&leave), 0);
    g_uiGame.pregameParams.clear();
    reason = 3;
    FrameBroadcast(MS_UI_DISCONNECTED, reinterpret_cast<uptr>(&reason), 0);
    EXPECT_TRUE(Has(Calls(), "reset session"));
    ASSERT_EQ(g_uiGame.pregameParams.size(), 1u);
    EXPECT_NE(g_uiGame.pregameParams[0], 0u);  // the login frame: with the account name
    EXPECT_NE(Child(UI_GAME_CHILD_ERROR_LOST), 0u);
    // The box text is nested: 1240 wraps the coded text 1262 for the reason and the reason itself
    // as three digits, so 3 becomes "003".
    EXPECT_EQ(BoxText(UI_GAME_CHILD_ERROR_LOST),
              std::u16string(TextMakeArgs(1240, TEXT_ARG_CODED1, TextMake(1262), TEXT_ARG_STR2, u"003", TEXT_ARG_END)));
    // The leave ends with the disconnect. A flag left set would affect how the next lost
    // connection is handled.
    EXPECT_EQ(UiGameFlagsForTest(), 0u);

    // Another window handling it, or a reconnect under way: nothing after the world is left.
    FrameDestroyChildren(game);
    g_uiGame.connecting = true;
    // The reason is still 3, which brought up the login and the box a moment ago. Only the
    // connecting state makes the difference.
    FrameBroadcast(MS_UI_DISCONNECTED, reinterpret_cast<uptr>(&reason), 0);
    EXPECT_EQ(Child(UI_GAME_CHILD_PREGAME), 0u);
    EXPECT_EQ(Child(UI_GAME_CHILD_ERROR_LOST), 0u);
    }
}

TEST_F(UiGameTest, MapConnectFailuresByCode) {
    Open();
    {
    MsCliTravelResult r = {};
    // Sends one result with the given code. The second argument goes into the district field,
    // which a failure uses as its value word. The address is filled with 1 to 24, so every call
    // overwrites what was there.
    auto fail = [&](u32 code, u32 w7) {
        r.result = code;
        r.district = w7;
        for (u32 i = 0; i < 24; ++i) r.address[i] = static_cast<u8>(i + 1);
        FrameBroadcast(MS_UI_TRAVEL_RESULT, reinterpret_cast<uptr>(&r), 0);
    };
    FrameCreate(game, 0, UI_GAME_CHILD_TRAVEL_WAIT, DlgNetCancel, 0, nullptr);
    // Code 0 is success: the wait dialog closes and nothing else is recorded.
    fail(0, 0);
    EXPECT_EQ(Child(UI_GAME_CHILD_TRAVEL_WAIT), 0u);
    EXPECT_TRUE(Calls().empty());

    g_uiGame.reconnectMatches = true;
    fail(187, 0);
    EXPECT_NE(Child(UI_GAME_CHILD_RECONNECT_LOST), 0u);
    // While a reconnect is offered its record must survive, or the offer would have nothing to
    // resume. The next failure has no match, so it deletes the record.
    EXPECT_FALSE(Has(Calls(), "delete record"));
    g_uiGame.reconnectMatches = false;

    g_uiGame.pregameParams.clear();
    fail(1, 0);
    EXPECT_TRUE(Has(Calls(), "delete record"));
    EXPECT_EQ(g_uiGame.pregameParams.size(), 1u);  // back to the login

    fail(19, 4);
    EXPECT_NE(Child(UI_GAME_CHILD_ERROR_CONNECT), 0u);
    // The six address words read 10.0.0.1:6112; the value word chooses 1290, "019" goes behind.
    {
        ExeAddr a;
        ExeAddrMake(&a, 0x0A000001, 6112);
        ExeAddrWrite(&a, r.address);
        // Removes the old box so that the text read below comes from the new one. The result is
        // sent directly and not through fail(), which would overwrite the address just written.
        FrameDestroy(Child(UI_GAME_CHILD_ERROR_CONNECT));
        FrameBroadcast(MS_UI_TRAVEL_RESULT, reinterpret_cast<uptr>(&r), 0);
        const std::u16string address = TextMakeArgs(8, TEXT_ARG_STR1, u"10.0.0.1:6112", TEXT_ARG_END);
        // Three layers: 8 holds the address, 1241 joins the reason with it, and 1240 adds the code
        // "019".
        const std::u16string withAddress = TextMakeArgs(1241, TEXT_ARG_CODED1, TextMake(1290), TEXT_ARG_CODED2,
                                                        address.c_str(), TEXT_ARG_END);
        EXPECT_EQ(BoxText(UI_GAME_CHILD_ERROR_CONNECT),
                  std::u16string(TextMakeArgs(1240, TEXT_ARG_CODED1, withAddress.c_str(), TEXT_ARG_STR2, u"019",
                                              TEXT_ARG_END)));
        // The same code 19 with value word 0 chooses text 1289 instead of 1290; address and code
        // stay as they were.
        r.district = 0;
        FrameDestroy(Child(UI_GAME_CHILD_ERROR_CONNECT));
        FrameBroadcast(MS_UI_TRAVEL_RESULT, reinterpret_cast<uptr>(&r), 0);
        const std::u16string without = TextMakeArgs(1241, TEXT_ARG_CODED1, TextMake(1289), TEXT_ARG_CODED2,
                                                    address.c_str(), TEXT_ARG_END);
        EXPECT_EQ(BoxText(UI_GAME_CHILD_ERROR_CONNECT),
                  std::u16string(TextMakeArgs(1240, TEXT_ARG_CODED1, without.c_str(), TEXT_ARG_STR2, u"019",
                                              TEXT_ARG_END)));
    }
    // Its retry waits again and repeats the request; its OK goes back to the login.
    Notify(UI_GAME_CHILD_ERROR_CONNECT, 7);
    EXPECT_NE(Child(UI_GAME_CHILD_TRAVEL_WAIT), 0u);
    // The pre-game screen is disabled while the wait is open, so no second request can be started
    // from it.
    EXPECT_FALSE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)));
    EXPECT_TRUE(Has(Calls(), "retry"));
    }
}

TEST_F(UiGameTest, TravelInAMapIsOneGameMessage) {
    Open();
    InTask([this] {
        g_uiGame.inGame = true;
        UiTravelRequest r;
        // The arguments are map, district, language and territory, but the message lists map,
        // territory, district, language and flag. Language 0x109 goes out as 9, without its 0x100
        // bit.
        UiTravelRequestSetMapEx(&r, 55, 3, 0x109, 2);
        UiGameStartTravel(game, &r, 1);
        // The target is exactly 16 bytes; the literal's terminator is not part of it.
        UiTravelRequestSetTarget(&r, reinterpret_cast<const u8*>("0123456789abcdef"));
        UiGameStartTravel(game, &r, 0);
        UiTravelRequestSetDefault(&r);
        UiGameStartTravel(game, &r, 1);
        // A request that was only initialised has kind 3 and sends nothing, so four starts give
        // three messages. It is still remembered as the last travel.
        UiTravelRequestInit(&r);
        UiGameStartTravel(game, &r, 1);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"181 55 2 3 9 1", "180 kind 0 flag 0", "182 1"}));
        EXPECT_EQ(Child(UI_GAME_CHILD_TRAVEL_WAIT), 0u);
        EXPECT_EQ(UiGameLastTravel()->kind, 3u);

        // The district list's choice {map, territory, language, district}.
        const UiGameDistrictTravel d = {55, 2, 9, 3};
        FrameBroadcast(UI_MSG_DISTRICT_TRAVEL, reinterpret_cast<uptr>(&d), 0);
        // The list's choice has its fields in another order but must end in the same message as
        // the first request above.
        EXPECT_EQ(Calls(), std::vector<std::string>{"181 55 2 3 9 1"});
    });
}

TEST_F(UiGameTest, TravelOutsideAMapWaitsForTheMissionModule) {
    Open();
    {
    UiTravelRequest r;
    UiTravelRequestSetMapEx(&r, 55, 3, 9, 2);
    UiGameStartTravel(game, &r, 1);
    EXPECT_NE(Child(UI_GAME_CHILD_TRAVEL_WAIT), 0u);
    EXPECT_FALSE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)));
    // The same numbers as in a map, but sent as a server request, because inGame is not set here.
    // The values after the 7 are map, territory, district and language.
    EXPECT_EQ(Calls(), std::vector<std::string>{"server 7 55 2 3 9"});
    FrameBroadcast(UI_MSG_TRAVEL_DEFAULT, 0, 0);
    // In the same positions, the default request carries map 0, territory -3, district 0 and
    // language -1.
    EXPECT_EQ(Calls(), std::vector<std::string>{"server 1 0 -3 0 -1"});
    // Cancelling the wait gives the screens back.
    Notify(UI_GAME_CHILD_TRAVEL_WAIT, 7);
    EXPECT_EQ(Child(UI_GAME_CHILD_TRAVEL_WAIT), 0u);
    EXPECT_TRUE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)));
    EXPECT_TRUE(Has(Calls(), "cancel connect"));
    }
}

TEST_F(UiGameTest, DestinationOrder) {
    Open();
    UiGameDestination d = {};
    {
    // The text fills the 16 bytes exactly, with no terminator. A target that is not all zero comes
    // first, whatever the map argument says.
    std::memcpy(d.target, "guild-hall-key!!", 16);
    UiGameChooseDestination(game, 877, &d);
    EXPECT_EQ(UiGameLastTravel()->kind, 0u);
    std::memset(d.target, 0, 16);
    UiGameChooseDestination(game, 877, &d);  // no summary: the server's choice
    EXPECT_EQ(UiGameLastTravel()->kind, 1u);
    EXPECT_EQ(UiGameLastTravel()->mapId, 0u);
    UiGameChooseDestination(game, 900, &d);
    // 900 is not taken as a map either; the request falls back to map 0.
    EXPECT_EQ(UiGameLastTravel()->mapId, 0u);
    // Map 100 is tried twice with only its type changed: type 21 falls back to map 0, type 2 is
    // accepted and the request names map 100.
    g_uiGame.mapTypeOf = 21;
    UiGameChooseDestination(game, 100, &d);
    EXPECT_EQ(UiGameLastTravel()->mapId, 0u);
    g_uiGame.mapTypeOf = 2;
    UiGameChooseDestination(game, 100, &d);
    EXPECT_EQ(UiGameLastTravel()->mapId, 100u);
    EXPECT_TRUE(Has(Calls(), "friend status 0"));
    }
}

TEST_F(UiGameTest, NoticeAndConfirmationBoxes) {
    Open();
    {
    const MsCliText none = {nullptr};
    FrameBroadcast(MS_UI_TEXT_A7, reinterpret_cast<uptr>(&none), 0);
    EXPECT_EQ(Child(UI_GAME_CHILD_NOTICE), 0u);
    // The literal is split on purpose. A hex escape takes every hex digit that follows, so
    // "\x0107A" would be read as one character.
    const MsCliText text = {u"\x0108\x0107" u"A"};
    FrameBroadcast(MS_UI_TEXT_A7, reinterpret_cast<uptr>(&text), 0);
    EXPECT_NE(Child(UI_GAME_CHILD_NOTICE), 0u);
    // Two zero words carry nothing to ask, so no confirmation may open.
    const uptr words[2] = {0, 0};
    FrameBroadcast(0x1000013B, reinterpret_cast<uptr>(words), 0);
    EXPECT_EQ(Child(UI_GAME_CHILD_CONFIRM), 0u);
    }
}

TEST_F(UiGameTest, PreGameNotificationsOpenTheirScreens) {
    Open();
    {
    const UiGameStoreRequest store = {1, 2, 3};
    Notify(UI_GAME_CHILD_PREGAME, 10, reinterpret_cast<uptr>(&store));
    ASSERT_NE(Child(UI_GAME_CHILD_STORE), 0u);
    // The request's fields must reach the store in their own places; 1, 2 and 3 differ so that a
    // mix-up shows.
    EXPECT_EQ(StoreLastCreateForTest().c, 3u);
    EXPECT_EQ(StoreLastCreateForTest().a, 1u);
    EXPECT_TRUE(Has(Calls(), "cancel downloads"));
    Notify(UI_GAME_CHILD_STORE, 6);
    Notify(UI_GAME_CHILD_PREGAME, 9);
    EXPECT_EQ(ActEditProcRecordForTest().created, 1u);
    EXPECT_EQ(FrameTestStyle(Child(UI_GAME_CHILD_ACCOUNT_EDIT), 2048), 2048u);

    // A creation session: wait dialog, screens off, the flag handed on.
    Notify(UI_GAME_CHILD_PREGAME, 14, 1);
    EXPECT_NE(Child(UI_GAME_CHILD_CREATE_WAIT), 0u);
    // The notification's argument 1 adds the PvP-only flag to the creation flag.
    EXPECT_EQ(UiGameFlagsForTest(), UI_GAME_FLAG_CREATION | UI_GAME_FLAG_PVP_ONLY);
    EXPECT_TRUE(Has(Calls(), "default server 1"));
    // Creation opens only from the PvP/PvE choice.
    g_uiGame.pregameScreen = UI_PREGAME_SCREEN_LOGIN;
    FrameBroadcast(MS_UI_CREATE_ASKED, 0, 0);
    EXPECT_EQ(Child(UI_GAME_CHILD_CHAR_CREATE), 0u);
    g_uiGame.pregameScreen = UI_PREGAME_SCREEN_PVP;
    // Closes the windows opened above before asking again, so the ask meets the pre-game frame
    // with its PvP choice.
    FrameDestroy(Child(UI_GAME_CHILD_ACCOUNT_EDIT));
    FrameDestroy(Child(UI_GAME_CHILD_STORE));
    FrameBroadcast(MS_UI_CREATE_ASKED, 0, 0);
    EXPECT_NE(Child(UI_GAME_CHILD_CHAR_CREATE), 0u);
    EXPECT_EQ(CharCreateProcRecordForTest().created, 1u);
    Notify(UI_GAME_CHILD_CHAR_CREATE, 7);
    // Masks out the creation flag, so this checks only that the session has ended and says nothing
    // about the other flags.
    EXPECT_EQ(UiGameFlagsForTest() & UI_GAME_FLAG_CREATION, 0u);
    }
}

TEST_F(UiGameTest, SkillImageCacheLivesWithTheGameFrame) {
    // Read before Open, so references held by others do not matter; the frame must add exactly one
    // and give it back.
    const u32 before = GmViewShellRecordForTest().cacheReferences;
    Open();
    EXPECT_EQ(GmViewShellRecordForTest().cacheReferences, before + 1);
    InTask([this] {
        // Id 5 comes twice: three ids must give two images.
        const u32 ids[3] = {5, 6, 5};
        const MsCliSkillFiles files = {3, ids};
        FrameBroadcast(MS_UI_SKILL_FILES, reinterpret_cast<uptr>(&files), 0);
        EXPECT_EQ(GmViewShellRecordForTest().cacheImages, 2u);
        // Destroyed here so that the release can be checked. TearDown then finds an invalid frame
        // and skips it.
        FrameDestroy(game);
    });
    EXPECT_EQ(GmViewShellRecordForTest().cacheReferences, before);
}

TEST_F(UiGameTest, SummaryUploadsOnlyWhatChanged) {
    Open();
    InTask([] {
        // The first byte, 0xAB, is the "ab" in the upload string.
        const u8 value[16] = {0xAB};
        MsCliSetCharacterId(value);
        MsCliSetCharacterName(u"Hero");
        const MsCliValues where = {{55, 0, 7}};
        FrameBroadcast(MS_UI_VALUES_98, reinterpret_cast<uptr>(&where), 0);  // no player composite
        EXPECT_TRUE(Calls().empty());
        g_uiGame.hasComposite = true;
        g_uiGame.items[1] = 1;
        g_uiGame.items[2] = 500;
        FrameBroadcast(MS_UI_VALUES_98, reinterpret_cast<uptr>(&where), 0);
        const auto first = Calls();
        ASSERT_EQ(first.size(), 1u);
        // The upload's size is 37 bytes plus 5 per item: one item gives 42. With the second item
        // below it is 47.
        EXPECT_EQ(first[0], "upload Hero ab " + std::to_string(37 + 5 * 1));
        FrameBroadcast(MS_UI_VALUES_98, reinterpret_cast<uptr>(&where), 0);
        // Identical content is not sent again; the frame compares with what it last uploaded.
        EXPECT_TRUE(Calls().empty());
        g_uiGame.items[1] = 2;
        g_uiGame.items[3] = 501;
        FrameBroadcast(MS_UI_VALUES_98, reinterpret_cast<uptr>(&where), 0);
        EXPECT_EQ(Calls(), std::vector<std::string>{"upload Hero ab " + std::to_string(37 + 5 * 2)});
        // An unknown item is refused with its line: nothing goes up.
        g_uiGame.items[3] = 502;
        g_uiGame.itemsKnown = false;
        // The item was changed to 502 first. With unchanged items nothing would go up anyway, and
        // the refusal would prove nothing.
        FrameBroadcast(MS_UI_VALUES_98, reinterpret_cast<uptr>(&where), 0);
        EXPECT_TRUE(Calls().empty());
    });
}

TEST_F(UiGameTest, EnteringWithASummaryFollowsItsGuildKeyOrLastMap) {
    Open();
    CharSummary s = {};
    CharSummaryInit(&s, 0);
    s.appearance = 0x10;
    s.lastMap = 120;
    Array<u8> bytes(256);
    CharSummaryWrite(&s, &bytes);
    CharPlayRecord r = {};
    // 10 bytes are "Hero" with its terminator: 5 characters of 2 bytes.
    std::memcpy(r.name, u"Hero", 10);
    r.summaryLength = bytes.Count();
    // Guards the copy below: a summary longer than the record's buffer would write past it.
    ASSERT_LE(r.summaryLength, sizeof r.summary);
    std::memcpy(r.summary, bytes.Data(), bytes.Count());
    InTask([&] {
        g_uiGame.inGame = true;  // one game message shows the request
        Notify(UI_GAME_CHILD_PREGAME, 12, reinterpret_cast<uptr>(&r));
        EXPECT_EQ(UiGameLastTravel()->kind, 1u);
        EXPECT_EQ(UiGameLastTravel()->mapId, 120u);
        EXPECT_EQ(UiGameNarrow(MsCliGetCharacterName()), "Hero");
    });
    // The last map is still 120, so the result below shows that the guild key wins over it. The
    // summary has to be written out again, because the record carries its bytes and not the
    // structure.
    std::memset(s.guildKey, 7, sizeof s.guildKey);
    bytes.Clear();
    CharSummaryWrite(&s, &bytes);
    r.summaryLength = bytes.Count();
    ASSERT_LE(r.summaryLength, sizeof r.summary);
    std::memcpy(r.summary, bytes.Data(), bytes.Count());
    InTask([&] {
        Notify(UI_GAME_CHILD_PREGAME, 12, reinterpret_cast<uptr>(&r));
        EXPECT_EQ(UiGameLastTravel()->kind, 0u);
        EXPECT_EQ(UiGameLastTravel()->target[0], 7u);
    });
}

TEST_F(UiGameTest, LoginStoresTheTerritoryAndOffersTheReconnect) {
    Open();
    InTask([this] {
        GcLoginRecord login = {};
        std::memcpy(login.account, u"a@b.c", 12);
        login.accountRecord[0] = 9;
        login.characterRecord[0] = 4;
        g_uiGame.homeTerritory = 3;
        g_uiGame.reconnectMatches = true;
        PrSetFlag(37, 1);
        Notify(UI_GAME_CHILD_PREGAME, 11, reinterpret_cast<uptr>(&login));
        // Kept in a variable because reading the list empties it. The exact check after the
        // reconnect answer then sees only that answer's calls.
        const auto calls = Calls();
        EXPECT_TRUE(Has(calls, "guild reset"));
        EXPECT_EQ(PrGetNumber(21), 3u);
        // The home territory 3 is both stored as number 21 and installed.
        EXPECT_EQ(g_uiGame.installed, 3);
        EXPECT_EQ(UiGameNarrow(MsCliGetLoginName()), "a@b.c");
        // The login's character record becomes the current character id, and its account record
        // becomes the context's account key.
        EXPECT_EQ(MsCliGetCharacterId()[0], 4u);
        EXPECT_EQ(UiContextGet()->accountKey[0], 9u);
        EXPECT_NE(Child(UI_GAME_CHILD_RECONNECT_LOGIN), 0u);
        EXPECT_NE(Child(UI_GAME_CHILD_SKILL_TEXT_OFFER), 0u);
        // back() on an empty list is undefined, so the test must stop here if nothing was heard.
        ASSERT_FALSE(g_uiGame.pregameHeard.empty());
        // The pre-game frame receives the login record's own address, printed here as a number.
        EXPECT_EQ(g_uiGame.pregameHeard.back(), "74 " + std::to_string(reinterpret_cast<uptr>(&login)));
        // Its Yes copies the current character and resumes; No forgets the record.
        Notify(UI_GAME_CHILD_RECONNECT_LOGIN, 7);
        EXPECT_EQ(Child(UI_GAME_CHILD_RECONNECT_LOGIN), 0u);
        EXPECT_EQ(Calls(), std::vector<std::string>{"delete record"});
    });
}

TEST_F(UiGameTest, ResetMapBeatsTheSummaryAndLosesToARecordTarget) {
    Open();
    CharSummary summary = {};
    CharSummaryInit(&summary, 0);
    summary.appearance = 0x10;
    summary.lastMap = 120;
    Array<u8> bytes(256);
    CharSummaryWrite(&summary, &bytes);
    OsCmdSetLineForTest(u"Qz.exe -resetmap");
    // The line must be set before it is parsed, or the switch is not seen.
    ParamParse();
    UiGameDestination d = {};
    d.summaryLength = bytes.Count();
    // The destination only points at the bytes, so the array must live until the last choice in
    // this test.
    d.summary = bytes.Data();
    g_uiGame.inGame = true;
    UiGameChooseDestination(game, 877, &d);
    EXPECT_EQ(UiGameLastTravel()->kind, 1u);
    // Map 0 although the summary names 120: the switch leaves the choice to the server.
    EXPECT_EQ(UiGameLastTravel()->mapId, 0u);
    std::memset(d.target, 3, sizeof d.target);
    UiGameChooseDestination(game, 877, &d);
    EXPECT_EQ(UiGameLastTravel()->kind, 0u);
    // Takes the switch away again, since the cases below must run without it.
    OsCmdSetLineForTest(nullptr);
    ParamResetForTest();

    // Without the switch the start map of slot 49 beats the summary; 0 and 877 name none.
    std::memset(d.target, 0, sizeof d.target);
    const struct {
        u32 slot;
        u32 map;
    } cases[] = {{130, 130}, {0, 120}, {877, 120}};
    // The target is zero and the summary is still there, so slot 130 gives map 130, while slots 0
    // and 877 fall through to the summary's 120.
    for (const auto& c : cases) {
        ParamSetNumber(PARAM_NUMBER_LAST, c.slot);
        UiGameChooseDestination(game, 877, &d);
        EXPECT_EQ(UiGameLastTravel()->kind, 1u) << c.slot;
        EXPECT_EQ(UiGameLastTravel()->mapId, c.map) << c.slot;
    }
    // ... and loses to the switch.
    ParamSetNumber(PARAM_NUMBER_LAST, 130);
    OsCmdSetLineForTest(u"Qz.exe -resetmap");
    ParamParse();
    UiGameChooseDestination(game, 877, &d);
    // Both the slot (130) and the summary (120) name a map, and the switch still gives 0.
    EXPECT_EQ(UiGameLastTravel()->mapId, 0u);
    OsCmdSetLineForTest(nullptr);
    ParamResetForTest();
}

TEST(UiGameLeastTest, StartCameraLooksAtThePointAlongTheFacing) {
    const float point[3] = {100, 200, -50};
    float eye[3];
    float at[3];
    // Angle 0 faces along +x, so the eye sits at a smaller x than the target and at the same y.
    GmApiCameraForPoint(point, 0, eye, at);
    // The camera's own placement: over the ground at the point (its height is the terrain's).
    EXPECT_EQ(std::vector<float>(at, at + 2), std::vector<float>(point, point + 2));
    EXPECT_LT(eye[0], at[0]);  // behind along +x
    EXPECT_FLOAT_EQ(eye[1], at[1]);
    EXPECT_LT(eye[2], at[2]);  // above: z points down
}

TEST(UiGameLeastTest, SkillImageCacheTrimsAndDiesWithItsLastReference) {
    // This test has no fixture, so the exact counts need a cache that nobody else holds a
    // reference to.
    GmApiSkillImageCacheAcquire();
    for (u32 id = 1; id <= 5; ++id) GmApiSkillImageCacheLookup(id);
    GmApiSkillImageCacheTrim(3);
    // Five lookups fill five images, and the trim to 3 drops two of them.
    EXPECT_EQ(GmViewShellRecordForTest().cacheImages, 3u);
    GmApiSkillImageCacheRelease();
    EXPECT_EQ(GmViewShellRecordForTest().cacheImages, 0u);
    // A lookup needs a live reference, and the only one was just released. The death check runs
    // the call in a child process, so the test run goes on.
    EXPECT_DEATH(GmApiSkillImageCacheLookup(1), "");
}

}  // namespace
