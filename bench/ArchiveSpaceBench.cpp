// Archive free space under churn: allocate / free / commit cycles over 100k free runs, against a
// best-fit allocator built on std::multimap and std::map with the same merging and no deferral.
// CI's smoke run starts from 1,000 free runs.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "Os/ArchiveSpace.h"
#include "bench/BenchSmoke.h"

namespace {

// Compares two free-space allocators on the same churn. Layout builds one arrangement of used runs
// and gaps from a fixed seed; ArchiveSpace receives the used runs, while MapSpace is given the
// gaps between them. Each cycle allocates a new run, frees a random old one and stores the new run
// in its slot, so the number of live runs stays constant. Both loops seed their generator alike
// and draw the size before the victim; that order has to match for the two to see the same
// requests.
constexpr u32 BLOCK = 512;
const u32 FREE_RUNS = bench::SmokeOr(1000u, 100000u);
constexpr u32 COMMIT_EVERY = 64;

// Used runs of 1 to 8 blocks with a free gap of 1 to 8 blocks before each.
std::vector<ArchiveSpaceEntry> Layout(std::vector<std::pair<u64, u32>>* used) {
    std::mt19937 rng(5);
    std::vector<ArchiveSpaceEntry> entries;
    u64 at = 0;
    for (u32 i = 0; i < FREE_RUNS; ++i) {
        // The gap is at least one block, so no two used runs touch and there are exactly FREE_RUNS
        // gaps, the first at offset 0.
        at += BLOCK * (1 + rng() % 8);
        const u32 size = BLOCK * (1 + rng() % 8);
        entries.push_back({at, size});
        used->push_back({at, size});
        at += size;
    }
    return entries;
}

// Gives 1 to 4096 bytes, mostly not whole blocks, so the allocators' rounding is exercised too.
u32 RequestSize(std::mt19937& rng) {
    return 1 + rng() % (BLOCK * 8);
}

void BM_ArchiveSpaceCycle(benchmark::State& state) {
    std::vector<std::pair<u64, u32>> used;
    std::vector<ArchiveSpaceEntry> entries = Layout(&used);
    ArchiveSpace space;
    ArchiveSpaceInit(&space);
    ArchiveSpaceReset(&space, BLOCK, entries.data(), (u32)entries.size(), ~0ull >> 1);
    std::mt19937 rng(9);
    u32 n = 0;
    for (auto _ : state) {
        const u32 size = RequestSize(rng);
        const u64 at = ArchiveSpaceAlloc(&space, size);
        const size_t victim = rng() % used.size();
        ArchiveSpaceFree(&space, used[victim].first, used[victim].second);
        used[victim] = {at, size};
        if (++n % COMMIT_EVERY == 0) {
            ArchiveSpaceBeginCommit(&space);
            ArchiveSpaceProcess(&space);
        }
    }
    ArchiveSpaceClear(&space);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArchiveSpaceCycle);

// The baseline: free runs in a size-ordered multimap and an offset-ordered map that keeps each
// run's place in the multimap.
struct MapSpace {
    using SizeMap = std::multimap<u64, u64>;  // size -> offset
    SizeMap bySize;
    std::map<u64, std::pair<u64, SizeMap::iterator>> byOffset;  // offset -> size, place by size
    u64 end = 0;

    // No free run may already start at o: the map entry would be overwritten and its old place in
    // the multimap left behind.
    void Add(u64 o, u64 s) { byOffset[o] = {s, bySize.emplace(s, o)}; }
    // o must be the start of a free run. The stored iterator removes that very run even when
    // others have the same size, and it stays valid while other multimap entries come and go.
    void Take(u64 o) {
        auto it = byOffset.find(o);
        bySize.erase(it->second.second);
        byOffset.erase(it);
    }
    // Rounds up to whole blocks and takes the smallest run that fits, or extends the end if none
    // does. A request for 1000 becomes 1024; from a run of 1536 the last 512 go back as a free
    // run.
    u64 Alloc(u32 n) {
        const u64 a = (u64(n) + BLOCK - 1) / BLOCK * BLOCK;
        auto it = bySize.lower_bound(a);
        if (it == bySize.end()) {
            end += a;
            return end - a;
        }
        const u64 o = it->second, s = it->first;
        Take(o);
        if (s > a) Add(o + a, s - a);
        return o;
    }
    // A run at the end is not stored but lowers the end. With the end at 4096, freeing 1000 bytes
    // at 3072 lowers it to 3072, and a free run of 1024 at 2048 then lowers it to 2048. One such
    // step is enough, since neighbouring free runs are kept merged. Elsewhere the run absorbs the
    // free neighbours on both sides before it is added.
    void Free(u64 o, u32 n) {
        u64 s = (u64(n) + BLOCK - 1) / BLOCK * BLOCK;
        if (o + s >= end) {
            end = o;
            if (!byOffset.empty()) {
                auto last = std::prev(byOffset.end());
                if (last->first + last->second.first == end) {
                    end = last->first;
                    Take(last->first);
                }
            }
            return;
        }
        auto next = byOffset.lower_bound(o);
        if (next != byOffset.begin()) {
            auto prev = std::prev(next);
            if (prev->first + prev->second.first == o) {
                const u64 po = prev->first, ps = prev->second.first;
                Take(po);
                s += ps;
                o = po;
            }
        }
        next = byOffset.lower_bound(o + s);
        if (next != byOffset.end() && next->first == o + s) {
            s += next->second.first;
            Take(next->first);
        }
        Add(o, s);
    }
};

void BM_MultimapCycle(benchmark::State& state) {
    std::vector<std::pair<u64, u32>> used;
    std::vector<ArchiveSpaceEntry> entries = Layout(&used);
    MapSpace space;
    u64 r = 0;
    for (const ArchiveSpaceEntry& e : entries) {
        // r is the end of the previous used run, so this adds the gap before e. After the loop r
        // is the end of the last run.
        if (e.offset > r) space.Add(r, e.offset - r);
        r = e.offset + e.size;
    }
    space.end = r;
    std::mt19937 rng(9);
    for (auto _ : state) {
        const u32 size = RequestSize(rng);
        const u64 at = space.Alloc(size);
        const size_t victim = rng() % used.size();
        space.Free(used[victim].first, used[victim].second);
        used[victim] = {at, size};
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MultimapCycle);

}  // namespace
