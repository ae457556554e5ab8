/*
 * Runs a repeatable floating-point and memory workload in small steps and compares its running
 * word with a stored one, so that a wrong computation shows up as a mismatch. ExeCpuTest sets up
 * the shared state on first use, turns its time budget into a step count and calls Step, which
 * either fills one table or runs one block over one table. A mismatch sets a flag that stops all
 * further steps until a reset. ExeCpuTest only returns false then; the report and the end of the
 * process come from a separate call to ExeCpuTestFail.
 */
#include "Os/ExeCpuTest.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Os/AppIdentity.h"
#include "Os/ExeTime.h"
#include "Os/OsUrl.h"
#include "Os/Platform/PlatConfig.h"

// The stored expected words (ExeCpuTestWords.cpp, made by ExeCpuTestComputeWords).
extern const u32 EXE_CPU_TEST_WORDS[EXE_CPU_TEST_BLOCKS];

namespace {

// Masking keeps an index in range only because the entry count is a power of two: 65536 - 1 =
// 0xFFFF.
constexpr u32 TABLE_MASK = EXE_CPU_TEST_TABLE_ENTRIES - 1;
constexpr u32 BUFFER_BYTES = EXE_CPU_TEST_TABLES * EXE_CPU_TEST_TABLE_ENTRIES * sizeof(double);
static_assert(BUFFER_BYTES == 0x400000);
// Step fills tables for any block value from EXE_CPU_TEST_BLOCKS up, so this value forces a fill
// after a reset.
constexpr u32 BLOCK_INITIALISE = 0xFFFFFFFF;
constexpr u32 ROUND_ADD = 0x10293841;
constexpr double SCALE_LIMIT = 4294967295.0;
// A power of two changes only the exponent here, so no rounding enters: 2^40 becomes 2^24 in one
// pass, which is below the limit.
constexpr double SCALE_DOWN = 1.52587890625e-05;  // 2^-16
constexpr u32 FAIL_APP_CHARS = 512;
constexpr u32 HARDWARE_LINK = 7;

struct State {
    double* buffer;
    // Tables 0 to 7 each run the same block before the block number advances, so one expected word
    // per block serves all eight.
    u32 table;
    u32 block;
    bool failed;
    // Steps and elapsed time behind the measured rate; they must be cleared together, or the rate
    // is wrong.
    u32 totalSteps;
    u32 totalMs;
    u64 stepsRun;
    u32 words[EXE_CPU_TEST_TABLES];
    // A copy of the stored words, so that a test can replace one and ResetState can bring it back.
    u32 expected[EXE_CPU_TEST_BLOCKS];
};

State s_state;
std::atomic<bool> s_started{false};
int s_reportFd = -1;

// The high half holds the sign, the exponent and the top 20 fraction bits: 1.0 gives 0x3FF00000.
u32 HighWord(double v) {
    u64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return static_cast<u32>(bits >> 32);
}

// Entry n becomes n + 1, so values run from 1.0 to 65536.0. The stored words hold only for runs
// that start from exactly these values.
void FillTable(double* t) {
    for (u32 n = EXE_CPU_TEST_TABLE_ENTRIES; n-- > 0;) t[n] = static_cast<double>(n) + 1.0;
}

// One block of one table: the 1,024 rounds. The order of every operation is part of the stored
// words; keep it exactly (strict IEEE double, no contraction).
u32 RunBlock(double* t, u32 w) {
    for (u32 k = 0; k < EXE_CPU_TEST_REPEATS; ++k) {
        w += ROUND_ADD;
        u32 p = w & TABLE_MASK;
        w *= HighWord(t[p]);
        u32 q = w & TABLE_MASK;
        w ^= HighWord(t[q]);
        u32 r = w & TABLE_MASK;
        // Read before the writes below: p, q and r may pick the same entry, so a later read could
        // give another word.
        u32 h = HighWord(t[r]);
        t[p] = t[p] + t[q];
        t[q] = t[r] + t[q];
        w -= h;
        t[r] = t[r] + t[r];
        u32 x = w & TABLE_MASK;
        // This sum matters although the next line overwrites t[x]: the divisor there reads it.
        t[x] = t[x] + t[p];
        t[x] = (t[q] * t[p]) / (((t[r] + t[q]) + t[x]) + t[p]);
        // An infinity never scales below the limit: stop there instead of looping forever.
        while (t[x] > SCALE_LIMIT && t[x] <= 1.7976931348623157e308) t[x] = t[x] * SCALE_DOWN;
    }
    return w;
}

void ReleaseBuffer() {
    if (s_state.buffer) munmap(s_state.buffer, BUFFER_BYTES);
    s_state.buffer = nullptr;
}

void ResetState() {
    s_state.table = 0;
    s_state.block = BLOCK_INITIALISE;
    s_state.failed = false;
    s_state.totalSteps = 0;
    s_state.totalMs = 0;
    s_state.stepsRun = 0;
    for (u32& w : s_state.words) w = 0;
    std::memcpy(s_state.expected, EXE_CPU_TEST_WORDS, sizeof s_state.expected);
}

void StartOnce() {
    bool expected = false;
    // Only the call that flips the flag maps the buffer and resets the state; repeated calls leave
    // a running test alone.
    if (!s_started.compare_exchange_strong(expected, true)) return;
    void* p = mmap(nullptr, BUFFER_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) FATAL("ExeCpuTest: out of memory");
    s_state.buffer = static_cast<double*>(p);
    ResetState();
    atexit(ReleaseBuffer);
}

void Step() {
    State& s = s_state;
    ++s.stepsRun;
    double* t = s.buffer + static_cast<size_t>(s.table) * EXE_CPU_TEST_TABLE_ENTRIES;
    // Block 1024, reached after the last block, lands here too. A full cycle is therefore 8 fill
    // steps plus 8 * 1024 block steps, 8200 in all, before the tables are filled afresh.
    if (s.block >= EXE_CPU_TEST_BLOCKS) {
        FillTable(t);
        if (++s.table == EXE_CPU_TEST_TABLES) {
            s.table = 0;
            s.block = 0;
            for (u32& w : s.words) w = 0;
        }
        return;
    }
    u32 w = RunBlock(t, s.words[s.table]);
    s.words[s.table] = w;
    if (w != s.expected[s.block]) {
        // Table and block are not advanced, so ExeCpuTestGetState still shows where the mismatch
        // occurred.
        s.failed = true;
        return;
    }
    if (++s.table == EXE_CPU_TEST_TABLES) {
        s.table = 0;
        ++s.block;
    }
}

void WriteAll(int fd, const char* text) {
    size_t n = std::strlen(text);
    while (n) {
        ssize_t w = write(fd, text, n);
        // A short write continues with the rest of the text; an error or a zero return ends the
        // loop, so the report cannot hang on it.
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

bool ExeCpuTest(u32 budgetMs) {
    StartOnce();
    State& s = s_state;
    if (s.failed) return false;
    ExeTime watch;
    ExeTimeStart(&watch);
    u32 begin = ExeTimeNow(&watch);
    u64 n = 1;
    if (s.totalMs) {
        // 200 steps in 50 ms and a budget of 10 ms give 200 * 10 / 50 = 40 steps. The product
        // needs 64 bits. A quotient of 0 is raised to 1, so each call makes progress.
        n = static_cast<u64>(s.totalSteps) * budgetMs / s.totalMs;
        if (!n) n = 1;
    }
    u64 ran = 0;
    do {
        Step();
        ++ran;
    } while (ran < n && !s.failed);
    u32 elapsed = ExeTimeNow(&watch) - begin;
    if (static_cast<u64>(s.totalSteps) + ran > 0xFFFFFFFFull ||
        static_cast<u64>(s.totalMs) + elapsed > 0xFFFFFFFFull) {
        // Both totals restart, so the next rate comes from this call alone.
        s.totalSteps = 0;
        s.totalMs = 0;
    }
    // `ran` fits: n never exceeds totalSteps * budget / totalMs and the sum was just checked.
    s.totalSteps += static_cast<u32>(ran > 0xFFFFFFFFull ? 0xFFFFFFFFull : ran);
    s.totalMs += elapsed;
    return !s.failed;
}

void ExeCpuTestFail() {
    const char* app = ExeGetAppName();
    if (app[0]) {
        // The link needs a web language; the report must not end in a failed check instead.
        if (OsUrlGetLanguage() == OS_URL_LANG_UNSET) OsUrlSetLanguage(OS_URL_LANG_EN);
        OsUrlOpen(HARDWARE_LINK);
    }
    char text[FAIL_APP_CHARS];
    StrPrintfA(text, sizeof text,
               "%s detected a possible hardware malfunction. This may be due to a faulty or overheating "
               "processor or memory chip. The application will now terminate.",
               app);
    // No message box exists without a display: the text goes to stderr under the caption.
    int fd = s_reportFd >= 0 ? s_reportFd : STDERR_FILENO;
    WriteAll(fd, app);
    WriteAll(fd, ": ");
    WriteAll(fd, text);
    WriteAll(fd, "\n");
    MemDisableLeakReports();
    // Ends the process without running atexit handlers, so ReleaseBuffer is not called on this
    // path.
    _exit(1);
}

const u32* ExeCpuTestExpectedWords() { return EXE_CPU_TEST_WORDS; }

void ExeCpuTestGetState(ExeCpuTestState* out) {
    const State& s = s_state;
    out->allocated = s.buffer != nullptr;
    out->failed = s.failed;
    out->table = s.table;
    out->block = s.block;
    out->totalSteps = s.totalSteps;
    out->totalMs = s.totalMs;
    out->stepsRun = s.stepsRun;
    for (u32 i = 0; i < EXE_CPU_TEST_TABLES; ++i) out->words[i] = s.words[i];
}

void ExeCpuTestResetForTest() {
    StartOnce();
    ResetState();
}

void ExeCpuTestSetExpectedForTest(u32 block, u32 word) {
    ASSERT(block < EXE_CPU_TEST_BLOCKS);
    // Must come before the store: the first call copies the stored words and would overwrite the
    // injected one.
    StartOnce();
    s_state.expected[block] = word;
}

double* ExeCpuTestTableForTest(u32 table) {
    ASSERT(table < EXE_CPU_TEST_TABLES);
    // A value injected before the table's fill step is lost, because Step then rewrites every
    // entry.
    return s_state.buffer ? s_state.buffer + static_cast<size_t>(table) * EXE_CPU_TEST_TABLE_ENTRIES : nullptr;
}

bool ExeCpuTestRunStepsForTest(u32 steps) {
    StartOnce();
    // These steps count in stepsRun but not in the calibration totals, so later budgets are
    // unaffected.
    for (u32 i = 0; i < steps && !s_state.failed; ++i) Step();
    return !s_state.failed;
}

void ExeCpuTestComputeWords(u32* out) {
    auto* t = static_cast<double*>(MEM_ALLOC(EXE_CPU_TEST_TABLE_ENTRIES * sizeof(double), 0));
    FillTable(t);
    u32 w = 0;
    for (u32 b = 0; b < EXE_CPU_TEST_BLOCKS; ++b) {
        // The word carries over from block to block, just as Step keeps one per table. Since
        // RunBlock is shared, a change to its arithmetic requires new stored words.
        w = RunBlock(t, w);
        out[b] = w;
    }
    MemFree(t);
}

void ExeCpuTestSetReportFdForTest(int fd) { s_reportFd = fd; }
