// The icon cache's lookups, hits and misses with eviction, against std::unordered_map plus std::list
// doing the same least-recently-used job. Textures are left out: both sides cache a null handle.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <list>
#include <unordered_map>

#include "Ui/Controls/UiCtl.h"

namespace {

constexpr u32 CAPACITY = UI_ICON_ITEM_CAPACITY;

class BareCache final : public UiIconCache {
public:
    BareCache() : UiIconCache(CAPACITY) {}
    HandleRecord* CreateTexture(u32) override { return nullptr; }
};

class StdLru {
public:
    HandleRecord* Get(u32 key) {
        auto it = m_map.find(key);
        if (it != m_map.end()) {
            m_order.splice(m_order.end(), m_order, it->second);
            return nullptr;
        }
        m_order.push_back(key);
        m_map.emplace(key, std::prev(m_order.end()));
        if (m_map.size() > CAPACITY) {
            m_map.erase(m_order.front());
            m_order.pop_front();
        }
        return nullptr;
    }

private:
    std::list<u32> m_order;
    std::unordered_map<u32, std::list<u32>::iterator> m_map;
};

u32 Rounds() {
    return std::getenv("QZ_BENCH_SMOKE") ? 1 : 1000;
}

// Hits: cycling over keys that all fit.
template <class Cache>
void Hits(benchmark::State& state) {
    Cache cache;
    for (u32 k = 1; k <= CAPACITY; ++k) cache.Get(k);
    u32 key = 1;
    for (auto _ : state) {
        for (u32 r = 0; r < Rounds(); ++r) {
            benchmark::DoNotOptimize(cache.Get(key));
            key = key == CAPACITY ? 1 : key + 1;
        }
    }
}
// Misses: a cycle one longer than the capacity evicts on every lookup.
template <class Cache>
void Misses(benchmark::State& state) {
    Cache cache;
    u32 key = 1;
    for (auto _ : state) {
        for (u32 r = 0; r < Rounds(); ++r) {
            benchmark::DoNotOptimize(cache.Get(key));
            key = key == CAPACITY + 1 ? 1 : key + 1;
        }
    }
}

void BM_UiIconCacheHits(benchmark::State& s) { Hits<BareCache>(s); }
void BM_StdLruHits(benchmark::State& s) { Hits<StdLru>(s); }
void BM_UiIconCacheMisses(benchmark::State& s) { Misses<BareCache>(s); }
void BM_StdLruMisses(benchmark::State& s) { Misses<StdLru>(s); }
BENCHMARK(BM_UiIconCacheHits);
BENCHMARK(BM_StdLruHits);
BENCHMARK(BM_UiIconCacheMisses);
BENCHMARK(BM_StdLruMisses);

}  // namespace
