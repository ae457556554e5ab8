// The model draw's hot paths: sorting a bucket of 20,000 gathered parts against std::sort on the
// same keys, and light selection for 1,000 models among 1,000 point lights in a grid zone against
// an R-tree query of the same boxes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <random>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"

namespace {

// Times each hot path next to a reference on equal data, which both sides get by rebuilding it
// from fixed random seeds. The two sorts refill a list of pointers into one part array with the
// clock stopped, then order it. The two light benchmarks each build a Scene and put its lights
// into their own structure before timing, so insertion is not measured and the loop only asks
// which lights reach each model. Found lights are summed and handed to the benchmark library so
// the searches cannot be optimised away.
constexpr u32 kParts = 20000;

// The fixed seed makes every call return the same parts. Depths are nearly all different, so most
// comparisons end at depth and the id fields only settle the rare ties.
std::vector<GrModelPart> Parts() {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> depth(0, 1000);
    std::vector<GrModelPart> parts(kParts);
    for (u32 i = 0; i < kParts; ++i) {
        GrModelPart& p = parts[i];
        p = {};
        p.partIndex = i;
        p.bucket = 11;
        p.depth = depth(rng);
        p.stageProgramId = rng() % 40;
        p.textureSetId = rng() % 200;
        p.viewSnapshotId = rng() % 4;
    }
    return parts;
}

void BM_GrDrawSortBucket(benchmark::State& state) {
    std::vector<GrModelPart> parts = Parts();
    GrSortBucket bucket(64);
    for (auto _ : state) {
        state.PauseTiming();
        // Each round must start from the unsorted order. Without the refill, later iterations
        // would time sorting a list that is already in order. The pause keeps the refill out of
        // the result.
        bucket.Clear();
        for (GrModelPart& p : parts) bucket.Push(&p);
        state.ResumeTiming();
        GrDrawSortBucket(&bucket, 2);
        benchmark::DoNotOptimize(bucket.Data());
    }
    state.SetItemsProcessed(state.iterations() * kParts);
}
BENCHMARK(BM_GrDrawSortBucket)->Unit(benchmark::kMicrosecond);

void BM_StdSortSameKeys(benchmark::State& state) {
    std::vector<GrModelPart> parts = Parts();
    std::vector<GrModelPart*> items;
    for (auto _ : state) {
        state.PauseTiming();
        items.clear();
        for (GrModelPart& p : parts) items.push_back(&p);
        state.ResumeTiming();
        // Larger depth comes first, then lower ids: depth 900 goes before 100, and at equal depth
        // program 3 goes before 7. partIndex is unique per part, so no two parts compare equal and
        // the result is one fixed order although std::sort is not stable.
        std::sort(items.begin(), items.end(), [](const GrModelPart* a, const GrModelPart* b) {
            if (a->depth != b->depth) return a->depth > b->depth;
            if (a->stageProgramId != b->stageProgramId) return a->stageProgramId < b->stageProgramId;
            if (a->textureSetId != b->textureSetId) return a->textureSetId < b->textureSetId;
            if (a->viewSnapshotId != b->viewSnapshotId) return a->viewSnapshotId < b->viewSnapshotId;
            return a->partIndex < b->partIndex;
        });
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * kParts);
}
BENCHMARK(BM_StdSortSameKeys)->Unit(benchmark::kMicrosecond);

// 1,000 point lights of radius 150 over a 9,216-unit square, and 1,000 model spheres.
constexpr u32 kLights = 1000;
constexpr u32 kModels = 1000;
constexpr float kWorld = 9216;
// With the model radius of 20, two boxes overlap on an axis when their centres are at most 170
// apart. That gives about 1000 * (340 / 9216)^2 = 1.4 box hits per model, ignoring the edges of
// the square.
constexpr float kRadius = 150;

// Lights are a flat array with three floats each, so light i starts at 3 * i. They are drawn
// before the models from one generator, so changing kLights also moves every model.
struct Scene {
    std::vector<float> lights;  // x, y, z
    std::vector<GrBound> models;
    Scene() {
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> at(0, kWorld);
        for (u32 i = 0; i < kLights; ++i) lights.insert(lights.end(), {at(rng), at(rng), 0});
        for (u32 i = 0; i < kModels; ++i) models.push_back({at(rng), at(rng), 0, 20, 11.547f, 11.547f, 11.547f});
    }
};

void BM_GrLightSelectGrid(benchmark::State& state) {
    const Scene scene;
    GrResetForTest();
    GrRecordInstall();
    GrRecordSetKeep(false);
    HGrDevice device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
    const u32 id = GrDeviceGetId(device);
    HGrLightZone zone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    const float rect[4] = {0, 0, kWorld, kWorld};
    GrLightZoneSetBounds(zone, rect, 2);
    std::vector<HGrLight> lights;
    const u32 white = 0xFFFFFFFF;
    for (u32 i = 0; i < kLights; ++i) {
        HGrLight l = GrLightCreateInZone(zone, GR_LIGHT_POINT, &white, 1);
        GrLightSetPosition(l, &scene.lights[3 * i], 0);
        GrLightSetRange(l, kRadius, kRadius);
        lights.push_back(l);
    }
    GrLightZone* z = GrLightZoneFromHandle(zone);
    u64 found = 0;
    for (auto _ : state) {
        for (const GrBound& b : scene.models) {
            // Both outputs start at zero for each model, so the bit count below never includes
            // lights left over from the model before.
            u32 mask = 0, batch = 0;
            GrLightSelectForModel(id, z, nullptr, b, true, &mask, &batch);
            found += u32(__builtin_popcount(mask));
        }
        // The flush runs once per 1,000 models and inside the timed loop, so its cost is part of
        // the reported rate.
        GrDeviceFlush(device);
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kModels);
    for (HGrLight l : lights) HandleClose(l);
    HandleClose(zone);
    HandleClose(device);
    GrLightResetForTest();
    GrResetForTest();
}
BENCHMARK(BM_GrLightSelectGrid)->Unit(benchmark::kMicrosecond);

void BM_BoostRtreeSameBoxes(benchmark::State& state) {
    namespace bg = boost::geometry;
    namespace bgi = boost::geometry::index;
    using Point = bg::model::point<float, 3, bg::cs::cartesian>;
    using Box = bg::model::box<Point>;
    const Scene scene;
    std::vector<std::pair<Box, u32>> boxes;
    for (u32 i = 0; i < kLights; ++i) {
        const float* p = &scene.lights[3 * i];
        // A light at (100, 200, 0) becomes the box from (-50, 50, -150) to (250, 350, 150).
        boxes.push_back({Box(Point(p[0] - kRadius, p[1] - kRadius, p[2] - kRadius),
                             Point(p[0] + kRadius, p[1] + kRadius, p[2] + kRadius)),
                         i});
    }
    bgi::rtree<std::pair<Box, u32>, bgi::quadratic<16>> tree(boxes.begin(), boxes.end());
    std::vector<std::pair<Box, u32>> hits;
    u64 found = 0;
    for (auto _ : state) {
        for (const GrBound& b : scene.models) {
            hits.clear();
            const Box query(Point(b.x - b.radius, b.y - b.radius, b.z - b.radius),
                            Point(b.x + b.radius, b.y + b.radius, b.z + b.radius));
            // This tests box against box, so a light can count as a hit at a corner where the two
            // spheres do not touch.
            tree.query(bgi::intersects(query), std::back_inserter(hits));
            found += hits.size();
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kModels);
}
BENCHMARK(BM_BoostRtreeSameBoxes)->Unit(benchmark::kMicrosecond);

}  // namespace
