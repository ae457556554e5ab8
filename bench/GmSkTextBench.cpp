// The skill descriptions of the whole table: all 3,410 skills at each rank 0..15 (54,560 coded strings,
// each with its three value texts, type line and attribute line) against as many snprintf calls
// formatting the same numbers into a narrow buffer, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Base/rtl/Prop.h"
#include "Game/GmSkText.h"
#include "Text/ConstSkill.h"
#include "Text/TextApi.h"
#include "bench/BenchSmoke.h"

namespace {

constexpr u32 RANKS = 16;
// The smoke run walks a slice of the table.
u32 Skills() {
    return bench::SmokeOr(200u, CONST_SKILL_COUNT);
}

void BM_SkDescribeAllSkillsAtEveryRank(benchmark::State& state) {
    PropSet* set = PropSetCreate(0);
    CPropScope scope(set);
    const u32 skills = Skills();
    u64 words = 0;
    for (auto _ : state) {
        for (u32 id = 0; id < skills; ++id) {
            for (u32 rank = 0; rank < RANKS; ++rank) {
                const char16_t* text = GmSkDescribeSkillRange(id, rank, rank, rank & 1);
                words += TextGetLength(text);
                // A window keeps one description a frame; the scratch goes with the frame step.
                TextReleaseScratch();
            }
        }
    }
    benchmark::DoNotOptimize(words);
    state.SetItemsProcessed(static_cast<i64>(state.iterations() * skills * RANKS));
    state.counters["strings"] = static_cast<double>(skills * RANKS);
    PropSetDestroy(set);
}
BENCHMARK(BM_SkDescribeAllSkillsAtEveryRank)->Unit(benchmark::kMillisecond);

// The plain alternative: the same values printed with the C library into a fixed buffer.
void BM_SnprintfAsManyDescriptions(benchmark::State& state) {
    char line[256];
    const u32 skills = Skills();
    u64 chars = 0;
    for (auto _ : state) {
        for (u32 id = 0; id < skills; ++id) {
            const ConstSkill* s = ConstSkillGet(id);
            for (u32 rank = 0; rank < RANKS; ++rank) {
                const int n = std::snprintf(
                    line, sizeof line, "%u %u: %u, %u, %u (%u %u)", s->type, s->descTextId,
                    ConstSkillScaleValue(rank, s->scale1At0, s->scale1At15),
                    ConstSkillScaleValue(rank, s->scale2At0, s->scale2At15),
                    ConstSkillScaleValue(rank, s->scale3At0, s->scale3At15), u32{s->attribute}, u32{s->title});
                chars += static_cast<u64>(n);
            }
        }
    }
    benchmark::DoNotOptimize(chars);
    state.SetItemsProcessed(static_cast<i64>(state.iterations() * skills * RANKS));
    state.counters["strings"] = static_cast<double>(skills * RANKS);
}
BENCHMARK(BM_SnprintfAsManyDescriptions)->Unit(benchmark::kMillisecond);

}  // namespace
