// The mission module's per-frame and per-message work against the 16.7 ms frame: the advance of 32
// progress entries (nanoseconds), the match notice over 4,096 tournaments with team entries, and
// 10,000 lookups of observable games beside std::unordered_map.
#include <benchmark/benchmark.h>

#include <bit>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "bench/BenchRecvEntry.h"

namespace {

const MsgRecvEntry* Entry(u32 code) {
    return BenchRecvEntry(MsCliRecvTable, code);
}

// Hands a decoded message (the code word, then one word per field) to its handler.
void Handle(std::vector<u32> words) {
    // The list is taken by value, so growing it leaves the caller's vector alone;
    // BM_MsCliUpdateMatchNotice4096 passes a named one.
    words.resize(words.size() + 128);  // room of the text fields, empty
    const MsgRecvEntry* e = Entry(words[0]);
    e->handler(e, nullptr, words.data());
}

// Both modules' context callbacks are registered before the property set is created, and the set
// is made current before a message reaches a handler.
struct Setup {
    PropSet* set = nullptr;
    Setup() {
        PropRegisterCreate(MS_CLI_SLOT, MsCliContextCreate);
        PropRegisterDestroy(MS_CLI_SLOT, MsCliContextDestroy);
        PropRegisterCreate(PARTY_CLI_SLOT, PartyCliContextCreate);
        PropRegisterDestroy(PARTY_CLI_SLOT, PartyCliContextDestroy);
        set = PropSetCreate(0);
        PropSetCurrent(set);
    }
    ~Setup() { PropSetDestroy(set); }
};

// The set is built on the first call and then shared by the benchmarks that use it, so each of
// them calls MsCliResetInstance before it sends its own messages.
Setup& Context() {
    static Setup s;
    return s;
}

void BM_MsCliProgressAdvance32(benchmark::State& state) {
    Context();
    MsCliResetInstance(MsCliGetContext());
    // Odd entries get 0.01 and even ones -0.01. The floats travel as their bit patterns because a
    // message is an array of u32; a plain conversion would turn 0.5 into 0.
    for (u32 i = 0; i < MS_PROGRESS_COUNT; ++i)
        Handle({414, i, 0, 0, 0, std::bit_cast<u32>(i % 2 ? 0.01f : -0.01f), std::bit_cast<u32>(0.5f), 0, 0});
    float seconds = 0.0167f;
    for (auto _ : state) {
        MsCliProgressAdvance(seconds);
        seconds = -seconds;  // back and forth, so the fractions stay inside
    }
    MsCliProgressRecord r;
    MsCliGetProgress(3, &r);
    benchmark::DoNotOptimize(r.fraction);
    state.SetItemsProcessed(i64(state.iterations()) * MS_PROGRESS_COUNT);
}
BENCHMARK(BM_MsCliProgressAdvance32);

// 4,096 tournaments, each with a team entry, in a map of type 4; the soonest one sits last.
void BM_MsCliUpdateMatchNotice4096(benchmark::State& state) {
    Context();
    MsCliContext* c = MsCliGetContext();
    MsCliResetInstance(c);
    // Takes the first map of type 4 and stops; if none has that type, mapId stays as the reset
    // left it.
    for (u32 id = 0; id < MS_MAP_COUNT; ++id)
        if (ConstMissionGet(id)->mapType == 4) {
            c->mapId = id;
            break;
        }
    // Word 8 falls as the index rises, from 100000 for the first tournament to 95905 for number
    // 4,095, so the smallest value comes last and a search can't settle on an early one. The 376
    // for an index follows its 372.
    for (u32 i = 0; i < MS_TOURNAMENT_LIMIT; ++i) {
        std::vector<u32> m(24, 0);
        m[0] = 372;
        m[1] = i;
        m[2] = 1;
        m[8] = 100000 - i;
        m[23] = 2;
        Handle(m);
        Handle({376, i, 1, 1});
    }
    for (auto _ : state) {
        MsCliUpdateMatchNotice();
        // Runs inside the timed loop, so releasing the scratch text is part of the measured cost.
        TextReleaseScratch();
    }
    benchmark::DoNotOptimize(c->tournaments.flags);
    // Without a shown notice the loop would have timed some early exit and not the full pass, so
    // the result is turned into an error.
    if (!(c->tournaments.flags & MS_TOURNAMENT_NOTICE_SHOWN)) state.SkipWithError("no notice");
    state.SetItemsProcessed(i64(state.iterations()) * MS_TOURNAMENT_LIMIT);
}
BENCHMARK(BM_MsCliUpdateMatchNotice4096)->Unit(benchmark::kMicrosecond);

constexpr u32 GAMES = 4096;
constexpr u32 LOOKUPS = 10000;

// A linear congruential sequence modulo 2^32. The increment is odd and the multiplier less one is
// a multiple of 4, so no value returns before all 2^32 have come up and the 4,096 keys are
// distinct.
std::vector<u32> GameKeys() {
    std::vector<u32> keys;
    u32 k = 0x9E3779B9u;
    for (u32 i = 0; i < GAMES; ++i) keys.push_back(k = k * 1664525u + 1013904223u);
    return keys;
}

void BM_MsCliFindObservableGame10000(benchmark::State& state) {
    Context();
    MsCliResetInstance(MsCliGetContext());
    const std::vector<u32> keys = GameKeys();
    for (u32 k : keys) Handle({411, k, 1, 2, 3, 4, 5, 0});
    Handle({412});
    u32 found = 0;
    for (auto _ : state) {
        // 7 shares no factor with 4,096, so the probes visit every key before one repeats, though
        // not in order of insertion: i = 585 gives 4095, i = 586 gives 6. Each probe is a key that
        // was sent.
        for (u32 i = 0; i < LOOKUPS; ++i) found += MsCliFindObservableGame(keys[(i * 7) % GAMES]) != nullptr;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(i64(state.iterations()) * LOOKUPS);
}
BENCHMARK(BM_MsCliFindObservableGame10000)->Unit(benchmark::kMicrosecond);

void BM_StdUnorderedMapFind10000(benchmark::State& state) {
    const std::vector<u32> keys = GameKeys();
    std::unordered_map<u32, MsCliObservableGame> games;
    // Same keys, same values and same probe order as the module's benchmark, so only the lookup
    // differs.
    for (u32 k : keys) games[k] = MsCliObservableGame{k, 1, 2, {3, 4, 5}, 0, {}};
    u32 found = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < LOOKUPS; ++i) found += games.find(keys[(i * 7) % GAMES]) != games.end();
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(i64(state.iterations()) * LOOKUPS);
}
BENCHMARK(BM_StdUnorderedMapFind10000)->Unit(benchmark::kMicrosecond);

}  // namespace
