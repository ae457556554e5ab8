/*
 * Routes I/O calls through one process-wide table of function pointers and shuts the layer's
 * threads down at exit. The table starts with the worker functions in place and failing stubs in
 * the file and socket slots, which a back-end replaces by registering once. The open and socket
 * wrappers start the workers and then jump through their slot, so a back-end has to register
 * before its first use. Starting also puts the shut-down in the exit list. The rest turns errno
 * values into the layer's small codes and handles the x87 precision bits.
 */
#include "Os/ExeIo.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Os/ExeThread.h"
#include "Os/ExeTime.h"
#include "Os/OsPath.h"
#include "Os/W9xThread.h"

namespace {

// Being noreturn, it lets the stubs below have the exact signatures of their slots without
// returning a value.
[[noreturn]] void NotImplemented() {
    FATAL("Not implemented");
}

// Placeholders for the file and socket slots until their back-ends register.
void* NiBufferAlloc(u32) {
    NotImplemented();
}
void NiBufferFree(void*) {
    NotImplemented();
}
CExeIoFile* NiOpen(const char16_t*, ExeIoFileCompletion, u32*, u32, uptr, u64*, u64*) {
    NotImplemented();
}
CExeIoFile* NiOpenEx(const char16_t*, ExeIoFileCompletion, u32*, u32, u32, u32, u32, uptr, u64*, u64*) {
    NotImplemented();
}
void NiClose(CExeIoFile*, u64) {
    NotImplemented();
}
u32 NiRead(CExeIoFile*, void*, u64, u32, u32, void*) {
    NotImplemented();
}
u32 NiWrite(CExeIoFile*, const void*, u64, u32, u32, void*) {
    NotImplemented();
}
u32 NiFlush(CExeIoFile*, u32, u64, void*) {
    NotImplemented();
}
u32 NiBarrier(CExeIoFile*, u32, void*) {
    NotImplemented();
}
void NiSetFileTime(CExeIoFile*, u64) {
    NotImplemented();
}
u32 NiConnect(u32*, const ExeAddr*, ExeIoSocketNotify, u32, const void*, u32, u32, u32, uptr, uptr, uptr) {
    NotImplemented();
}
void NiAbort(ExeIoSocketNotify, u32) {
    NotImplemented();
}
u32 NiSend(ExeIoSocket*, const void*, u32) {
    NotImplemented();
}
u32 NiSendNotice(ExeIoSocket*, const void*, u32, u32) {
    NotImplemented();
}
void NiSocketClose(ExeIoSocket*, bool) {
    NotImplemented();
}
void NiSocketFree(ExeIoSocket*) {
    NotImplemented();
}
void NiSetNotifyProc(ExeIoSocket*, ExeIoSocketNotify) {
    NotImplemented();
}
void NiSetNoDelay(ExeIoSocket*, u32) {
    NotImplemented();
}

bool AlwaysTrue() {
    return true;
}
void NoOp() {}
u32 Zero3(uptr, uptr, uptr) {
    return 0;
}

// Filled with the worker back-end at load; the file and socket back-ends register their slots.
ExeIoTable s_table = {
    W9xQuit,         W9xRun,       W9xWorkerStart, W9xWorkerStop, W9xSleep,      NotImplemented,
    NiBufferAlloc,   NiBufferFree, NiOpen,         NiOpenEx,      NiClose,       NiRead,
    NiWrite,         NiFlush,      AlwaysTrue,     W9xWorkWait,   NiBarrier,     NiSetFileTime,
    NiConnect,       NiAbort,      NiSend,         NiSendNotice,  NiSocketClose, NiSocketFree,
    NiSetNotifyProc, NoOp,         NiSetNoDelay,   Zero3,         NoOp,          NoOp,
};
// Catches a slot added or removed without a matching count. Two swapped slots of the same type,
// such as quit and run, would still compile, so the initializer's order has to be kept by hand.
static_assert(sizeof(ExeIoTable) == EXE_IO_SLOT_COUNT * sizeof(void (*)()));

bool s_fileOpsRegistered;
bool s_socketOpsRegistered;
// Registration takes it too, so slots are not replaced during a start. The wrappers read their
// slot without it.
OsCritSect s_ioLock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};  // held while starting the back-end
std::once_flag s_exitOnce;
std::atomic<void (*)(u32)> s_socketStop{nullptr};
std::atomic<void (*)(u32)> s_lookupStop{nullptr};
std::atomic<u32> s_shutdownLimitMs{10000};

void ExitRoutine() {
    NotifyProc(EXE_IO_INFINITE);
}

}  // namespace

const ExeIoTable* ExeIoGetTable() {
    return &s_table;
}

// Fills ten slots. Slots 14 and 15 between them keep AlwaysTrue and W9xWorkWait, because waiting
// for an item belongs to the workers.
void ExeIoRegisterFileOps(const ExeIoFileOps& ops) {
    OsCritSectHold hold(&s_ioLock);
    ASSERT(!s_fileOpsRegistered);
    s_fileOpsRegistered = true;
    s_table.fileBufferAlloc = ops.bufferAlloc;
    s_table.fileBufferFree = ops.bufferFree;
    s_table.fileOpen = ops.open;
    s_table.fileOpenEx = ops.openEx;
    s_table.fileClose = ops.close;
    s_table.fileRead = ops.read;
    s_table.fileWrite = ops.write;
    s_table.fileFlush = ops.flush;
    s_table.fileBarrier = ops.barrier;
    s_table.fileSetTime = ops.setFileTime;
}

// Slot 25, between the notify and no-delay slots, stays a no-op.
void ExeIoRegisterSocketOps(const ExeIoSocketOps& ops) {
    OsCritSectHold hold(&s_ioLock);
    ASSERT(!s_socketOpsRegistered);
    s_socketOpsRegistered = true;
    s_table.socketConnect = ops.connect;
    s_table.socketAbort = ops.abort;
    s_table.socketSend = ops.send;
    s_table.socketSendNotice = ops.sendNotice;
    s_table.socketClose = ops.close;
    s_table.socketFree = ops.free;
    s_table.socketSetNotifyProc = ops.setNotifyProc;
    s_table.socketSetNoDelay = ops.setNoDelay;
}

void ExeIoEnsureStarted() {
    // Exit handlers run in reverse order of registration, so static objects fully constructed
    // before the first call here still exist when ExitRoutine runs.
    std::call_once(s_exitOnce, [] { std::atexit(ExitRoutine); });
    OsCritSectHold hold(&s_ioLock);
    // Runs on every call, not just the first, and so relies on the start function being
    // idempotent.
    s_table.start();
}

void ExeIoRun() {
    s_table.run();
}
void ExeIoQuit() {
    s_table.quit();
}
void ExeIoSleep(u32 ms) {
    s_table.sleep(ms);
}
void ExeIoWake() {
    W9xWake();
}
void ExeIoResetQuitForTest() {
    W9xResetQuitForTest();
}

CExeIoFile* ExeIoOpenFile(const char16_t* path, ExeIoFileCompletion proc, u32* errorOut, u32 flags,
                          uptr value, u64* sizeOut, u64* timeOut) {
    ASSERT(path);
    ASSERT(proc);
    ASSERT(errorOut);
    // Callers pass full paths; one that resolving would change is the caller's fault.
    // Room for every full path the file layer makes (260 characters and the terminator), so that
    // a path of the longest allowed length is not taken for one that resolving changes.
    char16_t full[PATH_MAX_CHARS + 1];
    bool same = PathGetFullName(full, path, PATH_MAX_CHARS + 1);
    // Compares up to and including the terminator. For "/a/" resolved to "/a", index 2 holds a
    // zero against a slash, so the paths differ. The break on a zero keeps equal paths from being
    // read past their end. A failed resolve skips the loop and fails the check below.
    for (u32 i = 0; same; ++i) {
        if (full[i] != path[i]) same = false;
        if (!full[i] || !path[i]) break;
    }
    ASSERT(same);
    ExeIoEnsureStarted();
    return s_table.fileOpen(path, proc, errorOut, flags, value, sizeOut, timeOut);
}

u32 ExeIoSocketConnect(u32* outId, const ExeAddr* address, ExeIoSocketNotify notify, u32 user,
                       const void* initial, u32 length, u32 sendBuffer, u32 receiveBuffer) {
    ExeIoEnsureStarted();
    return s_table.socketConnect(outId, address, notify, user, initial, length, sendBuffer, receiveBuffer, 0,
                                 0, 0);
}

void ExeIoSocketAbort(ExeIoSocketNotify notify, u32 socketId) {
    ExeIoEnsureStarted();
    s_table.socketAbort(notify, socketId);
}

u32 ExeIoSocketSend(ExeIoSocket* socket, const void* bytes, u32 length) {
    ExeIoEnsureStarted();
    return s_table.socketSend(socket, bytes, length);
}

void ExeIoSocketClose(ExeIoSocket* socket, bool notify) {
    ExeIoEnsureStarted();
    s_table.socketClose(socket, notify);
}

void ExeIoSocketFree(ExeIoSocket* socket) {
    ExeIoEnsureStarted();
    s_table.socketFree(socket);
}

namespace {
// Per thread, so one thread's failure cannot replace the reason another is about to read.
thread_local int t_lastSysError = 0;
}  // namespace

int ExeIoLastSysError() {
    return t_lastSysError;
}

void ExeIoClearLastSysError() {
    t_lastSysError = 0;
}

u32 ExeIoErrorFromErrno(int error) {
    // Success leaves the old reason in place: after ENOENT and then 0 this returns 0, yet
    // ExeIoLastSysError still gives ENOENT. Clear it before an operation whose reason matters.
    if (error) t_lastSysError = error;
    switch (error) {
        case 0:
            return 0;
        case ENOENT:
            return 2;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
        case EINVAL:
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENXIO:
            return 3;
        case EACCES:
        case EPERM:
        case EEXIST:
        case EROFS:
        case EISDIR:
            return 4;
        case EBUSY:
        case ETXTBSY:
        // What a non-blocking lock attempt reports when another holder has the lock.
        case EWOULDBLOCK:
            return 5;
        default:
            // The caller gets the same 3 as for a bad path; the log and ExeIoLastSysError keep the
            // difference.
            LogPrintA(1, "Unexpected Win32 error [%#x]", (u32)error);
            return 3;
    }
}

// Call it straight after the failed system call, before anything else can change errno.
u32 ExeIoErrorFromWin32() {
    return ExeIoErrorFromErrno(errno);
}

void ExeIoSetSocketStop(void (*stop)(u32)) {
    // Release pairs with the acquire load in NotifyProc, so the exit code sees whatever the
    // back-end set up before hooking itself in.
    s_socketStop.store(stop, std::memory_order_release);
}
void ExeIoSetLookupStop(void (*stop)(u32)) {
    s_lookupStop.store(stop, std::memory_order_release);
}
void ExeIoSetShutdownLimitForTest(u32 limitMs) {
    s_shutdownLimitMs.store(limitMs, std::memory_order_relaxed);
}

// Each stop gets the full timeout, so the total can be several times timeoutMs. The watchdog is
// stopped last, after the threads it could still observe.
void NotifyProc(u32 timeoutMs) {
    s_table.stop(timeoutMs);
    if (auto stop = s_socketStop.load(std::memory_order_acquire)) stop(timeoutMs);
    ExeTimerShutdown(timeoutMs);
    if (auto stop = s_lookupStop.load(std::memory_order_acquire)) stop(timeoutMs);

    ExeWatchdogStop(timeoutMs);
    u32 limit = s_shutdownLimitMs.load(std::memory_order_relaxed);
    // This limit is separate from timeoutMs, so the infinite timeout passed at exit does not make
    // this wait endless. With 10000 it sleeps at most 1000 times for 10 ms.
    for (u32 waited = 0; ExeGetCounter(1) != 0 && waited < limit; waited += 10) ExeIoSleep(10);
    // The list stays locked from the check through the dump, so the threads reported are those
    // found.
    ExeThreadListLock();
    if (ExeThreadGetList()->first) {
        LogPrintA(2, "Deadlock on shutdown");
        ExeThreadDumpAll();
    }
    ExeThreadListUnlock();
}

void OsFileGrantAll(const char16_t*) {
    // Deliberately nothing: granting everyone write access would open the user's files to others.
}

#if defined(__x86_64__) || defined(__i386__)
static u16 FpuControlWord() {
    u16 cw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
u32 OsFpuGetPrecision() {
    return FpuControlWord() & 0x300u;
}
u32 OsFpuSetPrecision(u32 bits) {
    u16 cw = FpuControlWord();
    // Only bits 8-9 change: control word 0x37F with bits 0x200 becomes 0x27F, and 0x300 is
    // returned. Passing that result back later restores the precision.
    u16 next = (u16)((cw & ~0x300u) | (bits & 0x300u));
    __asm__ volatile("fldcw %0" : : "m"(next));
    return cw & 0x300u;
}
#else
// No x87 unit: precision is fixed at double extended.
u32 OsFpuGetPrecision() {
    return 0x300u;
}
u32 OsFpuSetPrecision(u32) {
    return 0x300u;
}
#endif
