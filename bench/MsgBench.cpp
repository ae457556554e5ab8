// Message connection speed: packing and unpacking typical messages through RC4, the key exchange
// (two 512-bit exponentiations; goal well under 10 ms) and the credential encryption (goal 2 ms).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Net/Msg/MsgApi.h"

namespace {

constexpr i32 PROTOCOL = 60;
constexpr u32 W(u32 type, u32 shift, u32 n) {
    return MsgLayoutWord(type, shift, n);
}
// A movement-like message and a chat-like one.
const u32 MOVE[] = {1, W(0, 0, 0), W(2, 0, 0), W(4, 0, 2), W(8, 0, 1)};
// The array of 120 is the 240 bytes of text room that ChatStruct sets aside after its two leading
// words.
const u32 CHAT[] = {2, W(0, 0, 0), W(7, 1, 120)};

i32 Drop(const MsgRecvEntry*, void*, const void*) {
    return 1;
}

// Both connection benchmarks call this, and the library may run each of them several times, so the
// flag keeps the protocol from being registered twice.
void Register() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // The counts 5 and 3 are layout words, the leading message number included. The same two
    // messages go in for both values of the second argument, so they can be sent and received.
    const MsgSendEntry send[] = {{MOVE, 5}, {CHAT, 3}};
    const MsgRecvEntry recv[] = {{MOVE, 5, Drop}, {CHAT, 3, Drop}};
    MsgChannelRegister(PROTOCOL, 0, send, 2, recv, 2);
    MsgChannelRegister(PROTOCOL, 1, send, 2, recv, 2);
}

// Appends and never overwrites, so a block that leaves in several pieces is still gathered whole
// and in order.
void Collect(void* user, const void* bytes, u32 length) {
    auto* out = static_cast<std::vector<u8>*>(user);
    const u8* p = static_cast<const u8*>(bytes);
    out->insert(out->end(), p, p + length);
}

const u8 KEY[20] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};

// The buffer is 4 + 4 + 8 + 4 + 4 = 24 bytes, just the six words copied in. A field added to one
// side must be added to the other, or the copy overruns or leaves a gap.
std::vector<u8> MoveStruct() {
    std::vector<u8> m(4 + 4 + 8 + 4 + 4);
    const u32 v[] = {1, 77, 0x3F800000, 0x40000000, 513, 2};
    std::memcpy(m.data(), v, sizeof v);
    return m;
}

// The text is 59 characters and a terminator, 120 bytes from offset 8, so it fills half of the 240
// bytes of room. The rest stays zero, and the whole struct is handed to MsgConnSend.
std::vector<u8> ChatStruct() {
    std::vector<u8> m(4 + 4 + 240, 0);
    const u32 v[] = {2, 5};
    std::memcpy(m.data(), v, sizeof v);
    const char16_t text[] = u"Anyone up for the northern route? Meet at the gate in five.";
    std::memcpy(m.data() + 8, text, sizeof text);
    return m;
}

void BM_PackEnciphered(benchmark::State& state) {
    Register();
    MsgConn* conn = MsgConnAlloc(nullptr, PROTOCOL, true);
    u64 sent = 0;
    // The output only adds up lengths, so no copying is timed. The total runs over all iterations
    // and becomes the byte count of the report.
    MsgConnSetOutput(conn, [](void* user, const void*, u32 length) { *static_cast<u64*>(user) += length; },
                     &sent);
    MsgConnEstablish(conn, KEY);
    const std::vector<u8> move = MoveStruct();
    const std::vector<u8> chat = ChatStruct();
    for (auto _ : state) {
        // Nine moves and one chat make the ten messages per round that the item count multiplies
        // by.
        for (int i = 0; i < 9; ++i)
            MsgConnSend(conn, u32(move.size()), move.data());
        MsgConnSend(conn, u32(chat.size()), chat.data());
        MsgConnFlush(conn);
    }
    state.SetItemsProcessed(state.iterations() * 10);
    state.SetBytesProcessed(i64(sent));
    MsgConnDestroy(conn, false, 0);
}
BENCHMARK(BM_PackEnciphered);

void BM_UnpackEnciphered(benchmark::State& state) {
    Register();
    // One block of ten messages, enciphered once per connection key stream position: the receiver
    // is re-keyed every round so that it deciphers the same block.
    MsgConn* sender = MsgConnAlloc(nullptr, PROTOCOL, true);
    std::vector<u8> block;
    MsgConnSetOutput(sender, Collect, &block);
    MsgConnEstablish(sender, KEY);
    const std::vector<u8> move = MoveStruct();
    const std::vector<u8> chat = ChatStruct();
    for (int i = 0; i < 9; ++i)
        MsgConnSend(sender, u32(move.size()), move.data());
    MsgConnSend(sender, u32(chat.size()), chat.data());
    // Flushed before the block is measured or read, so that nothing of the ten messages is still
    // waiting in the sender.
    MsgConnFlush(sender);
    MsgConn* receiver = MsgConnAlloc(nullptr, PROTOCOL, false);
    for (auto _ : state) {
        // The re-keying falls inside the timed loop, so its cost is part of every round's figure.
        MsgConnEstablish(receiver, KEY);
        benchmark::DoNotOptimize(MsgConnReceive(receiver, block.data(), u32(block.size()), nullptr));
    }
    state.SetItemsProcessed(state.iterations() * 10);
    state.SetBytesProcessed(state.iterations() * i64(block.size()));
    MsgConnDestroy(sender, false, 0);
    MsgConnDestroy(receiver, false, 0);
}
BENCHMARK(BM_UnpackEnciphered);

void BM_KeyExchange(benchmark::State& state) {
    u32 size = 0;
    const u8* params = MsgKeyExchangeParams(&size);
    u8 seed[20] = {1, 2, 3};
    // 64 bytes hold one 512-bit number.
    u8 shared[64], pub[64];
    u32 sharedSize, pubSize;
    for (auto _ : state) {
        // A new seed each round keeps the inputs from being constant; the byte wraps from 255 to
        // 0, so the seeds repeat after 256 rounds.
        ++seed[0];
        MsgKeyExchangeCompute(size, params, 20, seed, shared, &sharedSize, pub, &pubSize);
        benchmark::DoNotOptimize(shared);
    }
    // The label is only printed beside the result; missing the goal fails nothing.
    state.SetLabel("goal: well under 10 ms");
}
BENCHMARK(BM_KeyExchange)->Unit(benchmark::kMillisecond);

void BM_EncryptCredentials(benchmark::State& state) {
    u8 out[TSG_KEY_BYTES];
    for (auto _ : state)
        benchmark::DoNotOptimize(TsgEncryptCredentials(sizeof out, out, u"4111111111111111", u"123"));
    state.SetLabel("goal: under 2 ms");
}
BENCHMARK(BM_EncryptCredentials)->Unit(benchmark::kMillisecond);

}  // namespace
