// Vertex shader lookups of the draw code: a million cache hits over 64 generated keys (recording
// device, log off) against std::unordered_map over the same keys; and generating 200 distinct
// keys (with the checks the device runs). QZ_BENCH_SMOKE=1 keeps a thousand lookups and 10 keys.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Engine/Dx/Dx9Shader.h"
#include "Engine/Dx/Gx/GxRecord.h"
#include "Engine/Dx/Gx/GxShaderCode.h"

namespace {

using namespace IDx9;

// Times three uses of the same generated keys: lookup in the shader cache, lookup in a standard
// hash map, and generation followed by validation. MakeKey turns an index into a key and Sequence
// yields a fixed order of indices, so both lookup benchmarks ask for identical keys in an
// identical order. Each of those two fills its container before the timed loop, which leaves only
// repeat lookups to be measured.
constexpr u32 KEYS = 64;

// Only the presence of the variable counts, so setting it to 0 also selects the small size.
u32 Scaled(u32 full, u32 smoke) {
    return std::getenv("QZ_BENCH_SMOKE") ? smoke : full;
}

// Bits 0 to 5 of i land in separate bits of state and fvf, so 0 to 63 give distinct keys and 64
// repeats key 0. For i = 37, state is 0x189, fvf is 0x252 and count is 2.
Dx9VsKey MakeKey(u32 i) {
    Dx9VsKey k = {};
    k.state = 0x80 | 0x100 | (i & 3) | ((i >> 2) & 3) << 3 | (i >> 4 & 1) << 9;
    k.fvf = 0x212 | (i >> 5 & 1) << 6;
    k.program = DX9_PROGRAM_NONE;
    k.count = 1 + (i & 1);
    k.descriptors[0] = 0;
    k.descriptors[1] = 0x33;
    return k;
}

std::vector<u32> Sequence(u32 n) {
    std::vector<u32> seq(n);
    u32 x = 12345;
    for (u32& s : seq) {
        // Unsigned wraparound is intended. The first x is 2644521496, whose upper half, 40352,
        // gives index 32.
        x = x * 214013 + 2531011;
        s = (x >> 16) % KEYS;
    }
    return seq;
}

struct KeyHash {
    size_t operator()(const Dx9VsKey& k) const { return Dx9VsKeyHash(k); }
};
struct KeyEq {
    bool operator()(const Dx9VsKey& a, const Dx9VsKey& b) const { return Dx9VsKeyEqual(a, b); }
};

IDirect3DDevice9* Device(IDirect3D9** d3d) {
    GxRecordReset();
    GxRecordSetLogging(false);
    *d3d = GxRecordCreate9(D3D9_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = 1;
    IDirect3DDevice9* device = nullptr;
    (*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device);
    return device;
}

void BM_Dx9ShaderCacheHits(benchmark::State& state) {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = Device(&d3d);
    Dx9ShaderCache* cache = Dx9ShaderCacheCreate(device);
    std::vector<Dx9VsKey> keys;
    for (u32 i = 0; i < KEYS; ++i) keys.push_back(MakeKey(i));
    const ShaderConstMap* map = nullptr;
    for (const Dx9VsKey& k : keys)
        Dx9ShaderCacheGetVertexShader(cache, &map, k.program, k.state, k.fvf, k.count, k.descriptors, 2);
    const std::vector<u32> seq = Sequence(Scaled(1000000, 1000));
    for (auto _ : state) {
        for (u32 i : seq) {
            const Dx9VsKey& k = keys[i];
            benchmark::DoNotOptimize(
                Dx9ShaderCacheGetVertexShader(cache, &map, k.program, k.state, k.fvf, k.count, k.descriptors, 2));
        }
    }
    state.SetItemsProcessed(state.iterations() * seq.size());
    // The cache was created on this device, so it is destroyed before the device is released.
    Dx9ShaderCacheDestroy(cache);
    device->Release();
    d3d->Release();
}
BENCHMARK(BM_Dx9ShaderCacheHits)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapHits(benchmark::State& state) {
    std::vector<Dx9VsKey> keys;
    std::unordered_map<Dx9VsKey, void*, KeyHash, KeyEq> map;
    for (u32 i = 0; i < KEYS; ++i) {
        keys.push_back(MakeKey(i));
        // The value is just a non-null pointer; the vector object stays put while push_back may
        // move its elements.
        map[keys.back()] = &keys;
    }
    const std::vector<u32> seq = Sequence(Scaled(1000000, 1000));
    for (auto _ : state) {
        for (u32 i : seq) {
            // The cache builds its key from the call's words; so does this side.
            Dx9VsKey k = {};
            k.state = keys[i].state;
            k.fvf = keys[i].fvf;
            k.program = keys[i].program;
            k.count = keys[i].count;
            // Only count words are copied, so with count 1 the second descriptor stays 0 although
            // the stored key holds 0x33. The match relies on hashing and equality ignoring words
            // past count.
            std::memcpy(k.descriptors, keys[i].descriptors, 4 * k.count);
            benchmark::DoNotOptimize(map.find(k)->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * seq.size());
}
BENCHMARK(BM_UnorderedMapHits)->Unit(benchmark::kMillisecond);

// Generation and the device's checks, per distinct key (no OpenGL compile here).
void BM_GenerateAndCheck(benchmark::State& state) {
    const u32 n = Scaled(200, 10);
    Array<u32> tokens(64);
    ShaderConstMap map(64);
    for (auto _ : state) {
        for (u32 i = 0; i < n; ++i) {
            const Dx9VsKey k = MakeKey(i);
            map.Truncate(0);
            // MakeKey repeats after 64 indices, so i >> 6 is folded in from bit 13 up: i = 64
            // turns state 0x180 into 0x2180.
            Dx9ShaderGenerate(&tokens, &map, k.state ^ (i >> 6) << 13, k.fvf, k.count, k.descriptors, 2);
            benchmark::DoNotOptimize(GxShaderValidateVs11(&tokens[0], tokens.Count(), 256, nullptr));
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_GenerateAndCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
