// Profile parsing: a 1 MB profile text of 50,000 keys (goal: well under 100 ms per parse, the
// profile's teardown included), spread over 50 sections or all in one; and key lookups by hash.
// CI's smoke run parses 1,000 keys.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Profile.h"
#include "bench/BenchSmoke.h"

namespace {

const int KEYS = bench::SmokeOr(1000, 50000);

// "[Snn]" headers, then lines "kNNNNN = vNNNNN,x\r\n": about 1 MB of UTF-16 in all.
std::u16string ProfileText(int sections) {
    std::u16string text(1, char16_t(0xFEFF));
    char line[64];
    const int perSection = KEYS / sections;
    for (int i = 0; i < KEYS; ++i) {
        if (i % perSection == 0) {
            std::snprintf(line, sizeof line, "[Section%02d]\r\n", i / perSection);
            text.append(line, line + std::char_traits<char>::length(line));
        }
        std::snprintf(line, sizeof line, "k%05d=v%05d\r\n", i, i);
        text.append(line, line + std::char_traits<char>::length(line));
    }
    return text;
}

void BM_ProfileParse(benchmark::State& state) {
    const std::u16string text = ProfileText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        HProfile p = ProfileCreate();
        ProfileParseText(p, text.data(), static_cast<u32>(text.size()));
        HandleClose(p);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size() * 2));
    state.counters["keys"] = KEYS;
}

void BM_ProfileGet(benchmark::State& state) {
    const std::u16string text = ProfileText(static_cast<int>(state.range(0)));
    HProfile p = ProfileCreate();
    ProfileParseText(p, text.data(), static_cast<u32>(text.size()));
    const int perSection = KEYS / static_cast<int>(state.range(0));
    char16_t section[16], key[16];
    int i = 0;
    for (auto _ : state) {
        char s[16], k[16];
        std::snprintf(s, sizeof s, "SECTION%02d", i / perSection);
        std::snprintf(k, sizeof k, "K%05d", i);
        for (int c = 0; c < 16; ++c) {
            section[c] = static_cast<char16_t>(s[c]);
            key[c] = static_cast<char16_t>(k[c]);
        }
        benchmark::DoNotOptimize(ProfileGetString(p, section, key, u""));
        i = (i + 7919) % KEYS;
    }
    HandleClose(p);
}

BENCHMARK(BM_ProfileParse)->Arg(50)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileGet)->Arg(50)->Arg(1);

}  // namespace
