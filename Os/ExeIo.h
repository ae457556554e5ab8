// The I/O layer: the table of I/O operations, the main wait, the worker back-end with its poll gate
// and file work items, the process-exit shut-down of the layer's threads, and process utilities.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/OsLock.h"

inline constexpr u32 EXE_IO_INFINITE = 0xFFFFFFFF;

// A back-end file as the workers see it: reference-counted, with the operations a queued work item
// runs. The file layer's back-end files derive from it.
class CExeIoFile {
public:
    virtual void WorkAddRef() = 0;
    virtual void WorkRelease() = 0;  // destroys the file at 0
    // Runs a queued request. Called holding `queueLock` once; must take the file's own lock and
    // then leave `queueLock`, so that the next request of this file cannot start first.
    virtual void WorkRun(void* request, OsCritSect* queueLock) = 0;
    // Called after WorkRun, outside every lock, with the item's id.
    virtual void WorkComplete(u32 itemId, void* request) = 0;

protected:
    ~CExeIoFile() = default;
};

// Completion procedure of a back-end file: (file, kind, record from its target field on, the
// open's value).
using ExeIoFileCompletion = void (*)(CExeIoFile* file, u32 kind, void* record, uptr* value);

struct ExeIoSocket;
struct ExeAddr;
// Socket notification: (socket or null, type, record, the caller's user word) -> accept.
using ExeIoSocketNotify = u32 (*)(ExeIoSocket* socket, u32 type, void* record, u32* user);

// The file operations (slots 6-13, 16, 17), filled by the file back-end.
struct ExeIoFileOps {
    void* (*bufferAlloc)(u32 size);    // 6
    void (*bufferFree)(void* buffer);  // 7
    CExeIoFile* (*open)(const char16_t* path, ExeIoFileCompletion proc, u32* errorOut, u32 flags, uptr value,
                        u64* sizeOut, u64* timeOut);  // 8
    CExeIoFile* (*openEx)(const char16_t* path, ExeIoFileCompletion proc, u32* errorOut, u32 access,
                          u32 share, u32 creation, u32 attributes, uptr value, u64* sizeOut,
                          u64* timeOut);                                                         // 9
    void (*close)(CExeIoFile* file, u64 newEnd);                                                 // 10
    u32 (*read)(CExeIoFile* file, void* buffer, u64 offset, u32 size, u32 flags, void* target);  // 11
    u32 (*write)(CExeIoFile* file, const void* buffer, u64 offset, u32 size, u32 flags,
                 void* target);                                            // 12
    u32 (*flush)(CExeIoFile* file, u32 notify, u64 newEnd, void* target);  // 13
    u32 (*barrier)(CExeIoFile* file, u32 notify, void* target);            // 16
    void (*setFileTime)(CExeIoFile* file, u64 time);                       // 17
};

// The socket operations (slots 18-24, 26), filled by the socket back-end.
struct ExeIoSocketOps {
    u32 (*connect)(u32* outId, const ExeAddr* address, ExeIoSocketNotify notify, u32 user,
                   const void* initial, u32 length, u32 sendBuffer, u32 receiveBuffer, uptr unused1,
                   uptr unused2, uptr unused3);                                       // 18
    void (*abort)(ExeIoSocketNotify notify, u32 socketId);                            // 19
    u32 (*send)(ExeIoSocket* socket, const void* bytes, u32 length);                  // 20
    u32 (*sendNotice)(ExeIoSocket* socket, const void* bytes, u32 length, u32 user);  // 21
    void (*close)(ExeIoSocket* socket, bool notify);                                  // 22
    void (*free)(ExeIoSocket* socket);                                                // 23
    void (*setNotifyProc)(ExeIoSocket* socket, ExeIoSocketNotify notify);             // 24
    void (*setNoDelay)(ExeIoSocket* socket, u32 value);                               // 26
};

// The 30 slots in their fixed order. File and socket slots are the "Not implemented" failed check
// until their back-ends register.
struct ExeIoTable {
    void (*quit)();                                                 // 0
    void (*run)();                                                  // 1
    void (*start)();                                                // 2
    void (*stop)(u32 timeoutMs);                                    // 3
    void (*sleep)(u32 ms);                                          // 4
    void (*reserved)();                                             // 5
    void* (*fileBufferAlloc)(u32 size);                             // 6
    void (*fileBufferFree)(void* buffer);                           // 7
    decltype(ExeIoFileOps::open) fileOpen;                          // 8
    decltype(ExeIoFileOps::openEx) fileOpenEx;                      // 9
    decltype(ExeIoFileOps::close) fileClose;                        // 10
    decltype(ExeIoFileOps::read) fileRead;                          // 11
    decltype(ExeIoFileOps::write) fileWrite;                        // 12
    decltype(ExeIoFileOps::flush) fileFlush;                        // 13
    bool (*fileAlwaysTrue)();                                       // 14
    bool (*fileWait)(CExeIoFile* file, u32 itemId, u32 timeoutMs);  // 15
    decltype(ExeIoFileOps::barrier) fileBarrier;                    // 16
    decltype(ExeIoFileOps::setFileTime) fileSetTime;                // 17
    decltype(ExeIoSocketOps::connect) socketConnect;                // 18
    decltype(ExeIoSocketOps::abort) socketAbort;                    // 19
    decltype(ExeIoSocketOps::send) socketSend;                      // 20
    decltype(ExeIoSocketOps::sendNotice) socketSendNotice;          // 21
    decltype(ExeIoSocketOps::close) socketClose;                    // 22
    decltype(ExeIoSocketOps::free) socketFree;                      // 23
    decltype(ExeIoSocketOps::setNotifyProc) socketSetNotifyProc;    // 24
    void (*noOp25)();                                               // 25
    decltype(ExeIoSocketOps::setNoDelay) socketSetNoDelay;          // 26
    u32 (*zero27)(uptr a, uptr b, uptr c);                          // 27
    void (*noOp28)();                                               // 28
    void (*noOp29)();                                               // 29
};
inline constexpr u32 EXE_IO_SLOT_COUNT = 30;

// The table (filled with the worker back-end on first use).
const ExeIoTable* ExeIoGetTable();
// Fill the file or socket slots; each once (a second call is a failed check).
void ExeIoRegisterFileOps(const ExeIoFileOps& ops);
void ExeIoRegisterSocketOps(const ExeIoSocketOps& ops);

// Starts the workers (idempotent) and, on the first call, enters NotifyProc in the exit list. Every
// file, socket and poll entry point calls it.
void ExeIoEnsureStarted();

void ExeIoRun();   // main wait: wakes the workers, blocks until quit
void ExeIoQuit();  // releases the main wait; a latch that stays set until process start
void ExeIoSleep(u32 ms);
void ExeIoWake();              // wakes a worker that waits (new work for the poll procedures)
void ExeIoResetQuitForTest();  // test-only: clears the quit latch

// Wrapped operations: each makes sure the back-end runs first.
CExeIoFile* ExeIoOpenFile(const char16_t* path, ExeIoFileCompletion proc, u32* errorOut, u32 flags,
                          uptr value, u64* sizeOut, u64* timeOut);
u32 ExeIoSocketConnect(u32* outId, const ExeAddr* address, ExeIoSocketNotify notify, u32 user,
                       const void* initial, u32 length, u32 sendBuffer, u32 receiveBuffer);
void ExeIoSocketAbort(ExeIoSocketNotify notify, u32 socketId);
u32 ExeIoSocketSend(ExeIoSocket* socket, const void* bytes, u32 length);
void ExeIoSocketClose(ExeIoSocket* socket, bool notify);
void ExeIoSocketFree(ExeIoSocket* socket);

// The small error code of the calling thread's last system error: 0 success, 2 not found, 3 bad
// path or unexpected, 4 access denied or exists, 5 sharing violation.
u32 ExeIoErrorFromWin32();
u32 ExeIoErrorFromErrno(int error);
// The system's own reason behind the last small code the calling thread made (0: none since it was
// cleared): the small code alone cannot tell a folder from a missing file.
int ExeIoLastSysError();
void ExeIoClearLastSysError();

// Process-exit shut-down: workers and socket thread, timer thread, lookup thread, watchdog; threads
// still registered after the limit are reported as a deadlock.
void NotifyProc(u32 timeoutMs);
// Hooks the socket and lookup back-ends fill to be stopped by NotifyProc (null: nothing to stop).
void ExeIoSetSocketStop(void (*stop)(u32 timeoutMs));
void ExeIoSetLookupStop(void (*stop)(u32 timeoutMs));
// Test-only: how long NotifyProc waits for registered threads instead of 10,000 ms.
void ExeIoSetShutdownLimitForTest(u32 limitMs);

// The worker back-end.
void W9xWorkerStart();
void W9xWorkerStop(u32 timeoutMs);
// Queues a request of `file` (its count is raised while the item lives) -> the item id (never 0).
u32 W9xWorkQueue(CExeIoFile* file, void* request);
// True when the item is finished (or unknown); with timeout 0 never blocks.
bool W9xWorkWait(CExeIoFile* file, u32 itemId, u32 timeoutMs);
// Test-only: the id counter (the next id is this value + 1, all ones wrapping to 1).
void W9xSetWorkIdCounterForTest(u32 value);
// Test-only: how many worker threads have been started since process start.
u32 W9xGetWorkerStartCountForTest();

// Process utilities.
void OsFileGrantAll(const char16_t* path);  // does nothing: files keep normal user permissions
u32 OsFpuGetPrecision();                    // x87 control word & 0x300
u32 OsFpuSetPrecision(u32 bits);            // sets bits 8-9, returns the previous ones
