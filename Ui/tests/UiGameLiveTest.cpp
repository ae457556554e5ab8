// The Game frame over the landed session against the local test peer on 127.0.0.1: travel requests
// read at the authentication and game servers, the download modes through the real front end, the
// districts from the mission module's own values, lost and failed connections with their boxes' texts,
// and the character summary's upload.
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Array.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Client/UiMsgIds.h"
#include "Client/tests/CliTestFixture.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Net/FileClient/FcInternal.h"
#include "Net/Session/GcAuth.h"
#include "Net/Session/tests/GcTestArchive.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Os/tests/InTestHome.h"
#include "Os/tests/PrTestServices.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/CharSelect/UiChSummary.h"
#include "Ui/UiApi.h"
#include "Ui/UiGame.h"
#include "Ui/UiMsgIds.h"
#include "Ui/tests/UiGameTestSupport.h"

namespace {

// A time step's record as the frame system sends it (smoothed and raw seconds).
constexpr float UI_LIVE_STEP[2] = {0.016f, 0.016f};

using clitest::Heard;

// The first map of the constant table with this type.
u32 UiLiveMapOfType(u32 type) {
    for (u32 id = 0; id < MS_MAP_COUNT; ++id)
        if (ConstMissionGet(id)->mapType == type) return id;
    ADD_FAILURE() << "no map of type " << type;
    return 0;
}

// The file client's server side: the modes it was set to.
std::vector<u32> g_uiLiveModes;
const FcServerOps kUiLiveServerOps = {
    [](u32) {},
    [] {},
    [] { return 0u; },
    [](u32, const FcRequestEntry*) {},
    [](u32) {},
    [] {},
    [] {},
    [](u32 mode) { g_uiLiveModes.push_back(mode); },
    [](u32* a, u32* b, u32* c) { *a = *b = *c = 0; },
};

// The summary's items: the player's composite stood in for (the upload itself is the session's).
u32 g_uiLiveItems[17];
bool g_uiLiveHasComposite = false;

class UiGameLiveTest : public clitest::CliFixture {
protected:
    void RegisterModule() override { CliRegisterModules(); }
    void MirrorModule() override { clitest::MirrorTablesOnce(PartyCliSendTable, PartyCliRecvTable); }
    std::map<u32, u32> PayloadWords() override {
        return {{MS_UI_CONNECTING, 3}, {MS_UI_TRAVEL_RESULT, 8}, {MS_UI_DISCONNECTED, 1}};
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(archive.Open());
        InTestInit();  // the game view asks the installation's territory
        PrTestInstall();
        PrStartup();
        g_uiLiveModes.clear();
        FcSetServerOpsForTest(&kUiLiveServerOps);
        // The slots the mission module's teardown reaches.
        AcctCliRegisterSlot();
        CharCliRegisterSlot();
        ParamSetFlag(PARAM_OLDAUTH, 1);  // no portal library
        GcResetForTest();
        GcAuthResetCachesForTest();
        ASSERT_TRUE(auth.Start());
        clitest::g_authPort = auth.Port();
        clitest::g_fullSession = true;
        clitest::CliFixture::SetUp();
        auth.gamePort = server.Port();
        ASSERT_TRUE(RunUntil([] { return GcIsAuthConnected(); }));
        InTask([] {
            UiContextCreate();
            TextSetFileSource([](u32) {}, 1024);
            // The pre-game frame notes what it is told; everything else is the landed modules.
            UiGameSetPregameProcForTest(UiGamePregameStandIn);
        });
        g_uiGame = UiGameStandIns{};
    }

    void TearDown() override {
        InTask([this] {
            if (FrameIsValid(game)) FrameDestroy(game);
            UiGameSetServicesForTest(nullptr);
            UiGameSetPregameProcForTest(nullptr);
            UiContextDestroy();
            UiGameResetForTest();
        });
        clitest::CliFixture::TearDown();
        clitest::g_fullSession = false;
        GcResetForTest();
        ParamSetFlag(PARAM_OLDAUTH, 0);
        ParamResetForTest();
        FcSetServerOpsForTest(nullptr);
        PrSetServices(nullptr);
        auth.Stop();
        archive.Close();
    }

    // Creates the Game frame; `settle` applies its first download mode.
    void Open(bool settle = true) {
        InTask([this] { game = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 2, UiGameProc, 0, u"Game"); });
        if (settle) {
            TimeStep();
            TimeStep();
        }
    }
    static void TimeStep() {
        InTask([] { FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(UI_LIVE_STEP), 0); });
    }
    u32 Child(u32 id) const {
        u32 out = 0;
        InTask([&] {
            const u32 child = FrameGetChild(game, id);
            out = child && !FrameIsClosing(child) ? child : 0;
        });
        return out;
    }
    void Notify(u32 child, u32 code, uptr arg = 0) const {
        const u32 c = Child(child);
        InTask([&] { FrameNotifyParent(c, code, arg, 0); });
    }
    bool Enabled(u32 child) const {
        bool on = false;
        const u32 c = Child(child);
        InTask([&] { on = FrameIsEnabled(c); });
        return on;
    }
    // The coded text of the box under this child id: its message view's source.
    std::u16string BoxText(u32 child) const {
        std::u16string text;
        const u32 c = Child(child);
        InTask([&] {
            const u32 view = FrameGetChild(FrameGetChild(c, 0), 1);
            Array<char16_t> source;
            CtlTextMlGetSourceText(view, &source);
            for (u32 i = 0; i < source.Count() && source[i]; ++i) text.push_back(source[i]);
        });
        return text;
    }
    // The game connection up after the mission module's own connect.
    void WaitConnected(u32 count) {
        ASSERT_TRUE(RunUntil([count] { return CountEvents(GC_EVENT_GAME_CONNECTED) >= count; }, 10000, 50));
        ASSERT_TRUE(RunUntil([] { return GcGetGameConnection() && MsgConnGetState(GcGetGameConnection()) == 2; }));
        answered = server.CountOf(10);
    }
    static bool InGame() {
        bool in = false;
        InTask([&] { in = MsCliIsInGame(); });
        return in;
    }
    // Travels to the town through the mission module: request, connect, arrival.
    void EnterTown() {
        UiTravelRequest r;
        InTask([&] {
            UiTravelRequestSetMapEx(&r, town, 3, 1, 0);
            UiGameStartTravel(game, &r, 1);
        });
        WaitConnected(1);
        ASSERT_TRUE(RunUntil([this] { return Child(UI_GAME_CHILD_TRAVEL_WAIT) == 0; }));
        Deliver({408, 3, town, 0, 2, 9, 0});
        ASSERT_TRUE(InGame());
    }

    GcTestArchive archive{"uigamelive"};
    LocalAuthServer auth;
    u32 game = 0;
    const u32 town = UiLiveMapOfType(2);
};

TEST_F(UiGameLiveTest, DownloadModeOneAppliesThroughTheFrontEndOnTheSecondTimeStep) {
    // One task turn: the frame loop steps time between turns of its own.
    InTask([this] {
        const size_t files = clitest::g_files.size();
        game = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 2, UiGameProc, 0, u"Game");
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(UI_LIVE_STEP), 0);
        EXPECT_EQ(DnGetStage(), 0u);
        EXPECT_TRUE(g_uiLiveModes.empty());
        EXPECT_EQ(clitest::g_files.size(), files);
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(UI_LIVE_STEP), 0);
        EXPECT_EQ(DnGetStage(), 1u);
        // 0x40000002: the store may defer, the server side not in download mode.
        EXPECT_EQ(g_uiLiveModes, std::vector<u32>{0});
        // The background manifests: requested from the file client at once.
        EXPECT_GT(clitest::g_files.size(), files);
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(UI_LIVE_STEP), 0);
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(UI_LIVE_STEP), 0);
        EXPECT_EQ(g_uiLiveModes.size(), 1u);

        // A connect announced: mode 3 (word 1) on its second step.
        const u32 words[3] = {55, 0, 1};
        FrameBroadcast(MS_UI_CONNECTING, reinterpret_cast<uptr>(words), 0);
        EXPECT_NE(FrameGetChild(game, UI_GAME_CHILD_LOADING), 0u);
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(UI_LIVE_STEP), 0);
        EXPECT_EQ(g_uiLiveModes.size(), 1u);
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(UI_LIVE_STEP), 0);
        EXPECT_EQ(DnGetStage(), 3u);
        EXPECT_EQ(g_uiLiveModes, (std::vector<u32>{0, 0}));
    });
}

TEST_F(UiGameLiveTest, TravelOutsideAMapRedirectsThroughTheAuthenticationServer) {
    Open();
    auth.answerRequests = false;
    InTask([&] {
        UiTravelRequest r;
        UiTravelRequestSetMapEx(&r, town, 3, 9, 2);
        UiGameStartTravel(game, &r, 1);
    });
    EXPECT_NE(Child(UI_GAME_CHILD_TRAVEL_WAIT), 0u);
    EXPECT_FALSE(Enabled(UI_GAME_CHILD_PREGAME));
    ASSERT_TRUE(auth.WaitForMessage(41, 1, 5000, [] { RunTask(1); }));
    LocalPeerMessage c41;
    ASSERT_TRUE(auth.Last(41, &c41));
    // {server kind, map, district, territory, ..., language}: a town asks for kind 1.
    EXPECT_EQ(c41.U32(1), 1u);
    EXPECT_EQ(c41.U32(2), town);
    EXPECT_EQ(c41.U32(3), 3u);
    EXPECT_EQ(c41.U32(4), 2u);
    EXPECT_EQ(c41.U32(5), 9u);
    // Cancelling the wait gives the screens back.
    Notify(UI_GAME_CHILD_TRAVEL_WAIT, 7);
    EXPECT_EQ(Child(UI_GAME_CHILD_TRAVEL_WAIT), 0u);
    EXPECT_TRUE(Enabled(UI_GAME_CHILD_PREGAME));

    // The default destination: server kind 1, map 0, the territory kept, district 0, language -1.
    auth.answerRequests = true;
    InTask([] { FrameBroadcast(UI_MSG_TRAVEL_DEFAULT, 0, 0); });
    EXPECT_NE(Child(UI_GAME_CHILD_TRAVEL_WAIT), 0u);
    ASSERT_TRUE(auth.WaitForMessage(41, 2, 5000, [] { RunTask(1); }));
    ASSERT_TRUE(auth.Last(41, &c41));
    EXPECT_EQ(c41.U32(1), 1u);
    EXPECT_EQ(c41.U32(2), 0u);
    EXPECT_EQ(c41.U32(3), 0u);
    i32 kept = 0;
    InTask([&] { kept = GcGetTerritory(); });
    EXPECT_EQ(c41.U32(4), u32(kept));  // -3: the session's own territory
    EXPECT_EQ(c41.U32(5), u32(-1));
    // The server's answer connects; the travel result closes the wait.
    WaitConnected(1);
    ASSERT_TRUE(RunUntil([this] { return Child(UI_GAME_CHILD_TRAVEL_WAIT) == 0; }));
    EXPECT_FALSE(HeardOf(MS_UI_CONNECTING).empty());
}

TEST_F(UiGameLiveTest, TravelInAMapIsOneGameMessageAtTheGameServer) {
    Open();
    EnterTown();
    const u32 before180 = server.CountOf(180), before181 = server.CountOf(181), before182 = server.CountOf(182);
    InTask([this] {
        UiTravelRequest r;
        UiTravelRequestSetMapEx(&r, 55, 3, 9, 2);
        UiGameStartTravel(game, &r, 1);
        UiTravelRequestSetMapEx(&r, 56, 3, 0x109, 2);
        UiGameStartTravel(game, &r, 1);
        UiTravelRequestSetTarget(&r, reinterpret_cast<const u8*>("0123456789abcdef"));
        UiGameStartTravel(game, &r, 0);
        UiTravelRequestSetDefault(&r);
        UiGameStartTravel(game, &r, 1);
        UiTravelRequestInit(&r);
        UiGameStartTravel(game, &r, 1);
    });
    EXPECT_EQ(Child(UI_GAME_CHILD_TRAVEL_WAIT), 0u);
    ASSERT_TRUE(server.WaitForMessage(182, before182 + 1, 5000, [] { RunTask(1); }));
    const std::vector<LocalPeerMessage> all = server.Messages();
    std::vector<std::vector<u32>> m181;
    for (const LocalPeerMessage& m : all)
        if (m.code == 181) m181.push_back({m.U32(0), m.U32(1), m.U32(2), m.U32(3), m.U32(4)});
    ASSERT_EQ(m181.size(), before181 + 2);
    // {map, territory, district, language, flag}; language 0x109 goes as its low byte.
    EXPECT_EQ(m181[before181], (std::vector<u32>{55, 2, 3, 9, 1}));
    EXPECT_EQ(m181[before181 + 1], (std::vector<u32>{56, 2, 3, 9, 1}));
    LocalPeerMessage m;
    EXPECT_EQ(server.CountOf(180), before180 + 1);
    ASSERT_TRUE(server.Last(180, &m));
    const std::string target = "0123456789abcdef";
    EXPECT_EQ(m.Bytes(0), std::vector<u8>(target.begin(), target.end()));
    EXPECT_EQ(m.U32(1), 0u);
    ASSERT_TRUE(server.Last(182, &m));
    EXPECT_EQ(m.U32(0), 1u);
    // Kind 3 sent nothing: still one 182 and no wait.
    RunTask();
    EXPECT_EQ(server.CountOf(182), before182 + 1);
    EXPECT_EQ(UiGameLastTravel()->kind, 3u);
}

TEST_F(UiGameLiveTest, ArrivalStoresTheDistrictFromTheMissionModule) {
    Open();
    InTask([] {
        for (u32 id = 3; id <= 6; ++id) PrSetNumber(id, 99);
    });
    EnterTown();
    i32 territory = 0;
    InTask([&] {
        territory = GcGetTerritory();
        FrameBroadcast(UI_MSG_AGENT_INIT_REPORTING, 0, 0);  // no loading screen: logged, goes on
    });
    EXPECT_NE(Child(UI_GAME_CHILD_VIEW), 0u);
    InTask([&] {
        EXPECT_EQ(PrGetNumber(3), 9u);
        EXPECT_EQ(PrGetNumber(4), u32(territory));
        if (territory != -2) {
            EXPECT_EQ(PrGetNumber(5), 9u);
            EXPECT_EQ(PrGetNumber(6), u32(territory));
        }
    });
}

TEST_F(UiGameLiveTest, ALostConnectionOffersTheReconnectOrEndsAtTheLoginWithItsBox) {
    Open();
    EnterTown();
    // The server closes: reason 7, and no reconnect record names the character here.
    server.Close();
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_NOTICE_GAME_CLOSED) == 1; }));
    RunTask();
    EXPECT_EQ(HeardOf(MS_UI_DISCONNECTED), (std::vector<Heard>{{MS_UI_DISCONNECTED, false, {7}}}));
    EXPECT_EQ(Child(UI_GAME_CHILD_VIEW), 0u);
    EXPECT_EQ(Child(UI_GAME_CHILD_RECONNECT_LOST), 0u);
    // Back at character selection: the pre-game frame made without an account, and a box for 7.
    EXPECT_NE(Child(UI_GAME_CHILD_PREGAME), 0u);
    ASSERT_NE(Child(UI_GAME_CHILD_ERROR_LOST), 0u);

    // Reason 3 after a leave to the login: the session reset, the login, box 17 for event 31.
    InTask([&] {
        GcCharacterEntry e{};
        std::memcpy(e.name, u"Hero", 10);
        *GcFindCharacter(e.name, true) = e;
        const UiLeaveGameMsg leave = {1, 0};
        FrameBroadcast(UI_MSG_LEAVE_GAME, reinterpret_cast<uptr>(&leave), 0);
        g_uiGame.pregameParams.clear();
        const u32 reason = 3;
        FrameBroadcast(MS_UI_DISCONNECTED, reinterpret_cast<uptr>(&reason), 0);
        GcCharacterEntry out{};
        EXPECT_FALSE(GcGetCharacterEntry(0, &out));  // the list went with the session
    });
    ASSERT_EQ(g_uiGame.pregameParams.size(), 1u);
    EXPECT_NE(g_uiGame.pregameParams[0], 0u);  // the login: with the account name
    EXPECT_EQ(UiGameFlagsForTest(), 0u);
    std::u16string expected;
    InTask([&] {
        expected = TextMakeArgs(1240, TEXT_ARG_CODED1, TextMake(1262), TEXT_ARG_STR2, u"003", TEXT_ARG_END);
    });
    EXPECT_EQ(BoxText(UI_GAME_CHILD_ERROR_LOST), expected);
}

TEST_F(UiGameLiveTest, AConnectionLostInATownOffersTheReconnectForTheRecordedCharacter) {
    Open();
    const u8 id[16] = {0xC0, 0xC1};
    InTask([&] {
        MsCliSetCharacterId(id);
        MsCliSetCharacterName(u"Hero");
    });
    EnterTown();
    Deliver({397});  // the town's reconnect record is written
    server.Close();
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_NOTICE_GAME_CLOSED) == 1; }));
    RunTask();
    EXPECT_EQ(HeardOf(MS_UI_DISCONNECTED), (std::vector<Heard>{{MS_UI_DISCONNECTED, false, {7}}}));
    // Child 9 without the countdown, text 47342; no box, no other screen.
    const u32 dialog = Child(UI_GAME_CHILD_RECONNECT_LOST);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(Child(UI_GAME_CHILD_ERROR_LOST), 0u);
    EXPECT_EQ(Child(UI_GAME_CHILD_PREGAME), 0u);
    std::u16string shown, expected;
    InTask([&] {
        Array<char16_t> source;
        CtlTextMlGetSourceText(FrameGetChild(dialog, UI_RECONNECT_MESSAGE), &source);
        for (u32 i = 0; i < source.Count() && source[i]; ++i) shown.push_back(source[i]);
        expected = TextMake(47342);
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, UI_RECONNECT_YES)));
    });
    EXPECT_EQ(shown, expected);
}

TEST_F(UiGameLiveTest, AFailedMapConnectShowsItsCodeAndRetries) {
    Open();
    // The server's refusal names no address; the value word is the request's district: 1290 with
    // one, 1289 without; "019" goes behind.
    const struct {
        u32 district;
        u32 text;
    } cases[] = {{3, 1290}, {0, 1289}};
    u32 requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.district);
        auth.FailNext(41, 19);
        InTask([&] {
            if (const u32 box = FrameGetChild(game, UI_GAME_CHILD_ERROR_CONNECT)) FrameDestroy(box);
            UiTravelRequest r;
            UiTravelRequestSetMapEx(&r, town, c.district, 9, 2);
            UiGameStartTravel(game, &r, 1);
        });
        ASSERT_TRUE(auth.WaitForMessage(41, ++requests, 5000, [] { RunTask(1); }));
        ASSERT_TRUE(RunUntil([this] { return Child(UI_GAME_CHILD_ERROR_CONNECT) != 0; }));
        EXPECT_EQ(HeardOf(MS_UI_TRAVEL_RESULT).back().words[0], 19u);
        EXPECT_EQ(Child(UI_GAME_CHILD_TRAVEL_WAIT), 0u);
        std::u16string expected;
        InTask([&] {
            expected =
                TextMakeArgs(1240, TEXT_ARG_CODED1, TextMake(c.text), TEXT_ARG_STR2, u"019", TEXT_ARG_END);
        });
        EXPECT_EQ(BoxText(UI_GAME_CHILD_ERROR_CONNECT), expected);
    }
    // Its retry waits again and repeats the request at the server, which now answers.
    Notify(UI_GAME_CHILD_ERROR_CONNECT, 7);
    EXPECT_NE(Child(UI_GAME_CHILD_TRAVEL_WAIT), 0u);
    ASSERT_TRUE(auth.WaitForMessage(41, requests + 1, 5000, [] { RunTask(1); }));
    WaitConnected(1);
}

TEST_F(UiGameLiveTest, TheSummaryGoesUpOnLeavingOnlyWhenItChanged) {
    // The player's composite is the one stand-in: its visible items.
    static UiGameServices services = *UiGameGetServices();
    services.visibleItems = [](u32* list) -> u32 {
        std::memcpy(list, g_uiLiveItems, sizeof g_uiLiveItems);
        return g_uiLiveHasComposite ? 1 : 0;
    };
    services.itemKnown = [](u32) { return true; };
    InTask([] { UiGameSetServicesForTest(&services); });
    std::memset(g_uiLiveItems, 0, sizeof g_uiLiveItems);
    g_uiLiveHasComposite = true;
    g_uiLiveItems[1] = 1;
    g_uiLiveItems[2] = 500;
    Open();
    const u8 value[16] = {0xAB, 1, 2};
    InTask([&] {
        MsCliSetCharacterId(value);
        MsCliSetCharacterName(u"Hero");
    });
    auto leave = [] {
        InTask([] {
            const MsCliValues where = {{55, 0, 7}};
            FrameBroadcast(MS_UI_VALUES_98, reinterpret_cast<uptr>(&where), 0);
        });
        RunTask();
    };
    const u32 before = auth.CountOf(9);
    leave();
    ASSERT_TRUE(auth.WaitForMessage(9, before + 1, 5000, [] { RunTask(1); }));
    LocalPeerMessage c9;
    ASSERT_TRUE(auth.Last(9, &c9));
    // The name and the bytes travel; the 16-byte value stays with the request.
    EXPECT_EQ(c9.Text(1), u"Hero");
    const std::vector<u8> summary = c9.Bytes(2);
    EXPECT_EQ(summary.size(), 37u + 5 * 1);
    CharSummary read{};
    ASSERT_TRUE(CharSummaryRead(&read, u32(summary.size()), summary.data(), nullptr));
    EXPECT_EQ(read.itemCount, 1u);
    EXPECT_EQ(read.items[0].itemId, 500u);
    // The same values again: nothing goes up.
    leave();
    RunTask();
    EXPECT_EQ(auth.CountOf(9), before + 1);
    // Another item: 37 + 5 x 2 bytes.
    g_uiLiveItems[1] = 2;
    g_uiLiveItems[3] = 501;
    leave();
    ASSERT_TRUE(auth.WaitForMessage(9, before + 2, 5000, [] { RunTask(1); }));
    ASSERT_TRUE(auth.Last(9, &c9));
    EXPECT_EQ(c9.Bytes(2).size(), 37u + 5 * 2);
}

}  // namespace
