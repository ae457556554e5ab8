// The local server against a bare client made of Net/Msg and a plain socket on 127.0.0.1: the
// opening bytes, the key exchange, the greeting and the login replies for the test account.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "Base/rtl/ByteOrder.h"
#include "Client/Char/CharMsgLayouts.h"
#include "Client/Mission/MsMsgLayouts.h"
#include "Engine/Agent/AgMsgLayouts.h"
#include "Text/TextApi.h"
#include "Tools/LocalPeer/LocalFileServer.h"
#include "Tools/LocalPeer/LocalGameRole.h"
#include "Net/Session/GcAuthLayouts.h"
#include "Tools/LocalPeer/LocalPeer.h"

namespace {

struct Received {
    u32 code;
    std::vector<u8> decoded;
};
std::mutex g_mutex;
std::vector<Received> g_received;

i32 Record(const MsgRecvEntry* entry, void*, const void* message) {
    const u32 size = MsgLayoutMeasure(entry->layout, entry->wordCount, 4096);
    const u8* p = static_cast<const u8*>(message);
    std::lock_guard lock(g_mutex);
    g_received.push_back({entry->layout[0], std::vector<u8>(p, p + size)});
    return 1;
}

void RegisterClientTables() {
    static bool done = false;
    if (done)
        return;
    done = true;
    static std::vector<MsgRecvEntry> recv;
    for (const auto& e : gcauth::kServer)
        recv.push_back({e.layout, e.wordCount, Record});
    MsgChannelRegister(3, 0, gcauth::kClient, u32(std::size(gcauth::kClient)), recv.data(), u32(recv.size()));
}

void WriteFd(void* user, const void* bytes, u32 length) {
    const int fd = *static_cast<int*>(user);
    (void)!send(fd, bytes, length, MSG_NOSIGNAL);
}

// A minimal client: connects, sends the opening, runs the key exchange and reads what comes.
struct BareClient {
    int fd = -1;
    MsgConn* conn = nullptr;
    // `firstPart` > 0 sends that many opening bytes alone first, the rest a moment later.
    bool Connect(u16 port, const u8* opening, u32 length, i32 protocol = 3, u32 firstPart = 0) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return false;
        if (firstPart && firstPart < length) {
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            WriteFd(&fd, opening, firstPart);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            opening += firstPart;
            length -= firstPart;
        }
        WriteFd(&fd, opening, length);
        conn = MsgConnAlloc(nullptr, protocol, true);
        MsgConnSetOutput(conn, WriteFd, &fd);
        MsgConnSetExponent(conn, 0, nullptr);
        u32 size = 0;
        const u8* params = MsgKeyExchangeParams(&size);
        MsgConnStartKeyExchange(conn, size, params);
        return true;
    }
    // Reads until `count` messages have been received (or the socket closes / 5 s pass).
    bool ReadUntil(size_t count) {
        for (int rounds = 0; rounds < 500; ++rounds) {
            {
                std::lock_guard lock(g_mutex);
                if (g_received.size() >= count)
                    return true;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            u8 buffer[4096];
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0 || !MsgConnReceive(conn, buffer, u32(got), nullptr))
                return false;
        }
        return false;
    }
    // Reads until every code of `codes` arrived `times` times (or the socket closes / 5 s pass).
    bool WaitForCodes(std::initializer_list<u32> codes, u32 times = 1) {
        for (int rounds = 0; rounds < 500; ++rounds) {
            {
                std::lock_guard lock(g_mutex);
                bool all = true;
                for (u32 code : codes) {
                    u32 n = 0;
                    for (const auto& r : g_received) n += r.code == code;
                    all &= n >= times;
                }
                if (all) return true;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            u8 buffer[4096];
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0 || !MsgConnReceive(conn, buffer, u32(got), nullptr))
                return false;
        }
        return false;
    }
    ~BareClient() {
        if (conn)
            MsgConnDestroy(conn, false, 0);
        if (fd >= 0)
            close(fd);
    }
};

std::vector<u32> Codes() {
    std::lock_guard lock(g_mutex);
    std::vector<u32> out;
    for (const auto& r : g_received)
        out.push_back(r.code);
    return out;
}

class LocalPeerTest : public testing::Test {
protected:
    void SetUp() override {
        RegisterClientTables();
        std::lock_guard lock(g_mutex);
        g_received.clear();
    }
};

const u8 kOpening[16] = {0, 4, 12, 0, 0x46, 0x8F, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0};

TEST_F(LocalPeerTest, GreetsAndAnswersACorrectLogin) {
    LocalAuthServer server;
    ASSERT_TRUE(server.Start());
    BareClient client;
    ASSERT_TRUE(client.Connect(server.Port(), kOpening, 16));
    ASSERT_TRUE(client.ReadUntil(1));
    EXPECT_EQ(server.Opening(), std::vector<u8>(kOpening, kOpening + 16));
    EXPECT_EQ(Codes(), std::vector<u32>{1});

    u8 hash[20];
    u8 proof[20];
    GcLoginHash(server.account.name.c_str(), server.account.password.c_str(), hash);
    GcAuthDigest(0x1234, server.nonce, hash, proof);
    const uptr c4[] = {4, 7, 0x1234, uptr(proof), uptr(server.account.name.c_str()), uptr(u""), uptr(u"")};
    MsgConnSendArgs(client.conn, c4, 7);
    MsgConnFlush(client.conn);
    // Two S7, S22, S20, S17, S3.
    ASSERT_TRUE(client.ReadUntil(7));
    EXPECT_EQ(Codes(), (std::vector<u32>{1, 7, 7, 22, 20, 17, 3}));
    std::lock_guard lock(g_mutex);
    EXPECT_EQ(LeRead32(g_received.back().decoded.data() + 4), 7u);  // serial
    EXPECT_EQ(LeRead32(g_received.back().decoded.data() + 8), 0u);  // result
    LocalPeerMessage seen;
    ASSERT_TRUE(server.Last(4, &seen));
    EXPECT_EQ(seen.U32(1), 0x1234u);
    EXPECT_EQ(seen.Text(3), server.account.name);
    EXPECT_EQ(seen.Bytes(2), std::vector<u8>(proof, proof + 20));
}

TEST_F(LocalPeerTest, AWrongProofGetsTheBadPasswordResult) {
    LocalAuthServer server;
    ASSERT_TRUE(server.Start());
    BareClient client;
    ASSERT_TRUE(client.Connect(server.Port(), kOpening, 16));
    ASSERT_TRUE(client.ReadUntil(1));
    u8 proof[20] = {};
    const uptr c4[] = {4, 9, 1, uptr(proof), uptr(server.account.name.c_str()), uptr(u""), uptr(u"")};
    MsgConnSendArgs(client.conn, c4, 7);
    MsgConnFlush(client.conn);
    ASSERT_TRUE(client.ReadUntil(2));
    std::lock_guard lock(g_mutex);
    ASSERT_EQ(g_received.back().code, 3u);
    EXPECT_EQ(LeRead32(g_received.back().decoded.data() + 8), u32(LOCAL_PEER_BAD_PASSWORD));
}

TEST_F(LocalPeerTest, ScriptedRepliesHooksAndRefusal) {
    LocalAuthServer server;
    server.autoGreeting = false;
    server.FailNext(23, 55);
    ASSERT_TRUE(server.Start());
    server.SetHook([](LocalPeerServer& s, const LocalPeerMessage& m) {
        if (m.code != 24)
            return false;
        s.Send({3, m.U32(0), 99});
        return true;
    });
    BareClient client;
    ASSERT_TRUE(client.Connect(server.Port(), kOpening, 16));
    // Wait for the handshake (no greeting comes), then send C23 and C24.
    for (int i = 0; i < 200 && MsgConnGetState(client.conn) != 2; ++i) {
        u8 b[64];
        pollfd p{client.fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            const ssize_t got = recv(client.fd, b, sizeof b, 0);
            ASSERT_GT(got, 0);
            MsgConnReceive(client.conn, b, u32(got), nullptr);
        }
    }
    const uptr c23[] = {23, 5};
    const uptr c24[] = {24, 6, uptr(u"name")};
    MsgConnSendArgs(client.conn, c23, 2);
    MsgConnSendArgs(client.conn, c24, 3);
    MsgConnFlush(client.conn);
    ASSERT_TRUE(client.ReadUntil(2));
    {
        std::lock_guard lock(g_mutex);
        EXPECT_EQ(LeRead32(g_received[0].decoded.data() + 8), 55u);
        EXPECT_EQ(LeRead32(g_received[1].decoded.data() + 8), 99u);
    }

    // A refused handshake closes the connection after the refusal record.
    server.RefuseNextHandshake(17);
    BareClient second;
    ASSERT_TRUE(second.Connect(server.Port(), kOpening, 16));
    u8 record[6] = {};
    size_t got = 0;
    for (int i = 0; i < 500 && got < 6; ++i) {
        pollfd p{second.fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            const ssize_t n = recv(second.fd, record + got, 6 - got, 0);
            if (n <= 0)
                break;
            got += size_t(n);
        }
    }
    ASSERT_EQ(got, 6u);
    EXPECT_EQ(record[0], 2);
    EXPECT_EQ(LeRead32(record + 2), 17u);
}

TEST_F(LocalPeerTest, PackedFile10HoldsSizeCrcAndStream) {
    std::vector<u8> plain(3000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = u8(i % 7);
    const std::vector<u8> packed = LocalAuthServer::PackFile10(plain);
    ASSERT_GT(packed.size(), 8u);
    EXPECT_EQ(LeRead32(packed.data()), 3000u);
    EXPECT_LT(packed.size(), plain.size());
}

// The game session's own messages on the bare client's side (once per process).
void RegisterGameSessionTables() {
    static const bool registered = [] {
        static const u32 c8[] = {8};
        static const u32 c10[] = {10, gcauth::U32};
        static const u32 s12[] = {12};
        static const u32 s13[] = {13, gcauth::U32};
        static const u32 s14[] = {14, gcauth::U32, gcauth::U32, gcauth::Text(256), gcauth::Text(256)};
        static const MsgSendEntry send[] = {{c8, 1}, {c10, 2}};
        static const MsgRecvEntry recv[] = {{s12, 1, Record}, {s13, 2, Record}, {s14, 5, Record}};
        MsgChannelRegister(0, 0, send, 2, recv, 3);
        return true;
    }();
    (void)registered;
}

TEST_F(LocalPeerTest, GameServerKeepsTheOpeningAndRecordsTheClient) {
    RegisterGameSessionTables();

    LocalGameServer server;
    ASSERT_TRUE(server.Start());
    u8 opening[64];
    for (u32 i = 0; i < 64; ++i)
        opening[i] = u8(i * 3);
    BareClient client;
    ASSERT_TRUE(client.Connect(server.Port(), opening, 64, 0));
    ASSERT_TRUE(server.WaitUntil([&] { return server.EstablishedCount() == 1; }));
    EXPECT_EQ(server.Opening(), std::vector<u8>(opening, opening + 64));
    ASSERT_TRUE(server.Send({12}));
    ASSERT_TRUE(server.Send({13, 250}));
    ASSERT_TRUE(client.ReadUntil(2));
    EXPECT_EQ(Codes(), (std::vector<u32>{12, 13}));
    const uptr reply[] = {10, 40};
    MsgConnSendArgs(client.conn, reply, 2);
    const uptr leave[] = {8};
    MsgConnSendArgs(client.conn, leave, 1);
    MsgConnFlush(client.conn);
    ASSERT_TRUE(server.WaitForMessage(8));
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(10, &m));
    EXPECT_EQ(m.U32(0), 40u);
    EXPECT_EQ(server.CountOf(8), 1u);
}


// The mission module's tables mirrored on the game server: what the peer sends arrives in the
// client's layout, and what the client sends is decoded by the peer.
void RegisterMissionTables() {
    static const bool registered = [] {
        static std::vector<MsgRecvEntry> recv;
        for (const auto& e : msmsg::kServer)
            recv.push_back({e.layout, e.wordCount, Record});
        MsgChannelRegister(0, 0, msmsg::kClient, msmsg::CLIENT_COUNT, recv.data(), u32(recv.size()));
        return true;
    }();
    (void)registered;
}

TEST_F(LocalPeerTest, GameServerSpeaksTheMissionMessages) {
    RegisterMissionTables();

    LocalGameServer server;
    ASSERT_TRUE(server.Start());
    u8 opening[64] = {};
    BareClient client;
    ASSERT_TRUE(client.Connect(server.Port(), opening, 64, 0));
    ASSERT_TRUE(server.WaitUntil([&] { return server.EstablishedCount() == 1; }));
    u8 address[24];
    for (u32 i = 0; i < 24; ++i)
        address[i] = u8(0xA0 + i);
    ASSERT_TRUE(server.Send({408, 0x12345678, 876, 1, 0xFFFFFFFF, 17, 1}));
    ASSERT_TRUE(server.Send({419, uptr(address), 16, 0xFD, 5, 1, 0xCAFE}));
    ASSERT_TRUE(client.ReadUntil(2));
    ASSERT_EQ(Codes(), (std::vector<u32>{408, 419}));
    std::vector<u32> words408(7), words419(12);
    {
        std::lock_guard lock(g_mutex);
        ASSERT_EQ(g_received[0].decoded.size(), 4u * 7);
        ASSERT_EQ(g_received[1].decoded.size(), 4u * 12);
        std::memcpy(words408.data(), g_received[0].decoded.data(), 4 * 7);
        std::memcpy(words419.data(), g_received[1].decoded.data(), 4 * 12);
    }
    EXPECT_EQ(words408, (std::vector<u32>{408, 0x12345678, 876, 1, 0xFFFFFFFF, 17, 1}));
    EXPECT_EQ(std::vector<u8>(reinterpret_cast<u8*>(&words419[1]), reinterpret_cast<u8*>(&words419[7])),
              std::vector<u8>(address, address + 24));
    EXPECT_EQ(std::vector<u32>(words419.begin() + 7, words419.end()), (std::vector<u32>{16, 0xFD, 5, 1, 0xCAFE}));

    const uptr c149[] = {149, 3, 5};
    MsgConnSendArgs(client.conn, c149, 3);
    const u8 block[16] = {};
    const uptr c148[] = {148, uptr(block)};
    MsgConnSendArgs(client.conn, c148, 2);
    MsgConnFlush(client.conn);
    ASSERT_TRUE(server.WaitForMessage(148));
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(149, &m));
    EXPECT_EQ(m.U32(0), 3u);
    EXPECT_EQ(m.U32(1), 5u);
    ASSERT_TRUE(server.Last(148, &m));
    EXPECT_EQ(m.Bytes(0), std::vector<u8>(16, 0));
}

// A short text or array after a long one of the same code: the decoded form holds nothing of the
// earlier message past the text's end or the array's count, so a whole field compares as sent.
TEST_F(LocalPeerTest, ADecodedMessageKeepsNothingOfAnEarlierOnePastItsFields) {
    RegisterMissionTables();
    LocalGameServer server;
    ASSERT_TRUE(server.Start());
    u8 opening[64] = {};
    BareClient client;
    ASSERT_TRUE(client.Connect(server.Port(), opening, 64, 0));
    ASSERT_TRUE(server.WaitUntil([&] { return server.EstablishedCount() == 1; }));
    // The client may send once it has read the server's half of the key exchange.
    for (int i = 0; i < 500 && MsgConnGetState(client.conn) != 2; ++i) {
        u8 b[256];
        pollfd p{client.fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            const ssize_t got = recv(client.fd, b, sizeof b, 0);
            ASSERT_GT(got, 0);
            MsgConnReceive(client.conn, b, u32(got), nullptr);
        }
    }
    ASSERT_EQ(MsgConnGetState(client.conn), 2);
    std::vector<u8> bytes(112);
    for (u32 i = 0; i < 112; ++i)
        bytes[i] = u8(i + 1);
    const u8 block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uptr longText[] = {142, uptr(u"abcdefghijklmnopqrs"), uptr(block)};
    const uptr shortText[] = {142, uptr(u"ab"), uptr(block)};
    const uptr longArray[] = {150, 112, uptr(bytes.data())};
    const uptr shortArray[] = {150, 3, uptr(bytes.data())};
    for (const uptr* slots : {longText, shortText})
        MsgConnSendArgs(client.conn, slots, 3);
    for (const uptr* slots : {longArray, shortArray})
        MsgConnSendArgs(client.conn, slots, 3);
    MsgConnFlush(client.conn);
    ASSERT_TRUE(server.WaitForMessage(150, 2));
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(142, &m));
    ASSERT_EQ(m.decoded.size(), 4u + 40 + 8);
    std::vector<u8> text(40, 0);
    text[0] = 'a';
    text[2] = 'b';
    EXPECT_EQ(std::vector<u8>(m.decoded.begin() + 4, m.decoded.begin() + 44), text);
    EXPECT_EQ(std::vector<u8>(m.decoded.begin() + 44, m.decoded.end()), std::vector<u8>(block, block + 8));
    ASSERT_TRUE(server.Last(150, &m));
    ASSERT_EQ(m.decoded.size(), 4u + 4 + 112);
    std::vector<u8> array(112, 0);
    array[0] = 1;
    array[1] = 2;
    array[2] = 3;
    EXPECT_EQ(std::vector<u8>(m.decoded.begin() + 8, m.decoded.end()), array);
}

// Waits for the client's half of the key exchange to finish (no greeting needed).
void LocalPeerAwaitEstablished(BareClient& client) {
    for (int i = 0; i < 500 && MsgConnGetState(client.conn) != 2; ++i) {
        u8 b[256];
        pollfd p{client.fd, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
            const ssize_t got = recv(client.fd, b, sizeof b, 0);
            if (got <= 0)
                return;
            MsgConnReceive(client.conn, b, u32(got), nullptr);
        }
    }
}

u32 LocalPeerWordAt(size_t message, u32 offset) {
    std::lock_guard lock(g_mutex);
    return LeRead32(g_received[message].decoded.data() + offset);
}

// Logs in with the account's digest (C18, with the password, when `withPassword`).
void LocalPeerSendLogin(BareClient& client, LocalAuthServer& server, u32 serial, bool withPassword) {
    u8 hash[20];
    u8 proof[20];
    GcLoginHash(server.account.name.c_str(), server.account.password.c_str(), hash);
    GcAuthDigest(0x1234, server.nonce, hash, proof);
    const std::u16string name = server.account.name;
    if (withPassword) {
        const uptr c18[] = {18, serial, 0x1234, uptr(proof), uptr(name.c_str()), uptr(server.account.password.c_str()),
                            uptr(u""), uptr(u"")};
        MsgConnSendArgs(client.conn, c18, 8);
    } else {
        const uptr c4[] = {4, serial, 0x1234, uptr(proof), uptr(name.c_str()), uptr(u""), uptr(u"")};
        MsgConnSendArgs(client.conn, c4, 7);
    }
    MsgConnFlush(client.conn);
}

TEST_F(LocalPeerTest, LoginEndsWithS27AndS34WhenAsked) {
    LocalAuthServer server;
    server.finalS27 = true;
    server.suspensionMinutes = 1;  // accepted agreement version 1
    server.matrixRequest = true;
    server.matrixCells[0] = 4;
    server.matrixCells[1] = 80;
    server.matrixCells[2] = 81;  // the peer passes what it is given: the client refuses it
    ASSERT_TRUE(server.Start());
    BareClient client;
    ASSERT_TRUE(client.Connect(server.Port(), kOpening, 16));
    ASSERT_TRUE(client.ReadUntil(1));
    LocalPeerSendLogin(client, server, 7, false);
    ASSERT_TRUE(client.ReadUntil(8));
    EXPECT_EQ(Codes(), (std::vector<u32>{1, 7, 7, 22, 20, 17, 34, 27}));
    EXPECT_EQ(LocalPeerWordAt(6, 8), 4u);
    EXPECT_EQ(LocalPeerWordAt(6, 12), 80u);
    EXPECT_EQ(LocalPeerWordAt(6, 16), 81u);
    EXPECT_EQ(LocalPeerWordAt(7, 4), 7u);   // serial
    EXPECT_EQ(LocalPeerWordAt(7, 8), 1u);   // minutes: the agreement version
    EXPECT_EQ(LocalPeerWordAt(7, 12), 0u);  // reason
    EXPECT_EQ(LocalPeerWordAt(7, 16), 0u);  // result
}

TEST_F(LocalPeerTest, ARefusedLoginSendsOnlyItsResult) {
    struct Case {
        bool s27;
        u32 expectCode;
    };
    for (const Case c : {Case{true, 27}, Case{false, 3}}) {
        SCOPED_TRACE(c.s27);
        {
            std::lock_guard lock(g_mutex);
            g_received.clear();
        }
        LocalAuthServer server;
        server.finalS27 = c.s27;
        server.loginResult = 45;
        server.suspensionMinutes = 61;
        server.suspensionReason = 1;
        ASSERT_TRUE(server.Start());
        BareClient client;
        ASSERT_TRUE(client.Connect(server.Port(), kOpening, 16));
        ASSERT_TRUE(client.ReadUntil(1));
        LocalPeerSendLogin(client, server, 3, false);
        ASSERT_TRUE(client.ReadUntil(2));
        EXPECT_EQ(Codes(), (std::vector<u32>{1, c.expectCode}));
        if (c.s27) {
            EXPECT_EQ(LocalPeerWordAt(1, 8), 61u);
            EXPECT_EQ(LocalPeerWordAt(1, 12), 1u);
            EXPECT_EQ(LocalPeerWordAt(1, 16), 45u);
        } else {
            EXPECT_EQ(LocalPeerWordAt(1, 8), 45u);
        }
    }
}

TEST_F(LocalPeerTest, ThePasswordOfC18IsCheckedAndThenWipedFromTheRecords) {
    LocalAuthServer server;
    server.passwordFlag = 1;
    ASSERT_TRUE(server.Start());
    BareClient client;
    ASSERT_TRUE(client.Connect(server.Port(), kOpening, 16));
    ASSERT_TRUE(client.ReadUntil(1));
    LocalPeerSendLogin(client, server, 5, true);
    ASSERT_TRUE(client.ReadUntil(7));
    EXPECT_EQ(LocalPeerWordAt(6, 8), 0u);  // accepted
    LocalPeerMessage seen;
    ASSERT_TRUE(server.Last(18, &seen));
    EXPECT_EQ(seen.Text(3), server.account.name);
    EXPECT_EQ(seen.Text(4), u"");
    const std::u16string& password = server.account.password;
    const u8* bytes = reinterpret_cast<const u8*>(password.data());
    const std::vector<u8> utf16(bytes, bytes + 2 * password.size());
    EXPECT_EQ(std::search(seen.decoded.begin(), seen.decoded.end(), utf16.begin(), utf16.end()), seen.decoded.end());
}

TEST_F(LocalPeerTest, RequestsWithoutAnAnswerGetTheUnservedResult) {
    LocalAuthServer server;
    server.autoGreeting = false;
    server.unservedResult = LOCAL_PEER_NOT_SERVED;
    ASSERT_TRUE(server.Start());
    BareClient client;
    ASSERT_TRUE(client.Connect(server.Port(), kOpening, 16));
    LocalPeerAwaitEstablished(client);
    const uptr c23[] = {23, 12};
    MsgConnSendArgs(client.conn, c23, 2);
    MsgConnFlush(client.conn);
    ASSERT_TRUE(client.ReadUntil(1));
    EXPECT_EQ(Codes(), std::vector<u32>{3});
    EXPECT_EQ(LocalPeerWordAt(0, 4), 12u);
    EXPECT_EQ(LocalPeerWordAt(0, 8), u32(LOCAL_PEER_NOT_SERVED));
}

// The map-server request gets the game server's address (S9), then its result (S3): the client's
// request completes only with the result.
TEST_F(LocalPeerTest, TheMapServerRequestGetsTheAddressThenItsResult) {
    LocalAuthServer server;
    server.autoGreeting = false;
    server.gamePort = 4321;
    ASSERT_TRUE(server.Start());
    BareClient client;
    ASSERT_TRUE(client.Connect(server.Port(), kOpening, 16));
    LocalPeerAwaitEstablished(client);
    const uptr c41[] = {41, 77, 1, 202, 0, 2, 0};
    MsgConnSendArgs(client.conn, c41, 7);
    MsgConnFlush(client.conn);
    ASSERT_TRUE(client.ReadUntil(2));
    EXPECT_EQ(Codes(), (std::vector<u32>{9, 3}));
    EXPECT_EQ(LocalPeerWordAt(0, 4), 77u);
    u8 expected[24];
    LocalPeerLoopbackAddress(4321, expected);
    {
        std::lock_guard lock(g_mutex);
        EXPECT_EQ(std::vector<u8>(g_received[0].decoded.begin() + 16, g_received[0].decoded.begin() + 40),
                  std::vector<u8>(expected, expected + 24));
    }
    EXPECT_EQ(LocalPeerWordAt(1, 4), 77u);
    EXPECT_EQ(LocalPeerWordAt(1, 8), u32(LOCAL_PEER_OK));
}

// The address answer names the map the game server serves when one is set, else the one asked for.
TEST_F(LocalPeerTest, TheAddressAnswerNamesTheServedMap) {
    for (const auto& [served, expected] : {std::pair<u32, u32>{0, 202}, std::pair<u32, u32>{5, 5}}) {
        SCOPED_TRACE(served);
        {
            std::lock_guard lock(g_mutex);
            g_received.clear();
        }
        LocalAuthServer server;
        server.autoGreeting = false;
        server.gameMapId = served;
        ASSERT_TRUE(server.Start());
        BareClient client;
        ASSERT_TRUE(client.Connect(server.Port(), kOpening, 16));
        LocalPeerAwaitEstablished(client);
        const uptr c41[] = {41, 77, 1, 202, 0, 2, 0};
        MsgConnSendArgs(client.conn, c41, 7);
        MsgConnFlush(client.conn);
        // The result that follows the address ends the server's handling before it goes out of scope.
        ASSERT_TRUE(client.ReadUntil(2));
        EXPECT_EQ(LocalPeerWordAt(0, 8), 1u);
        EXPECT_EQ(LocalPeerWordAt(0, 12), expected);
    }
}

TEST_F(LocalPeerTest, AnUndecodableMessageIsNotedAndItsConnectionClosed) {
    LocalAuthServer server;
    server.autoGreeting = false;
    ASSERT_TRUE(server.Start());
    std::vector<std::string> sunk;
    server.SetNoteSink([&](const std::string& line) { sunk.push_back(line); });
    BareClient client;
    ASSERT_TRUE(client.Connect(server.Port(), kOpening, 16));
    LocalPeerAwaitEstablished(client);
    const u8 unknown[] = {0xEE, 0x7F, 1, 2, 3, 4};  // no such code
    MsgConnWrite(client.conn, sizeof unknown, unknown);
    MsgConnFlush(client.conn);
    ASSERT_TRUE(server.WaitUntil([&] { return server.OpenConnectionCount() == 0; }));
    const std::vector<std::string> notes = server.Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("undecodable"), std::string::npos) << notes[0];
    server.Stop();
    EXPECT_EQ(sunk, notes);
    // The server lives on for the next client.
}

TEST_F(LocalPeerTest, ARecordLimitKeepsTheNewestMessagesAndForgetsClosedConnections) {
    LocalAuthServer server;
    server.autoGreeting = false;
    server.SetRecordLimit(3);
    ASSERT_TRUE(server.Start());
    for (u32 round = 0; round < 2; ++round) {
        BareClient client;
        ASSERT_TRUE(client.Connect(server.Port(), kOpening, 16));
        LocalPeerAwaitEstablished(client);
        for (u32 i = 0; i < 5; ++i) {
            const uptr c23[] = {23, 100 * round + i};
            MsgConnSendArgs(client.conn, c23, 2);
        }
        MsgConnFlush(client.conn);
        ASSERT_TRUE(client.ReadUntil(5 * (round + 1)));
    }
    ASSERT_TRUE(server.WaitUntil([&] { return server.OpenConnectionCount() == 0; }));
    const std::vector<LocalPeerMessage> kept = server.Messages();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].U32(0), 102u);
    EXPECT_EQ(kept[2].U32(0), 104u);
    EXPECT_EQ(server.ConnectionCount(), 2u);  // counted, though forgotten
}

// ---- The game role -----------------------------------------------------------------------------------

// The chat module's send layout as the client declares it (its table lives in the client library,
// which this program does not link).
constexpr u32 kLgrChat[] = {103, MsgLayoutWord(MSG_FIELD_STRING, 1, 138), MsgLayoutWord(MSG_FIELD_U32, 1, 0)};

// The bare client's side of everything the game role sends and receives (once per process).
void LgrRegisterTables() {
    RegisterGameSessionTables();
    RegisterMissionTables();
    static const bool registered = [] {
        static std::vector<MsgRecvEntry> recv;
        for (const auto& e : agmsg::kServer)
            recv.push_back({e.layout, e.wordCount, Record});
        for (u32 i = 0; i < charmsg::SERVER_COUNT; ++i)
            recv.push_back({charmsg::kServer[i].layout, charmsg::kServer[i].wordCount, Record});
        MsgChannelRegister(0, 0, charmsg::kClient, charmsg::CLIENT_COUNT, recv.data(), u32(recv.size()));
        static const MsgSendEntry chat[] = {{kLgrChat, 3}};
        MsgChannelRegister(0, 0, chat, 1, nullptr, 0);
        LocalGameServer::AddClientTables(chat, 1, nullptr, 0);
        return true;
    }();
    (void)registered;
}

float LgrFloat(size_t message, u32 word) {
    const u32 b = LocalPeerWordAt(message, 4 * word);
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

// The opening the client sends for the account's login character.
std::vector<u8> LgrOpening(const LocalPeerAccount& account, const u8* characterRecord) {
    std::vector<u8> o(64, 0);
    o[1] = 5;
    o[2] = 12;
    std::memcpy(o.data() + 24, account.accountRecord, 16);
    std::memcpy(o.data() + 40, characterRecord, 16);
    return o;
}

class LocalGameRoleTest : public LocalPeerTest {
protected:
    void SetUp() override {
        LocalPeerTest::SetUp();
        LgrRegisterTables();
        role.world.mapId = 5;
        role.world.mapFileId = 0x1234;
        role.world.arrival[0] = 1000;
        role.world.arrival[1] = -500;
        role.world.facing = 64;  // a quarter turn: along +y
        role.playingName = u"Ayla Testrunner";
        LocalPeerCharacter other;
        other.name = u"Borin Loopback";
        std::memset(other.record, 0x32, 16);
        role.account.characters = {other};
    }
    // Connects with `opening` and reads until `count` messages arrived.
    bool Enter(BareClient& client, const std::vector<u8>& opening, size_t count) {
        return client.Connect(role.Port(), opening.data(), 64, 0) && client.ReadUntil(count);
    }
    size_t IndexOf(u32 code, size_t from = 0) {
        const std::vector<u32> codes = Codes();
        for (size_t i = from; i < codes.size(); ++i)
            if (codes[i] == code) return i;
        return codes.size();
    }
    void Send(BareClient& client, std::initializer_list<uptr> slots) {
        MsgConnSendArgs(client.conn, slots.begin(), u32(slots.size()));
        MsgConnFlush(client.conn);
    }
    LocalGameRole role;
};

uptr LgrBits(float v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

TEST_F(LocalGameRoleTest, AMatchingOpeningGetsTheEntryInOrder) {
    ASSERT_TRUE(role.Start());
    BareClient client;
    ASSERT_TRUE(Enter(client, LgrOpening(role.account, role.account.characterRecord), 11));
    const std::vector<u32> codes = Codes();
    EXPECT_EQ(std::vector<u32>(codes.begin(), codes.begin() + 11),
              (std::vector<u32>{32, 31, 418, 86, 89, 33, 33, 243, 172, 35, 397}));
    // 418: player 1, the map, instance 0, district 1, language 0, observer 0, the file, the arrival,
    // the facing and the character's name.
    EXPECT_EQ(LocalPeerWordAt(2, 4), 1u);
    EXPECT_EQ(LocalPeerWordAt(2, 8), 5u);
    EXPECT_EQ(LocalPeerWordAt(2, 12), 0u);
    EXPECT_EQ(LocalPeerWordAt(2, 16), 1u);
    EXPECT_EQ(LocalPeerWordAt(2, 28), 0x1234u);
    EXPECT_EQ(LgrFloat(2, 8), 1000.0f);
    EXPECT_EQ(LgrFloat(2, 9), -500.0f);
    EXPECT_EQ(LocalPeerWordAt(2, 44), 64u);
    {
        std::lock_guard lock(g_mutex);
        const char16_t* name = reinterpret_cast<const char16_t*>(g_received[2].decoded.data() + 52);
        EXPECT_EQ(std::u16string(name), u"Ayla Testrunner");
    }
    // The player's agent: below the id cap, owned by player 1, in the group that 243 names.
    const u32 agent = LocalPeerWordAt(5, 4);
    EXPECT_LT(agent, 65536u);
    EXPECT_EQ(LocalPeerWordAt(5, 8), 0x30000001u);
    EXPECT_EQ(LocalPeerWordAt(5, 12), 1u);
    EXPECT_EQ(LgrFloat(5, 5), 1000.0f);
    EXPECT_NEAR(LgrFloat(5, 9), 1.0f, 1e-6);  // facing along +y
    EXPECT_EQ(LocalPeerWordAt(7, 4), LocalPeerWordAt(5, 4 * 14));
    EXPECT_EQ(LocalPeerWordAt(4, 8), agent);  // the player entry names the agent
    EXPECT_EQ(LocalPeerWordAt(6, 8), 0x20000000u);
    {
        std::lock_guard lock(g_mutex);  // the NPC's name: a coded string the client accepts
        EXPECT_TRUE(TextIsValidBounded(reinterpret_cast<const TextWord*>(g_received[3].decoded.data() + 36), 8));
    }
    EXPECT_NE(LocalPeerWordAt(6, 4), agent);
    // 35: the player's agent, bit 0 only.
    EXPECT_EQ(LocalPeerWordAt(9, 4), agent);
    EXPECT_EQ(LocalPeerWordAt(9, 8), 1u);
    EXPECT_EQ(role.Entries(), 1u);
    EXPECT_EQ(IndexOf(172, 9), Codes().size()) << "one agent-init announcement";
}

// The player entry carries the played character's appearance as its stored summary gives it; a
// summary that does not decode, or no reader, leaves the world's word.
TEST_F(LocalGameRoleTest, ThePlayerEntryCarriesTheCharactersOwnAppearance) {
    role.world.appearance = 0x77;
    const auto firstWord = [](const std::vector<u8>& summary, u32* out) {
        if (summary.size() != 4) return false;
        *out = LeRead32(summary.data());
        return true;
    };
    struct Case {
        bool reader;
        std::vector<u8> summary;
        u32 expected;
    };
    for (const Case& c : {Case{true, {0x21, 0x43, 0x65, 0x07}, 0x07654321u}, Case{true, {1, 2}, 0x77u},
                          Case{false, {0x21, 0x43, 0x65, 0x07}, 0x77u}}) {
        SCOPED_TRACE(c.expected);
        // Read on the server's thread when the next connection is established, not before.
        role.account.characters[0].appearance = c.summary;
        role.appearanceOf = c.reader ? std::function<bool(const std::vector<u8>&, u32*)>(firstWord) : nullptr;
        ASSERT_TRUE(role.Start());
        {
            std::lock_guard lock(g_mutex);
            g_received.clear();
        }
        BareClient client;
        ASSERT_TRUE(Enter(client, LgrOpening(role.account, role.account.characters[0].record), 5));
        EXPECT_EQ(LocalPeerWordAt(4, 12), c.expected);
    }
}

TEST_F(LocalGameRoleTest, TicksAndPingsKeepComingWithinTheStallLimit) {
    role.pingMs = 300;
    ASSERT_TRUE(role.Start());
    BareClient client;
    ASSERT_TRUE(Enter(client, LgrOpening(role.account, role.account.characterRecord), 11));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.ReadUntil(20));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    u32 ticks = 0, pings = 0;
    for (u32 c : Codes()) {
        ticks += c == 31;
        pings += c == 13;
    }
    EXPECT_GE(ticks, 3u);
    EXPECT_GE(pings, 1u);
    EXPECT_LT(seconds / std::max(1u, ticks - 1), 1.25);
}

TEST_F(LocalGameRoleTest, TheCharacterRecordNamesTheCharacterAndAStrangeOpeningIsClosed) {
    ASSERT_TRUE(role.Start());
    {
        BareClient client;
        ASSERT_TRUE(Enter(client, LgrOpening(role.account, role.account.characters[0].record), 3));
        std::lock_guard lock(g_mutex);
        const char16_t* name = reinterpret_cast<const char16_t*>(g_received[2].decoded.data() + 52);
        EXPECT_EQ(std::u16string(name), u"Borin Loopback");
    }
    {
        std::lock_guard lock(g_mutex);
        g_received.clear();
    }
    const u8 stranger[16] = {0xEE};
    for (std::vector<u8> opening : {LgrOpening(role.account, stranger), LgrOpening(role.account, role.account.characterRecord)}) {
        if (opening[40] != 0xEE) opening[1] = 4;  // the authentication connection's opening
        BareClient client;
        ASSERT_TRUE(client.Connect(role.Port(), opening.data(), 64, 0));
        EXPECT_FALSE(client.ReadUntil(1));
        EXPECT_TRUE(Codes().empty());
    }
    EXPECT_EQ(role.Entries(), 1u);
    const std::vector<std::string> notes = role.Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("opening does not match"), std::string::npos) << notes[0];
}

// The client opens its game connection on its servers' port, which the file server holds: the
// file server passes a game opening on, whole or arriving in parts, and keeps serving files.
TEST_F(LocalGameRoleTest, TheFileServerPassesAGameOpeningToTheRole) {
    ASSERT_TRUE(role.Start());
    LocalFileServer files;
    ASSERT_NE(files.Port(), 0);
    files.SetGameHandOver([this](int fd, const std::vector<u8>& received) { return role.Adopt(fd, received); });
    const std::vector<u8> opening = LgrOpening(role.account, role.account.characterRecord);
    for (u32 firstPart : {0u, 1u, 30u}) {
        SCOPED_TRACE(firstPart);
        {
            std::lock_guard lock(g_mutex);
            g_received.clear();
        }
        BareClient client;
        ASSERT_TRUE(client.Connect(files.Port(), opening.data(), 64, 0, firstPart));
        ASSERT_TRUE(client.ReadUntil(3));
        const std::vector<u32> codes = Codes();
        EXPECT_EQ(std::vector<u32>(codes.begin(), codes.begin() + 3), (std::vector<u32>{32, 31, 418}));
        EXPECT_EQ(role.Opening(), opening);
    }
    EXPECT_EQ(files.HandedOver(), 3u);
    EXPECT_EQ(role.Entries(), 3u);
    EXPECT_EQ(files.BadOpenings(), 0u);

    // A file client on the same port still gets its hello.
    const u8 fileOpening[21] = {1, 0, 0, 0, 0, 0xF1, 0, 16, 0, 1};
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(files.Port());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    WriteFd(&fd, fileOpening, sizeof fileOpening);
    u8 hello[4] = {};
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_EQ(recv(fd, hello, sizeof hello, MSG_WAITALL), 4);
    EXPECT_EQ(hello[1], 2u);
    close(fd);
    EXPECT_EQ(files.Openings(), 1u);
    EXPECT_EQ(files.HandedOver(), 3u);
}

// Without a role to pass it to, or with a role that no longer runs, a game opening is refused.
TEST_F(LocalGameRoleTest, AGameOpeningWithNoRunningRoleIsClosed) {
    const std::vector<u8> opening = LgrOpening(role.account, role.account.characterRecord);
    for (bool handOver : {false, true}) {
        SCOPED_TRACE(handOver);
        LocalFileServer files;
        if (handOver)  // the role was never started
            files.SetGameHandOver([this](int fd, const std::vector<u8>& received) { return role.Adopt(fd, received); });
        BareClient client;
        ASSERT_TRUE(client.Connect(files.Port(), opening.data(), 64, 0));
        EXPECT_FALSE(client.ReadUntil(1));
        EXPECT_EQ(files.HandedOver(), handOver ? 1u : 0u);
        EXPECT_EQ(files.BadOpenings(), handOver ? 0u : 1u);
    }
    EXPECT_EQ(role.Entries(), 0u);
}

// Walk, stop and go-to move the peer's copy of the player and are answered with 42.
TEST_F(LocalGameRoleTest, MovementRequestsMoveThePeersCopy) {
    ASSERT_TRUE(role.Start());
    BareClient client;
    ASSERT_TRUE(Enter(client, LgrOpening(role.account, role.account.characterRecord), 11));
    LocalPeerAwaitEstablished(client);
    float at[2];
    role.PlayerPosition(at);
    EXPECT_EQ(at[0], 1000.0f);
    EXPECT_EQ(at[1], -500.0f);
    // Walking along +y at 400 units a second.
    Send(client, {65, LgrBits(1000), LgrBits(-500), 0, LgrBits(0), LgrBits(400), 1});
    ASSERT_TRUE(role.WaitForMessage(65));
    // Ticks and pings keep arriving beside the answer, so wait for the answer itself, not a count.
    ASSERT_TRUE(client.WaitForCodes({42}));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    role.PlayerPosition(at);
    EXPECT_EQ(at[0], 1000.0f);
    EXPECT_GT(at[1], -500.0f + 100);
    EXPECT_LT(at[1], -500.0f + 400 * 5);
    // The stop's report is where the copy stands.
    Send(client, {75, LgrBits(1000), LgrBits(-300), 0});
    ASSERT_TRUE(role.WaitForMessage(75));
    role.PlayerPosition(at);
    EXPECT_EQ(at[1], -300.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    role.PlayerPosition(at);
    EXPECT_EQ(at[1], -300.0f);
    // A go-to point: the copy heads there at the agent's speed and stops on it.
    role.world.speed = 10000;
    Send(client, {66, LgrBits(1200), LgrBits(-300), 0});
    ASSERT_TRUE(role.WaitForMessage(66));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    role.PlayerPosition(at);
    EXPECT_EQ(at[0], 1200.0f);
    EXPECT_EQ(at[1], -300.0f);
    u32 moves = 0;
    for (u32 c : Codes()) moves += c == 42;
    EXPECT_GE(moves, 1u);
}

// A leg that would leave the map ends at its edge along its own heading: the client refuses a
// destination outside the world's bounds.
TEST(LocalGameKeepInside, LegsEndAtTheEdgeAlongTheirHeading) {
    LocalGameWorld w;
    w.boundsSet = true;
    const float b[4] = {-6144, -6144, 6144, 6144};
    std::copy(b, b + 4, w.bounds);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float from[2], to[2], wantFrom[2], wantTo[2];
    };
    const Case cases[] = {
        {{-2400, 0}, {14880, 0}, {-2400, 0}, {6144, 0}},          // a minute's walk along +x
        {{0, 0}, {10000, 20000}, {0, 0}, {3072, 6144}},           // the nearer edge wins, heading kept
        {{0, 0}, {-9000, -3000}, {0, 0}, {-6144, -2048}},
        {{100, 200}, {300, -400}, {100, 200}, {300, -400}},       // inside: untouched
        {{9000, 0}, {9000, 100}, {6144, 0}, {6144, 0}},           // a start outside comes to the edge, and stays
        {{9000, 0}, {0, 0}, {6144, 0}, {0, 0}},                   // ... or walks back in
        {{0, 0}, {nan, 5}, {0, 0}, {0, 0}},                       // no heading: stays put
        {{6144, 6144}, {6144, 6144}, {6144, 6144}, {6144, 6144}},  // on the corner
    };
    for (const Case& c : cases) {
        float from[2] = {c.from[0], c.from[1]}, to[2] = {c.to[0], c.to[1]};
        LocalGameKeepInside(w, from, to);
        EXPECT_FLOAT_EQ(from[0], c.wantFrom[0]) << c.to[0] << "," << c.to[1];
        EXPECT_FLOAT_EQ(from[1], c.wantFrom[1]) << c.to[0] << "," << c.to[1];
        EXPECT_NEAR(to[0], c.wantTo[0], 0.01f) << c.to[0] << "," << c.to[1];
        EXPECT_NEAR(to[1], c.wantTo[1], 0.01f) << c.to[0] << "," << c.to[1];
    }
    // Without bounds nothing changes.
    LocalGameWorld open;
    float from[2] = {0, 0}, to[2] = {1e6f, -1e6f};
    LocalGameKeepInside(open, from, to);
    EXPECT_EQ(to[0], 1e6f);
    EXPECT_EQ(to[1], -1e6f);
}

// Chat comes back as the client's chat line; what the role does not serve is answered with 0x7F.
TEST_F(LocalGameRoleTest, ChatIsEchoedAndUnservedRequestsAreRefused) {
    ASSERT_TRUE(role.Start());
    BareClient client;
    ASSERT_TRUE(Enter(client, LgrOpening(role.account, role.account.characterRecord), 11));
    LocalPeerAwaitEstablished(client);
    Send(client, {103, uptr(u"hello there"), 0});
    Send(client, {70, 12});
    Send(client, {8});
    ASSERT_TRUE(role.WaitForMessage(8));
    ASSERT_TRUE(client.WaitForCodes({93, 94, 14}));
    const size_t piece = IndexOf(93), said = IndexOf(94), notice = IndexOf(14);
    {
        std::lock_guard lock(g_mutex);
        const TextWord* line = reinterpret_cast<const TextWord*>(g_received[piece].decoded.data() + 4);
        EXPECT_TRUE(TextIsValid(line));
        const std::u16string words(line);
        EXPECT_NE(words.find(u"hello there"), std::u16string::npos);
    }
    EXPECT_EQ(LocalPeerWordAt(said, 4), 1u);
    EXPECT_EQ(LocalPeerWordAt(notice, 4), u32(LOCAL_PEER_NOT_SERVED));
    EXPECT_EQ(LocalPeerWordAt(notice, 8), 70u);
    // The leave is taken without an answer.
    u32 notices = 0;
    for (u32 c : Codes()) notices += c == 14;
    EXPECT_EQ(notices, 1u);
    EXPECT_EQ(role.CountOf(8), 1u);
}

// The hostile scenario: one malformed value per connection, after the entry, in order.
TEST_F(LocalGameRoleTest, HostileValuesGoOnePerConnection) {
    role.hostile = LocalGameRole::DefaultHostile(role.world);
    role.hostileDelayMs = 50;
    ASSERT_GE(role.hostile.size(), 7u);
    ASSERT_TRUE(role.Start());
    for (u32 round = 0; round < 2; ++round) {
        {
            std::lock_guard lock(g_mutex);
            g_received.clear();
        }
        BareClient client;
        ASSERT_TRUE(Enter(client, LgrOpening(role.account, role.account.characterRecord), 12));
        ASSERT_TRUE(role.WaitUntil([&] { return role.HostileSent() == round + 1; }));
        ASSERT_TRUE(client.WaitForCodes({round == 0 ? 172u : 33u}, 2));
    }
    // The first: a second 172; the second: an agent id at the cap.
    EXPECT_EQ(LocalPeerWordAt(IndexOf(33, IndexOf(33, IndexOf(33) + 1) + 1), 4), 65536u);
    const std::vector<std::string> notes = role.Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].find("172"), std::string::npos);
    EXPECT_NE(notes[1].find("65536"), std::string::npos);
    // Every value names its message and breaks a rule the client checks: the module that takes the
    // message refuses it, or the game view refuses the UI message the module relays it as (after
    // the lead-in that puts the view where it answers that message); the cinematic overlay mends
    // what arrives out of order after its lead-in with a level-1 line of its own, and the compass
    // ignores a stroke beyond the live ones its lead-in filled with one.
    u32 mended = 0, byView = 0;
    for (const LocalGameHostileValue& v : role.hostile) {
        EXPECT_EQ(v.name.substr(0, v.name.find(' ')), std::to_string(v.slots[0]));
        if (v.level == 2 && v.refusal.rfind("GmView: message 0x1", 0) == 0) {
            ++byView;
            continue;
        }
        if (v.level == 2) {
            EXPECT_EQ(v.refusal.rfind("message " + std::to_string(v.slots[0]) + " ", 0), 0u) << v.name;
            EXPECT_TRUE(v.lead.empty()) << v.name;
            continue;
        }
        EXPECT_EQ(v.level, 1) << v.name;
        EXPECT_TRUE(v.refusal.rfind("GmCinematicEffects: ", 0) == 0 || v.refusal.rfind("Compass: ", 0) == 0)
            << v.name;
        EXPECT_FALSE(v.lead.empty()) << v.name;
        ++mended;
    }
    EXPECT_EQ(mended, 3u);
    EXPECT_EQ(byView, 7u);
    const std::vector<LocalGameHostileValue> all = LocalGameRole::DefaultHostile(role.world);
    bool nonFinite = false;
    for (const LocalGameHostileValue& v : all)
        for (uptr slot : v.slots) {
            float f;
            const u32 b = u32(slot);
            std::memcpy(&f, &b, 4);
            nonFinite |= slot <= 0xFFFFFFFFu && (b & 0x7F800000u) == 0x7F800000u && !std::isfinite(f);
        }
    EXPECT_TRUE(nonFinite);
}

// A value that needs the player's input stops after its lead until the test has given that input.
TEST_F(LocalGameRoleTest, AHeldValueWaitsAfterItsLeadUntilReleased) {
    role.hostile = {{"172 held", {172}, "refused", 2, {{172}}, "0 key 76\n"}};
    role.hostileDelayMs = 50;
    ASSERT_TRUE(role.Start());
    BareClient client;
    ASSERT_TRUE(Enter(client, LgrOpening(role.account, role.account.characterRecord), 12));
    ASSERT_TRUE(role.WaitUntil([&] { return role.HostileHeld(); }));
    ASSERT_TRUE(client.WaitForCodes({172}, 2));  // the entry's and the lead
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(role.HostileHeld());
    EXPECT_EQ(role.HostileSent(), 0u);
    role.ReleaseHostile();
    ASSERT_TRUE(role.WaitUntil([&] { return role.HostileSent() == 1; }));
    EXPECT_FALSE(role.HostileHeld());
    EXPECT_TRUE(client.WaitForCodes({172}, 3));
}

}  // namespace
