// The archive index: 10,000 streams of 64 KB written through the archive into a file against plain
// positioned writes of the same bytes (the disk's bandwidth), opening an archive of 200,000
// entries (goal: well under 1 s), and the repair scan against a plain read of the same image. CI's
// smoke run writes 200 streams, opens 2,000 entries and scans a 4 MB image.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Os/ExeArchive.h"
#include "Os/tests/ArchiveMemFile.h"
#include "bench/BenchSmoke.h"

namespace {

// Times writing, opening and repairing an archive, with plain writes and plain memory copies as
// baselines for the first and last. The write benchmark works on a real temporary file through
// FdFile, whose reads and writes finish inside the call while flushes and barriers wait in a queue
// until Pump reports them done. The open and repair benchmarks build an in-memory image before
// timing starts, so their loops cover opening, counting files and closing. Each archive built here
// ends the same way: write-through on, pump, close.
constexpr u32 STREAM = 64 * 1024;
const u32 STREAMS = bench::SmokeOr(200u, 10000u);
// The repair scan's image: this many streams of 64 KB.
const u32 SCAN_STREAMS = bench::SmokeOr(64u, 1024u);

// mkstemp creates the file as well as its name, and the file stays after the descriptor is closed.
// Callers depend on that: they reopen the path without O_CREAT and unlink it at the end. An unset
// or empty TMPDIR falls back to /tmp.
std::string TempFile() {
    const char* dir = getenv("TMPDIR");
    std::string t = std::string(dir && *dir ? dir : "/tmp") + "/qz-bench-XXXXXX";
    int fd = mkstemp(t.data());
    if (fd >= 0) close(fd);
    return t;
}

// Callbacks over a file descriptor; flushes and barriers complete when Pump runs.
struct FdFile {
    int fd = -1;
    std::vector<u32> queued;

    static FdFile* Self(void* u) { return static_cast<FdFile*>(u); }
    static void Read(void* u, void* buf, u64 offset, u32 size) {
        const ssize_t got = pread(Self(u)->fd, buf, size, static_cast<off_t>(offset));
        // A short read is filled out with zeros: 100 bytes got of 512 leaves 412 zeros. An error
        // returns -1 and zeroes the whole buffer.
        if (got < static_cast<ssize_t>(size))
            memset(static_cast<u8*>(buf) + (got > 0 ? got : 0), 0, size - (got > 0 ? got : 0));
    }
    static void Write(void* u, const void* buf, u64 offset, u32 size) {
        if (pwrite(Self(u)->fd, buf, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size)) abort();
    }
    static ExeArchiveCallbacks Callbacks() {
        ExeArchiveCallbacks cb{};
        cb.requestFlush = [](void* u) { Self(u)->queued.push_back(ARCHIVE_IO_FLUSH); };
        cb.requestBarrier = [](void* u) { Self(u)->queued.push_back(ARCHIVE_IO_BARRIER); };
        cb.readStream = Read;
        cb.readNow = Read;
        cb.write = Write;
        cb.writeNow = Write;
        return cb;
    }
    // The front entry is removed before the archive is told, and the queue is checked again on
    // each turn, so a request made during a completion joins the back and is served by the same
    // call.
    void Pump(ExeArchive* a) {
        while (!queued.empty()) {
            const u32 kind = queued.front();
            queued.erase(queued.begin());
            ExeArchiveOnIoComplete(a, kind);
        }
    }
};

// A fixed linear congruential sequence, so all runs write the same bytes. The arithmetic wraps at
// 32 bits and bits 16 to 23 are kept: the first x is 3429651764, which gives the byte 108.
std::vector<u8> Payload() {
    std::vector<u8> v(STREAM);
    u32 x = 7;
    for (u8& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<u8>(x >> 16);
    }
    return v;
}

// Write-through on, completions handed back every `pumpEvery` streams as an I/O thread would.
void BM_ArchiveWriteStreams64K(benchmark::State& state) {
    const u32 pumpEvery = static_cast<u32>(state.range(0));
    const std::vector<u8> data = Payload();
    const std::string path = TempFile();
    for (auto _ : state) {
        FdFile f;
        f.fd = open(path.c_str(), O_RDWR | O_TRUNC);
        const ExeArchiveCallbacks cb = FdFile::Callbacks();
        ExeArchive* a = ExeArchiveOpen(true, &cb, &f, 0, nullptr);
        if (pumpEvery == 0) ExeArchiveSetWriteThrough(a, false);
        for (u32 i = 0; i < STREAMS; ++i) {
            ExeArchiveWriteStream(a, i + 1, 0, data.data(), STREAM, 0);
            // With 64 this pumps at i = 0, 64, 128 and so on, 157 times for 10,000 streams. With 0
            // nothing is pumped until the loop is over.
            if (pumpEvery && i % pumpEvery == 0) f.Pump(a);
        }
        ExeArchiveSetWriteThrough(a, true);
        f.Pump(a);
        ExeArchiveClose(a);
        close(f.fd);
    }
    unlink(path.c_str());
    // One full iteration counts 10,000 * 65,536 = 655,360,000 bytes, the same as the plain writes,
    // so the two rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * STREAMS * STREAM);
}

void BM_PlainWrites64K(benchmark::State& state) {
    const std::vector<u8> data = Payload();
    const std::string path = TempFile();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDWR | O_TRUNC);
        for (u32 i = 0; i < STREAMS; ++i)
            if (pwrite(fd, data.data(), STREAM, static_cast<off_t>(u64(i) * STREAM)) != STREAM) abort();
        close(fd);
    }
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * STREAMS * STREAM);
}

std::vector<u8> ManyEntries(u32 ids) {
    ArchiveMemFile mem;
    ExeArchive* a = mem.Open(true);
    ExeArchiveSetWriteThrough(a, false);
    const u8 byte = 1;
    // The product wraps at 32 bits and scatters the ids; the low bit then keeps them from being
    // zero. Id 1 becomes 2654435761 and id 2 becomes 1013904227. No two of the 200,000 ids
    // collide.
    for (u32 id = 1; id <= ids; ++id) ExeArchiveWriteStream(a, id * 2654435761u | 1u, 0, &byte, 1, 0);
    ExeArchiveSetWriteThrough(a, true);
    mem.Pump(a);
    ExeArchiveClose(a);
    return mem.Image();
}

void BM_ArchiveOpen200k(benchmark::State& state) {
    ArchiveMemFile mem(ManyEntries(bench::SmokeOr(2000u, 200000u)));
    const ExeArchiveCallbacks cb = mem.Callbacks(false);
    for (auto _ : state) {
        ExeArchive* a = ExeArchiveOpen(false, &cb, &mem, mem.Size(), nullptr);
        if (!a) abort();
        benchmark::DoNotOptimize(ExeArchiveGetFileCount(a));
        ExeArchiveClose(a);
    }
}

// A 64 MB image whose header names no MFT: scan, reload and verification of every stream.
void BM_ArchiveRepairScan(benchmark::State& state) {
    ArchiveMemFile src;
    ExeArchive* a = src.Open(true);
    ExeArchiveSetWriteThrough(a, false);
    const std::vector<u8> data = Payload();
    for (u32 i = 0; i < SCAN_STREAMS; ++i) ExeArchiveWriteStream(a, i + 1, 0, data.data(), STREAM, 0);
    ExeArchiveSetWriteThrough(a, true);
    src.Pump(a);
    ExeArchiveClose(a);
    std::vector<u8> image = src.Image();
    // Puts the largest signed 64-bit value, far past the image's end, into the header. This must
    // come before mem is built from the image.
    LeWrite64(&image[16], ~0ull >> 1);
    ArchiveMemFile mem(image);
    const ExeArchiveCallbacks cb = mem.Callbacks(false);
    for (auto _ : state) {
        ExeArchive* r = ExeArchiveOpen(false, &cb, &mem, mem.Size(), nullptr);
        // A scan that recovers fewer or more streams than were written stops the benchmark, so a
        // partial repair can't pass as a fast one.
        if (!r || ExeArchiveGetFileCount(r) != SCAN_STREAMS) abort();
        ExeArchiveClose(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.size());
}

void BM_PlainReadChunks(benchmark::State& state) {
    std::vector<u8> image(size_t{SCAN_STREAMS} * STREAM, 1);
    std::vector<u8> buf(ARCHIVE_SCAN_CHUNK);
    for (auto _ : state) {
        // Copies whole chunks, so the chunk size must divide the image size, 67,108,864 bytes in a
        // full run.
        for (size_t at = 0; at < image.size(); at += buf.size()) memcpy(buf.data(), &image[at], buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.size());
}

BENCHMARK(BM_ArchiveWriteStreams64K)->Arg(0)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrites64K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveOpen200k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveRepairScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadChunks)->Unit(benchmark::kMillisecond);

}  // namespace
