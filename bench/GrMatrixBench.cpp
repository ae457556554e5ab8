// Matrix-record products and transform-stack pushes against Eigen's affine product and a plain
// scalar 3x4 loop over the same data; and a full view-snapshot build.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cmath>
#include <vector>

#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"

namespace {

// Times products of neighbouring records three ways, then transform-stack pushes and view-snapshot
// builds. The three product benchmarks take their inputs from Records(), write to a separate array
// and count kCount - 1 products per iteration, so their item rates compare directly. The two stack
// benchmarks pair each save with a restore inside the iteration, so the stack does not deepen as
// the iteration count grows.
constexpr int kCount = 1024;

// Record i is a rotation about z by 0.01 * i radians, with the translation in the fourth element
// of each row. For i = 100, a is 1 and the translation is (2, 1, 0.5).
std::vector<GrMatrixRecord> Records() {
    std::vector<GrMatrixRecord> v(kCount);
    for (int i = 0; i < kCount; ++i) {
        const float a = 0.01f * static_cast<float>(i), c = std::cos(a), s = std::sin(a);
        const float rows[12] = {c, -s, 0, 1.0f + a, s, c, 0, 2.0f - a, 0, 0, 1, 0.5f * a};
        GrMatrixFromRows(&v[i], rows, rows + 4, rows + 8);
    }
    return v;
}

void BM_GrMatrixMultiply(benchmark::State& state) {
    const std::vector<GrMatrixRecord> in = Records();
    std::vector<GrMatrixRecord> out(kCount);
    for (auto _ : state) {
        // Reading in[i + 1] makes 1022 the last index, hence 1,023 products; the last element of
        // out stays unwritten.
        for (int i = 0; i + 1 < kCount; ++i) GrMatrixMultiply(&out[i], in[i], in[i + 1]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}
BENCHMARK(BM_GrMatrixMultiply);

void BM_EigenAffineProduct(benchmark::State& state) {
    const std::vector<GrMatrixRecord> src = Records();
    std::vector<Eigen::Affine3f> in(kCount), out(kCount);
    for (int i = 0; i < kCount; ++i) {
        // The record holds three rows only; the identity supplies the fourth, 0 0 0 1, which the
        // copy below leaves alone.
        Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) m(r, c) = src[i].m[4 * r + c];
        in[i] = Eigen::Affine3f(m);
    }
    for (auto _ : state) {
        for (int i = 0; i + 1 < kCount; ++i) out[i] = in[i] * in[i + 1];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}
BENCHMARK(BM_EigenAffineProduct);

void BM_ScalarProduct3x4(benchmark::State& state) {
    const std::vector<GrMatrixRecord> in = Records();
    std::vector<GrMatrixRecord> out(kCount);
    for (auto _ : state) {
        for (int n = 0; n + 1 < kCount; ++n) {
            const float* a = in[n].m;
            const float* b = in[n + 1].m;
            float* o = out[n].m;
            // The missing fourth row of b counts as 0 0 0 1, so a's translation is added in column
            // 3 only.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 4; ++j)
                    o[4 * i + j] = a[4 * i] * b[j] + a[4 * i + 1] * b[4 + j] + a[4 * i + 2] * b[8 + j] + (j == 3 ? a[4 * i + 3] : 0.0f);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kCount - 1));
}
BENCHMARK(BM_ScalarProduct3x4);

// One save, 64 rigid multiplies on the model stack, one restore.
void BM_GrTransPushMatrix(benchmark::State& state) {
    GrTransResetForTests();
    const std::vector<GrMatrixRecord> in = Records();
    for (auto _ : state) {
        GrTransSave(GR_TRANS_MODEL);
        for (int i = 0; i < 64; ++i) {
            const float* m = in[i].m;
            GrTransPushMatrix(GR_TRANS_MODEL, m, m + 4, m + 8);
        }
        benchmark::DoNotOptimize(&GrTransTop(GR_TRANS_MODEL));
        GrTransRestore(GR_TRANS_MODEL, 1);
    }
    // Items are pushes; the cost of the one save and restore is spread over the 64.
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_GrTransPushMatrix);

// A full build: every change of the view drops the snapshot, the next request builds it again.
void BM_GrViewSnapshotBuild(benchmark::State& state) {
    GrResetForTest();
    GrRecordInstall();
    GrRecordSetKeep(false);
    HGrDevice device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
    GrTransResetForTests();
    // 0.8 and 0.6 form an exact-looking rotation without trigonometry, since 0.64 + 0.36 = 1; the
    // translation is (1, 2, 3).
    const float r0[4] = {0.8f, 0, -0.6f, 1}, r1[4] = {0, 1, 0, 2}, r2[4] = {0.6f, 0, 0.8f, 3};
    for (auto _ : state) {
        GrTransSave(GR_TRANS_VIEW);
        GrTransPushMatrix(GR_TRANS_VIEW, r0, r1, r2);
        benchmark::DoNotOptimize(GrViewSnapshotGet());
        GrTransRestore(GR_TRANS_VIEW, 1);
    }
    // The pool is freed while the device still exists.
    GrViewSnapshotPoolFree();
    HandleClose(device);
    GrResetForTest();
}
BENCHMARK(BM_GrViewSnapshotBuild);

}  // namespace
