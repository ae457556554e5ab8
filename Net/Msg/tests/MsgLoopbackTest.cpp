// A message connection over a real socket to a peer on 127.0.0.1 that the test starts: the peer
// plays the server's side of the key exchange and of the protocol's tables.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/compress/BigNum.h"
#include "Base/rtl/ByteOrder.h"
#include "Net/Msg/MsgApi.h"
#include "Net/Msg/tests/MsgTestLayout.h"
#include "Tools/LocalPeer/LocalPeerSecrets.h"
#include "Os/OsSock.h"

namespace {

// Runs both ends of one connection in a single process: the client on the socket layer, the server
// on a plain thread with a blocking socket. On connect, OnSocket creates the client; the peer
// reads its public key, answers with 20 bytes, derives the cipher key and sends a greeting. The
// client's handler replies with 150 bytes, which the peer decodes before closing. That close wakes
// the test thread, which joins the peer and checks what both sides recorded. Results from the
// socket thread pass through g under its mutex.
constexpr i32 LOOPBACK_PROTOCOL = 51;
const u32 GREETING[] = {1, W(0, 0, 0), W(7, 1, 16)};             // server -> client
const u32 REPLY[] = {2, W(0, 0, 0), W(11, 0, 200), W(6, 0, 0)};  // client -> server

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool established = false;
    bool closed = false;
    u32 closeReports = 0;
    u32 greeting = 0;
    std::vector<u8> reply;
    MsgConn* client = nullptr;
    ExeIoSocket* socket = nullptr;
    // Returns false if the condition still fails after ten seconds. The predicate runs with the
    // mutex held, so it must read the fields directly and not lock again.
    template <class F>
    bool WaitFor(F done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), done);
    }
};
Shared g;

// Client side: runs on the socket thread.
i32 ClientOnGreeting(const MsgRecvEntry*, void*, const void* message) {
    const u8* m = static_cast<const u8*>(message);
    u32 value;
    std::memcpy(&value, m + 4, 4);
    {
        std::lock_guard lock(g.mutex);
        g.greeting = value;
    }
    g.changed.notify_all();
    // Answer with 150 bytes of data through the cipher.
    std::vector<uptr> slots = {2, value + 1, 150};
    // Static, so the pointer placed in the slots stays valid after the handler returns.
    static u8 data[150];
    for (u32 i = 0; i < 150; ++i) data[i] = u8(i);
    slots.push_back(uptr(data));
    MsgConnSendArgs(g.client, slots.data(), u32(slots.size()));
    MsgConnFlush(g.client);
    return 1;
}

// Server side: runs on the peer thread.
std::vector<u8> g_serverReply;
i32 ServerOnReply(const MsgRecvEntry*, void*, const void* message) {
    const u8* m = static_cast<const u8*>(message);
    u32 count;
    std::memcpy(&count, m + 8, 4);
    // The decoded message has its code at 0, the u32 at 4, the count at 8 and the data from 12. No
    // lock is taken, because the test thread reads this vector only after joining the peer.
    g_serverReply.assign(m + 12, m + 12 + count);
    return 1;
}
i32 Unused(const MsgRecvEntry*, void*, const void*) {
    return 0;
}

i32 OnLoopbackEvent(void*, u32 code) {
    {
        std::lock_guard lock(g.mutex);
        // Any later event with a non-zero code sets this back to false, so the final check also
        // requires that none followed.
        g.established = code == 0;
    }
    g.changed.notify_all();
    return 1;
}

u32 OnSocket(ExeIoSocket* socket, u32 type, void* record, u32* user) {
    if (type == EXE_SOCKET_CONNECTED) {
        u32 size = 0;
        const u8* params = MsgKeyExchangeParams(&size);
        u8 seed[20];
        CryptRandomBytes(20, seed);
        std::lock_guard lock(g.mutex);
        g.socket = socket;
        g.client = MsgConnCreate(socket, LOOPBACK_PROTOCOL, OnLoopbackEvent, size, params, 20, seed);
        return g.client != nullptr;
    }
    if (type == EXE_SOCKET_DATA) {
        auto* data = static_cast<ExeIoSocketData*>(record);
        if (!MsgConnReceive(g.client, data->bytes, data->count, nullptr)) return 0;
        // Reports the whole chunk as consumed, so any partial message has to be kept by the
        // connection rather than by the socket.
        data->consumed = data->count;
        return 1;
    }
    if (type == EXE_SOCKET_CLOSED) {
        {
            std::lock_guard lock(g.mutex);
            g.closed = true;
            ++g.closeReports;
        }
        g.changed.notify_all();
    }
    return 1;
}

// TCP may deliver the bytes in pieces, so it reads until n have arrived. The ten seconds apply to
// each wait, not to the total; a timeout, an error or a close by the other end gives false.
bool ReadExact(int fd, u8* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return false;
        const ssize_t r = read(fd, out + got, n - got);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

void WriteAll(void* user, const void* bytes, u32 length) {
    // The user pointer refers to the peer thread's fd variable, which must therefore outlive the
    // server connection that writes through it.
    const int fd = *static_cast<int*>(user);
    const u8* p = static_cast<const u8*>(bytes);
    while (length) {
        const ssize_t w = write(fd, p, length);
        if (w <= 0) return;
        p += w;
        length -= u32(w);
    }
}

TEST(MsgLoopback, HandshakeAndMessagesBothWays) {
    const MsgSendEntry clientSend[] = {{REPLY, 4}};
    const MsgRecvEntry clientRecv[] = {{GREETING, 3, ClientOnGreeting}};
    const MsgSendEntry serverSend[] = {{GREETING, 3}};
    const MsgRecvEntry serverRecv[] = {{REPLY, 4, ServerOnReply}, {GREETING, 3, Unused}};
    // Both ends share this process and protocol number, so the tables are registered twice, with 0
    // for the client's side and 1 for the server's.
    MsgChannelRegister(LOOPBACK_PROTOCOL, 0, clientSend, 1, clientRecv, 1);
    MsgChannelRegister(LOOPBACK_PROTOCOL, 1, serverSend, 1, serverRecv, 2);

    // The peer: the shipped parameters with their server exponent.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof local;
    // The port was left at zero, so the system picked a free one at bind; this reads it back for
    // the client to connect to.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&local), &len), 0);

    bool serverOk = false;
    std::thread peer([&] {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        u8 head[2];
        u8 pub[64];
        // The second byte is the total length with the two header bytes included. The range 3 to
        // 66 therefore means 1 to 64 key bytes, which fit pub.
        if (!ReadExact(fd, head, 2) || head[0] != 0 || head[1] < 3 || head[1] > 66 ||
            !ReadExact(fd, pub, head[1] - 2u)) {
            close(fd);
            return;
        }
        u32 size = 0;
        const u8* params = MsgKeyExchangeParams(&size);
        u8 material[20];
        MsgKeyExchangeServerSecret(size, params, 64, MsgDefaultServerExponent(), head[1] - 2u, pub, material);
        // Same framing as the client's: a type byte, then the total length, 2 + 20 = 22.
        u8 record[22] = {1, 22};
        for (u32 i = 0; i < 20; ++i) record[2 + i] = u8(0xC0 + i);
        u8 key[20];
        MsgConnXorKey(20, record + 2, 20, material, 20, key);
        MsgConn* server = MsgConnAlloc(nullptr, LOOPBACK_PROTOCOL, false);
        MsgConnSetOutput(server, WriteAll, &fd);
        MsgConnEstablish(server, key);
        // Written directly to the socket, ahead of the greeting, because the client needs these 20
        // bytes to arrive at the same key before it can read enciphered messages.
        WriteAll(&fd, record, 22);
        const uptr greeting[] = {1, 41, uptr(u"welcome")};
        MsgConnSendArgs(server, greeting, 3);
        MsgConnFlush(server);
        // The reply: code, u32, count, 150 bytes.
        u8 cipher[2 + 4 + 2 + 150];
        if (ReadExact(fd, cipher, sizeof cipher))
            serverOk = MsgConnReceive(server, cipher, sizeof cipher, nullptr) == 1;
        MsgConnDestroy(server, false, 0);
        close(fd);  // the client sees the close
    });

    W9xSocketRegister();
    ExeAddr address;
    ExeAddrMake(&address, 0x7F000001, ntohs(local.sin_port));
    u32 id = 0;
    ExeIoSocketConnect(&id, &address, OnSocket, 0, nullptr, 0, 65535, 65535);
    // An expectation rather than an assertion: returning here would destroy a joinable thread and
    // terminate the process. The peer's own waits are limited, so the join still finishes if the
    // client never connects.
    EXPECT_TRUE(g.WaitFor([] { return g.closed; }));
    peer.join();
    close(listener);
    {
        std::lock_guard lock(g.mutex);
        EXPECT_TRUE(g.established);
        EXPECT_EQ(g.greeting, 41u);
        // Exactly one close report is required, not merely that the connection closed.
        EXPECT_EQ(g.closeReports, 1u);
    }
    EXPECT_TRUE(serverOk);
    ASSERT_EQ(g_serverReply.size(), 150u);
    for (u32 i = 0; i < 150; ++i) ASSERT_EQ(g_serverReply[i], u8(i));
    if (g.client) MsgConnDestroy(g.client, true, 0);
}

}  // namespace
