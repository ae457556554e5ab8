// Linux crash machinery: signal handlers on per-thread alternate stacks turn faults into the
// exception records that the top filter reports; a real-time signal parks threads for the deadlock
// dump. Nothing here allocates from the heap once installed.
#include "Os/Platform/Crash/OsCrash.h"
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#include "Base/rtl/EdError.h"
#include "Os/OsException.h"
#include "Os/OsSystem.h"
#include "Os/Platform/Crash/CrashText.h"
#include "Os/Platform/PlatConfig.h"

// The crash loop: a thread sent here faults on address 0 at once, and again if resumed.
#if defined(__x86_64__)
asm(".text\n"
    ".globl OsCrashLoopCode\n"
    ".type OsCrashLoopCode, @function\n"
    "OsCrashLoopCode:\n"
    "1:  movl $0, 0\n"
    "    jmp 1b\n"
    ".globl OsCrashLoopEnd\n"
    "OsCrashLoopEnd:\n"
    ".size OsCrashLoopCode, OsCrashLoopEnd - OsCrashLoopCode\n");
#elif defined(__aarch64__)
// The same loop for this machine. x0 is set again on each turn, so the store faults even if x0 was
// changed before the thread resumed. The redirected thread loses its own x0 here.
asm(".text\n"
    ".globl OsCrashLoopCode\n"
    ".type OsCrashLoopCode, %function\n"
    "OsCrashLoopCode:\n"
    "1:  mov x0, #0\n"
    "    str x0, [x0]\n"
    "    b 1b\n"
    ".globl OsCrashLoopEnd\n"
    "OsCrashLoopEnd:\n"
    ".size OsCrashLoopCode, OsCrashLoopEnd - OsCrashLoopCode\n");
#else
#error "crash loop: unsupported machine"
#endif
// Declared as arrays so that the names themselves are addresses. The end label lies one past the
// last instruction.
extern "C" char OsCrashLoopCode[];
extern "C" char OsCrashLoopEnd[];

namespace {

// InstallHandlers and OsCrashRemoveHandlersForTest both walk this list; a signal added here also
// needs a case in SignalName and, if it has its own code, in FaultHandler.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
// Real-time signal that parks a thread for a snapshot (offset from SIGRTMIN, which glibc moves).
constexpr int PARK_SIGNAL_OFFSET = 6;

std::atomic<bool> s_handlersInstalled{false};
// Seconds to add to UTC, fetched ahead of time because localtime_r is not async-signal-safe.
std::atomic<long> s_tzOffset{0};
// Copy of the configured mode, so that OsCrashExit needs no configuration call while the process
// is failing. It stays quiet until OsCrashInstall runs.
std::atomic<u32> s_crashMode{PLAT_CRASH_QUIET};
std::atomic<int> s_vmRead{0};  // 0 untried, 1 works, -1 refused (then pipes)
int s_parkSignal = 0;

// This thread's stack bounds (overflow detection) and its own alternate stack mapping.
thread_local uptr t_stackLow;
// Null also when the thread already had a large enough alternate stack. That one belongs to
// someone else, and OsCrashThreadDetach leaves it alone.
thread_local void* t_altMap;

size_t PageSize() {
    long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? static_cast<size_t>(p) : 4096;
}

// A wait sleeps only if the word still holds the given value, so a change between the caller's
// check and the call is not missed. The wait timeout is relative, and null means no limit.
long Futex(std::atomic<u32>* word, int op, u32 value, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<u32*>(word), op, value, timeout, nullptr, 0);
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        default: return "";
    }
}

void RefreshTimeZone() {
    time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local)) s_tzOffset.store(local.tm_gmtoff, std::memory_order_relaxed);
}

bool IsWriteFault(const ucontext_t* uc) {
#if defined(__x86_64__)
    return (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;  // page-fault error code: write access
#else
    (void)uc;
    return false;
#endif
}

// A fault in the guard below this thread's stack, or right at the stack pointer.
bool IsStackOverflow(uptr addr, uptr sp) {
    constexpr uptr NEAR = 64 * 1024;
    uptr low = t_stackLow;
    // Accepts addresses from 1 MiB below the stack's low end up to its first page. With low at
    // 0x7f0000100000 and 4 KiB pages that is 0x7f0000000000 to 0x7f0000100fff. The 1 MiB is added
    // to addr rather than taken from low, so a small low cannot wrap.
    if (low && addr < low + PageSize() && addr + (1u << 20) >= low) return true;
    // Needs no stack bounds, so it also serves threads that never attached.
    return addr + NEAR >= sp && addr <= sp + NEAR;
}

u32 FpeCode(int siCode) {
    switch (siCode) {
        case FPE_INTDIV: return OS_EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return OS_EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return OS_EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return OS_EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return OS_EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return OS_EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTINV: return OS_EXCEPTION_FLT_INVALID_OPERATION;
        default: return OS_EXCEPTION_SIGNAL + SIGFPE;
    }
}

// Describes the signal as an exception record and lets EdErrorTopFilter decide. If the filter
// continues, returning resumes the thread from the context, including any change made to it;
// otherwise the process ends. The handler is installed for the alternate stack, which lets it run
// after the normal stack has overflowed.
void FaultHandler(int sig, siginfo_t* si, void* ucv) {
    int savedErrno = errno;
    auto* uc = static_cast<ucontext_t*>(ucv);
    uptr ip = OsContextGetIp(uc);
    OsExceptionRecord rec{};
    rec.signal = sig;
    rec.signalName = SignalName(sig);
    rec.address = ip;
    switch (sig) {
        case SIGSEGV:
        case SIGBUS: {
            uptr addr = reinterpret_cast<uptr>(si->si_addr);
            OsCrashContext ctx;
            OsCrashContextFromUcontext(uc, &ctx);
            rec.code = sig == SIGSEGV && IsStackOverflow(addr, ctx.sp) ? OS_EXCEPTION_STACK_OVERFLOW
                                                                      : OS_EXCEPTION_ACCESS_VIOLATION;
            rec.paramCount = 2;
            rec.params[0] = IsWriteFault(uc) ? 1 : 0;
            rec.params[1] = addr;
            break;
        }
        case SIGILL: rec.code = OS_EXCEPTION_ILLEGAL_INSTRUCTION; break;
        case SIGFPE: rec.code = FpeCode(si->si_code); break;
        case SIGTRAP: {
            rec.code = OS_EXCEPTION_SIGNAL + SIGTRAP;
#if defined(__x86_64__)
            // The kernel reports the address after the breakpoint byte; hand the filters the byte
            // itself, as they step over a stray one by advancing the instruction pointer.
            u8 before = 0;
            // Reads the byte through OsCrashReadMemory, since the instruction pointer may itself
            // be bad and a plain read could fault again. For a breakpoint at 0x401000 the kernel
            // gives 0x401001, and both the record and the context are set back to 0x401000.
            if ((si->si_code == SI_KERNEL || si->si_code == TRAP_BRKPT) && ip &&
                OsCrashReadMemory(&before, ip - 1, 1) && before == 0xCC) {
                rec.code = OS_EXCEPTION_BREAKPOINT;
                rec.address = ip - 1;
                OsContextSetIp(uc, ip - 1);
            }
#endif
            break;
        }
        default: rec.code = OS_EXCEPTION_SIGNAL + static_cast<u32>(sig); break;
    }
    // Signals sent by software carry a code of 0 or less. A SIGSEGV from kill thus loses its
    // access violation code and parameters and is reported as OS_EXCEPTION_SIGNAL + 11.
    if (si->si_code <= 0 && rec.code != OS_EXCEPTION_BREAKPOINT) {
        // Sent by a process (kill, raise, abort): there is no faulting access to describe.
        rec.code = OS_EXCEPTION_SIGNAL + static_cast<u32>(sig);
        rec.paramCount = 0;
    }
    OsExceptionPointers info{&rec, uc};
    if (EdErrorTopFilter(&info) == OS_FILTER_CONTINUE_EXECUTION) {
        errno = savedErrno;
        return;
    }
    OsCrashExit();
}

// ---- Thread snapshots ------------------------------------------------------------------------

enum : u32 { SLOT_EMPTY, SLOT_PARKED, SLOT_SELF };

// One parked thread. The state is written after tid and ctx and is also the futex word OsCrashPark
// sleeps on, so a reader that sees it non-empty finds the other two filled in.
struct ParkSlot {
    std::atomic<u32> state;
    u32 tid;
    OsCrashContext ctx;
};

ParkSlot s_slots[OS_CRASH_PARK_SLOTS];
// Held from OsCrashParkBegin to OsCrashParkEnd, so one dump runs at a time and both calls must
// come from the same thread.
pthread_mutex_t s_parkLock = PTHREAD_MUTEX_INITIALIZER;
// Number of the current dump. Its low 24 bits travel with each park signal, so a signal delivered
// late from an earlier dump is ignored.
std::atomic<u32> s_session{0};
std::atomic<bool> s_parkActive{false};
// Parked threads sleep until this counter changes.
std::atomic<u32> s_release{0};
// Slot whose thread is sent to the crash loop on release, -1 for none.
std::atomic<i32> s_redirect{-1};
// Threads now inside ParkHandler. OsCrashParkEnd waits for 0 before it gives the slots up.
std::atomic<u32> s_inParkHandler{0};

void ParkHandler(int, siginfo_t* si, void* ucv) {
    int savedErrno = errno;
    s_inParkHandler.fetch_add(1);
    if (si->si_code == SI_QUEUE) {
        u32 value = static_cast<u32>(si->si_value.sival_int);
        // The low 8 bits hold the slot and the rest the session: 0x503 is slot 3 of session 5.
        // OS_CRASH_PARK_SLOTS must therefore not exceed 256.
        u32 slot = value & 0xFF;
        // Read before s_parkActive is checked. OsCrashParkEnd clears that flag before it raises
        // the counter, so a thread that still sees the flag set holds the old value and will
        // notice the release. Read later, it could pick up the new value and sleep on with nobody
        // to wake it.
        u32 generation = s_release.load();
        if (s_parkActive.load() && (s_session.load() & 0xFFFFFF) == (value >> 8)) {
            auto* uc = static_cast<ucontext_t*>(ucv);
            ParkSlot& s = s_slots[slot];
            OsCrashContextFromUcontext(uc, &s.ctx);
            s.tid = OsCrashThreadId();
            s.state.store(SLOT_PARKED);
            Futex(&s.state, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
            while (s_release.load() == generation) Futex(&s_release, FUTEX_WAIT_PRIVATE, generation, nullptr);
            // Takes effect when the handler returns: the thread goes on in the crash loop instead
            // of where it was interrupted.
            if (s_redirect.load() == static_cast<i32>(slot)) OsContextSetIp(uc, OsCrashLoopAddress());
        }
    }
    // The last thread to leave wakes OsCrashParkEnd.
    if (s_inParkHandler.fetch_sub(1) == 1) Futex(&s_inParkHandler, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
    errno = savedErrno;
}

void InstallHandlers() {
    bool expected = false;
    // Only the first caller installs; later calls from OsCrashInstall and OsCrashParkBegin return
    // here.
    if (!s_handlersInstalled.compare_exchange_strong(expected, true)) return;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = FaultHandler;
    // SA_NODEFER: a fault inside a report reaches the handler again, which ends the process.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int sig : FAULT_SIGNALS) sigaction(sig, &sa, nullptr);
    s_parkSignal = SIGRTMIN + PARK_SIGNAL_OFFSET;
    sa.sa_sigaction = ParkHandler;
    // SA_RESTART lets many interrupted system calls carry on instead of failing with EINTR in code
    // that knows nothing of the dump. Without SA_NODEFER a second park signal waits until the
    // first has been handled.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigaction(s_parkSignal, &sa, nullptr);
}

// Copies through a pipe because the kernel answers a write from an unreadable address with an
// error, not a signal. Each chunk is read back before the next is written, so the pipe is empty
// each time and 4096 bytes fit. If a write stops short, the next one starts at the byte it stopped
// on.
bool PipeRead(void* dst, uptr src, u32 size) {
    int fds[2];
    if (syscall(SYS_pipe2, fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    bool ok = true;
    for (u32 off = 0; off < size;) {
        u32 chunk = size - off < 4096 ? size - off : 4096;
        long written = syscall(SYS_write, fds[1], reinterpret_cast<const void*>(src + off), chunk);
        if (written <= 0) {
            ok = false;
            break;
        }
        long got = syscall(SYS_read, fds[0], static_cast<char*>(dst) + off, written);
        if (got != written) {
            ok = false;
            break;
        }
        off += static_cast<u32>(written);
    }
    close(fds[0]);
    close(fds[1]);
    return ok;
}

// Days since 1970-01-01 to a civil date.
void CivilFromDays(i64 z, i32* year, i32* month, i32* day) {
    // Counts from 1 March of year 0, which puts the leap day at the end of the year. Day 0 becomes
    // 719468: era 4, day 135080 of the era, year 369 of the era, day 306 of that year, month 10
    // from March. That is 1 January, and the January carry makes the year 1600 + 369 + 1 = 1970.
    z += 719468;
    // Rounds down for days before the epoch of this count, where plain division would round
    // towards zero.
    i64 era = (z >= 0 ? z : z - 146096) / 146097;
    i64 doe = z - era * 146097;
    i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    i64 mp = (5 * doy + 2) / 153;
    i64 d = doy - (153 * mp + 2) / 5 + 1;
    i64 m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<i32>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    *month = static_cast<i32>(m);
    *day = static_cast<i32>(d);
}

// Before the entry point: faults are reported from the first instruction of main on.
__attribute__((constructor)) void OsCrashEarly() {
    InstallHandlers();
    OsCrashThreadAttach();
    RefreshTimeZone();
}

}  // namespace

// ---- Install and per-thread stacks -----------------------------------------------------------

void OsCrashInstall() {
    // Repeats the early steps: the handlers are kept if present, and the calling thread is
    // attached if it has no alternate stack yet. The configuration and the system snapshot are
    // added here, outside any fault.
    InstallHandlers();
    OsCrashThreadAttach();
    RefreshTimeZone();
    s_crashMode.store(PlatConfigGet()->crash, std::memory_order_relaxed);
    OsSystemSnapshotInit();
}

void OsCrashThreadAttach() {
    // Alternate stacks belong to a single thread, so each thread must call this for itself.
    if (t_altMap) return;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) t_stackLow = reinterpret_cast<uptr>(addr);
        pthread_attr_destroy(&attr);
    }
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= OS_CRASH_ALT_STACK_BYTES)
        return;  // a large enough one is already there
    size_t page = PageSize();
    size_t total = OS_CRASH_ALT_STACK_BYTES + page;
    void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (map == MAP_FAILED) return;
    // Stacks grow down, so the lowest page is the guard: a report that overruns the alternate
    // stack faults there instead of overwriting other memory.
    mprotect(map, page, PROT_NONE);  // guard below the alternate stack
    stack_t ss{};
    ss.ss_sp = static_cast<char*>(map) + page;
    ss.ss_size = OS_CRASH_ALT_STACK_BYTES;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(map, total);
        return;
    }
    t_altMap = map;
}

void OsCrashThreadDetach() {
    if (!t_altMap) return;
    stack_t ss{};
    ss.ss_flags = SS_DISABLE;
    // The stack is switched off before it is unmapped, or the next signal would run on missing
    // memory. The kernel refuses while the thread is running on it, and then the mapping stays.
    if (sigaltstack(&ss, nullptr) != 0) return;
    munmap(t_altMap, OS_CRASH_ALT_STACK_BYTES + PageSize());
    t_altMap = nullptr;
}

// ---- Register contexts -----------------------------------------------------------------------

#if defined(__x86_64__)
namespace {
constexpr const char* REG_NAMES[] = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8",
                                     "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
// Same order as REG_NAMES: OsCrashRegName(i) must name the register stored in regs[i]. The
// instruction, stack and frame pointers have their own fields.
constexpr int REG_INDEX[] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_R8,
                             REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
constexpr const char* SEG_NAMES[] = {"cs", "gs", "fs", "ss"};
}  // namespace
const char* const OS_CRASH_IP_NAME = "rip";
const char* const OS_CRASH_SP_NAME = "rsp";
const char* const OS_CRASH_FP_NAME = "rbp";
const char* const OS_CRASH_FLAGS_NAME = "efl";

void OsCrashContextFromUcontext(const ucontext_t* uc, OsCrashContext* out) {
    const greg_t* g = uc->uc_mcontext.gregs;
    *out = OsCrashContext{};
    out->valid = true;
    out->ip = static_cast<uptr>(g[REG_RIP]);
    out->sp = static_cast<uptr>(g[REG_RSP]);
    out->fp = static_cast<uptr>(g[REG_RBP]);
    out->flags = static_cast<u64>(g[REG_EFL]);
    out->regCount = sizeof REG_INDEX / sizeof REG_INDEX[0];
    for (u32 i = 0; i < out->regCount; ++i) out->regs[i] = static_cast<uptr>(g[REG_INDEX[i]]);
    u64 segs = static_cast<u64>(g[REG_CSGSFS]);
    out->segCount = 4;
    // Four 16-bit selectors packed with cs lowest, in the order of SEG_NAMES: 0x002b000000000033
    // gives cs 0x33, gs 0, fs 0 and ss 0x2b.
    for (u32 i = 0; i < 4; ++i) out->segs[i] = static_cast<u16>(segs >> (16 * i));
}

uptr OsContextGetIp(const ucontext_t* uc) { return static_cast<uptr>(uc->uc_mcontext.gregs[REG_RIP]); }
void OsContextSetIp(ucontext_t* uc, uptr ip) { uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(ip); }
#elif defined(__aarch64__)
namespace {
constexpr const char* REG_NAMES[] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",
                                     "x8",  "x9",  "x10", "x11", "x12", "x13", "x14", "x15",
                                     "x16", "x17", "x18", "x19", "x20", "x21", "x22", "x23",
                                     "x24", "x25", "x26", "x27", "x28", "lr"};
constexpr const char* SEG_NAMES[] = {""};
}  // namespace
const char* const OS_CRASH_IP_NAME = "pc";
const char* const OS_CRASH_SP_NAME = "sp";
const char* const OS_CRASH_FP_NAME = "fp";
const char* const OS_CRASH_FLAGS_NAME = "pstate";

void OsCrashContextFromUcontext(const ucontext_t* uc, OsCrashContext* out) {
    const mcontext_t& m = uc->uc_mcontext;
    *out = OsCrashContext{};
    out->valid = true;
    out->ip = m.pc;
    out->sp = m.sp;
    out->fp = m.regs[29];
    out->flags = m.pstate;
    out->regCount = 30;
    for (u32 i = 0; i < 29; ++i) out->regs[i] = m.regs[i];
    // x29 is already stored as the frame pointer, so index 29 holds x30, which REG_NAMES calls lr.
    out->regs[29] = m.regs[30];
    out->segCount = 0;
}

uptr OsContextGetIp(const ucontext_t* uc) { return uc->uc_mcontext.pc; }
void OsContextSetIp(ucontext_t* uc, uptr ip) { uc->uc_mcontext.pc = ip; }
#endif

const char* OsCrashRegName(u32 index) {
    return index < sizeof REG_NAMES / sizeof REG_NAMES[0] ? REG_NAMES[index] : "";
}
const char* OsCrashSegName(u32 index) {
    return index < sizeof SEG_NAMES / sizeof SEG_NAMES[0] ? SEG_NAMES[index] : "";
}

void OsCrashCaptureCurrent(OsCrashContext* out) {
    ucontext_t uc{};  // registers getcontext does not save read as 0
    if (getcontext(&uc) != 0) {
        *out = OsCrashContext{};
        return;
    }
    OsCrashContextFromUcontext(&uc, out);
}

// ---- Memory ----------------------------------------------------------------------------------

bool OsCrashReadMemory(void* dst, uptr src, u32 size) {
    if (!size) return true;
    // Refuses a range that wraps past the top of the address space.
    if (src + size < src) return false;
    int savedErrno = errno;
    bool ok = false;
    bool decided = false;
    if (s_vmRead.load(std::memory_order_relaxed) >= 0) {
        iovec local{dst, size};
        iovec remote{reinterpret_cast<void*>(src), size};
        // The kernel does the copying, so an unreadable address comes back as an error rather than
        // a fault. When the result is false, dst may still have been partly written.
        long got = syscall(SYS_process_vm_readv, getpid(), &local, 1, &remote, 1, 0);
        if (got == static_cast<long>(size)) {
            ok = decided = true;
            s_vmRead.store(1, std::memory_order_relaxed);
        } else if (got >= 0 || errno == EFAULT) {
            decided = true;
        } else {
            s_vmRead.store(-1, std::memory_order_relaxed);  // refused here: use pipes
        }
    }
    if (!decided) ok = PipeRead(dst, src, size);
    errno = savedErrno;
    return ok;
}

void* OsCrashMapPages(u32 size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void OsCrashUnmapPages(void* block, u32 size) {
    if (block) munmap(block, size);
}

// ---- Crash loop ------------------------------------------------------------------------------

uptr OsCrashLoopAddress() { return reinterpret_cast<uptr>(OsCrashLoopCode); }

bool OsCrashLoopContains(uptr ip) {
    return ip >= reinterpret_cast<uptr>(OsCrashLoopCode) && ip < reinterpret_cast<uptr>(OsCrashLoopEnd);
}

// ---- Thread snapshots ------------------------------------------------------------------------

void OsCrashParkBegin() {
    // Opens a dump. The caller then parks threads into slots, reads their contexts and must finish
    // with OsCrashParkEnd, which frees the lock taken here.
    InstallHandlers();
    pthread_mutex_lock(&s_parkLock);
    for (ParkSlot& s : s_slots) s.state.store(SLOT_EMPTY);
    s_redirect.store(-1);
    s_session.fetch_add(1);
    // Set last, after the slots are empty and the session has its new number, so a handler cannot
    // join a half-prepared dump.
    s_parkActive.store(true);
}

bool OsCrashPark(u32 slot, pthread_t thread, u32 timeoutMs) {
    if (slot >= OS_CRASH_PARK_SLOTS) return false;
    ParkSlot& s = s_slots[slot];
    // The calling thread must not signal itself: it would sleep in ParkHandler with nobody left to
    // release it. Its registers are captured directly instead.
    if (pthread_equal(thread, pthread_self())) {
        OsCrashCaptureCurrent(&s.ctx);
        s.tid = OsCrashThreadId();
        s.state.store(SLOT_SELF);
        return true;
    }
    sigval value{};
    value.sival_int = static_cast<int>(((s_session.load() & 0xFFFFFF) << 8) | slot);
    if (pthread_sigqueue(thread, s_parkSignal, value) != 0) return false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    i64 deadline = static_cast<i64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + timeoutMs;
    while (s.state.load() == SLOT_EMPTY) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        i64 left = deadline - (static_cast<i64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
        if (left <= 0) break;
        // Worked out again on each round, since the wait may end early: 1500 ms left becomes 1 s
        // and 500000000 ns.
        timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000};
        Futex(&s.state, FUTEX_WAIT_PRIVATE, SLOT_EMPTY, &wait);
    }
    // Read once more after the deadline, so a thread that parked at the last moment still counts.
    return s.state.load() != SLOT_EMPTY;
}

bool OsCrashParkedContext(u32 slot, OsCrashContext* out, u32* tid) {
    if (slot >= OS_CRASH_PARK_SLOTS || s_slots[slot].state.load() == SLOT_EMPTY) return false;
    *out = s_slots[slot].ctx;
    if (tid) *tid = s_slots[slot].tid;
    return true;
}

void OsCrashParkEnd(i32 redirectSlot) {
    // The redirect must be in place before the release counter moves, because a freed thread reads
    // it at once.
    s_redirect.store(redirectSlot);
    s_parkActive.store(false);
    s_release.fetch_add(1);
    Futex(&s_release, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
    // Parked threads leave at once; a bound keeps a lost wake-up from hanging the dump.
    for (int round = 0; round < 50; ++round) {
        u32 inside = s_inParkHandler.load();
        if (!inside) break;
        timespec wait{0, 100 * 1000000};
        Futex(&s_inParkHandler, FUTEX_WAIT_PRIVATE, inside, &wait);
    }
    pthread_mutex_unlock(&s_parkLock);
}

// ---- Process ---------------------------------------------------------------------------------

u32 OsCrashThreadId() { return static_cast<u32>(syscall(SYS_gettid)); }

void OsCrashLocalTime(OsCrashTime* out) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    i64 t = static_cast<i64>(ts.tv_sec) + s_tzOffset.load(std::memory_order_relaxed);
    // Rounds down for times before 1970: t = -1 gives day -1 and 86399 seconds, which is 23:59:59
    // of the day before.
    i64 days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    i64 secs = t - days * 86400;
    CivilFromDays(days, &out->year, &out->month, &out->day);
    out->hour = static_cast<i32>(secs / 3600);
    out->minute = static_cast<i32>(secs / 60 % 60);
    out->second = static_cast<i32>(secs % 60);
}

bool OsCrashAppendFile(const char16_t* path, const char* text, u32 size) {
    char sys[4096];
    if (!CrashPathToSystem(sys, sizeof sys, path)) return false;
    // O_APPEND puts each write at the current end of the file, so existing reports stay. A new
    // file is readable by its owner only.
    int fd = open(sys, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    u32 done = 0;
    while (done < size) {
        ssize_t n = write(fd, text + done, size - done);
        // An interrupted write is repeated and a short one continues where it stopped; another
        // error ends the loop, and the result is false.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<u32>(n);
    }
    close(fd);
    return done == size;
}

namespace {
std::atomic<void (*)()> s_exitHook{nullptr};
}  // namespace

void OsCrashSetExitHookForTest(void (*hook)()) {
    s_exitHook.store(hook);
}

void OsCrashRemoveHandlersForTest() {
    // Leaves the flag set, so a later InstallHandlers does not bring the handlers back.
    s_handlersInstalled.store(true);
    for (int sig : FAULT_SIGNALS) signal(sig, SIG_DFL);
}

void OsCrashExit() {
    if (void (*hook)() = s_exitHook.exchange(nullptr)) hook();  // once: a report from the hook ends here
    if (s_crashMode.load(std::memory_order_relaxed) == PLAT_CRASH_CORE) {
        rlimit limit{};
        if (getrlimit(RLIMIT_CORE, &limit) == 0) {
            // Raises the soft limit to the hard one, since a soft limit of 0 would suppress the
            // core file.
            limit.rlim_cur = limit.rlim_max;
            setrlimit(RLIMIT_CORE, &limit);
        }
        // SIGABRT must have its default action and be unblocked. With FaultHandler still
        // installed, raise would start another report, and a blocked signal would just stay
        // pending.
        signal(SIGABRT, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGABRT);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        raise(SIGABRT);
    }
    // Ends the process without exit handlers or static destructors, which could touch damaged
    // state. Core mode also gets here if the abort did not end the process.
    _exit(1);
}
