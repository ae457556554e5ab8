// The item-name builder on every item change and tooltip: one build of an item with 64 modifiers in
// markup mode against the floor of 64 bare TextMakeArgs lines and the same 64 lines formatted with
// libfmt; the allocator calls of a warm build; and a 300-item inventory sync (355 then 319 for each
// item) against the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Client/Item/ItemCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "bench/BenchRecvEntry.h"

#ifdef QZ_HAVE_FMT
#include <fmt/format.h>
#endif

namespace {

constexpr u32 MODIFIERS = 64;
constexpr u32 ITEMS = 300;

std::atomic<u64> g_allocs{0};
bool CountAlloc(u32) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return false;
}
constexpr MemTestHooks COUNTING = {CountAlloc, nullptr, nullptr};

// Modifier lines of the common shapes: +value, +percent, qualified lines and group ends.
std::vector<u32> Modifiers() {
    static const u32 kinds[] = {528, 541, 547, 557, 564, 535, 537, 574, 550, 559, 527, 563};
    std::vector<u32> mods;
    for (u32 i = 0; i < MODIFIERS; ++i) {
        const u32 kind = kinds[i % std::size(kinds)];
        mods.push_back((kind << 20) | ((i % 50) << 8) | (i + 1) | ((i % 2) ? (1u << 19) : 0));
    }
    return mods;
}

struct Names {
    PropSet* set = nullptr;
    std::vector<TextWord> name;
    std::vector<u32> mods = Modifiers();
    Names() {
        AgPropRegister();  // the item context registers its agent type
        PropRegisterCreate(ITEM_CLI_SLOT, ItemCliContextCreate);
        PropRegisterDestroy(ITEM_CLI_SLOT, ItemCliContextDestroy);
        set = PropSetCreate(0);
        PropSetCurrent(set);
        const TextWord* coded = TextMakeArgs(8u, 7u, u"Lantern Blade", 0u);
        name.assign(coded, coded + TextGetLength(coded));
        TextReleaseScratch();
    }
    ~Names() { PropSetDestroy(set); }
};

Names& Data() {
    static Names names;
    return names;
}

void BuildOnce(CItemNameBuilder* b, const Names& d) {
    const TextWord *name = nullptr, *singular = nullptr, *description = nullptr;
    ItemNameBuild(b, d.name.data(), 3, 2, 0, 0xFF, 0x20000, 100, 0, MODIFIERS, d.mods.data(), &name,
                  &singular, &description);
    benchmark::DoNotOptimize(description);
}

void BM_ItemNameBuild64Markup(benchmark::State& state) {
    Names& d = Data();
    CItemNameBuilder* b = &ItemCliGetContext()->m_names;
    BuildOnce(b, d);
    TextReleaseScratch();
    for (auto _ : state) {
        BuildOnce(b, d);
        TextReleaseScratch();
    }
    // A warm build: the builder's buffers keep their room, so only the thread's text scratch may ask
    // the allocator for more.
    const u32 capacity = b->m_sections[1].Capacity() + b->m_line.Capacity() + b->m_qualifier.Capacity();
    g_allocs = 0;
    MemTestSetHooks(&COUNTING);
    BuildOnce(b, d);
    MemTestSetHooks(nullptr);
    TextReleaseScratch();
    state.counters["allocs_per_build"] = double(g_allocs.load());
    state.counters["builder_growth"] =
        double(b->m_sections[1].Capacity() + b->m_line.Capacity() + b->m_qualifier.Capacity() - capacity);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("64 modifiers, markup; frame 16.7 ms");
}
BENCHMARK(BM_ItemNameBuild64Markup)->Unit(benchmark::kMicrosecond);

// The floor: 64 lines of the same shape made by the text API alone, neither joined nor wrapped.
void BM_ItemNameFloorTextMakeArgs64(benchmark::State& state) {
    Data();
    for (auto _ : state) {
        for (u32 i = 0; i < MODIFIERS; ++i)
            benchmark::DoNotOptimize(
                TextMakeArgs(2436u, TEXT_ARG_CODED1, TextMake(2372), TEXT_ARG_NUM1, i, 0u));
        TextReleaseScratch();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ItemNameFloorTextMakeArgs64)->Unit(benchmark::kMicrosecond);

#ifdef QZ_HAVE_FMT
// The same 64 lines as formatted text: "label: +value", one line each.
void BM_ItemNameLibfmt64(benchmark::State& state) {
    fmt::memory_buffer out;
    for (auto _ : state) {
        out.clear();
        for (u32 i = 0; i < MODIFIERS; ++i) fmt::format_to(std::back_inserter(out), "{}: +{}\n", "Armor", i);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ItemNameLibfmt64)->Unit(benchmark::kMicrosecond);
#endif

// ---- Inventory sync ------------------------------------------------------------------------------------
const MsgRecvEntry* Entry(u32 code) {
    return BenchRecvEntry(ItemCliRecvTable, code);
}

void Handle(u32 code, std::initializer_list<u32> words) {
    const MsgRecvEntry* e = Entry(code);
    std::vector<u32> m(words);
    e->handler(e, nullptr, m.data());
}

void BM_ItemInventorySync300(benchmark::State& state) {
    Names& d = Data();
    const MsgRecvEntry* e355 = Entry(355);
    const MsgRecvEntry* e319 = Entry(319);
    // 355 structures: nine base fields, key, quantity, name (64 characters), count, 64 modifiers.
    std::vector<std::vector<u8>> items;
    for (u32 i = 0; i < ITEMS; ++i) {
        std::vector<u8> m(4 * 12 + 128 + 4 + 4 * MODIFIERS, 0);
        const u32 head[] = {355, 1000 + i, 0x100 + i, 2, 1, 0x22, 0, 0, 0x20000, 50, 7, 1};
        std::memcpy(m.data(), head, sizeof head);
        std::memcpy(m.data() + 48, d.name.data(), 2 * d.name.size());
        const u32 count = MODIFIERS;
        std::memcpy(m.data() + 176, &count, 4);
        std::memcpy(m.data() + 180, d.mods.data(), 4 * MODIFIERS);
        items.push_back(std::move(m));
    }
    const auto fresh = [] {
        ItemCliContextReset(ItemCliGetContext());
        Handle(325, {325, 1, 0});
        for (u32 bag = 0; bag < 5; ++bag) Handle(320, {320, 1, 1, bag, 10 + bag, 60, 0});
        TextReleaseScratch();
    };
    for (auto _ : state) {
        state.PauseTiming();
        fresh();
        state.ResumeTiming();
        for (u32 i = 0; i < ITEMS; ++i) {
            e355->handler(e355, nullptr, items[i].data());
            const u32 place[] = {319, 1, 1000 + i, 10 + i / 60, i % 60};
            e319->handler(e319, nullptr, place);
        }
        TextReleaseScratch();
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
    state.SetLabel("300 items of 64 modifiers; frame 16.7 ms");
}
BENCHMARK(BM_ItemInventorySync300)->Unit(benchmark::kMillisecond);

}  // namespace
