// The creation doll's file-readiness checks: 10,000 checks over 1,000 file ids through the program's
// hash table, against the same records in a std::unordered_map with the same ids in the same order;
// and the doll's per-frame retry with every creation slot waiting for its files.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "Client/Item/ItemCliApi.h"
#include "Engine/Frame/FrInternal.h"
#include "Text/TextApi.h"
#include "Ui/CharCreate/CharCreate.h"
#include "bench/FrameBenchScope.h"

namespace {

constexpr u32 FILES = 1000;
constexpr u32 CHECKS = 10000;
constexpr u32 FIRST_FILE = 50000;

// Every file is in the archive with data; handles are stand-ins that nothing dereferences.
HandleRecord* OpenAny(u32 id) {
    return reinterpret_cast<HandleRecord*>(static_cast<uptr>(id) << 4);
}
bool g_missing = false;  // the retry: no file has arrived
HandleRecord* OpenMaybe(u32 id) {
    return g_missing ? nullptr : OpenAny(id);
}
ItemCliItemInfo g_info[CR_SLOTS];
const ItemCliItemInfo* InfoOf(u32 item) {
    return item >= 1 && item <= CR_SLOTS ? &g_info[item - 1] : nullptr;
}
const CrFileServices kBenchServices = {
    [](u32) {},
    OpenMaybe,
    [](HandleRecord*) { return 64u; },
    [](HandleRecord*) {},
    InfoOf,
    [](u32, u32** files, u32* count) {
        *files = nullptr;
        *count = 0;
    },
    [] { return false; },
    [](bool) {},
};

// The creation state's neighbours: nothing is sent; equipment slot e holds item e + 1.
const CrServices kBenchState = {
    [](u32, u32) {},
    [](u32, u32) {},
    [](const char16_t*, u32, u32) {},
    [] { return 0u; },
    [] { return 0u; },
    [](u32 item) { return InfoOf(item) != nullptr; },
    [](u32 item) { return item - 1; },
    [](u32 equip) { return equip + 1; },
    [](u32, u32, u32) { return 4u; },
};

// The same ids in the same order for both tables: each id ten times, strided so that neighbours differ.
std::vector<u32> CheckOrder() {
    std::vector<u32> ids(CHECKS);
    for (u32 i = 0; i < CHECKS; ++i) ids[i] = FIRST_FILE + (i * 7919u) % FILES;
    return ids;
}

void BM_FileReadyProgramTable(benchmark::State& state) {
    CrSetFileServicesForTest(&kBenchServices);
    g_missing = false;
    CrFileTableFree();
    const std::vector<u32> ids = CheckOrder();
    for (u32 id : ids) CrFileReady(id, true);
    for (auto _ : state) {
        u32 ready = 0;
        for (u32 id : ids) ready += CrFileReady(id, true);
        benchmark::DoNotOptimize(ready);
    }
    if (CrFileTableCount() != FILES) state.SkipWithError("the table does not hold every file once");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * CHECKS);
    CrFileTableFree();
    CrSetFileServicesForTest(nullptr);
}
BENCHMARK(BM_FileReadyProgramTable)->Unit(benchmark::kMicrosecond);

// The same record and the same steps, in the standard library's map.
struct StdRecord {
    HandleRecord* file;
    bool ready;
};
bool StdFileReady(std::unordered_map<u32, StdRecord>& table, u32 id, bool close) {
    auto it = table.find(id);
    if (it == table.end()) {
        kBenchServices.request(id);
        it = table.emplace(id, StdRecord{nullptr, false}).first;
    }
    StdRecord& r = it->second;
    if (r.ready) return true;
    if (!r.file) r.file = kBenchServices.open(id);
    if (!r.file || kBenchServices.size(r.file) == 0) return false;
    r.ready = true;
    if (close) {
        kBenchServices.close(r.file);
        r.file = nullptr;
    }
    return true;
}

void BM_FileReadyUnorderedMap(benchmark::State& state) {
    g_missing = false;
    std::unordered_map<u32, StdRecord> table;
    const std::vector<u32> ids = CheckOrder();
    for (u32 id : ids) StdFileReady(table, id, true);
    for (auto _ : state) {
        u32 ready = 0;
        for (u32 id : ids) ready += StdFileReady(table, id, true);
        benchmark::DoNotOptimize(ready);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * CHECKS);
}
BENCHMARK(BM_FileReadyUnorderedMap)->Unit(benchmark::kMicrosecond);

// One drawn frame of the doll with an item in every creation slot and none of their files arrived:
// the seven slots that dress the figure wait and are checked again.
void BM_DollRetryWaitingSlots(benchmark::State& state) {
    FrameBenchScope scope;
    TextSetFileSource([](u32) {}, 1024);
    CrSetFileServicesForTest(&kBenchServices);
    CrFileTableFree();
    g_missing = true;
    static CrContext c;
    c = {};
    c.chapter = 3;
    c.group = 2;
    c.profession = 1;
    c.step = CR_STEP_BODY;
    c.pendingProfession = CR_PROFESSION_NONE;
    // Equipment slot e holds item e + 1, whose model file is missing.
    for (u32 e = 0; e < CR_SLOTS; ++e) {
        g_info[e] = {};
        g_info[e].m_fileId = FIRST_FILE + e;
    }
    CrSetServicesForTest(&kBenchState);
    const u32 doll = FrameCreate(0, 0, 4, CrAppearanceDollProc, reinterpret_cast<uptr>(&c), nullptr);
    if (CrDollWaiting(doll) != 0x7F) state.SkipWithError("not every dressing slot waits");
    const float dt = 1.0f / 60;
    for (auto _ : state) FrameBroadcastDeliver(FRAME_MSG_DRAW_BEGIN, reinterpret_cast<uptr>(&dt), 0);
    if (CrDollWaiting(doll) != 0x7F) state.SkipWithError("a slot stopped waiting");
    FrameDestroy(doll);
    CrFileTableFree();
    CrSetFileServicesForTest(nullptr);
    CrSetServicesForTest(nullptr);
}
BENCHMARK(BM_DollRetryWaitingSlots)->Unit(benchmark::kMicrosecond);

}  // namespace
