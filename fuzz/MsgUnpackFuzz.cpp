// Unpacking server bytes by their layouts: every field type, groups, counted arrays and strings at
// their limits, in a synthetic table and in the authentication protocol's real server layouts.
// The input is plaintext; the first byte chooses the table (bit 0) and where the input is split
// into two blocks.
#include <cstddef>
#include <cstdint>

#include <iterator>

#include "Net/Msg/MsgApi.h"
#include "Net/Session/GcAuthLayouts.h"
#include "fuzz/FuzzUtil.h"
#include "fuzz/MsgUnpackLayouts.h"

namespace {

using namespace msgfuzz;
constexpr i32 REAL_PROTOCOL = 72;

i32 Accept(const MsgRecvEntry*, void*, const void* message) {
    return static_cast<const u8*>(message)[4] != 0xEE;  // some messages are refused
}

void Setup() {
    static bool done = false;
    if (done)
        return;
    done = true;
    const MsgRecvEntry recv[] = {{L1, 7, Accept}, {L2, 4, Accept}, {L3, 5, Accept}, {L4, 7, Accept},
                                 {L6, 2, Accept}};
    MsgChannelRegister(PROTOCOL, 0, nullptr, 0, recv, 5);
    static MsgRecvEntry real[std::size(gcauth::kServer)];
    for (u32 i = 0; i < std::size(gcauth::kServer); ++i)
        real[i] = {gcauth::kServer[i].layout, gcauth::kServer[i].wordCount, Accept};
    MsgChannelRegister(REAL_PROTOCOL, 0, nullptr, 0, real, u32(std::size(real)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    if (size < 1 || size > 65536)
        return 0;
    const i32 protocol = data[0] & 1 ? REAL_PROTOCOL : PROTOCOL;
    const u32 cut = (data[0] >> 1) % size;
    ++data;
    --size;
    // Encipher the plaintext with the key stream the connection will use to decipher it.
    static u8 wire[65536];
    MsgRc4 rc4;
    MsgRc4Init(&rc4, 20, KEY);
    MsgRc4Crypt(&rc4, u32(size), data, wire);
    MsgConn* conn = MsgConnAlloc(nullptr, protocol, true);
    MsgConnEstablish(conn, KEY);
    const u32 first = cut < size ? cut : u32(size);
    if (MsgConnReceive(conn, wire, first, nullptr))
        MsgConnReceive(conn, wire + first, u32(size) - first, nullptr);
    MsgConnDestroy(conn, false, 0);
    return 0;
}
