// Model combiner runs against copying the same matrices, render models made and closed by the
// thousand (as impacts and effects make them), and the geoset thin-ray test against a brute-force
// loop over every triangle (outcodes should win when most triangles miss).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"

namespace {

// Times three model paths, two of them beside a plain baseline: a combiner run against a memcpy of
// as many matrices, model creation with closing, and a geoset ray test against a loop over all
// triangles. SectionedGeoset feeds the combiner and the larger model case, while TheMesh feeds
// both ray tests. Random inputs come from fixed seeds, so each run sees the same data.
constexpr u32 kSections = 60;
constexpr u32 kTransforms = 40;
constexpr u32 kGrid = 159;  // quads per side: 50,562 triangles

struct SectionVertex {
    float p[3];
    u32 section;
};

// Returns a geoset carrying a reference that the caller must dispose of: BM_CombinerRun releases
// it, and BM_ModelCreateClose wraps the geoset in a new handle.
CGrGeoset* SectionedGeoset() {
    std::mt19937 rng(3);
    std::vector<SectionVertex> v;
    std::vector<u32> counts, indices;
    for (u32 s = 0; s < kSections; ++s) {
        for (u32 k = 0; k < 4; ++k) v.push_back({{float(s), float(k), 0}, s});
        // Each section lists one to four transforms, drawn independently, so one may repeat within
        // a section.
        const u32 m = 1 + rng() % 4;
        counts.push_back(m);
        for (u32 k = 0; k < m; ++k) indices.push_back(rng() % kTransforms);
    }
    // This index lies beyond the sum of the counts; it puts the highest transform number, 39, in
    // the list whatever the generator drew.
    indices.push_back(kTransforms - 1);  // every transform exists
    HandleRecord* h = GrGeosetCreateEx(u32(v.size()), 0x3, v.data(), 0, nullptr, kSections, counts.data(),
                                       u32(indices.size()), indices.data(), 0);
    CGrGeoset* g = GrGeosetFromHandle(h);
    // Taken before the handle is closed, so that the geoset outlives it.
    g->AddRef();
    HandleClose(h);
    return g;
}

void BM_CombinerRun(benchmark::State& state) {
    CGrGeoset* g = SectionedGeoset();
    GrModelPart part{};
    part.geoset = g;
    GrCombiner c;
    GrCombinerBuild(&c, 1, &part);
    for (GrMatrixRecord& r : c.slots) GrMatrixIdentity(&r);
    for (auto _ : state) {
        // Set again before each run, so every timed run starts from the same dirty state.
        c.dirty = 1;
        GrCombinerRun(&c, 1, &part, 0);
        benchmark::DoNotOptimize(c.slots.Data());
    }
    GrCombinerFree(&c);
    g->Release();
}
BENCHMARK(BM_CombinerRun);

void BM_CopyMatrices(benchmark::State& state) {
    // One matrix per section, 60 in all.
    std::vector<GrMatrixRecord> from(kSections), to(kSections);
    for (GrMatrixRecord& r : from) GrMatrixIdentity(&r);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), sizeof(GrMatrixRecord) * kSections);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyMatrices);

// A thousand models of one geoset made, then closed: argument 1 is a one-section ring (the lists
// of its model fit inside the model), 60 the many-section geoset above.
void BM_ModelCreateClose(benchmark::State& state) {
    constexpr u32 kModels = 1000;
    HandleRecord* geoset = nullptr;
    if (state.range(0) == 1) {
        std::vector<Vec3> ring;
        // 0.19635 is about 2 pi / 32, so the 32 points go once round the unit circle, with z
        // alternating between 0 and 1.
        for (u32 i = 0; i < 32; ++i)
            ring.push_back({std::cos(float(i) * 0.19635f), std::sin(float(i) * 0.19635f), float(i % 2)});
        geoset = GrGeosetCreate(u32(ring.size()), GR_FVF_POSITION, ring.data(), 0, nullptr, 0);
    } else {
        CGrGeoset* g = SectionedGeoset();
        geoset = HandleCreate(g, "HGrGeoset", HandleKey("grgm"));
    }
    std::vector<HGrModel> models(kModels);
    for (auto _ : state) {
        // All thousand models exist before the first is closed, so no creation can reuse the
        // memory of a model closed in the same round. One item is therefore a creation plus a
        // close.
        for (HGrModel& m : models) m = GrModelCreate(1, &geoset);
        for (HGrModel m : models) HandleClose(m);
        benchmark::ClobberMemory();
    }
    HandleClose(geoset);
    state.SetItemsProcessed(state.iterations() * kModels);
}
BENCHMARK(BM_ModelCreateClose)->Arg(1)->Arg(60);

struct Mesh {
    std::vector<Vec3> p;
    std::vector<u16> idx;
    Mesh() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> bump(-0.2f, 0.2f);
        for (u32 y = 0; y <= kGrid; ++y)
            for (u32 x = 0; x <= kGrid; ++x) p.push_back({float(x), float(y), 50 + bump(rng)});
        // Vertices are stored row by row, 160 to a row. The largest index is 159 * 160 + 159 =
        // 25,599, which fits u16.
        const auto at = [](u32 x, u32 y) { return u16(y * (kGrid + 1) + x); };
        for (u32 y = 0; y < kGrid; ++y)
            for (u32 x = 0; x < kGrid; ++x) {
                // Clockwise seen along +z: facing a ray that travels up z.
                idx.insert(idx.end(), {at(x, y), at(x, y + 1), at(x + 1, y), at(x + 1, y), at(x, y + 1),
                                       at(x + 1, y + 1)});
            }
    }
};

// Built on the first call and then shared. Both ray tests fetch it before their loops, so
// construction is not timed.
const Mesh& TheMesh() {
    static const Mesh mesh;
    return mesh;
}

void BM_GeosetRayTest(benchmark::State& state) {
    const Mesh& mesh = TheMesh();
    CGrGeoset* g = GrGeosetNew(u32(mesh.p.size()), 0x1, mesh.p.data(), u32(mesh.idx.size()), mesh.idx.data(), 0);
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    // The same seed and range as in BM_BruteForceRayTest, with x drawn before y in both, so the
    // two tests follow the same sequence of rays.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> at(0, float(kGrid));
    for (auto _ : state) {
        const float origin[3] = {at(rng), at(rng), 0}, dir[3] = {0, 0, 1};
        // Reset for each ray, so a hit from the previous one cannot limit this search.
        float nearest = std::numeric_limits<float>::infinity();
        benchmark::DoNotOptimize(GrGeosetRayTest(g, origin, dir, &identity, nullptr, &nearest));
    }
    g->Release();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeosetRayTest);

// Every triangle tested against the ray, one-sided, in world space.
void BM_BruteForceRayTest(benchmark::State& state) {
    const Mesh& mesh = TheMesh();
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> at(0, float(kGrid));
    for (auto _ : state) {
        const Vec3 o = {at(rng), at(rng), 0}, d = {0, 0, 1};
        float best = std::numeric_limits<float>::infinity();
        for (size_t i = 0; i + 2 < mesh.idx.size(); i += 3) {
            const Vec3 &a = mesh.p[mesh.idx[i]], &b = mesh.p[mesh.idx[i + 1]], &c = mesh.p[mesh.idx[i + 2]];
            const Vec3 e1 = {b.x - a.x, b.y - a.y, b.z - a.z}, e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
            // Moller-Trumbore test: pv is d x e2, and det is its dot product with e1. A grid
            // quad's first triangle has e1 = (0, 1) and e2 = (1, 0) in x and y, giving det = 1 for
            // this ray.
            const Vec3 pv = {d.y * e2.z - d.z * e2.y, d.z * e2.x - d.x * e2.z, d.x * e2.y - d.y * e2.x};
            const float det = e1.x * pv.x + e1.y * pv.y + e1.z * pv.z;
            // Rejects edge-on triangles before the division, and those facing away: the reverse
            // winding would give det = -1.
            if (det <= 1e-8f) continue;
            const Vec3 tv = {o.x - a.x, o.y - a.y, o.z - a.z};
            const float u = (tv.x * pv.x + tv.y * pv.y + tv.z * pv.z) / det;
            if (u < 0 || u > 1) continue;
            const Vec3 qv = {tv.y * e1.z - tv.z * e1.y, tv.z * e1.x - tv.x * e1.z, tv.x * e1.y - tv.y * e1.x};
            const float v = (d.x * qv.x + d.y * qv.y + d.z * qv.z) / det;
            // u and v are the weights of b and c, and a gets the rest. A ray at (0.25, 0.5) in the
            // first quad gives u = 0.5 and v = 0.25; the sum 0.75 is a hit.
            if (v < 0 || u + v > 1) continue;
            const float t = (e2.x * qv.x + e2.y * qv.y + e2.z * qv.z) / det;
            // Triangles behind the origin have negative t; of the others the nearest wins.
            if (t >= 0 && t < best) best = t;
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BruteForceRayTest);

}  // namespace
