// File-server packets: a server is looked up, connected and made current through stand-in sockets,
// then the input arrives as its byte stream in blocks whose sizes the input picks, with the
// 300-ms timer run between blocks. Whatever the bytes, the packet reader (sequence numbers, window,
// hello, file start and file data) never fails a check or reads past a block, every file it hands
// on lies within what arrived, and the stop closes everything.
// Input: the hello's sequence byte, then (block size byte, block) pairs.
#include <cstring>
#include <map>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Net/FileClient/FcSrvInternal.h"
#include "fuzz/FuzzUtil.h"

namespace {

u32 g_now = 1000000;
u32 g_nextSocket = 0;
std::vector<ExeIoSocket*> g_closes;
std::map<u32, u32> g_pending;  // attempt id -> user word, not yet reported
std::map<ExeIoSocket*, u32> g_users;  // connected socket -> user word

ExeIoSocket* SocketOf(u32 id) {
    return reinterpret_cast<ExeIoSocket*>(static_cast<uptr>(0x10000 + 64 * id));
}

void Lookup(u32* outId, ExeAddrLookupProc, const char16_t*, u32, uptr) {
    static u32 next = 1;
    next += 2;
    *outId = next;
}

u32 Connect(u32* outId, const ExeAddr*, ExeIoSocketNotify, u32 user, const void*, u32, u32, u32) {
    *outId = ++g_nextSocket;
    g_pending[*outId] = user;
    return 10035;
}

// The socket layer's side of a stop: every close reported, every attempt and lookup ended.
void Sleep(u32) {
    std::vector<ExeIoSocket*> closes;
    closes.swap(g_closes);
    for (ExeIoSocket* s : closes) {
        u32 user = g_users[s];
        FcSrvSocketNotify(s, EXE_SOCKET_CLOSED, nullptr, &user);
    }
    std::map<u32, u32> pending;
    pending.swap(g_pending);
    for (const auto& [id, user] : pending) {
        ExeIoSocketControl rec{user, 0, 0, nullptr, 0, nullptr};
        u32 u = user;
        FcSrvSocketNotify(nullptr, EXE_SOCKET_FAILED, &rec, &u);
    }
    FcSrvStateView v;
    FcSrvGetStateForTest(&v);
    for (u32 i = 0; i < 12; ++i)
        if (v.lookupsInFlight & (1u << i)) FcSrvLookupDone(i, u"", 0, nullptr);
}

const FcSrvNetOps NET = {
    Lookup,
    [](ExeAddrLookupProc, u32) {},
    Connect,
    [](ExeIoSocketNotify, u32) {},  // the attempt is reported as failed by the next sleep
    [](ExeIoSocket*, const void*, u32) { return u32(1); },
    [](ExeIoSocket* s, bool) { g_closes.push_back(s); },
    [](ExeIoSocket*) {},
    Sleep,
    false,
};

const FcSrvUpcalls UP = {
    [](u32, u32) {},
    [](u32, u32, u32, u32 transfer, void* buffer) {
        if (buffer) {
            // Every byte handed on must be readable.
            volatile u8 sum = 0;
            for (u32 i = 0; i < transfer; ++i) sum = sum + static_cast<u8*>(buffer)[i];
            MemFree(buffer);
        }
        return true;
    },
    [](u32) {},
};

std::vector<u8> Hello(u8 sequence) {
    std::vector<u8> p(4 + 28, 0);
    p[0] = sequence;
    p[1] = 2;
    LeWrite16(p.data() + 2, static_cast<u16>(p.size()));
    LeWrite32(p.data() + 8, 0x70002);
    LeWrite32(p.data() + 12, 0x70001);
    LeWrite32(p.data() + 28, 0x70001);
    return p;
}

u32 Deliver(ExeIoSocket* s, u32 user, const u8* bytes, u32 count) {
    ExeIoSocketData d{0, 0, bytes, count, 0};
    const u32 accept = FcSrvSocketNotify(s, EXE_SOCKET_DATA, &d, &user);
    FuzzCheck(d.consumed <= d.count);
    return accept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    g_now = 1000000;
    FcSrvSetClockForTest([] { return g_now; });
    FcSrvSetNetOpsForTest(&NET);
    FcSrvSetUpcallsForTest(&UP);
    FcSrvSetPortsForTest(0, 0);
    FcSrvStart(0);
    ExeAddr addr;
    ExeAddrMake(&addr, 1, FcSrvGetPort());
    FcSrvLookupDone(0, u"", 1, &addr);
    if (!g_pending.empty()) {
        const auto [id, user] = *g_pending.begin();
        g_pending.erase(g_pending.begin());
        ExeIoSocketControl rec{user, 0, 0, nullptr, 0, nullptr};
        u32 u = user;
        ExeIoSocket* s = SocketOf(id);
        g_users[s] = user;
        if (FcSrvSocketNotify(s, EXE_SOCKET_CONNECTED, &rec, &u)) {
            g_now += 50;
            const std::vector<u8> hello = Hello(data[0]);
            // Exact-size copies, so that any read past a block is seen.
            bool open = Deliver(s, user, hello.data(), u32(hello.size())) != 0;
            for (size_t at = 1; open && at < size;) {
                const size_t n = data[at] + 1u;
                ++at;
                const size_t take = std::min(n, size - at);
                const std::vector<u8> block(data + at, data + at + take);
                at += take;
                open = Deliver(s, user, block.data(), u32(block.size())) != 0;
                g_now += 100;
                FcSrvTimerTickForTest();
            }
        }
    }
    FcSrvStop();
    g_users.clear();
    g_pending.clear();
    g_closes.clear();
    FcSrvSetNetOpsForTest(nullptr);
    FcSrvSetUpcallsForTest(nullptr);
    FcSrvSetClockForTest(nullptr);
    return 0;
}
