// Vertex conversion: software skinning 0x107 -> 0x105 against Eigen's affine transforms of the same
// data, and dropping normals 0x105 -> 0x101 against a memcpy of the source bytes. CI's smoke run
// converts 10,000 vertices.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "bench/BenchSmoke.h"

namespace {

// Runs the converter and its references over arrays of the same vertex count, with all output
// allocated before timing. The two skinning benchmarks read one shared random vertex set and
// matrix palette, so they differ only in who does the arithmetic. The other two work on constant
// bytes, because dropping a field does not depend on its values.
const u32 kVertices = bench::SmokeOr(10000u, 1000000u);
constexpr u32 kPalette = 64;

struct Skinned {
    float p[3];
    u32 index;
    float n[3];
    float uv[2];
};
// The converter gets these vertices as a bare pointer and a format code, so the struct must match
// the format byte for byte: 12 + 4 + 12 + 8 = 36, with no padding.
static_assert(sizeof(Skinned) == 36);

// Indices are taken modulo 64, so each one names an existing palette entry and fits in the low
// byte.
struct Data {
    std::vector<Skinned> src;
    std::vector<GrMatrixRecord> palette;
    Data() : src(kVertices), palette(kPalette) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(-1, 1);
        for (Skinned& v : src) {
            v = {{d(rng), d(rng), d(rng)}, u32(rng()) % kPalette, {d(rng), d(rng), d(rng)}, {d(rng), d(rng)}};
        }
        for (GrMatrixRecord& m : palette) {
            for (float& x : m.m) x = d(rng);
            m.flags = 1;
        }
    }
};

// Built on the first call, ahead of the caller's timed loop, and then kept, so the vertices are
// generated once per run.
const Data& Shared() {
    static Data data;
    return data;
}

void BM_GrFvfSkin107To105(benchmark::State& state) {
    const Data& d = Shared();
    // The output has no index: 12 bytes of position, 12 of normal and 8 of texture coordinates
    // make 32.
    std::vector<u8> out(size_t(kVertices) * 32);
    for (auto _ : state) {
        ConvertFvf(out.data(), 0, 0x105, d.src.data(), 0x107, kVertices, d.palette.data(), 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_GrFvfSkin107To105)->Unit(benchmark::kMillisecond);

void BM_EigenAffineSkin(benchmark::State& state) {
    const Data& d = Shared();
    std::vector<Eigen::Affine3f> palette(kPalette);
    for (u32 i = 0; i < kPalette; ++i) {
        Eigen::Matrix<float, 3, 4> m;
        // Palette matrices hold 12 floats row by row, so row 1, column 3, the y translation, is
        // m[7].
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) m(r, c) = d.palette[i].m[r * 4 + c];
        palette[i].matrix().topRows<3>() = m;
        palette[i].matrix().row(3) << 0, 0, 0, 1;
    }
    struct Out {
        float p[3], n[3], uv[2];
    };
    std::vector<Out> out(kVertices);
    for (auto _ : state) {
        for (u32 i = 0; i < kVertices; ++i) {
            const Skinned& v = d.src[i];
            const Eigen::Affine3f& m = palette[v.index & 0xFF];
            Eigen::Map<Eigen::Vector3f>(out[i].p) = m * Eigen::Map<const Eigen::Vector3f>(v.p);
            // linear() leaves out the translation, which must move positions but not directions.
            // The result is not scaled back to unit length.
            Eigen::Map<Eigen::Vector3f>(out[i].n) = m.linear() * Eigen::Map<const Eigen::Vector3f>(v.n);
            out[i].uv[0] = v.uv[0];
            out[i].uv[1] = v.uv[1];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_EigenAffineSkin)->Unit(benchmark::kMillisecond);

void BM_GrFvfDropNormal105To101(benchmark::State& state) {
    std::vector<u8> src(size_t(kVertices) * 32, 1);
    // Without the 12-byte normal, a vertex shrinks from 32 to 20 bytes.
    std::vector<u8> out(size_t(kVertices) * 20);
    for (auto _ : state) {
        ConvertFvf(out.data(), 0, 0x101, src.data(), 0x105, kVertices, nullptr, 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts the 32 source bytes per vertex, not the 20 written, so the rate compares directly
    // with the copy below.
    state.SetBytesProcessed(state.iterations() * i64(src.size()));
}
BENCHMARK(BM_GrFvfDropNormal105To101)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state) {
    std::vector<u8> src(size_t(kVertices) * 32, 1);
    std::vector<u8> out(src.size());
    for (auto _ : state) {
        std::memcpy(out.data(), src.data(), src.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the written memory as read, so the copy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * i64(src.size()));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
