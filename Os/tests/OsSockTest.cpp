/*
 * Exercises the address helpers, the background name lookups and the client sockets, the last of
 * these over real loopback connections. Lookup and socket callbacks run off the test's own thread,
 * so they record what they saw in a global log under its mutex, and the test body waits on that
 * log's condition variable before it checks. The user word given to a lookup or a connect is the
 * index of its log slot. A slot's behaviour fields steer what the socket callback answers, so a
 * test sets them before it connects. Each fixture clears the slots first, and afterwards stops the
 * lookups or frees the sockets, so that one test does not disturb the next.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Os/ExeThread.h"
#include "Os/OsSock.h"
#include "Os/tests/ExeTestReport.h"
#include "Base/rtl/tests/TestFileEnv.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr auto WAIT = std::chrono::seconds(10);  // bound of every wait; never reached when all is well

// ==== Addresses ===========================================================================================

TEST(ExeAddrParse, Table) {
    // When ok is 0 the ip and port columns are not used: the expected record is then all zero
    // bytes.
    struct Case {
        const char16_t* text;
        u32 defaultPort;
        u32 ok;
        u32 ip;  // host order
        u32 port;
    };
    // A port in the text wins over defaultPort. Missing parts of the address are zero on the
    // right, so "1.2" gives 0x01020000, and leading zeros do not make a part octal or too long.
    // Text after a blank is ignored, but text joined to the address or port makes the row fail.
    const Case cases[] = {
        {u"1.2.3.4:80", 6112, 1, 0x01020304, 80},
        {u"1.2.3.4:0", 6112, 0, 0, 0},
        {u"1.2.3.4:70000", 6112, 0, 0, 0},
        {u"1.2.3.4:65535", 6112, 1, 0x01020304, 65535},
        {u"1.2", 6112, 1, 0x01020000, 6112},
        {u"1.2.3.4.5", 6112, 0, 0, 0},
        {u"0.0.0.0", 6112, 0, 0, 0},
        {u"0.0.0.0:80", 6112, 0, 0, 0},
        {u" \t10.0.0.1 more", 6600, 1, 0x0A000001, 6600},
        {u"127.0.0.1", 0, 0, 0, 0},  // no port at all
        {u"256.1.1.1", 80, 0, 0, 0},
        {u"1..2", 80, 0, 0, 0},
        {u"1.2.", 80, 0, 0, 0},
        {u".1.2", 80, 0, 0, 0},
        {u"1.2.3.4x", 80, 0, 0, 0},
        {u"1.2.3.4:", 80, 0, 0, 0},
        {u"1.2.3.4:-1", 80, 0, 0, 0},
        {u"1.2.3.4:99999999999999", 80, 0, 0, 0},
        {u"auth.example.invalid", 80, 0, 0, 0},
        {u"", 80, 0, 0, 0},
        {u"0001.2.3.4", 80, 1, 0x01020304, 80},
        {u"00000000000000000000000000000000000000000000000001.2.3.4", 80, 1, 0x01020304, 80},
    };
    for (const Case& c : cases) {
        ExeAddr a;
        // The fill shows up in the comparison below if the parser leaves a byte unset, which also
        // proves that a failed parse clears the record.
        std::memset(&a, 0xCC, sizeof a);
        SCOPED_TRACE(std::u16string(c.text).size());
        ASSERT_EQ(ExeAddrParse(&a, c.text, c.defaultPort), c.ok);
        ExeAddr expected = {};
        if (c.ok) ExeAddrMake(&expected, c.ip, c.port);
        EXPECT_EQ(std::memcmp(&a, &expected, sizeof a), 0);
    }
}

TEST(ExeAddr, RecordLayoutIsNetworkOrder) {
    ExeAddr a;
    ASSERT_EQ(ExeAddrParse(&a, u"1.2.3.4:80", 0), 1u);
    // The family comes first in the machine's little-endian order (2, 0), then the port in network
    // order (0, 80), then the four address bytes. The initialiser makes the remaining eight bytes
    // zero.
    const u8 memory[16] = {2, 0, 0, 80, 1, 2, 3, 4};  // the first 16 bytes the system is handed
    EXPECT_EQ(std::memcmp(&a, memory, 16), 0);
    EXPECT_EQ(ExeAddrGetPort(&a), 80u);

    u8 wire[EXE_ADDR_BYTES];
    // With this fill the comparison also fails when ExeAddrWrite skips the zero bytes at the end.
    std::memset(wire, 0xEE, sizeof wire);
    ExeAddrWrite(&a, wire);
    u8 expected[EXE_ADDR_BYTES] = {2, 0, 0, 80, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(wire, expected, sizeof wire), 0);
    ExeAddr back;
    // The target starts uninitialised, so the byte comparison below holds only if reading sets the
    // whole record and not just family, port and address.
    ExeAddrRead(&back, wire);
    EXPECT_EQ(ExeAddrCompare(&a, &back), 0);
    EXPECT_EQ(std::memcmp(&a, &back, sizeof a), 0);
}

TEST(ExeAddr, FormatCompareAndPorts) {
    ExeAddr a;
    ExeAddrMake(&a, 0xC0A80102, 6112);
    char16_t text[32];
    EXPECT_EQ(ExeAddrFormat(&a, text, 32, 0), 11u);
    EXPECT_EQ(std::u16string(text), u"192.168.1.2");
    ExeAddrFormat(&a, text, 32, 1);
    EXPECT_EQ(std::u16string(text), u"192.168.1.2:6112");
    // The capacity counts the terminator, so 8 leaves room for 7 characters, exactly "192.168".
    ExeAddrFormat(&a, text, 8, 1);  // cut, terminated
    EXPECT_EQ(std::u16string(text), u"192.168");

    ExeAddr b = a;
    ExeAddrSetPort(&b, 6113);
    EXPECT_EQ(ExeAddrGetPort(&b), 6113u);
    EXPECT_TRUE(ExeAddrSameIp(&a, &b));
    EXPECT_LT(ExeAddrCompare(&a, &b), 0);
    EXPECT_GT(ExeAddrCompare(&b, &a), 0);
    ExeAddr c;
    ExeAddrMake(&c, 0xC0A80103, 1);
    EXPECT_FALSE(ExeAddrSameIp(&a, &c));
    EXPECT_NE(ExeAddrCompare(&a, &c), 0);  // the address decides before the port
    // Which of the two addresses sorts first is left open here; only the sign must flip when the
    // operands are swapped.
    EXPECT_EQ(ExeAddrCompare(&a, &c) < 0, ExeAddrCompare(&c, &a) > 0);
}

// ==== Misuse is fatal ======================================================================================

void NoLookup(uptr, const char16_t*, u32, const ExeAddr*) {}

TEST(OsSockDeathTest, MisuseIsAFailedCheck) {
    // This style runs the test binary anew for each death statement instead of only forking, which
    // matters in a process where other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ExeAddr a = {};
    char16_t text[8];
    u32 id;
    EXPECT_EXIT(ExeAddrFormat(&a, text, 8, 2), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ExeAddrFormat(&a, nullptr, 8, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ExeAddrLookup(&id, nullptr, u"x", 80, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ExeAddrLookup(&id, NoLookup, nullptr, 80, 0), testing::ExitedWithCode(1), "");
    // Lookup ids are odd, so 4 cannot be one. The other even value used in these tests, 0, is
    // accepted and means every lookup of the callback.
    EXPECT_EXIT(ExeAddrCancelLookup(NoLookup, 4), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(W9xSocketSetNotifyProc(nullptr, nullptr), testing::ExitedWithCode(1), "");
    // Looks at the last report, so the W9xSocketSetNotifyProc statement must stay the final death
    // statement before it.
    EXPECT_NE(ExeTestLastReport().find("SocketSetNotifyProc"), std::string::npos);
}

// ==== Lookups ==============================================================================================

struct LookupResult {
    // Counted rather than flagged, so that a second delivery of the same lookup becomes visible.
    // Nonzero is also what Wait looks for.
    u32 calls = 0;
    std::u16string host;
    std::vector<ExeAddr> addrs;
};

struct LookupLog {
    std::mutex lock;
    std::condition_variable cv;
    // Eight default elements, not one element made from 8. The user word indexes this vector
    // without a range check, so tests must pass 0 to 7.
    std::vector<LookupResult> results{8};
    // Atomic because RecordLookup writes it before taking the lock and the test reads it without
    // the lock. Nothing sets it back to true, so one delivery on a wrong thread stays visible.
    std::atomic<bool> onLookupThread{true};

    // Waits until result `i` was delivered (or the bound passed).
    LookupResult Wait(u32 i) {
        std::unique_lock<std::mutex> hold(lock);
        cv.wait_for(hold, WAIT, [&] { return results[i].calls != 0; });
        // A copy made under the lock, so the caller can examine it while other deliveries go on.
        // If the bound passed, its calls field is still 0 and the caller's expectations fail.
        return results[i];
    }
};
LookupLog g_lookups;

// Delivery callback of the lookup tests. It copies the host and the addresses, so the log does not
// depend on the caller's pointers after the return.
void RecordLookup(uptr user, const char16_t* host, u32 count, const ExeAddr* addrs) {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (std::string(name) != "ExeLookup") g_lookups.onLookupThread = false;
    std::lock_guard<std::mutex> hold(g_lookups.lock);
    LookupResult& r = g_lookups.results[user];
    ++r.calls;
    r.host = host;
    r.addrs.assign(addrs, addrs + count);
    g_lookups.cv.notify_all();
}

// A stand-in for the system resolver that answers only when the test lets it.
struct GatedResolver {
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    // Number of queries that have entered SlowResolve. A test waits on it to know that the lookup
    // thread is held there.
    u32 asked = 0;
};
GatedResolver g_gate;

u32 SlowResolve(const char*, u32* ips, u32 capacity, u32* count) {
    std::unique_lock<std::mutex> hold(g_gate.lock);
    ++g_gate.asked;
    g_gate.cv.notify_all();
    g_gate.cv.wait_for(hold, WAIT, [] { return g_gate.open; });
    ips[0] = htonl(0x7F000001);
    *count = capacity ? 1 : 0;
    return 0;
}

void OpenGate(bool open) {
    std::lock_guard<std::mutex> hold(g_gate.lock);
    g_gate.open = open;
    g_gate.cv.notify_all();
}

class ExeAddrLookupTest : public testing::Test {
protected:
    // Test bodies also call this themselves to use a slot again within one test.
    void SetUp() override {
        std::lock_guard<std::mutex> hold(g_lookups.lock);
        for (auto& r : g_lookups.results) r = LookupResult{};
    }
    // The order matters: the gate opens first so that a query held in SlowResolve can return, then
    // the lookups stop, and only then are the host table and the resolver replaced, which a
    // running lookup might still use.
    void TearDown() override {
        OpenGate(true);
        ExeAddrLookupStop(5000);  // every delivery has ended, statistics included
        OsNetHostsReset();
        OsNetSetSystemResolverForTest(nullptr);
    }
    // Replaces the whole host table; an empty list gives a table without entries. Each record is
    // zeroed and one byte less than the pattern field is copied, so a long pattern is cut but
    // stays terminated. The address is stored as four bytes in network order.
    static void Hosts(std::initializer_list<std::pair<const char*, const char*>> entries) {
        std::vector<PlatHostEntry> table;
        for (auto& e : entries) {
            PlatHostEntry h = {};
            std::strncpy(h.pattern, e.first, sizeof h.pattern - 1);
            in_addr a;
            inet_pton(AF_INET, e.second, &a);
            std::memcpy(h.addr, &a, 4);
            table.push_back(h);
        }
        OsNetHostsSet(table.data(), static_cast<u32>(table.size()));
    }
};

TEST_F(ExeAddrLookupTest, PortAfterTheNameGoesToEveryAddress) {
    // Two entries match "localhost" although one is written in capitals, and both addresses are
    // expected, in table order. The wildcard entry serves the second lookup.
    Hosts({{"*.invalid", "127.0.0.9"}, {"LOCALHOST", "127.0.0.1"}, {"localhost", "127.0.0.2"}});
    u32 id = 0;
    ExeAddrLookup(&id, RecordLookup, u"localhost:8080", 80, 0);
    // Ids keep their lowest bit set and advance by two, so a real id is never 0, which the cancel
    // call treats as every lookup.
    EXPECT_EQ(id & 1, 1u);
    LookupResult r = g_lookups.Wait(0);
    EXPECT_EQ(r.calls, 1u);
    EXPECT_EQ(r.host, u"localhost");
    ASSERT_EQ(r.addrs.size(), 2u);
    char16_t text[32];
    ExeAddrFormat(&r.addrs[0], text, 32, 1);
    EXPECT_EQ(std::u16string(text), u"127.0.0.1:8080");
    ExeAddrFormat(&r.addrs[1], text, 32, 1);
    EXPECT_EQ(std::u16string(text), u"127.0.0.2:8080");
    EXPECT_TRUE(g_lookups.onLookupThread);

    // Without a port the default holds; ids go up by two.
    u32 id2 = 0;
    ExeAddrLookup(&id2, RecordLookup, u"auth.example.invalid", 6112, 1);
    EXPECT_EQ(id2, id + 2);
    r = g_lookups.Wait(1);
    ASSERT_EQ(r.addrs.size(), 1u);
    EXPECT_EQ(ExeAddrGetPort(&r.addrs[0]), 6112u);
}

TEST_F(ExeAddrLookupTest, GarbageAndInvalidNamesFailWithoutAQuery) {
    Hosts({});
    const char16_t* hosts[] = {
        u"auth.example.invalid",
        u"INVALID",
        u"two words",
        u"semi;colon",
        u"",
        u"1.2",
        u"0.0.0.0",
        u"host:99999",
        u"host:",
        u"host:80x",
        u"host:-1",
        (u"a123456789b123456789c123456789d123456789e123456789f123456789g123456789h123456789i123456789"
         u"j123456789k123456789l123456789m1234567"),  // 128 characters: does not fit
    };
    // Taken before the first lookup; an unchanged count at the end proves that none of the names
    // reached the system resolver.
    u32 queries = OsNetGetSystemQueryCountForTest();
    for (u32 i = 0; i < std::size(hosts); ++i) {
        SCOPED_TRACE(i);
        // Slot 0 serves every round. Without clearing it, Wait would find the calls of the round
        // before and return the old result at once.
        SetUp();
        u32 id;
        ExeAddrLookup(&id, RecordLookup, hosts[i], 80, 0);
        LookupResult r = g_lookups.Wait(0);
        EXPECT_EQ(r.calls, 1u);
        EXPECT_TRUE(r.addrs.empty());
    }
    EXPECT_EQ(OsNetGetSystemQueryCountForTest(), queries);

    // A dotted quad needs no query either.
    SetUp();
    u32 id;
    // The port may be hexadecimal: 0x50 is 5 * 16 = 80, which replaces the default 6112.
    ExeAddrLookup(&id, RecordLookup, u"127.0.0.1:0x50", 6112, 0);
    LookupResult r = g_lookups.Wait(0);
    ASSERT_EQ(r.addrs.size(), 1u);
    char16_t text[32];
    ExeAddrFormat(&r.addrs[0], text, 32, 1);
    EXPECT_EQ(std::u16string(text), u"127.0.0.1:80");
    EXPECT_EQ(OsNetGetSystemQueryCountForTest(), queries);
}

TEST_F(ExeAddrLookupTest, CancelDeliversOnceAtOnceAndDropsTheLateAnswer) {
    // The gate is left open by every TearDown, so it has to be shut before the first lookup can
    // reach the resolver.
    OpenGate(false);
    OsNetSetSystemResolverForTest(SlowResolve);
    // Both counters are compared by difference, since other lookups in the same process move them
    // too.
    u32 started = ExeGetCounter(14);
    u32 pending = ExeGetCounter(15);
    u32 a, b, c;
    ExeAddrLookup(&a, RecordLookup, u"slow.example", 80, 0);    // held in the resolver
    ExeAddrLookup(&b, RecordLookup, u"queued.example", 80, 1);  // waits behind it
    ExeAddrLookup(&c, NoLookup, u"other.example", 80, 2);       // another caller's
    {
        // Makes sure that a query is really inside the resolver before anything is cancelled, not
        // merely waiting in the queue.
        std::unique_lock<std::mutex> hold(g_gate.lock);
        g_gate.cv.wait_for(hold, WAIT, [] { return g_gate.asked != 0; });
    }

    EXPECT_EQ(ExeGetCounter(14), started + 3);
    EXPECT_EQ(ExeGetCounter(15), pending + 3);

    ExeAddrCancelLookup(RecordLookup, a);
    // The gate is still shut, so this empty result has to come from the cancel itself and not from
    // the resolver.
    LookupResult r = g_lookups.Wait(0);
    EXPECT_EQ(r.calls, 1u);
    EXPECT_TRUE(r.addrs.empty());
    EXPECT_EQ(r.host, u"slow.example");
    ExeAddrCancelLookup(RecordLookup, a);  // gone already: nothing

    ExeAddrCancelLookup(RecordLookup, 0);  // every lookup of this callback
    r = g_lookups.Wait(1);
    EXPECT_EQ(r.calls, 1u);
    EXPECT_TRUE(r.addrs.empty());

    OpenGate(true);  // the late answers find nothing, the other caller's lookup succeeds
    u32 d;
    // This lookup is queued last. Once it has its answer, the late ones for the cancelled lookups
    // have been dealt with, and the call counts below would show a second delivery.
    ExeAddrLookup(&d, RecordLookup, u"after.example", 80, 3);
    r = g_lookups.Wait(3);
    EXPECT_EQ(r.addrs.size(), 1u);
    std::lock_guard<std::mutex> hold(g_lookups.lock);
    EXPECT_EQ(g_lookups.results[0].calls, 1u);
    EXPECT_EQ(g_lookups.results[1].calls, 1u);
}

TEST_F(ExeAddrLookupTest, StopDeliversPendingLookupsAsFailedAndALaterLookupRestarts) {
    OpenGate(false);
    OsNetSetSystemResolverForTest(SlowResolve);
    u32 id;
    ExeAddrLookup(&id, RecordLookup, u"stuck.example", 80, 0);
    // The gate is still shut here, so the stop has to report the lookup as failed without waiting
    // for the resolver's answer.
    ExeAddrLookupStop(5000);
    LookupResult r = g_lookups.Wait(0);
    EXPECT_EQ(r.calls, 1u);
    EXPECT_TRUE(r.addrs.empty());
    OpenGate(true);

    // The table answers this name, so the lookup after the restart does not depend on SlowResolve.
    Hosts({{"peer.invalid", "127.0.0.1"}});
    ExeAddrLookup(&id, RecordLookup, u"peer.invalid", 80, 1);
    r = g_lookups.Wait(1);
    EXPECT_EQ(r.addrs.size(), 1u);
}

// ==== Sockets against a loopback peer
// =======================================================================

// A listening socket on 127.0.0.1 with an ephemeral port; accept and the peer's reads are blocking
// with a receive time-out, so nothing waits without bound.
class LoopbackPeer {
public:
    LoopbackPeer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in sa is 0, so the system picks a free one, and getsockname reads it back
        // below. Listening starts in the constructor, which lets a client connect before the test
        // calls Accept.
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        EXPECT_EQ(::listen(m_listen, 4), 0);
        socklen_t len = sizeof sa;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        // On a listening socket the receive time-out bounds accept.
        SetTimeout(m_listen);
    }
    ~LoopbackPeer() {
        if (m_conn >= 0) ::close(m_conn);
        if (m_listen >= 0) ::close(m_listen);
    }
    u32 Port() const { return m_port; }
    ExeAddr Address() const {
        ExeAddr a;
        ExeAddrMake(&a, 0x7F000001, m_port);
        return a;
    }
    // To be called once per peer, because m_conn holds a single descriptor. False means that no
    // client came within the time-out.
    bool Accept() {
        m_conn = ::accept(m_listen, nullptr, nullptr);
        if (m_conn >= 0) SetTimeout(m_conn);
        return m_conn >= 0;
    }
    void CloseListener() {
        ::close(m_listen);
        m_listen = -1;
    }
    // Reads until `n` bytes arrived, the peer closed, or the time-out.
    std::string Read(size_t n) {
        std::string got;
        char buf[65536];
        while (got.size() < n) {
            // Asks for no more than is still missing, so bytes beyond n stay in the system's
            // buffer for the next Read.
            ssize_t k = ::recv(m_conn, buf, std::min(sizeof buf, n - got.size()), 0);
            if (k <= 0) break;
            got.append(buf, static_cast<size_t>(k));
        }
        return got;
    }
    // True when the client's side has ended (end of stream or reset) within the time-out.
    bool SeesEnd() {
        char buf[4096];
        for (;;) {
            ssize_t k = ::recv(m_conn, buf, sizeof buf, 0);
            if (k == 0) return true;
            // A reset counts as an end because closing a socket with unread input sends one. A
            // time-out gives another error and therefore false.
            if (k < 0) return errno == ECONNRESET;
        }
    }
    void Write(const std::string& s) {
        size_t off = 0;
        while (off < s.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // would end the test process. Write then stops quietly, which lets a test write after
            // the client has gone.
            ssize_t k = ::send(m_conn, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (k <= 0) return;
            off += static_cast<size_t>(k);
        }
    }
    void Close() {
        ::close(m_conn);
        // Keeps the destructor from closing the descriptor a second time, when the number may
        // already belong to another file.
        m_conn = -1;
    }
    void Reset() {
        // Lingering switched on with a time of zero makes close drop the connection with a reset
        // instead of an orderly end.
        linger l = {1, 0};
        ::setsockopt(m_conn, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        Close();
    }

private:
    static void SetTimeout(int fd) {
        timeval tv = {10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    int m_listen = -1;
    int m_conn = -1;
    u32 m_port = 0;
};

// What one connection's callback saw. Found through the user word (an index into g_clients).
struct ClientLog {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<u32> types;
    std::string data;
    // Set by the connected notification only and not cleared by the closed one, so the object is
    // still there for TearDown to free.
    ExeIoSocket* socket = nullptr;
    u32 recordUser = 0;
    bool nullSocketOnFailure = false;
    bool onSocketThread = true;
    // Behaviour.
    u32 acceptConnect = 1;
    std::string sendOnConnect;
    // The default, the largest u32, means no limit.
    u32 consumeAtMost = ~0u;
    u32 keepTail = 0;           // bytes left unconsumed at the end of each call
    u32 acceptDataCalls = ~0u;  // the data callback refuses from this call on
    u32 dataCalls = 0;
    u32 largestCount = 0;

    // Looks at everything recorded so far, so a notification that arrived before the call counts
    // too and cannot be missed.
    bool WaitFor(u32 type) {
        std::unique_lock<std::mutex> hold(lock);
        return cv.wait_for(hold, WAIT, [&] { return Count(type) != 0; });
    }
    bool WaitForData(size_t n) {
        std::unique_lock<std::mutex> hold(lock);
        return cv.wait_for(hold, WAIT, [&] { return data.size() >= n; });
    }
    // The caller must hold the lock, since the callback may be extending types at the same time.
    u32 Count(u32 type) const {
        u32 n = 0;
        for (u32 t : types) n += t == type;
        return n;
    }
};
ClientLog g_clients[8];

// Plays the user of the socket and returns 0 to refuse. The slot's lock is held for the whole
// call, including the send in the connected case, so a send must not call back on the same thread:
// the mutex is not recursive.
u32 ClientNotify(ExeIoSocket* socket, u32 type, void* record, u32* user) {
    ClientLog& c = g_clients[*user];
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::unique_lock<std::mutex> hold(c.lock);
    if (std::string(name) != "W9xSock") c.onSocketThread = false;
    u32 result = 1;
    switch (type) {
        case EXE_SOCKET_FAILED:
            c.recordUser = static_cast<ExeIoSocketControl*>(record)->user;
            c.nullSocketOnFailure = socket == nullptr;
            break;
        case EXE_SOCKET_CONNECTED:
            // Stored before the type is recorded, so a test that has seen the connected
            // notification can rely on the pointer.
            c.socket = socket;
            c.recordUser = static_cast<ExeIoSocketControl*>(record)->user;
            if (!c.sendOnConnect.empty())
                ExeIoSocketSend(socket, c.sendOnConnect.data(), c.sendOnConnect.size());
            result = c.acceptConnect;
            break;
        case EXE_SOCKET_DATA: {
            auto* d = static_cast<ExeIoSocketData*>(record);
            c.largestCount = std::max(c.largestCount, d->count);
            // The count from before the increment is compared. With acceptDataCalls = 1 the first
            // call tests 0 >= 1 and goes on, the second tests 1 >= 1 and refuses, and dataCalls
            // ends at 2.
            if (c.dataCalls++ >= c.acceptDataCalls) {
                result = 0;
                break;
            }
            d->consumed = std::min(d->count, c.consumeAtMost);
            // Overrides the limit above. With keepTail = 7, a call with 100 bytes consumes 93 and
            // one with 5 bytes consumes none.
            if (c.keepTail) d->consumed = d->count > c.keepTail ? d->count - c.keepTail : 0;
            // Only consumed bytes are logged. The others are presented again, so logging them here
            // would double them.
            c.data.append(reinterpret_cast<const char*>(d->bytes), d->consumed);
            break;
        }
        default:
            break;
    }
    c.types.push_back(type);
    c.cv.notify_all();
    return result;
}

class ExeIoSocketTest : public testing::Test {
protected:
    void SetUp() override {
        W9xSocketRegister();
        for (ClientLog& c : g_clients) {
            std::lock_guard<std::mutex> hold(c.lock);
            c.types.clear();
            c.data.clear();
            c.socket = nullptr;
            c.recordUser = 0;
            c.nullSocketOnFailure = false;
            c.onSocketThread = true;
            c.acceptConnect = 1;
            c.sendOnConnect.clear();
            c.consumeAtMost = ~0u;
            c.keepTail = 0;
            c.acceptDataCalls = ~0u;
            c.dataCalls = 0;
            c.largestCount = 0;
        }
    }
    void TearDown() override {
        for (ClientLog& c : g_clients) {
            // A connection that failed never stored a socket and is skipped. A connection reported
            // as closed is still freed here.
            if (c.socket) ExeIoSocketFree(c.socket);
            c.socket = nullptr;
        }
    }
    static u32 Connect(LoopbackPeer& peer, u32 user, const std::string& initial = "") {
        ExeAddr a = peer.Address();
        u32 id = 0;
        u32 rc = ExeIoSocketConnect(&id, &a, ClientNotify, user, initial.data(),
                                    static_cast<u32>(initial.size()), 65535, 65535);
        // Both results mean that the attempt is under way; how it ended is told by the callback
        // alone. The id must not be 0, because ExeIoSocketAbort takes that as a wildcard.
        EXPECT_TRUE(rc == 0 || rc == OS_WSAEWOULDBLOCK) << rc;
        EXPECT_NE(id, 0u);
        return id;
    }
    // Settles: lets pending notifications run so that "nothing more" can be checked.
    static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }
};

TEST_F(ExeIoSocketTest, BytesSentBeforeTheConnectionIsUpGoOutAfterIt) {
    LoopbackPeer peer;
    // Set before connecting, because the notification may arrive on the socket thread before
    // Connect has returned.
    g_clients[1].sendOnConnect = "+sent-in-connected";
    Connect(peer, 1, "initial");
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(g_clients[1].WaitFor(EXE_SOCKET_CONNECTED));
    // 7 bytes of "initial" plus 18 sent from inside the callback make 25, and the initial ones
    // must come first.
    EXPECT_EQ(peer.Read(25), "initial+sent-in-connected");
    EXPECT_EQ(g_clients[1].recordUser, 1u);

    // Both directions once connected.
    EXPECT_EQ(ExeIoSocketSend(g_clients[1].socket, "ping", 4), 1u);
    EXPECT_EQ(peer.Read(4), "ping");
    peer.Write("pong");
    EXPECT_TRUE(g_clients[1].WaitForData(4));
    EXPECT_EQ(g_clients[1].data, "pong");
    EXPECT_TRUE(g_clients[1].onSocketThread);
}

TEST_F(ExeIoSocketTest, PeerCloseIsReportedOnceAndLaterSendsAreRefused) {
    LoopbackPeer peer;
    Connect(peer, 2);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(g_clients[2].WaitFor(EXE_SOCKET_CONNECTED));
    peer.Write("last words");
    peer.Close();
    ASSERT_TRUE(g_clients[2].WaitFor(EXE_SOCKET_CLOSED));
    Settle();
    std::lock_guard<std::mutex> hold(g_clients[2].lock);
    EXPECT_EQ(g_clients[2].data, "last words");
    EXPECT_EQ(g_clients[2].Count(EXE_SOCKET_CLOSED), 1u);
    EXPECT_EQ(g_clients[2].types.back(), EXE_SOCKET_CLOSED);
    // Runs with the log's lock held, so a refused send must not notify from this thread.
    EXPECT_EQ(ExeIoSocketSend(g_clients[2].socket, "x", 1), 0u);
}

TEST_F(ExeIoSocketTest, PeerResetIsReportedClosedOnceAlsoWhileSending) {
    LoopbackPeer peer;
    Connect(peer, 5);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(g_clients[5].WaitFor(EXE_SOCKET_CONNECTED));
    peer.Reset();
    std::string chunk(65536, 'r');
    // At most 64 * 65536 bytes, 4 MiB, ending early at the first refused send. The reset may be
    // noticed by a send or by a read, and both ways together may report only one close.
    for (int i = 0; i < 64 && ExeIoSocketSend(g_clients[5].socket, chunk.data(), chunk.size()); ++i) {
    }
    ASSERT_TRUE(g_clients[5].WaitFor(EXE_SOCKET_CLOSED));
    Settle();
    std::lock_guard<std::mutex> hold(g_clients[5].lock);
    EXPECT_EQ(g_clients[5].types, (std::vector<u32>{EXE_SOCKET_CONNECTED, EXE_SOCKET_CLOSED}));
    EXPECT_EQ(ExeIoSocketSend(g_clients[5].socket, "x", 1), 0u);
}

TEST_F(ExeIoSocketTest, RefusedConnectionIsReportedAsFailed) {
    u32 port;
    {
        // Binding and then closing yields a port number that was free a moment ago, so the
        // connection is refused.
        LoopbackPeer closed;  // a port nobody listens on any more
        port = closed.Port();
        closed.CloseListener();
    }
    ExeAddr a;
    ExeAddrMake(&a, 0x7F000001, port);
    u32 id;
    // The return value is not checked, since the outcome is taken from the callback.
    ExeIoSocketConnect(&id, &a, ClientNotify, 3, "x", 1, 0, 0);
    ASSERT_TRUE(g_clients[3].WaitFor(EXE_SOCKET_FAILED));
    Settle();
    std::lock_guard<std::mutex> hold(g_clients[3].lock);
    EXPECT_EQ(g_clients[3].types, std::vector<u32>{EXE_SOCKET_FAILED});
    EXPECT_TRUE(g_clients[3].nullSocketOnFailure);
    EXPECT_EQ(g_clients[3].recordUser, 3u);
}

TEST_F(ExeIoSocketTest, AbortOnlyAffectsSocketsNotYetConnected) {
    LoopbackPeer peer;
    u32 id = Connect(peer, 4);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(g_clients[4].WaitFor(EXE_SOCKET_CONNECTED));
    // Neither the exact id nor the wildcard 0 may touch a socket that is already connected.
    ExeIoSocketAbort(ClientNotify, id);
    ExeIoSocketAbort(ClientNotify, 0);
    Settle();
    EXPECT_EQ(ExeIoSocketSend(g_clients[4].socket, "still", 5), 1u);
    EXPECT_EQ(peer.Read(5), "still");
    std::lock_guard<std::mutex> hold(g_clients[4].lock);
    EXPECT_EQ(g_clients[4].types, std::vector<u32>{EXE_SOCKET_CONNECTED});
}

TEST_F(ExeIoSocketTest, AbortRightAfterConnectReportsExactlyOneOutcome) {
    LoopbackPeer peer;
    Connect(peer, 5);
    ExeIoSocketAbort(ClientNotify, 0);
    // The result is ignored, because the abort may come before or after the connection is made.
    // Either outcome is right, as long as exactly one is reported.
    peer.Accept();
    {
        std::unique_lock<std::mutex> hold(g_clients[5].lock);
        g_clients[5].cv.wait_for(hold, WAIT, [] { return !g_clients[5].types.empty(); });
    }
    Settle();
    std::lock_guard<std::mutex> hold(g_clients[5].lock);
    ASSERT_EQ(g_clients[5].types.size(), 1u);
    EXPECT_TRUE(g_clients[5].types[0] == EXE_SOCKET_FAILED || g_clients[5].types[0] == EXE_SOCKET_CONNECTED);
}

TEST_F(ExeIoSocketTest, ConsumingNothingOfAFullBufferEndsTheConnection) {
    LoopbackPeer peer;
    g_clients[6].consumeAtMost = 0;
    Connect(peer, 6);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(g_clients[6].WaitFor(EXE_SOCKET_CONNECTED));
    // Must be no smaller than EXE_SOCKET_READ_BUFFER. As nothing is consumed, the bytes pile up
    // until the buffer is full and no more can be read, which ends the connection.
    peer.Write(std::string(5000, 'z'));
    ASSERT_TRUE(g_clients[6].WaitFor(EXE_SOCKET_CLOSED));
    EXPECT_TRUE(peer.SeesEnd());
    std::lock_guard<std::mutex> hold(g_clients[6].lock);
    EXPECT_EQ(g_clients[6].largestCount, EXE_SOCKET_READ_BUFFER);
    EXPECT_EQ(g_clients[6].Count(EXE_SOCKET_CLOSED), 1u);
}

TEST_F(ExeIoSocketTest, UnconsumedBytesComeFirstWithTheNextArrival) {
    LoopbackPeer peer;
    g_clients[7].keepTail = 7;
    Connect(peer, 7);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(g_clients[7].WaitFor(EXE_SOCKET_CONNECTED));
    std::string sent;
    // Steps of 7 through the 26 letters (a, h, o and so on) visit each letter before repeating, so
    // a small loss, doubling or swap changes the text.
    for (u32 i = 0; i < 20000; ++i) sent.push_back(static_cast<char>('a' + (i * 7) % 26));
    peer.Write(sent);
    // The last 7 letters stay behind until something new arrives. The 7 digits then push them out
    // and remain unconsumed themselves, so the log ends up equal to sent, without the digits.
    ASSERT_TRUE(g_clients[7].WaitForData(sent.size() - 7));
    peer.Write("1234567");
    ASSERT_TRUE(g_clients[7].WaitForData(sent.size()));
    std::lock_guard<std::mutex> hold(g_clients[7].lock);
    EXPECT_EQ(g_clients[7].data, sent);
    EXPECT_LE(g_clients[7].largestCount, EXE_SOCKET_READ_BUFFER);
}

TEST_F(ExeIoSocketTest, DataRefusedStopsDeliveryWithoutAnImmediateCloseReport) {
    LoopbackPeer peer;
    g_clients[1].acceptDataCalls = 1;  // the second data call refuses
    Connect(peer, 1);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(g_clients[1].WaitFor(EXE_SOCKET_CONNECTED));
    peer.Write("one");
    // Waiting here keeps "one" and "two" in separate data calls; sent back to back, they could
    // arrive as one.
    ASSERT_TRUE(g_clients[1].WaitForData(3));
    peer.Write("two");
    EXPECT_TRUE(peer.SeesEnd());  // shut down
    peer.Write("three");
    Settle();
    std::lock_guard<std::mutex> hold(g_clients[1].lock);
    EXPECT_EQ(g_clients[1].data, "one");
    EXPECT_EQ(g_clients[1].dataCalls, 2u);  // nothing delivered after the refusal
    // The end that follows the shut-down is reported once, after the refusal.
    EXPECT_LE(g_clients[1].Count(EXE_SOCKET_CLOSED), 1u);
}

TEST_F(ExeIoSocketTest, RefusedConnectedNotificationClosesTheSocket) {
    LoopbackPeer peer;
    // The callback still stores the socket when it refuses, so TearDown frees it although the
    // connection is closed at once.
    g_clients[2].acceptConnect = 0;
    Connect(peer, 2);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(g_clients[2].WaitFor(EXE_SOCKET_CLOSED));
    EXPECT_TRUE(peer.SeesEnd());
    Settle();
    std::lock_guard<std::mutex> hold(g_clients[2].lock);
    EXPECT_EQ(g_clients[2].types, (std::vector<u32>{EXE_SOCKET_CONNECTED, EXE_SOCKET_CLOSED}));
}

TEST_F(ExeIoSocketTest, CloseWithNotifyReportsClosedOnce) {
    LoopbackPeer peer;
    Connect(peer, 3);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(g_clients[3].WaitFor(EXE_SOCKET_CONNECTED));
    // Closing does not free the object: the pointer stays in the slot and TearDown releases it.
    ExeIoSocketClose(g_clients[3].socket, true);
    ASSERT_TRUE(g_clients[3].WaitFor(EXE_SOCKET_CLOSED));
    EXPECT_TRUE(peer.SeesEnd());
    Settle();
    std::lock_guard<std::mutex> hold(g_clients[3].lock);
    EXPECT_EQ(g_clients[3].Count(EXE_SOCKET_CLOSED), 1u);
}

TEST_F(ExeIoSocketTest, OutputThatCannotGoOutNowIsKeptAndFlushedInOrder) {
    LoopbackPeer peer;
    Connect(peer, 4);
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(g_clients[4].WaitFor(EXE_SOCKET_CONNECTED));
    ExeIoGetTable()->socketSetNoDelay(g_clients[4].socket, 0);
    std::string sent;
    // 8 MiB is exactly 128 blocks of 65536, so the last send below ends at the end of the string.
    // The byte value rises about every eight positions: the first nine bytes are 0, the tenth is
    // 1.
    for (u32 i = 0; i < (8u << 20); ++i) sent.push_back(static_cast<char>(i * 31 >> 8));
    // Far more than the socket buffers hold while the peer is not reading: most of it is kept.
    for (size_t off = 0; off < sent.size(); off += 65536)
        ASSERT_EQ(ExeIoSocketSend(g_clients[4].socket, sent.data() + off, 65536), 1u);
    // Reading is what makes room for the kept output to follow. The strings are compared inside
    // EXPECT_TRUE so that a mismatch does not print megabytes.
    EXPECT_TRUE(peer.Read(sent.size()) == sent);
}

}  // namespace
