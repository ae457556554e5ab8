// The agent messages end to end against the local game server on 127.0.0.1: the tables, the game
// connection reaching the start task's engine, the clock messages 11 and 12, an agent created and
// moved by the server, and a refused message closing the connection.
#include "Engine/Agent/tests/AgTestSupport.h"
#include "Engine/Gr/GrApi.h"
#include "Net/Session/tests/GcGameTestSupport.h"
#include "Os/tests/ExeTestReport.h"
#include "Tools/LocalPeer/LocalPeer.h"

namespace {

EXE_TEST_DATA_DIR_ENVIRONMENT();

void SessionSide() {
    GcGameTestSessionStart();
    for (u32 t = 1; t <= 8; ++t) AgRegisterAgentType(t, AgTestFactory);
    const f32 bounds[4] = {0, 0, 20000, 20000};
    AgSetWorldBounds(bounds);
}

template <class T>
T InTask(const std::function<T()>& work) {
    T value{};
    RunInTask([&] { value = work(); });
    return value;
}

std::vector<uptr> Slots(const std::vector<u32>& words) { return std::vector<uptr>(words.begin(), words.end()); }

class AgMsgLoopbackTest : public testing::Test {
protected:
    void SetUp() override {
        g_agSeen.clear();
        g_agLiveRecords = 0;
        const AgServices services = AgFakeServices();
        AgSetServices(&services);
        GcConnResetForTest();
        GrPerfResetForTest();
        ASSERT_TRUE(server.Start());
        g_gameTestPort = server.Port();
        AgPropRegister();
        AgMsgRegister();  // before any connection holds the channel
        StartTestTask(false, SessionSide);
        LocalPeerLoopbackAddress(1, address);
    }
    void TearDown() override {
        GcGameTestSessionStop();
        EXPECT_EQ(InTask<MsgConn*>([] { return AgGetGameConnection(); }), nullptr);
        StopTestTask();
        GcSetSessionTaskForTest(nullptr);
        GcConnResetForTest();
        // The session's stop left the agent entries in place.
        MsgChannel* channel = MsgChannelAcquire(0, 0, nullptr);
        ASSERT_NE(channel, nullptr);
        EXPECT_NE(MsgChannelGetRecvEntry(channel, 33), nullptr);
        EXPECT_EQ(MsgChannelGetRecvEntry(channel, 10), nullptr);
        MsgChannelRelease(channel);
        AgMsgUnregister();
        server.Stop();
        AgSetServices(nullptr);
    }

    void Connect() {
        RunInTask([this] { GcConnectGameServer(11, 22, address, 33, 44, 55); });
        ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_GAME_CONNECTED) == 1; }));
    }

    // Frames of the agent views, then whatever they sent goes out.
    void Frames(u32 count, i32 ms) {
        RunInTask([count, ms] {
            for (u32 i = 0; i < count; ++i) AgAdvanceTime(ms);
            if (MsgConn* conn = GcGetGameConnection()) MsgConnFlush(conn);
        });
    }

    // Sends a server message and waits until the task has handled it.
    bool ServerSends(const std::vector<u32>& words, const std::function<bool()>& handled) {
        const std::vector<uptr> slots = Slots(words);
        if (!server.SendSlots(slots.data(), u32(slots.size()))) return false;
        return RunUntil(handled);
    }

    LocalGameServer server;
    u8 address[24];
};

TEST_F(AgMsgLoopbackTest, TablesHoldTwoSendAndEighteenReceiveEntries) {
    MsgChannel* channel = MsgChannelAcquire(0, 0, nullptr);
    ASSERT_NE(channel, nullptr);
    for (u32 code : {11u, 12u}) {
        const MsgSendEntry* e = MsgChannelGetSendEntry(channel, code);
        EXPECT_EQ(e->wordCount, 1u);
    }
    const u32 expectedWords[18] = {2, 2, 24, 2, 3, 3, 3, 4, 3, 3, 2, 5, 6, 4, 4, 2, 4, 3};
    for (u32 code = 31; code <= 48; ++code) {
        SCOPED_TRACE(code);
        const MsgRecvEntry* e = MsgChannelGetRecvEntry(channel, code);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->wordCount, expectedWords[code - 31]);
        EXPECT_LE(MsgLayoutMeasure(e->layout, e->wordCount, MsgChannelFieldLimit(0, 0, false)), MSG_MAX_MESSAGE);
    }
    // Message 33 decodes to the code and 28 words.
    EXPECT_EQ(MsgLayoutMeasure(agmsg::S33, 24, 4096), 4u * 29);
    MsgChannelRelease(channel);
}

TEST_F(AgMsgLoopbackTest, TheGameConnectionReachesTheStartTasksEngineAndStopsTheClockMessagesAtRelease) {
    Connect();
    EXPECT_EQ(InTask<MsgConn*>([] { return AgGetGameConnection(); }), GcGetGameConnection());
    EXPECT_NE(GcGetGameConnection(), nullptr);

    // Ticks every 100 ms and frames every 16 ms: nothing is sent.
    for (u32 tick = 0; tick < 20; ++tick) {
        RunInTask([] { AgHandle({31, 100}); });
        Frames(6, 16);
    }
    EXPECT_EQ(server.CountOf(11), 0u);
    EXPECT_EQ(server.CountOf(12), 0u);

    // Ticks stop: 11 goes out on the first frame with T >= 1250.
    Frames(71, 16);  // T = 96 + 1136
    const u32 t = InTask<u32>([] { return AgGetContext()->sinceTick; });
    ASSERT_LT(t, 1250u);
    Frames(1, 1250 - t);
    ASSERT_TRUE(server.WaitForMessage(11, 1, 5000, [] { RunTask(); }));
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(11, &m));
    EXPECT_EQ(m.wordCount, 1u);
    EXPECT_EQ(m.decoded.size(), 4u);  // the code alone

    // The local clock halts by T = 3250.
    Frames(125, 16);
    const u32 halted = InTask<u32>([] { return AgGetView(AG_LOCAL)->timer.now; });
    Frames(10, 16);
    EXPECT_EQ(InTask<u32>([] { return AgGetView(AG_LOCAL)->timer.now; }), halted);
    EXPECT_EQ(server.CountOf(11), 1u);

    // A tick from the server, then 12 on the next frame.
    ASSERT_TRUE(ServerSends({31, 100}, [] { return InTask<u32>([] { return AgGetContext()->sinceTick; }) == 0; }));
    EXPECT_EQ(server.CountOf(12), 0u);
    Frames(1, 16);
    ASSERT_TRUE(server.WaitForMessage(12, 1, 5000, [] { RunTask(); }));

    // Released: the engine has no connection and the stall sends nothing.
    RunInTask([] { GcGameClose(); });
    ASSERT_TRUE(RunUntil([] { return GcGetGameConnection() == nullptr; }, 8000, 500));
    EXPECT_EQ(InTask<MsgConn*>([] { return AgGetGameConnection(); }), nullptr);
    Frames(200, 16);
    EXPECT_EQ(server.CountOf(11), 1u);
}

TEST_F(AgMsgLoopbackTest, AnAgentCreatedAndMovedByTheServer) {
    Connect();
    AgCreate c;
    c.id = 40;
    c.typeData = 6;
    ASSERT_TRUE(ServerSends(c.Words(), [] { return InTask<u32>([] { return AgIsAgentPresent(40); }) == 1; }));
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_CREATED, 40), 1u);
    // 42: the server view moves; the local copy follows on the next frames through its track.
    ASSERT_TRUE(ServerSends({42, 40, AgBits(1200), AgBits(1000), 0, 0},
                            [] { return InTask<u32>([] { return AgFindAgent(AG_SERVER, 40)->m_arrival; }) != 0; }));
    for (u32 i = 0; i < 25; ++i) {
        RunInTask([] { AgHandle({31, 100}); });
        Frames(6, 16);
    }
    const f32 x = InTask<f32>([] { return AgGetAgentPosition(40).x; });
    EXPECT_EQ(x, 1200.0f);
    EXPECT_EQ(AgCountSeen(AG_NOTIFY_MOVE_DONE, 40), 1u);
}

TEST_F(AgMsgLoopbackTest, ARefusedMessageClosesTheConnectionWithItsLine) {
    Connect();
    LogWatch log;
    const std::vector<uptr> slots = Slots({34, 12345});
    ASSERT_TRUE(server.SendSlots(slots.data(), u32(slots.size())));
    ASSERT_TRUE(RunUntil([] { return GcGetGameConnection() == nullptr; }));
    EXPECT_EQ(log.Count(u"message 34 refused: unknown agent"), 1u);
    EXPECT_EQ(CountEvents(GC_NOTICE_GAME_CLOSED), 1u);
}

}  // namespace
