// The authentication protocol's client side against the local server on 127.0.0.1. The socket
// thread only queues what it sees; the test thread plays the server registry and hands every
// notice to GcAuthCallback, as the session task does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/tests/TestFileEnv.h"
#include "Net/Session/GcAuth.h"
#include "Net/Session/GcConn.h"
#include "Net/Session/GcInternal.h"
#include "Net/Session/tests/GcTestArchive.h"
#include "Os/AppIdentity.h"
#include "Os/Evt.h"
#include "Os/ExeIo.h"
#include "Os/OsSock.h"
#include "Tools/LocalPeer/LocalPeer.h"

namespace {

// Crash reports of the death test go to a private data folder, not the build tree.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// ---- Events ------------------------------------------------------------------------------------

struct AuthEvent {
    u32 type;
    std::vector<u8> data;
};
std::vector<AuthEvent> g_authEvents;

// Installed through GcSetEventHookForTest. The payload is copied, so a test can read it long after
// the posting call has returned. The list has no lock: it relies on events being posted from the
// test thread while that thread pumps the notices.
void RecordAuthEvent(u32 type, const void* data, u32 size) {
    const u8* p = static_cast<const u8*>(data);
    g_authEvents.push_back({type, std::vector<u8>(p, p + size)});
}

u32 CountAuthEvents(u32 type) {
    u32 n = 0;
    for (const auto& e : g_authEvents) n += e.type == type;
    return n;
}

// ---- The registry's part, on the test thread ------------------------------------------------------

struct Notice {
    // A notice carries bytes only for EXE_SOCKET_DATA; for the other types the vector stays empty.
    // User 0 means the socket layer passed no number, and PumpAll drops such a notice because link
    // numbers start at 1.
    u32 type;
    ExeIoSocket* socket;
    u32 user;  // the link's number
    std::vector<u8> bytes;
};
std::mutex g_mutex;
std::deque<Notice> g_notices;

// Does no protocol work, only copies and queues under the lock. EXE_SOCKET_FAILED is queued too,
// but Link::Handle has no branch for it, so it has no effect there.
u32 OnSocket(ExeIoSocket* socket, u32 type, void* record, u32* user) {
    std::lock_guard lock(g_mutex);
    const u32 id = user ? *user : 0;
    if (type == EXE_SOCKET_DATA) {
        auto* data = static_cast<ExeIoSocketData*>(record);
        g_notices.push_back({type, socket, id, std::vector<u8>(data->bytes, data->bytes + data->count)});
        // Reports the whole block as taken, so the copy in the notice is the only one left for
        // GcAuthCallback.
        data->consumed = data->count;
    } else if (type == EXE_SOCKET_CONNECTED || type == EXE_SOCKET_CLOSED || type == EXE_SOCKET_FAILED) {
        g_notices.push_back({type, socket, id, {}});
    }
    return 1;
}

struct Link;
std::vector<Link*> g_links;  // by number - 1; notices of links of earlier tests are dropped
u32 g_linkBase = 0;          // numbers below this belong to earlier tests

// One client socket to the local server; the test thread plays the registry for it.
struct Link {
    u32 id = 0;
    ExeIoSocket* socket = nullptr;
    // GcAuthCallback gets the address of this cell on every call for the socket, so the same Link
    // has to serve the socket from connect to release.
    uptr slot = 0;
    // Handed over in the connected record and read back through GcAuthGetCurrent, which is how a
    // test tells which of two links is current.
    u32 key = 41;
    bool accepted = false;
    bool closed = false;
    // Lets TearDown call Release again after a test has already done so.
    bool released = false;
    u16 port = 0;

    void Connect(u16 serverPort) {
        port = serverPort;
        // The raw pointer stays in the table until ForgetLinks clears it, so a Link must not move
        // or be destroyed while notices for it may still be pumped.
        g_links.push_back(this);
        // The number is the table size after the push: the first link is number 1 at index 0. It
        // is set before the connect call because the number travels with every notice.
        id = u32(g_links.size());
        ExeAddr address;
        ExeAddrMake(&address, 0x7F000001, serverPort);
        static const u8 opening[16] = {0, 4, 12, 0, 0x46, 0x8F, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0};
        u32 socketId = 0;
        ExeIoSocketConnect(&socketId, &address, OnSocket, id, opening, 16, 65535, 65535);
    }
    void Handle(Notice& n) {
        if (n.type == EXE_SOCKET_CONNECTED) {
            // The socket is known only from this notice on; until then Release does nothing.
            socket = n.socket;
            GcConnectedRecord record{};
            record.socket = n.socket;
            record.protocol = 3;
            record.key = key;
            LocalPeerLoopbackAddress(port, record.address);
            // Fixed bytes make every run alike: 3, 20, 37 and so on, cut to eight bits, so i = 15
            // gives 258, stored as 2.
            for (u32 i = 0; i < 20; ++i) record.random[i] = u8(17 * i + 3);
            // A zero result means the connection was refused, and then closing the socket is the
            // caller's duty. The same holds for the data branch, which is how an undecodable
            // message ends in a closed link.
            accepted = GcAuthCallback(GC_CALLBACK_CONNECTED, n.socket, sizeof record, &record, &slot) != 0;
            if (!accepted) ExeIoSocketClose(n.socket, true);
        } else if (n.type == EXE_SOCKET_DATA) {
            if (!GcAuthCallback(GC_CALLBACK_DATA, n.socket, u32(n.bytes.size()), n.bytes.data(), &slot))
                ExeIoSocketClose(n.socket, true);
        } else if (n.type == EXE_SOCKET_CLOSED) {
            // Tells Release not to close the socket a second time. The released callback is still
            // owed after this one.
            closed = true;
            GcAuthCallback(GC_CALLBACK_CLOSED, n.socket, 0, nullptr, &slot);
        }
    }
    // Hands every queued notice to its link, then flushes as the per-frame flush would.
    static void PumpAll() {
        // Takes one notice at a time and drops the lock before handling it, so the socket thread
        // can go on queueing while GcAuthCallback runs, and a close made inside Handle does not
        // happen under g_mutex.
        for (;;) {
            Notice n;
            {
                std::lock_guard lock(g_mutex);
                if (g_notices.empty()) break;
                n = std::move(g_notices.front());
                g_notices.pop_front();
            }
            // Only numbers above the base with a live entry pass. With a base of 2, a late notice
            // for link 2 is dropped and link 3 gets its own.
            if (n.user > g_linkBase && n.user <= g_links.size() && g_links[n.user - 1])
                g_links[n.user - 1]->Handle(n);
        }
        GcAuthFlushForTest();
    }
    // Serves every registered link, not just this one, so a test with two links needs to pump only
    // one of them.
    void Pump() { PumpAll(); }
    // Closes the socket if the peer has not, then sends the released callback, at most once per
    // link. A link that never connected has no socket and skips both.
    void Release() {
        if (released || !socket) return;
        released = true;
        if (!closed) ExeIoSocketClose(socket, false);
        GcAuthCallback(GC_CALLBACK_RELEASED, socket, 0, nullptr, &slot);
    }
};

// A link per test (or per case): earlier ones stop receiving.
void ForgetLinks() {
    // Entries are nulled, not erased, so numbers are not reused: after links 1 and 2 the base is 2
    // and the next link gets 3. A late notice for an old socket therefore cannot reach a new link.
    for (auto& l : g_links) l = nullptr;
    g_linkBase = u32(g_links.size());
}

// ---- Fixture -----------------------------------------------------------------------------------

std::vector<u8> ReadStream(u32 id, u32 stream) {
    // Gives an empty vector for a file that cannot be opened as well as for one with no bytes, so
    // callers check size or content, not existence.
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdStreamToName(id, stream, name);
    u32 err = 0;
    HFile f = FileOpen(name, FILE_READ, &err);
    if (!f) return {};
    u32 size = 0;
    const void* data = FileReadData(f, &size);
    // The copy must come before FileFreeData, which gives the buffer back.
    std::vector<u8> out(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
    FileFreeData(f, data);
    HandleClose(f);
    return out;
}

void WriteStream(u32 id, u32 stream, const std::vector<u8>& bytes) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdStreamToName(id, stream, name);
    u32 err = 0;
    HFile f = FileOpen(name, FILE_WRITE, &err);
    // A fatal assertion returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(f);
    FileWrite(f, bytes.data(), u32(bytes.size()));
    HandleClose(f);
}

// Moves only when a test sets it, which makes address ages exact to the second. SetUp does not put
// it back, so a test that depends on the value sets its own start.
u32 g_seconds = 1000000;
u32 Seconds() {
    return g_seconds;
}

class GcAuthTest : public testing::Test {
protected:
    GcTestArchive archive{"gcauth"};
    LocalAuthServer server;
    Link link;

    // The archive comes first because the machine id and file 10 live in it; clearing the caches
    // then makes them come from this test's archive, not from values an earlier test left. The
    // event list is emptied before the hook goes in.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(archive.Open());
        GcResetForTest();
        GcAuthResetCachesForTest();
        GcAuthSetSecondsClockForTest(Seconds);
        g_authEvents.clear();
        GcSetEventHookForTest(RecordAuthEvent);
        ForgetLinks();
    }
    // The link is released while the authentication layer is still running, since Release calls
    // back into it. The hook and clock come out after GcAuthStop, and the archive closes last,
    // when nothing above needs its files.
    void TearDown() override {
        link.Release();
        ForgetLinks();
        server.Stop();
        GcAuthStop();
        GcSetEventHookForTest(nullptr);
        GcAuthSetSecondsClockForTest(nullptr);
        archive.Close();
    }
    // Runs the registry's part until `done` holds.
    bool Until(const std::function<bool()>& done) {
        // At most 2500 rounds with 2 ms of sleep, so about five seconds before it gives up and
        // returns false. Pumping before the check lets the condition see what this round's notices
        // changed.
        for (int i = 0; i < 2500; ++i) {
            link.Pump();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Waits for at least `count` messages, not exactly that many; a test that cares about extras
    // compares CountOf afterwards.
    bool WaitFor(u32 code, u32 count = 1) {
        return Until([&] { return server.CountOf(code) >= count; });
    }
    // Started, connected and greeted.
    void Greeted() {
        // Being current shows that the client has handled the greeting; code 35, the last message
        // the client sends in reply, shows that the server has received them all. Server settings
        // such as passwordFlag must be made before this call. Callers wrap it in
        // ASSERT_NO_FATAL_FAILURE, since its assertions leave only this helper.
        GcAuthStart();
        ASSERT_TRUE(server.Start());
        link.Connect(server.Port());
        ASSERT_TRUE(Until([] { return GcAuthGetCurrent(nullptr); }));
        ASSERT_TRUE(WaitFor(35));
    }
};

// Keeps the server's order, so a test can compare the whole sequence and catch a missing, extra or
// misplaced message at once.
std::vector<u32> ClientCodes(LocalPeerServer& server) {
    std::vector<u32> out;
    for (const auto& m : server.Messages()) out.push_back(m.code);
    return out;
}

// ---- Connection established and greeting ------------------------------------------------------------

TEST_F(GcAuthTest, IdentityThenGreetingMakesTheConnectionCurrent) {
    struct Case {
        u32 language;
        std::vector<u32> codes;
    };
    // With language 0 no code 22 is sent. With language 3 it goes out between the identity (1, 2)
    // and the greeting's replies (0, 35).
    const Case cases[] = {{0, {1, 2, 0, 35}}, {3, {1, 2, 22, 0, 35}}};
    const std::vector<u8> file10 = {'w', 'o', 'r', 'd', 's'};
    WriteStream(GC_ARCHIVE_FILE10, 0, file10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        GcGetAccountState()->language = c.language;
        server.ClearMessages();
        g_authEvents.clear();
        // Must come before the reset below. The fixture's link is reused at the same address, so
        // an entry left in the table would lead late notices of the old socket to the new link.
        ForgetLinks();
        link = Link{};
        GcAuthStart();
        ASSERT_TRUE(server.Start());
        link.Connect(server.Port());
        ASSERT_TRUE(Until([] { return GcAuthGetCurrent(nullptr); }));
        ASSERT_TRUE(WaitFor(35));
        EXPECT_EQ(ClientCodes(server), c.codes);

        LocalPeerMessage m;
        ASSERT_TRUE(server.Last(1, &m));
        EXPECT_EQ(m.Text(0), u"tester");
        EXPECT_EQ(m.Text(1), u"box");
        ASSERT_TRUE(server.Last(2, &m));
        EXPECT_EQ(m.U32(0), AppGetBuildId());
        u8 id[16];
        GcAuthGetMachineId(id);
        EXPECT_EQ(m.Bytes(1), std::vector<u8>(id, id + 16));
        ASSERT_TRUE(server.Last(0, &m));
        EXPECT_EQ(m.U32(0) & 1, 1u);
        ASSERT_TRUE(server.Last(35, &m));
        // Code 35 carries the checksum of the stored file 10, here the five bytes written above,
        // started from 0.
        EXPECT_EQ(m.U32(0), CrcCompute(0, file10.data(), u32(file10.size())));
        if (c.language) {
            ASSERT_TRUE(server.Last(22, &m));
            EXPECT_EQ(m.U32(0), c.language);
        }

        u32 key = 0;
        EXPECT_TRUE(GcAuthGetCurrent(&key));
        EXPECT_EQ(key, 41u);
        EXPECT_EQ(GcAuthGetNonce(), server.nonce);
        // A connection counts as waiting until it is greeted; becoming current takes it off that
        // list.
        EXPECT_EQ(GcAuthWaitingCount(), 0u);
        i32 greeting = 0;
        EXPECT_EQ(GcGetAuthGreeting(&greeting), 0);
        EXPECT_EQ(greeting, i32(server.greeting));
        ASSERT_EQ(CountAuthEvents(GC_NOTICE_GREETING), 1u);

        // The keep-alive's work sends C0 again on the current connection.
        GcAuthKeepAlive();
        // The count is 2 because the greeting already caused the first code 0.
        EXPECT_TRUE(WaitFor(0, 2));

        // While this one is current a second connection is refused.
        GcConnectedRecord other{};
        other.key = 42;
        uptr slot = 0;
        // Called directly with no socket: the refusal shows as a zero result and an untouched
        // slot, the result on which Link::Handle would close the socket.
        EXPECT_EQ(GcAuthCallback(GC_CALLBACK_CONNECTED, nullptr, sizeof other, &other, &slot), 0u);
        EXPECT_EQ(slot, 0u);

        link.Release();
        EXPECT_FALSE(GcAuthGetCurrent(nullptr));
        EXPECT_EQ(GcAuthConnectionCountForTest(), 0u);
        server.Stop();
    }
}

TEST_F(GcAuthTest, AGreetingOnASecondConnectionOnlyStoresItsValues) {
    // With automatic greetings the first link would become current at once and the second would be
    // refused. Holding them back lets both wait side by side.
    server.autoGreeting = false;
    GcAuthStart();
    ASSERT_TRUE(server.Start());
    Link second;
    second.key = 42;
    link.Connect(server.Port());
    // Waiting here fixes the server's numbering: connection 1 is `link` and 2 is `second`, which
    // the Send calls below rely on.
    ASSERT_TRUE(Until([&] { return server.EstablishedCount() == 1; }));
    second.Connect(server.Port());
    ASSERT_TRUE(Until([&] { return server.EstablishedCount() == 2 && GcAuthWaitingCount() == 2; }));
    ASSERT_TRUE(Until([&] { return server.CountOf(2) == 2; }));  // both sent their identity

    ASSERT_TRUE(server.Send({1, 0x1111, 5, 0, 0}, 1));
    ASSERT_TRUE(Until([] { return GcAuthGetCurrent(nullptr); }));
    ASSERT_TRUE(server.Send({1, 0x2222, 6, 1, 0}, 2));
    ASSERT_TRUE(Until([] { return CountAuthEvents(GC_NOTICE_GREETING) == 2; }));

    u32 key = 0;
    EXPECT_TRUE(GcAuthGetCurrent(&key));
    EXPECT_EQ(key, 41u);
    // The second greeting changes only part of the state: the key and nonce stay those of
    // connection 1 (41 and 0x1111), while the stored greeting value moves from 5 to 6.
    EXPECT_EQ(GcAuthGetNonce(), 0x1111u);
    i32 greeting = 0;
    GcGetAuthGreeting(&greeting);
    EXPECT_EQ(greeting, 6);
    // Only the current connection was sent the keep-alive and the checksum.
    GcAuthKeepAlive();
    ASSERT_TRUE(WaitFor(0, 2));
    for (const auto& m : server.Messages()) {
        if (m.code == 0 || m.code == 35) {
            EXPECT_EQ(m.connection, 1u) << m.code;
        }
    }
    // TearDown releases only the fixture's link, so this one has to be released by hand before it
    // goes out of scope.
    second.Release();
}

TEST_F(GcAuthTest, GreetingAskingForThePasswordIsRemembered) {
    // Has to be set before connecting, because the server sends its greeting by itself.
    server.passwordFlag = 1;
    ASSERT_NO_FATAL_FAILURE(Greeted());
    EXPECT_TRUE(GcAuthPasswordFlag());
}

TEST_F(GcAuthTest, FirstLoginReplySendsTheReportsOnceAndMarksLoggedIn) {
    ASSERT_NO_FATAL_FAILURE(Greeted());
    // Comes back as the second field of code 19, checked below.
    GcSetLoginFlags(0x55);
    static const u8 zero16[16] = {};
    static const u8 zero8[8] = {};
    // The same reply goes out twice; the reports 15 and 19 must follow the first one only.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(server.Send({17, 999, 1, 2, uptr(zero8), uptr(zero8), uptr(zero16), uptr(zero16), 3, 0,
                                 uptr(nullptr), 1, 4}));
    ASSERT_TRUE(WaitFor(19));
    ASSERT_TRUE(Until([] { return GcAuthIsLoggedIn(); }));
    // A third message to be sure nothing else followed the second S17.
    GcAuthKeepAlive();
    // Code 0 was already sent once at the greeting, so the second one marks the end of what the
    // replies caused, and the exact counts below can be taken.
    ASSERT_TRUE(WaitFor(0, 2));
    EXPECT_EQ(server.CountOf(15), 1u);
    EXPECT_EQ(server.CountOf(19), 1u);
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(15, &m));
    EXPECT_EQ(m.Bytes(0).size(), 92u);
    u8 id[16];
    GcAuthGetMachineId(id);
    EXPECT_EQ(m.Bytes(2), std::vector<u8>(id, id + 16));
    ASSERT_TRUE(server.Last(19, &m));
    EXPECT_EQ(m.U32(0), GC_AUTH_OS_VERSION);
    EXPECT_EQ(m.U32(1), 0x55u);

    GcAuthLogout();
    // Checked before any further pumping: the logged-in state ends within GcAuthLogout itself, not
    // when the server has seen code 13.
    EXPECT_FALSE(GcAuthIsLoggedIn());
    ASSERT_TRUE(WaitFor(13));
    ASSERT_TRUE(server.Last(13, &m));
    EXPECT_EQ(m.U32(0), 0u);
}

TEST_F(GcAuthTest, LosingALoggedInConnectionPostsTheSessionStatus) {
    ASSERT_NO_FATAL_FAILURE(Greeted());
    static const u8 zero16[16] = {};
    static const u8 zero8[8] = {};
    ASSERT_TRUE(server.Send(
        {17, 999, 1, 2, uptr(zero8), uptr(zero8), uptr(zero16), uptr(zero16), 3, 0, uptr(nullptr), 1, 4}));
    ASSERT_TRUE(Until([] { return GcAuthIsLoggedIn(); }));
    // Drops the events of the greeting and login, so the single status event counted below can
    // only come from the loss.
    g_authEvents.clear();
    ASSERT_TRUE(server.Close());
    ASSERT_TRUE(Until([&] { return link.closed; }));
    EXPECT_FALSE(GcAuthGetCurrent(nullptr));
    EXPECT_FALSE(GcAuthIsLoggedIn());
    ASSERT_EQ(CountAuthEvents(GC_EVENT_SESSION_STATUS), 1u);
    // Reading the last event also checks that nothing was posted after the session status, whose
    // first word is 0.
    EXPECT_EQ(LeRead32(g_authEvents.back().data.data()), 0u);
}

TEST_F(GcAuthTest, AHandshakeRefusalNeverBecomesCurrent) {
    GcAuthStart();
    // Set before the server starts, so the link's first handshake is the one refused. The client
    // then sends no message at all, not even its identity.
    server.RefuseNextHandshake(9);
    ASSERT_TRUE(server.Start());
    link.Connect(server.Port());
    ASSERT_TRUE(Until([&] { return link.closed; }));
    EXPECT_FALSE(GcAuthGetCurrent(nullptr));
    EXPECT_EQ(server.Messages().size(), 0u);
}

// Raw plaintext messages: u16 code, then the fields as they travel.
struct Raw {
    // Builds a message byte by byte, low byte first, and each call returns the object so that
    // calls chain. U16(0x1234) appends 34 12. Text writes a unit count and then two bytes per
    // unit, so Text(3) adds 2 + 6 = 8 bytes.
    std::vector<u8> bytes;
    Raw& U16(u32 v) {
        bytes.push_back(u8(v));
        bytes.push_back(u8(v >> 8));
        return *this;
    }
    Raw& U32(u32 v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(u8(v >> (8 * i)));
        return *this;
    }
    Raw& Fill(u32 n, u8 value) {
        bytes.insert(bytes.end(), n, value);
        return *this;
    }
    Raw& Text(u32 units) {
        U16(units);
        for (u32 i = 0; i < units; ++i) U16(u'a');
        return *this;
    }
};

TEST_F(GcAuthTest, UndecodableServerMessagesDropTheConnection) {
    struct Case {
        const char* name;
        Raw message;
    };
    // The 65, 201 and 4097 byte cases send only the length and none of the announced bytes. The
    // drop therefore has to come from the length itself; a decoder that waited for the rest would
    // leave the connection current and the test would time out.
    const Case cases[] = {
        {"unknown code 6", Raw().U16(6).U32(1)},
        {"unknown code 200", Raw().U16(200)},
        {"S7 name of 20 units", Raw().U16(7).U32(1).Fill(16, 0).U32(0).Text(20)},
        {"S7 appearance of 65 bytes", Raw().U16(7).U32(1).Fill(16, 0).U32(0).Text(3).U16(65)},
        {"S17 feature list of 201 bytes", Raw().U16(17).U32(1).U32(0).U32(0).Fill(48, 0).U32(0).U16(201)},
        {"S23 chunk of 4097 bytes", Raw().U16(23).U16(4097)},
        {"S26 with 12 districts", Raw().U16(26).U32(1).Fill(1, 12)},
        {"S4 text of 2048 units", Raw().U16(4).U32(1).Text(2048)},
    };
    GcAuthStart();
    ASSERT_TRUE(server.Start());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetLinks();
        link = Link{};
        server.ClearMessages();
        link.Connect(server.Port());
        ASSERT_TRUE(Until([] { return GcAuthGetCurrent(nullptr); }));
        ASSERT_TRUE(server.SendRaw(c.message.bytes));
        ASSERT_TRUE(Until([] { return !GcAuthGetCurrent(nullptr); }));
        ASSERT_TRUE(Until([&] { return link.closed; }));
        // Each case gives its connection back before the next one starts, otherwise the count
        // below would not be 0 and the next link would not be alone.
        link.Release();
        EXPECT_EQ(GcAuthConnectionCountForTest(), 0u);
    }
}

// ---- Keep-alive on the task clock ----------------------------------------------------------------

u32 g_now = 0;
u32 FakeNow() {
    return g_now;
}
// The task's start function and frame handler are lambdas without captures, so the link and the
// task reach them through globals.
Link* g_taskLink = nullptr;
EvtTask* g_task = nullptr;

TEST_F(GcAuthTest, KeepAliveRepeatsEvery120SecondsOfTaskClock) {
    EvtSetPollRegistrationForTest(false);
    EvtSetClockForTest(FakeNow);
    EvtSetFrameRate(1000);
    g_now = 7000;
    g_taskLink = &link;
    GcAuthStart();
    ASSERT_TRUE(server.Start());
    // The task plays the session task: each frame hands the socket notices to the callback.
    EvtStartTask(
        [](EvtDispatchState*, const void*) {
            g_task = EvtGetCurrentTask();
            EvtRegisterHandler(
                EVT_GROUP_FRAME, [](EvtDispatchState*, const void*) { g_taskLink->Pump(); }, 0);
        },
        0, nullptr);
    // One step of the fake clock and one worker run. Time stands still between calls, however long
    // the test sleeps.
    auto pass = [](u32 ms) {
        g_now += ms;
        EvtWorkerRun(g_now, 1);
    };
    // Runs the task's start function, so the frame handler is in place before the first notice can
    // arrive.
    pass(0);
    link.Connect(server.Port());
    // Runs until the greeting has been handled: the timer is armed in that run.
    for (int i = 0; i < 2500 && !GcAuthKeepAliveArmed(); ++i) {
        // Fake time moves 1 ms per round while the real sleep gives the socket thread time to
        // work. The loop ends right after the pass that armed the timer, so g_now is still the
        // arming time T.
        pass(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // This waits on the server alone and pumps nothing; the message was already flushed by the
    // passes above.
    ASSERT_TRUE(server.WaitForMessage(35));
    ASSERT_EQ(server.CountOf(0), 1u);
    EXPECT_TRUE(GcAuthKeepAliveArmed());
    EXPECT_EQ(EvtTaskGetTimerCountForTest(g_task), 1u);

    // Brings the clock to T + 119999, one millisecond short. The passes after it leave the clock
    // alone and only give a wrongly sent message real time to arrive.
    pass(119999);
    for (int i = 0; i < 20; ++i) {
        pass(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(server.CountOf(0), 1u);
    // Reaches T + 120000, when the timer is due. The pass after it runs one more frame, whose Pump
    // flushes what the timer queued.
    pass(1);
    pass(1);
    EXPECT_TRUE(server.WaitForMessage(0, 2));
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(0, &m));
    EXPECT_EQ(m.U32(0) & 1, 1u);
    EXPECT_EQ(EvtTaskGetTimerCountForTest(g_task), 1u);  // armed again

    // Losing the connection stops the timer.
    ASSERT_TRUE(server.Close());
    for (int i = 0; i < 2500 && !link.closed; ++i) {
        pass(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(link.closed);
    EXPECT_FALSE(GcAuthKeepAliveArmed());
    EXPECT_EQ(EvtTaskGetTimerCountForTest(g_task), 0u);

    EvtQuit();
    // Each pass moves the clock a second on and lets the tasks wind down; four are allowed. The
    // resets after it matter because the event loop and its clock are shared by the whole process.
    for (int i = 0; i < 4 && EvtGetLiveTaskCountForTest(); ++i) pass(1000);
    EXPECT_EQ(EvtGetLiveTaskCountForTest(), 0u);
    EvtResetForTest();
    ExeIoResetQuitForTest();
    EvtSetClockForTest(nullptr);
}

// ---- Archive file 10 ------------------------------------------------------------------------------

TEST_F(GcAuthTest, File10IsReplacedOnlyByAValidTransfer) {
    const std::vector<u8> old = {'o', 'l', 'd'};
    WriteStream(GC_ARCHIVE_FILE10, 0, old);
    ASSERT_NO_FATAL_FAILURE(Greeted());

    std::vector<u8> plain(6000);
    // Thirteen characters repeated over 6000 bytes pack well, so the packed form is sure to be
    // shorter than the plain one.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = u8("filter words "[i % 13]);
    const std::vector<u8> good = LocalAuthServer::PackFile10(plain);
    ASSERT_LT(good.size(), plain.size());

    // A packed file starts with the unpacked size in bytes 0 to 3 and the checksum in bytes 4 to
    // 7; the compressed stream begins at byte 8. These helpers change one header field and leave
    // the rest valid, so each case fails for one reason.
    auto withSize = [&](u32 size) {
        std::vector<u8> v = good;
        LeWrite32(v.data(), size);
        return v;
    };
    auto withCrc = [&](u32 crc) {
        std::vector<u8> v = good;
        LeWrite32(v.data() + 4, crc);
        return v;
    };
    std::vector<u8> corrupt = good;
    for (size_t i = 8; i < corrupt.size(); ++i) corrupt[i] = 0xFF;
    // One byte more than the header and the largest permitted size together, 32777 in all. The
    // size field itself holds the permitted 32768, so the refusal has to come from the amount of
    // data.
    std::vector<u8> oversized(8 + 32768 + 1, 0);
    LeWrite32(oversized.data(), 32768);
    struct Case {
        const char* name;
        std::vector<u8> data;
    };
    const Case bad[] = {
        {"empty", {}},
        {"seven bytes", std::vector<u8>(good.begin(), good.begin() + 7)},
        {"unpacked size over 32768", withSize(32769)},
        {"stream longer than the unpacked size", withSize(u32(good.size() - 9))},
        {"checksum mismatch", withCrc(0x12345678)},
        {"corrupt stream", corrupt},
        {"more data than any transfer", oversized},
    };
    const u32 crcBefore = GcAuthFile10Crc();
    u32 notices = 0;
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(server.SendFile10(c.data, 1000));
        ++notices;
        // A rejected transfer posts its notice too, so the running count tells when the client has
        // finished with this case.
        ASSERT_TRUE(Until([&] { return CountAuthEvents(GC_NOTICE_FILE10) == notices; }));
        EXPECT_EQ(ReadStream(GC_ARCHIVE_FILE10, 0), old);
        EXPECT_EQ(GcAuthFile10Crc(), crcBefore);
        EXPECT_EQ(GcGetFile10State(), 0);
        // Unlike an undecodable message, a bad transfer does not cost the connection; all the
        // cases run over the same one.
        ASSERT_TRUE(GcAuthGetCurrent(nullptr));
    }

    // Sent after all the bad ones on the same connection, so it also shows that a failed transfer
    // leaves no bytes behind to spoil the next.
    ASSERT_TRUE(server.SendFile10(good, 1000));
    ASSERT_TRUE(Until([&] { return CountAuthEvents(GC_NOTICE_FILE10) == notices + 1; }));
    EXPECT_EQ(ReadStream(GC_ARCHIVE_FILE10, 0), plain);
    // The checksum covers the unpacked bytes, which are also what is stored.
    EXPECT_EQ(GcAuthFile10Crc(), CrcCompute(0, plain.data(), u32(plain.size())));
}

// ---- Machine id and remembered address --------------------------------------------------------------

TEST_F(GcAuthTest, MachineIdIsKeptOrMadeAgain) {
    const u32 hash = StrHashI(u"box");
    // The stored record is 24 bytes: the id in 0 to 15, a counter at 16 and the hash of the
    // computer's name at 20.
    auto record = [](u8 fill, u32 counter, u32 check) {
        std::vector<u8> v(24, fill);
        LeWrite32(v.data() + 16, counter);
        LeWrite32(v.data() + 20, check);
        return v;
    };
    struct Case {
        const char* name;
        std::vector<u8> stored;
        bool kept;
        u32 counterAfter;
    };
    // An id is kept if the hash matches, whatever the counter, or if the counter has reached 3.
    // Otherwise a new id is made and the counter goes up by one: 2 becomes 3, after which another
    // computer keeps the id. A missing or 23 byte record counts as none and starts at 1.
    const Case cases[] = {
        {"none stored", {}, false, 1},
        {"hash of this computer", record(0xAB, 0, hash), true, 0},
        {"other computer, counter 3", record(0xAB, 3, hash + 1), true, 3},
        {"other computer, counter 2", record(0xAB, 2, hash + 1), false, 3},
        {"23 bytes", std::vector<u8>(23, 0xAB), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the last one's file; the first finds none.
        if (!c.stored.empty()) WriteStream(GC_ARCHIVE_ID_FILE, 1, c.stored);
        // Comes after the write above; without it the id cached in the previous case would be
        // returned.
        GcAuthResetCachesForTest();
        u8 id[16];
        GcAuthGetMachineId(id);
        const std::vector<u8> after = ReadStream(GC_ARCHIVE_ID_FILE, 1);
        ASSERT_EQ(after.size(), 24u);
        EXPECT_EQ(std::vector<u8>(after.begin(), after.begin() + 16), std::vector<u8>(id, id + 16));
        EXPECT_EQ(LeRead32(after.data() + 16), c.counterAfter);
        if (c.kept) {
            // All 24 bytes are compared, so a kept record is not rewritten even when its hash
            // belongs to another computer.
            EXPECT_EQ(after, c.stored);
        } else {
            EXPECT_EQ(LeRead32(after.data() + 20), hash);
            EXPECT_NE(std::vector<u8>(id, id + 16), std::vector<u8>(16, 0xAB));
        }
        // Read once per run: a changed file is not read again.
        WriteStream(GC_ARCHIVE_ID_FILE, 1, record(0xCD, 9, hash));
        // The record just written has the right hash and would be accepted if it were read, so an
        // unchanged id proves that the cached one was used.
        u8 again[16];
        GcAuthGetMachineId(again);
        EXPECT_EQ(0, std::memcmp(id, again, 16));
    }
}

TEST_F(GcAuthTest, RememberedAddressAgesOutAfterTwelveHours) {
    u8 address[24];
    LocalPeerLoopbackAddress(6112, address);
    g_seconds = 500000;
    GcAuthWriteRememberedAddress(address);
    struct Case {
        u32 age;
        bool kept;
    };
    // Twelve hours are 43200 seconds: an age of 43199 is still kept, and 43200 is already too old.
    for (const Case c : {Case{0, true}, Case{43199, true}, Case{43200, false}, Case{90000, false}}) {
        SCOPED_TRACE(c.age);
        g_seconds = 500000 + c.age;
        u8 out[24];
        EXPECT_EQ(GcAuthReadRememberedAddress(out), c.kept);
        EXPECT_EQ(std::memcmp(out, address, 24) == 0, c.kept);
    }
    // The same address again is not rewritten, so its age still counts from the first time.
    g_seconds = 500000 + 100;
    GcAuthWriteRememberedAddress(address);
    // Had the second write renewed the time, the age here would be 43100 and the address would
    // still be kept. Reads that found it too old must not have erased it either, or that write
    // would have stored it afresh.
    g_seconds = 500000 + 43200;
    u8 out[24];
    EXPECT_FALSE(GcAuthReadRememberedAddress(out));

    // A failed connection forgets it.
    g_seconds = 600000;
    u8 other[24];
    LocalPeerLoopbackAddress(7000, other);
    GcAuthWriteRememberedAddress(other);
    EXPECT_TRUE(GcAuthReadRememberedAddress(out));
    uptr slot = 0;
    // The failure needs neither a socket nor a record to clear the address; the next read reports
    // false and fills the output with zeros.
    GcAuthCallback(GC_CALLBACK_FAILED, nullptr, 0, nullptr, &slot);
    EXPECT_FALSE(GcAuthReadRememberedAddress(out));
    EXPECT_EQ(std::vector<u8>(out, out + 24), std::vector<u8>(24, 0));
}

TEST_F(GcAuthTest, ConnectingRemembersTheServerAddress) {
    ASSERT_NO_FATAL_FAILURE(Greeted());
    u8 expected[24];
    LocalPeerLoopbackAddress(server.Port(), expected);
    u8 out[24];
    // The test writes no address itself. The one found here is what Link::Handle put in the
    // connected record, stored by the authentication layer.
    ASSERT_TRUE(GcAuthReadRememberedAddress(out));
    EXPECT_EQ(0, std::memcmp(out, expected, 24));
}

}  // namespace

namespace {

TEST(GcAuthDeathTest, AnUnknownCallbackTypeIsAFailedCheck) {
    // The threadsafe style runs the test binary anew for the child instead of continuing from a
    // plain fork, which matters in a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    uptr slot = 0;
    EXPECT_EXIT(GcAuthCallback(5, nullptr, 0, nullptr, &slot), testing::ExitedWithCode(1), "");
}

}  // namespace
