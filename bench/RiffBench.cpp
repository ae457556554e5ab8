// Chunk files: opening a 10 MB image and finding every chunk by id (the goal is well under 1 ms per
// 1,000 chunks; the "us_per_1000_chunks" counter shows it), and id-cache lookups against
// std::unordered_set. CI's smoke run opens 256 KB and fills the largest set with 8,192 ids.
#include <benchmark/benchmark.h>

#include <unordered_set>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/IdCache.h"
#include "Base/rtl/Riff.h"
#include "bench/BenchSmoke.h"

namespace {

const u32 IMAGE_BYTES = bench::SmokeOr(256u << 10, 10u << 20);
const u32 MOST_IDS = bench::SmokeOr(1u << 13, 1u << 20);

u32 IdOf(u32 i) {
    return i * 2654435761u | 1;  // distinct and non-zero
}

// About 10 MB of chunks of chunkBytes each.
std::vector<u8> MakeImage(u32 chunkBytes, u32* count) {
    std::vector<u8> image = {'f', 'f', 'b', 'h', 2};
    const u32 n = IMAGE_BYTES / (chunkBytes + 8);
    image.reserve(5 + size_t(n) * (chunkBytes + 8));
    for (u32 i = 0; i < n; ++i) {
        u8 head[8];
        LeWrite32(head, IdOf(i));
        LeWrite32(head + 4, chunkBytes);
        image.insert(image.end(), head, head + 8);
        image.resize(image.size() + chunkBytes, u8(i));
    }
    *count = n;
    return image;
}

void OpenAndFindAll(benchmark::State& state, u32 flags) {
    u32 n = 0;
    const std::vector<u8> image = MakeImage(u32(state.range(0)), &n);
    for (auto _ : state) {
        HRiff riff = RiffOpen(flags, u32(image.size()), image.data());
        u64 sum = 0;
        for (u32 i = 0; i < n; ++i) {
            u32 size;
            sum += reinterpret_cast<uptr>(RiffReadChunk(riff, IdOf(i), &size)) + size;
            RiffReleaseChunk(riff, IdOf(i));
        }
        benchmark::DoNotOptimize(sum);
        HandleClose(riff);
    }
    state.SetItemsProcessed(i64(state.iterations()) * n);
    state.counters["chunks"] = n;
    state.counters["us_per_1000_chunks"] =
        benchmark::Counter(1e-3 * n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RiffOpenInPlace(benchmark::State& state) {
    OpenAndFindAll(state, RIFF_FLAG_USER_DATA);
}
void BM_RiffOpenCopied(benchmark::State& state) {
    OpenAndFindAll(state, 0);
}
// Chunk sizes: 10,000 chunks of 1 KB and about 100,000 of 96 bytes.
BENCHMARK(BM_RiffOpenInPlace)->Arg(1024)->Arg(96)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RiffOpenCopied)->Arg(1024)->Arg(96)->Unit(benchmark::kMillisecond);

// Half the lookups hit, half miss.
std::vector<u32> Queries(u32 n) {
    std::vector<u32> q;
    q.reserve(2 * size_t(n));
    for (u32 i = 0; i < n; ++i) {
        q.push_back(IdOf(i));
        q.push_back(IdOf(i + n));
    }
    return q;
}

void BM_IdCacheContains_ours(benchmark::State& state) {
    const u32 n = u32(state.range(0));
    std::vector<u32> ids;
    for (u32 i = 0; i < n; ++i) ids.push_back(IdOf(i));
    IdCache set;
    IdCacheBuild(&set, n, ids.data());
    const std::vector<u32> q = Queries(n);
    for (auto _ : state) {
        u32 hits = 0;
        for (u32 id : q) hits += IdCacheContains(&set, id);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(i64(state.iterations()) * i64(q.size()));
}

void BM_IdCacheContains_std(benchmark::State& state) {
    const u32 n = u32(state.range(0));
    std::unordered_set<u32> set;
    set.reserve(n);
    for (u32 i = 0; i < n; ++i) set.insert(IdOf(i));
    const std::vector<u32> q = Queries(n);
    for (auto _ : state) {
        u32 hits = 0;
        for (u32 id : q) hits += u32(set.count(id));
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(i64(state.iterations()) * i64(q.size()));
}

BENCHMARK(BM_IdCacheContains_ours)->Arg(512)->Arg(6820)->Arg(MOST_IDS);
BENCHMARK(BM_IdCacheContains_std)->Arg(512)->Arg(6820)->Arg(MOST_IDS);

}  // namespace
