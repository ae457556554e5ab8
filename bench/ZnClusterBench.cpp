// Clustered ground cover and the Zones chunk: one block of 80 instances built into a merged model
// against a plain copy of the same row data; the fade and wind of 144 built blocks per frame on the
// recording device (the goal is well under 100 microseconds); the import of 5,000 zones against a
// copy of the chunk; and the conversion of 5,000 stored zones of 50 vertices, which computes every
// zone's coverage. QZ_BENCH_SMOKE=1 takes 8 instances, 12 blocks and 50 zones.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Map/ZnApi.h"
#include "Engine/Map/ZnMapCluster.h"
#include "Engine/Map/tests/support/ZnTestChunk.h"

namespace {

// Only the variable's presence counts, not its value, so QZ_BENCH_SMOKE=0 also selects the small
// sizes.
bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
u32 Instances() {
    return Smoke() ? 8 : 80;
}
u32 Blocks() {
    return Smoke() ? 12 : ZN_CLUSTER_CELL_COUNT;
}
u32 ZoneCount() {
    return Smoke() ? 50 : 5000;
}

// A square 196608 units on a side, centred on the origin. The zone grids below are laid out to
// stay inside it.
const float kRect[4] = {-98304.0f, -98304.0f, 98304.0f, 98304.0f};

// Owns the recording device and one cluster state with a single usable record, number 1, which
// every item from Items() names.
struct Device {
    HandleRecord* device = nullptr;
    ZnClusterState state;
    Device() {
        GrResetForTest();
        GrRecordInstall();
        // The recorder is told to keep nothing before the device exists, so the timed loops do not
        // also measure a growing log.
        GrRecordSetKeep(false);
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        state.rect = {kRect[0], kRect[1], kRect[2], kRect[3]};
        const u32 size[2] = {64, 64};
        state.atlas = GrTextureCreateBlank(IMG_FMT_DXT3, size, 0, GR_TEX_EDITABLE);
        // Two slots are made because the items use index 1; slot 0 is left as SetCount made it.
        state.records.SetCount(2);
        state.records[1].geoset = ZnClusterFallbackGeoset();
        const u32 tex[2] = {16, 16};
        // Record 1 gets the 16 x 16 tile whose corner is at texel (16, 0) of the 64 x 64 atlas.
        ZnAtlasUV(size, {16, 0}, tex, state.records[1].atlasU, state.records[1].atlasV);
    }
    ~Device() {
        // The state member outlives this body, so what it holds is released by hand first, while
        // the device that made the atlas is still open.
        ZnClusterDestroy(&state);
        HandleClose(device);
        GrResetForTest();
    }
    std::vector<ZnClusterItem> Items() const {
        std::vector<ZnClusterItem> items;
        // Rows of nine, 40 units apart: item 79, the last of a full run, has column 79 % 9 = 7 and
        // row 79 / 9 = 8, so it stands at (280, 320, -5). A smoke run fills only part of the first
        // row.
        for (u32 i = 0; i < Instances(); ++i)
            items.push_back({1, {float(i % 9) * 40.0f, float(i / 9) * 40.0f, -5.0f}, {0, 1, 0}, {0, 0, -1}});
        return items;
    }
};

void BM_ZnClusterBlockBuild(benchmark::State& state) {
    Device d;
    const std::vector<ZnClusterItem> items = d.Items();
    for (auto _ : state) {
        // Each pass starts from a fresh cell and closes it again, so the measured time covers the
        // build and the release together.
        IZones::ClusterCell cell;
        ZnClusterCellBuildFrom(&d.state, 0, 0, u32(items.size()), items.data(), &cell);
        benchmark::DoNotOptimize(cell.model);
        ZnClusterCellClose(&cell);
    }
    state.counters["instances"] = double(items.size());
}
BENCHMARK(BM_ZnClusterBlockBuild)->Unit(benchmark::kMicrosecond);

// The rows, vectors and geoset handles the build hands over, copied plainly.
void BM_ZnClusterPlainRowCopy(benchmark::State& state) {
    const u32 n = Instances();
    // Eighteen floats an instance: 80 instances make 1440 floats, or 5760 bytes. The handle values
    // are never followed, so the address of src serves for all of them.
    std::vector<float> src(18 * n, 1.0f), dst(18 * n);
    std::vector<void*> handles(n, &src), handlesOut(n);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(float));
        std::memcpy(handlesOut.data(), handles.data(), n * sizeof(void*));
        benchmark::DoNotOptimize(dst.data());
        benchmark::DoNotOptimize(handlesOut.data());
    }
}
BENCHMARK(BM_ZnClusterPlainRowCopy)->Unit(benchmark::kMicrosecond);

// A frame: every block fades by the moving eye, the lit ones take their texture transform, and the
// wind constant is set once.
void BM_ZnClusterFadeAndDrawOfAllBlocks(benchmark::State& state) {
    Device d;
    const std::vector<ZnClusterItem> items = d.Items();
    for (u32 b = 0; b < Blocks(); ++b) {
        IZones::ClusterCell& cell = d.state.cells[b];
        // Blocks lie 4 apart in rows of 12: block 0 is at (-24, -24) and block 143 at (20, 20).
        // The casts to i32 come before the subtraction, since in unsigned arithmetic 0 - 24 would
        // wrap.
        ZnClusterCellBuildFrom(&d.state, i32(b % 12) * 4 - 24, i32(b / 12) * 4 - 24, u32(items.size()),
                               items.data(), &cell);
        // Set by hand once the block is built, so that the texture transform below runs for every
        // block that is still visible.
        cell.flags |= ZN_CLUSTER_CELL_LIGHT;
    }
    float eye = 0;
    for (auto _ : state) {
        // The eye steps by 37 up to 3034, the first value over 3000, then returns to 0, so the
        // distances keep changing and repeat every 83 frames.
        eye = eye > 3000.0f ? 0.0f : eye + 37.0f;
        for (u32 b = 0; b < Blocks(); ++b) {
            IZones::ClusterCell& cell = d.state.cells[b];
            // The fade comes first because the next line reads the alpha of this frame; a block
            // with alpha 0 skips the transform.
            ZnClusterCellFade(&cell, eye, -eye);
            if (cell.alpha && (cell.flags & ZN_CLUSTER_CELL_LIGHT)) ZnClusterCellTexTransform(&cell);
        }
        ZnClusterWind(&d.state, 1.0f / 60.0f, 1.0f);
    }
    state.counters["blocks"] = double(Blocks());
}
BENCHMARK(BM_ZnClusterFadeAndDrawOfAllBlocks)->Unit(benchmark::kMicrosecond);

// Builds the chunk that the import and the plain copy share: one definition and twelve-sided
// zones. Rectangles and coverage are constants here, not computed from the polygons.
MapTestChunk ExpandedZones() {
    zntest::Expanded e;
    zntest::Def def;
    def.layers[0].radiusSelf = 50;
    e.defs = {def};
    for (u32 i = 0; i < ZoneCount(); ++i) {
        zntest::Zone z;
        // Centres are 2500 apart, 70 to a row. With 5000 zones x ends at -90000 + 69 * 2500 =
        // 82500 and y at -90000 + 71 * 2500 = 87500, both inside kRect.
        z.points = zntest::Polygon(12, -90000.0f + float(i % 70) * 2500.0f,
                                   -90000.0f + float(i / 70) * 2500.0f, 900);
        z.rect[0] = 0;
        z.rect[1] = 0;
        z.rect[2] = 4;
        z.rect[3] = 4;
        e.zones.push_back(z);
    }
    e.coverage.assign(4, 0xFF);
    return e.Write();
}

void BM_ZnImportOfManyZones(benchmark::State& state) {
    const MapTestChunk bytes = ExpandedZones();
    const std::u16string names = MapTestNames({u"\\bench\\bush.mdl"});
    for (auto _ : state) {
        ZnZones* z = ZnImportData(kRect, 0, u32(bytes.size()), bytes.data(), names.c_str(), false);
        benchmark::DoNotOptimize(z);
        // The destroy is timed with the import; without it every pass would leave another full set
        // of zones in memory.
        if (z) ZnDestroy(z);
    }
    state.counters["zones"] = double(ZoneCount());
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}
BENCHMARK(BM_ZnImportOfManyZones)->Unit(benchmark::kMillisecond);

void BM_ZnPlainCopyOfTheChunk(benchmark::State& state) {
    const MapTestChunk bytes = ExpandedZones();
    std::vector<u8> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
    // Counted in the same bytes as the import, so the two rates compare directly.
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}
BENCHMARK(BM_ZnPlainCopyOfTheChunk)->Unit(benchmark::kMillisecond);

void BM_ZnBloatOfManyZones(benchmark::State& state) {
    zntest::Stored s;
    for (u32 i = 0; i < ZoneCount(); ++i) {
        zntest::Zone z;
        // The same grid as in ExpandedZones, but with 50 points a zone, since the cost of the
        // coverage is what this run is after.
        z.points = zntest::Polygon(50, -90000.0f + float(i % 70) * 2500.0f,
                                   -90000.0f + float(i / 70) * 2500.0f, 1000);
        s.zones.push_back(z);
    }
    const MapTestChunk bytes = s.Write();
    Array<u8> out(1 << 20);
    for (auto _ : state) {
        // The array is reused between passes and emptied first, so each conversion starts from no
        // output.
        out.Clear();
        benchmark::DoNotOptimize(ZnBloat(kRect, 0, u32(bytes.size()), bytes.data(), &out));
    }
    state.counters["zones"] = double(ZoneCount());
}
BENCHMARK(BM_ZnBloatOfManyZones)->Unit(benchmark::kMillisecond);

}  // namespace
