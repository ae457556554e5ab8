// Timers, image-list cell writes, form lookups and layout boxes of the frame system: advancing
// 1,000 frames' timers (against std::priority_queue push and pop of 1,000 timers), 10,000 cell
// writes (against memcpy of the same bytes), applying one of 1,000 forms (against std::lower_bound
// on their hashes) and 1,000 box placements (one 60 Hz frame is 16.6 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrInternal.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Img/ImgApi.h"
#include "bench/FrameBenchScope.h"

namespace {

// Pairs frame-system operations with standard-library loops of the same size: timers with a
// priority queue, cell writes with memcpy, form lookup with a binary search over hashes. Box
// placement has no counterpart and is timed alone. Each frame benchmark builds a FrameBenchScope
// first, because the frames, forms and image lists are made in the system it starts. Setup stays
// outside the timed loops, so they cover just the repeated operation.
constexpr u32 FRAMES = 1000;
constexpr u32 WRITES = 10000;
constexpr u32 CELL = 16;
constexpr u32 FORMS = 1000;

void BM_FrTimerUpdate1000Frames(benchmark::State& state) {
    FrameBenchScope scope;
    // The delay is far too long to run out: at 0.016 a step it would take over 60 billion steps.
    // The loop therefore times the advance and no expiries.
    for (u32 i = 0; i < FRAMES; ++i) FrameSetTimer(FrameCreate(0, 0, 0, nullptr, 0, nullptr), 1, 1e9f);
    for (auto _ : state) FrTimersAdvance(0.016f);
}
BENCHMARK(BM_FrTimerUpdate1000Frames)->Unit(benchmark::kMicrosecond);

void BM_StdPriorityQueue1000Timers(benchmark::State& state) {
    std::mt19937 random(7);
    std::vector<float> due(FRAMES);
    for (float& d : due) d = float(random() % 10000) / 100;
    for (auto _ : state) {
        // std::greater makes this a min-heap, so the earliest time comes out first. Equal times
        // are ordered by the index in the second half of the pair.
        std::priority_queue<std::pair<float, u32>, std::vector<std::pair<float, u32>>, std::greater<>> q;
        for (u32 i = 0; i < FRAMES; ++i) q.push({due[i], i});
        while (!q.empty()) q.pop();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdPriorityQueue1000Timers)->Unit(benchmark::kMicrosecond);

void BM_FrImgList10000CellWrites(benchmark::State& state) {
    FrameBenchScope scope;
    GrTextureSetEditBudget(false);  // every write is done at once, none queued
    void* image = ImgMemAlloc(IMG_FMT_ARGB_8888, {CELL, CELL}, 1);
    // The size is 16 * 16 pixels of 4 bytes, 1,024 bytes, and the image has a single level.
    std::memset(ImgLevels(image)[0], 0x5A, CELL * CELL * 4);
    const u32 size[2] = {CELL, CELL};
    HandleRecord* source = GrTextureCreate(image, IMG_FMT_ARGB_8888, size, 1, GR_TEX_HAND_OVER);
    HandleRecord* list = FrameImageListCreate(CELL, CELL, IMG_FMT_ARGB_8888, 1, 0);
    constexpr u32 CELLS = 64;
    // The returned cells are not kept: the write loop uses i % CELLS and so relies on a new list
    // giving out cells 0 to 63. Write 64 goes back to cell 0.
    for (u32 i = 0; i < CELLS; ++i) FrameImageListAllocCell(list);
    const u32 origin[2] = {0, 0};
    for (auto _ : state)
        for (u32 i = 0; i < WRITES; ++i) FrameImageListSetCell(list, i % CELLS, source, origin, 0, 0);
    HandleClose(list);
    HandleClose(source);
    // The switch names no list or device, so it is put back for the benchmarks that run after this
    // one.
    GrTextureSetEditBudget(true);
}
BENCHMARK(BM_FrImgList10000CellWrites)->Unit(benchmark::kMillisecond);

void BM_Memcpy10000Cells(benchmark::State& state) {
    // One source cell of 1,024 bytes and room for 64 cells, matching the list above.
    std::vector<u8> src(CELL * CELL * 4, 0x5A), dst(src.size() * 64);
    for (auto _ : state) {
        for (u32 i = 0; i < WRITES; ++i) std::memcpy(dst.data() + (i % 64) * src.size(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_Memcpy10000Cells)->Unit(benchmark::kMillisecond);

std::u16string FormName(u32 i) {
    std::u16string name = u"BenchForm";
    for (char c : std::to_string(i)) name.push_back(char16_t(c));
    return name;
}

void BM_FrameApplyFormAmong1000(benchmark::State& state) {
    FrameBenchScope scope;
    const u32 design[2] = {100, 100};
    const FrameFormRow row{7, 0, 0, 10, 10, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0};
    const u32 frame = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    // The forms differ in name only, so applying one does the same work whichever is found.
    for (u32 i = 0; i < FORMS; ++i) FrameDefineForm(frame, FormName(i).c_str(), design, 1, &row);
    // Built before the loop to keep string building out of the time. 1000 / 3 is 333, so the probe
    // is "BenchForm333".
    const std::u16string probe = FormName(FORMS / 3);
    for (auto _ : state) FrameApplyForm(frame, probe.c_str());
}
BENCHMARK(BM_FrameApplyFormAmong1000);

void BM_StdLowerBoundAmong1000Hashes(benchmark::State& state) {
    std::vector<u32> hashes;
    for (u32 i = 0; i < FORMS; ++i) hashes.push_back(StrHashI(FormName(i).c_str()));
    std::sort(hashes.begin(), hashes.end());
    const std::u16string probe = FormName(FORMS / 3);
    for (auto _ : state) {
        // Hashed in each round because FrameApplyForm is also given a name and not a hash.
        const u32 h = StrHashI(probe.c_str());
        benchmark::DoNotOptimize(std::lower_bound(hashes.begin(), hashes.end(), h));
    }
}
BENCHMARK(BM_StdLowerBoundAmong1000Hashes);

// Answers the measure message with a fixed 20 by 10, so placement is timed without any real
// content to measure. Everything else takes the default path.
u32 MeasureProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_MEASURE) {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        m->result[0] = 20;
        m->result[1] = 10;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

void BM_MarginsPlaceFrame1000(benchmark::State& state) {
    FrameBenchScope scope;
    std::vector<u32> frames;
    for (u32 i = 0; i < FRAMES; ++i) frames.push_back(FrameCreate(0, 0, 0, MeasureProc, 0, nullptr));
    for (auto _ : state) {
        // Made anew each round because placing frames uses up its width. A thousand frames 20 wide
        // need 20,000 units, far below 1e6, so the box does not run out within a round.
        FrameRect box{0, 0, 1e6f, 1e6f};
        for (const u32 f : frames) MarginsPlaceFrame(f, MARGINS_LEFT | MARGINS_TOP | MARGINS_CONSUME_X, &box, nullptr);
    }
}
BENCHMARK(BM_MarginsPlaceFrame1000)->Unit(benchmark::kMicrosecond);

}  // namespace
