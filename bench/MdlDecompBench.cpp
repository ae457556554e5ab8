// Stored-model key decoding in MB/s (both codes, against protobuf's varint reader over the same
// count of values) and a model file cache hit against std::unordered_map with the same key.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/ModelFile.h"

#if QZ_HAVE_PROTOBUF
#include <google/protobuf/io/coded_stream.h>
#endif

namespace {

// Encodes synthetic key data once per run and times only the decoding, then times repeated lookups
// of one cached name. The encoders here must mirror the decoders they feed: both start from zero
// and carry the values decoded so far into the next step. Fixed random seeds give the same bytes
// in each run. The varint run codes plain steps, so its byte count differs and the comparison is
// by bytes per second.
u32 Values() {
    return std::getenv("QZ_BENCH_SMOKE") ? 1000 : 1000000;
}

// Key times of mostly small steps, as animation keys are spaced, coded as increasing deltas.
std::vector<u8> TimeBytes(u32 n) {
    std::mt19937 rng(5);
    std::vector<u8> b;
    u32 a = 0, prev = 0;
    for (u32 i = 0; i < n; ++i) {
        // Nine steps in ten are 1 to 100, the rest up to 20,000; the added 1 keeps the times
        // strictly rising.
        const u32 t = a + 1 + rng() % (rng() % 10 ? 100 : 20000);
        // Predicts that the last step repeats, and only the miss is coded: after 100 and 150 the
        // guess is 200, so 230 is stored as +30, the single byte 0x5E.
        const u32 predicted = 2 * a - prev;
        const bool add = t >= predicted;
        u32 m = add ? t - predicted : predicted - t;
        // Six low bits, 0x40 for a miss upwards and 0x80 when more bytes follow. A miss of +300
        // becomes 0xEC 0x04.
        u8 first = u8((m & 0x3F) | (add ? 0x40 : 0));
        m >>= 6;
        if (m) first |= 0x80;
        b.push_back(first);
        for (int g = 0; m && g < 3; ++g) {
            u8 c = u8(m & 0x7F);
            m >>= 7;
            if (m) c |= 0x80;
            b.push_back(c);
        }
        // After 6 + 3 x 7 = 27 bits at most 5 are left, so a fifth byte holds them whole and needs
        // no continuation bit.
        if (m) b.push_back(u8(m));
        prev = a;
        a = t;
    }
    return b;
}

void BM_DeltaDeltaTimes(benchmark::State& state) {
    const u32 n = Values();
    const std::vector<u8> bytes = TimeBytes(n);
    for (auto _ : state) {
        const u8* p = bytes.data();
        u32 a = 0, b = 0, t = 0;
        for (u32 i = 0; i < n && ExpandUnsignedDeltaDeltaVLEToDword(&p, bytes.data() + bytes.size(), a, b, &t); ++i) {
            // b must take the old a before a moves on, or the next prediction would start from the
            // wrong pair.
            b = a;
            a = t;
        }
        benchmark::DoNotOptimize(a);
    }
    // Counts the coded bytes read, not the values produced.
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}
BENCHMARK(BM_DeltaDeltaTimes);

void BM_SignedDeltaWords(benchmark::State& state) {
    const u32 n = Values();
    std::mt19937 rng(9);
    std::vector<u8> bytes;
    for (u32 i = 0; i < n; ++i) {
        const u32 m = rng() % (rng() % 8 ? 64 : 8192);
        // Below 64 one byte is enough, with 0x40 set on odd entries. Larger values, up to 8191,
        // take 6 + 7 bits in two bytes: 1000 becomes 0xA8 0x0F.
        if (m < 64) {
            bytes.push_back(u8(m | (i & 1 ? 0x40 : 0)));
        } else {
            bytes.push_back(u8((m & 0x3F) | 0x80));
            bytes.push_back(u8(m >> 6));
        }
    }
    for (auto _ : state) {
        const u8* p = bytes.data();
        u16 w = 0;
        // w goes in as the previous word and comes back as the new one, so each delta builds on
        // the last.
        for (u32 i = 0; i < n && ExpandSignedDeltaVLEToWord(&p, bytes.data() + bytes.size(), w, &w); ++i)
            continue;
        benchmark::DoNotOptimize(w);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}
BENCHMARK(BM_SignedDeltaWords);

#if QZ_HAVE_PROTOBUF
void BM_ProtobufVarint32(benchmark::State& state) {
    const u32 n = Values();
    std::mt19937 rng(5);
    std::vector<u8> bytes;
    for (u32 i = 0; i < n; ++i) {
        // The same seed and formula as the steps in TimeBytes.
        u32 v = 1 + rng() % (rng() % 10 ? 100 : 20000);
        while (v >= 0x80) {
            bytes.push_back(u8(v | 0x80));
            v >>= 7;
        }
        bytes.push_back(u8(v));
    }
    for (auto _ : state) {
        google::protobuf::io::CodedInputStream in(bytes.data(), int(bytes.size()));
        u32 v = 0, sum = 0;
        for (u32 i = 0; i < n && in.ReadVarint32(&v); ++i) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(i64(state.iterations()) * i64(bytes.size()));
}
BENCHMARK(BM_ProtobufVarint32);
#endif

// 500 cached models; the same name looked up again and again.
constexpr u32 CACHED = 500;

std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (u32 i = 0; i < CACHED; ++i) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(0x1000 + i * 7, name);
        names.push_back(name);
    }
    return names;
}

void BM_ModelFileOpenHit(benchmark::State& state) {
    // Static, since the library may call this function several times while it settles the
    // iteration count; the cache is filled only once.
    static const std::vector<std::u16string> names = [] {
        std::vector<std::u16string> n = Names();
        // No archive: every entry stays cached, empty.
        for (const std::u16string& s : n) {
            CModelData* d = nullptr;
            ModelFileOpen(s.c_str(), &d, nullptr, nullptr);
        }
        return n;
    }();
    const char16_t* key = names[CACHED / 2].c_str();
    for (auto _ : state) {
        CModelData* d = nullptr;
        ModelFileOpen(key, &d, nullptr, nullptr);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_ModelFileOpenHit);

void BM_StdUnorderedMapHit(benchmark::State& state) {
    std::unordered_map<std::u16string, void*> map;
    const std::vector<std::u16string> names = Names();
    for (const std::u16string& s : names) map[s] = nullptr;
    // A copy made outside the loop, so only the hashing and the search are timed.
    const std::u16string key = names[CACHED / 2];
    for (auto _ : state) benchmark::DoNotOptimize(map.find(key));
}
BENCHMARK(BM_StdUnorderedMapHit);

}  // namespace
