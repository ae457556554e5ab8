// Allocation wrappers against the C library, and array pushes against std::vector.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Base/rtl/Array.h"
#include "Base/rtl/Mem.h"

namespace {

// A working set of live blocks, replaced one at a time, so the heap sees a realistic mix.
constexpr int LIVE = 256;

// Slots start null, so the first 256 iterations pass null to MemFree and fill the ring; after
// that, each one frees the block made 256 iterations earlier.
void BM_MemAllocFree(benchmark::State& state) {
    const u32 size = static_cast<u32>(state.range(0));
    void* live[LIVE] = {};
    int i = 0;
    for (auto _ : state) {
        MemFree(live[i]);
        live[i] = MEM_ALLOC(size, 0);
        benchmark::DoNotOptimize(live[i]);
        i = (i + 1) % LIVE;
    }
    for (void* p : live) MemFree(p);
}

void BM_MallocFree(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    void* live[LIVE] = {};
    int i = 0;
    for (auto _ : state) {
        // On the first lap this frees null, which the C standard defines as a no-op.
        std::free(live[i]);
        live[i] = std::malloc(size);
        benchmark::DoNotOptimize(live[i]);
        i = (i + 1) % LIVE;
    }
    for (void* p : live) std::free(p);
}

void BM_ArrayPush(benchmark::State& state) {
    const u32 n = static_cast<u32>(state.range(0));
    for (auto _ : state) {
        // Built inside the timed loop, so construction, growth and destruction count along with
        // the pushes.
        Array<u32> a(64);
        for (u32 i = 0; i < n; ++i) a.Push(i);
        benchmark::DoNotOptimize(a.Data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_VectorPushBack(benchmark::State& state) {
    const u32 n = static_cast<u32>(state.range(0));
    for (auto _ : state) {
        // Starts without reserved capacity, so the reallocations while growing to n are timed too.
        std::vector<u32> v;
        for (u32 i = 0; i < n; ++i) v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_PoolAllocFree(benchmark::State& state) {
    BlockPool pool{};
    void* live[LIVE] = {};
    int i = 0;
    for (auto _ : state) {
        // The check keeps null slots of the first lap away from PoolFree.
        if (live[i]) PoolFree(&pool, live[i]);
        live[i] = PoolAlloc(&pool, 48, __FILE_NAME__);
        benchmark::DoNotOptimize(live[i]);
        i = (i + 1) % LIVE;
    }
    // Up to 256 blocks are still held here; they are not freed singly, unlike in the loops above.
    PoolDestroy(&pool);
}

}  // namespace

// Sizes run 16, 64, 256, 1024, 4096, the same as for malloc below.
BENCHMARK(BM_MemAllocFree)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(BM_MallocFree)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(BM_ArrayPush)->Arg(16)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_VectorPushBack)->Arg(16)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_PoolAllocFree);
