// Material sets: a lookup the cache answers against one that builds every part's material, and the
// expiry step over 10,000 idle sets, both when none is due (it stops at the oldest) and when all are.
// QZ_BENCH_SMOKE=1 uses 16 sets.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlMatSet.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "Os/Platform/PlatConfig.h"

namespace {

u32 SetCount() {
    return std::getenv("QZ_BENCH_SMOKE") ? 16 : 10000;
}

// A device on the recording back-end and a private home, for the whole program.
struct Scene {
    HGrDevice device = nullptr;
    std::string home;
    Scene() {
        char dir[] = "/tmp/qz-bench-matset-XXXXXX";
        home = mkdtemp(dir);
        setenv("QZ_HOME", home.c_str(), 1);
        PlatConfigReload();
        GrRecordInstall();
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
    }
    // The renderer's state goes with the process; only the folder is removed.
    ~Scene() {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
};
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// Model data of `parts` two-stage parts over one texture.
CModelData* Data(const char16_t* name, u32 parts) {
    CModelData* d = ModelDataCreate(name);
    ModelRecordAddRef(d);
    static const char16_t texture[] = u"a.dds";
    d->textureNames.chars.assign(texture, texture + 6);
    d->textureNames.names = {d->textureNames.chars.data()};
    d->textureNames.count = 1;
    for (u32 p = 0; p < parts; ++p) {
        d->parts.push_back({0, 0, 2, 0, 0, 0, 0});
        for (u32 s = 0; s < 2; ++s) {
            const u32 v[MODEL_STAGE_COLUMNS] = {6, 0, 0, 0, 0, s == 0 ? 0u : 13u, 0};
            for (u32 c = 0; c < MODEL_STAGE_COLUMNS; ++c) d->stages[c].push_back(v[c]);
            ++d->stageCount;
        }
    }
    MdlTexDataPrepare(d);
    return d;
}

void BM_SetHit(benchmark::State& state) {
    TheScene();
    CModelData* d = Data(u"\\home\\bench\\hit.mdl", 8);
    ModelMaterialSet* held = nullptr;
    u32 flags = 0;
    ModelMaterialSetLookup(d, 0, nullptr, 0, &held, &flags);
    for (auto _ : state) {
        ModelMaterialSet* set = nullptr;
        u32 f = 0;
        ModelMaterialSetLookup(d, 0, nullptr, 0, &set, &f);
        benchmark::DoNotOptimize(set);
        ModelMaterialSetRelease(d, set);
    }
    ModelMaterialSetRelease(d, held);
    ModelRecordRelease(d, 1);
}
BENCHMARK(BM_SetHit);

void BM_SetMissBuilds(benchmark::State& state) {
    TheScene();
    CModelData* d = Data(u"\\home\\bench\\miss.mdl", 8);
    for (auto _ : state) {
        ModelMaterialSet* set = nullptr;
        u32 f = 0;
        ModelMaterialSetLookup(d, 0, nullptr, 0, &set, &f);
        benchmark::DoNotOptimize(set);
        ModelMaterialSetRelease(d, set);
        ModelMaterialSetFlush();  // the next ask builds again
    }
    ModelRecordRelease(d, 1);
}
BENCHMARK(BM_SetMissBuilds);

// Idle sets of one key each, released one tick apart.
CModelData* Park(u32 count) {
    CModelData* d = Data(u"\\home\\bench\\park.mdl", 1);
    for (u32 i = 0; i < count; ++i) {
        ModelMaterialSet* set = nullptr;
        u32 f = 0;
        ModelMaterialSetLookup(d, 0x100 + i, nullptr, 0, &set, &f);
        ModelMaterialSetRelease(d, set);
        ModelMaterialSetAdvance(1);
    }
    return d;
}

void BM_ExpiryNoneDue(benchmark::State& state) {
    TheScene();
    CModelData* d = Park(SetCount());
    for (auto _ : state) ModelMaterialSetAdvance(0);
    ModelMaterialSetFlush();
    ModelRecordRelease(d, 1);
}
BENCHMARK(BM_ExpiryNoneDue)->Unit(benchmark::kMicrosecond);

void BM_ExpiryAllDue(benchmark::State& state) {
    TheScene();
    for (auto _ : state) {
        state.PauseTiming();
        CModelData* d = Park(SetCount());
        state.ResumeTiming();
        ModelMaterialSetAdvance(i32(MODEL_SET_EXPIRY_TICKS));
        state.PauseTiming();
        ModelRecordRelease(d, 1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExpiryAllDue)->Unit(benchmark::kMicrosecond)->Iterations(std::getenv("QZ_BENCH_SMOKE") ? 1 : 5);

}  // namespace
