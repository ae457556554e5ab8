// Item assignments and market lists at volume: 10,000 assignments started and expired through the
// agent engine's server-view queue against std::priority_queue over the same due times, and a
// publish of six lists plus 1,000 removals against std::vector swap-and-pop.
#include <benchmark/benchmark.h>

#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Item/ItemCliInternal.h"

namespace {

constexpr u32 ASSIGNMENTS = 10000;
// Item numbers run from 1 to twice this, so a list holds half of them and a removal can miss.
constexpr u32 LIST_ENTRIES = 500;
constexpr u32 REMOVALS = 1000;

// The agent and item contexts current, 10,000 complete records and the due times.
struct Setup {
    PropSet* set = nullptr;
    std::vector<u32> delays;
    std::vector<u32> removals;
    // The slots are registered before the set is created, and the set is made current before the
    // item context is fetched from it.
    Setup() {
        AgPropRegister();
        PropRegisterCreate(ITEM_CLI_SLOT, ItemCliContextCreate);
        PropRegisterDestroy(ITEM_CLI_SLOT, ItemCliContextDestroy);
        set = PropSetCreate(0);
        PropSetCurrent(set);
        ItemCliContext* c = ItemCliGetContext();
        // Ids start at 1, matching the i + 1 lookups of the assignment benchmark, which uses the
        // found item without a null check.
        for (u32 id = 1; id <= ASSIGNMENTS; ++id)
            ItemCliItemCreate(&c->m_items, id)->m_state |= ITEM_STATE_COMPLETE;
        // A fixed seed and one shared Setup give both sides of each comparison the same delays and
        // removals.
        std::mt19937 rng(7);
        // The upper bound equals the 60,000 by which the benchmarks advance time, so one step
        // reaches the latest due time.
        std::uniform_int_distribution<u32> delay(1, 60000);
        for (u32 i = 0; i < ASSIGNMENTS; ++i) delays.push_back(delay(rng));
        std::uniform_int_distribution<u32> item(1, LIST_ENTRIES * 2);
        for (u32 i = 0; i < REMOVALS; ++i) removals.push_back(item(rng));
    }
    ~Setup() {
        PropSetDestroy(set);
        PropSetCurrent(nullptr);
    }
};

Setup& S() {
    // Built on the first call and then shared, so market and assignment benchmarks work on the
    // same context.
    static Setup s;
    return s;
}

void BM_AssignmentsThroughTheServerQueue(benchmark::State& state) {
    Setup& s = S();
    ItemCliContext* c = ItemCliGetContext();
    AgTimer* clock = &AgGetView(AG_SERVER)->timer;
    for (auto _ : state) {
        for (u32 i = 0; i < ASSIGNMENTS; ++i) {
            ItemClient::CItem* item = ItemCliItemFind(c, i + 1);
            item->m_state |= ITEM_STATE_ASSIGNED;
            ItemCliAssignStart(c, s.delays[i], i, item);
        }
        AgTimerAdvance(clock, 60000);
        // An assignment left in the table would carry over into the next round and change its
        // work, so the run is marked as failed.
        if (HashCount(&c->m_timers.m_hash) != 0) state.SkipWithError("assignments left running");
    }
    state.SetItemsProcessed(state.iterations() * ASSIGNMENTS);
}
BENCHMARK(BM_AssignmentsThroughTheServerQueue)->Unit(benchmark::kMillisecond);

void BM_AssignmentsStdPriorityQueue(benchmark::State& state) {
    Setup& s = S();
    u32 now = 0;
    for (auto _ : state) {
        using Due = std::pair<u32, u32>;  // due, item
        // std::greater turns the default max-heap into a min-heap: the earliest due time comes out
        // first, and equal times come out by lower item number.
        std::priority_queue<Due, std::vector<Due>, std::greater<Due>> queue;
        for (u32 i = 0; i < ASSIGNMENTS; ++i) queue.push({now + s.delays[i], i + 1});
        // Summing the popped items and handing the sum to DoNotOptimize keeps the compiler from
        // removing the pops.
        u64 sum = 0;
        while (!queue.empty()) {
            sum += queue.top().second;
            queue.pop();
        }
        now += 60000;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * ASSIGNMENTS);
}
BENCHMARK(BM_AssignmentsStdPriorityQueue)->Unit(benchmark::kMillisecond);

void BM_MarketPublishAndRemovals(benchmark::State& state) {
    Setup& s = S();
    ItemCliMarket* market = &ItemCliGetContext()->m_market;
    for (auto _ : state) {
        for (u32 list = 0; list < ITEM_MARKET_LISTS; ++list) {
            // Since 7 and 1,000 share no factor, the 500 entries of a list are distinct items:
            // list 0 gets 1, 8, 15 and so on, wrapping to 2 at i = 143, and list 1 is shifted by
            // one.
            for (u32 i = 0; i < LIST_ENTRIES; ++i)
                ItemCliMarketAddEntry(market, (i * 7 + list) % (2 * LIST_ENTRIES) + 1, i, 0, 0);
            // Adding an entry names no list; the entries added since the last publish get theirs
            // here, so each batch must be published before the next is begun.
            ItemCliMarketPublish(market, list, list);
        }
        for (u32 item : s.removals) ItemCliMarketRemoveItem(market, item);
        benchmark::DoNotOptimize(market->m_lists[0]->m_entries.Count());
    }
    // Items are the removals alone, although the timed loop also contains the publishes; the
    // std::vector version counts the same way.
    state.SetItemsProcessed(state.iterations() * REMOVALS);
}
BENCHMARK(BM_MarketPublishAndRemovals)->Unit(benchmark::kMicrosecond);

void BM_MarketStdVectorSwapAndPop(benchmark::State& state) {
    Setup& s = S();
    std::vector<ItemCliMarketEntry> lists[ITEM_MARKET_LISTS];
    for (auto _ : state) {
        for (u32 list = 0; list < ITEM_MARKET_LISTS; ++list) {
            std::vector<ItemCliMarketEntry> staging;
            for (u32 i = 0; i < LIST_ENTRIES; ++i)
                staging.push_back({(i * 7 + list) % (2 * LIST_ENTRIES) + 1, i, 0, 0});
            // Replaces what the last round's removals left, so each round starts from full lists.
            lists[list] = std::move(staging);
        }
        for (u32 item : s.removals)
            for (std::vector<ItemCliMarketEntry>& l : lists)
                for (size_t i = 0; i < l.size(); ++i)
                    if (l[i].m_item == item) {
                        // Overwriting with the last entry avoids shifting the tail but gives up
                        // the order. Stopping at the first match is enough because a list holds an
                        // item at most once; an absent item costs a full scan.
                        l[i] = l.back();
                        l.pop_back();
                        break;
                    }
        benchmark::DoNotOptimize(lists[0].size());
    }
    state.SetItemsProcessed(state.iterations() * REMOVALS);
}
BENCHMARK(BM_MarketStdVectorSwapAndPop)->Unit(benchmark::kMicrosecond);

}  // namespace
