// Handshake records from a server, in blocks split where the input says, and then whatever
// follows the nonce record: the record reader never fails a check or reads past a block, and a
// refused record ends the receive.
#include "Net/Msg/MsgApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

constexpr i32 PROTOCOL = 71;
const u32 L1[] = {1, MsgLayoutWord(4, 0, 3), MsgLayoutWord(7, 1, 16)};

i32 Accept(const MsgRecvEntry*, void*, const void*) {
    return 1;
}

i32 Event(void* context, u32 code) {
    return code == 0 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool registered = [] {
        const MsgRecvEntry recv[] = {{L1, 3, Accept}};
        MsgChannelRegister(PROTOCOL, 0, nullptr, 0, recv, 1);
        return true;
    }();
    (void)registered;
    if (size < 1 || size > 4096) return 0;
    const u8 step = data[0] % 16 + 1;
    ++data;
    --size;
    const u8 seed[4] = {1, 2, 3, 4};
    MsgConn* conn = MsgConnAlloc(nullptr, PROTOCOL, true);
    MsgConnSetEventProc(conn, Event);
    MsgConnSetExponent(conn, 4, seed);
    for (size_t at = 0; at < size; at += step) {
        const u32 n = u32(std::min<size_t>(step, size - at));
        if (!MsgConnReceive(conn, data + at, n, nullptr)) break;
    }
    MsgConnDestroy(conn, false, 0);
    return 0;
}
