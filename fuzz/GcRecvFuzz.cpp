// Server messages of the authentication and game protocols, through the client's own receive
// tables and every one of their handlers: the layouts unpack what the server sent, and the session's
// handlers (the greeting, the login reply, the file-10 chunks, GcSessionMessage and its reader, the
// game handlers) act on it.
//
// Authentication messages come over TCP from a local server on 127.0.0.1 that this target starts:
// each input is one connection, opened and keyed as the client opens it, on which the server sends
// the input through the cipher and then closes. The target plays the server registry, handing every
// socket notice to the protocol callback as the session task does, so the receive path is the real
// one from the socket on and the handlers' own replies go out on the socket. Game messages are fed
// to a connection directly, in two blocks; the collected file-10 transfer also goes to its store
// directly. The first byte picks the protocol (or the file-10 store) and the game input's split;
// the rest is the plaintext.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Net/Msg/MsgApi.h"
#include "Net/Session/GcAuthLayouts.h"
#include "Net/Session/GcConn.h"
#include "Net/Session/GcInternal.h"
#include "Os/AppIdentity.h"
#include "Os/ExeIo.h"
#include "Os/OsIdentity.h"
#include "Os/OsSock.h"
#include "Os/Param.h"
#include "Tools/LocalPeer/LocalPeer.h"
#include "fuzz/FuzzUtil.h"

namespace {

const u8 KEY[20] = {3, 1, 4, 1, 5};
// The server keeps a record of every connection it accepted: a fresh server now and then keeps
// that list, which it walks on every wake, short.
constexpr u32 CONNECTIONS_PER_SERVER = 256;
// Everything happens on this machine; a connection still open after this is a hang worth keeping.
constexpr auto CONNECTION_LIMIT = std::chrono::seconds(20);

void NoEvent(u32, const void*, u32) {}
void NoSend(const uptr*, u32) {}

// ---- The registry's part: socket notices queued by the socket thread ----------------------------

struct Notice {
    u32 type;
    ExeIoSocket* socket;
    u32 link;
    std::vector<u8> bytes;
};

std::mutex g_lock;
std::condition_variable g_arrived;
std::deque<Notice> g_notices;

u32 OnSocket(ExeIoSocket* socket, u32 type, void* record, u32* user) {
    std::lock_guard lock(g_lock);
    Notice n{type, socket, user ? *user : 0, {}};
    if (type == EXE_SOCKET_DATA) {
        auto* data = static_cast<ExeIoSocketData*>(record);
        n.bytes.assign(data->bytes, data->bytes + data->count);
        data->consumed = data->count;
    } else if (type != EXE_SOCKET_CONNECTED && type != EXE_SOCKET_CLOSED && type != EXE_SOCKET_FAILED) {
        return 1;
    }
    g_notices.push_back(std::move(n));
    g_arrived.notify_one();
    return 1;
}

bool NextNotice(Notice* out) {
    std::unique_lock lock(g_lock);
    if (g_notices.empty()) g_arrived.wait_for(lock, std::chrono::milliseconds(1));
    if (g_notices.empty()) return false;
    *out = std::move(g_notices.front());
    g_notices.pop_front();
    return true;
}

LocalAuthServer* g_server = nullptr;
u32 g_served = 0;

void StartServer() {
    if (g_server && g_served < CONNECTIONS_PER_SERVER) return;
    delete g_server;
    g_server = new LocalAuthServer;
    g_server->autoGreeting = false;  // the input brings its own
    g_server->answerRequests = false;
    g_served = 0;
    if (!g_server->Start()) {
        std::fprintf(stderr, "fuzz_gc_recv: no listener on 127.0.0.1\n");
        std::abort();
    }
}

// One connection: the client connects and keys it, the server sends `plain` and closes, and every
// notice goes to the callback until the close has been handed over; then the record is released.
void ThroughLoopback(const u8* plain, u32 size) {
    StartServer();
    ++g_served;
    static u32 s_link = 0;
    const u32 link = ++s_link;
    const u32 established = g_server->EstablishedCount();
    u8 opening[GC_AUTH_OPENING_BYTES];
    GcAuthWriteOpening(opening);
    ExeAddr address;
    ExeAddrMake(&address, 0x7F000001, g_server->Port());
    u32 socketId = 0;
    ExeIoSocketConnect(&socketId, &address, OnSocket, link, opening, sizeof opening, GC_CONN_BUFFER_BYTES,
                       GC_CONN_BUFFER_BYTES);

    ExeIoSocket* socket = nullptr;
    uptr slot = 0;
    bool sent = false;
    bool closed = false;
    const auto limit = std::chrono::steady_clock::now() + CONNECTION_LIMIT;
    while (!closed) {
        Notice n;
        if (NextNotice(&n) && n.link == link) {
            if (n.type == EXE_SOCKET_FAILED) {
                std::fprintf(stderr, "fuzz_gc_recv: the connection to 127.0.0.1 failed\n");
                std::abort();
            }
            if (n.type == EXE_SOCKET_CONNECTED) {
                socket = n.socket;
                GcConnectedRecord record{};
                record.socket = n.socket;
                record.protocol = GC_PROTOCOL_AUTH;
                record.key = link;
                LocalPeerLoopbackAddress(g_server->Port(), record.address);
                for (u32 i = 0; i < 20; ++i) record.random[i] = KEY[i % 5];
                if (!GcAuthCallback(GC_CALLBACK_CONNECTED, n.socket, sizeof record, &record, &slot))
                    ExeIoSocketClose(n.socket, true);
            } else if (n.type == EXE_SOCKET_DATA) {
                if (!GcAuthCallback(GC_CALLBACK_DATA, n.socket, u32(n.bytes.size()), n.bytes.data(), &slot))
                    ExeIoSocketClose(n.socket, true);
            } else if (n.type == EXE_SOCKET_CLOSED) {
                GcAuthCallback(GC_CALLBACK_CLOSED, n.socket, 0, nullptr, &slot);
                closed = true;
            }
        }
        // The server's half is keyed once it counts the connection as established; what it sends
        // then follows its key record on the wire.
        if (!sent && g_server->EstablishedCount() > established) {
            if (size) g_server->SendRaw(std::vector<u8>(plain, plain + size));
            g_server->Close();
            sent = true;
        }
        GcAuthFlushForTest();  // the per-frame flush: what the handlers answered goes out
        if (std::chrono::steady_clock::now() > limit) {
            std::fprintf(stderr, "fuzz_gc_recv: a loopback connection did not end\n");
            std::abort();
        }
    }
    GcAuthCallback(GC_CALLBACK_RELEASED, socket, 0, nullptr, &slot);
    if (socket) ExeIoSocketFree(socket);
    g_server->ClearMessages();
}

}  // namespace

extern "C" int FuzzInitialize(int*, char***) {
    // Archive files 2 and 10, which the handlers read and write, live in a private archive.
    std::u16string path;
    for (char c : FuzzScratchFolder("fuzz_gc_recv") + "/data.arc") path += c == '/' ? u'\\' : char16_t(c);
    u32 error = 0;
    static HArchive s_archive = FileOpenArchive(path.c_str(), FILE_READ | FILE_WRITE, &error, nullptr);
    FuzzCheck(s_archive != nullptr);
    FileSetDefaultArchive(s_archive);
    OsIdentitySetNamesForTest("fuzzer", "box");
    W9xSocketRegister();
    GcSetEventHookForTest(NoEvent);
    GcSetSendHookForTest(NoSend);
    GcAuthStart();
    GcGameStart();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    const u8 mode = data[0];
    ++data;
    --size;
    if (mode % 3 == 2) {
        GcAuthStoreFile10(data, u32(size));
        return 0;
    }
    if (mode % 3 == 0) {
        ThroughLoopback(data, u32(size));
    } else {
        static u8 wire[65536];
        MsgRc4 rc4;
        MsgRc4Init(&rc4, 20, KEY);
        MsgRc4Crypt(&rc4, u32(size), data, wire);
        MsgConn* conn = MsgConnAlloc(nullptr, GC_PROTOCOL_GAME, true);
        MsgConnEstablish(conn, KEY);
        const u32 first = size ? (mode >> 2) * 257u % u32(size) : 0;
        if (MsgConnReceive(conn, wire, first, nullptr)) MsgConnReceive(conn, wire + first, u32(size) - first, nullptr);
        MsgConnDestroy(conn, false, 0);
    }
    GcAuthResetForTest();
    GcResetForTest();
    // The greeting sets the portal switch when neither was given.
    ParamSetFlag(PARAM_NEWAUTH, 0);
    return 0;
}
