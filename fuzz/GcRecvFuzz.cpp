// Server messages of the authentication and game protocols, through the client's own receive
// tables: the layouts unpack what the server sent, and the session's handlers (GcSessionMessage and
// its reader, the game handlers) act on it. Handlers that need a live connection's record (greeting,
// login reply, file-10 chunks) only unpack here; the collected file-10 transfer is fed to its store
// directly. The first byte picks the protocol (or the file-10 store) and where the input is split
// into two blocks; the rest is the plaintext.
#include <iterator>

#include "Net/Msg/MsgApi.h"
#include "Net/Session/GcAuthLayouts.h"
#include "Net/Session/GcInternal.h"
#include "fuzz/FuzzUtil.h"

namespace {

const u8 KEY[20] = {3, 1, 4, 1, 5};

i32 Unpacked(const MsgRecvEntry*, void*, const void*) {
    return 1;
}

void NoEvent(u32, const void*, u32) {}
void NoSend(const uptr*, u32) {}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    GcSetEventHookForTest(NoEvent);
    GcSetSendHookForTest(NoSend);
    static MsgRecvEntry recv[std::size(gcauth::kServer)];
    for (u32 i = 0; i < std::size(gcauth::kServer); ++i) {
        const u32 code = gcauth::kServer[i].layout[0];
        const bool needsConnection = code == 0 || code == 1 || code == 17 || code == 23;
        recv[i] = {gcauth::kServer[i].layout, gcauth::kServer[i].wordCount,
                   needsConnection ? Unpacked : GcSessionMessage};
    }
    MsgChannelRegister(GC_PROTOCOL_AUTH, 0, gcauth::kClient, u32(std::size(gcauth::kClient)), recv,
                       u32(std::size(recv)));
    GcGameStart();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    Setup();
    if (size < 1 || size > 65536) return 0;
    const u8 mode = data[0];
    ++data;
    --size;
    if (mode % 3 == 2) {
        GcAuthStoreFile10(data, u32(size));
        return 0;
    }
    static u8 wire[65536];
    MsgRc4 rc4;
    MsgRc4Init(&rc4, 20, KEY);
    MsgRc4Crypt(&rc4, u32(size), data, wire);
    MsgConn* conn = MsgConnAlloc(nullptr, mode % 3 ? GC_PROTOCOL_GAME : GC_PROTOCOL_AUTH, true);
    MsgConnEstablish(conn, KEY);
    const u32 first = size ? (mode >> 2) * 257u % u32(size) : 0;
    if (MsgConnReceive(conn, wire, first, nullptr)) MsgConnReceive(conn, wire + first, u32(size) - first, nullptr);
    MsgConnDestroy(conn, false, 0);
    GcResetForTest();
    return 0;
}
