// The file layer: writing 64 KB streams into an archive (packable and not) against plain positioned
// writes of the same bytes (the disk's bandwidth), and reading one stream through two linked ids.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Os/ExeFile.h"
#include "Os/ExeIo.h"

namespace {

// Drives archive streams through their whole life: open the archive, write or read streams by
// numeric id, close them, close the archive. The write benchmark uses new ids all the time, while
// the read benchmark writes one stream, links a second id to it and then reopens the same pair
// each round. Closing an archive is followed by a wait for the open count to reach zero, and only
// then is the file removed. The pwrite loop moves the same number of bytes per round and syncs at
// the end of each.
constexpr u32 STREAM = 64 * 1024;
constexpr u32 STREAMS = 64;  // 4 MB a round

// Returns a name with no file behind it: mkstemp picks a unique one and the file is removed again,
// so the benchmark's own open starts from nothing.
std::string TempPath() {
    const char* dir = getenv("TMPDIR");
    std::string t = std::string(dir && *dir ? dir : "/tmp") + "/qz-filebench-XXXXXX";
    int fd = mkstemp(t.data());
    if (fd >= 0) close(fd);
    unlink(t.c_str());
    return t;
}

std::u16string Wide(const std::string& s) {
    std::u16string w;
    for (char c : s) w.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    return w;
}

// A fixed seed gives the same bytes on every run. Packable content repeats a 20-byte phrase and
// flips the lowest bit where the top four bits of seed are zero, about one byte in 16. Otherwise
// bits 16 to 23 are taken, since the low bits of such a generator repeat quickly. The first step
// gives seed 3554416254: its top four bits are 13, so the packable byte is a plain 't', and the
// other kind is 220.
std::vector<u8> Content(bool packable) {
    std::vector<u8> v(STREAM);
    u32 seed = 12345;
    for (u32 i = 0; i < STREAM; ++i) {
        seed = seed * 1103515245 + 12345;
        v[i] = packable ? u8("the quick brown fox "[i % 20] ^ ((seed >> 28) == 0)) : u8(seed >> 16);
    }
    return v;
}

// The count takes no archive argument, so this waits for every open file, and it does not return
// while anything is still held open.
void WaitIdle() {
    while (ExeFileGetOpenCount() != 0) ExeIoSleep(1);
}

void BM_ArchiveWriteStreams64K(benchmark::State& state) {
    const bool packable = state.range(0) != 0;
    const std::vector<u8> data = Content(packable);
    const std::string path = TempPath();
    u32 error = 0;
    ExeArchiveFile* a = ExeFileOpenArchive(Wide(path).c_str(), EXE_FILE_WRITE, &error, nullptr);
    if (!a) {
        state.SkipWithError("archive not opened");
        return;
    }
    // Raised before each use, so the first stream is 17. Ids are not reused between rounds, so
    // each write adds a stream instead of replacing one.
    u32 id = 16;
    for (auto _ : state) {
        ExeFileSetFlushMode(a, false);
        for (u32 i = 0; i < STREAMS; ++i) {
            u32 marker = 0;
            ExeFileStreamWrite(a, ++id, 0, data.data(), STREAM, 0, &marker);
            ExeFileStreamClose(a, id, 0, &marker);
        }
        // Switched back within the timed loop, so whatever the change of mode costs here is part
        // of the round.
        ExeFileSetFlushMode(a, true);
    }
    ExeFileCloseArchive(a);
    WaitIdle();
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * STREAMS * STREAM);
}
BENCHMARK(BM_ArchiveWriteStreams64K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainFileWrite64K(benchmark::State& state) {
    const std::vector<u8> data = Content(false);
    const std::string path = TempPath();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // Carries on across rounds, so the file grows as the archive does. It needs 64 bits: at 4 MB a
    // round, 32 bits would wrap after 1,024 rounds.
    u64 offset = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < STREAMS; ++i) {
            if (pwrite(fd, data.data(), STREAM, off_t(offset)) != ssize_t(STREAM)) state.SkipWithError("write");
            offset += STREAM;
        }
        // Without the sync the loop could finish with the data still in the page cache.
        fsync(fd);
    }
    close(fd);
    unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * STREAMS * STREAM);
}
BENCHMARK(BM_PlainFileWrite64K)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two linked ids opened together: one read of the data serves both.
void BM_SharedStreamRead(benchmark::State& state) {
    const std::vector<u8> data = Content(true);
    const std::string path = TempPath();
    u32 error = 0;
    ExeArchiveFile* a = ExeFileOpenArchive(Wide(path).c_str(), EXE_FILE_WRITE, &error, nullptr);
    if (!a) {
        state.SkipWithError("archive not opened");
        return;
    }
    u32 marker = 0;
    ExeFileStreamWrite(a, 20, 0, data.data(), STREAM, 0, &marker);
    ExeFileStreamClose(a, 20, 0, &marker);
    ExeFileLink(a, 21, 20);
    for (auto _ : state) {
        u32 m1 = 0, m2 = 0, s1 = 0, s2 = 0;
        // Both ids are opened before either is read, and each pointer is freed before its stream
        // is closed.
        ExeFileStreamOpen(a, 20, 0, EXE_STREAM_READ, &m1);
        ExeFileStreamOpen(a, 21, 0, EXE_STREAM_READ, &m2);
        const void* p1 = ExeFileStreamRead(a, 20, 0, &s1);
        const void* p2 = ExeFileStreamRead(a, 21, 0, &s2);
        benchmark::DoNotOptimize(p1);
        benchmark::DoNotOptimize(p2);
        ExeFileStreamFree(p1);
        ExeFileStreamFree(p2);
        ExeFileStreamClose(a, 20, 0, &m1);
        ExeFileStreamClose(a, 21, 0, &m2);
    }
    ExeFileCloseArchive(a);
    WaitIdle();
    unlink(path.c_str());
    // Counts the stream once a round although two reads return it, so the rate is for data and not
    // for calls.
    state.SetBytesProcessed(int64_t(state.iterations()) * STREAM);
}
BENCHMARK(BM_SharedStreamRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
