// Server messages of the authentication and game protocols, through the client's own receive
// tables and every one of their handlers: the layouts unpack what the server sent, and the session's
// handlers (the greeting, the login reply, the file-10 chunks, GcSessionMessage and its reader, the
// game handlers) act on it; authentication messages arrive on a connection record as a new
// connection has one. The collected file-10 transfer is also fed to its store directly. The first
// byte picks the protocol (or the file-10 store) and where the input is split into two blocks; the
// rest is the plaintext.
#include <iterator>

#include "Net/Msg/MsgApi.h"
#include "Net/Session/GcAuthLayouts.h"
#include "Net/Session/GcInternal.h"
#include "Os/Param.h"
#include "fuzz/FuzzUtil.h"

namespace {

const u8 KEY[20] = {3, 1, 4, 1, 5};

void NoEvent(u32, const void*, u32) {}
void NoSend(const uptr*, u32) {}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    GcSetEventHookForTest(NoEvent);
    GcSetSendHookForTest(NoSend);
    GcAuthStart();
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
    const bool game = mode % 3 != 0;
    MsgConn* conn = MsgConnAlloc(nullptr, game ? GC_PROTOCOL_GAME : GC_PROTOCOL_AUTH, true);
    MsgConnEstablish(conn, KEY);
    // The record owns its connection: the reset destroys both.
    void* context = game ? nullptr : GcAuthAttachForTest(conn);
    const u32 first = size ? (mode >> 2) * 257u % u32(size) : 0;
    if (MsgConnReceive(conn, wire, first, context))
        MsgConnReceive(conn, wire + first, u32(size) - first, context);
    if (game) MsgConnDestroy(conn, false, 0);
    GcAuthResetForTest();
    GcResetForTest();
    // The greeting sets the portal switch when neither was given.
    ParamSetFlag(PARAM_NEWAUTH, 0);
    return 0;
}
