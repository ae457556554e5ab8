// The whole session layer on its task against the local servers on 127.0.0.1: start-up, login,
// characters, the hand-over to a game server, cancelling and connection failures.
#include <gtest/gtest.h>

#include <functional>

#include "Base/rtl/ByteOrder.h"
#include "Net/Session/GcAuth.h"
#include "Net/Session/GcConn.h"
#include "Net/Session/GcGame.h"
#include "Net/Session/GcInternal.h"
#include "Net/Session/tests/GcConnTestSupport.h"
#include "Net/Session/tests/GcSessionTestUtil.h"
#include "Net/Session/tests/GcTestArchive.h"
#include "Os/AppIdentity.h"
#include "Os/Param.h"
#include "Tools/LocalPeer/LocalPeer.h"

namespace {

using gctest::TextAt;

// Work handed to the session task (operations must run there: they send and arm task timers).
std::function<void()> g_job;
// RunJob tells posted jobs apart from other application events by this type, so InTask must post
// exactly this value.
constexpr u32 kJobEvent = 0x7000;
// Filled by SetUp with the game server's port. It is a global because OnTaskStart is a plain
// function and cannot reach the fixture.
u16 g_defaultPort = 0;

// Handler for application events on the session task. It claims an event only when the type is
// kJobEvent, so other application events pass through untouched.
void RunJob(EvtDispatchState* state, const void* payload) {
    EvtAppHead head;
    std::memcpy(&head, payload, sizeof head);
    if (head.type != kJobEvent) return;
    *state->handled = 1;
    // The slot is emptied before the job runs. A moved-from std::function has an unspecified
    // value, so the explicit nullptr is what lets InTask read an empty g_job as "taken". An event
    // that finds no job is still marked handled.
    auto job = std::move(g_job);
    g_job = nullptr;
    if (job) job();
}

// Start-up hook given to StartTestTask. Both handlers are registered before GcStartup, so they are
// already in place for whatever start-up posts.
void OnTaskStart() {
    EvtRegisterHandler(EVT_GROUP_APP, RunJob, 10);
    EvtRegisterHandler(EVT_GROUP_FRAME, FlushOnFrame, 0);
    GcStartup(g_defaultPort);
}

// Stores the job, posts its event and runs the task up to 20 times until RunJob has taken it.
// There is one slot, so jobs go one at a time. Because the call waits for the job to be taken,
// callers can capture their locals by reference. A failed assertion here returns from this helper
// only, not from the test.
void InTask(std::function<void()> job) {
    g_job = std::move(job);
    ASSERT_TRUE(EvtPostEvent(g_testTask, 0, kJobEvent, nullptr, 0));
    for (int i = 0; i < 20 && g_job; ++i) RunTask(17);
    ASSERT_FALSE(g_job) << "the job did not run";
}

// SetUp prepares the archive, the account and the game server, but starts neither the
// authentication server nor the session task. A test can therefore still change `auth`, for
// example passwordFlag or answerRequests, before it calls Greeted or Start.
class SessionLoopback : public testing::Test {
protected:
    GcTestArchive archive{"gcsession"};
    LocalAuthServer auth;
    LocalGameServer game;
    // Set at the end of Start. TearDown uses it to skip shutting down a task that never ran, as
    // when SetUp fails.
    bool started = false;

    void SetUp() override {
        // An assertion inside Open leaves only Open, so the wrapper is needed to stop SetUp as
        // well.
        ASSERT_NO_FATAL_FAILURE(archive.Open());
        ParamSetFlag(PARAM_OLDAUTH, 1);  // no portal library
        GcResetForTest();
        GcAuthResetCachesForTest();
        // Alpha has to be the first entry: the hand-over test compares the opening message with
        // characters[0], and the summary test reads entry 0.
        auth.account.characters.clear();
        auth.account.characters.push_back({u"Alpha", {0x11}, {1, 2, 3}, 9});
        auth.account.characters.push_back({u"Beta", {0x22}, {}, 0});
        ASSERT_TRUE(game.Start());
        // The game server is started first because its port is needed here: the authentication
        // server hands out this port in the addresses the tests later connect to.
        auth.gamePort = game.Port();
        g_defaultPort = game.Port();
    }

    // Start-up against the authentication server at `port` (its own by default).
    void Start(u16 port = 0) {
        // With port 0 the fixture's own authentication server is started and its port used. With
        // another port that server stays off, which is how the unreachable case is set up.
        if (port == 0) {
            ASSERT_TRUE(auth.Start());
            port = auth.Port();
        }
        // The address must be fixed before the task starts, since OnTaskStart calls GcStartup
        // straight away.
        ExeAddr fixed = Loopback(port);
        GcConnSetFixedAddress(&fixed);
        StartTestTask(false, OnTaskStart);
        started = true;
    }

    // Starts everything and waits until the client reports a connection and the server has
    // received message 35. The streamed values show how far the connection came when the wait runs
    // out.
    void Greeted() {
        Start();
        ASSERT_TRUE(RunUntil([&] { return GcIsAuthConnected() && auth.CountOf(35) > 0; }))
            << GcIsStarted() << " " << GcGetAuthStatus() << " " << auth.ConnectionCount() << " "
            << auth.EstablishedCount() << " " << g_events.size();
    }

    // The order matters. GcShutdown runs as a job and so needs a live task; the task stops next,
    // then the connection state is reset, and only then do the servers stop. The archive closes
    // last, after everything that may store into it.
    void TearDown() override {
        if (started) {
            InTask([] { GcShutdown(); });
            StopTestTask();
            GcConnResetForTest();
        }
        auth.Stop();
        game.Stop();
        GcResetForTest();
        ParamSetFlag(PARAM_OLDAUTH, 0);
        archive.Close();
    }

    // True as soon as a login event exists, whatever its result code, so callers that care must
    // check the code. The name is typed in mixed case on purpose: the login test expects it in
    // lower case.
    bool LoggedIn() {
        InTask([] { GcLogin(u"Tester@Example.invalid", u"correct horse", nullptr, nullptr, false); });
        return RunUntil([] { return LastEvent(GC_EVENT_LOGIN) != nullptr; });
    }

    // Logged in with a character selected and the default game server's address asked for.
    void MissionServerReached() {
        // Each step waits for its event before the next request goes out. A failure in here
        // returns from this helper only, so a caller needs ASSERT_NO_FATAL_FAILURE to stop with
        // it.
        Greeted();
        ASSERT_TRUE(LoggedIn());
        // Alpha is characters[0], whose record the game server's opening message must carry.
        InTask([] { GcSelectCharacter(u"Alpha"); });
        ASSERT_TRUE(RunUntil([] { return LastEvent(GC_EVENT_CHARACTER_SELECTED) != nullptr; }));
        InTask([] { GcRequestGameServer(); });
        ASSERT_TRUE(RunUntil([] { return LastEvent(GC_EVENT_MISSION_SERVER) != nullptr; }));
    }
};

TEST_F(SessionLoopback, LoginFillsTheRecordAndTheAccount) {
    Greeted();
    ASSERT_TRUE(RunUntil([] { return LastEvent(GC_NOTICE_GREETING) != nullptr; }));
    EXPECT_EQ(LeRead32(LastEvent(GC_NOTICE_GREETING)->data.data()), auth.greeting);
    i32 greeting = 0;
    EXPECT_EQ(GcGetAuthGreeting(&greeting), 0);
    EXPECT_EQ(greeting, i32(auth.greeting));
    InTask([] { GcSetLanguage(4); });
    ASSERT_TRUE(RunUntil([&] { return auth.CountOf(22) > 0; }));
    LocalPeerMessage c22;
    ASSERT_TRUE(auth.Last(22, &c22));
    EXPECT_EQ(c22.U32(0), 4u);

    ASSERT_TRUE(LoggedIn());
    ASSERT_TRUE(RunUntil([] { return LastEvent(GC_EVENT_SESSION_STATUS) != nullptr; }));

    LocalPeerMessage c4;
    ASSERT_TRUE(auth.Last(4, &c4));
    u8 digest[20], proof[20];
    GcLoginHash(u"tester@example.invalid", u"correct horse", digest);
    GcAuthDigest(c4.U32(1), auth.nonce, digest, proof);
    EXPECT_EQ(c4.Bytes(2), std::vector<u8>(proof, proof + 20));
    EXPECT_EQ(c4.Text(3), u"tester@example.invalid");

    const SeenEvent* e = LastEvent(GC_EVENT_LOGIN);
    // The offsets below are the event's fixed layout. The name takes 64 two-byte units from 4, so
    // it ends at 132; the two 16-byte records at 256 and 272 end at 288, where block1 begins.
    ASSERT_EQ(e->data.size(), 336u);
    EXPECT_EQ(LeRead32(e->data.data()), 0u);
    EXPECT_EQ(TextAt(e->data, 4, 64), u"tester@example.invalid");
    EXPECT_EQ(LeRead32(&e->data[236]), u32(auth.account.territory));
    EXPECT_EQ(LeRead32(&e->data[244]), auth.account.loginValue);
    EXPECT_EQ(LeRead32(&e->data[248]), auth.account.accountWord1);
    EXPECT_EQ(LeRead32(&e->data[252]), auth.account.accountWord2);
    EXPECT_EQ(std::memcmp(&e->data[256], auth.account.accountRecord, 16), 0);
    EXPECT_EQ(std::memcmp(&e->data[272], auth.account.characterRecord, 16), 0);
    EXPECT_EQ(std::memcmp(&e->data[288], auth.account.block1, 8), 0);
    EXPECT_EQ(LeRead32(&e->data[308]), auth.account.characterSlots);
    // Event 43 follows event 14.
    u32 at14 = 0, at43 = 0;
    // Each index ends up at the last event of its type. If either event were missing its index
    // would stay 0; a missing event 43 then fails the comparison, as 0 is never greater.
    for (u32 i = 0; i < g_events.size(); ++i) {
        if (g_events[i].type == GC_EVENT_LOGIN) at14 = i;
        if (g_events[i].type == GC_EVENT_SESSION_STATUS) at43 = i;
    }
    EXPECT_GT(at43, at14);

    EXPECT_EQ(GcGetCharacterCount(), 2u);
    GcCharacterEntry alpha;
    GcGetCharacterByName(u"Alpha", &alpha);
    EXPECT_EQ(alpha.appearanceLength, 3u);
    EXPECT_EQ(alpha.value, 9u);
    EXPECT_EQ(GcGetAccountFeature(7), 3u);
    EXPECT_EQ(GcGetAccountFeature(2), 1u);
    // The first login reply on the connection brings the reports, once.
    ASSERT_TRUE(RunUntil([&] { return auth.CountOf(19) > 0; }));
    EXPECT_EQ(auth.CountOf(15), 1u);
    EXPECT_EQ(auth.CountOf(19), 1u);
}

TEST_F(SessionLoopback, PasswordLoginAndWrongPassword) {
    // With this flag the login goes out as message 18 instead of message 4 with its proof. It is
    // set before Greeted so that it holds from the first connection.
    auth.passwordFlag = 1;
    Greeted();
    InTask([] { GcLogin(u"tester@example.invalid", u"wrong", u"Alpha", nullptr, false); });
    ASSERT_TRUE(RunUntil([] { return LastEvent(GC_EVENT_LOGIN) != nullptr; }));
    LocalPeerMessage c18;
    ASSERT_TRUE(auth.Last(18, &c18));
    // The peer checks the password and keeps no copy of it: its refusal shows what it compared.
    EXPECT_EQ(c18.Text(4), u"");
    EXPECT_EQ(c18.Text(5), u"Alpha");
    EXPECT_EQ(LeRead32(LastEvent(GC_EVENT_LOGIN)->data.data()), u32(LOCAL_PEER_BAD_PASSWORD));
    // Naming a character in the login must not count as playing when the login is refused.
    EXPECT_EQ(GcIsPlaying(), 0u);
}

TEST_F(SessionLoopback, CharactersAreSelectedCreatedAndDeleted) {
    Greeted();
    ASSERT_TRUE(LoggedIn());
    InTask([] { GcSelectCharacter(u"Beta"); });
    ASSERT_TRUE(RunUntil([] { return LastEvent(GC_EVENT_CHARACTER_SELECTED) != nullptr; }));
    const SeenEvent* sel = LastEvent(GC_EVENT_CHARACTER_SELECTED);
    ASSERT_EQ(sel->data.size(), 88u);
    EXPECT_EQ(LeRead32(sel->data.data()), 0u);
    EXPECT_EQ(TextAt(sel->data, 4, 20), u"Beta");
    EXPECT_EQ(LeRead16(&sel->data[60]), 2u);  // the game server's address: family 2
    EXPECT_EQ(GcIsPlaying(), 1u);

    // Only the first byte is given; the language zeroes the other fifteen.
    const u8 record[16] = {0x33};
    const u8 look[4] = {4, 3, 2, 1};
    InTask([&] { GcCreateCharacter(u"Gamma", record, 4, look); });
    ASSERT_TRUE(RunUntil([] { return LastEvent(GC_EVENT_CHARACTER_CREATED) != nullptr; }));
    EXPECT_EQ(LeRead32(LastEvent(GC_EVENT_CHARACTER_CREATED)->data.data()), 0u);
    GcCharacterEntry gamma;
    GcGetCharacterByName(u"Gamma", &gamma);
    EXPECT_EQ(gamma.appearanceLength, 4u);
    EXPECT_EQ(gamma.record[0], 0x33);

    InTask([] { GcDeleteCharacter(u"Alpha"); });
    ASSERT_TRUE(RunUntil([] { return LastEvent(GC_EVENT_CHARACTER_DELETED) != nullptr; }));
    GcCharacterEntry alpha;
    GcGetCharacterByName(u"Alpha", &alpha);
    // Deletion does not remove the entry: Alpha can still be looked up by name, now with status
    // 3600.
    EXPECT_EQ(alpha.status, 3600u);
    LocalPeerMessage c7;
    ASSERT_TRUE(auth.Last(7, &c7));
    EXPECT_EQ(c7.Text(1), u"Alpha");
}

// The summary upload of a listed character is a creation request too: its entry keeps its place,
// record, status and play-block code, and takes only the new summary.
TEST_F(SessionLoopback, SummaryUploadOfAListedCharacterChangesOnlyItsSummary) {
    Greeted();
    ASSERT_TRUE(LoggedIn());
    // Snapshot taken before the upload, to compare the fields that must not change.
    GcCharacterEntry before;
    GcGetCharacterByName(u"Alpha", &before);
    ASSERT_EQ(before.value, 9u);

    // Differs from Alpha's listed record, so the record comparison below fails if the upload
    // overwrites it.
    const u8 other[16] = {0x5A};
    const u8 summary[2] = {6, 0};  // shorter than the listed one's three bytes
    InTask([&] { GcCreateCharacter(u"Alpha", other, 2, summary); });
    ASSERT_TRUE(RunUntil([] { return LastEvent(GC_EVENT_CHARACTER_CREATED) != nullptr; }));
    ASSERT_EQ(LeRead32(LastEvent(GC_EVENT_CHARACTER_CREATED)->data.data()), 0u);
    LocalPeerMessage c9;
    ASSERT_TRUE(auth.Last(9, &c9));
    EXPECT_EQ(c9.Text(1), u"Alpha");
    EXPECT_EQ(c9.Bytes(2), std::vector<u8>(summary, summary + 2));

    EXPECT_EQ(GcGetCharacterCount(), 2u);
    GcCharacterEntry first;
    ASSERT_TRUE(GcGetCharacterEntry(0, &first));
    EXPECT_EQ(std::u16string(first.name), u"Alpha");
    EXPECT_EQ(first.status, before.status);
    EXPECT_EQ(first.value, 9u);
    EXPECT_EQ(std::memcmp(first.record, before.record, 16), 0);
    EXPECT_EQ(first.appearanceLength, 2u);
    EXPECT_EQ(std::memcmp(first.appearance, summary, 2), 0);
    // The listed summary was {1, 2, 3} and the new one is {6, 0}. If only the two new bytes were
    // copied, byte 2 would still hold 3, so the rest of the buffer must be cleared.
    for (u32 i = 2; i < 64; ++i) EXPECT_EQ(first.appearance[i], 0) << "byte " << i;
}

TEST_F(SessionLoopback, HandOverToTheGameServer) {
    MissionServerReached();
    const SeenEvent* mission = LastEvent(GC_EVENT_MISSION_SERVER);
    ASSERT_EQ(mission->data.size(), 84u);
    ASSERT_EQ(LeRead32(mission->data.data()), 0u);
    LocalPeerMessage c41;
    ASSERT_TRUE(auth.Last(41, &c41));
    EXPECT_EQ(c41.U32(1), 11u);  // mode word of the default server request

    // The address fills bytes 56 to 79 of the 84. It is copied out because more events arrive
    // below, and both connect calls need it.
    u8 address[24];
    std::memcpy(address, &mission->data[56], 24);
    // Result words of the connect events in arrival order. The length doubles as the number of
    // finished connects, which the waits below test.
    auto results = [] {
        std::vector<u32> out;
        for (const SeenEvent& e : g_events)
            if (e.type == GC_EVENT_GAME_CONNECTED && e.data.size() == 48)
                out.push_back(LeRead32(e.data.data()));
        return out;
    };
    // Builds the 64 bytes expected for connect arguments numbered upwards from `first`. For the
    // call (1, 2, address, 3, 4, 5), words 1, 2, 3 stand at 12, 16 and 20, the two 16-byte records
    // fill 24 to 55, and 4 and 5 close the message at 56 and 60.
    auto expectOpening = [&](u32 first) {
        const std::vector<u8> opening = game.Opening();
        ASSERT_EQ(opening.size(), 64u);
        u8 expected[64] = {0, 5, 12, 0};
        LeWrite32(expected + 4, AppGetBuildId());
        LeWrite32(expected + 8, 1);
        LeWrite32(expected + 12, first);
        LeWrite32(expected + 16, first + 1);
        LeWrite32(expected + 20, first + 2);
        std::memcpy(expected + 24, auth.account.accountRecord, 16);
        std::memcpy(expected + 40, auth.account.characters[0].record, 16);  // the selected one's
        LeWrite32(expected + 56, first + 3);
        LeWrite32(expected + 60, first + 4);
        for (u32 i = 0; i < 64; ++i) EXPECT_EQ(opening[i], expected[i]) << "byte " << i;
    };
    InTask([&] { GcConnectGameServer(1, 2, address, 3, 4, 5); });
    ASSERT_TRUE(RunUntil([&] { return results().size() == 1; }));
    EXPECT_EQ(results(), std::vector<u32>{0});
    EXPECT_NE(GcGetGameConnection(), nullptr);
    expectOpening(1);

    // Moving on: the old connection gets its leave message and closes 4 s later; until then the
    // new connect request waits in state 0.
    InTask([&] { GcConnectGameServer(6, 7, address, 8, 9, 10); });
    ASSERT_NE(GcQueueHead(), nullptr);
    EXPECT_EQ(GcQueueHead()->state, GC_STATE_START);
    // The callback keeps the session task running while the test waits; without it the leave
    // message would not be sent.
    ASSERT_TRUE(game.WaitForMessage(8, 1, 5000, [] { RunTask(1); }));
    ASSERT_TRUE(RunUntil([&] { return results().size() == 2; }, 8000, 100))
        << GcGameGetStatus() << " " << GcGameGetPendingSerial();
    EXPECT_EQ(results(), (std::vector<u32>{0, 0}));
    EXPECT_EQ(game.ConnectionCount(), 2u);
    expectOpening(6);
    EXPECT_NE(GcGetGameConnection(), nullptr);

    // Cancelling everything but the game connection leaves it open; everything closes it.
    InTask([] {
        GcCancelRequests(GC_CANCEL_ALL);
        GcPumpRequests();
    });
    EXPECT_NE(GcGetGameConnection(), nullptr);
    InTask([] {
        GcCancelRequests(GC_CANCEL_EVERYTHING);
        GcPumpRequests();
    });
    // The second leave message on this server: the first came from the move, this one from
    // cancelling everything.
    ASSERT_TRUE(game.WaitForMessage(8, 2, 5000, [] { RunTask(1); }));
    ASSERT_TRUE(RunUntil([] { return GcGetGameConnection() == nullptr; }, 5000, 500));
    EXPECT_EQ(GcGameGetStatus(), 1);
}

// The close reasons the game connection reports, and a move to another server: the old
// connection's close arrives before the new connection's result.
TEST_F(SessionLoopback, GameConnectionClosesReportTheirReasonInOrder) {
    ASSERT_NO_FATAL_FAILURE(MissionServerReached());
    u8 address[24];
    std::memcpy(address, &LastEvent(GC_EVENT_MISSION_SERVER)->data[56], 24);
    // The game events in arrival order: 30 as {30, result}, 31 as {31, reason}.
    auto gameEvents = [] {
        std::vector<std::pair<u32, u32>> out;
        for (const SeenEvent& e : g_events)
            if ((e.type == GC_EVENT_GAME_CONNECTED || e.type == GC_NOTICE_GAME_CLOSED) && e.data.size() >= 4)
                out.push_back({e.type, LeRead32(e.data.data())});
        return out;
    };
    // `events` is the total expected once the connect is done, not the number of connects.
    // Reconnecting after a close adds one event; connecting while connected adds two, the old
    // connection's close and the new result, which is why connect(7) follows connect(5).
    auto connect = [&](size_t events) {
        InTask([&] { GcConnectGameServer(1, 2, address, 3, 4, 5); });
        ASSERT_TRUE(RunUntil([&] { return gameEvents().size() == events; }, 8000, 100));
    };
    using Seen = std::vector<std::pair<u32, u32>>;

    connect(1);
    // Closed from the server's side, which is reported as reason 7; the client's own GcGameClose
    // further down gives reason 1.
    ASSERT_TRUE(game.Close());
    ASSERT_TRUE(RunUntil([&] { return gameEvents().size() == 2; }));
    EXPECT_EQ(gameEvents(), (Seen{{30, 0}, {31, 7}}));

    connect(3);
    InTask([] { GcGameClose(); });
    ASSERT_TRUE(RunUntil([&] { return gameEvents().size() == 4; }, 8000, 100));
    EXPECT_EQ(gameEvents(), (Seen{{30, 0}, {31, 7}, {30, 0}, {31, 1}}));

    connect(5);
    connect(7);  // while connected: the old connection leaves first
    EXPECT_EQ(gameEvents(), (Seen{{30, 0}, {31, 7}, {30, 0}, {31, 1}, {30, 0}, {31, 1}, {30, 0}}));
    // One for each connect call: the count includes connections that have closed.
    EXPECT_EQ(game.ConnectionCount(), 4u);
}

TEST_F(SessionLoopback, CancelledLoginClosesTheAuthenticationConnection) {
    // The server still greets but leaves the login unanswered, so the request is certain to be
    // pending when it is cancelled.
    auth.answerRequests = false;
    Greeted();
    InTask([] { GcLogin(u"tester@example.invalid", u"correct horse", nullptr, nullptr, false); });
    // Waiting until the server holds message 4 makes this a cancel of a request already sent, not
    // of one still queued.
    ASSERT_TRUE(RunUntil([&] { return auth.CountOf(4) > 0; }));
    InTask([] { GcCancelRequest(1); });
    ASSERT_TRUE(RunUntil([] { return LastEvent(GC_EVENT_LOGIN) != nullptr; }));
    const SeenEvent* e = LastEvent(GC_EVENT_LOGIN);
    EXPECT_EQ(LeRead32(e->data.data()), GC_RESULT_CANCELLED);
    // Checked from both ends: the client drops its connection, and the server sees it closed.
    EXPECT_TRUE(RunUntil([] { return !GcIsAuthConnected(); }));
    EXPECT_TRUE(RunUntil([&] { return auth.OpenConnectionCount() == 0; }));
}

TEST_F(SessionLoopback, UnreachableServerFailsRequestsWith58) {
    // Passing a port keeps the fixture's authentication server off, so the connection attempt is
    // refused.
    Start(RefusingPort());
    ASSERT_TRUE(RunUntil([] { return FirstEvent(GC_EVENT_CONNECT_FAILED) != nullptr; }));
    ASSERT_TRUE(RunUntil([] { return GcGetAuthStatus() == 58; }));
    // The failed status is in place before the request is made, and clearing the events leaves
    // only what the request itself produces.
    g_events.clear();
    InTask([] { GcGetAccountDetails(); });
    ASSERT_TRUE(RunUntil([] { return LastEvent(GC_EVENT_ACCOUNT_DETAILS) != nullptr; }));
    EXPECT_EQ(LeRead32(LastEvent(GC_EVENT_ACCOUNT_DETAILS)->data.data()), GC_RESULT_NO_CONNECTION);
}

TEST_F(SessionLoopback, AccountDetailsRoundTrip) {
    Greeted();
    ASSERT_TRUE(LoggedIn());
    InTask([] { GcGetAccountDetails(); });
    ASSERT_TRUE(RunUntil([] { return LastEvent(GC_EVENT_ACCOUNT_DETAILS) != nullptr; }));
    const SeenEvent* e = LastEvent(GC_EVENT_ACCOUNT_DETAILS);
    ASSERT_EQ(e->data.size(), 380u);
    EXPECT_EQ(LeRead32(e->data.data()), 0u);
    // Issued once the details have arrived, so the same connection serves a second request after
    // the first is complete.
    InTask([] { GcRequestDistrictCounts(1, 2, 3); });
    ASSERT_TRUE(RunUntil([] { return LastEvent(GC_EVENT_DISTRICT_COUNTS) != nullptr; }));
    EXPECT_EQ(LastEvent(GC_EVENT_DISTRICT_COUNTS)->data.size(), 64u);
}

}  // namespace
