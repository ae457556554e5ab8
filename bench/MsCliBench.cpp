// The mission module's travel helpers: the server kind of a map, and building and checking a
// reconnect record, its CRC set against zlib's crc32 over the same 69 bytes (goal: well under a
// microsecond each); and gathering the instance text.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Prop.h"
#include "Client/Mission/MsCliApi.h"
#include "bench/BenchRecvEntry.h"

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

// ---- Instance text ----
// 1,000 full 429 texts and the closing 381, as the handlers receive them, against
// std::u16string::append of the same characters. The instance text holds at most 8,192
// characters, so a 381 closes it after every 67 full texts, and the string is cleared there too.
namespace {

constexpr u32 TEXTS = 1000;
constexpr u32 CHARS = 121;  // the room of 122 holds the terminator
constexpr u32 PER_TEXT = MS_INSTANCE_TEXT_CAP / CHARS;

const MsgRecvEntry* Entry(u32 code) {
    return BenchRecvEntry(MsCliRecvTable, code);
}

struct TextSetup {
    PropSet* set = nullptr;
    u8 text[4 + 2 * 122] = {};
    u8 close[8] = {};
    TextSetup() {
        PropRegisterCreate(MS_CLI_SLOT, MsCliContextCreate);
        PropRegisterDestroy(MS_CLI_SLOT, MsCliContextDestroy);
        set = PropSetCreate(0);
        PropSetCurrent(set);
        LeWrite32(text, 429);
        for (u32 i = 0; i < CHARS; ++i) LeWrite16(text + 4 + 2 * i, u16(u'a' + i % 26));
        LeWrite32(close, 381);
        LeWrite32(close + 4, 1);
    }
    ~TextSetup() { PropSetDestroy(set); }
};

TextSetup& Texts() {
    static TextSetup s;
    return s;
}

void BM_MsCliInstanceText(benchmark::State& state) {
    TextSetup& s = Texts();
    const MsgRecvEntry* append = Entry(429);
    const MsgRecvEntry* close = Entry(381);
    for (auto _ : state) {
        for (u32 i = 0; i < TEXTS; ++i) {
            append->handler(append, nullptr, s.text);
            if ((i + 1) % PER_TEXT == 0) close->handler(close, nullptr, s.close);
        }
        close->handler(close, nullptr, s.close);
    }
    state.SetItemsProcessed(i64(state.iterations()) * TEXTS);
}
BENCHMARK(BM_MsCliInstanceText);

void BM_StdU16StringAppend(benchmark::State& state) {
    std::u16string piece(CHARS, u'a');
    std::u16string text;
    for (auto _ : state) {
        for (u32 i = 0; i < TEXTS; ++i) {
            text.append(piece);
            if ((i + 1) % PER_TEXT == 0) {
                benchmark::DoNotOptimize(text.data());
                text = std::u16string();
            }
        }
        benchmark::DoNotOptimize(text.data());
        text = std::u16string();
    }
    state.SetItemsProcessed(i64(state.iterations()) * TEXTS);
}
BENCHMARK(BM_StdU16StringAppend);

}  // namespace
