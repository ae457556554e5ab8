// The explored-area stream of a 2048 x 2048 cell map decoded into its bitmap, beside glibc's memset
// of the same bitmap (the memory bandwidth it cannot beat); and one chat line with three player
// numbers turned into names through its message handler, beside TextIsValid over the same words.
// No frame system runs, so the broadcast costs nothing here.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliInternal.h"
#include "Engine/Agent/AgApi.h"
#include "Text/TextApi.h"

namespace {

constexpr u32 SIDE = 2048;

// Bands of runs between 1 and 600 cells, as explored paths and open fields give.
const std::vector<u8>& Stream() {
    static const std::vector<u8> stream = [] {
        std::mt19937 random(77);
        std::vector<u8> out;
        for (u32 band = 0; band < SIDE / 16; ++band) {
            std::vector<u8> data;
            for (u32 cells = 0; cells < SIDE * 16;) {
                u32 run = 1 + random() % 600;
                cells += run;
                for (--run; run >= 255; run -= 255) data.push_back(255);
                data.push_back(u8(run));
            }
            out.push_back(u8(data.size()));
            out.push_back(u8(data.size() >> 8));
            out.insert(out.end(), data.begin(), data.end());
        }
        return out;
    }();
    return stream;
}

void BM_CharExploreDecode(benchmark::State& state) {
    const std::vector<u8>& s = Stream();
    BitArray bits;
    for (auto _ : state) {
        CharExploreDecode(s.data(), u32(s.size()), SIDE, SIDE, &bits);
        benchmark::DoNotOptimize(bits.Data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(s.size()));
    state.counters["bitmap_bytes"] = SIDE * SIDE / 8;
}
BENCHMARK(BM_CharExploreDecode)->Unit(benchmark::kMicrosecond);

void BM_CharExploreMemset(benchmark::State& state) {
    std::vector<u32> bits(SIDE * SIDE / 32);
    for (auto _ : state) {
        std::memset(bits.data(), 0xFF, bits.size() * 4);
        benchmark::DoNotOptimize(bits.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bits.size() * 4));
}
BENCHMARK(BM_CharExploreMemset)->Unit(benchmark::kMicrosecond);

// A decoded 93 carrying the line, and the closing 97.
struct ChatMessages {
    alignas(4) u8 piece[4 + 2 * 122] = {};
    u32 line[3] = {97, 0, 1};
};

void MakeChat(ChatMessages* m, std::vector<char16_t>* words) {
    const TextWord* coded =
        TextMakeArgs(700, TEXT_ARG_ID1, 3, TEXT_ARG_NUM1, 12, TEXT_ARG_ID2, 4, TEXT_ARG_ID3, 5, TEXT_ARG_END);
    words->assign(coded, coded + TextGetLength(coded));
    const u32 code = 93;
    std::memcpy(m->piece, &code, 4);
    std::memcpy(m->piece + 4, words->data(), 2 * words->size());
}

void BM_CharChatLine(benchmark::State& state) {
    CharCliRegisterSlot();
    AgPropRegister();
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    CharCliContext* c = CharCliGetContext();
    const char16_t name[] = {0x2F4, 0};
    for (u32 n = 3; n <= 5; ++n) CharPlayerGrow(c, n).displayName.Set(name);
    ChatMessages m;
    std::vector<char16_t> words;
    MakeChat(&m, &words);
    for (auto _ : state) {
        CharMsgOnText(nullptr, nullptr, m.piece);
        CharMsgOnText(nullptr, nullptr, m.line);
        TextReleaseScratch();
    }
    state.SetItemsProcessed(state.iterations());
    PropSetDestroy(set);
}
BENCHMARK(BM_CharChatLine);

void BM_CharChatLineValidity(benchmark::State& state) {
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    ChatMessages m;
    std::vector<char16_t> words;
    MakeChat(&m, &words);
    TextReleaseScratch();
    for (auto _ : state) benchmark::DoNotOptimize(TextIsValid(words.data()));
    state.SetItemsProcessed(state.iterations());
    PropSetDestroy(set);
}
BENCHMARK(BM_CharChatLineValidity);

}  // namespace
