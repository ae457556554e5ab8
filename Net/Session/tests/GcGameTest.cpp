// The game-server connection end to end against the local game server on 127.0.0.1: the opening
// record, the handshake that completes the connect request, the frame-rate answer, the refusal, the
// leave message with its delayed close, and one connect at a time.
#include "Base/rtl/ByteOrder.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Gr/GrApi.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcConn.h"
#include "Net/Session/GcGame.h"
#include "Net/Session/GcInternal.h"
#include "Net/Session/tests/GcConnTestSupport.h"
#include "Net/Session/tests/GcGameTestSupport.h"
#include "Os/AppIdentity.h"
#include "Os/tests/ExeTestReport.h"
#include "Tools/LocalPeer/LocalPeer.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

// Plays the client's session against a local server: connects are requested inside the task,
// completion comes back as a game-connected event, and the server object shows what arrived on its
// side. The recorder lets events through here, so the session's own handler acts on them after
// they are noted. Most tests begin with Connect and then send from the server or close from the
// client. While they wait for the server, they must keep running the task, since nothing else
// moves the client forward.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// The two records share no byte value, so swapping or shifting them would show in the opening
// record.
const u8 ACCOUNT_RECORD[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const u8 CHARACTER_RECORD[16] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                                 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

// Runs as the task's start. The records are stored before any connect can be requested, because
// the opening record carries them.
void SessionSide() {
    GcGameTestSessionStart();
    std::memcpy(GcGetAccountState()->accountRecord, ACCOUNT_RECORD, 16);
    std::memcpy(GcGetAccountState()->characterRecord, CHARACTER_RECORD, 16);
}

// The agent engine's connection lives in the task's own property set.
MsgConn* AgConnectionInTask() {
    // Starts from a made-up value that is not null and is never followed, so a null result proves
    // that the work ran and found no connection.
    MsgConn* conn = reinterpret_cast<MsgConn*>(uptr(1));
    RunInTask([&conn] { conn = AgGetGameConnection(); });
    return conn;
}

// Needs a recorded connected event; the caller checks for one first.
u32 RecordKey() {
    GcConnectedRecord c;
    std::memcpy(&c, FirstEvent(GC_EVENT_CONNECTED)->data.data(), sizeof c);
    return c.key;
}

GcGameConnectedRecord RecordOf(const SeenEvent& e) {
    GcGameConnectedRecord r;
    EXPECT_EQ(e.data.size(), sizeof r);
    std::memcpy(&r, e.data.data(), sizeof r);
    return r;
}

class GcGameTest : public testing::Test {
protected:
    // The server starts first because the task's start hands its port to the connection manager,
    // and that start already runs within StartTestTask. Passing false lets events go on to the
    // session's handler.
    void SetUp() override {
        GcConnResetForTest();
        GrPerfResetForTest();
        ASSERT_TRUE(server.Start());
        g_gameTestPort = server.Port();
        AgPropRegister();
        StartTestTask(false, SessionSide);
        LocalPeerLoopbackAddress(1, address);  // the port becomes the default server port
    }
    // The session is stopped inside the task, and the agent engine is asked there as well, so both
    // come before StopTestTask. The server goes last, after every connection has drained.
    void TearDown() override {
        GcGameTestSessionStop();
        EXPECT_EQ(GcConnOutstandingForTest(), 0u);
        EXPECT_EQ(AgConnectionInTask(), nullptr);
        StopTestTask();
        GcSetSessionTaskForTest(nullptr);
        GcConnResetForTest();
        server.Stop();
    }

    // Connects and waits for the connect request's completion.
    void Connect() {
        // Five different numbers, so each can be followed into the opening record and the
        // completion. The connect is requested on the session's task.
        RunInTask([this] { GcConnectGameServer(11, 22, address, 33, 44, 55); });
        ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_GAME_CONNECTED) == 1; }));
        ASSERT_EQ(RecordOf(*FirstEvent(GC_EVENT_GAME_CONNECTED)).result, 0u);
    }

    LocalGameServer server;
    u8 address[24];
};

TEST_F(GcGameTest, OpeningRecordAndHandshakeCompleteTheConnectRequest) {
    Connect();
    // All 64 bytes start at zero, so byte 0, which is not written below, is expected to be zero
    // too.
    std::vector<u8> expected(64);
    u8* o = expected.data();
    o[1] = 5;
    LeWrite16(o + 2, 12);
    LeWrite32(o + 4, AppGetBuildId());
    LeWrite32(o + 8, 1);
    LeWrite32(o + 12, 11);
    LeWrite32(o + 16, 22);
    // The third value stands before the two 16-byte records and the last two after them: 24 + 16 =
    // 40, 40 + 16 = 56, and two more words end at 64.
    LeWrite32(o + 20, 33);
    std::memcpy(o + 24, ACCOUNT_RECORD, 16);
    std::memcpy(o + 40, CHARACTER_RECORD, 16);
    LeWrite32(o + 56, 44);
    LeWrite32(o + 60, 55);
    EXPECT_EQ(server.Opening(), expected);

    GcGameConnectedRecord r = RecordOf(*FirstEvent(GC_EVENT_GAME_CONNECTED));
    EXPECT_EQ(r.value1, 11u);
    EXPECT_EQ(r.value2, 22u);
    EXPECT_EQ(r.value3, 33u);
    EXPECT_EQ(r.value4, 44u);
    EXPECT_EQ(r.value5, 55u);
    EXPECT_EQ(std::memcmp(r.address, address, 24), 0);
    EXPECT_NE(GcGetGameConnection(), nullptr);
    // The session and the agent engine must hold the same connection, not merely one each.
    EXPECT_EQ(AgConnectionInTask(), GcGetGameConnection());
    EXPECT_TRUE(GcGameIsEstablished());
    EXPECT_EQ(GcGameGetStatus(), 0);
}

TEST_F(GcGameTest, FrameRateQuestionIsAnsweredFromThePerformanceCounter) {
    Connect();
    struct Case {
        u32 counter;
        u32 rate;
    };
    u32 asked = 0;
    // With the history's clock standing still every frame end stays in the history.
    GrPerfSetClockForTest([] { return 5000u; });
    // The answer is 1000 divided by the counter, rounded down: 20 gives 50, 3 gives 333, 2000
    // gives 0. A counter of 0 cannot be divided by and is answered with 40.
    for (const Case& c : {Case{0, 40}, Case{20, 50}, Case{3, 333}, Case{2000, 0}}) {
        SCOPED_TRACE(c.counter);
        GrPerfResetForTest();
        for (u32 i = 0; i < c.counter; ++i) GrPerfEndFrame();
        // Confirms that the simulated frames produced the intended counter before the answer is
        // judged by it.
        ASSERT_EQ(GrPerfGetCounter(4, 3), c.counter);
        ASSERT_TRUE(server.Send({GC_GAME_S_FRAME_RATE}));
        ++asked;
        // The server's count runs on across the cases, so waiting for the new total keeps the
        // previous case's answer from being taken for this one. The callback runs the task,
        // without which no answer would be sent.
        ASSERT_TRUE(server.WaitForMessage(GC_GAME_C_FRAME_RATE, asked, 5000, [] { RunTask(); }));
        LocalPeerMessage m;
        ASSERT_TRUE(server.Last(GC_GAME_C_FRAME_RATE, &m));
        EXPECT_EQ(m.U32(0), c.rate);
    }
    GrPerfSetClockForTest(nullptr);
    GrPerfResetForTest();
}

TEST_F(GcGameTest, PingsAndNoticesReachTheSession) {
    Connect();
    ASSERT_TRUE(server.Send({GC_GAME_S_PING, 120}));
    // The texts go in as pointers and must come out as characters held inside the notice record.
    ASSERT_TRUE(server.Send({GC_GAME_S_NOTICE, 7, 8, uptr(u"first"), uptr(u"second")}));
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_NOTICE_PING) == 1 && CountEvents(GC_NOTICE_46) == 1; }));
    u32 latest = 0, average = 0;
    GcGetPing(&latest, &average);
    EXPECT_EQ(latest, 120u);
    const SeenEvent& n = *FirstEvent(GC_NOTICE_46);
    ASSERT_EQ(n.data.size(), sizeof(GcNotice46Record));
    GcNotice46Record record;
    std::memcpy(&record, n.data.data(), sizeof record);
    EXPECT_EQ(record.value1, 7u);
    EXPECT_EQ(record.value2, 8u);
    EXPECT_EQ(std::u16string(record.text1), u"first");
    EXPECT_EQ(std::u16string(record.text2), u"second");
}

TEST_F(GcGameTest, RefusalEndsTheConnectionWithItsCode) {
    Connect();
    ASSERT_TRUE(server.Send({GC_GAME_S_REFUSE, 77}));
    // Waits for both the notice and the connection's disappearance, so the checks below see the
    // finished state.
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_NOTICE_GAME_CLOSED) == 1 && GcGetGameConnection() == nullptr; }));
    EXPECT_EQ(GcGameGetStatus(), 77);
    // The refused data closed the socket; its close came back as events 6 and 7.
    EXPECT_EQ(CountEvents(GC_EVENT_CLOSED), 1u);
    EXPECT_EQ(CountEvents(GC_EVENT_RELEASE), 1u);
    // The code 77 must arrive twice: as the session's status and as the first four bytes of the
    // notice.
    u32 status;
    std::memcpy(&status, FirstEvent(GC_NOTICE_GAME_CLOSED)->data.data(), 4);
    EXPECT_EQ(status, 77u);
    EXPECT_EQ(AgConnectionInTask(), nullptr);
    // Nothing may remain of the connection: no registry entry and no pending connect.
    EXPECT_EQ(GcRegistryCountForTest(), 0u);
    EXPECT_EQ(GcGameGetPendingSerial(), 0u);
}

TEST_F(GcGameTest, CloseTwiceSendsOneLeaveAndArmsOneTimer) {
    Connect();
    // Both calls run in one piece of work, so no event is handled between them. The status changes
    // at once, while the connection itself stays until the timer fires.
    RunInTask([] {
        GcGameClose();
        GcGameClose();
    });
    EXPECT_EQ(GcGameGetStatus(), 1);
    EXPECT_EQ(EvtTaskGetTimerCountForTest(g_testTask), 1u);
    // Passes that do not move the clock, so the leave message is seen to go out without any of the
    // delay having passed.
    ASSERT_TRUE(server.WaitForMessage(GC_GAME_C_LEAVE, 1, 5000, [] { RunTask(0); }));
    for (int i = 0; i < 10; ++i) RunTask(100);  // 1 s of task clock: still open
    EXPECT_NE(GcGetGameConnection(), nullptr);
    EXPECT_EQ(server.CountOf(GC_GAME_C_LEAVE), 1u);
    // Now 500 ms a pass, to get past the delay quickly. Afterwards there must still be one leave
    // message, one notice and no timer.
    ASSERT_TRUE(RunUntil([] { return GcGetGameConnection() == nullptr; }, 5000, 500));
    EXPECT_EQ(server.CountOf(GC_GAME_C_LEAVE), 1u);
    EXPECT_EQ(CountEvents(GC_NOTICE_GAME_CLOSED), 1u);
    EXPECT_EQ(EvtTaskGetTimerCountForTest(g_testTask), 0u);
}

TEST_F(GcGameTest, SecondConnectWaitsInStateZeroUntilTheFirstIsReleased) {
    // Requested back to back within one pass, so the first connect cannot have finished when the
    // second arrives.
    RunInTask([this] {
        GcConnectGameServer(1, 2, address, 3, 4, 5);
        GcConnectGameServer(6, 7, address, 8, 9, 10);
        // The first was cancelled and completed; the second may not start while its connect runs.
        ASSERT_EQ(GcQueueCount(), 1u);
        EXPECT_EQ(GcQueueHead()->KindNumber(), 16u);
        EXPECT_EQ(GcQueueHead()->state, u32(GC_STATE_START));
    });
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_GAME_CONNECTED) == 2; }));
    std::vector<u32> results, firstValues;
    for (const SeenEvent& e : g_events) {
        if (e.type != GC_EVENT_GAME_CONNECTED) continue;
        results.push_back(RecordOf(e).result);
        firstValues.push_back(RecordOf(e).value1);
    }
    // Completions are recorded in the order posted: the cancelled first request, marked by its
    // value 1, and then the second, marked by 6.
    EXPECT_EQ(results, (std::vector<u32>{GC_RESULT_CANCELLED, GC_RESULT_OK}));
    EXPECT_EQ(firstValues, (std::vector<u32>{1, 6}));
}

TEST_F(GcGameTest, EventsForUnknownKeysAreIgnored) {
    Connect();
    // Falls back to 0, which no connection uses as its key, so a missing event fails the next
    // check instead of following a null pointer.
    const u32 key = FirstEvent(GC_EVENT_CONNECTED) ? RecordKey() : 0;
    ASSERT_NE(key, 0u);
    // With one connection open, the key after its own belongs to nobody. Each type that could
    // feed, close or release a connection is tried on it.
    for (u32 type : {u32(GC_EVENT_DATA), u32(GC_EVENT_CLOSED), u32(GC_EVENT_RELEASE)})
        EXPECT_TRUE(EvtPostEvent(g_testTask, key + 1, type, "zz", 2));
    for (int i = 0; i < 10; ++i) RunTask();
    EXPECT_EQ(GcRegistryCountForTest(), 1u);
    EXPECT_NE(GcGetGameConnection(), nullptr);
    EXPECT_EQ(CountEvents(GC_EVENT_RELEASE), 1u);  // only the one posted above
    EXPECT_EQ(CountEvents(GC_NOTICE_GAME_CLOSED), 0u);
    // The connection still works.
    ASSERT_TRUE(server.Send({GC_GAME_S_FRAME_RATE}));
    ASSERT_TRUE(server.WaitForMessage(GC_GAME_C_FRAME_RATE, 1, 5000, [] { RunTask(); }));
}

TEST_F(GcGameTest, HandshakeRefusalCompletesTheRequestWithItsCode) {
    // Arranged before the connect, since the refusal applies to the next handshake.
    server.RefuseNextHandshake(99);
    RunInTask([this] { GcConnectGameServer(1, 2, address, 3, 4, 5); });
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_GAME_CONNECTED) == 1; }));
    EXPECT_EQ(RecordOf(*FirstEvent(GC_EVENT_GAME_CONNECTED)).result, 99u);
    // A wait of its own: the request can complete before the connection has been released.
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_RELEASE) == 1; }));
    EXPECT_EQ(GcGetGameConnection(), nullptr);
    EXPECT_EQ(AgConnectionInTask(), nullptr);
    EXPECT_EQ(CountEvents(GC_NOTICE_GAME_CLOSED), 0u);  // it never was open
}

TEST_F(GcGameTest, FailedConnectCompletesTheRequestWithFive) {
    // The session keeps the port it was started with, so the connect goes to a port that now
    // refuses. TearDown stops the server a second time.
    server.Stop();  // nothing listens on its port any more
    RunInTask([this] { GcConnectGameServer(1, 2, address, 3, 4, 5); });
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_GAME_CONNECTED) == 1; }));
    EXPECT_EQ(RecordOf(*FirstEvent(GC_EVENT_GAME_CONNECTED)).result, u32(GC_RESULT_GAME_CONNECT_FAILED));
    // The failure must also clear the pending connect, or it would still count as running.
    EXPECT_EQ(GcGameGetPendingSerial(), 0u);
}

}  // namespace
