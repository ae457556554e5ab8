// The terrain's decoders and queues. The height decoder of a 1024 x 1024-sample map is measured in
// bytes of output, beside zlib's inflate producing the same byte count and a plain memcpy of it
// (same run); the shadow decoder per 272-row image; enqueue plus pop against std::deque; the
// sunlight of one chunk.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "Engine/Map/Terrain/TrnApi.h"
#include "Tools/ContentKit/TrnTestStream.h"

namespace {

// At 32 samples a side, the map has 32 x 32 = 1,024 chunks. With 4 bytes a sample the decoded
// heights take 4,194,304 bytes, the size on which the height benchmarks base their rates.
constexpr u32 SAMPLES = 1024;

// Rolling ground: a slowly varying DC term per block and small detail coefficients.
const std::vector<u8>& HeightStream() {
    // Built on the first call and kept, so the decoder and the zlib benchmark work from the same
    // heights. Both fetch it before their timed loops, and the fixed seed repeats the same map in
    // each run.
    static const std::vector<u8> s_stream = [] {
        std::mt19937 rng(1);
        trntest::BitSink sink(size_t(32) << 20);
        const u32 chunks = (SAMPLES / 32) * (SAMPLES / 32);
        for (u32 c = 0; c < chunks; ++c) {
            // 64 blocks of 16 coefficients make 1,024 values, one for each sample of a 32 x 32
            // chunk.
            std::vector<trntest::Block> blocks(64);
            i32 dc = i32(rng() % 2000);
            for (trntest::Block& b : blocks) {
                // The remainder is converted to signed before 10 is taken off; in unsigned
                // arithmetic a draw of 3 would wrap instead of giving -7. The term moves by at
                // most 10 from one block to the next.
                dc += i32(rng() % 21) - 10;
                b[0] = dc;
                // Coefficients 1 to 5 range from -6 to 6. From 6 on, three in four are set to zero
                // outright and the rest are -1, 0 or 1, so about five in six end up zero.
                for (u32 k = 1; k < 16; ++k)
                    b[k] = k < 6 ? i32(rng() % 13) - 6 : (rng() % 4 ? 0 : i32(rng() % 3) - 1);
                if (rng() % 50 == 0) b[1] = 900;  // an escape now and then
            }
            trntest::WriteHeightChunk(&sink, blocks);
        }
        return sink.Finish();
    }();
    return s_stream;
}

void BM_TrnHeightDecode(benchmark::State& state) {
    const std::vector<u8>& stream = HeightStream();
    Array<u8> out;
    for (auto _ : state) {
        out.Clear();
        // The decoder takes the cursor by address, so it is put back to the start of the stream
        // for each pass.
        const u8* cursor = stream.data();
        if (!TrnHeightDecode(SAMPLES, SAMPLES, &cursor, stream.data() + stream.size(), &out))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * SAMPLES * SAMPLES * 4);
}
BENCHMARK(BM_TrnHeightDecode)->Unit(benchmark::kMillisecond);

// The same decoded heights through zlib: inflate producing as many bytes.
void BM_ZlibInflateHeights(benchmark::State& state) {
    const std::vector<u8>& stream = HeightStream();
    Array<u8> heights;
    const u8* cursor = stream.data();
    // Decoding and compressing happen once, outside the timing; only inflate is measured.
    TrnHeightDecode(SAMPLES, SAMPLES, &cursor, stream.data() + stream.size(), &heights);
    // Holds the worst-case size as the buffer's capacity going in; compress2 replaces it with the
    // real packed length, which uncompress needs later.
    uLongf packedSize = compressBound(heights.Count());
    std::vector<u8> packed(packedSize);
    compress2(packed.data(), &packedSize, heights.Data(), heights.Count(), 6);
    std::vector<u8> out(heights.Count());
    for (auto _ : state) {
        // Also in and out: the capacity before the call and the bytes written after it, so it is
        // set again on each pass.
        uLongf size = out.size();
        uncompress(out.data(), &size, packed.data(), packedSize);
        benchmark::DoNotOptimize(out.data());
    }
    // The rate counts inflated bytes, not packed ones, to match the height decoder's.
    state.SetBytesProcessed(i64(state.iterations()) * heights.Count());
}
BENCHMARK(BM_ZlibInflateHeights)->Unit(benchmark::kMillisecond);

void BM_MemcpyHeights(benchmark::State& state) {
    std::vector<u8> from(SAMPLES * SAMPLES * 4, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(from.size()));
}
BENCHMARK(BM_MemcpyHeights)->Unit(benchmark::kMillisecond);

void BM_TrnShadowDecodeRows(benchmark::State& state) {
    std::mt19937 rng(2);
    // One bit a pixel, the highest bit first: pixel 10 is byte 1, mask 0x80 >> 2 = 0x20. Each run
    // is 20 pixels wide, cut off at the right edge, and the next starts 40 to 119 pixels further
    // on, which leaves gaps of 20 to 99 clear pixels.
    std::vector<u8> image(TRN_SHADOW_IMAGE_BYTES, 0);
    // Shadows as blobs: a few runs per row.
    for (u32 r = 0; r < TRN_SHADOW_ROWS; ++r)
        for (u32 x = rng() % 100; x < TRN_SHADOW_WIDTH; x += 40 + rng() % 80)
            for (u32 i = x; i < x + 20 && i < TRN_SHADOW_WIDTH; ++i)
                image[r * TRN_SHADOW_STRIDE + i / 8] |= u8(0x80 >> (i % 8));
    std::vector<u8> coded(65536);
    // Receives the coded length, which marks the end of the decoder's input; the rest of the
    // 65,536-byte buffer is unused room.
    u32 size = 0;
    TrnShadowEncodeImage(image.data(), TRN_SHADOW_WIDTH, TRN_SHADOW_STRIDE, TRN_SHADOW_ROWS,
                         u32(coded.size()), coded.data(), &size);
    std::vector<u8> out(TRN_SHADOW_IMAGE_BYTES);
    for (auto _ : state) {
        const u8* cursor = coded.data();
        TrnShadowDecodeRows(&cursor, coded.data() + size, out.data(), TRN_SHADOW_WIDTH, TRN_SHADOW_STRIDE,
                            TRN_SHADOW_ROWS);
        benchmark::DoNotOptimize(out.data());
    }
    // One item is a whole image of TRN_SHADOW_ROWS rows, not a row.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrnShadowDecodeRows);

// Warm pools: a thousand tasks in flight, one enqueued and one popped per step.
void BM_TrnTaskEnqueuePop(benchmark::State& state) {
    TrnTaskQueues q;
    TrnTaskQueuesInit(&q);
    for (u32 i = 0; i < 1000; ++i) TrnTaskEnqueue(&q, TRN_TASK_LIGHT, 1, i, 0);
    TrnTaskCurrentKey(&q);
    u32 i = 0;
    for (auto _ : state) {
        // Enqueuing first and popping second keeps the depth at 1,000 between steps. All tasks
        // share the key 1, so this measures the queue with a single key.
        TrnTaskEnqueue(&q, TRN_TASK_LIGHT, 1, ++i, 0);
        TrnTaskPop(&q, TRN_TASK_LIGHT);
    }
    TrnTaskQueuesFree(&q);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrnTaskEnqueuePop);

void BM_DequePushPop(benchmark::State& state) {
    // Carries the same three values as the tasks above, with the same depth and order of push and
    // pop, so the two times compare directly.
    struct Rec {
        u32 key, x, y;
    };
    std::deque<Rec> q;
    for (u32 i = 0; i < 1000; ++i) q.push_back({1, i, 0});
    u32 i = 0;
    for (auto _ : state) {
        q.push_back({1, ++i, 0});
        q.pop_front();
        benchmark::DoNotOptimize(q.front());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DequePushPop);

void BM_TrnIntensityChunk(benchmark::State& state) {
    TrnTerrain terrain{};
    // The 6,144-unit square over 64 samples a side gives a spacing of 96.
    TrnTerrainInit(&terrain, 0, 64, 64, {0, 0, 6144, 6144}, 0);
    TrnTexSet set;
    TrnTexSetInit(&set);
    std::mt19937 rng(3);
    // Runs to 64 inclusive, 65 x 65 heights, so the far edge of the 64 x 64 map is filled as well.
    // Heights are whole numbers from 0 to 299.
    for (u32 y = 0; y <= 64; ++y)
        for (u32 x = 0; x <= 64; ++x) *TrnGridSampleAt(&terrain.map.heights.tiles, x, y) = float(rng() % 300);
    for (auto _ : state) {
        TrnIntensityRect(&set, &terrain, {32, 32, 65, 65});
        // The intensities are left in memory and nothing here reads them, so the clobber makes the
        // compiler treat those writes as needed.
        benchmark::ClobberMemory();
    }
    TrnMapFree(&terrain.map);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrnIntensityChunk);

}  // namespace
