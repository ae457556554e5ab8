// Exceptions as the fault handlers hand them on: a record with a code and the thread's register
// context, the filter that steps over stray breakpoints, the stack-overflow recovery, and two
// ring-list utilities.
#pragma once
#include <ucontext.h>
#include "Base/rtl/Types.h"

// Exception codes. Signals without a code of their own get OS_EXCEPTION_SIGNAL + signal number.
inline constexpr u32 OS_EXCEPTION_BREAKPOINT = 0x80000003;
inline constexpr u32 OS_EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
inline constexpr u32 OS_EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
inline constexpr u32 OS_EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
inline constexpr u32 OS_EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
inline constexpr u32 OS_EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
inline constexpr u32 OS_EXCEPTION_FLT_OVERFLOW = 0xC0000091;
inline constexpr u32 OS_EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
inline constexpr u32 OS_EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
inline constexpr u32 OS_EXCEPTION_INT_OVERFLOW = 0xC0000095;
inline constexpr u32 OS_EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
inline constexpr u32 OS_EXCEPTION_SIGNAL = 0xE0000000;

// Filter results.
enum : i32 {
    OS_FILTER_CONTINUE_EXECUTION = -1,
    OS_FILTER_CONTINUE_SEARCH = 0,
    OS_FILTER_EXECUTE_HANDLER = 1,
};

struct OsExceptionRecord {
    u32 code;
    u32 paramCount;
    uptr address;    // the faulting instruction; for a breakpoint the breakpoint byte itself
    uptr params[2];  // access violation: [0] 1 for a write, 0 for a read; [1] the address
    i32 signal;      // the signal that raised it (0 when none)
    const char* signalName;  // "SIGSEGV"...; "" when none
};

// The thread's registers (null when not available). For a breakpoint, the instruction pointer in
// the context is the breakpoint byte, so stepping over it means advancing it by one.
struct OsExceptionPointers {
    OsExceptionRecord* record;
    ucontext_t* context;
};

// Any exception but a breakpoint gives OS_FILTER_EXECUTE_HANDLER. A breakpoint byte followed by
// a return or a second breakpoint byte is an explicit break (also OS_FILTER_EXECUTE_HANDLER); any
// other breakpoint is stray: the instruction pointer moves past it and the result is
// OS_FILTER_CONTINUE_EXECUTION. Unreadable code bytes count as a stray breakpoint.
i32 OsBreakpointFilter(OsExceptionPointers* info);

// 0 for any code but OS_EXCEPTION_STACK_OVERFLOW; else 1 when the thread's stack guard is armed
// again. The kernel keeps a thread's guard gap after an overflow, so nothing needs re-arming here.
i32 OsStackOverflowRecover(u32 code);

// A ring: a circle of nodes linked both ways, each with an owner field.
struct RingNode {
    RingNode* next;
    RingNode* prev;
    void* owner;
};
// Makes every node of the circle a ring of its own with no owner.
void RingDissolve(RingNode* ring);
// Sets the owner of every node of the circle.
void RingSetOwner(RingNode* ring, void* owner);
