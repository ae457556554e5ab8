// Building and applying a full account preference record (every placement written, a long string
// and a changed key map): expected in microseconds.
#include <benchmark/benchmark.h>

#include <vector>

#include "Os/PrApi.h"
#include "Os/PrInternal.h"

namespace {

// Times the building of an account preference record and the parsing of one. Setup resets the
// module, installs a service callback that copies the finished record into g_record, and then
// fills the preferences. The build benchmark writes through that callback on each pass, while the
// parse benchmark builds once and reads the result repeatedly.
std::vector<u8> g_record;

void Setup() {
    PrServices s{};
    s.gcSetAccountPrefs = [](u32 size, const void* record) {
        const u8* p = static_cast<const u8*>(record);
        g_record.assign(p, p + size);
        return 1u;
    };
    PrResetForTest();
    PrSetServices(&s);
    PrStartup();
    std::u16string slot(120, u'7');
    PrApplyString(1, slot.c_str(), false);
    u32 keys[PR_KEY_COUNT];
    for (u32 i = 0; i < PR_KEY_COUNT; ++i) keys[i] = i;
    PrApplyKeyMap(keys, false);
    for (u32 id = 0; id < PR_WINDOW_COUNT; ++id) {
        // Values differ by window and the lowest flag bit alternates: window 3 gets 3, 9, 15 and
        // 21 with the bit set.
        const PrWindow w = {PR_WINDOW_LEFT | (id & 1), float(id), float(id * 3), float(id * 5), float(id * 7)};
        PrApplyWindow(id, &w, false);
    }
}

void BM_PrBuildAccountRecord(benchmark::State& state) {
    Setup();
    for (auto _ : state) {
        PrBuildRecord(PR_STORE_ACCOUNT);
        benchmark::DoNotOptimize(g_record.data());
    }
    state.SetLabel(std::to_string(g_record.size()) + " bytes");
}
BENCHMARK(BM_PrBuildAccountRecord);

void BM_PrParseAccountRecord(benchmark::State& state) {
    Setup();
    PrBuildRecord(PR_STORE_ACCOUNT);
    // A copy of its own keeps the input fixed even if the callback assigns g_record again.
    const std::vector<u8> record = g_record;
    for (auto _ : state) benchmark::DoNotOptimize(PrParseRecord(PR_STORE_ACCOUNT, u32(record.size()), record.data()));
}
BENCHMARK(BM_PrParseAccountRecord);

}  // namespace
