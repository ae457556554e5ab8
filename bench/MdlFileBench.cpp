// Model file walks and parses against memcpy of the same bytes (goal: within 3x), 500 files of a
// fixture mix parsed into records (goal: well under a second), and the expansion of a stored
// cloth record. QZ_BENCH_SMOKE=1 shrinks every fixture to a few records.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Model/MdlDecompCloth.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Tools/ContentKit/MdlTestWriter.h"

namespace {

bool Smoke() { return std::getenv("QZ_BENCH_SMOKE") != nullptr; }

// 8,000 vertices in four meshes of 2,000 (position, normal, one texture set), each with 6,000
// indices and a reduced list.
std::vector<u8> LargeData() {
    const u32 meshes = Smoke() ? 1 : 4, vertices = Smoke() ? 30 : 2000;
    MdlTestData d;
    d.parts = {{0, 0, 0, 0, 1}};
    d.stages.resize(1);
    d.stages[0].flags = 0x10;  // needs no texture name
    for (u32 m = 0; m < meshes; ++m) {
        MdlTestMesh mesh;
        mesh.vertices = vertices;
        mesh.indices.clear();
        for (u32 i = 0; i < 3 * vertices; ++i) mesh.indices.push_back(u16(i % vertices));
        mesh.reduced1.assign(mesh.indices.begin(), mesh.indices.begin() + 3 * (vertices / 2));
        mesh.bones = {0, 1, 2};
        d.meshes.push_back(mesh);
    }
    return MdlTestWriteData(d);
}

// 60 bones of 300 keys (100 translations, rotations and scales each).
std::vector<u8> LargeAnim() {
    MdlTestAnim a;
    const u16 keys = Smoke() ? 2 : 100;
    // Siblings: each bone after the first goes back one save level.
    a.bones.assign(Smoke() ? 2 : 60, MdlTestBone{1, keys, keys, keys});
    a.bones[0].flags = 0;
    a.bounds = {0};
    return MdlTestWriteAnim(a);
}

void BM_ModelDataWalk(benchmark::State& state) {
    const std::vector<u8> bytes = LargeData();
    MdlDataLayout layout;
    for (auto _ : state) benchmark::DoNotOptimize(MdlDataScan(bytes.data(), u32(bytes.size()), &layout));
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}

void BM_AnimDataWalk(benchmark::State& state) {
    const std::vector<u8> bytes = LargeAnim();
    MdlAnimLayout layout;
    for (auto _ : state) benchmark::DoNotOptimize(MdlAnimScan(bytes.data(), u32(bytes.size()), &layout));
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}

void BM_ModelDataParse(benchmark::State& state) {
    const std::vector<u8> bytes = LargeData();
    for (auto _ : state) {
        CModelData* d = ModelDataCreate(u"large");
        benchmark::DoNotOptimize(MdlReadDataChunk(d, bytes.data(), u32(bytes.size())));
        delete d;
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}

void BM_AnimDataParse(benchmark::State& state) {
    const std::vector<u8> bytes = LargeAnim();
    for (auto _ : state) {
        CModelAnim* a = ModelAnimCreate(u"large");
        benchmark::DoNotOptimize(MdlReadAnimChunk(a, bytes.data(), u32(bytes.size())));
        delete a;
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}

// A mix of model files: a prop, a character of 40 bones, an emitter model and a model with
// lights, lightning and streaks; each with its names.
std::vector<std::vector<u8>> FileMix() {
    std::vector<std::vector<u8>> files;
    const auto file = [&files](const MdlTestData& d, const MdlTestAnim& a) {
        files.push_back(GrTestChunkFile(
            MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_DATA, MdlTestWriteData(d)},
                                  {MDL_CHUNK_ANIM, MdlTestWriteAnim(a)},
                                  {MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"a.tex", u"b.tex"})},
                                  {MDL_CHUNK_SOUND_NAMES, MdlTestWriteNames({u"step.wav"})}}));
    };
    MdlTestMesh mesh;
    mesh.vertices = 300;
    mesh.indices.clear();
    for (u32 i = 0; i < 900; ++i) mesh.indices.push_back(u16(i % 300));
    mesh.bones = {0, 1, 2};
    MdlTestData prop;
    prop.parts = {{0, 0, 0, 0, 1}};
    prop.stages.resize(1);
    prop.meshes = {mesh, mesh};
    file(prop, MdlTestAnim{});

    MdlTestAnim character;
    character.bones.assign(40, MdlTestBone{1, 20, 20, 2});
    character.bones[0].flags = 0;
    character.sequences.assign(8, MdlTestSequence{});
    character.soundTable = 2;
    character.tracks80 = {10, 10};
    MdlTestData body = prop;
    body.meshes.assign(4, mesh);
    file(body, character);

    MdlTestData fx = prop;
    fx.emitters.assign(6, MdlTestEmitter{MDL_TRANSFORM_DEFAULT, 0, 3, 1.0f});
    fx.typed = 4;
    fx.actionLists = {2, 1};
    file(fx, MdlTestAnim{});

    MdlTestData lit = prop;
    lit.lights = 3;
    lit.animLightKeys = {8, 8};
    lit.lightning = {{2, 2}};
    lit.streaks = 2;
    lit.streakEmitters = 2;
    lit.posGeosets = {{36, 24}};
    file(lit, character);
    return files;
}

void BM_ParseFiles(benchmark::State& state) {
    const std::vector<std::vector<u8>> mix = FileMix();
    const u32 count = Smoke() ? u32(mix.size()) : 500;
    for (auto _ : state) {
        for (u32 i = 0; i < count; ++i) {
            const std::vector<u8>& f = mix[i % mix.size()];
            HRiff riff = MdlFileOpen(u32(f.size()), f.data());
            CModelData* d = ModelDataCreate(u"mix");
            CModelAnim* a = ModelAnimCreate(u"mix");
            if (ModelDataLoad(d, riff, u"mix") != MDL_OK || ModelAnimLoad(a, u"mix", riff, nullptr, nullptr) != MDL_OK)
                state.SkipWithError("a fixture was refused");
            delete a;
            delete d;
            HandleClose(riff);
        }
    }
    state.counters["files"] = count;
}

// The yardstick: copying the same bytes.
void BM_ModelDataMemcpy(benchmark::State& state) {
    std::vector<u8> bytes = LargeData();
    const std::vector<u8> anim = LargeAnim();
    bytes.insert(bytes.end(), anim.begin(), anim.end());
    std::vector<u8> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}

// A grid of about 2,000 triangles, its first row locked. Counter "binding_search": free vertices
// left out of the simulation mesh times simulation triangles.
void BM_ClothExpand(benchmark::State& state) {
    const u32 n = Smoke() ? 4 : 33;
    MdlTestStoredCloth c;
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) c.positions.insert(c.positions.end(), {float(x), float(y), 0.0f});
    for (u32 y = 0; y + 1 < n; ++y)
        for (u32 x = 0; x + 1 < n; ++x) {
            const u16 a = u16(y * n + x), b = u16(a + 1), d = u16(a + n), e = u16(d + 1);
            c.indices.insert(c.indices.end(), {a, b, d, d, b, e});
        }
    c.locked = u16(n);
    c.values.assign(n, 0);
    c.bending = 1;
    const std::vector<u8> stored = MdlTestWriteStoredCloth(c);
    Array<u8> out;
    for (auto _ : state) {
        out.Clear();
        u64 used = 0;
        benchmark::DoNotOptimize(MdlClothExpand(stored.data(), stored.size(), &used, &out));
    }
    const u8* h = out.Data();
    const double freeVertices = double(LeRead16(h + MDL_CLOTH_OFF_VERTICES) - LeRead16(h + MDL_CLOTH_OFF_SIM_VERTICES));
    state.counters["triangles"] = double(c.indices.size() / 3);
    state.counters["binding_search"] =
        (h[MDL_CLOTH_OFF_FLAGS] & MDL_CLOTH_FLAG_UNSIMULATED) ? 0.0 : freeVertices * double(LeRead32(h + MDL_CLOTH_OFF_SIM_INDICES) / 3);
}

BENCHMARK(BM_ModelDataWalk);
BENCHMARK(BM_AnimDataWalk);
BENCHMARK(BM_ModelDataParse);
BENCHMARK(BM_AnimDataParse);
BENCHMARK(BM_ModelDataMemcpy);
BENCHMARK(BM_ParseFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClothExpand)->Unit(benchmark::kMillisecond);

}  // namespace
