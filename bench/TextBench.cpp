// Coded strings: building with the check that follows every build, and checking strings from
// outside, against a plain varint (LEB128) encoder and memcpy bandwidth.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Text/TextApi.h"

namespace {

u64 s_allocs = 0;
bool CountAlloc(u32) {
    ++s_allocs;
    return false;
}

// Building a 3-argument string (two scratch strings) with its check; the scratch release comes every
// eight builds, so a frame step uses the 16 buffers that the pool keeps and allocates nothing.
void BM_TextBuild3Args(benchmark::State& state) {
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    u32 n = 0;
    for (int i = 0; i < 64; ++i) TextMake(1);  // warm the pool
    TextReleaseScratch();
    const MemTestHooks hooks = {CountAlloc, nullptr, nullptr};
    s_allocs = 0;
    MemTestSetHooks(&hooks);
    for (auto _ : state) {
        const TextWord* s = TextMakeArgs(100000 + (n & 1023), TEXT_ARG_NUM1, n, TEXT_ARG_STR1, u"Player Name",
                                         TEXT_ARG_CODED1, TextMake(5), 0);
        benchmark::DoNotOptimize(s);
        if ((++n & 7) == 0) TextReleaseScratch();  // 16 strings a frame step
    }
    MemTestSetHooks(nullptr);
    state.counters["allocs"] = static_cast<double>(s_allocs);
    TextReleaseScratch();
    PropSetDestroy(set);
}
BENCHMARK(BM_TextBuild3Args);

// LEB128 of the same three values and text, for scale.
void BM_VarintBuild3Args(benchmark::State& state) {
    std::vector<u8> out;
    out.reserve(256);
    u32 n = 0;
    const char16_t* text = u"Player Name";
    for (auto _ : state) {
        out.clear();
        for (u32 v : {100000 + (n & 1023), n, 5u}) {
            do {
                out.push_back(static_cast<u8>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
                v >>= 7;
            } while (v);
        }
        for (const char16_t* t = text; *t; ++t) {
            out.push_back(static_cast<u8>(*t));
            out.push_back(static_cast<u8>(*t >> 8));
        }
        benchmark::DoNotOptimize(out.data());
        ++n;
    }
}
BENCHMARK(BM_VarintBuild3Args);

std::vector<TextWord> ValidStrings(u32 bytes) {
    std::vector<TextWord> all;
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    while (all.size() * sizeof(TextWord) < bytes) {
        const TextWord* s =
            TextMakeArgs(static_cast<u32>(all.size()) * 977, TEXT_ARG_NUM1, 123456, TEXT_ARG_STR2,
                         u"some text [tag]", TEXT_ARG_CODED1, TextMake(40000), 0);
        all.insert(all.end(), s, s + TextGetLength(s));
        TextReleaseScratch();
    }
    PropSetDestroy(set);
    return all;
}

void BM_TextIsValid1MB(benchmark::State& state) {
    const std::vector<TextWord> all = ValidStrings(1 << 20);
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    for (auto _ : state) {
        u32 valid = 0;
        for (const TextWord* s = all.data(); s < all.data() + all.size(); s += TextGetLength(s))
            valid += TextIsValid(s);
        benchmark::DoNotOptimize(valid);
    }
    state.SetBytesProcessed(static_cast<i64>(state.iterations()) *
                            static_cast<i64>(all.size() * sizeof(TextWord)));
    PropSetDestroy(set);
}
BENCHMARK(BM_TextIsValid1MB);

void BM_Memcpy1MB(benchmark::State& state) {
    std::vector<u8> a(1 << 20, 1), b(1 << 20);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<i64>(state.iterations()) * static_cast<i64>(a.size()));
}
BENCHMARK(BM_Memcpy1MB);

}  // namespace
