// Materials: creating 10,000 materials of which a tenth are distinct (every other creation finds
// the shared one) against unordered_map lookups of the same keys; and pass requests of a layered
// program (packed per request) against memcpy of the same records.
#include <benchmark/benchmark.h>

#include <cstring>
#include <unordered_map>
#include <vector>

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrMaterial.h"

namespace {

// Compares material creation with a bare hash lookup, and pass building with a bare copy, each
// pair doing the same number of operations per iteration. Keys and LayeredProgram own the handles:
// their constructors create textures and materials before timing, and their destructors close them
// afterwards. The creation benchmark depends on Keys holding one material per key throughout, so
// that the timed calls find an existing one.
constexpr u32 CREATIONS = 10000;
constexpr u32 DISTINCT = CREATIONS / 10;
constexpr u32 PASS_REQUESTS = 100000;

struct Key {
    HGrTexture texture;
    u32 op;
    u32 flags;
    bool operator==(const Key&) const = default;
};
// Moves op and flags to higher bits before mixing, so op 4 adds 0x400 and flags 0x40 add 0x400000.
// A collision only costs time, since equality compares all three fields.
struct KeyHash {
    size_t operator()(const Key& k) const {
        return std::hash<const void*>()(k.texture) ^ (size_t(k.op) << 8) ^ (size_t(k.flags) << 16);
    }
};

// The distinct keys: one texture each, kept alive by their first material.
struct Keys {
    std::vector<HGrTexture> textures;
    std::vector<HGrMaterial> alive;
    std::vector<Key> keys;
    Keys() {
        for (u32 i = 0; i < DISTINCT; ++i) {
            textures.push_back(GrBuildColorTextureDefault(0xFF000000 | i));
            // Op alternates and flags cycle through three values: i = 5 gives op 4 and flags 0x40.
            // The texture alone already makes each key distinct.
            keys.push_back({textures.back(), i % 2 ? 4u : 0u, (i % 3) * 0x20});
            // This reference points into the vector and would dangle after the next push_back, so
            // it is used only within this pass of the loop.
            const Key& k = keys.back();
            alive.push_back(GrMaterialCreate(1, &k.texture, &k.op, nullptr, nullptr, nullptr, k.flags, 0));
        }
    }
    ~Keys() {
        for (HGrMaterial m : alive) HandleClose(m);
        for (HGrTexture t : textures) HandleClose(t);
    }
};

void BM_MaterialCreateShared(benchmark::State& state) {
    Keys keys;
    std::vector<HGrMaterial> made(CREATIONS);
    for (auto _ : state) {
        for (u32 i = 0; i < CREATIONS; ++i) {
            // Keys repeat every 1,000 creations, so each is requested ten times per iteration.
            const Key& k = keys.keys[i % DISTINCT];
            made[i] = GrMaterialCreate(1, &k.texture, &k.op, nullptr, nullptr, nullptr, k.flags, 0);
        }
        state.PauseTiming();
        // Closes just the handles made in this iteration, with the clock stopped. The ones in
        // keys.alive stay open, so the shared materials survive into the next iteration.
        for (HGrMaterial m : made) HandleClose(m);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(i64(state.iterations()) * CREATIONS);
}
BENCHMARK(BM_MaterialCreateShared);

void BM_UnorderedMapLookup(benchmark::State& state) {
    Keys keys;
    std::unordered_map<Key, HGrMaterial, KeyHash> map;
    // The map borrows the handles owned by keys, so there is nothing to close here.
    for (u32 i = 0; i < DISTINCT; ++i) map[keys.keys[i]] = keys.alive[i];
    for (auto _ : state) {
        for (u32 i = 0; i < CREATIONS; ++i) benchmark::DoNotOptimize(map.find(keys.keys[i % DISTINCT]));
    }
    state.SetItemsProcessed(i64(state.iterations()) * CREATIONS);
}
BENCHMARK(BM_UnorderedMapLookup);

// Four layers in one pass: a base layer and three chained modulations.
struct LayeredProgram {
    HGrTexture textures[4];
    HGrMaterial material;
    u32 program = 0;
    LayeredProgram() {
        const u32 ops[4] = {0, 4, 4, 4};
        for (u32 i = 0; i < 4; ++i) textures[i] = GrBuildColorTextureDefault(0xFF000000 | i);
        material = GrMaterialCreate(4, textures, ops, nullptr, nullptr, nullptr, 0, 0);
        // Only the program id is wanted, so the other outputs are passed as null. The pass
        // requests below use that id while this object keeps the material open.
        GrMaterialDescribe(GrMaterialFromHandle(material), &program, nullptr, nullptr, nullptr, nullptr);
    }
    ~LayeredProgram() {
        HandleClose(material);
        for (HGrTexture t : textures) HandleClose(t);
    }
};

void BM_PassRequestsPacked(benchmark::State& state) {
    LayeredProgram p;
    u32 records[8 * GR_STAGE_WORDS];
    for (auto _ : state) {
        for (u32 i = 0; i < PASS_REQUESTS; ++i) {
            // The call takes the room for records in caps and writes back the number it produced,
            // so caps must be set to 8 again before each request.
            u32 caps[1] = {8};
            u32 flags = 0, last = 0;
            DdiMaterialGetPass(p.program, 0, caps, records, &flags, &last);
            benchmark::DoNotOptimize(records);
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * PASS_REQUESTS);
}
BENCHMARK(BM_PassRequestsPacked);

void BM_PassRecordsMemcpy(benchmark::State& state) {
    LayeredProgram p;
    u32 stored[8 * GR_STAGE_WORDS];
    u32 caps[1] = {8};
    u32 flags = 0, last = 0;
    DdiMaterialGetPass(p.program, 0, caps, stored, &flags, &last);
    // caps[0] now holds the number of records written, and each word is 4 bytes. The copy
    // therefore moves what one request produces, not the whole 8-record buffer.
    const u32 bytes = caps[0] * GR_STAGE_WORDS * 4;
    u32 records[8 * GR_STAGE_WORDS];
    for (auto _ : state) {
        for (u32 i = 0; i < PASS_REQUESTS; ++i) {
            std::memcpy(records, stored, bytes);
            benchmark::DoNotOptimize(records);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(i64(state.iterations()) * PASS_REQUESTS);
}
BENCHMARK(BM_PassRecordsMemcpy);

}  // namespace
