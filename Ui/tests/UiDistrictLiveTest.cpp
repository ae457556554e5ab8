// District counts over the landed session against the local test peer on 127.0.0.1: what goes out
// as C11, what the answers (S26, or S3 with a failure) change, and what expires, with the counts'
// own clock injected.
#include <string>
#include <vector>

#include "Client/Mission/MsCliApi.h"
#include "Client/tests/CliTestFixture.h"
#include "Ui/tests/UiLiveAuthFixture.h"
#include "Net/Session/tests/GcTestArchive.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Os/tests/PrTestServices.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"
#include "Ui/UiMsgIds.h"

namespace {

using clitest::Heard;

u32 g_dlNow = 0;
u32 DlNow() {
    return g_dlNow;
}

// Two maps of the constant table whose server kinds differ (a town and the first other map).
u32 DlMapOfType(u32 type, bool equal) {
    for (u32 id = 0; id < MS_MAP_COUNT; ++id)
        if ((ConstMissionGet(id)->mapType == type) == equal) return id;
    ADD_FAILURE() << "no such map";
    return 0;
}

class UiDistrictLiveTest : public UiLiveAuthFixture {
protected:
    UiDistrictLiveTest() : UiLiveAuthFixture("uidistrictlive") {}
    std::map<u32, u32> PayloadWords() override { return {{UI_MSG_DISTRICT_COUNTS, 2}}; }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartLiveSession());
        g_dlNow = 1'000'000;
        UiDistrictCountsSetServicesForTest(nullptr);
        UiDistrictCountsSetClockForTest(DlNow);
        InTask([] {
            UiContextCreate();
            TextSetFileSource([](u32) {}, 1024);
        });
        // Logged in once: a later login takes the kept credentials.
        const std::u16string name = auth.account.name, password = auth.account.password;
        InTask([&] { GcLogin(name.c_str(), password.c_str(), nullptr, nullptr, false); });
        ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_LOGIN) >= 1; }));
        auth.ClearMessages();
        clitest::g_heard.clear();
    }

    void TearDown() override {
        InTask([] { UiContextDestroy(); });
        UiDistrictCountsSetClockForTest(nullptr);
        StopLiveSession();
    }

    static void Request(u32 map, i32 territory) {
        InTask([=] { UiDistrictCountsRequest(map, territory); });
    }
    // Runs the task until the session posted this many district answers (event 27).
    static void WaitAnswers(u32 count) {
        ASSERT_TRUE(RunUntil([count] { return CountEvents(GC_EVENT_DISTRICT_COUNTS) >= count; }));
    }
    static u32 State(u32 map, i32 territory) {
        u32 state = 0;
        InTask([&] { state = UiDistrictCountsState(map, territory); });
        return state;
    }
    static u32 Count(u32 map, i32 territory, u32 language) {
        u32 count = 0;
        InTask([&] { count = UiDistrictCountsGet(map, territory, language); });
        return count;
    }
    std::vector<Heard> Broadcasts() const { return HeardOf(UI_MSG_DISTRICT_COUNTS); }
    static Heard Broadcast(u32 map, i32 territory) { return {UI_MSG_DISTRICT_COUNTS, false, {map, u32(territory)}}; }
    static u32 Kind(u32 map) { return MsCliGetServerKind(map, MsCliTownFlag(map)); }
    // The newest C11's {server kind, map, territory}.
    std::vector<u32> LastAsked() {
        LocalPeerMessage c11;
        if (!auth.Last(11, &c11)) return {};
        return {c11.U32(1), c11.U32(2), c11.U32(3)};
    }
    // Lets the session run a while: nothing more goes out meanwhile.
    static void Settle() {
        for (int i = 0; i < 30; ++i) RunTask(1);
    }

    const u32 town = DlMapOfType(2, true);
    const u32 other = DlMapOfType(2, false);
};

TEST_F(UiDistrictLiveTest, ARequestMakesTheEntryAndAsksForTheMapsServerKind) {
    Request(town, 2);
    EXPECT_EQ(State(town, 2), u32(UI_DISTRICT_COUNTS_STALE));  // made, not answered
    ASSERT_TRUE(auth.WaitForMessage(11, 1, 5000, [] { RunTask(1); }));
    EXPECT_EQ(LastAsked(), (std::vector<u32>{Kind(town), town, 2}));
    Request(other, -3);
    ASSERT_TRUE(auth.WaitForMessage(11, 2, 5000, [] { RunTask(1); }));
    EXPECT_EQ(LastAsked(), (std::vector<u32>{Kind(other), other, u32(-3)}));
    EXPECT_NE(Kind(town), Kind(other));
    // The peer's S26: district 0 has 5, district 1 has 7 (a district past the table only counts in
    // the total).
    WaitAnswers(2);
    EXPECT_EQ(Count(town, 2, 0), 5u);
    EXPECT_EQ(Count(town, 2, 1), 7u);
    EXPECT_EQ(Count(town, 2, 2), 0u);
    EXPECT_EQ(State(town, 2), u32(UI_DISTRICT_COUNTS_FRESH));
    EXPECT_EQ(State(other, -3), u32(UI_DISTRICT_COUNTS_FRESH));
    EXPECT_EQ(Broadcasts(), (std::vector<Heard>{Broadcast(town, 2), Broadcast(other, -3)}));
    EXPECT_EQ(auth.CountOf(11), 2u);
    EXPECT_EQ(auth.CountOf(4), 0u);  // connected: no login
}

TEST_F(UiDistrictLiveTest, NotConnectedLogsInWithTheKeptCredentialsFirst) {
    ASSERT_TRUE(auth.Close());
    ASSERT_TRUE(RunUntil([] { return !GcIsAuthConnected(); }));
    const u32 logins = CountEvents(GC_EVENT_LOGIN);
    Request(town, 2);
    ASSERT_TRUE(auth.WaitForMessage(11, 1, 5000, [] { RunTask(1); }));
    std::vector<u32> codes;
    for (const LocalPeerMessage& m : auth.Messages())
        if (m.code == 4 || m.code == 11) codes.push_back(m.code);
    EXPECT_EQ(codes, (std::vector<u32>{4, 11}));
    LocalPeerMessage c4;
    ASSERT_TRUE(auth.Last(4, &c4));
    EXPECT_EQ(c4.connection, 2u);  // on the new connection
    EXPECT_EQ(c4.Text(3), u"tester@example.invalid");  // the account kept from the first login
    WaitAnswers(1);
    EXPECT_GT(CountEvents(GC_EVENT_LOGIN), logins);
    EXPECT_EQ(Broadcasts(), (std::vector<Heard>{Broadcast(town, 2)}));
    EXPECT_EQ(Count(town, 2, 1), 7u);
}

TEST_F(UiDistrictLiveTest, AnAnswerHoldsForThirtySecondsAndEachBroadcastsOnce) {
    // The answer's own counts, scripted: {district, count} pairs.
    auth.SetHook([](LocalPeerServer& server, const LocalPeerMessage& m) {
        if (m.code != 11) return false;
        server.Send({26, m.U32(0), 2, 3, 40, 10, 200});
        return true;
    });
    Request(town, 1);
    WaitAnswers(1);
    EXPECT_EQ(Count(town, 1, 3), 40u);
    EXPECT_EQ(Count(town, 1, 10), 200u);
    EXPECT_EQ(Broadcasts().size(), 1u);

    g_dlNow += 10'000;
    Request(town, 1);
    Settle();
    EXPECT_EQ(auth.CountOf(11), 1u);
    EXPECT_EQ(State(town, 1), u32(UI_DISTRICT_COUNTS_FRESH));

    g_dlNow += 21'000;  // 31 s after the answer
    EXPECT_EQ(State(town, 1), u32(UI_DISTRICT_COUNTS_STALE));
    Request(town, 1);
    ASSERT_TRUE(auth.WaitForMessage(11, 2, 5000, [] { RunTask(1); }));
    EXPECT_EQ(LastAsked(), (std::vector<u32>{Kind(town), town, 1}));
    WaitAnswers(2);
    Settle();
    EXPECT_EQ(Broadcasts(), (std::vector<Heard>{Broadcast(town, 1), Broadcast(town, 1)}));
}

TEST_F(UiDistrictLiveTest, AnAnswerForAPairNoLongerKeptOrNeverAskedIsDropped) {
    // Asked, then forgotten before the answer arrives (the counts cleared).
    auth.answerRequests = false;
    Request(town, 2);
    ASSERT_TRUE(auth.WaitForMessage(11, 1, 5000, [] { RunTask(1); }));
    InTask([] { UiDistrictCountsClear(); });
    LocalPeerMessage c11;
    ASSERT_TRUE(auth.Last(11, &c11));
    ASSERT_TRUE(auth.Send({26, c11.U32(0), 1, 0, 9}));
    WaitAnswers(1);
    // An answer to a serial never sent reaches nothing.
    ASSERT_TRUE(auth.Send({26, c11.U32(0) + 1000, 1, 0, 9}));
    Settle();
    EXPECT_EQ(CountEvents(GC_EVENT_DISTRICT_COUNTS), 1u);
    EXPECT_TRUE(Broadcasts().empty());
    EXPECT_EQ(State(town, 2), u32(UI_DISTRICT_COUNTS_UNKNOWN));
}

TEST_F(UiDistrictLiveTest, AFailedAnswerLeavesTheEntryRequested) {
    auth.FailNext(11, 19);
    Request(other, 4);
    ASSERT_TRUE(auth.WaitForMessage(11, 1, 5000, [] { RunTask(1); }));
    WaitAnswers(1);
    EXPECT_TRUE(Broadcasts().empty());
    EXPECT_EQ(State(other, 4), u32(UI_DISTRICT_COUNTS_STALE));
    // Still requested: asking again, even long after, sends nothing.
    g_dlNow += 60'000;
    Request(other, 4);
    Settle();
    EXPECT_EQ(auth.CountOf(11), 1u);
    EXPECT_TRUE(Broadcasts().empty());
}

TEST_F(UiDistrictLiveTest, ExpiryDropsOldAnswersAndUnansweredEntriesPastFiveMinutes) {
    g_dlNow = 0;
    Request(town, 2);
    WaitAnswers(1);  // received at 0
    auth.answerRequests = false;
    g_dlNow = 1'000;
    Request(other, 2);  // never answered: received at "never" (-1)
    ASSERT_TRUE(auth.WaitForMessage(11, 2, 5000, [] { RunTask(1); }));
    g_dlNow = 299'000;
    InTask([] { UiDistrictCountsExpire(); });
    EXPECT_EQ(State(town, 2), u32(UI_DISTRICT_COUNTS_STALE));
    EXPECT_EQ(State(other, 2), u32(UI_DISTRICT_COUNTS_STALE));
    // The clock at 300 s: the answer is exactly 300 s old and stays; "never" is older by unsigned
    // difference and goes.
    g_dlNow = 300'000;
    InTask([] { UiDistrictCountsExpire(); });
    EXPECT_EQ(State(town, 2), u32(UI_DISTRICT_COUNTS_STALE));
    EXPECT_EQ(State(other, 2), u32(UI_DISTRICT_COUNTS_UNKNOWN));
    g_dlNow = 301'000;
    InTask([] { UiDistrictCountsExpire(); });
    EXPECT_EQ(State(town, 2), u32(UI_DISTRICT_COUNTS_UNKNOWN));
    EXPECT_EQ(Broadcasts().size(), 1u);
}

}  // namespace
