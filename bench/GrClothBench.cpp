// One cloth step (1,000 particles, 3,000 constraints, 8 iterations) with its fill, against the same
// relaxation with a root and a division per constraint.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrModel.h"

namespace {

// MakeSheet lays out a grid of particles as flat arrays, and both benchmarks relax that same grid
// with this many passes. The engine's run also moves an anchor and writes out vertices and indices
// each iteration, while the plain one only relaxes. Both report constraints times passes as items,
// so their item rates can be set side by side.
constexpr u32 ITERATIONS = 8;

// Constraint k joins particles pairs[2k] and pairs[2k + 1] at length rests[k], so both arrays must
// grow together. Particle indices are 16 bits wide, which limits columns * rows to 65,536.
struct Sheet {
    u32 columns, rows;
    std::vector<float> records;  // position, one texture pair
    std::vector<u16> triangles;
    std::vector<u16> pairs;
    std::vector<float> rests;
};

// A hanging sheet pinned along its top row, with structural, shear and bend constraints up to the
// wanted count.
Sheet MakeSheet(u32 columns, u32 rows, u32 constraints) {
    Sheet s{columns, rows, {}, {}, {}, {}};
    // Five floats per particle, row by row, so the order matches the index from at(): in a sheet
    // of 5 columns, column 2 of row 3 is particle 17.
    for (u32 r = 0; r < rows; ++r)
        for (u32 c = 0; c < columns; ++c)
            s.records.insert(s.records.end(), {float(c), 0.0f, -float(r), float(c) / columns, float(r) / rows});
    auto at = [&](u32 c, u32 r) { return u16(r * columns + c); };
    for (u32 r = 0; r + 1 < rows; ++r)
        for (u32 c = 0; c + 1 < columns; ++c)
            s.triangles.insert(s.triangles.end(),
                               {at(c, r), at(c, r + 1), at(c + 1, r), at(c + 1, r), at(c, r + 1), at(c + 1, r + 1)});
    // The order decides what the wanted count cuts off. At 25 by 40 the first three offsets give
    // 960 + 975 + 936 = 2,871 constraints, and the fourth supplies the last 129 of 3,000.
    const int offsets[][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 1}, {2, 0}, {0, 2}};
    for (const auto& o : offsets) {
        for (u32 r = 0; r < rows; ++r) {
            for (u32 c = 0; c < columns; ++c) {
                const int c2 = int(c) + o[0], r2 = int(r) + o[1];
                // Row offsets are never negative, so only the column needs a lower bound. Once the
                // count is reached, the remaining loops run through without adding.
                if (c2 < 0 || c2 >= int(columns) || r2 >= int(rows) || s.rests.size() == constraints) continue;
                s.pairs.insert(s.pairs.end(), {at(c, r), at(u32(c2), u32(r2))});
                // Neighbours lie one unit apart, so the offset's own length is the distance at the
                // start: 1 along a row, about 1.414 on a diagonal.
                s.rests.push_back(std::sqrt(float(o[0] * o[0] + o[1] * o[1])));
            }
        }
    }
    return s;
}

bool Smoke() { return std::getenv("QZ_BENCH_SMOKE") != nullptr; }

Sheet BenchSheet() { return Smoke() ? MakeSheet(5, 4, 30) : MakeSheet(25, 40, 3000); }

void BM_ClothStepAndFill(benchmark::State& state) {
    const Sheet s = BenchSheet();
    const u32 n = s.columns * s.rows;
    HGrCloth h = GrClothCreate(1, n, s.records.data(), u32(s.triangles.size()), s.triangles.data(), s.columns, nullptr,
                               1, nullptr, 0, nullptr, GR_CLOTH_NORMALIZE);
    GrClothSetConstraints(h, 0, u32(s.rests.size()), s.pairs.data(), s.rests.data());
    HGrModel model = GrModelCreate(1, &h);
    GrMatrixRecord anchor;
    GrMatrixIdentity(&anchor);
    GrModelSetTransform(model, 0, anchor);
    CGrCloth* c = GrClothFromHandle(h);
    std::vector<u8> vertices(size_t{c->GetVertexCount()} * c->stride);
    std::vector<u16> indices(c->GetIndexCount());
    const float wind[3] = {30, 0, -980};
    u32 transformed = 0;
    u32 frame = 0;
    for (auto _ : state) {
        // A swaying anchor keeps the cloth moving.
        anchor.m[3] = 3.0f * std::sin(0.1f * float(frame++));
        // Must come before the update, which takes the model. The sway stays within 3 units and
        // repeats about every 63 iterations.
        GrModelSetTransform(model, 0, anchor);
        GrClothUpdate(h, ITERATIONS, GR_CLOTH_STEP, model, 0, wind, 1.0f);
        c->OutputVertices(c->GetVertexCount(), vertices.data(), c->format, c->GetIndexCount(), indices.data(), &anchor,
                          nullptr, &transformed, 0);
        benchmark::DoNotOptimize(vertices.data());
    }
    state.counters["constraints"] = double(s.rests.size());
    // 3,000 constraints at 8 passes make 24,000 items per iteration at full size.
    state.SetItemsProcessed(i64(state.iterations()) * i64(s.rests.size()) * ITERATIONS);
    HandleClose(model);
    HandleClose(h);
}
BENCHMARK(BM_ClothStepAndFill);

// The textbook relaxation: exact length by a root, correction by a division.
void BM_ClothRelaxLibm(benchmark::State& state) {
    const Sheet s = BenchSheet();
    std::vector<Vec3> p;
    // Steps by the five floats of a record and stretches the sheet by a tenth, so each constraint
    // starts too long and has something to correct.
    for (size_t i = 0; i < s.records.size(); i += 5) p.push_back({s.records[i] * 1.1f, 0.0f, s.records[i + 2] * 1.1f});
    for (auto _ : state) {
        for (u32 it = 0; it < ITERATIONS; ++it) {
            for (size_t k = 0; k < s.rests.size(); ++k) {
                Vec3& a = p[s.pairs[2 * k]];
                Vec3& b = p[s.pairs[2 * k + 1]];
                const Vec3 d{b.x - a.x, b.y - a.y, b.z - a.z};
                const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                // Each end takes half the error. At length 1.1 and rest 1, f is about 0.0455, so
                // both ends move 0.05 and the length becomes 1. The points change in place, so
                // later constraints in the same pass see the moved positions.
                const float f = 0.5f * (length - s.rests[k]) / length;
                a = Vec3{a.x + f * d.x, a.y + f * d.y, a.z + f * d.z};
                b = Vec3{b.x - f * d.x, b.y - f * d.y, b.z - f * d.z};
            }
        }
        benchmark::DoNotOptimize(p.data());
    }
    state.SetItemsProcessed(i64(state.iterations()) * i64(s.rests.size()) * ITERATIONS);
}
BENCHMARK(BM_ClothRelaxLibm);

}  // namespace
