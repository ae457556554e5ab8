// Model frames: the clock and the update with a draw list for 500 animated models of 40 bones and
// two linked children each (ms per frame on one core, with the allocations of a steady frame
// counted: the goal is none); the pose per bone against a loop in glm that blends two quaternions,
// builds a 3 x 4 matrix and multiplies it into its parent (goal: within 3x), and against the same
// loop over the model's own quaternion helpers; and a static model's update.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#ifdef QZ_BENCH_GLM
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#endif

#include "Base/rtl/ByteOrder.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "bench/BenchAllocCount.h"

namespace {

constexpr u32 kBones = 40;
constexpr u32 kKeys = 8;
constexpr u32 kLocation = 0x100;

u32 Models() {
    return std::getenv("QZ_BENCH_SMOKE") ? 5 : 500;
}

// Key blocks of 40 bones: translation and rotation tracks of eight keys each, a chain of bones.
struct Rig {
    std::vector<u8> keys;
    CModelAnim* anim = nullptr;
    CModelData* data = nullptr;
};

Rig MakeRig(bool animated) {
    Rig r;
    const u32 n = animated ? kKeys : 0;
    const size_t block = MDL_BONE_KEYS_HEAD_BYTES + n * (4 + 12) + n * (4 + 16);
    r.keys.resize(block * kBones);
    for (u32 b = 0; b < kBones; ++b) {
        u8* p = r.keys.data() + b * block;
        LeWrite16(p, u16(n));
        LeWrite16(p + 2, u16(n));
        LeWrite16(p + 4, 0);
        p += MDL_BONE_KEYS_HEAD_BYTES;
        for (u32 k = 0; k < n; ++k) LeWrite32(p + 4 * k, k * 12500);
        for (u32 k = 0; k < n * 3; ++k) LeWriteF32(p + 4 * n + 4 * k, float(k % 3));
        p += n * 16;
        for (u32 k = 0; k < n; ++k) LeWrite32(p + 4 * k, k * 12500);
        for (u32 k = 0; k < n; ++k) {
            const float a = 0.1f * float(k + b);
            const float q[4] = {0, 0, std::sin(a), std::cos(a)};
            for (u32 c = 0; c < 4; ++c) LeWriteF32(p + 4 * n + 16 * k + 4 * c, q[c]);
        }
    }
    r.anim = ModelAnimCreate(u"bench");
    r.data = ModelDataCreate(u"bench");
    for (u32 b = 0; b < kBones; ++b) {
        const u32 flags = (b ? 1u : 0u) | (b == kBones / 2 ? 1u << MDL_BONE_LINK_SHIFT : 0u);
        r.anim->bones.push_back({{0, 0, 1}, flags, r.keys.data() + b * block});
    }
    // A still model's one sequence has no length: its play state never moves.
    r.anim->sequences.push_back({1, 0, 0, animated ? kKeys * 12500 : 0, 0, 0, 0, nullptr});
    r.anim->linkLocationCount = 1;
    r.anim->linkLocations.assign(MDL_LINK_LOCATION_BYTES, 0);
    LeWrite32(r.anim->linkLocations.data(), kLocation);
    return r;
}

HModel MakeModel(const Rig& rig, bool animated) {
    auto* inst = new CModelInstance;
    const float origin[3] = {0, 0, 0};
    ModelInstanceConstruct(inst, rig.anim, rig.data, 0, origin);
    inst->flags |= MODEL_FLAG_CONTENT | (animated ? u32{MODEL_FLAG_ANIMATED} : 0u);
    if (!animated) inst->flags &= ~u32{0xFC000000};
    inst->detailFlags |= MODEL_DETAIL_TEXTURES_READY;
    inst->renderModel = GrModelCreateForTest(1, 0, nullptr, nullptr);
    // Hand-filled models have no geometry: one transform per bone, as a built skeleton has.
    GrCombinerSetTransformsForTest(&GrModelFromHandle(inst->renderModel)->combiner, kBones);
    return HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
}

struct Scene {
    HandleRecord* device = nullptr;
    Rig rig;
    std::vector<HModel> models;
    Scene(bool animated, u32 count, u32 children) {
        GrRecordInstall();
        GrRecordSetKeep(false);
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ModelSetKeepData(1);
        rig = MakeRig(animated);
        for (u32 i = 0; i < count; ++i) {
            HModel p = MakeModel(rig, animated);
            models.push_back(p);
            for (u32 c = 0; c < children; ++c) {
                HModel h = MakeModel(rig, animated);
                ModelLinkByHandle(p, kLocation, h, 0);
                HandleClose(h);
            }
        }
    }
    ~Scene() {
        for (HModel m : models) HandleClose(m);
        ModelSetKeepData(0);
        ModelRecordReleaseAll();
        HandleClose(device);
        GrResetForTest();
    }
};

void BM_FrameOfAnimatedModels(benchmark::State& state) {
    Scene scene(true, Models(), 2);
    Array<HGrModel> list(2048);
    const auto frame = [&] {
        ModelAdvanceClock(1.0f / 60.0f);
        list.Clear();
        for (HModel m : scene.models) ModelUpdate(m, &list, 1.0f / 60.0f, 0);
        benchmark::DoNotOptimize(list.Data());
    };
    // The first frames fill the reusable buffers; the later ones are the steady ones.
    for (int i = 0; i < 3; ++i) frame();
    const u64 before = BenchAllocations();
    for (auto _ : state) frame();
    const u64 made = BenchAllocations() - before;
    state.counters["models"] = double(scene.models.size());
    state.counters["allocs_per_frame"] = double(made) / double(state.iterations());
}
BENCHMARK(BM_FrameOfAnimatedModels)->Unit(benchmark::kMillisecond);

void BM_StaticModelUpdate(benchmark::State& state) {
    Scene scene(false, 1, 0);
    Array<HGrModel> list(16);
    for (auto _ : state) {
        list.Clear();
        ModelUpdate(scene.models[0], &list, 1.0f / 60.0f, 0);
        benchmark::DoNotOptimize(list.Data());
    }
}
BENCHMARK(BM_StaticModelUpdate);

// The argument is the weight of the previous play state in percent: 0 evaluates each bone alone
// (one key blend per track, as the reference loops do), 50 blends two play states.
void BM_PosePerBone(benchmark::State& state) {
    Scene scene(true, 1, 0);
    CModelInstance* inst = ModelFromHandle(scene.models[0]);
    const float w = float(state.range(0)) / 100.0f;
    for (auto _ : state) {
        inst->current.start = (inst->current.start + 1667) % (kKeys * 12500);
        GrTransSave(GR_TRANS_MODEL);
        ModelSetRootFrame(inst, 1);
        ModelEvaluatePose(inst, w);
        GrTransRestore(GR_TRANS_MODEL, 1);
    }
    state.SetItemsProcessed(i64(state.iterations()) * kBones);
}
BENCHMARK(BM_PosePerBone)->Arg(0)->Arg(50);

// The reference: blend two quaternions, build the 3 x 4 matrix, multiply into the parent.
void BM_PosePerBoneReference(benchmark::State& state) {
    std::vector<float> quats(kBones * 8);
    for (u32 i = 0; i < quats.size(); ++i) quats[i] = std::sin(float(i));
    std::vector<GrMatrixRecord> out(kBones + 1);
    GrMatrixIdentity(&out[0]);
    float t = 0.25f;
    for (auto _ : state) {
        for (u32 b = 0; b < kBones; ++b) {
            const float* a = &quats[b * 8];
            const float* c = a + 4;
            ModelQuat q = ModelQuatBlend({a[0], a[1], a[2], a[3]}, {c[0], c[1], c[2], c[3]}, t);
            float r[3][4];
            const float p[3] = {0, 0, 1};
            ModelQuatToMatrix(q, p, r[0], r[1], r[2]);
            GrMatrixMultiplyRows(&out[b + 1], out[b], r[0], r[1], r[2], 0);
        }
        benchmark::DoNotOptimize(out.data());
        t = t < 0.9f ? t + 0.01f : 0.0f;
    }
    state.SetItemsProcessed(i64(state.iterations()) * kBones);
}
BENCHMARK(BM_PosePerBoneReference);

#ifdef QZ_BENCH_GLM
// The same loop in glm: the shorter-way normalised blend, a rotation with the pivot as translation,
// multiplied into the parent.
void BM_PosePerBoneGlm(benchmark::State& state) {
    std::vector<glm::quat> quats(kBones * 2);
    for (u32 i = 0; i < quats.size(); ++i)
        quats[i] = glm::normalize(glm::quat(std::cos(float(i)), 0.0f, 0.0f, std::sin(float(i))));
    std::vector<glm::mat4> out(kBones + 1, glm::mat4(1.0f));
    float t = 0.25f;
    for (auto _ : state) {
        for (u32 b = 0; b < kBones; ++b) {
            const glm::quat& a = quats[2 * b];
            glm::quat c = quats[2 * b + 1];
            if (glm::dot(a, c) < 0.0f) c = -c;
            const glm::quat q = glm::normalize(a * (1.0f - t) + c * t);
            glm::mat4 local = glm::mat4_cast(q);
            local[3] = glm::vec4(0.0f, 0.0f, 1.0f, 1.0f);
            out[b + 1] = out[b] * local;
        }
        benchmark::DoNotOptimize(out.data());
        t = t < 0.9f ? t + 0.01f : 0.0f;
    }
    state.SetItemsProcessed(i64(state.iterations()) * kBones);
}
#else
void BM_PosePerBoneGlm(benchmark::State& state) {
    state.SkipWithError("glm is not installed (scripts/setup.sh): no comparison");
    for (auto _ : state) {
    }
}
#endif
BENCHMARK(BM_PosePerBoneGlm);

}  // namespace
