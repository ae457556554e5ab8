// The mission manifest's hot paths: decoding a server file list of 100,000 ids (against protobuf's
// varint reader over the same steps), telling skill files among them (the id cache against
// std::unordered_set), and writing plus reading the manifest file.
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_set>
#include <vector>

#include "Base/rtl/IdCache.h"
#include "Client/Mission/MsCliCodec.h"

#if QZ_HAVE_PROTOBUF
#include <google/protobuf/io/coded_stream.h>
#endif

namespace {

constexpr u32 IDS = 100000;

// Ascending ids with mostly small steps, some of u16 size and a few large, as file lists hold.
std::vector<u32> ListIds() {
    std::mt19937 rng(7);
    std::vector<u32> ids;
    u32 id = 0x1000;
    for (u32 i = 0; i < IDS; ++i) {
        const u32 r = rng() % 100;
        id += r < 85 ? 1 + rng() % 200 : r < 98 ? 300 + rng() % 60000 : 70000 + rng() % 1000000;
        ids.push_back(id);
    }
    return ids;
}

void BM_MsDecodeList(benchmark::State& state) {
    const std::vector<u32> ids = ListIds();
    Array<u8> bytes;
    MsCliManifestEncodeList(ids.data(), IDS, &bytes);
    Array<u32> out;
    for (auto _ : state) {
        out.Clear();
        benchmark::DoNotOptimize(MsCliManifestDecodeList(bytes.Data(), bytes.Count(), &out));
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetItemsProcessed(i64(state.iterations()) * IDS);
}
BENCHMARK(BM_MsDecodeList);

#if QZ_HAVE_PROTOBUF
void BM_ProtobufVarintList(benchmark::State& state) {
    const std::vector<u32> ids = ListIds();
    std::vector<u8> bytes;
    u32 last = 0;
    for (u32 id : ids) {
        u32 v = id - last;
        last = id;
        while (v >= 0x80) {
            bytes.push_back(u8(v | 0x80));
            v >>= 7;
        }
        bytes.push_back(u8(v));
    }
    std::vector<u32> out(IDS);
    for (auto _ : state) {
        google::protobuf::io::CodedInputStream in(bytes.data(), int(bytes.size()));
        u32 id = 0, v = 0;
        for (u32 i = 0; i < IDS && in.ReadVarint32(&v); ++i) out[i] = id += v;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(i64(state.iterations()) * IDS);
}
BENCHMARK(BM_ProtobufVarintList);
#endif

// The skill cache holds two files per skill: 6,820 ids; a quarter of the looked-up ids are in it.
struct Lookups {
    std::vector<u32> held, probes;
    Lookups() {
        std::mt19937 rng(11);
        for (u32 i = 0; i < 6820; ++i) held.push_back(0x10000 + rng() % 0x800000);
        for (u32 i = 0; i < IDS; ++i) probes.push_back(i % 4 == 0 ? held[rng() % held.size()] : 1 + rng());
    }
};

void BM_MsIdCacheContains(benchmark::State& state) {
    const Lookups l;
    IdCache cache;
    IdCacheReserve(&cache, 3410);
    IdCacheAddArray(&cache, u32(l.held.size()), l.held.data());
    for (auto _ : state) {
        u32 found = 0;
        for (u32 id : l.probes) found += IdCacheContains(&cache, id);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(i64(state.iterations()) * IDS);
}
BENCHMARK(BM_MsIdCacheContains);

void BM_StdUnorderedSetContains(benchmark::State& state) {
    const Lookups l;
    std::unordered_set<u32> set(l.held.begin(), l.held.end());
    for (auto _ : state) {
        u32 found = 0;
        for (u32 id : l.probes) found += set.count(id);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(i64(state.iterations()) * IDS);
}
BENCHMARK(BM_StdUnorderedSetContains);

// The file's bytes both ways (the archive stream behind it is measured with the file layer).
void BM_MsManifestWriteRead(benchmark::State& state) {
    MsCliManifest m{};
    for (u32 i = 0; i < MS_MANIFEST_MAPS; ++i) m.values[i] = i * 977;
    for (u8& b : m.known) b = 0x5A;
    m.resetTime = 0x01DB000000000000ull;
    for (auto _ : state) {
        Array<u8> file;
        MsCliManifestBuild(m, &file);
        MsCliManifest back;
        benchmark::DoNotOptimize(MsCliManifestParse(file.Data(), file.Count(), &back));
    }
}
BENCHMARK(BM_MsManifestWriteRead);

}  // namespace
