// Per-frame part gathering against Eigen's plane distance of the same spheres to five planes, and
// the ground-grid culling of one view against merely clearing the same span array.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"

namespace {

bool Smoke() { return std::getenv("QZ_BENCH_SMOKE") != nullptr; }

// 100 models of 200 parts; a smoke run takes 2 of 10.
u32 ModelCount() { return Smoke() ? 2 : 100; }
u32 PartsPerModel() { return Smoke() ? 10 : 200; }
// A map's rows of visibility cells.
constexpr i32 kRows = 272;

// A device looking along +z through a 90-degree window, and models of triangles ahead of it.
struct Scene {
    HGrDevice device = nullptr;
    std::vector<HGrModel> models;
    HandleRecord* material = nullptr;

    Scene() {
        GrResetForTest();
        GrRecordInstall();
        GrRecordSetKeep(false);
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        GrTransResetForTests();
        GrTransPushFrustum(GR_TRANS_PROJECTION, {-100, -100, 100, 100}, 100);
        const float p[9] = {1, 0, 5, -1, -1, 5, 0, 1, 5};
        const u16 idx[3] = {0, 1, 2};
        HandleRecord* geoset = GrGeosetCreate(3, GR_FVF_POSITION, p, 3, idx, 0);
        // Sort bucket 2, which the plain colour builder does not choose.
        HandleRecord* texture = GrBuildColorTextureDefault(0xFFFFFFFF);
        const u32 opaque = 0;
        material = GrMaterialCreate(1, &texture, &opaque, nullptr, nullptr, nullptr, 0, 2);
        HandleClose(texture);
        const std::vector<HandleRecord*> geometry(PartsPerModel(), geoset);
        for (u32 i = 0; i < ModelCount(); ++i) {
            HGrModel m = GrModelCreate(PartsPerModel(), geometry.data());
            GrModelSetMaterial(m, material);
            models.push_back(m);
        }
        GrModelAttachViewList(u32(models.size()), models.data());
        HandleClose(geoset);
    }
    ~Scene() {
        for (HGrModel m : models) HandleClose(m);
        HandleClose(material);
        GrViewSnapshotPoolFree();
        HandleClose(device);
        GrTransResetForTests();
        GrModelResetScratchForTest();
        GrResetForTest();
    }
};

void BM_GrModelGatherParts(benchmark::State& state) {
    Scene scene;
    const u32 id = GrDeviceGetId(scene.device);
    GrSortBucket buckets[GR_SORT_BUCKETS];
    float stats[9] = {};
    for (auto _ : state) {
        for (GrSortBucket& b : buckets) b.Clear();
        for (HGrModel m : scene.models)
            GrModelQueueForDraw(id, stats, ~0u, 0, buckets, GrModelFromHandle(m));
        benchmark::DoNotOptimize(buckets[2].Data());
        GrModelQueueRelease(id);
    }
    state.SetItemsProcessed(state.iterations() * ModelCount() * PartsPerModel());
}
BENCHMARK(BM_GrModelGatherParts);

// The same number of spheres against five planes, keeping those not wholly outside any.
void BM_EigenHyperplaneSpheres(benchmark::State& state) {
    const u32 count = ModelCount() * PartsPerModel();
    using Plane3 = Eigen::Hyperplane<float, 3>;
    const Plane3 planes[5] = {
        Plane3(Eigen::Vector3f(-0.7071f, 0, -0.7071f), 0), Plane3(Eigen::Vector3f(0, -0.7071f, -0.7071f), 0),
        Plane3(Eigen::Vector3f(0.7071f, 0, -0.7071f), 0),  Plane3(Eigen::Vector3f(0, 0.7071f, -0.7071f), 0),
        Plane3(Eigen::Vector3f(0, 0, 1), -100),
    };
    std::vector<Eigen::Vector4f> spheres(count);
    for (u32 i = 0; i < count; ++i) spheres[i] = {float(i % 7) - 3, float(i % 5) - 2, 5, 1.2f};
    std::vector<const Eigen::Vector4f*> kept;
    kept.reserve(count);
    for (auto _ : state) {
        kept.clear();
        for (const Eigen::Vector4f& s : spheres) {
            bool in = true;
            for (const Plane3& p : planes) in = in && p.signedDistance(s.head<3>()) <= s.w();
            if (in) kept.push_back(&s);
        }
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_EigenHyperplaneSpheres);

// A camera high over the map, tilted down, culling every row of the map.
void BM_GrCullGrid(benchmark::State& state) {
    GrResetForTest();
    GrRecordInstall();
    GrRecordSetKeep(false);
    HGrDevice device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
    GrTransResetForTests();
    GrTransPushFrustum(GR_TRANS_PROJECTION, {-1000, -750, 1000, 750}, 1500);
    GrTransPushLookAt(GR_TRANS_VIEW, {4000, 3000, 800}, {4300, 3600, 0}, {0, 0, 1});
    std::vector<GrCullSpan> spans(kRows);
    GrCullRect rect;
    for (auto _ : state) {
        GrCullGrid({32, 32}, 0, kRows, spans.data(), &rect);
        benchmark::DoNotOptimize(spans.data());
    }
    GrViewSnapshotPoolFree();
    HandleClose(device);
    GrTransResetForTests();
    GrResetForTest();
}
BENCHMARK(BM_GrCullGrid);

void BM_MemsetSpans(benchmark::State& state) {
    std::vector<GrCullSpan> spans(kRows);
    for (auto _ : state) {
        std::memset(spans.data(), 0, spans.size() * sizeof(GrCullSpan));
        benchmark::DoNotOptimize(spans.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemsetSpans);

}  // namespace
