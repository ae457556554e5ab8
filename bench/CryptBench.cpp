// SHA-1 and RC4 against OpenSSL, modular exponentiation against GMP. Counters "x_openssl" and
// "x_gmp" give our time over theirs (below 1: ours is faster).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <ctime>
#include <random>
#include <vector>

#include "Base/compress/BigNum.h"
#include "Base/compress/CptApi.h"
#include "Base/compress/CptSha.h"
#include "bench/BenchCorpus.h"
#include "bench/BenchSmoke.h"

namespace {

// Thread CPU time, so that ratios hold on a busy machine.
double CpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
constexpr u32 MB = 1u << 20;

const std::vector<u8>& Data() {
    static std::vector<u8> d = [] {
        std::vector<u8> v(MB);
        std::mt19937 rng(1);
        for (auto& b : v) b = static_cast<u8>(rng());
        return v;
    }();
    return d;
}

template <class F>
double SecondsPerRun(F&& f, int runs) {
    double t0 = CpuSeconds();
    for (int i = 0; i < runs; ++i) f();
    return (CpuSeconds() - t0) / runs;
}

template <class F>
void Timed(benchmark::State& state, F&& f, double theirs, const char* counter) {
    double ours = 0;
    for (auto _ : state) {
        double t0 = CpuSeconds();
        f();
        ours += (CpuSeconds() - t0);
    }
    state.counters[counter] = ours / static_cast<double>(state.iterations()) / theirs;
}

void Sha(benchmark::State& state, bool portable) {
    const auto& d = Data();
    CptShaForcePortable(portable);
    u8 out[20];
    double theirs = SecondsPerRun([&] { SHA1(d.data(), d.size(), out); }, 20);
    Timed(
        state, [&] { CptHash(CPT_HASH_SHA1, out, MB, d.data()); }, theirs, "x_openssl");
    CptShaForcePortable(false);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * MB);
    state.counters["accelerated"] = !portable && CptShaAccelerated();
}
void BM_Sha1(benchmark::State& state) {
    Sha(state, false);
}
void BM_Sha1Portable(benchmark::State& state) {
    Sha(state, true);
}
BENCHMARK(BM_Sha1);
BENCHMARK(BM_Sha1Portable);

// Nanoseconds per step of a loop whose table load follows a store to a just-computed index, as
// RC4's steps do. On this kind of virtual machine a core swings between two states for seconds at a
// time: about 12 cycles per step, where our RC4 runs ahead of OpenSSL's, and about 7, where
// OpenSSL's runs ahead of ours. The counter tells which state a run saw.
double StoreThenLoadNs() {
    alignas(64) static u32 table[256];
    constexpr u32 steps = 1u << 21;
    double t0 = CpuSeconds();
    u32 j = 0;
    for (u32 k = 0; k < steps; ++k) {
        j = (j + table[k & 255]) & 255;
        table[j] = k;
    }
    benchmark::DoNotOptimize(j);
    return (CpuSeconds() - t0) / steps * 1e9;
}

// RC4 over buffers of the given size, alternating with OpenSSL (median of rounds of 64 MB each; 1 MB
// in the smoke run).
void BM_Rc4(benchmark::State& state) {
    u32 size = static_cast<u32>(state.range(0));
    const auto& d = Data();
    std::vector<u8> in(d.begin(), d.begin() + size), out(size);
    RC4_KEY theirsKey;
    RC4_set_key(&theirsKey, 16, d.data());
    CptRc4State key;
    CptRc4Init(&key, 16, d.data());
    const u32 roundBytes = bench::SmokeOr(MB, 64u * MB);
    u32 reps = roundBytes / size;
    for (auto _ : state) {
        double probe = StoreThenLoadNs();
        bench::Alternated t = bench::Alternate(
            5,
            [&] {
                for (u32 r = 0; r < reps; ++r) CptRc4Crypt(&key, out.data(), in.data(), size);
            },
            [&] {
                for (u32 r = 0; r < reps; ++r) RC4(&theirsKey, size, in.data(), out.data());
            });
        state.counters["ours_MBps"] = double(roundBytes) / 1e6 / t.ours;
        state.counters["openssl_MBps"] = double(roundBytes) / 1e6 / t.theirs;
        state.counters["speed_x_openssl"] = t.theirs / t.ours;
        state.counters["store_then_load_ns"] = (probe + StoreThenLoadNs()) / 2;
    }
}
BENCHMARK(BM_Rc4)->Arg(16384)->Arg(MB)->Unit(benchmark::kMillisecond)->Iterations(1);

// Modulus bits, exponent bits (0 = 65537), alternating with GMP's mpz_powm over the same random
// operands; "x_gmp" is our time over theirs (below 1: ours is faster). The smoke run exponentiates
// once.
void BM_ModExp(benchmark::State& state) {
    u32 modBits = static_cast<u32>(state.range(0)), expBits = static_cast<u32>(state.range(1));
    std::mt19937 rng(modBits + expBits);
    auto words = [&](u32 bits) {
        std::vector<u32> w(bits / 32);
        for (auto& x : w) x = static_cast<u32>(rng());
        w.back() |= 0x80000000u;
        return w;
    };
    std::vector<u32> mw = words(modBits), bw = words(modBits - 32);
    mw[0] |= 1;
    std::vector<u32> ew = expBits ? words(expBits) : std::vector<u32>{65537};
    BigNum m, b, e, r;
    BigNumFromBytes(&m, static_cast<u32>(mw.size() * 4), mw.data());
    BigNumFromBytes(&b, static_cast<u32>(bw.size() * 4), bw.data());
    BigNumFromBytes(&e, static_cast<u32>(ew.size() * 4), ew.data());
    mpz_t gm, gb, ge, gr;
    mpz_inits(gm, gb, ge, gr, nullptr);
    mpz_import(gm, mw.size(), -1, 4, 0, 0, mw.data());
    mpz_import(gb, bw.size(), -1, 4, 0, 0, bw.data());
    mpz_import(ge, ew.size(), -1, 4, 0, 0, ew.data());
    int reps = static_cast<int>(std::max(3.0, 2e11 / (static_cast<double>(modBits) * modBits *
                                                     (expBits ? expBits : 17))));
    if (bench::Smoke()) reps = 1;
    for (auto _ : state) {
        bench::Alternated t = bench::Alternate(
            5,
            [&] {
                for (int i = 0; i < reps; ++i) BigNumModExp(&r, &b, &e, &m);
            },
            [&] {
                for (int i = 0; i < reps; ++i) mpz_powm(gr, gb, ge, gm);
            });
        state.counters["ours_us"] = t.ours / reps * 1e6;
        state.counters["gmp_us"] = t.theirs / reps * 1e6;
        state.counters["x_gmp"] = t.ours / t.theirs;
    }
    mpz_clears(gm, gb, ge, gr, nullptr);
}
BENCHMARK(BM_ModExp)
    ->Args({512, 0})
    ->Args({512, 512})
    ->Args({1024, 0})
    ->Args({1024, 1024})
    ->Args({2048, 0})
    ->Args({2048, 2048})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
