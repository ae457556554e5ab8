// Model instances: 1,000 creations and closings of cached models from 10 files (no parse, material
// sets found) against as many finds and inserts of an unordered map of names, and the record sweep
// with 10,000 parked records of which none is due (it stops at the first: goal, well under a µs).
// QZ_BENCH_SMOKE=1 makes 10 instances of 2 files and parks 10 records.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelInstance.h"
#include "Tools/ContentKit/MdlTestWriter.h"
#include "bench/BenchModelWorld.h"
#include "Os/Platform/PlatConfig.h"

namespace {

bool Smoke() {
    return std::getenv("QZ_BENCH_SMOKE") != nullptr;
}
u32 Files() {
    return Smoke() ? 2 : 10;
}
u32 Instances() {
    return Smoke() ? 10 : 1000;
}
u32 Parked() {
    return Smoke() ? 10 : 10000;
}

std::u16string IdName(u32 id) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(id, name);
    return name;
}

// A private archive of model files, a recording device and the keep-data switch on, for the whole
// run.
struct World : BenchModelWorld {
    World() : BenchModelWorld("/tmp/qz-mdlbench-XXXXXX") {
        MdlTestData d;
        d.parts = {{0, 0, 0, 0, 1}};
        d.stages.resize(1);
        d.stages[0].flags = 0x10;  // needs no texture name
        d.meshes.resize(2);
        const std::vector<u8> file =
            GrTestChunkFile(MDL_FILE_TYPE_MODEL,
                            {{MDL_CHUNK_DATA, MdlTestWriteData(d)}, {MDL_CHUNK_ANIM, MdlTestWriteAnim({})}});
        WriteModels(file, 0x1000, Files());
        ModelSetKeepData(1);
    }
    ~World() {
        ModelSetKeepData(0);
        ModelRecordReleaseAll();
    }
};

World& TheWorld() {
    static World w;
    return w;
}

void BM_ModelCreateCached(benchmark::State& state) {
    TheWorld();
    std::vector<std::u16string> names;
    for (u32 f = 0; f < Files(); ++f) names.push_back(IdName(0x1000 + f));
    constexpr float ORIGIN[3] = {0, 0, 0};
    // One instance of each file stays, so that records and sets are cached.
    std::vector<HModel> warm;
    for (const std::u16string& n : names) warm.push_back(ModelCreate(n.c_str(), ORIGIN, 0, nullptr));
    std::vector<HModel> made(Instances());
    for (auto _ : state) {
        for (u32 i = 0; i < Instances(); ++i)
            made[i] = ModelCreate(names[i % names.size()].c_str(), ORIGIN, 0, nullptr);
        for (HModel m : made) HandleClose(m);
    }
    for (HModel m : warm) HandleClose(m);
    state.SetItemsProcessed(i64(state.iterations()) * Instances());
}

void BM_UnorderedMapFindInsert(benchmark::State& state) {
    std::vector<std::u16string> names;
    for (u32 f = 0; f < Files(); ++f) names.push_back(IdName(0x1000 + f));
    for (auto _ : state) {
        std::unordered_map<std::u16string, u32> map;
        for (u32 i = 0; i < Instances(); ++i) {
            const std::u16string& n = names[i % names.size()];
            auto it = map.find(n);
            if (it == map.end()) it = map.emplace(n, 0).first;
            benchmark::DoNotOptimize(++it->second);
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * Instances());
}

u32 s_now = 1;
u32 Clock() {
    return s_now;
}

void BM_RecordSweepNoneDue(benchmark::State& state) {
    ModelRecordSetClock(Clock);
    std::vector<CModelData*> parked;
    for (u32 i = 0; i < Parked(); ++i) {
        CModelData* d = ModelDataCreate(u"parked");
        ModelRecordAddRef(d);
        ModelRecordRelease(d, 0);
        parked.push_back(d);
    }
    for (auto _ : state) ModelRecordSweep();
    benchmark::DoNotOptimize(ModelRecordReleaseListHead());
    ModelRecordReleaseAll();
    ModelRecordSetClock(nullptr);
}

}  // namespace

BENCHMARK(BM_ModelCreateCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMapFindInsert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordSweepNoneDue);
