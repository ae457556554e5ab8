// Fault handlers, per-thread alternate signal stacks, register contexts, memory reads that survive
// unmapped addresses, and thread snapshots: what the crash and deadlock reports stand on.
// Everything callable from a report allocates nothing from the heap and loads nothing.
#pragma once
#include <pthread.h>
#include <ucontext.h>
#include "Base/rtl/Types.h"

// Size of each thread's alternate signal stack (a stack overflow is reported on it).
inline constexpr u32 OS_CRASH_ALT_STACK_BYTES = 256 * 1024;

// Installs the fault handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP) and the calling
// thread's alternate stack, and gathers the system facts that reports print. Idempotent and
// thread-safe; the handlers are also installed before the entry point. Start-up calls it.
void OsCrashInstall();

// Every thread that the program starts calls Attach first and Detach before it ends: without an
// alternate stack, a stack overflow on that thread dies without a report. Both are idempotent.
void OsCrashThreadAttach();
void OsCrashThreadDetach();

// ---- Register contexts ---------------------------------------------------------------------------

inline constexpr u32 OS_CRASH_MAX_REGS = 32;
inline constexpr u32 OS_CRASH_MAX_SEGS = 4;

struct OsCrashContext {
    bool valid;
    uptr ip, sp, fp;
    u64 flags;                     // the flags register
    u32 regCount;                  // general registers, named by OsCrashRegName
    uptr regs[OS_CRASH_MAX_REGS];
    u32 segCount;                  // segment registers, named by OsCrashSegName
    u16 segs[OS_CRASH_MAX_SEGS];
};

// Register names of this machine ("rax"...; "rip", "rsp", "rbp", "efl").
const char* OsCrashRegName(u32 index);
const char* OsCrashSegName(u32 index);
extern const char* const OS_CRASH_IP_NAME;
extern const char* const OS_CRASH_SP_NAME;
extern const char* const OS_CRASH_FP_NAME;
extern const char* const OS_CRASH_FLAGS_NAME;
// The registers whose neighbourhoods a report prints (the first ones of regs[]).
inline constexpr u32 OS_CRASH_NEIGHBOUR_REGS = 6;

void OsCrashContextFromUcontext(const ucontext_t* uc, OsCrashContext* out);
// The calling thread's registers as they are at the call.
void OsCrashCaptureCurrent(OsCrashContext* out);
uptr OsContextGetIp(const ucontext_t* uc);
void OsContextSetIp(ucontext_t* uc, uptr ip);

// ---- Memory --------------------------------------------------------------------------------------

// Copies size bytes from any address; false (and dst unspecified) when any of them is unreadable.
bool OsCrashReadMemory(void* dst, uptr src, u32 size);

// Page-allocator memory for reports (never the heap); null on failure.
void* OsCrashMapPages(u32 size);
void OsCrashUnmapPages(void* block, u32 size);

// ---- Crash loop ----------------------------------------------------------------------------------

// A few bytes that write to address 0 forever; a thread sent there faults into the top filter.
uptr OsCrashLoopAddress();
bool OsCrashLoopContains(uptr ip);

// ---- Thread snapshots (deadlock report) ----------------------------------------------------------

inline constexpr u32 OS_CRASH_PARK_SLOTS = 256;

// One dump at a time: Begin waits for any other dump to end.
void OsCrashParkBegin();
// Stops `thread` in a signal handler and keeps its registers in `slot`; the calling thread itself
// is captured in place. False when the thread did not stop within timeoutMs.
bool OsCrashPark(u32 slot, pthread_t thread, u32 timeoutMs);
// The registers and kernel thread id kept in a slot; false when that thread was not stopped.
bool OsCrashParkedContext(u32 slot, OsCrashContext* out, u32* tid);
// Lets every stopped thread go on; the thread of `redirectSlot` (or none for -1) goes on in the
// crash loop. Waits until every stopped thread has left its handler.
void OsCrashParkEnd(i32 redirectSlot);

// ---- Process -------------------------------------------------------------------------------------

u32 OsCrashThreadId();

struct OsCrashTime {
    i32 year, month, day, hour, minute, second;
};
// Local date and time, using the time-zone offset taken at install (no file is read).
void OsCrashLocalTime(OsCrashTime* out);

// Appends text to the file (opened or created, user read-write only); false when it cannot.
bool OsCrashAppendFile(const char16_t* path, const char* text, u32 size);

// Ends the process after a report: exit code 1 without exit handlers (QZ_CRASH=core: a core dump).
[[noreturn]] void OsCrashExit();
// Fuzz targets: called by OsCrashExit before it ends the process (a hook that traps lets the harness
// see a failed check as a crash and keep its input). Null: none.
void OsCrashSetExitHookForTest(void (*hook)());
// Puts the fault signals back to the default, so that a fuzzer's own handlers can take them; the
// handlers are not installed again.
void OsCrashRemoveHandlersForTest();
