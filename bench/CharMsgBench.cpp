// Character message dispatch: 100,000 mixed server messages through the connection's real unpack
// and dispatch of the character layouts, beside OpenSSL's RC4 over the same bytes (the connection's own
// deciphering, which dispatch should not exceed); and a reset of a context with large tables.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/rc4.h>

#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/Char/CharMsgLayouts.h"
#include "Net/Msg/MsgApi.h"

namespace {

constexpr u32 MESSAGES = 100000;
// The sender, the receiver and the plain RC4 run all start from this one key, so the three work on
// the same enciphered bytes.
const u8 KEY[20] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
const char16_t TEXT[] = u"Northern gate";
const u32 WORDS[4] = {1, 2, 3, 4};

// Runs its body once per process, however many benchmarks ask for the block.
void Register() {
    static bool done = false;
    if (done) return;
    done = true;
    // Both sides take every message without acting on it: the figure is the unpacking and dispatch
    // of the character layouts, whatever the handlers then do with the values.
    const auto accept = [](const MsgRecvEntry*, void*, const void*) -> i32 { return 1; };
    // Static, so the entry tables handed over by pointer below outlive this call.
    static std::vector<MsgRecvEntry> fromServer, fromClient;
    for (const MsgSendEntry& e : charmsg::kServer) fromServer.push_back({e.layout, e.wordCount, accept});
    for (const MsgSendEntry& e : charmsg::kClient) fromClient.push_back({e.layout, e.wordCount, accept});
    // The two sides mirror each other: side 0 sends the client layouts and receives the server's,
    // side 1 the reverse.
    MsgChannelRegister(0, 0, charmsg::kClient, charmsg::CLIENT_COUNT, fromServer.data(), u32(fromServer.size()));
    MsgChannelRegister(0, 1, charmsg::kServer, charmsg::SERVER_COUNT, fromClient.data(), u32(fromClient.size()));
}

// Typical values: small numbers, a short text, arrays of four, repeats of two.
std::vector<uptr> Slots(const MsgSendEntry& e) {
    // Slot 0 is the message code. Text and array slots hold addresses, which stay valid after the
    // return because they point at static data.
    std::vector<uptr> s{e.layout[0]};
    u32 groupStart = 0, repeats = 0;
    for (u32 i = 1; i < e.wordCount; ++i) {
        const u32 w = e.layout[i];
        const u32 type = MsgLayoutType(w), n = MsgLayoutCount(w);
        if (type == 0 || type == 4) s.push_back(i);
        if (type == 2 || type == 3)
            for (u32 k = 0; k < type; ++k) s.push_back(0x44800000);
        // TEXT takes 14 units with its terminator, so it goes only into fields whose count is
        // above 14; shorter ones get the empty string.
        if (type == 7) s.push_back(uptr(n > 14 ? TEXT : u""));
        // Capped at 4, the number of elements in WORDS.
        if (type == 11) s.push_back(n < 4 ? n : 4);
        if (type == 6) s.push_back(uptr(WORDS));
        if (type == 12) {
            s.push_back(2);
            groupStart = i + 1;
            repeats = 1;
        }
        // A repeated group runs to the end of the layout, so its last word sends the walk back
        // once. With the type 12 word at index 2 of 5, the loop visits 3, 4, then 3, 4 again,
        // matching the count of 2 pushed above.
        if (i + 1 == e.wordCount && repeats) {
            --repeats;
            i = groupStart - 1;
        }
    }
    return s;
}

// Enciphers the messages on the first call and returns the same bytes afterwards, so no sending
// falls inside a timed loop.
const std::vector<u8>& Block() {
    static std::vector<u8> block;
    if (!block.empty()) return block;
    Register();
    MsgConn* sender = MsgConnAlloc(nullptr, 0, false);
    MsgConnSetOutput(
        sender,
        [](void* user, const void* bytes, u32 length) {
            auto* out = static_cast<std::vector<u8>*>(user);
            out->insert(out->end(), static_cast<const u8*>(bytes), static_cast<const u8*>(bytes) + length);
        },
        &block);
    MsgConnEstablish(sender, KEY);
    std::vector<std::vector<uptr>> all;
    for (const MsgSendEntry& e : charmsg::kServer) all.push_back(Slots(e));
    for (u32 i = 0; i < MESSAGES; ++i) {
        // Steps through the layouts by 7 to mix them: ten layouts would come in the order 0, 7, 4,
        // 1, 8 and so on. It reaches every layout unless their number is a multiple of 7.
        const std::vector<uptr>& s = all[(i * 7) % all.size()];
        MsgConnSendArgs(sender, s.data(), u32(s.size()));
    }
    // Pushes out what the connection still holds, so the block has its last messages before the
    // sender goes.
    MsgConnFlush(sender);
    MsgConnDestroy(sender, false, 0);
    return block;
}

void BM_CharDispatch(benchmark::State& state) {
    // Comes before the receiver is allocated, because the first call also registers the channel
    // tables.
    const std::vector<u8>& block = Block();
    MsgConn* receiver = MsgConnAlloc(nullptr, 0, true);
    for (auto _ : state) {
        // The block was enciphered from the start of the key stream, so each pass must begin there
        // again.
        MsgConnEstablish(receiver, KEY);
        if (!MsgConnReceive(receiver, block.data(), u32(block.size()), nullptr)) {
            state.SkipWithError("a message was refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
    state.SetBytesProcessed(state.iterations() * i64(block.size()));
    MsgConnDestroy(receiver, false, 0);
}
BENCHMARK(BM_CharDispatch)->Unit(benchmark::kMillisecond);

void BM_CharDispatchRc4SameBytes(benchmark::State& state) {
    const std::vector<u8>& block = Block();
    std::vector<u8> out(block.size());
    for (auto _ : state) {
        RC4_KEY key;
        // RC4 advances its state as it runs, so the key is set anew each pass and its setup is
        // timed, as in BM_CharDispatch.
        RC4_set_key(&key, sizeof KEY, KEY);
        RC4(&key, block.size(), block.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * MESSAGES);
    state.SetBytesProcessed(state.iterations() * i64(block.size()));
}
BENCHMARK(BM_CharDispatchRc4SameBytes)->Unit(benchmark::kMillisecond);

void BM_CharResetLargeTables(benchmark::State& state) {
    CharCliRegisterSlot();
    AgPropRegister();
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    CharCliContext* c = CharCliGetContext();
    for (auto _ : state) {
        // The disconnect undoes the fill, so every pass repeats it off the clock and only the
        // reset is measured.
        state.PauseTiming();
        c->m_players.SetCount(65536);
        // Names one player in 16, which makes 4,096 strings for the reset to deal with.
        for (u32 i = 0; i < 65536; i += 16) c->m_players[i].name.Set(u"Player name");
        c->m_agentLooks.SetCount(65536);
        c->m_npcs.SetCount(4096);
        c->m_pendingArgs.SetCount(65536, true);
        state.ResumeTiming();
        CharCliOnGameDisconnect();
    }
    PropSetDestroy(set);
}
BENCHMARK(BM_CharResetLargeTables)->Unit(benchmark::kMillisecond);

}  // namespace
