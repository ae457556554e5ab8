// The mission module's travel helpers: the server kind of a map, and building and checking a
// reconnect record, its CRC set against zlib's crc32 over the same 69 bytes (goal: well under a
// microsecond each).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Client/Mission/MsCliApi.h"

namespace {

void BM_MsCliGetServerKind(benchmark::State& state) {
    u32 map = 0, sum = 0;
    for (auto _ : state) {
        sum += MsCliGetServerKind(map, map & 1);
        map = map == 876 ? 0 : map + 1;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MsCliGetServerKind);

MsCliConnectValues Values() {
    MsCliConnectValues v{};
    v.serverKind = 1;
    v.mapId = 2;
    v.townFlag = 1;
    for (u32 i = 0; i < 24; ++i) v.address[i] = u8(i * 7);
    v.replyValue = 0x99;
    return v;
}

void BM_MsCliReconnectBuildAndCheck(benchmark::State& state) {
    const MsCliConnectValues v = Values();
    const u8 character[16] = {1, 2, 3};
    u8 bytes[MS_RECONNECT_SIZE];
    MsCliReconnectRecord r;
    u32 minutes = 1000;
    for (auto _ : state) {
        MsCliReconnectBuild(v, character, 36000, minutes, bytes);
        const bool valid = MsCliReconnectParse(bytes, sizeof bytes, 36000, minutes + 5, &r);
        benchmark::DoNotOptimize(valid);
        ++minutes;
    }
    // The record's CRC is zlib's.
    if (LeRead32(bytes + 69) != u32(crc32(0, bytes, 69))) state.SkipWithError("CRC differs from zlib's crc32");
}
BENCHMARK(BM_MsCliReconnectBuildAndCheck);

// The same record with zlib's crc32 in place of the module's build and check, for comparison.
void BM_ZlibCrc32OfTheRecord(benchmark::State& state) {
    u8 bytes[MS_RECONNECT_SIZE];
    const u8 character[16] = {1, 2, 3};
    MsCliReconnectBuild(Values(), character, 36000, 1000, bytes);
    for (auto _ : state) {
        uLong crc = crc32(0, bytes, 69);
        benchmark::DoNotOptimize(crc);
    }
}
BENCHMARK(BM_ZlibCrc32OfTheRecord);

}  // namespace
