// Keyed containers, priority queues and handles against the standard library. After the runs, each
// "<name>/ours" is printed as a ratio of its "<name>/std" (below 1: ours is faster). CI's smoke run
// fills the tables with 10,000 entries and the queues with 1,000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <queue>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <unistd.h>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/PriQ.h"
#include "bench/BenchCorpus.h"
#include "bench/BenchSmoke.h"

namespace {

// Times hash tables, priority queues and handles, mostly in pairs where the standard container
// does the same work on the same keys. The hash benchmarks share one fixture that owns the
// entries; a benchmark builds a table over them and destroys it before another one builds again.
// Keys, lookup orders and queue priorities come from fixed formulas or seeds, so both halves of a
// pair see equal input. The reporter collects the time of each run as it is reported, and main
// prints the ratios once all runs are over.
const u32 N = bench::SmokeOr<u32>(10'000, 1'000'000);

// The table's node sits inside the entry, and HASH_NODE_OFFSET tells the table where, so the entry
// must stay at its address while it is in a table.
struct ItemU32 {
    u32 key;
    u32 value;
    HashNode node;
};

struct Item16 {
    u8 key[16];
    u32 value;
    HashNode node;
};

// Gives the 16 raw bytes the equality that std::unordered_map needs from a key type.
struct Key16 {
    u8 bytes[16];
    bool operator==(const Key16& o) const { return std::memcmp(bytes, o.bytes, 16) == 0; }
};
struct Key16Hash {
    size_t operator()(const Key16& k) const {
        // The explicit length makes the view cover all 16 bytes, even when some of them are zero.
        return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(k.bytes), 16));
    }
};

// The multiplier is odd, so multiplication modulo 2^32 can be undone and no two indexes share a
// key. KeyOf(1) is 2654435761 and KeyOf(2) wraps round to 1013904226.
u32 KeyOf(u32 i) {
    return i * 2654435761u;  // a bijection: distinct keys
}

// The first word is KeyOf(i) unchanged, which alone keeps the 16-byte keys distinct. The other
// three words start from shifted indexes, so they differ from entry to entry too.
void Key16Of(u32 i, u8* out) {
    for (int w = 0; w < 4; ++w) {
        u32 v = KeyOf(i + u32(w) * 0x9E3779B9u) ^ u32(w);
        std::memcpy(out + w * 4, &v, 4);
    }
}

// A permutation of 0 to count - 1: each entry is visited once per pass, but not in the order of
// insertion. The fixed seed gives both sides of a comparison the same order.
std::vector<u32> LookupOrder(u32 count) {
    std::vector<u32> order(count);
    for (u32 i = 0; i < count; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(1));
    return order;
}

// Tables are built once and rebuilt by the insert benchmarks; the big limit lets a 1M table keep
// short buckets. BM_HashLookupDefaultLimit shows the 1,024-bucket default at this size.
struct HashFixture {
    // N is a size here, not an element. The vectors must not grow after this, as HashAdd is given
    // the addresses of their elements.
    std::vector<ItemU32> items{N};
    std::vector<Item16> items16{N};
    HashTable table;
    HashTable table16;
    HashFixture() {
        for (u32 i = 0; i < N; ++i) {
            items[i].key = KeyOf(i);
            items[i].value = i;
            Key16Of(i, items16[i].key);
        }
    }
    // The limit is set between construction and initialisation, before any entry goes in.
    // HashConstruct runs over the same table object each time, so callers pair every Build with a
    // HashDestroy.
    void Build(u32 limit) {
        HashConstruct(&table);
        HashSetLimit(&table, limit);
        HashInitialize(&table, HASH_NODE_OFFSET(ItemU32, node), 8);
        // The hash is passed in by the caller and has to agree with the one HashFindU32 uses for
        // the same key, or lookups would miss.
        for (auto& e : items)
            HashAdd(&table, &e, HashWord(e.key));
    }
    void Build16() {
        HashConstruct(&table16);
        HashSetLimit(&table16, 1u << 21);
        HashInitialize(&table16, HASH_NODE_OFFSET(Item16, node), 8);
        for (auto& e : items16)
            HashAdd(&table16, &e, HashBytes(e.key, 16));
    }
};

HashFixture& Fixture() {
    // Created on the first call, which the benchmarks make before their timed loop, so generating
    // the keys is not measured.
    static HashFixture f;
    return f;
}

// The timed part is the whole of Build, including setting up the table. The entries already exist,
// whereas the std version allocates a node for each element.
void BM_HashInsertU32(benchmark::State& state) {
    auto& f = Fixture();
    for (auto _ : state) {
        f.Build(1u << 21);
        benchmark::DoNotOptimize(f.table.count);
        state.PauseTiming();
        HashDestroy(&f.table);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_StdInsertU32(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_map<u32, u32> map;
        for (u32 i = 0; i < N; ++i)
            map.emplace(KeyOf(i), i);
        benchmark::DoNotOptimize(map.size());
        // Emptying the map while the clock is stopped leaves its destructor next to nothing to do
        // when timing has resumed.
        state.PauseTiming();
        map = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_HashLookupU32(benchmark::State& state) {
    auto& f = Fixture();
    f.Build(1u << 21);
    const auto order = LookupOrder(N);
    for (auto _ : state) {
        u64 sum = 0;
        // Every key looked up was added by Build, so the result is used without a null check. The
        // sum keeps the lookups from being optimised away.
        for (u32 i : order)
            sum += static_cast<ItemU32*>(HashFindU32(&f.table, KeyOf(i)))->value;
        benchmark::DoNotOptimize(sum);
    }
    HashDestroy(&f.table);
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_StdLookupU32(benchmark::State& state) {
    std::unordered_map<u32, u32> map;
    for (u32 i = 0; i < N; ++i)
        map.emplace(KeyOf(i), i);
    const auto order = LookupOrder(N);
    for (auto _ : state) {
        u64 sum = 0;
        for (u32 i : order)
            sum += map.find(KeyOf(i))->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_HashLookupDefaultLimit(benchmark::State& state) {
    auto& f = Fixture();
    f.Build(HASH_DEFAULT_LIMIT);
    auto order = LookupOrder(N);
    // With a million entries in 1,024 buckets, a bucket holds about 977, so only a sample is
    // looked up: 1,000,000 / 64 = 15,625. The order was shuffled before the cut, so the sample is
    // spread over the whole table.
    order.resize(N / 64);
    for (auto _ : state) {
        u64 sum = 0;
        for (u32 i : order)
            sum += static_cast<ItemU32*>(HashFindU32(&f.table, KeyOf(i)))->value;
        benchmark::DoNotOptimize(sum);
    }
    HashDestroy(&f.table);
    state.SetItemsProcessed(state.iterations() * order.size());
}

void BM_HashInsertKey16(benchmark::State& state) {
    auto& f = Fixture();
    for (auto _ : state) {
        f.Build16();
        benchmark::DoNotOptimize(f.table16.count);
        state.PauseTiming();
        HashDestroy(&f.table16);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_StdInsertKey16(benchmark::State& state) {
    auto& f = Fixture();
    for (auto _ : state) {
        std::unordered_map<Key16, u32, Key16Hash> map;
        for (u32 i = 0; i < N; ++i) {
            // The key bytes come from the fixture, so both tables hold the same keys; copying them
            // into a Key16 is part of the timed work.
            Key16 k;
            std::memcpy(k.bytes, f.items16[i].key, 16);
            map.emplace(k, i);
        }
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        map = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_HashLookupKey16(benchmark::State& state) {
    auto& f = Fixture();
    f.Build16();
    const auto order = LookupOrder(N);
    for (auto _ : state) {
        u64 sum = 0;
        for (u32 i : order)
            sum += static_cast<Item16*>(HashFindKeyBytes(&f.table16, f.items16[i].key, 16))->value;
        benchmark::DoNotOptimize(sum);
    }
    HashDestroy(&f.table16);
    state.SetItemsProcessed(state.iterations() * N);
}

void BM_StdLookupKey16(benchmark::State& state) {
    auto& f = Fixture();
    std::unordered_map<Key16, u32, Key16Hash> map;
    for (u32 i = 0; i < N; ++i) {
        Key16 k;
        std::memcpy(k.bytes, f.items16[i].key, 16);
        map.emplace(k, i);
    }
    const auto order = LookupOrder(N);
    for (auto _ : state) {
        u64 sum = 0;
        for (u32 i : order) {
            Key16 k;
            std::memcpy(k.bytes, f.items16[i].key, 16);
            sum += map.find(k)->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * N);
}

const u32 QN = bench::SmokeOr<u32>(1'000, 100'000);

struct Job {
    u32 id = 0;
    CPriQNodeF node;
};

// Keys run from 0 to 142857 (999,999 / 7) in steps of a seventh. Draws can repeat, so equal
// priorities may occur.
std::vector<float> QueueKeys() {
    std::vector<float> keys(QN);
    std::mt19937 rng(5);
    for (auto& k : keys)
        k = float(rng() % 1'000'000) / 7.0f;
    return keys;
}

void BM_PriQPushPop(benchmark::State& state) {
    const auto keys = QueueKeys();
    std::vector<Job> jobs(QN);
    PriQF q;
    // Tells the queue where the node lies inside a Job; it must be set before the first insert.
    PriQSetIndex(&q, PRIQ_NODE_OFFSET(Job, node));
    for (auto _ : state) {
        for (u32 i = 0; i < QN; ++i) {
            // The key is written before the insert, since the queue places the job by it.
            jobs[i].node.m_key = keys[i];
            PriQInsert(&q, &jobs[i]);
        }
        float last = 0;
        // Draining the queue completely lets the same jobs be inserted again in the next
        // iteration.
        while (PriQCount(&q))
            last = static_cast<Job*>(PriQPop(&q))->node.m_key;
        benchmark::DoNotOptimize(last);
    }
    state.SetItemsProcessed(state.iterations() * QN);
}

void BM_StdPriQPushPop(benchmark::State& state) {
    const auto keys = QueueKeys();
    std::vector<Job> jobs(QN);
    using Entry = std::pair<float, Job*>;
    // std::greater turns the default largest-first order into smallest-first. Pairs with equal
    // keys are then ordered by the Job address.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> q;
    for (auto _ : state) {
        for (u32 i = 0; i < QN; ++i)
            q.emplace(keys[i], &jobs[i]);
        float last = 0;
        while (!q.empty()) {
            last = q.top().first;
            q.pop();
        }
        benchmark::DoNotOptimize(last);
    }
    state.SetItemsProcessed(state.iterations() * QN);
}

class BenchObj : public HandleObject {};

// Create, look up and close 1,000 handles while another keeps the pool.
void BM_HandleCreateLookupClose(benchmark::State& state) {
    auto* obj = new BenchObj;
    HandleRecord* keep = HandleCreate(obj, "HBench", HandleKey("bnch"));
    std::vector<HandleRecord*> handles(1000);
    for (auto _ : state) {
        for (auto& h : handles)
            h = HandleCreate(obj, "HBench", HandleKey("bnch"));
        for (auto* h : handles)
            benchmark::DoNotOptimize(HandleGetObject(h, HandleKey("bnch")));
        for (auto* h : handles)
            HandleClose(h);
    }
    HandleClose(keep);
    // One item is a handle's full cycle of create, lookup and close.
    state.SetItemsProcessed(state.iterations() * handles.size());
}

// Lookups of entries of arg entries, alternating with std::unordered_map, medians of five rounds
// of 4M lookups in a shuffled order. "ours_limit" uses the default bucket limit of 1,024 (the
// setting that a table keeps unless its owner raises it); "ours_sized" raises the limit to the
// entry count, as owners of large tables do.
void BM_HashLookupVsStd(benchmark::State& state) {
    u32 count = static_cast<u32>(state.range(0));
    auto& f = Fixture();
    auto order = LookupOrder(count);
    std::unordered_map<u32, u32> map;
    for (u32 i = 0; i < count; ++i) map.emplace(KeyOf(i), i);
    // Adds only the first count entries, where the fixture's own Build would add all N. So count
    // must not exceed N, which holds for the registered arguments.
    auto build = [&](u32 limit) {
        HashConstruct(&f.table);
        HashSetLimit(&f.table, limit);
        HashInitialize(&f.table, HASH_NODE_OFFSET(ItemU32, node), 8);
        for (u32 i = 0; i < count; ++i) HashAdd(&f.table, &f.items[i], HashWord(f.items[i].key));
    };
    // Default-limit buckets hold count / 1,024 entries: fewer lookups keep that run short.
    const u32 sizedLookups = bench::SmokeOr(1u << 12, 1u << 22);
    u32 lookups = sizedLookups;
    // Reads lookups by reference, so the same lambda serves both settings below. It repeats the
    // order until the total is reached: 4,194,304 lookups over 1,024 entries make 4,096 passes,
    // and a larger table may stop in the middle of one.
    auto ours = [&] {
        u64 sum = 0;
        for (u32 n = 0; n < lookups;)
            for (u32 i = 0; i < count && n < lookups; ++i, ++n)
                sum += static_cast<ItemU32*>(HashFindU32(&f.table, KeyOf(order[i])))->value;
        benchmark::DoNotOptimize(sum);
    };
    auto theirs = [&] {
        u64 sum = 0;
        for (u32 n = 0; n < lookups;)
            for (u32 i = 0; i < count && n < lookups; ++i, ++n) sum += map.find(KeyOf(order[i]))->second;
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : state) {
        // Buckets grow with count, so the lookups shrink with it to keep the work level: 1,024
        // entries get 4,194,304 lookups and 65,536 entries get 65,536. A million would get 4,294
        // and is raised to 16,384. The shift needs 64 bits, as 2^32 does not fit in a u32.
        lookups = bench::Smoke() ? sizedLookups
                                 : std::max(1u << 14, static_cast<u32>((u64{1} << 32) / count));
        build(HASH_DEFAULT_LIMIT);
        bench::Alternated limited = bench::Alternate(5, ours, theirs);
        HashDestroy(&f.table);
        // The measured seconds cover a whole run of lookups: 0.04 s over 4,194,304 is about 9.5 ns
        // each. These counters have to be written before lookups changes for the second half.
        state.counters["ours_limit_ns"] = limited.ours / lookups * 1e9;
        state.counters["std_ns"] = limited.theirs / lookups * 1e9;
        lookups = sizedLookups;
        // The maximum keeps a small table from getting a limit below the default.
        build(std::max<u32>(count, HASH_DEFAULT_LIMIT));
        bench::Alternated sized = bench::Alternate(5, ours, theirs);
        HashDestroy(&f.table);
        state.counters["ours_sized_ns"] = sized.ours / lookups * 1e9;
        state.counters["std_sized_ns"] = sized.theirs / lookups * 1e9;
        // These two are std time over ours, so above 1 means ours is faster, the reverse of the
        // ratios printed at the end.
        state.counters["x_std_limit"] = limited.theirs / limited.ours;
        state.counters["x_std_sized"] = sized.theirs / sized.ours;
    }
}
// A single iteration is enough because the body repeats and alternates its own rounds; further
// ones would only overwrite the counters.
BENCHMARK(BM_HashLookupVsStd)
    ->Arg(1024)
    ->Arg(bench::SmokeOr<u32>(4096, 65536))
    ->Arg(N)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// PrintRatios pairs runs by these names, so the part before the slash must be identical in both
// halves. Their time units must match too, because the stored times are in each run's own unit.
BENCHMARK(BM_HashInsertU32)->Name("HashInsertU32/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdInsertU32)->Name("HashInsertU32/std")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashLookupU32)->Name("HashLookupU32/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdLookupU32)->Name("HashLookupU32/std")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashLookupDefaultLimit)->Name("HashLookupU32DefaultLimit")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashInsertKey16)->Name("HashInsertKey16/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdInsertKey16)->Name("HashInsertKey16/std")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashLookupKey16)->Name("HashLookupKey16/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdLookupKey16)->Name("HashLookupKey16/std")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PriQPushPop)->Name("PriQPushPop/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdPriQPushPop)->Name("PriQPushPop/std")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandleCreateLookupClose)->Name("HandleCreateLookupClose")->Unit(benchmark::kMicrosecond);

// Console output as usual, plus the ours/std ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: a reporter of one's own does not get the library's choice.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    // Keeps plain measurements only, leaving out aggregates such as means and runs that ended in
    // an error. If a benchmark is repeated, the last repetition's time replaces the earlier ones.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                m_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Looks up the partner by swapping the five characters of "/ours" for "/std": times of 30 and
    // 40 print 0.75. If a command-line filter left the partner out, or its time is zero, nothing
    // is printed for that pair.
    void PrintRatios() const {
        for (const auto& [name, time] : m_times) {
            const auto cut = name.find("/ours");
            if (cut == std::string::npos)
                continue;
            std::string other = name;
            other.replace(cut, 5, "/std");
            auto it = m_times.find(other);
            if (it != m_times.end() && it->second > 0)
                std::printf("ratio %-28s %.2f\n", name.substr(0, cut).c_str(), time / it->second);
        }
    }

private:
    // Ordered by name, so the ratios come out alphabetically and not in the order of the runs.
    std::map<std::string, double> m_times;
};

}  // namespace

// Initialize takes the library's own flags out of argv, so whatever is left over is unknown and
// ends the program with 1. The ratios wait until all benchmarks have run, as both halves of a pair
// must have been reported.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
