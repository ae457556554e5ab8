// Merging a large archive (as from an installation disc) into an empty one, against plain
// positioned reads and writes of the same bytes (the disk's bandwidth). The counter
// "peak_in_flight_MB" is the largest amount of block I/O in flight that the progress callback saw
// (the merge's write limit is 64 MB); "copy_ms" the time until the last stream was handed on. CI's
// smoke run merges 8 MB and 2 MB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "bench/BenchSmoke.h"

namespace {

constexpr u32 BIG = 1024 * 1024;
constexpr u32 SMALL = 64 * 1024;
const u32 BIG_STREAMS = bench::SmokeOr(8u, 160u);      // 160 MB
const u32 SMALL_STREAMS = bench::SmokeOr(32u, 512u);  // 32 MB

std::string TempPath(const char* tag) {
    const char* dir = getenv("TMPDIR");
    std::string t = std::string(dir && *dir ? dir : "/tmp") + "/qz-" + tag + "-XXXXXX";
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

void WaitIdle() {
    while (ExeFileGetOpenCount() != 0) ExeIoSleep(1);
}

// The source archive, made once: big streams stored as they are, small ones packed.
struct Source {
    std::string path;
    u64 bytes = 0;
    Source() {
        path = TempPath("mergesrc");
        u32 error = 0;
        ExeArchiveFile* a = ExeFileOpenArchive(Wide(path).c_str(), EXE_FILE_WRITE, &error, nullptr);
        if (!a) return;
        std::vector<u8> data(BIG);
        u32 seed = 777;
        for (u8& b : data) {
            seed = seed * 1103515245 + 12345;
            b = u8(seed >> 16);
        }
        ExeFileSetFlushMode(a, false);
        u32 id = 100;
        for (u32 i = 0; i < BIG_STREAMS + SMALL_STREAMS; ++i) {
            const bool big = i % 4 == 0 && i / 4 < BIG_STREAMS;
            const u32 size = big ? BIG : SMALL;
            data[i % SMALL] ^= 1;  // no two streams alike
            u32 marker = 0;
            ExeFileStreamWrite(a, ++id, 0, data.data(), size, big ? u32(EXE_STREAM_STORE_RAW) : 0u, &marker);
            ExeFileStreamClose(a, id, 0, &marker);
            bytes += size;
        }
        ExeFileSetFlushMode(a, true);
        ExeFileCloseArchive(a);
        WaitIdle();
    }
    ~Source() { unlink(path.c_str()); }
};

const Source& TheSource() {
    static Source s;
    return s;
}

struct Peak {
    u64 inFlight = 0;
    std::chrono::steady_clock::time_point lastCall;
};

bool OnProgress(void* user, u64, u64) {
    Peak* p = static_cast<Peak*>(user);
    const u64 now = ExeFileGetBytesInFlight();
    if (now > p->inFlight) p->inFlight = now;
    p->lastCall = std::chrono::steady_clock::now();
    return true;
}

void BM_MergeArchive(benchmark::State& state) {
    const Source& src = TheSource();
    u32 error = 0;
    ExeArchiveFile* s = ExeFileOpenArchive(Wide(src.path).c_str(), EXE_FILE_READ_ONLY, &error, nullptr);
    if (!s) {
        state.SkipWithError("source not opened");
        return;
    }
    Peak peak;
    double copyMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string dst = TempPath("mergedst");
        ExeArchiveFile* d = ExeFileOpenArchive(Wide(dst).c_str(), EXE_FILE_WRITE, &error, nullptr);
        Array<ArchiveEnumRecord> records;
        ExeFileEnumerate(s, &records);
        u32 cancelled = 0;
        ExeFileMerge(s, d, &records, OnProgress, &peak, &cancelled);
        copyMs += std::chrono::duration<double, std::milli>(peak.lastCall - start).count();
        ExeFileCloseArchive(d);
        // The closing commit's flush is part of the merge.
        while (ExeFileGetOpenCount() > 1) ExeIoSleep(1);
        unlink(dst.c_str());
    }
    ExeFileCloseArchive(s);
    WaitIdle();
    state.SetBytesProcessed(int64_t(state.iterations() * src.bytes));
    state.counters["peak_in_flight_MB"] = double(peak.inFlight) / BIG;
    // Until the last stream was handed on; the rest is the closing commit's flushes.
    state.counters["copy_ms"] = copyMs / double(state.iterations());
}
BENCHMARK(BM_MergeArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes read front to back and written to a new file in 1 MB pieces, then flushed.
void BM_PlainCopy(benchmark::State& state) {
    const Source& src = TheSource();
    std::vector<u8> buf(BIG);
    for (auto _ : state) {
        const std::string dst = TempPath("copydst");
        int in = open(src.path.c_str(), O_RDONLY);
        int out = open(dst.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        u64 at = 0;
        for (;;) {
            const ssize_t n = pread(in, buf.data(), BIG, off_t(at));
            if (n <= 0) break;
            if (pwrite(out, buf.data(), size_t(n), off_t(at)) != n) state.SkipWithError("write");
            at += u64(n);
        }
        fsync(out);
        close(in);
        close(out);
        unlink(dst.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * src.bytes));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
