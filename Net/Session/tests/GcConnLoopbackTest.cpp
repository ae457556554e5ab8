// The connection layer under the whole session layer, against the local authentication server on
// 127.0.0.1: one connection serves every request, the fixed address needs no lookup, and a lookup
// that finds nothing fails requests with 26.
#include <functional>

#include "Base/rtl/ByteOrder.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcAuth.h"
#include "Net/Session/GcConn.h"
#include "Net/Session/GcInternal.h"
#include "Net/Session/tests/GcConnTestSupport.h"
#include "Net/Session/tests/GcTestArchive.h"
#include "Os/Param.h"
#include "Os/Platform/Net/OsNet.h"
#include "Tools/LocalPeer/LocalPeer.h"

namespace {

// StartSession takes no arguments, so the port reaches it through this global, which Start sets
// before the task begins.
u16 g_port = 0;

// Runs inside the test task as its start function. The frame flush is registered before the
// session starts.
void StartSession() {
    EvtRegisterHandler(EVT_GROUP_FRAME, FlushOnFrame, 0);
    GcStartup(g_port);
}

class GcConnLoopback : public testing::Test {
protected:
    GcTestArchive archive{"gcconn"};
    LocalAuthServer auth;
    // Tells TearDown whether there is a session to shut down, since SetUp can fail before a task
    // exists.
    bool started = false;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(archive.Open());
        ParamSetFlag(PARAM_OLDAUTH, 1);  // no portal library
        GcResetForTest();
        GcAuthResetCachesForTest();
        GcConnResetForTest();
        // An empty host table, so a lookup finds an address only if the test adds an entry.
        OsNetHostsSet(nullptr, 0);
        ASSERT_TRUE(auth.Start());
    }
    void TearDown() override {
        if (started) {
            // GcShutdown has to run inside the task, so it comes before the task is stopped; the
            // server goes down only after both.
            RunInTask([] { GcShutdown(); });
            StopTestTask();
        }
        auth.Stop();
        GcConnResetForTest();
        GcResetForTest();
        OsNetHostsReset();
        ParamSetFlag(PARAM_OLDAUTH, 0);
        archive.Close();
    }
    // The fixed address and the port must both be in place before the task starts, because
    // StartSession uses them straight away.
    void Start(bool fixed) {
        if (fixed) {
            ExeAddr a = Loopback(auth.Port());
            GcConnSetFixedAddress(&a);
        }
        g_port = auth.Port();
        StartTestTask(false, StartSession);
        started = true;
    }
};

TEST_F(GcConnLoopback, OneConnectionServesEveryRequestAndTheFixedAddressNeedsNoLookup) {
    // Taken as a baseline, so the check at the end looks only at lookups begun during this test.
    const u32 lookups = GcConnLookupsStartedForTest();
    Start(true);
    ASSERT_TRUE(RunUntil([&] { return GcIsAuthConnected() && auth.CountOf(35) > 0; }));
    for (int i = 0; i < 3; ++i) {
        // Counting before each request ties the awaited event to this request and not to an
        // earlier one.
        const u32 before = CountEvents(GC_EVENT_VALIDATION);
        RunInTask([] { GcRequestValidation(); });
        ASSERT_TRUE(RunUntil([&] { return CountEvents(GC_EVENT_VALIDATION) == before + 1; }));
        EXPECT_EQ(LeRead32(LastEvent(GC_EVENT_VALIDATION)->data.data()), 0u);
    }
    EXPECT_EQ(auth.ConnectionCount(), 1u);
    EXPECT_EQ(auth.CountOf(23), 3u);
    EXPECT_EQ(GcConnLookupsStartedForTest(), lookups);
    std::vector<u8> opening = auth.Opening();
    ASSERT_EQ(opening.size(), 16u);
    EXPECT_EQ(LeRead32(opening.data() + 4), 36678u);
}

TEST_F(GcConnLoopback, AnEmptyLookupFailsRequestsWith26) {
    Start(false);  // "Auth1..." stays under ".invalid": the lookup finds nothing
    ASSERT_TRUE(RunUntil([] { return FirstEvent(GC_EVENT_LOOKUP_DONE) != nullptr; }));
    ASSERT_TRUE(RunUntil([] { return GcGetAuthStatus() == GC_RESULT_NO_SERVER; }));
    // Sent after the lookup has already failed: the request is still answered with an event, which
    // carries the error.
    RunInTask([] { GcRequestValidation(); });
    ASSERT_TRUE(RunUntil([] { return LastEvent(GC_EVENT_VALIDATION) != nullptr; }));
    EXPECT_EQ(LeRead32(LastEvent(GC_EVENT_VALIDATION)->data.data()), u32(GC_RESULT_NO_SERVER));
    // The server was listening all along, so zero connections means the client had no address to
    // try.
    EXPECT_EQ(auth.ConnectionCount(), 0u);
}

TEST_F(GcConnLoopback, TheHostTableLeadsTheLookupToTheServer) {
    PlatHostEntry e{};
    std::strcpy(e.pattern, "Auth1.*");
    // The entry starts zeroed, so setting the first and last bytes gives 127.0.0.1. The port comes
    // from GcStartup, not from the table.
    e.addr[0] = 127;
    e.addr[3] = 1;
    OsNetHostsSet(&e, 1);
    Start(false);
    ASSERT_TRUE(RunUntil([&] { return GcIsAuthConnected() && auth.CountOf(35) > 0; }));
    EXPECT_EQ(CountEvents(GC_EVENT_LOOKUP_DONE), 1u);
    EXPECT_EQ(auth.ConnectionCount(), 1u);
}

}  // namespace
