// The buffers' per-frame work against plain counterparts: a frame of dynamic vertex allocations
// with their locks and the upkeep against malloc and free of the same sizes; CPU skinning 0x107 ->
// 0x105 through the copy path against Eigen's affine transforms of the same data; the triangle
// sort against std::sort on the same keys. QZ_BENCH_SMOKE=1 makes every size tiny.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Dx/Dx9Buf.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"

namespace {

// Times three pieces of buffer work, each beside a plain counterpart on equal input: the pairs
// share VertexCount, the seeded SkinData or the seeded SortData, so their item rates can be
// compared. Recorder supplies a Direct3D 9 device of the recording back-end, and the two heap
// benchmarks allocate from its buffer heap and run the upkeep once at the end of an iteration. The
// triangle sort needs no device. Sizes shrink when QZ_BENCH_SMOKE is present in the environment,
// whatever its value, even 0.
bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
u32 FrameAllocations() {
    return Smoke() ? 16 : 10000;
}
u32 SkinnedVertices() {
    return Smoke() ? 1000 : 1000000;
}
u32 SortedTriangles() {
    return Smoke() ? 64 : 20000;
}
constexpr u32 PALETTE = 64;
constexpr u32 SKIN_SOURCE = 0x107;
constexpr u32 SKIN_TARGET = 0x105;

struct Recorder {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDx9::Dx9Device record = {};
    Recorder() {
        GxRecordReset();
        // Logging stays off, or the log's own cost would count in the timed loops.
        GxRecordSetLogging(false);
        d3d = GxRecordCreate9(D3D9_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = {};
        pp.Windowed = 1;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device);
        record.device = device;
    }
    ~Recorder() {
        // The buffers go first, while the device is still held; the interfaces follow in reverse
        // order of creation.
        IDx9::DxBufReleaseAll(&record);
        device->Release();
        d3d->Release();
    }
};

// Vertices of 0x107 (position, matrix index, normal, one texture set) as arrays of their parts.
struct SkinData {
    std::vector<u8> bytes;
    std::vector<GrMatrixRecord> palette;
    // The seed is fixed, so the two skinning benchmarks, which each build their own copy, work on
    // the same vertices and matrices.
    SkinData() : bytes(static_cast<size_t>(SkinnedVertices()) * GrFvfGetStride(SKIN_SOURCE)), palette(PALETTE) {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> d(-1, 1);
        const u32 stride = GrFvfGetStride(SKIN_SOURCE);
        for (u32 v = 0; v < SkinnedVertices(); ++v) {
            float f[8];
            for (float& x : f) x = d(rng);
            // The remainder keeps the index within 0 to 63, so a lookup in the palette stays in
            // range.
            const u32 index = static_cast<u32>(rng()) % PALETTE;
            u8* at = bytes.data() + static_cast<size_t>(v) * stride;
            std::memcpy(at, f, 12);
            std::memcpy(at + 12, &index, 4);
            // The last five floats go in as one block behind the index: the normal at byte 16, the
            // texture pair at byte 28. A vertex thus fills 36 bytes, and a smaller stride would
            // let the last one run past the array.
            std::memcpy(at + 16, f + 3, 20);
        }
        for (GrMatrixRecord& m : palette) {
            for (float& x : m.m) x = d(rng);
            m.flags = 1;
        }
    }
};

// Sizes a frame of dynasets and skinned parts might ask for: 3 to 66 vertices of 32 bytes.
u32 VertexCount(u32 i) {
    // 7 shares no factor with 64, so 64 consecutive values of i give each count once. For i = 10,
    // 70 % 64 is 6 and the count is 9, or 288 bytes.
    return 3 + (i * 7) % 64;
}

constexpr u32 STRIDE = 32;

void BM_DxBufDynamicFrame(benchmark::State& state) {
    Recorder rec;
    IDx9::Dx9Device& record = rec.record;
    IDx9::DxBufferHeap* heap = IDx9::DxBufHeap(&record);
    const u32 n = FrameAllocations();
    for (auto _ : state) {
        for (u32 i = 0; i < n; ++i) {
            IDx9::DxBufferAlloc* a = IDx9::DxBufAllocVertices(heap, &record, 0x112, STRIDE, VertexCount(i), nullptr, true);
            // A null lock skips only the write and the unlock; the allocation is still touched and
            // the frame goes on.
            if (void* p = IDx9::DxBufLock(heap, &record, a)) {
                std::memset(p, 0, static_cast<size_t>(VertexCount(i)) * STRIDE);
                IDx9::DxBufUnlock(heap, a);
            }
            IDx9::DxBufTouch(heap, a);
        }
        IDx9::DxBufHeapUpkeep(heap);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DxBufDynamicFrame)->Unit(benchmark::kMillisecond);

void BM_MallocFreeSameSizes(benchmark::State& state) {
    const u32 n = FrameAllocations();
    // The blocks of a frame stay live together until its end, so malloc can't hand one block out
    // again and again.
    std::vector<void*> blocks(n);
    for (auto _ : state) {
        for (u32 i = 0; i < n; ++i) {
            blocks[i] = std::malloc(static_cast<size_t>(VertexCount(i)) * STRIDE);
            std::memset(blocks[i], 0, static_cast<size_t>(VertexCount(i)) * STRIDE);
        }
        for (void* p : blocks) std::free(p);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MallocFreeSameSizes)->Unit(benchmark::kMillisecond);

// A skinned part as the geoset copy writes it: a dynamic allocation, locked, converted, freed.
void BM_DxBufSkinThroughCopy(benchmark::State& state) {
    const SkinData data;
    Recorder rec;
    IDx9::DxBufferHeap* heap = IDx9::DxBufHeap(&rec.record);
    const u32 n = SkinnedVertices();
    for (auto _ : state) {
        IDx9::DxBufferAlloc* a = IDx9::DxBufAllocVertices(heap, &rec.record, 0x112, IDx9::DxBufStride(SKIN_TARGET), n,
                                                          nullptr, true);
        if (void* p = IDx9::DxBufLock(heap, &rec.record, a)) {
            DdiConvertFvf(p, SKIN_TARGET, data.bytes.data(), SKIN_SOURCE, n, data.palette.data());
            IDx9::DxBufUnlock(heap, a);
        }
        IDx9::DxBufHeapUpkeep(heap);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DxBufSkinThroughCopy)->Unit(benchmark::kMillisecond);

void BM_EigenBatchedAffineSkin(benchmark::State& state) {
    const SkinData data;
    const u32 n = SkinnedVertices();
    const u32 stride = GrFvfGetStride(SKIN_SOURCE);
    // Each 3 x 4 row-major matrix gains a last row of 0, 0, 0, 1 to become a 4 x 4 Eigen
    // transform, before the timing starts.
    std::vector<Eigen::Affine3f> palette(PALETTE);
    for (u32 i = 0; i < PALETTE; ++i)
        palette[i].matrix() << Eigen::Map<const Eigen::Matrix<float, 3, 4, Eigen::RowMajor>>(data.palette[i].m),
            Eigen::RowVector4f(0, 0, 0, 1);
    // One vertex per column: Eigen stores a column's three floats side by side, so a 12-byte copy
    // to its start fills it.
    Eigen::Matrix3Xf positions(3, n), normals(3, n), outP(3, n), outN(3, n);
    std::vector<u32> index(n);
    for (u32 v = 0; v < n; ++v) {
        const u8* at = data.bytes.data() + static_cast<size_t>(v) * stride;
        std::memcpy(positions.col(v).data(), at, 12);
        std::memcpy(&index[v], at + 12, 4);
        std::memcpy(normals.col(v).data(), at + 16, 12);
    }
    for (auto _ : state) {
        for (u32 v = 0; v < n; ++v) {
            const Eigen::Affine3f& m = palette[index[v]];
            outP.col(v) = m * positions.col(v);
            // Normals take the linear part alone, since a translation must not shift a direction.
            // They are not renormalised.
            outN.col(v) = m.linear() * normals.col(v);
        }
        benchmark::DoNotOptimize(outP.data());
        benchmark::DoNotOptimize(outN.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_EigenBatchedAffineSkin)->Unit(benchmark::kMillisecond);

struct SortData {
    std::vector<u16> indices;
    std::vector<float> depths;
    // 60,000 depths keep each index below the u16 limit of 65,535.
    SortData() : indices(3 * SortedTriangles()), depths(60000) {
        std::mt19937 rng(3);
        for (u16& i : indices) i = static_cast<u16>(rng() % depths.size());
        for (float& d : depths) d = std::uniform_real_distribution<float>(0, 100)(rng);
    }
};

void BM_DxBufSortTriangles(benchmark::State& state) {
    const SortData data;
    std::vector<u16> work;
    for (auto _ : state) {
        // The sort works in place, so each iteration starts again from the unsorted indices. The
        // copy is timed, as is the one in BM_StdSortSameKeys.
        work = data.indices;
        // The count is of indices, three to a triangle: 60,000 for the full 20,000 triangles.
        IDx9::DxBufSortByDepths(IDx9::DXBUF_SORT_SUM, data.depths.data(), static_cast<u32>(work.size()), work.data());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * SortedTriangles());
}
BENCHMARK(BM_DxBufSortTriangles)->Unit(benchmark::kMillisecond);

void BM_StdSortSameKeys(benchmark::State& state) {
    const SortData data;
    std::vector<float> keys(SortedTriangles());
    for (u32 t = 0; t < keys.size(); ++t) {
        const u16* i = &data.indices[3 * t];
        // The keys are summed before the timing, so the timed std::sort moves bare floats, in
        // descending order, with no indices attached to them.
        keys[t] = data.depths[i[0]] + data.depths[i[1]] + data.depths[i[2]];
    }
    std::vector<float> work;
    for (auto _ : state) {
        work = keys;
        std::sort(work.begin(), work.end(), std::greater<float>());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * SortedTriangles());
}
BENCHMARK(BM_StdSortSameKeys)->Unit(benchmark::kMillisecond);

}  // namespace
