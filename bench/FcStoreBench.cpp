// The file client's archive side: resolving requests through a deep dependency table (goal: 5,000
// name ids well under 10 ms) and the store pass (decode against a base, CRC, commit) beside the
// decompressor alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Mem.h"
#include "Net/FileClient/FcInternal.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"

namespace {

constexpr u32 FILES = 5000;

// Record i needs the next three records: every request pulls in a long chain.
std::vector<u8> DeepTable() {
    // The table is one zero word, then for each record its data id, its name id, the name ids it
    // needs and a closing zero. Record 0 is 0x100000, 0x10000, 0x10001, 0x10002, 0x10003, 0.
    std::vector<u32> words{0};
    for (u32 i = 0; i < FILES; ++i) {
        words.insert(words.end(), {0x100000 + i, 0x10000 + i});
        // The bound shortens the lists at the end: record 4998 needs only 4999, and 4999 needs
        // nothing.
        for (u32 d = 1; d <= 3 && i + d < FILES; ++d)
            words.push_back(0x10000 + i + d);
        words.push_back(0);
    }
    std::vector<u8> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        LeWrite32(bytes.data() + 4 * i, words[i]);
    return bytes;
}

void BM_FcDepResolve5000(benchmark::State& state) {
    const std::vector<u8> table = DeepTable();
    FcDepClear();
    FcDepLoadTable(table.data(), u32(table.size()));
    // The same context pointer is passed to every resolve and freed once after the loop, so
    // anything kept in it carries over between iterations.
    FcDepContext* context = nullptr;
    Array<FcPair> pairs(64);
    for (auto _ : state) {
        // The resolve gets the array by address and may change it, so each iteration refills it
        // with the 5,000 requests. That refill is part of the measured time.
        pairs.Clear();
        for (u32 i = 0; i < FILES; ++i)
            pairs.Push(FcPair{0, 0x10000 + i});
        FcDepResolve(&pairs, &context, false);
        benchmark::DoNotOptimize(pairs.Data());
    }
    FcDepContextFree(context);
    FcDepClear();
    state.SetItemsProcessed(state.iterations() * FILES);
}
BENCHMARK(BM_FcDepResolve5000)->Unit(benchmark::kMillisecond);

constexpr u32 FILE_SIZE = 64 * 1024;
constexpr u32 STORED = 64;

// The seed term steps every 128 bytes; without it the pattern would repeat every 256. With seed 3,
// byte 128 is (3968 + 3) & 0xFF = 131.
std::vector<u8> Pattern(u32 seed) {
    std::vector<u8> v(FILE_SIZE);
    for (u32 i = 0; i < FILE_SIZE; ++i)
        v[i] = u8((i * 31 + (i >> 7) * seed) & 0xFF);
    return v;
}

// Decode + CRC + commit of files that travelled as deltas against a base in the archive.
void BM_FcStorePass(benchmark::State& state) {
    std::string dir = "/tmp/qz-fcbench-XXXXXX";
    // mkdtemp writes the final name over the X's, so dir holds the real folder from here on.
    if (!mkdtemp(dir.data()))
        return state.SkipWithError("no temp folder");
    std::u16string path;
    for (char ch : dir + "/bench.dat")
        path.push_back(ch == '/' ? u'\\' : char16_t(ch));
    u32 error = 0;
    ExeArchiveFile* archive = ExeFileOpenArchive(path.c_str(), EXE_FILE_WRITE, &error, nullptr);
    if (!archive)
        return state.SkipWithError("no archive");
    const std::vector<u8> base = Pattern(3);
    std::vector<u8> next = base;
    // Changes 16 bytes of the 64 KB, one in each 4,096, so the delta against the base has little
    // to carry.
    for (u32 i = 0; i < FILE_SIZE; i += 4096)
        next[i] ^= 0x55;
    std::vector<u8> packed(FILE_SIZE);
    u32 packedSize = 0;
    CmpCompress(packed.data(), &packedSize, next.data(), FILE_SIZE, base.data(), FILE_SIZE, 0);
    FcArchiveStart(archive);
    u32 round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Fresh names each round, each with the old version linked as its base.
        std::vector<u32> ids;
        for (u32 k = 0; k < STORED; ++k) {
            // The round number keeps the ids fresh: round 1, k 2 gives name 0x10042, old id
            // 0x200042 and data id 0x400042. The name range would reach the old ids only after
            // 31,744 rounds.
            const u32 name = 0x10000 + round * STORED + k, oldId = 0x200000 + round * STORED + k,
                      dataId = 0x400000 + round * STORED + k;
            u32 marker = 0;
            ExeFileStreamWrite(archive, oldId, 0, base.data(), FILE_SIZE, 0, &marker);
            ExeFileStreamClose(archive, oldId, 0, &marker);
            // The old version is written, closed and linked to the name before the check, whose
            // offered value is kept beside the data id for the store call.
            ExeFileLink(archive, name, oldId);
            u32 offered = 0, received = 0;
            FcArchiveCheck(nullptr, 2, dataId, name, &offered, &received);
            ids.push_back(dataId);
            ids.push_back(offered);
        }
        ++round;
        state.ResumeTiming();
        for (u32 k = 0; k < STORED; ++k) {
            const u32 dataId = ids[2 * k];
            u8 id[4];
            LeWrite32(id, dataId);
            // The checksum covers the unpacked new contents and then the data id as four
            // little-endian bytes, so equal contents under another id give another value.
            const u32 crc = CrcCompute(CrcCompute(0, next.data(), FILE_SIZE), id, 4);
            // Each store call is handed a block of its own, which is not freed here.
            void* bytes = MEM_ALLOC(packedSize, 0);
            std::memcpy(bytes, packed.data(), packedSize);
            FcArchiveStoreFile(dataId, ids[2 * k + 1], crc, FILE_SIZE, packedSize, bytes);
        }
        // Runs passes until nothing is pending; if a pass cannot be entered, the loop just tries
        // again.
        while (FcArchivePendingCount()) {
            if (FcArchiveEnterPass()) {
                FcArchiveProcess(FC_QUEUE_BACKGROUND, false);
                FcArchiveLeavePass();
            }
        }
    }
    FcArchiveStop();
    ExeFileCloseArchive(archive);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // Counts unpacked bytes, 4 MiB per iteration, as BM_FcDecodeOnly does, so the two rates can be
    // compared directly.
    state.SetBytesProcessed(state.iterations() * STORED * FILE_SIZE);
}
BENCHMARK(BM_FcStorePass)->Unit(benchmark::kMillisecond);

// The decompressor alone on the same delta, for comparison.
void BM_FcDecodeOnly(benchmark::State& state) {
    const std::vector<u8> base = Pattern(3);
    std::vector<u8> next = base;
    for (u32 i = 0; i < FILE_SIZE; i += 4096)
        next[i] ^= 0x55;
    std::vector<u8> packed(FILE_SIZE), out(FILE_SIZE);
    u32 packedSize = 0;
    CmpCompress(packed.data(), &packedSize, next.data(), FILE_SIZE, base.data(), FILE_SIZE, 0);
    for (auto _ : state) {
        for (u32 k = 0; k < STORED; ++k)
            benchmark::DoNotOptimize(CmpDecompress(out.data(), FILE_SIZE, packed.data(), packedSize, base.data(), FILE_SIZE));
    }
    state.SetBytesProcessed(state.iterations() * STORED * FILE_SIZE);
}
BENCHMARK(BM_FcDecodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
