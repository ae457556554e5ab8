// The file back-end: sequential queued writes of 64 KB blocks against plain positioned writes of
// the same blocks (the disk's bandwidth), and the cost of one file's ordering (queue hand-over to
// the file's lock) measured with barriers that do no I/O.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Os/ExeIo.h"
#include "Os/FileBackend.h"

namespace {

// Times batches of requests issued through the table from ExeIoGetTable() against a bare pwrite
// loop. Each queued round keeps only the value returned by its last request and waits on that, so
// the time covers the whole batch and not one wait per request. The two write loops use the same
// offsets and sizes and start again at offset 0 each round, so the file stays at 4 MB however many
// rounds run.
constexpr u32 BLOCK = 64 * 1024;
constexpr u32 BLOCKS = 64;  // 4 MB a round

// mkstemp fills in the X characters in place, so the template has to be a writable string. The
// descriptor is closed at once because callers open the file again by its path.
std::string TempFile() {
    const char* dir = getenv("TMPDIR");
    std::string t = std::string(dir && *dir ? dir : "/tmp") + "/qz-bench-XXXXXX";
    int fd = mkstemp(t.data());
    if (fd >= 0) close(fd);
    return t;
}

// Widens one byte to one char16_t, which is right for ASCII paths only. "/tmp/a" becomes "\tmp\a".
std::u16string Wide(const std::string& s) {
    std::u16string w;
    for (char c : s) w.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    return w;
}

void NoCompletion(CExeIoFile*, u32, void*, uptr*) {}

void BM_QueuedWrites64K(benchmark::State& state) {
    W9xFileRegister();
    const std::string path = TempFile();
    u32 error;
    CExeIoFile* f = ExeIoGetTable()->fileOpen(Wide(path).c_str(), NoCompletion, &error, W9X_OPEN_WRITE, 0,
                                              nullptr, nullptr);
    if (!f) {
        state.SkipWithError("open failed");
        return;
    }
    // Declared outside the loop and never changed, so every queued write finds the same bytes
    // whenever it runs.
    std::vector<char> data(BLOCK, 'q');
    for (auto _ : state) {
        u32 last = 0;
        for (u32 i = 0; i < BLOCKS; ++i)
            last = ExeIoGetTable()->fileWrite(f, data.data(), u64(i) * BLOCK, BLOCK, 0, nullptr);
        // Inside the timed loop on purpose: without it a round would measure queueing alone, and
        // requests would pile up from round to round.
        ExeIoGetTable()->fileWait(f, last, EXE_IO_INFINITE);
    }
    ExeIoGetTable()->fileClose(f, 0);
    unlink(path.c_str());
    state.SetBytesProcessed(state.iterations() * i64(BLOCK) * BLOCKS);
}
// Wall-clock time, because the calling thread's CPU time leaves out what it spends waiting.
BENCHMARK(BM_QueuedWrites64K)->UseRealTime();

void BM_PlainWrites64K(benchmark::State& state) {
    const std::string path = TempFile();
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    std::vector<char> data(BLOCK, 'q');
    for (auto _ : state)
        for (u32 i = 0; i < BLOCKS; ++i)
            benchmark::DoNotOptimize(pwrite(fd, data.data(), BLOCK, off_t(i) * BLOCK));
    close(fd);
    unlink(path.c_str());
    state.SetBytesProcessed(state.iterations() * i64(BLOCK) * BLOCKS);
}
BENCHMARK(BM_PlainWrites64K)->UseRealTime();

void BM_QueuedBarriers(benchmark::State& state) {
    W9xFileRegister();
    const std::string path = TempFile();
    u32 error;
    CExeIoFile* f = ExeIoGetTable()->fileOpen(Wide(path).c_str(), NoCompletion, &error, W9X_OPEN_WRITE, 0,
                                              nullptr, nullptr);
    if (!f) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        u32 last = 0;
        for (u32 i = 0; i < 256; ++i) last = ExeIoGetTable()->fileBarrier(f, 0, nullptr);
        ExeIoGetTable()->fileWait(f, last, EXE_IO_INFINITE);
    }
    ExeIoGetTable()->fileClose(f, 0);
    unlink(path.c_str());
    // Counts 256 items a round, so the reported rate is barriers per second.
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_QueuedBarriers)->UseRealTime();

}  // namespace
