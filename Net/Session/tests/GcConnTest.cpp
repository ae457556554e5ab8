// The connection manager against plain listeners on 127.0.0.1: the opening record, the events it
// posts, retries, lookups through the host table, keys and shut-down.
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "Net/Session/GcApi.h"
#include "Net/Session/GcConn.h"
#include "Net/Session/GcInternal.h"
#include "Net/Session/tests/GcConnTestSupport.h"
#include "Os/Param.h"
#include "Os/Platform/Net/OsNet.h"
#include "Os/Settings.h"
#include "Os/tests/ExeTestReport.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

// Runs the manager on a hand-driven task: a test starts it with GcConnStart, asks for a
// connection, and makes passes until the events gathered in g_events show the outcome. The fixture
// gives each test a reset manager, an empty host table and a new task. Its tear-down reads
// g_events again to find the sockets and records that connected events handed over, so the list
// doubles as the record of what must be released. Real sockets and the resolver work alongside the
// task, so the tests wait for conditions instead of counting passes.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// The event's bytes must be exactly one record; the size check catches a layout that has drifted.
// Copying gives an aligned struct that stays valid when g_events grows.
GcConnectedRecord ConnectedOf(const SeenEvent& e) {
    GcConnectedRecord c;
    EXPECT_EQ(e.data.size(), sizeof c);
    std::memcpy(&c, e.data.data(), sizeof c);
    return c;
}

// The 24-byte written form of an address, as a connected record carries it and as GcAuthConnect
// takes a remembered one.
std::vector<u8> AddressBytes(u16 port) {
    ExeAddr a = Loopback(port);
    std::vector<u8> out(24);
    ExeAddrWrite(&a, out.data());
    return out;
}

// The entry starts zeroed, so setting bytes 0 and 3 is enough to make 127.0.0.1. It replaces the
// empty table that SetUp installed.
void MapAuthToLoopback() {
    PlatHostEntry e{};
    std::strcpy(e.pattern, "Auth1.*");
    e.addr[0] = 127;
    e.addr[3] = 1;
    OsNetHostsSet(&e, 1);
}

class GcConnTest : public testing::Test {
protected:
    // The empty table goes in before the task starts, so a name resolves only if the test maps it.
    // Passing true makes the recorder stop events 4 to 9, because here nothing behind it would
    // take them.
    void SetUp() override {
        GcConnResetForTest();
        OsNetHostsSet(nullptr, 0);
        StartTestTask(true);
    }
    // The first passes deliver events still on their way, so a late connection is in g_events
    // before the sockets are freed. Sockets and records are released before the wait, and the
    // count of outstanding work must then be zero. A test that clears g_events after a connection
    // would lose the only way to release it.
    void TearDown() override {
        for (int i = 0; i < 5; ++i) RunTask();
        GcConnStop();
        // What the registry would do for each connected socket.
        for (const SeenEvent& e : g_events) {
            if (e.type != GC_EVENT_CONNECTED) continue;
            GcConnectedRecord c = ConnectedOf(e);
            ExeIoSocketFree(c.socket);
            GcConnRecordRelease(c.record);
        }
        GcConnWaitDrained();
        EXPECT_EQ(GcConnOutstandingForTest(), 0u);
        StopTestTask();
        GcConnResetForTest();
        OsNetHostsReset();
        // Undoes the blocking resolver, and the reset below undoes the changed setting, so the
        // next test starts from the defaults.
        OsNetSetSystemResolverForTest(nullptr);
        SettingResetAll();
    }
};

// With a fixed address the request needs no name lookup. The test follows one connection through
// opening, hand-over, data and the server's close.
TEST_F(GcConnTest, FixedAddressOpensWithTheRecordAndReportsConnectionDataAndClose) {
    TestListener server;
    ExeAddr fixed = Loopback(server.Port());
    GcConnSetFixedAddress(&fixed);
    GcConnStart(g_testTask, GC_DEFAULT_PORT);
    // Taken as a baseline: the later check is for no change, whatever the counter held before.
    const u32 lookups = GcConnLookupsStartedForTest();

    EXPECT_TRUE(GcAuthConnect(GC_SERVER_SET_DEFAULT, nullptr));  // from the start-up set 1
    // Both conditions are needed. The listener's thread stores the bytes independently of the
    // task's events, so either can come first.
    ASSERT_TRUE(RunUntil([&] { return CountEvents(GC_EVENT_CONNECTED) == 1 && server.Received(0).size() >= 16; }));
    const std::vector<u8> opening = {0x00, 0x04, 0x0C, 0x00, 0x46, 0x8F, 0x00, 0x00,
                                     0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00};
    EXPECT_EQ(server.Received(0), opening);
    EXPECT_EQ(GcConnLookupsStartedForTest(), lookups);
    // Connected but not yet handed to the protocol: a request made now waits instead of failing
    // with "no connection".
    EXPECT_EQ(GcConnStatus(), -1);

    // This reference points into g_events and holds only until another event is recorded. What the
    // later steps need is therefore copied into c.
    const SeenEvent& connected = *FirstEvent(GC_EVENT_CONNECTED);
    // The event itself carries key 0; the connection's own key is inside the record, and the data
    // and close events below arrive under that one.
    EXPECT_EQ(connected.key, 0u);
    GcConnectedRecord c = ConnectedOf(connected);
    // Marks the record as taken over by the protocol, which ends the waiting status of -1 seen
    // above.
    GcConnOpened(c.record);
    EXPECT_EQ(GcConnStatus(), GC_RESULT_NO_CONNECTION);  // nothing in flight, addresses known
    EXPECT_EQ(c.protocol, u32(GC_PROTOCOL_AUTH));
    EXPECT_NE(c.key, 0u);
    EXPECT_NE(c.socket, nullptr);
    EXPECT_EQ(std::vector<u8>(c.address, c.address + 24), AddressBytes(server.Port()));

    server.SendTo(0, "hello", 5);
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_DATA) == 1; }));
    EXPECT_EQ(FirstEvent(GC_EVENT_DATA)->key, c.key);
    EXPECT_EQ(FirstEvent(GC_EVENT_DATA)->data, (std::vector<u8>{'h', 'e', 'l', 'l', 'o'}));

    server.CloseClient(0);
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_CLOSED) == 1; }));
    EXPECT_EQ(FirstEvent(GC_EVENT_CLOSED)->key, c.key);
    // A close after a successful connect is not reported as a failed attempt as well.
    EXPECT_EQ(CountEvents(GC_EVENT_CONNECT_FAILED), 0u);
}

// Each protocol retries the same address without an event, then posts event 4 once.
TEST_F(GcConnTest, FailedAttemptsRetryTheirAddressThenPostOneFailure) {
    struct Case {
        i32 protocol;
        const char16_t* retryLine;
        // Retries, not attempts: 1 means two connects to the address, 2 means three.
        u32 retries;
    };
    for (const Case& k : {Case{GC_PROTOCOL_AUTH, u"Retrying auth server connection", 1},
                          Case{GC_PROTOCOL_GAME, u"Retrying game server connection", 2}}) {
        SCOPED_TRACE(k.protocol);
        // Both cases share one fixture, so events and manager are reset here. Clearing the list
        // loses nothing, because neither case ever connects.
        g_events.clear();
        GcConnResetForTest();
        const u16 port = RefusingPort();
        GcConnStart(g_testTask, port);
        // Created before the request so that no retry line is missed, and destroyed with each case
        // so that the counts do not mix.
        LogWatch log;
        ExeAddr address = Loopback(1);  // the game's port becomes the default one
        if (k.protocol == GC_PROTOCOL_AUTH) {
            address = Loopback(port);
            GcConnSetFixedAddress(&address);
            GcAuthConnect(GC_SERVER_SET_DEFAULT, nullptr);
        } else {
            GcGameConnect(&address, "x", 1);
        }
        ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_CONNECT_FAILED) == 1; }));
        // Twenty more passes move the task clock by 20 * 17 = 340 ms, giving a second failure
        // event the chance to show up.
        for (int i = 0; i < 20; ++i) RunTask();
        EXPECT_EQ(CountEvents(GC_EVENT_CONNECT_FAILED), 1u);
        u32 protocol;
        std::memcpy(&protocol, FirstEvent(GC_EVENT_CONNECT_FAILED)->data.data(), 4);
        EXPECT_EQ(protocol, u32(k.protocol));
        EXPECT_EQ(log.Count(k.retryLine), k.retries);
        EXPECT_EQ(GcConnRecordCountForTest(), 0u);
        if (k.protocol == GC_PROTOCOL_AUTH) {
            EXPECT_EQ(GcConnStatus(), GC_RESULT_NO_CONNECTION);
        }
    }
}

// The mapped name and the remembered address both lead to the same refusing port, so every attempt
// fails. The lookup's result must outlive that failure while the remembered address must not.
TEST_F(GcConnTest, LookupResultsUseTheRememberedAddressAndAFinalFailureForgetsIt) {
    MapAuthToLoopback();
    const u16 port = RefusingPort();
    GcConnStart(g_testTask, port);
    std::vector<u8> remembered = AddressBytes(port);
    GcAuthConnect(GC_SERVER_SET_DEFAULT, remembered.data());
    ExeAddr kept;
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_CONNECT_FAILED) == 1; }));
    EXPECT_EQ(CountEvents(GC_EVENT_LOOKUP_DONE), 1u);
    // Fatal on mismatch, because the next step reads result 0.
    ASSERT_EQ(GcConnResultCountForTest(), 1u);
    ExeAddr found;
    ASSERT_TRUE(GcConnGetResultForTest(0, &found));
    EXPECT_EQ(ExeAddrGetPort(&found), port);  // the lookup's addresses carry the default port
    // The false return is the check; kept is not read afterwards.
    EXPECT_FALSE(GcConnGetRememberedForTest(&kept));
    EXPECT_EQ(GcConnStatus(), GC_RESULT_NO_CONNECTION);
}

// With no address there is nothing to try, so the outcome shows in the status alone: no failure
// event and no record. The status also differs from the one left by an address that refused.
TEST_F(GcConnTest, AnEmptyLookupLeavesNoServer) {
    GcConnStart(g_testTask, GC_DEFAULT_PORT);  // "Auth1..." stays under ".invalid": nothing resolves
    GcAuthConnect(GC_SERVER_SET_DEFAULT, nullptr);
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_LOOKUP_DONE) == 1; }));
    EXPECT_EQ(GcConnStatus(), GC_RESULT_NO_SERVER);
    EXPECT_EQ(CountEvents(GC_EVENT_CONNECT_FAILED), 0u);
    EXPECT_EQ(GcConnRecordCountForTest(), 0u);
}

// A resolver stand-in that blocks until released: the name is never looked up for real.
std::mutex g_resolverMutex;
std::condition_variable g_resolverChanged;
// Set by the test to let the resolver go. Like the call count, it is shared with the thread that
// runs the lookup, and g_resolverMutex guards both there.
bool g_resolverRelease = false;
u32 g_resolverCalls = 0;
// Announces its call, then waits for the release. The wait gives up the mutex, so the test can
// take it meanwhile. The limit of 10 seconds lets the thread end even if the test fails before
// releasing it.
u32 BlockingResolver(const char*, u32*, u32, u32* count) {
    std::unique_lock lock(g_resolverMutex);
    ++g_resolverCalls;
    g_resolverChanged.notify_all();
    g_resolverChanged.wait_for(lock, std::chrono::seconds(10), [] { return g_resolverRelease; });
    *count = 0;
    return 11001;  // host not found
}

TEST_F(GcConnTest, OneLookupAtATimeAndABlockedLookupDoesNotHoldShutDown) {
    SettingSet("server.toplevel", "test");
    OsNetSetSystemResolverForTest(BlockingResolver);
    g_resolverRelease = false;
    g_resolverCalls = 0;
    GcConnStart(g_testTask, GC_DEFAULT_PORT);
    const u32 before = GcConnLookupsStartedForTest();
    // Three requests while the first lookup is still blocked must share that lookup, so the
    // counter rises by one, not three.
    GcAuthConnect(GC_SERVER_SET_DEFAULT, nullptr);
    GcAuthConnect(GC_SERVER_SET_KEEP, nullptr);
    GcAuthConnect(GC_SERVER_SET_DEFAULT, nullptr);
    EXPECT_EQ(GcConnLookupsStartedForTest(), before + 1);
    EXPECT_EQ(GcConnStatus(), -1);
    {
        std::unique_lock lock(g_resolverMutex);
        // Makes sure the lookup is really inside the resolver; otherwise the stop below could be
        // timed before anything was blocked.
        ASSERT_TRUE(g_resolverChanged.wait_for(lock, std::chrono::seconds(5), [] { return g_resolverCalls == 1; }));
    }
    const auto start = std::chrono::steady_clock::now();
    GcConnStop();
    GcConnWaitDrained();
    // The resolver would hold on for up to 10 seconds, so finishing within 2 shows that draining
    // did not wait for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(GcConnOutstandingForTest(), 0u);
    {
        std::lock_guard lock(g_resolverMutex);
        // Set under the mutex so the resolver cannot miss it between testing the flag and going to
        // sleep.
        g_resolverRelease = true;
    }
    g_resolverChanged.notify_all();
    for (int i = 0; i < 5; ++i) RunTask();
    EXPECT_EQ(CountEvents(GC_EVENT_LOOKUP_DONE), 0u);  // the stopped manager posts nothing
}

// Both connects start from 0xFFFFFFFE. The first gets 0xFFFFFFFF; for the second that key is in
// use, the count wraps to 0, which is skipped, and it gets 1.
TEST_F(GcConnTest, KeysSkipZeroAndKeysInUse) {
    TestListener server;
    GcConnStart(g_testTask, server.Port());
    ExeAddr address = Loopback(server.Port());
    GcConnSetNextKeyForTest(0xFFFFFFFEu);
    GcGameConnect(&address, nullptr, 0);
    GcConnSetNextKeyForTest(0xFFFFFFFEu);
    GcGameConnect(&address, nullptr, 0);
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_CONNECTED) == 2; }));
    std::vector<u32> keys;
    for (const SeenEvent& e : g_events)
        if (e.type == GC_EVENT_CONNECTED) keys.push_back(ConnectedOf(e).key);
    // The two connects may finish in either order, so the keys are sorted before they are
    // compared.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<u32>{1u, 0xFFFFFFFFu}));
}

TEST_F(GcConnTest, ClosingAProtocolEndsItsAttemptsWithoutRetry) {
    TestListener server;
    GcConnStart(g_testTask, server.Port());
    LogWatch log;
    ExeAddr address = Loopback(server.Port());
    // Closed at once: unless it had already connected (then its socket closes), the attempt ends as
    // one failure whether the abort or the connect comes first; it is never tried again.
    GcGameConnect(&address, nullptr, 0);
    GcConnCloseProtocol(GC_PROTOCOL_GAME);
    ASSERT_TRUE(RunUntil([] { return CountEvents(GC_EVENT_CONNECT_FAILED) + CountEvents(GC_EVENT_CLOSED) == 1; }));
    for (int i = 0; i < 20; ++i) RunTask();
    EXPECT_EQ(log.Count(u"Retrying game server connection"), 0u);
    // Together these two checks allow just two outcomes: one failure with nothing connected or
    // closed, or no failure with one connected and one closed.
    EXPECT_EQ(CountEvents(GC_EVENT_CONNECT_FAILED) + CountEvents(GC_EVENT_CONNECTED), 1u);
    EXPECT_EQ(CountEvents(GC_EVENT_CONNECTED), CountEvents(GC_EVENT_CLOSED));

    // A connected socket closes the same way.
    const u32 connected = CountEvents(GC_EVENT_CONNECTED), closed = CountEvents(GC_EVENT_CLOSED);
    // The first half may have ended either way, so this half compares against the counts taken
    // just above instead of fixed numbers.
    GcGameConnect(&address, nullptr, 0);
    ASSERT_TRUE(RunUntil([&] { return CountEvents(GC_EVENT_CONNECTED) == connected + 1; }));
    GcConnCloseProtocol(GC_PROTOCOL_GAME);
    ASSERT_TRUE(RunUntil([&] { return CountEvents(GC_EVENT_CLOSED) == closed + 1; }));
}

}  // namespace
