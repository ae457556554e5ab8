// Bounded formatting against the C library, and the string hash's throughput.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "Base/rtl/Str.h"

namespace {

// Runs the bounded formatters on the same formats and values as snprintf, then measures the hashes
// on a short and a long text. Counters and values change on each pass, so no two calls in a row
// format the same text, and results go through DoNotOptimize to keep the calls from being removed.
void BM_StrPrintfA(benchmark::State& state) {
    char buf[256];
    int i = 0;
    for (auto _ : state) {
        int n =
            StrPrintfA(buf, sizeof(buf), "%s(%d): %08x %-10s|%u", "Module.cpp", ++i, 0xBEEFu, "text", 42u);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_StrPrintfA);

void BM_Snprintf(benchmark::State& state) {
    char buf[256];
    int i = 0;
    for (auto _ : state) {
        int n =
            std::snprintf(buf, sizeof(buf), "%s(%d): %08x %-10s|%u", "Module.cpp", ++i, 0xBEEFu, "text", 42u);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_Snprintf);

void BM_StrPrintf16(benchmark::State& state) {
    char16_t buf[256];
    int i = 0;
    for (auto _ : state) {
        // The limit is counted in characters: sizeof(buf) would give 512 here, twice what the
        // buffer holds.
        int n = StrPrintf(buf, 256, u"%s(%d): %08x %-10s|%u", u"Module.cpp", ++i, 0xBEEFu, u"text", 42u);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_StrPrintf16);

void BM_StrPrintfAFloat(benchmark::State& state) {
    char buf[64];
    double v = 1.0;
    for (auto _ : state) {
        // A step of 0.25 is exact in binary, so both float benchmarks format the same series:
        // 1.250, 1.500, 1.750.
        v += 0.25;
        benchmark::DoNotOptimize(StrPrintfA(buf, sizeof(buf), "%.3f", v));
    }
}
BENCHMARK(BM_StrPrintfAFloat);

void BM_SnprintfFloat(benchmark::State& state) {
    char buf[64];
    double v = 1.0;
    for (auto _ : state) {
        v += 0.25;
        benchmark::DoNotOptimize(std::snprintf(buf, sizeof(buf), "%.3f", v));
    }
}
BENCHMARK(BM_SnprintfFloat);

void BM_StrHash(benchmark::State& state) {
    std::u16string text(static_cast<size_t>(state.range(0)), u'a');
    // The letters run from a to z and start again, so index 26 is 'a' once more.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(u'a' + i % 26);
    for (auto _ : state) benchmark::DoNotOptimize(StrHash(text.c_str()));
    // Each character is two bytes, so a text of 4,096 counts as 8,192 bytes per pass.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 2);
}
BENCHMARK(BM_StrHash)->Arg(16)->Arg(4096);

void BM_StrHashA(benchmark::State& state) {
    std::string text(static_cast<size_t>(state.range(0)), 'a');
    for (auto _ : state) benchmark::DoNotOptimize(StrHashA(text.c_str()));
    // One byte per character here, so at equal bytes per second this hash handles twice as many
    // characters as the 16-bit one.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StrHashA)->Arg(16)->Arg(4096);

}  // namespace
