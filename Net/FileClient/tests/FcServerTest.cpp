// The file servers' side against stand-in sockets and lookups and a clock the tests move: lookups,
// connect attempts and ports, choice of the current server, the packet stream and its window, the
// timers and shut-down. Nothing here touches the network; addresses are only record keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <atomic>
#include <memory>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Net/FileClient/FcSrvInternal.h"

namespace {

// The time in milliseconds that the client sees. It stands still unless a test moves it, which
// lets limits be checked to the millisecond.
u32 g_now = 1000000;

// One lookup the client asked for; user is the name's index, 0 for File1 up to 11 for File12.
struct Lookup {
    std::u16string host;
    u32 port;
    uptr user;
};
// One connect call. The user word identifies the server record to the client, so later
// notifications for this attempt must hand the same word back.
struct Attempt {
    u32 id;
    u32 ip;  // host order
    u32 port;
    u32 user;
    std::vector<u8> opening;
    u32 sendBuffer;
    u32 receiveBuffer;
};
struct Received {
    u32 dataId, crc, size, transfer;
    std::vector<u8> bytes;
};

struct Fake {
    std::vector<Lookup> lookups;
    u32 lookupCancels = 0;
    std::vector<Attempt> attempts;
    std::map<u32, bool> pendingConnect;  // socket id -> not yet reported
    std::map<ExeIoSocket*, std::vector<u8>> sent;
    // Closes asked for but not yet reported. The report comes later, from FakeSleep or from a test
    // calling Close, as a real socket would report it after the call.
    std::vector<ExeIoSocket*> closeRequests;
    std::vector<ExeIoSocket*> freed;
    std::vector<std::pair<u32, u32>> changes;
    std::vector<Received> files;
    std::vector<u32> cancelAnswers;
    bool acceptFiles = true;
    u32 aborts = 0;
    bool probe = false;
    u32 probesFree = 0;  // calls out during which another thread could take the server lock
    u32 probes = 0;
};
Fake g;

// Whether another thread gets through the server lock while the request layer is being called.
void ProbeLock() {
    if (!g.probe) return;
    ++g.probes;
    // Detached: were the lock held, the thread would only finish after this call returns.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared so that it outlives this call if the thread is still blocked.
    // FcSrvGetStatus is the probe because it takes the server lock and changes nothing.
    std::thread([done] {
        FcSrvGetStatus();
        done->store(true);
    }).detach();
    // Waits about two seconds at most. A held lock then shows as a probe that was not free and not
    // as a test that hangs.
    for (int i = 0; i < 2000 && !done->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done->load()) ++g.probesFree;
}

// Makes a distinct non-null handle from an attempt's id, such as 0x10040 for id 1 and 0x10080 for
// id 2. It is a key and must not be dereferenced.
ExeIoSocket* SocketOf(u32 id) {
    return reinterpret_cast<ExeIoSocket*>(static_cast<uptr>(0x10000 + 64 * id));
}

// Records the lookup and leaves it open; the answer comes from Resolve or, during a stop, from
// FakeSleep. The ids are odd, start at 3 and go on counting across cases.
void FakeLookup(u32* outId, ExeAddrLookupProc, const char16_t* host, u32 port, uptr user) {
    static u32 next = 1;
    next += 2;
    *outId = next;
    g.lookups.push_back(Lookup{host, port, user});
}

u32 FakeConnect(u32* outId, const ExeAddr* address, ExeIoSocketNotify, u32 user, const void* initial, u32 length,
                u32 sendBuffer, u32 receiveBuffer) {
    // The counter is not part of Fake, so a socket handle from an earlier case does not come back
    // in a later one.
    static u32 next = 0;
    *outId = ++next;
    const u8* b = static_cast<const u8*>(initial);
    // The address holds its bytes in network order, so they are swapped to match the small numbers
    // the tests use: 0x01000000 becomes 1. The opening is copied because the pointer belongs to
    // the caller.
    g.attempts.push_back(Attempt{next, (address->ip >> 24) | ((address->ip >> 8) & 0xFF00) |
                                           ((address->ip << 8) & 0xFF0000) | (address->ip << 24),
                                 ExeAddrGetPort(address), user, std::vector<u8>(b, b + length), sendBuffer,
                                 receiveBuffer});
    g.pendingConnect[next] = true;
    // The attempt stays pending: its outcome arrives later as a notification, from Connect, from
    // Fail or from FakeSleep.
    return 10035;
}

// The socket layer's side of a stop: every close and abort is reported, every lookup delivered.
void FakeSleep(u32) {
    // The list is swapped out first because a notification can ask for another close, which would
    // change the vector being walked. Such a close waits for the next sleep.
    std::vector<ExeIoSocket*> closes;
    closes.swap(g.closeRequests);
    for (ExeIoSocket* s : closes) {
        u32 user = 0;
        for (const Attempt& a : g.attempts)
            if (SocketOf(a.id) == s) user = a.user;
        FcSrvSocketNotify(s, EXE_SOCKET_CLOSED, nullptr, &user);
    }
    // Copied for the same reason: a report may start a new attempt, and the growing vector would
    // invalidate the loop.
    std::vector<Attempt> pending;
    for (const Attempt& a : g.attempts)
        if (g.pendingConnect[a.id]) pending.push_back(a);
    for (const Attempt& a : pending) {
        g.pendingConnect[a.id] = false;
        // An attempt that never connected has no socket, so it is reported with a null one and
        // found by its user word.
        ExeIoSocketControl rec{a.user, 0, 0, nullptr, 0, nullptr};
        u32 user = a.user;
        FcSrvSocketNotify(nullptr, EXE_SOCKET_FAILED, &rec, &user);
    }
    // Bit i stands for the name with index i. An answer without addresses ends the lookup, so a
    // stop has nothing left to wait for.
    FcSrvStateView v;
    FcSrvGetStateForTest(&v);
    for (u32 i = 0; i < 12; ++i)
        if (v.lookupsInFlight & (1u << i)) FcSrvLookupDone(i, u"", 0, nullptr);
}

// Filled by position. Cancels and aborts are just counted; their effects are delivered by
// FakeSleep. The closing false leaves the timer to the tests.
const FcSrvNetOps FAKE_NET = {
    FakeLookup,
    [](ExeAddrLookupProc, u32) { ++g.lookupCancels; },
    FakeConnect,
    [](ExeIoSocketNotify, u32) { ++g.aborts; },
    [](ExeIoSocket* s, const void* bytes, u32 length) {
        // Sends are joined into one byte stream per socket, so a test sees packets and not how
        // they were grouped into calls; TakeSent cuts them apart again.
        const u8* b = static_cast<const u8*>(bytes);
        g.sent[s].insert(g.sent[s].end(), b, b + length);
        return u32(1);
    },
    [](ExeIoSocket* s, bool) { g.closeRequests.push_back(s); },
    [](ExeIoSocket* s) { g.freed.push_back(s); },
    FakeSleep,
    false,
};

// Each upcall probes the server lock before it records anything. The buffer of a received file
// belongs to the upcall, which copies and frees it even when the file is refused.
const FcSrvUpcalls FAKE_UP = {
    [](u32 manifestId, u32 depTableId) {
        ProbeLock();
        g.changes.emplace_back(manifestId, depTableId);
    },
    [](u32 dataId, u32 crc, u32 size, u32 transfer, void* buffer) {
        ProbeLock();
        const u8* b = static_cast<const u8*>(buffer);
        g.files.push_back(Received{dataId, crc, size, transfer, std::vector<u8>(b, b + transfer)});
        MemFree(buffer);
        return g.acceptFiles;
    },
    [](u32 dataId) {
        ProbeLock();
        g.cancelAnswers.push_back(dataId);
    },
};

// ---- Packets as a server sends them ----

std::vector<u8> Packet(u8 sequence, u8 type, const std::vector<u8>& body, u32 sizeWord = 0) {
    // The header is the sequence, the type and a little-endian size that counts the header too, so
    // 10 bytes of body give 14. A non-zero sizeWord replaces that size, which is how a packet with
    // a false length is made.
    std::vector<u8> p(4 + body.size());
    p[0] = sequence;
    p[1] = type;
    LeWrite16(p.data() + 2, static_cast<u16>(sizeWord ? sizeWord : 4 + body.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!body.empty()) std::memcpy(p.data() + 4, body.data(), body.size());
    return p;
}

// Joins 32-bit words into a body in little-endian order.
std::vector<u8> Words(std::initializer_list<u32> words) {
    std::vector<u8> b;
    for (u32 w : words) {
        u8 x[4];
        LeWrite32(x, w);
        b.insert(b.end(), x, x + 4);
    }
    return b;
}

// The offsets count from the start of the packet: after the 4-byte header the words lie at 4, 8,
// 12 and so on, so the third is at 12 and the seventh at 28.
std::vector<u8> Hello(u8 sequence, u32 manifestAt12, u32 depTable, u32 manifestAt28) {
    return Packet(sequence, 2, Words({0, depTable, manifestAt12, 0, 0, 0, manifestAt28}));
}

class FcServerTest : public testing::Test {
protected:
    void SetUp() override {
        g = Fake{};
        g_now = 1000000;
        FcSrvSetClockForTest([] { return g_now; });
        FcSrvSetNetOpsForTest(&FAKE_NET);
        FcSrvSetUpcallsForTest(&FAKE_UP);
        FcSrvSetPortsForTest(0, 0);
    }
    void TearDown() override {
        FcSrvStop();
        FcSrvStateView v;
        FcSrvGetStateForTest(&v);
        EXPECT_EQ(v.servers, 0u);
        FcSrvSetNetOpsForTest(nullptr);
        FcSrvSetUpcallsForTest(nullptr);
        FcSrvSetClockForTest(nullptr);
        FcSrvSetPortsForTest(0, 0);
    }

    // Addresses are small host-order numbers, so a server can be named by its number in a test.
    static ExeAddr Addr(u32 ip, u32 port = 6112) {
        ExeAddr a;
        ExeAddrMake(&a, ip, port);
        return a;
    }
    // The lookup of name number `number` (1..12) yields these addresses.
    static void Resolve(u32 number, std::initializer_list<u32> ips) {
        std::vector<ExeAddr> addrs;
        // Uses the client's current port, as a real lookup would return the port it was asked
        // with.
        for (u32 ip : ips) addrs.push_back(Addr(ip, FcSrvGetPort()));
        FcSrvLookupDone(number - 1, u"", static_cast<u32>(addrs.size()), addrs.empty() ? nullptr : addrs.data());
    }
    // A server can be tried several times, so the latest attempt counts. The pointer goes stale
    // when another attempt is recorded.
    static const Attempt* LastAttemptOf(u32 ip) {
        const Attempt* found = nullptr;
        for (const Attempt& a : g.attempts)
            if (a.ip == ip) found = &a;
        return found;
    }
    // A missing record fails the test and gives a view of zeros.
    static FcSrvServerView View(u32 ip) {
        FcSrvServerView v{};
        EXPECT_TRUE(FcSrvGetServerForTest(ip, &v));
        return v;
    }
    // Reports the last attempt on `ip` as connected; returns its socket.
    static ExeIoSocket* Connect(u32 ip) {
        const Attempt* a = LastAttemptOf(ip);
        EXPECT_NE(a, nullptr);
        // Cleared before the notification, so a later FakeSleep does not report this attempt as
        // aborted.
        g.pendingConnect[a->id] = false;
        ExeIoSocketControl rec{a->user, 0, 0, nullptr, 0, nullptr};
        u32 user = a->user;
        EXPECT_EQ(FcSrvSocketNotify(SocketOf(a->id), EXE_SOCKET_CONNECTED, &rec, &user), 1u);
        return SocketOf(a->id);
    }
    // Reports the latest attempt as failed; there is no socket to hand over.
    static void Fail(u32 ip) {
        const Attempt* a = LastAttemptOf(ip);
        ASSERT_NE(a, nullptr);
        g.pendingConnect[a->id] = false;
        ExeIoSocketControl rec{a->user, 0, 0, nullptr, 0, nullptr};
        u32 user = a->user;
        FcSrvSocketNotify(nullptr, EXE_SOCKET_FAILED, &rec, &user);
    }
    // Reports the socket of the latest attempt as closed, whether or not the client had asked for
    // it.
    static void Close(u32 ip) {
        const Attempt* a = LastAttemptOf(ip);
        u32 user = a->user;
        FcSrvSocketNotify(SocketOf(a->id), EXE_SOCKET_CLOSED, nullptr, &user);
    }
    // Hands bytes to the receive loop as the socket layer would; returns accept, *consumed the count.
    static u32 Deliver(ExeIoSocket* s, const std::vector<u8>& bytes, u32* consumed = nullptr) {
        // The user word is found through the attempt that owns the socket, as notifications for
        // data carry it too.
        u32 user = 0;
        for (const Attempt& a : g.attempts)
            if (SocketOf(a.id) == s) user = a.user;
        ExeIoSocketData d{0, 0, bytes.data(), static_cast<u32>(bytes.size()), 0};
        const u32 accept = FcSrvSocketNotify(s, EXE_SOCKET_DATA, &d, &user);
        // The client may take less than it was given. What it leaves stays with the caller, who
        // has to offer it again together with the bytes that follow.
        EXPECT_LE(d.consumed, d.count);
        if (consumed) *consumed = d.consumed;
        return accept;
    }
    // Client packets sent on `s` since the last call: (sequence, type, body).
    static std::vector<std::vector<u8>> TakeSent(ExeIoSocket* s) {
        std::vector<std::vector<u8>> out;
        std::vector<u8>& b = g.sent[s];
        size_t at = 0;
        while (b.size() - at >= 4) {
            // The size in the header includes the header, so it leads straight to the next packet.
            const u32 size = LeRead16(b.data() + at + 2);
            out.emplace_back(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + size));
            at += size;
        }
        // Emptying the stream makes the next call return just what was sent after this one.
        b.clear();
        return out;
    }
    // The type is the second byte of a packet.
    static u32 CountType(const std::vector<std::vector<u8>>& packets, u8 type) {
        u32 n = 0;
        for (const auto& p : packets) n += p[1] == type ? 1 : 0;
        return n;
    }

    // One server (address 1, name File1, group 0) made current with the given latency.
    ExeIoSocket* CurrentServer(u32 latency = 100) {
        // With the default latency of 100 ms the hello is under the 200 ms limit, so the server is
        // chosen at once without waiting for the other groups. The window announcement sent on
        // selection is dropped so that tests start with an empty stream.
        FcSrvStart(0);
        Resolve(1, {1});
        ExeIoSocket* s = Connect(1);
        g_now += latency;
        EXPECT_EQ(Deliver(s, Hello(0xF1, 0x111, 0x222, 0)), 1u);
        EXPECT_TRUE(View(1).current);
        TakeSent(s);
        return s;
    }
};

// ---- Lookups -----------------------------------------------------------------------------------------

TEST_F(FcServerTest, StartLooksUpTwelveNamesOnceEachInShuffledOrder) {
    const struct {
        u32 flags;
        const char16_t* suffix;
    } cases[] = {{0, u".vantreth.invalid"}, {FC_START_QUALIFIED_NAMES, u".vantreth.invalid."}};
    for (const auto& c : cases) {
        g = Fake{};
        FcSrvStart(c.flags);
        ASSERT_EQ(g.lookups.size(), 12u);
        std::vector<bool> seen(12);
        // The order is left open: the check is that the twelve indexes each occur once and that
        // the host name carries the index plus one.
        for (const Lookup& l : g.lookups) {
            ASSERT_LT(l.user, 12u);
            EXPECT_FALSE(seen[l.user]);
            seen[l.user] = true;
            const std::string number = std::to_string(l.user + 1);
            EXPECT_EQ(l.host, u"File" + std::u16string(number.begin(), number.end()) + c.suffix);
            EXPECT_EQ(l.port, 6112u);
        }
        // The state stays at resolving until the last name is answered; with no address from any
        // of them there is no server.
        EXPECT_EQ(FcSrvGetStatus(), FC_STATUS_RESOLVING);
        for (u32 i = 1; i <= 12; ++i) Resolve(i, {});
        EXPECT_EQ(FcSrvGetStatus(), FC_STATUS_NO_SERVER);
        FcSrvStop();
    }
}

TEST_F(FcServerTest, UnresolvedNamesAreLookedUpAgainOnlyAfterThirtySeconds) {
    FcSrvStart(0);
    // File5 alone gets an address, so eleven names remain to be retried.
    for (u32 i = 1; i <= 12; ++i) Resolve(i, i == 5 ? std::initializer_list<u32>{7} : std::initializer_list<u32>{});
    g.lookups.clear();
    // One millisecond short of the 30 s, then exactly at it, which fixes the limit as inclusive.
    g_now += 29999;
    FcSrvTimerTickForTest();
    EXPECT_TRUE(g.lookups.empty());
    g_now += 1;
    FcSrvTimerTickForTest();
    EXPECT_EQ(g.lookups.size(), 11u);  // File5 resolved: never again
    for (const Lookup& l : g.lookups) EXPECT_NE(l.user, 4u);
    FcSrvStateView v;
    FcSrvGetStateForTest(&v);
    // 3 is the state that a resolved name ends in.
    EXPECT_EQ(v.names[4], 3);
}

TEST_F(FcServerTest, NamesFallIntoTheirGroupsAndAttemptsStayWithinTheLimits) {
    FcSrvStart(0);
    // Group 0: File1, 4, 5, 6; group 1: 2, 10, 11, 12; group 2: 3, 7, 8, 9.
    const struct {
        u32 number;
        u32 group;
    } names[] = {{1, 0}, {4, 0}, {2, 1}, {12, 1}, {3, 2}, {9, 2}};
    for (const auto& n : names) {
        // Three addresses per name, such as 120, 121 and 122 for File12, give each group more
        // servers than it may try at once, so the limits decide and not a shortage of servers.
        Resolve(n.number, {n.number * 10, n.number * 10 + 1, n.number * 10 + 2});
        EXPECT_EQ(View(n.number * 10).group, n.group) << n.number;
    }
    // One attempt per group (the next waits 5 s for the group), with the opening and 64 KiB buffers.
    ASSERT_EQ(g.attempts.size(), 3u);
    const std::vector<u8> opening = {1, 0, 0, 0, 0, 0xF1, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const Attempt& a : g.attempts) {
        EXPECT_EQ(a.opening, opening);
        EXPECT_EQ(a.sendBuffer, 65535u);
        EXPECT_EQ(a.receiveBuffer, 65535u);
        EXPECT_EQ(a.port, 6112u);
    }
    // After 5 s each of the three groups could add a second attempt, which would make six. The
    // overall limit stops it at five, leaving the groups with two, two and one.
    g_now += 5000;
    FcSrvTimerTickForTest();
    EXPECT_EQ(g.attempts.size(), 5u);  // five pending overall
    g_now += 5000;
    FcSrvTimerTickForTest();
    // Another 5 s change nothing, since the overall count is full until an attempt ends.
    EXPECT_EQ(g.attempts.size(), 5u);
    FcSrvStateView v;
    FcSrvGetStateForTest(&v);
    EXPECT_EQ(v.attemptsPending, 5u);
    EXPECT_EQ(v.groupConnections[0] + v.groupConnections[1] + v.groupConnections[2], 5u);
    for (u32 c : v.groupConnections) EXPECT_LE(c, 2u);
    // A connection leaves the overall count but stays in its group's.
    Connect(g.attempts[0].ip);
    FcSrvGetStateForTest(&v);
    EXPECT_EQ(v.attemptsPending, 4u);
    // Connected without a hello is not enough for a connected status.
    EXPECT_EQ(FcSrvGetStatus(), FC_STATUS_CONNECTING);
}

// ---- Ports -------------------------------------------------------------------------------------------

TEST_F(FcServerTest, AFailedAttemptSwitchesThePortForTheNextOne) {
    FcSrvStart(0);
    Resolve(1, {1});
    // The default pair of ports, taken in turn after each failure.
    const u32 expected[] = {6112, 80, 6112, 80};
    for (u32 i = 0; i < 4; ++i) {
        ASSERT_EQ(g.attempts.size(), i + 1);
        EXPECT_EQ(g.attempts.back().port, expected[i]) << i;
        if (i == 2) {
            // A connection that closes before its hello counts as failed too.
            Connect(1);
            Close(1);
        } else {
            Fail(1);
        }
        EXPECT_EQ(g.attempts.size(), i + 1);  // not again within 10 s
        // Moves the clock exactly to the end of the wait, so the tick makes the next attempt. The
        // last round leaves a fifth attempt pending, which the stop in TearDown clears.
        g_now += 10000;
        FcSrvTimerTickForTest();
    }
}

TEST_F(FcServerTest, ASelectedServerOnAnotherPortBecomesThePortAndIsSavedAfterSeventeenTicks) {
    FcSrvStart(0);
    Resolve(1, {1});
    Fail(1);
    g_now += 10000;
    FcSrvTimerTickForTest();
    ExeIoSocket* s = Connect(1);
    // Connecting on port 80 does not change the client's port yet; that happens when the hello
    // makes this server the current one.
    EXPECT_EQ(FcSrvGetPort(), 6112u);
    Deliver(s, Hello(0xF1, 5, 6, 0));
    EXPECT_EQ(FcSrvGetPort(), 80u);
    FcSrvStateView v;
    FcSrvGetStateForTest(&v);
    // The change of port starts the countdown, which each tick lowers by one. It reaches 0 after
    // the 17 ticks below.
    EXPECT_EQ(v.saveCountdown, 17u);
    for (u32 i = 0; i < 17; ++i) FcSrvTimerTickForTest();
    FcSrvGetStateForTest(&v);
    EXPECT_EQ(v.saveCountdown, 0u);
}

// ---- Choosing the current server ------------------------------------------------------------------------

TEST_F(FcServerTest, ASlowHelloWaitsUntilEveryGroupIsDecidedAFastOneIsTakenAtOnce) {
    const struct {
        u32 latency;
        bool atOnce;
    } cases[] = {{150, true}, {199, true}, {200, false}, {250, false}};
    // The limit lies between 199 and 200 ms. Server 1 settles group 0 with its hello, while groups
    // 1 and 2 have attempts that never answer.
    for (const auto& c : cases) {
        g = Fake{};
        FcSrvStart(0);
        Resolve(1, {1});  // group 0
        Resolve(2, {2});  // group 1
        Resolve(3, {3});  // group 2
        ASSERT_EQ(g.attempts.size(), 3u);
        ExeIoSocket* s = Connect(1);
        g_now += c.latency;
        Deliver(s, Hello(0xF1, 0x51, 0x52, 0));
        EXPECT_EQ(View(1).current, c.atOnce) << c.latency;
        if (!c.atOnce) {
            EXPECT_TRUE(g.changes.empty());
            // Groups 1 and 2 become decided once their attempts are over 3 s old.
            g_now += 3000 - c.latency;
            FcSrvTimerTickForTest();
            EXPECT_FALSE(View(1).current);
            g_now += 1;
            FcSrvTimerTickForTest();
            EXPECT_TRUE(View(1).current) << c.latency;
        }
        // A single change proves that the choice was reported once, with no loss before it.
        ASSERT_EQ(g.changes.size(), 1u);
        EXPECT_EQ(g.changes[0], std::make_pair(0x51u, 0x52u));
        EXPECT_EQ(FcSrvGetStatus(), FC_STATUS_CONNECTED);
        FcSrvStop();
    }
}

TEST_F(FcServerTest, ABetterServerReplacesTheCurrentOneOnlyWhenFiftyMillisecondsFaster) {
    const struct {
        u32 latency;
        bool replaces;
    } cases[] = {{80, false}, {71, false}, {70, true}, {60, true}};
    for (const auto& c : cases) {
        g = Fake{};
        // The case is timed from here: the second attempt starts 100 ms after the first, so the
        // two latencies count from different moments.
        const u32 t0 = g_now;
        FcSrvStart(0);
        Resolve(1, {1});  // attempted at t0
        g_now = t0 + 100;
        Resolve(2, {2});  // attempted at t0 + 100
        ExeIoSocket* a = Connect(1);
        ExeIoSocket* b = Connect(2);
        // Server 1 gets a latency of 120 ms. Server 2 therefore needs 70 or less: 120 - 70 = 50
        // replaces it, while 120 - 71 = 49 does not.
        g_now = t0 + 120;
        Deliver(a, Hello(0xF1, 0x11, 0x12, 0x13));  // the word at 28 is preferred when not zero
        ASSERT_TRUE(View(1).current);
        EXPECT_EQ(View(1).latency, 120u);
        g_now = t0 + 100 + c.latency;
        Deliver(b, Hello(0xF1, 0x21, 0x22, 0));
        EXPECT_EQ(View(2).latency, c.latency);
        EXPECT_EQ(View(2).current, c.replaces) << c.latency;
        EXPECT_EQ(View(1).current, !c.replaces);
        std::vector<std::pair<u32, u32>> expected = {{0x13, 0x12}};
        // A replacement is reported as a loss followed by a gain, so the request layer sees (0, 0)
        // between the two servers.
        if (c.replaces) {
            expected.emplace_back(0, 0);
            expected.emplace_back(0x21, 0x22);
        }
        EXPECT_EQ(g.changes, expected);
        FcSrvStop();
        g_now += 100000;
    }
}

TEST_F(FcServerTest, SelectingClosesTheOtherConnectionsAndAnnouncesTheModesWindow) {
    // The mode is set before the start and still holds when the server is chosen, which is when
    // its window of 512 is announced.
    FcSrvSetMode(1);
    FcSrvStart(0);
    Resolve(1, {1});
    Resolve(2, {2});
    ExeIoSocket* a = Connect(1);
    ExeIoSocket* b = Connect(2);
    g_now += 40;
    Deliver(a, Hello(0xF1, 1, 2, 0));
    ASSERT_EQ(g.closeRequests.size(), 1u);
    EXPECT_EQ(g.closeRequests[0], b);
    const auto sent = TakeSent(a);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Packet(0xF1, 16, Words({4, 512})));
    // Changing the mode with a current server announces the other window straight away, without
    // waiting for traffic.
    FcSrvSetMode(0);
    EXPECT_EQ(TakeSent(a)[0], Packet(0xF1, 16, Words({4, 16384})));
}

// ---- The packet stream ---------------------------------------------------------------------------------

TEST_F(FcServerTest, SequencesFollowTheEchoAndWrapAndAnyOtherJumpEndsTheConnection) {
    ExeIoSocket* s = CurrentServer();
    // 0xF2 .. 0xFF, then 0x00 after 0xFF: each the next one.
    for (u32 q = 0xF2; q <= 0x100; ++q) ASSERT_EQ(Deliver(s, Packet(static_cast<u8>(q), 9, {})), 1u) << q;
    EXPECT_EQ(View(1).echoedSequence, 0x00);
    EXPECT_EQ(Deliver(s, Packet(0x00, 9, {})), 1u);  // the same one again
    // 0x01 would have been the next one, so 0x02 skips a packet. The refusal costs the connection
    // and with it the current server.
    EXPECT_EQ(Deliver(s, Packet(0x02, 9, {})), 0u);  // a jump
    EXPECT_FALSE(View(1).current);
    EXPECT_EQ(g.changes.back(), std::make_pair(0u, 0u));
}

TEST_F(FcServerTest, PacketsUpTo1460AreHandledInPlaceLargerOnesThroughTheBufferAlsoInPieces) {
    ExeIoSocket* s = CurrentServer();
    FcSrvSetBusy(1);
    const struct {
        u32 size;
        std::vector<u32> pieces;  // sizes of the deliveries
    } cases[] = {{1460, {1460}}, {1461, {1461}}, {1461, {3, 1000, 458}}, {32772, {2920, 2920, 26932}}};
    u32 dataId = 0x500;
    for (const auto& c : cases) {
        ++dataId;
        const u32 body = c.size - 4;
        // The file is exactly as long as the body of the data packet, so that one packet completes
        // it. The last word of the start comes back as the CRC.
        ASSERT_EQ(Deliver(s, Packet(0xF1, 5, Words({dataId, body, body, 0xC0DE}))), 1u);
        std::vector<u8> content(body);
        // The data id is mixed into the content, so bytes left from the file before would not
        // match.
        for (u32 i = 0; i < body; ++i) content[i] = static_cast<u8>(i * 13 + dataId);
        const std::vector<u8> p = Packet(0xF1, 6, content);
        u32 at = 0;
        std::vector<u8> rest;
        for (u32 piece : c.pieces) {
            // Bytes the client did not take are offered again in front of the next piece, as the
            // socket layer would do.
            rest.insert(rest.end(), p.begin() + at, p.begin() + at + piece);
            at += piece;
            u32 consumed = 0;
            ASSERT_EQ(Deliver(s, rest, &consumed), 1u);
            rest.erase(rest.begin(), rest.begin() + consumed);
        }
        EXPECT_TRUE(rest.empty());
        ASSERT_FALSE(g.files.empty());
        EXPECT_EQ(g.files.back().dataId, dataId);
        EXPECT_EQ(g.files.back().bytes, content) << c.size;
        EXPECT_EQ(g.files.back().crc, 0xC0DEu);
    }
    EXPECT_EQ(g.files.size(), 4u);
    EXPECT_TRUE(View(1).current);
}

TEST_F(FcServerTest, AHeaderSplitAcrossDeliveriesWaitsForTheRest) {
    ExeIoSocket* s = CurrentServer();
    // The odd starting value shows that the count of 0 was really written.
    u32 consumed = 99;
    EXPECT_EQ(Deliver(s, {0xF1, 9, 4}, &consumed), 1u);
    EXPECT_EQ(consumed, 0u);
    // The header is complete and announces 8 bytes, but 6 are there. A small packet is left
    // untouched until it is whole, so nothing is consumed.
    const std::vector<u8> two = {0xF1, 15, 8, 0, 0x44, 0x33};  // a cancel answer, 2 bytes short
    EXPECT_EQ(Deliver(s, two, &consumed), 1u);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(Deliver(s, {0xF1, 15, 8, 0, 0x44, 0x33, 0x22, 0x11}, &consumed), 1u);
    EXPECT_EQ(consumed, 8u);
    ASSERT_EQ(g.cancelAnswers.size(), 1u);
    EXPECT_EQ(g.cancelAnswers[0], 0x11223344u);
}

// Every case ends the connection: the notification is refused and the server lost.
TEST_F(FcServerTest, BadPacketsEndTheConnection) {
    // A valid start with 50 bytes to transfer, used by the cases that need a file in progress; 51
    // bytes of data then go one past its end. The size limit of 63 MiB is 63 * 1048576 = 66060288,
    // and the cases use one more.
    const std::vector<u8> start = Packet(0xF1, 5, Words({0x77, 100, 50, 1}));
    const struct {
        const char* name;
        std::vector<std::vector<u8>> packets;  // the last one ends it
    } cases[] = {
        {"size 3", {Packet(0xF1, 9, {}, 3)}},
        {"size 32773", {Packet(0xF1, 9, {}, 32773)}},
        {"unknown type 0", {Packet(0xF1, 0, Words({0}))}},
        {"type 3", {Packet(0xF1, 3, Words({0}))}},
        {"type 4", {Packet(0xF1, 4, Words({0}))}},
        {"type 16", {Packet(0xF1, 16, Words({0, 0}))}},
        {"short hello", {Packet(0xF1, 2, Words({0, 0, 0, 0, 0, 0}))}},
        {"short notice", {Packet(0xF1, 1, {})}},
        {"short file start", {Packet(0xF1, 5, Words({1, 2, 3}))}},
        {"second file start", {start, start}},
        {"uncompressed size 0", {Packet(0xF1, 5, Words({0x77, 0, 50, 1}))}},
        {"transfer size 0", {Packet(0xF1, 5, Words({0x77, 100, 0, 1}))}},
        {"size over 63 MiB", {Packet(0xF1, 5, Words({0x77, 66060289, 50, 1}))}},
        {"transfer over 63 MiB", {Packet(0xF1, 5, Words({0x77, 100, 66060289, 1}))}},
        {"data without a file", {Packet(0xF1, 6, {1, 2})}},
        {"empty data", {start, Packet(0xF1, 6, {})}},
        {"data past the transfer size", {start, Packet(0xF1, 6, std::vector<u8>(51))}},
        {"short cancel answer", {Packet(0xF1, 15, {1})}},
    };
    for (const auto& c : cases) {
        g = Fake{};
        ExeIoSocket* s = CurrentServer();
        // The packets before the last must be accepted, which ties the refusal to the last one.
        for (size_t i = 0; i + 1 < c.packets.size(); ++i) ASSERT_EQ(Deliver(s, c.packets[i]), 1u) << c.name;
        EXPECT_EQ(Deliver(s, c.packets.back()), 0u) << c.name;
        EXPECT_FALSE(View(1).current) << c.name;
        EXPECT_EQ(g.changes.back(), std::make_pair(0u, 0u)) << c.name;
        // Starts from 1 so that the zeros checked below must have been written by the call.
        u32 a = 1, b = 1, t = 0;
        FcSrvGetProgress(&a, &b, &t);
        EXPECT_EQ(a + b, 0u) << c.name;  // no file in progress
        FcSrvStop();
    }
}

TEST_F(FcServerTest, AFileTheRequestLayerRefusesEndsTheConnection) {
    ExeIoSocket* s = CurrentServer();
    g.acceptFiles = false;
    // The start is fine; the upcall comes when the third byte completes the file, and its false
    // answer turns the delivery into a refusal.
    Deliver(s, Packet(0xF1, 5, Words({0x78, 3, 3, 9})));
    EXPECT_EQ(Deliver(s, Packet(0xF1, 6, {1, 2, 3})), 0u);
    ASSERT_EQ(g.files.size(), 1u);
    EXPECT_FALSE(View(1).current);
}

TEST_F(FcServerTest, OnlyTheCurrentServerMaySendFiles) {
    for (u8 type : {5, 6, 9, 15}) {
        g = Fake{};
        FcSrvStart(0);
        Resolve(1, {1});
        Resolve(2, {2});
        ExeIoSocket* a = Connect(1);
        ExeIoSocket* b = Connect(2);
        g_now += 10;
        Deliver(a, Hello(0xF1, 1, 2, 0));
        ASSERT_TRUE(View(1).current);
        // Both servers have a latency of 10 ms, so this hello gives no reason to replace the
        // current one.
        EXPECT_EQ(Deliver(b, Hello(0xF1, 1, 2, 0)), 1u);  // a hello is fine from anyone
        EXPECT_EQ(Deliver(b, Packet(0xF1, 1, Words({0}))), 1u);
        // The body is a well-formed start of a one-byte file for type 5, so what makes that packet
        // wrong is its sender. Server 2 is given up, while the current server stays as it was.
        EXPECT_EQ(Deliver(b, Packet(0xF1, type, Words({1, 1, 1, 1}))), 0u) << int(type);
        EXPECT_TRUE(View(1).current);
        EXPECT_FALSE(View(2).flags & FC_SRV_READY);
        FcSrvStop();
    }
}

// ---- Acknowledgements, requests and the window -----------------------------------------------------------

TEST_F(FcServerTest, DataIsAcknowledgedAtTheWindowWhileBusyAndAtOnceWhenTheLastFileEnds) {
    ExeIoSocket* s = CurrentServer();
    FcSrvSetMode(1);  // window 512
    TakeSent(s);
    FcSrvSetBusy(1);
    Deliver(s, Packet(0xF1, 5, Words({0x90, 1000, 1000, 0})));
    // 500 bytes are below the window of 512, and with the next 20 the total of 520 passes it.
    Deliver(s, Packet(0xF1, 6, std::vector<u8>(500)));
    EXPECT_TRUE(TakeSent(s).empty());
    Deliver(s, Packet(0xF1, 6, std::vector<u8>(20)));
    // The sequence steps first (the server had echoed 0xF1).
    EXPECT_EQ(TakeSent(s), std::vector<std::vector<u8>>{Packet(0xF2, 7, Words({520}))});
    // The server now echoes 0xF2, the sequence that the acknowledgement carried.
    Deliver(s, Packet(0xF2, 6, std::vector<u8>(400)));
    EXPECT_TRUE(TakeSent(s).empty());  // below the window, file incomplete
    FcSrvSetBusy(0);
    // The last bytes while nothing is outstanding: at once, without stepping.
    Deliver(s, Packet(0xF2, 6, std::vector<u8>(80)));
    // 400 + 80 = 480 in one packet: clearing the busy flag sends nothing by itself, and the end of
    // the file does. With the 520 from before this covers all 1000 bytes.
    EXPECT_EQ(TakeSent(s), std::vector<std::vector<u8>>{Packet(0xF2, 7, Words({480}))});
    ASSERT_EQ(g.files.size(), 1u);
    u32 a = 0, b = 0, total = 0;
    FcSrvGetProgress(&a, &b, &total);
    EXPECT_EQ(total, 1000u);
}

TEST_F(FcServerTest, ARequestCarriesThePendingAcknowledgementInTheSameSend) {
    ExeIoSocket* s = CurrentServer();
    FcSrvSetBusy(1);
    Deliver(s, Packet(0xF1, 5, Words({0x90, 1000, 1000, 0})));
    // 300 bytes are below even the smaller window of 512, so they stay pending until something
    // else is sent.
    Deliver(s, Packet(0xF1, 6, std::vector<u8>(300)));
    const FcRequestEntry entries[2] = {{0x10, 0}, {0x20, 0x19}};
    FcSrvSendRequest(2, entries);
    const auto sent = TakeSent(s);
    ASSERT_EQ(sent.size(), 2u);
    // The acknowledgement goes ahead of the request, and both carry the stepped sequence 0xF2. The
    // request body is pairs of data id and base.
    EXPECT_EQ(sent[0], Packet(0xF2, 7, Words({300})));
    EXPECT_EQ(sent[1], Packet(0xF2, 3, Words({0x10, 0, 0x20, 0x19})));
    // Not echoed yet: the next request keeps the sequence.
    FcSrvSendRequest(1, entries);
    EXPECT_EQ(TakeSent(s)[0], Packet(0xF2, 3, Words({0x10, 0})));
    FcSrvSendCancel();
    // A cancel has no body and keeps the sequence for the same reason.
    EXPECT_EQ(TakeSent(s)[0], Packet(0xF2, 15, {}));
}

TEST_F(FcServerTest, TheWindowDoublesAfterFourFastRoundTripsAndHalvesAfterFourSlowOnes) {
    const struct {
        u32 mode;
        std::vector<u32> rtts;
        u32 window;
        std::vector<u32> announced;
    } cases[] = {
        {0, {10, 10, 10, 10}, 32768, {32768}},
        {0, {10, 10, 10, 10, 10, 10, 10, 10}, 32768, {32768}},  // the 4th at 32,768 stays, no packet
        {0, {10, 10, 10, 15000, 10, 10, 10}, 16384, {}},       // between T and 2T resets
        {0, {20000, 20000, 20000, 20000}, 8192, {8192}},
        {0, {20000, 20000, 10, 20000, 20000, 20000}, 16384, {}},  // a fast one resets the slow count
        {1, {500, 500, 500, 500}, 1024, {1024}},
        {1, {1000, 1000, 1000, 1000}, 512, {}},  // the floor
    };
    // Four round trips of 10 ms double 16384 to 32768, and four of 20000 ms halve it to 8192. In
    // the third case the 15000 breaks a run of three, and the three after it do not make a new
    // four.
    for (const auto& c : cases) {
        g = Fake{};
        FcSrvSetMode(c.mode);
        ExeIoSocket* s = CurrentServer();
        const FcRequestEntry e = {1, 0};
        u8 echoed = 0xF1;
        for (u32 rtt : c.rtts) {
            // The round trip runs from this request to the packet that echoes its new sequence, so
            // moving the clock between the two sets its length exactly.
            FcSrvSendRequest(1, &e);  // steps the sequence: the echo is current
            g_now += rtt;
            ++echoed;
            ASSERT_EQ(Deliver(s, Packet(echoed, 9, {})), 1u);
        }
        // Each mode has a window of its own, so the one for the mode of the case is looked at.
        EXPECT_EQ(View(1).window[c.mode], c.window);
        std::vector<u32> announced;
        // The window is the second word of the body, at offset 8 behind the 4-byte header.
        // Requests in the same stream are skipped.
        for (const auto& p : TakeSent(s))
            if (p[1] == 16) announced.push_back(LeRead32(p.data() + 8));
        EXPECT_EQ(announced, c.announced);
        FcSrvStop();
        // SetUp does not set the mode, so it is put back here.
        FcSrvSetMode(0);
    }
}

// ---- Timers, dropping and stopping ------------------------------------------------------------------------

TEST_F(FcServerTest, KeepAliveAfterFiveMinutesAndASilentServerIsDropped) {
    // The time without a packet that costs the server: 30 s while requests are outstanding, six
    // minutes when idle.
    const struct {
        bool busy;
        u32 dropAfter;
    } cases[] = {{true, 30000}, {false, 360000}};
    for (const auto& c : cases) {
        g = Fake{};
        ExeIoSocket* s = CurrentServer();
        FcSrvSetBusy(c.busy ? 1 : 0);
        TakeSent(s);
        // One millisecond before the limit the server must still be there. In the idle case 359999
        // ms are past the five minutes, so one keep-alive has gone out; in the busy case 29999 ms
        // are not.
        g_now += c.dropAfter - 1;
        FcSrvTimerTickForTest();
        EXPECT_TRUE(View(1).current);
        const auto sent = TakeSent(s);
        EXPECT_EQ(CountType(sent, 8), c.dropAfter > 300000 ? 1u : 0u);
        // Sending the keep-alive did not extend the time, since the server itself has stayed
        // silent.
        g_now += 1;
        FcSrvTimerTickForTest();
        EXPECT_FALSE(View(1).current);
        EXPECT_EQ(g.changes.back(), std::make_pair(0u, 0u));
        ASSERT_FALSE(g.closeRequests.empty());
        EXPECT_EQ(g.closeRequests.back(), s);
        FcSrvStop();
    }
}

TEST_F(FcServerTest, DroppingTheCurrentServerDiscardsTheFileInProgressAndTellsTheRequestLayer) {
    ExeIoSocket* s = CurrentServer();
    // The file stays incomplete at 100 of 1000 bytes. The progress call gives the bytes received
    // and the transfer size of the file in progress, and the total of bytes received.
    Deliver(s, Packet(0xF1, 5, Words({0x90, 1000, 1000, 0})));
    Deliver(s, Packet(0xF1, 6, std::vector<u8>(100)));
    u32 a = 0, b = 0, total = 0;
    FcSrvGetProgress(&a, &b, &total);
    EXPECT_EQ(a, 100u);
    EXPECT_EQ(b, 1000u);
    FcSrvDropCurrent();
    FcSrvGetProgress(&a, &b, &total);
    // The partial file is gone, but its 100 bytes stay in the total.
    EXPECT_EQ(a + b, 0u);
    EXPECT_EQ(total, 100u);
    EXPECT_EQ(g.changes.back(), std::make_pair(0u, 0u));
    // The close report frees the socket and the group may try again.
    Close(1);
    EXPECT_EQ(g.freed.size(), 1u);
    EXPECT_EQ(FcSrvGetStatus(), FC_STATUS_CONNECTING);
}

TEST_F(FcServerTest, StopClosesAbortsAndFreesEveryRecord) {
    FcSrvStart(0);
    Resolve(1, {1});
    Resolve(2, {2});
    Connect(1);  // one open, one pending, ten lookups in flight
    // The stop goes through FakeSleep, which reports the open socket as closed, the pending
    // attempt as failed and the ten lookups as empty. The records can go after that.
    FcSrvStop();
    EXPECT_EQ(g.aborts, 1u);
    // One cancel call covers all the lookups still in flight.
    EXPECT_EQ(g.lookupCancels, 1u);
    // Just the connection that was open had a socket to free.
    EXPECT_EQ(g.freed.size(), 1u);
    EXPECT_EQ(FcSrvGetStatus(), FC_STATUS_NO_SERVER);
    // A restart finds the servers again.
    g.lookups.clear();
    FcSrvStart(0);
    EXPECT_EQ(g.lookups.size(), 12u);
}

// The request layer takes its own lock first: every call into it is made with the server lock free.
TEST_F(FcServerTest, TheRequestLayerIsCalledWithTheServerLockFree) {
    // Turned on before the server is gained, so the first upcall is probed as well.
    g.probe = true;
    ExeIoSocket* s = CurrentServer();                          // server gained
    Deliver(s, Packet(0xF1, 15, Words({5})));                  // cancel answered
    Deliver(s, Packet(0xF1, 5, Words({0x90, 2, 2, 0})));
    Deliver(s, Packet(0xF1, 6, {1, 2}));                       // file received
    FcSrvDropCurrent();                                        // server lost
    // The four calls are the gain, the cancel answer, the file and the loss. Checking the count
    // first keeps the comparison below from passing because no upcall was made.
    EXPECT_EQ(g.probes, 4u);
    EXPECT_EQ(g.probesFree, g.probes);
}

}  // namespace
