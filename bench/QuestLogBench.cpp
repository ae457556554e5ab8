// Opening the quest log builds the whole log once: 300 quests in 40 groups and 50 objectives, each
// quest's row placed into its group by flag and shown name, each group into the list by rank and title.
// Beside it std::stable_sort of the same 300 keys with the same ordering. Then 1,000 lookups of the
// groups' open states against std::unordered_map<std::u16string, u32> of the same titles. Goal: the
// opening well below a 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/BenchStringFile.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliInternal.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Info/QuestLog.h"
#include "Text/TextApi.h"
#include "Text/TextCache.h"
#include "Tools/ContentKit/KitStringFile.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 QUESTS = 300, GROUPS = 40, OBJECTIVES = 50, LOOKUPS = 1000;
constexpr u32 GROUP_TEXT = 5000, NAME_TEXT = 6000;  // text ids of the group texts and quest names
constexpr u32 STRINGS = 8192;

std::u16string Text(char16_t letter, u32 n) {
    std::u16string s(1, letter);
    for (char c : std::to_string(n)) s.push_back(char16_t(c));
    return s;
}

void SetUpTexts() {
    std::map<u32, std::vector<u8>> records;
    for (u32 g = 0; g < GROUPS; ++g) records[GROUP_TEXT + g] = TextRecord(Text(u'G', g));
    for (u32 q = 0; q < QUESTS; ++q) records[NAME_TEXT + q] = TextRecord(Text(u'Q', (q * 7919) % QUESTS));
    // The texts decode from one string file in memory: group texts "G<n>", names "Q<n>".
    BenchUseStringFile(StringFile(STRINGS, records));
    TextSetFileSource([](u32) {}, STRINGS);
    const char16_t* names[] = {u"s0"};
    TextSetLanguageFiles(0, 1, names);
}

// Quest q: group q % 40, every fifth group of rank 2, every seventh quest sorted first.
u32 FlagsOf(u32 q) {
    return ((q % GROUPS) % 5 == 0 ? u32(QUEST_FLAG_GROUP_2) : 0u) | (q % 7 == 0 ? u32(QUEST_FLAG_FIRST) : 0u);
}

void FillLog(CharCliContext* c) {
    for (u32 q = 0; q < QUESTS; ++q) {
        CharCliQuest& quest = CharInsertAt(c->m_quests, c->m_quests.Count());
        quest.id = q + 1;
        quest.flags = FlagsOf(q);
        quest.name.Set(TextMake(GROUP_TEXT + q % GROUPS));
        quest.description.Set(TextMake(NAME_TEXT + q));
    }
    for (u32 o = 0; o < OBJECTIVES; ++o) {
        CharCliTextRecord& r = CharInsertAt(c->m_textRecords, c->m_textRecords.Count());
        r.id = o + 1;
        r.flags = o & 1;
        r.text.Set(TextMake(NAME_TEXT + o));
    }
}

u32 Rows(u32 window) {
    const u32 view = FrameGetChild(window, QUEST_LOG_LIST_VIEW);
    u32 rows = 0;
    const u32 list = FrameGetChild(CtlViewGetContent(view), 0);
    for (u32 g = FrameGetRelative(list, FRAME_REL_FIRST_CREATED, 0); g; g = FrameGetRelative(list, FRAME_REL_NEXT_CREATED, g)) {
        const u32 r = FrameGetChild(g, QUEST_GROUP_ROWS);
        for (u32 c = FrameGetRelative(r, FRAME_REL_FIRST_CREATED, 0); c; c = FrameGetRelative(r, FRAME_REL_NEXT_CREATED, c)) ++rows;
    }
    return rows;
}

void BM_QuestLogOpen300Quests40Groups50Objectives(benchmark::State& state) {
    CharCliRegisterSlot();
    AgPropRegister();
    FrameBenchScope scope;
    // A set of the bench's own, with the character module's context, that may touch the device.
    PropSet* set = PropSetCreate(PROP_FLAG_INTERACTIVE);
    {
        CPropScope props(set);
        SetUpTexts();
        FillLog(CharCliGetContext());
        u32 rows = 0;
        for (auto _ : state) {
            const u32 window = FrameCreate(0, 0, 77, QuestLogProc, 0, nullptr);
            const float pos[2] = {0, 0}, size[2] = {400, 600};
            FrameSetRect(window, pos, size);
            FrameLayoutPass();
            state.PauseTiming();
            rows = Rows(window);
            FrameDestroy(window);
            state.ResumeTiming();
        }
        state.counters["rows"] = rows;
        state.counters["budget_ms"] = 16.7;
    }
    PropSetDestroy(set);
}
BENCHMARK(BM_QuestLogOpen300Quests40Groups50Objectives)->Unit(benchmark::kMillisecond);

// The same 300 keys in the same order: group rank, group title, the sort flag, then the name.
struct Key {
    u32 rank;
    std::u16string title;
    u32 first;
    std::u16string name;
};
void BM_StableSortOf300Keys(benchmark::State& state) {
    std::vector<Key> keys;
    for (u32 q = 0; q < QUESTS; ++q)
        keys.push_back({FlagsOf(q) & QUEST_FLAG_GROUP_2 ? 2u : 3u, Text(u'G', q % GROUPS), (FlagsOf(q) & QUEST_FLAG_FIRST) ? 1u : 0u,
                        Text(u'Q', (q * 7919) % QUESTS)});
    for (auto _ : state) {
        std::vector<Key> sorted = keys;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Key& a, const Key& b) {
            if (a.rank != b.rank) return a.rank < b.rank;
            if (a.title != b.title) return a.title < b.title;
            if (a.first != b.first) return a.first > b.first;
            return a.name < b.name;
        });
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_StableSortOf300Keys)->Unit(benchmark::kMicrosecond);

std::vector<std::u16string> Titles() {
    std::vector<std::u16string> titles;
    for (u32 g = 0; g < GROUPS; ++g) titles.push_back(u"\x0101" + Text(u'T', g));
    return titles;
}

void BM_GroupStates1000Lookups(benchmark::State& state) {
    const std::vector<std::u16string> titles = Titles();
    for (const std::u16string& t : titles) QuestEntryGroupStateSet(t.c_str(), 1);
    u32 open = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < LOOKUPS; ++i) open += QuestEntryGroupStateGet(titles[i % GROUPS].c_str());
    }
    benchmark::DoNotOptimize(open);
}
BENCHMARK(BM_GroupStates1000Lookups)->Unit(benchmark::kMicrosecond);

void BM_UnorderedMap1000Lookups(benchmark::State& state) {
    const std::vector<std::u16string> titles = Titles();
    std::unordered_map<std::u16string, u32> states;
    for (const std::u16string& t : titles) states[t] = 1;
    u32 open = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < LOOKUPS; ++i) open += states.find(titles[i % GROUPS])->second;
    }
    benchmark::DoNotOptimize(open);
}
BENCHMARK(BM_UnorderedMap1000Lookups)->Unit(benchmark::kMicrosecond);

}  // namespace
