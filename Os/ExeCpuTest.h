// Processor self-test: a deterministic floating-point and memory workload run in small slices,
// whose state words are compared with stored expected words. A mismatch means the machine computes
// wrongly; it is sticky for the rest of the process.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 EXE_CPU_TEST_TABLES = 8;
inline constexpr u32 EXE_CPU_TEST_TABLE_ENTRIES = 65536;
inline constexpr u32 EXE_CPU_TEST_BLOCKS = 1024;
inline constexpr u32 EXE_CPU_TEST_REPEATS = 1024;  // repetitions of the inner round per step

// Runs as many steps as fit in `budgetMs`, calibrated from the rate measured so far (one step
// before anything was measured). False once a mismatch has been seen (then no step runs), else true.
bool ExeCpuTest(u32 budgetMs);

// The failure report: opens web link 7 (when the application name is not empty), tells the user
// that the machine may be faulty (headless: on stderr) and ends the process with exit code 1.
[[noreturn]] void ExeCpuTestFail();

// The stored expected state word of each block.
const u32* ExeCpuTestExpectedWords();

// ---- Tests, the benchmark and the expected-word generator ----------------------------------------
struct ExeCpuTestState {
    bool allocated;
    bool failed;
    u32 table;       // 0..7
    u32 block;       // 0..1023; all ones until the tables are filled
    u32 totalSteps;  // calibration pair
    u32 totalMs;
    u64 stepsRun;    // every step since the last reset
    u32 words[EXE_CPU_TEST_TABLES];
};
void ExeCpuTestGetState(ExeCpuTestState* out);
// Back to the first-call state (the buffer is kept), with the stored expected words.
void ExeCpuTestResetForTest();
// Replaces one expected word (fault injection); ExeCpuTestResetForTest restores them.
void ExeCpuTestSetExpectedForTest(u32 block, u32 word);
// The entries of a table (null before the first call), to inject a flipped word.
double* ExeCpuTestTableForTest(u32 table);
// Runs exactly `steps` steps now (stops early on a mismatch); returns false once failed.
bool ExeCpuTestRunStepsForTest(u32 steps);
// Computes the state words a correct machine reaches at the end of each block, on a private
// buffer of one table (the generator of the stored words). `out` holds EXE_CPU_TEST_BLOCKS words.
void ExeCpuTestComputeWords(u32* out);
// Where the failure report writes its text when no display exists (tests capture it); -1 keeps
// stderr. The report still ends the process.
void ExeCpuTestSetReportFdForTest(int fd);
