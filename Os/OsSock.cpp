/*
 * Handles IPv4 addresses, looks up host names in the background and runs non-blocking sockets,
 * reporting results through callbacks. A lookup joins a pending list, is answered at once or by a
 * resolver thread, and returns as a message to the lookup thread, which calls the callback.
 * Sockets sit in a registry; the socket thread waits on a poller, takes posted messages from a
 * queue and turns both into notify calls. Both threads start on first use and can be stopped and
 * started again. s_lookupLock and s_sockLock guard the shared lists and are let go before
 * callbacks run.
 */
#include "Os/OsSock.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Os/ExeThread.h"
#include "Os/OsLock.h"
#include "Os/OsStr.h"

// ==== Socket address ===================================================================================

namespace {

// A space, or one of the control characters from tab (9) to carriage return (13).
bool IsBlank(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}

// Swapping twice gives the value back, so one function serves both directions: 80 is 0x0050 and is
// stored as 0x5000. Bits above the low 16 are ignored.
u16 Swap16(u32 v) {
    return static_cast<u16>(((v & 0xFF) << 8) | ((v >> 8) & 0xFF));
}
u32 Swap32(u32 v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

}  // namespace

u32 ExeAddrParseIp(const char16_t* text, const char16_t** end) {
    ASSERT(text);
    if (end) *end = text;
    const char16_t* p = text;
    while (IsBlank(*p)) ++p;
    u32 parts[4] = {};
    u32 n = 0;
    for (;;) {
        // Each part needs at least one digit, which refuses empty text, "1..2" and a trailing dot.
        if (*p < u'0' || *p > u'9') return 0;
        u32 v = 0;
        while (*p >= u'0' && *p <= u'9') {
            v = v * 10 + static_cast<u32>(*p - u'0');
            // Tested after every digit, so v never gets beyond 2559 (255 * 10 + 9) and a long run
            // of digits cannot overflow it.
            if (v >= 256) return 0;
            ++p;
        }
        parts[n++] = v;
        if (*p == 0 || *p == u':' || IsBlank(*p)) break;
        // A dot after the fourth part is refused here, before a fifth part could be written past
        // the array.
        if (*p != u'.' || n == 4) return 0;
        ++p;
    }
    // Parts that were not given stay 0 and count from the left: "10.1" becomes 10.1.0.0.
    u32 ip = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
    if (ip == 0) return 0;
    if (end) *end = p;
    return ip;
}

u32 ExeAddrParse(ExeAddr* out, const char16_t* text, u32 defaultPort) {
    ASSERT(out);
    ASSERT(text);
    *out = ExeAddr{};
    const char16_t* end;
    u32 ip = ExeAddrParseIp(text, &end);
    if (ip == 0) return 0;
    u32 port = defaultPort;
    if (*end == u':') port = StrToUnsigned(end + 1, nullptr, 10);
    if (port == 0 || port > 0xFFFF) return 0;
    ExeAddrMake(out, ip, port);
    return 1;
}

u32 ExeAddrFormat(const ExeAddr* addr, char16_t* buffer, u32 capacity, u32 form) {
    ASSERT(addr);
    ASSERT(buffer);
    ASSERT(form <= 1);
    u32 ip = Swap32(addr->ip);
    char text[24];
    StrPrintfA(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    int n = form == 0 ? StrPrintf(buffer, capacity, u"%S", text)
                      : StrPrintf(buffer, capacity, u"%S:%u", text, ExeAddrGetPort(addr));
    return static_cast<u32>(n);
}

// Zero means equal address and port; the family is not compared.
int ExeAddrCompare(const ExeAddr* a, const ExeAddr* b) {
    ASSERT(a && b);
    i32 d = static_cast<i32>(a->ip - b->ip);
    if (d != 0) return d;
    return static_cast<int>(a->port) - static_cast<int>(b->port);
}

bool ExeAddrSameIp(const ExeAddr* a, const ExeAddr* b) {
    ASSERT(a && b);
    return a->ip == b->ip;
}

u32 ExeAddrGetPort(const ExeAddr* addr) {
    ASSERT(addr);
    return Swap16(addr->port);
}

void ExeAddrSetPort(ExeAddr* addr, u32 port) {
    ASSERT(addr);
    ASSERT(port <= 0xFFFF);
    addr->port = Swap16(port);
}

void ExeAddrMake(ExeAddr* out, u32 ipHostOrder, u32 port) {
    ASSERT(out);
    ASSERT(port <= 0xFFFF);
    *out = ExeAddr{};
    out->family = EXE_ADDR_FAMILY_INET;
    out->port = Swap16(port);
    out->ip = Swap32(ipHostOrder);
}

// The family is read low byte first, port and address high byte first: 02 00 00 50 7F 00 00 01
// gives family 2, port 80 and address 127.0.0.1.
void ExeAddrRead(ExeAddr* out, const u8* bytes) {
    ASSERT(out && bytes);
    *out = ExeAddr{};
    out->family = static_cast<u16>(bytes[0] | bytes[1] << 8);
    ExeAddrSetPort(out, static_cast<u32>(bytes[2]) << 8 | bytes[3]);
    out->ip = Swap32(static_cast<u32>(bytes[4]) << 24 | static_cast<u32>(bytes[5]) << 16 |
                     static_cast<u32>(bytes[6]) << 8 | bytes[7]);
}

// The inverse of ExeAddrRead. The bytes are made by shifts, so the layout does not depend on how
// the machine stores integers.
void ExeAddrWrite(const ExeAddr* addr, u8* bytes) {
    ASSERT(addr && bytes);
    u32 port = ExeAddrGetPort(addr);
    u32 ip = Swap32(addr->ip);
    bytes[0] = static_cast<u8>(addr->family);
    bytes[1] = static_cast<u8>(addr->family >> 8);
    bytes[2] = static_cast<u8>(port >> 8);
    bytes[3] = static_cast<u8>(port);
    bytes[4] = static_cast<u8>(ip >> 24);
    bytes[5] = static_cast<u8>(ip >> 16);
    bytes[6] = static_cast<u8>(ip >> 8);
    bytes[7] = static_cast<u8>(ip);
    // The rest of the fixed-size form is padding and is written as zero.
    for (u32 i = 8; i < EXE_ADDR_BYTES; ++i) bytes[i] = 0;
}

// ==== Host-name lookup =================================================================================

namespace {

constexpr u32 LOOKUP_COMPLETE = 0x8001;  // (request handle, error, result)
constexpr u32 LOOKUP_QUIT = 0x8000;
constexpr u32 LOOKUP_ERROR_FAILED = 0xFFFF;
constexpr u32 HOST_BYTES = EXE_LOOKUP_HOST_CHARS;
constexpr u32 COUNTER_LOOKUPS = 14;  // lookups started
constexpr u32 COUNTER_PENDING = 15;  // lookups not yet delivered

// Allocated by ExeAddrLookup and kept in the pending list until its completion, or the end of the
// lookup thread, takes it out. LookupDone then calls back and frees it.
struct LookupRecord {
    LookupRecord* next;
    // Odd, because numbering starts at 1 and goes up by 2. It is thus never 0, which
    // ExeAddrCancelLookup takes to mean every lookup of one callback.
    u32 id;
    u32 handle;  // the request in flight; 0 once failed or cancelled
    ExeAddrLookupProc proc;
    u32 port;
    uptr user;
    // The caller's name without the port, handed back to the callback; host8 is the narrow form
    // for the resolver.
    char16_t host[EXE_LOOKUP_HOST_CHARS];
    char host8[HOST_BYTES];
    // The result as the completion left it.
    u32 error;
    u32 count;
    u32 ips[EXE_LOOKUP_MAX_ADDRS];
};

struct LookupMessage {
    u32 message;
    u32 handle;
    u32 error;
    u32 count;
    u32 ips[EXE_LOOKUP_MAX_ADDRS];
};

// The lookup thread's queue (the hidden window's stand-in).
struct LookupWindow {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    Array<LookupMessage> queue{16};
};

// Carries its own copy of the name, since the record may be failed and freed while the query is
// still running.
struct ResolveJob {
    u32 handle;
    char host[HOST_BYTES];
};

// The system resolver's stand-in: one thread answering one request at a time.
struct Resolver {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    Array<ResolveJob> jobs{8};
    bool started = false;
};

// Taken before the window's or the resolver's mutex, never while one of those is held.
OsCritSect s_lookupLock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
// Under s_lookupLock.
LookupRecord* s_lookupHead;
LookupRecord* s_lookupTail;
u32 s_lookupId = 1;
u32 s_requestHandle;
LookupWindow* s_lookupWindow;
OsThread* s_lookupThread;

Resolver& GetResolver() {
    static Resolver* s_resolver = new Resolver;  // lives for the process: its thread never ends
    return *s_resolver;
}

// Under s_lookupLock (the window stays while it is held).
void LookupPost(LookupWindow* w, const LookupMessage& m) {
    pthread_mutex_lock(&w->mutex);
    w->queue.Push(m);
    pthread_cond_signal(&w->cond);
    pthread_mutex_unlock(&w->mutex);
}

// The message carries handle 0, so LookupComplete gives it to the first record in the list whose
// handle is 0. Exactly one must be posted for each record that fails this way, or a lookup would
// be left without its callback.
void LookupPostFailure(LookupWindow* w) {
    LookupMessage m = {};
    m.message = LOOKUP_COMPLETE;
    m.error = LOOKUP_ERROR_FAILED;
    LookupPost(w, m);
}

// Posts a resolver answer to the lookup thread; dropped when the thread is gone (its lookups were
// delivered as failed when it left).
void LookupPostResult(u32 handle, u32 error, const u32* ips, u32 count) {
    LookupMessage m = {};
    m.message = LOOKUP_COMPLETE;
    m.handle = handle;
    m.error = error;
    m.count = error ? 0 : count;
    for (u32 i = 0; i < m.count; ++i) m.ips[i] = ips[i];
    // Held across the post: the lookup thread clears s_lookupWindow under this lock before it
    // deletes the window, so the pointer cannot go stale in between.
    OsCritSectHold hold(&s_lookupLock);
    if (s_lookupWindow) LookupPost(s_lookupWindow, m);
}

u32 ResolverThread(void*) {
    OsThreadSetName("ExeResolve");
    Resolver& r = GetResolver();
    for (;;) {
        pthread_mutex_lock(&r.mutex);
        while (r.jobs.IsEmpty()) pthread_cond_wait(&r.cond, &r.mutex);
        ResolveJob job = r.jobs[0];
        r.jobs.RemoveAt(0);
        // Unlocked before the query, which may be slow; meanwhile other lookups can be queued or
        // cancelled.
        pthread_mutex_unlock(&r.mutex);

        u32 ips[EXE_LOOKUP_MAX_ADDRS];
        u32 count = 0;
        u32 error = OsNetResolve(job.host, ips, EXE_LOOKUP_MAX_ADDRS, &count);
        LookupPostResult(job.handle, error, ips, count);
    }
}

void ResolverQueue(u32 handle, const char* host) {
    Resolver& r = GetResolver();
    pthread_mutex_lock(&r.mutex);
    if (!r.started) {
        OsThread* t = OsThreadCreate(ResolverThread, nullptr, false);
        ASSERT_MSG(t, "ExeResolve");
        // Only the handle is given up. Nobody waits for this thread, which runs until the process
        // ends.
        OsThreadClose(t);
        r.started = true;
    }
    ResolveJob job = {};
    job.handle = handle;
    StrCopyA(job.host, host, HOST_BYTES);
    r.jobs.Push(job);
    pthread_cond_signal(&r.cond);
    pthread_mutex_unlock(&r.mutex);
}

// A request that has not reached the resolver yet is dropped from its queue.
void ResolverCancel(u32 handle) {
    // A job the resolver has already taken is not stopped. Its answer arrives later with a handle
    // that no record carries, and LookupComplete drops it.
    Resolver& r = GetResolver();
    pthread_mutex_lock(&r.mutex);
    for (u32 i = 0; i < r.jobs.Count(); ++i) {
        if (r.jobs[i].handle == handle) {
            r.jobs.RemoveAt(i);
            break;
        }
    }
    pthread_mutex_unlock(&r.mutex);
}

// The caller holds s_lookupLock. The old handle is needed to find the queued job, so it is cleared
// only after that; it must be 0 before the failure message is handled. The record stays in the
// list until then.
void LookupCancelRecord(LookupRecord* rec) {
    ResolverCancel(rec->handle);
    rec->handle = 0;
    LookupPostFailure(s_lookupWindow);
}

// Runs on the lookup thread without the lock and with the record out of the list, so the callback
// may start or cancel lookups. The name and addresses it gets are valid only during the call.
void LookupDone(LookupRecord* rec) {
    ExeAddr addrs[EXE_LOOKUP_MAX_ADDRS];
    u32 count = rec->error ? 0 : rec->count;
    for (u32 i = 0; i < count; ++i) {
        ExeAddr* a = &addrs[i];
        *a = ExeAddr{};
        a->family = EXE_ADDR_FAMILY_INET;
        ExeAddrSetPort(a, rec->port);
        // Copied without a swap: the resolver's addresses are already in the byte order that
        // ExeAddr stores.
        a->ip = rec->ips[i];
    }
    rec->proc(rec->user, rec->host, count, count ? addrs : nullptr);
    MemFree(rec);
    ExeCounterAdd(COUNTER_PENDING, -1);
}

void LookupComplete(const LookupMessage& m) {
    LookupRecord* found = nullptr;
    {
        OsCritSectHold hold(&s_lookupLock);
        LookupRecord* prev = nullptr;
        for (LookupRecord* r = s_lookupHead; r; prev = r, r = r->next) {
            if (r->handle != m.handle) continue;
            found = r;
            if (prev)
                prev->next = r->next;
            else
                s_lookupHead = r->next;
            // When the only record goes, prev is null and the tail becomes null with the head.
            if (s_lookupTail == r) s_lookupTail = prev;
            break;
        }
        if (!found) return;  // a late answer to a cancelled request
        found->handle = 0;
        found->next = nullptr;
        found->error = m.error;
        found->count = m.error ? 0 : m.count;
        for (u32 i = 0; i < found->count; ++i) found->ips[i] = m.ips[i];
    }
    // Called after the block above has released the lock, so a slow callback does not hold up
    // other lookups.
    LookupDone(found);
}

u32 LookupThread(ExeThreadRecord* record) {
    auto* w = static_cast<LookupWindow*>(record->param);
    Array<LookupMessage> batch(16);
    bool running = true;
    while (running) {
        pthread_mutex_lock(&w->mutex);
        while (w->queue.IsEmpty()) pthread_cond_wait(&w->cond, &w->mutex);
        // The whole queue is taken in one move, so posting can go on while the callbacks of this
        // batch run.
        batch = static_cast<Array<LookupMessage>&&>(w->queue);
        w->queue.SetStep(16);
        pthread_mutex_unlock(&w->mutex);
        // Messages behind LOOKUP_QUIT are not handled. Their records are still in the list and are
        // failed below.
        for (u32 i = 0; i < batch.Count() && running; ++i) {
            if (batch[i].message == LOOKUP_QUIT)
                running = false;
            else if (batch[i].message == LOOKUP_COMPLETE)
                LookupComplete(batch[i]);
        }
        batch.Clear();
    }

    // Every lookup still pending is delivered as failed; new lookups start a new thread.
    LookupRecord* pending;
    {
        // The list is taken and the window cleared under one hold. A lookup that got in before is
        // failed here; one that comes after finds no window and starts a new thread.
        OsCritSectHold hold(&s_lookupLock);
        pending = s_lookupHead;
        s_lookupHead = s_lookupTail = nullptr;
        for (LookupRecord* r = pending; r; r = r->next) {
            if (r->handle) ResolverCancel(r->handle);
            r->handle = 0;
            r->error = LOOKUP_ERROR_FAILED;
            r->count = 0;
        }
        if (s_lookupWindow == w) s_lookupWindow = nullptr;
    }
    while (pending) {
        // Read first, because LookupDone frees the record.
        LookupRecord* next = pending->next;
        LookupDone(pending);
        pending = next;
    }
    // Nobody can reach the window any more: posting goes through s_lookupWindow under the lock,
    // and that is already null.
    pthread_cond_destroy(&w->cond);
    pthread_mutex_destroy(&w->mutex);
    delete w;
    return 0;
}

// Under s_lookupLock.
void LookupEnsureThread() {
    if (s_lookupWindow) return;
    auto* w = new LookupWindow;
    pthread_mutex_init(&w->mutex, nullptr);
    pthread_cond_init(&w->cond, nullptr);
    // From here on the thread owns the window and deletes it when it leaves.
    OsThread* t = ExeThreadCreate(LookupThread, w, u"ExeLookup");
    ASSERT_MSG(t, "CreateWindow");
    if (s_lookupThread) OsThreadClose(s_lookupThread);  // a thread that was told to stop
    s_lookupThread = t;
    s_lookupWindow = w;
}

}  // namespace

// The callback comes exactly once and from the lookup thread, also for a bad name, an immediate
// answer or a cancelled lookup. It cannot come before *outId is set, because the record can leave
// the list only after this function releases the lock.
void ExeAddrLookup(u32* outId, ExeAddrLookupProc proc, const char16_t* host, u32 defaultPort, uptr user) {
    ASSERT(outId);
    ASSERT(proc);
    ASSERT(host);
    ASSERT(defaultPort <= 0xFFFF);
    ExeIoEnsureStarted();
    ExeIoSetLookupStop(ExeAddrLookupStop);
    ExeCounterAdd(COUNTER_LOOKUPS, 1);
    ExeCounterAdd(COUNTER_PENDING, 1);

    auto* rec = static_cast<LookupRecord*>(MEM_ALLOC(sizeof(LookupRecord), MEM_FLAG_ZERO));
    rec->proc = proc;
    rec->user = user;
    rec->port = defaultPort;

    // A name that does not fit is refused rather than cut into another name; so is a port that is
    // missing, not a number or above 65535.
    bool bad = OsStrNarrowLength(host, OS_CP_DEFAULT) >= HOST_BYTES;
    OsStrToAnsi(rec->host8, host, HOST_BYTES);
    if (char* colon = const_cast<char*>(StrChrA(rec->host8, ':'))) {
        const char* end;
        u32 port = StrToUnsignedA(colon + 1, &end, 0);
        // Refuses a port above 65535, a colon with no number after it, and trailing text such as
        // "name:80x".
        if (port > 0xFFFF || end == colon + 1 || *end != 0) bad = true;
        // "name:8080" replaces the default port, while "name:0" is accepted and keeps it.
        if (port != 0 && port <= 0xFFFF) rec->port = port;
        *colon = 0;
    }
    u32 i = 0;
    // Stops at the colon as well, so the callback sees the name without its port.
    for (; host[i] && host[i] != u':' && i + 1 < EXE_LOOKUP_HOST_CHARS; ++i) rec->host[i] = host[i];
    rec->host[i] = 0;

    OsCritSectHold hold(&s_lookupLock);
    LookupEnsureThread();
    if (s_lookupTail)
        s_lookupTail->next = rec;
    else
        s_lookupHead = rec;
    s_lookupTail = rec;
    s_lookupId += 2;
    rec->id = s_lookupId;
    *outId = rec->id;

    if (bad) {
        // The record was allocated zeroed and has no request yet, so its handle is 0, as the
        // failure message needs.
        LookupPostFailure(s_lookupWindow);
        return;
    }
    // Skips 0 on wrap-around, since 0 marks a record without a request.
    if (++s_requestHandle == 0) s_requestHandle = 1;
    rec->handle = s_requestHandle;
    if (OsNetResolveIsImmediate(rec->host8)) {
        // Overrides, ".invalid", literals and bad text need no query: answered as if the system had.
        LookupMessage m = {};
        m.message = LOOKUP_COMPLETE;
        m.handle = rec->handle;
        // The answer is known at once but still goes through the queue, so the callback does not
        // run inside this call.
        m.error = OsNetResolve(rec->host8, m.ips, EXE_LOOKUP_MAX_ADDRS, &m.count);
        if (m.error) m.count = 0;
        LookupPost(s_lookupWindow, m);
    } else {
        ResolverQueue(rec->handle, rec->host8);
    }
}

// An id of 0 cancels all pending lookups with this callback. A cancelled lookup still gets its
// callback, later and with no addresses.
void ExeAddrCancelLookup(ExeAddrLookupProc proc, u32 id) {
    ASSERT(id == 0 || (id & 1) != 0);
    OsCritSectHold hold(&s_lookupLock);
    for (LookupRecord* r = s_lookupHead; r; r = r->next) {
        if (r->proc != proc || (id != 0 && r->id != id)) continue;
        // A record without a request is already on its way to fail: one delivery only.
        if (r->handle != 0) LookupCancelRecord(r);
    }
}

void ExeAddrLookupStop(u32 timeoutMs) {
    OsThread* thread;
    {
        OsCritSectHold hold(&s_lookupLock);
        // No window means no running thread; no thread handle means that another call is already
        // stopping it.
        if (!s_lookupWindow || !s_lookupThread) return;
        LookupMessage m = {};
        m.message = LOOKUP_QUIT;
        LookupPost(s_lookupWindow, m);
        thread = s_lookupThread;
        // Taken over under the lock, so that only one caller waits for the handle and closes it.
        s_lookupThread = nullptr;
    }
    // Waited for without the lock, which the thread needs in order to fail its pending lookups. A
    // callback must not call this, as the thread would be waiting for itself.
    bool ended = OsThreadWait(thread, timeoutMs);
    OsThreadClose(thread);
    ASSERT_MSG(ended, "IoLookupWnd");
}

// ==== Sockets ===========================================================================================

struct ExeIoSocket {
    OsCritSect lock;
    std::atomic<u32> refs;         // the owner's, plus one per notification in progress
    // Holds the record of a connect not yet settled; SockOnConnect takes it out.
    ExeIoSocketControl* controls;  // under lock
    // Bytes accepted by W9xSocketSend that the system has not taken yet, in sending order.
    Array<u8> pending{256};        // under lock
    // Closed only with the last reference, so the system cannot give the number to another socket
    // while a notification is still using it.
    int handle;
    ExeIoSocketNotify notify;
    u32 user;
    u32 id;
    u32 message;
    std::atomic<u32> flags;
    // Count of bytes at the start of the buffer that the data callback has seen but not consumed.
    u32 kept;  // socket thread only, like the buffer
    u8 buffer[EXE_SOCKET_READ_BUFFER];
};

namespace {

// SOCK_CONNECTED is set once the connected callback has returned, even if it refused. SOCK_CLOSED
// is set as the socket leaves the registry, before the closed callback.
enum : u32 {
    SOCK_CONNECTED = 1,
    SOCK_CLOSED = 2,
    SOCK_REFUSED_DATA = 4,  // the data callback said stop: later bytes are dropped
};

// Posted message numbers (the socket window's).
constexpr u32 MSG_CLOSE = 0x0010;
constexpr u32 MSG_CONNECT_CHECK = 0x0400;
constexpr u32 MSG_SEND_NOTICE = 0x0401;
constexpr u32 FD_READ = 1;
constexpr u32 FD_WRITE = 2;
constexpr u32 FD_CONNECT = 16;
constexpr u32 FD_CLOSE = 32;

// For a socket's own message, wparam is its handle and the low half of lparam the event. For
// MSG_CONNECT_CHECK, lparam is the socket id.
struct Posted {
    u32 message;
    u32 wparam;
    u32 lparam;
};

// An entry holds no reference of its own. Whoever gives up the owner's reference must unregister
// the socket first, or the pointer here would outlive the object.
struct SockEntry {
    u32 id;
    int handle;
    u32 message;
    ExeIoSocket* socket;
    ExeIoSocketNotify notify;
};

// The socket thread's poller and posted queue (the hidden window's stand-in).
struct SockWindow {
    OsNetPoller* poller;
    std::mutex lock;
    Array<Posted> queue{16};
};

// Comes before a socket's own lock: W9xSocketConnect takes that one while holding this, so the
// reverse order could deadlock.
OsCritSect s_sockLock{PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP};
// Under s_sockLock.
Array<SockEntry>* s_registry;
SockWindow* s_sockWindow;
OsThread* s_sockThread;
u32 s_socketId;
u32 s_messageCounter;

// Message 0x8001 and handle 5 give 0x0000800100000005. The message half tells a new socket from an
// earlier one that had the same handle number; SockOnReady splits the key again.
u64 KeyOf(u32 message, int handle) {
    return static_cast<u64>(message) << 32 | static_cast<u32>(handle);
}

Array<SockEntry>& Registry() {
    if (!s_registry) s_registry = new Array<SockEntry>(12);  // lives for the process
    return *s_registry;
}

// Runs when the last reference is gone, so it needs no lock.
void SockDestroy(ExeIoSocket* s) {
    OsNetClose(s->handle);
    s->handle = OS_NET_INVALID;
    while (ExeIoSocketControl* c = s->controls) {
        s->controls = c->next;
        MemFree(c);
    }
    OsCritSectDelete(&s->lock);
    // The object was built by placement new in allocated memory, so it is destroyed by hand and
    // then freed.
    s->~ExeIoSocket();
    MemFree(s);
}

void SockRelease(ExeIoSocket* s) {
    // The ordering makes the thread that drops the last reference see what the others wrote before
    // dropping theirs.
    if (s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) SockDestroy(s);
}

// Under s_sockLock.
void Post(u32 message, u32 wparam, u32 lparam) {
    SockWindow* w = s_sockWindow;
    // Without a running socket thread the message is dropped.
    if (!w) return;
    {
        std::lock_guard<std::mutex> guard(w->lock);
        w->queue.Push(Posted{message, wparam, lparam});
    }
    // The thread may be in an endless wait on the poller. It is woken after the push, so it finds
    // the message.
    OsNetPollerWake(w->poller);
}

// Under s_sockLock. Returns whether it was registered.
bool Unregister(ExeIoSocket* s) {
    Array<SockEntry>& reg = Registry();
    for (u32 i = 0; i < reg.Count(); ++i) {
        if (reg[i].socket != s) continue;
        reg.RemoveAtSwap(i);
        // Leaves the poller with the registry entry, so no further readiness is reported for the
        // socket.
        if (s_sockWindow) OsNetPollerRemove(s_sockWindow->poller, s->handle);
        return true;
    }
    return false;
}

// The found socket carries a reference for the caller.
ExeIoSocket* FindById(u32 id) {
    OsCritSectHold hold(&s_sockLock);
    for (const SockEntry& e : Registry()) {
        if (e.id != id) continue;
        // Taken while the lock keeps the entry in place. A reference added after unlocking could
        // come too late, when W9xSocketFree has already destroyed the socket.
        e.socket->refs.fetch_add(1, std::memory_order_relaxed);
        return e.socket;
    }
    return nullptr;
}

ExeIoSocket* FindByMessage(u32 message, int handle) {
    OsCritSectHold hold(&s_sockLock);
    for (const SockEntry& e : Registry()) {
        if (e.message != message || e.handle != handle) continue;
        e.socket->refs.fetch_add(1, std::memory_order_relaxed);
        return e.socket;
    }
    return nullptr;
}

// Never called under the socket's own lock (posting takes the layer lock).
void SockShutdown(ExeIoSocket* s, bool notify) {
    if (s->handle == OS_NET_INVALID) return;
    OsNetShutdown(s->handle);
    if (notify) {
        OsCritSectHold hold(&s_sockLock);
        Post(s->message, static_cast<u32>(s->handle), FD_CLOSE);
    }
}

void SockOnConnect(ExeIoSocket* s);

void SockOnClose(ExeIoSocket* s) {
    if (!(s->flags.load() & SOCK_CONNECTED)) {
        // A close before the connect was settled is reported as the outcome of the connect, not as
        // a closed connection.
        SockOnConnect(s);
        return;
    }
    {
        OsCritSectHold hold(&s_sockLock);
        // Tested and set under the lock together with leaving the registry, so the closed callback
        // runs once.
        if (s->flags.load() & SOCK_CLOSED) return;
        Unregister(s);
        s->flags.fetch_or(SOCK_CLOSED);
    }
    // The callback may free the socket, since the caller holds a reference of its own. Being
    // closed does not drop the owner's reference; that takes W9xSocketFree.
    s->notify(s, EXE_SOCKET_CLOSED, nullptr, &s->user);
}

void SockOnConnect(ExeIoSocket* s) {
    if (s->flags.load() & SOCK_CONNECTED) return;
    ExeIoSocketControl* rec = nullptr;
    {
        OsCritSectHold hold(&s->lock);
        // The connect record works as a one-time token: several events may lead here, but only the
        // one that takes the record reports the outcome.
        if (s->controls && s->controls->type == 0) {
            rec = s->controls;
            s->controls = rec->next;
            rec->next = nullptr;
        }
    }
    if (!rec) return;

    u32 error = OsNetGetSocketError(s->handle);
    // No pending error is not enough, the socket must also have a peer. This is how the check
    // posted by W9xSocketAbort turns a connect still under way into a failure.
    if (error == 0) error = OsNetGetPeer(s->handle, nullptr, nullptr);
    if (error == 0) {
        u32 accept = s->notify(s, EXE_SOCKET_CONNECTED, rec, &s->user);
        MemFree(rec);
        // Set only after the callback, so what the callback sends is kept in pending and goes out
        // with a later flush. It must be set before the refusal below, or SockOnClose would turn
        // back to this function.
        s->flags.fetch_or(SOCK_CONNECTED);
        if (!accept) {
            SockShutdown(s, true);
            SockOnClose(s);
        }
        return;
    }
    // The callback gets a null socket on failure, so there is nothing for it to free.
    s->notify(nullptr, EXE_SOCKET_FAILED, rec, &s->user);
    MemFree(rec);
    bool wasRegistered;
    {
        OsCritSectHold hold(&s_sockLock);
        wasRegistered = Unregister(s);
    }
    if (wasRegistered) SockRelease(s);  // the layer's reference: nobody else holds the object
}

// Reads until the system has no more bytes, calling back after each read.
void SockRead(ExeIoSocket* s) {
    u32 error = 0;
    for (;;) {
        // New bytes go behind those kept from earlier reads, so the callback sees one unbroken
        // run.
        i32 n = OsNetRecv(s->handle, s->buffer + s->kept, EXE_SOCKET_READ_BUFFER - s->kept, &error);
        if (n < 0) break;
        if (n == 0) {
            SockShutdown(s, true);
            // Reports the end at once. The close that SockShutdown has just posted then finds the
            // socket unregistered and is dropped.
            SockOnClose(s);
            return;
        }
        if (s->flags.load() & SOCK_REFUSED_DATA) continue;  // drained until the end is seen
        s->kept += static_cast<u32>(n);
        ExeIoSocketData data = {0, 0, s->buffer, s->kept, 0};
        u32 accept = s->notify(s, EXE_SOCKET_DATA, &data, &s->user);
        ASSERT(data.consumed <= data.count);
        if (data.consumed == s->kept) {
            s->kept = 0;
        } else if (data.consumed) {
            s->kept -= data.consumed;
            // With 10 bytes held and 4 consumed, bytes 4 to 9 move to 0 to 5. Copying upwards
            // keeps the overlapping ranges intact.
            for (u32 i = 0; i < s->kept; ++i) s->buffer[i] = s->buffer[data.consumed + i];
        }
        if (!accept) {
            s->flags.fetch_or(SOCK_REFUSED_DATA);
            s->kept = 0;
            // No close is reported yet. The socket stays registered, and later reads throw bytes
            // away until the end or an error shows.
            SockShutdown(s, false);
            return;
        }
    }
    // Would-block is the normal way out of the loop; any other error ends the connection.
    if (error != OS_WSAEWOULDBLOCK) {
        SockShutdown(s, true);
        SockOnClose(s);
    }
}

void SockFlush(ExeIoSocket* s) {
    u32 f = s->flags.load();
    if (!(f & SOCK_CONNECTED) || (f & SOCK_CLOSED)) return;
    bool failed = false;
    {
        // W9xSocketSend may add to pending from another thread.
        OsCritSectHold hold(&s->lock);
        u32 sent = 0;
        while (sent < s->pending.Count()) {
            u32 error = 0;
            i32 n = OsNetSend(s->handle, s->pending.Data() + sent, s->pending.Count() - sent, &error);
            if (n < 0) {
                failed = error != OS_WSAEWOULDBLOCK;
                break;
            }
            sent += static_cast<u32>(n);
        }
        if (sent == s->pending.Count()) {
            s->pending.Free();
        } else if (sent) {
            u32 rest = s->pending.Count() - sent;
            // With 1000 bytes waiting and 400 sent, the last 600 move to the front and the array
            // is cut to 600.
            s->pending.Move(0, sent, rest);
            s->pending.Truncate(rest);
        }
    }
    // Done after the socket's lock is released, because SockShutdown takes the layer lock.
    if (failed) {
        SockShutdown(s, true);
        SockOnClose(s);
    }
}

// The socket window's procedure.
void SockWindowProc(u32 message, u32 wparam, u32 lparam) {
    if (message == MSG_CONNECT_CHECK) {
        // Found by id, so a check for a socket that is gone by now does nothing.
        if (ExeIoSocket* s = FindById(lparam)) {
            SockOnConnect(s);
            SockRelease(s);
        }
        return;
    }
    if (message == MSG_SEND_NOTICE) return;
    // The range from which W9xSocketConnect gives out message numbers.
    if (message < 0x8000 || message > 0xBFFF) return;
    ExeIoSocket* s = FindByMessage(message, static_cast<int>(wparam));
    if (!s) return;
    // A closed socket has left the registry under the same lock, so the search cannot return one.
    ASSERT(!(s->flags.load() & SOCK_CLOSED));
    switch (lparam & 0xFFFF) {
        case FD_READ:
            SockRead(s);
            break;
        case FD_WRITE:
            SockFlush(s);
            break;
        case FD_CONNECT:
            SockOnConnect(s);
            break;
        case FD_CLOSE:
            SockOnClose(s);
            break;
        default:
            break;
    }
    // May destroy the socket, if the callback freed it.
    SockRelease(s);
}

// Readiness of one socket, in the order the system would post its notifications.
void SockOnReady(u64 key, u32 events) {
    u32 message = static_cast<u32>(key >> 32);
    int handle = static_cast<int>(static_cast<u32>(key));
    ExeIoSocket* s = FindByMessage(message, handle);
    if (!s) return;
    // The first event on an unconnected socket settles its connect. The flags are read again after
    // each step, since callbacks may have closed the socket.
    if (!(s->flags.load() & SOCK_CONNECTED)) SockOnConnect(s);
    u32 f = s->flags.load();
    // A hang-up goes to the reader as well, so bytes that arrived before it are delivered ahead of
    // the close.
    if ((f & SOCK_CONNECTED) && !(f & SOCK_CLOSED) && (events & (OS_NET_READABLE | OS_NET_HANGUP)))
        SockRead(s);
    f = s->flags.load();
    if ((f & SOCK_CONNECTED) && !(f & SOCK_CLOSED) && (events & OS_NET_WRITABLE)) SockFlush(s);
    SockRelease(s);
}

u32 SockThread(ExeThreadRecord* record) {
    auto* w = static_cast<SockWindow*>(record->param);
    OsNetEvent events[64];
    Array<Posted> batch(16);
    bool running = true;
    while (running) {
        u32 n = OsNetPollerWait(w->poller, events, 64, OS_NET_INFINITE);
        for (u32 i = 0; i < n; ++i)
            if (events[i].key != OS_NET_WAKE_KEY) SockOnReady(events[i].key, events[i].events);
        {
            // Held only for the move, so callbacks can post further messages; those are handled in
            // a later round.
            std::lock_guard<std::mutex> guard(w->lock);
            batch = static_cast<Array<Posted>&&>(w->queue);
            w->queue.SetStep(16);
        }
        for (u32 i = 0; i < batch.Count() && running; ++i) {
            if (batch[i].message == MSG_CLOSE)
                running = false;
            else
                SockWindowProc(batch[i].message, batch[i].wparam, batch[i].lparam);
        }
        batch.Clear();
    }
    {
        OsCritSectHold hold(&s_sockLock);
        // W9xSocketStop has usually cleared this already, and a new window may have taken its
        // place; that one must stay.
        if (s_sockWindow == w) s_sockWindow = nullptr;
        OsNetPollerDestroy(w->poller);
    }
    delete w;
    return 0;
}

// Under s_sockLock: the socket thread and its poller, started on first use.
void SockEnsureThread() {
    if (s_sockWindow) return;
    u32 error = 0;
    OsNetPoller* poller = OsNetPollerCreate(&error);
    ASSERT_MSG(poller, "IoSelectWindow");
    auto* w = new SockWindow;
    w->poller = poller;
    // Sockets that outlived an earlier thread keep their notifications.
    for (const SockEntry& e : Registry()) OsNetPollerAdd(poller, e.handle, KeyOf(e.message, e.handle));
    OsThread* t = ExeThreadCreate(SockThread, w, u"W9xSock");
    ASSERT_MSG(t, "W9xSock");
    if (s_sockThread) OsThreadClose(s_sockThread);
    s_sockThread = t;
    s_sockWindow = w;
}

}  // namespace

// Holds the layer lock throughout, so the socket thread cannot find the socket before it is set up
// and *outId is written. When no socket can be created, the error is returned and no callback
// follows; otherwise the outcome comes through notify, also when the returned error is not 0.
u32 W9xSocketConnect(u32* outId, const ExeAddr* address, ExeIoSocketNotify notify, u32 user,
                     const void* initial, u32 length, u32 sendBuffer, u32 receiveBuffer, uptr, uptr, uptr) {
    ASSERT(outId);
    ASSERT(address);
    ASSERT(notify);
    ASSERT(initial || length == 0);
    OsCritSectHold hold(&s_sockLock);
    SockEnsureThread();

    u32 error = 0;
    int handle = OsNetSocketCreate(&error);
    if (handle == OS_NET_INVALID) {
        LogPrintA(2, "socket() failed %u", error);
        *outId = 0;
        return error;
    }
    if (sendBuffer || receiveBuffer) OsNetSetBufferSizes(handle, sendBuffer, receiveBuffer);

    auto* s = static_cast<ExeIoSocket*>(MEM_ALLOC(sizeof(ExeIoSocket), 0));
    new (s) ExeIoSocket;
    OsCritSectInit(&s->lock);
    // The owner's reference. It is left to the user after the connected callback, or dropped by
    // SockOnConnect on failure.
    s->refs.store(1);
    s->controls = nullptr;
    s->handle = handle;
    s->notify = notify;
    s->user = user;
    s->flags.store(0);
    s->kept = 0;
    // Skips 0, which W9xSocketAbort reads as every socket of one callback.
    if (++s_socketId == 0) s_socketId = 1;
    s->id = s_socketId;
    // Gives 0x8000 to 0xBFFF and then starts over, so numbers repeat after 16384 sockets; searches
    // therefore compare the handle too.
    s->message = 0x8000 | (s_messageCounter++ & 0x3FFF);
    Registry().Push(SockEntry{s->id, handle, s->message, s, notify});
    *outId = s->id;

    auto* rec = static_cast<ExeIoSocketControl*>(MEM_ALLOC(sizeof(ExeIoSocketControl), MEM_FLAG_ZERO));
    rec->user = user;
    rec->type = 0;
    s->controls = rec;

    if (length) W9xSocketSend(s, initial, length);  // kept: not connected yet

    // Watched only from here: an unconnected socket reads as hung up.
    error = OsNetConnect(handle, address->family, address->port, address->ip);
    bool watched = OsNetPollerAdd(s_sockWindow->poller, handle, KeyOf(s->message, handle));
    if (!watched) OsNetShutdown(handle);  // cannot be watched: reported as failed below
    if (!watched || (error != 0 && error != OS_WSAEWOULDBLOCK)) {
        // An immediate failure takes this way too, so the callback does not run inside this call
        // and under its lock.
        Post(MSG_CONNECT_CHECK, 0, s->id);  // reported as failed on the socket thread
    }
    return error;
}

// Ends connects still under way: the check finds no peer and reports a failure. Sockets already
// connected ignore it.
void W9xSocketAbort(ExeIoSocketNotify notify, u32 socketId) {
    OsCritSectHold hold(&s_sockLock);
    if (!s_sockWindow) return;
    if (socketId != 0) {
        Post(MSG_CONNECT_CHECK, 0, socketId);
        return;
    }
    for (const SockEntry& e : Registry())
        if (e.notify == notify) Post(MSG_CONNECT_CHECK, 0, e.id);
}

// Returns 0 only for a socket already closed. A send that fails still returns 1, and the owner
// learns of it through the closed callback.
u32 W9xSocketSend(ExeIoSocket* s, const void* bytes, u32 length) {
    ASSERT(s);
    ASSERT(bytes || length == 0);
    if (s->flags.load() & SOCK_CLOSED) return 0;
    bool failed = false;
    {
        OsCritSectHold hold(&s->lock);
        u32 sent = 0;
        // Sends directly only when nothing is waiting, or new bytes would overtake older ones.
        if ((s->flags.load() & SOCK_CONNECTED) && s->pending.IsEmpty() && length) {
            u32 error = 0;
            i32 n = OsNetSend(s->handle, bytes, length, &error);
            if (n >= 0)
                sent = static_cast<u32>(n);
            else
                failed = error != OS_WSAEWOULDBLOCK;
        }
        // If 600 of 1000 bytes went out, the other 400 are kept for SockFlush. Before the connect
        // is settled, everything is kept.
        if (!failed && sent < length) s->pending.Append(static_cast<const u8*>(bytes) + sent, length - sent);
    }
    if (failed) SockShutdown(s, true);
    return 1;
}

u32 W9xSocketSendNotice(ExeIoSocket*, const void*, u32, u32) {
    FATAL("Not implemented");
}

// Does not give up the owner's reference; W9xSocketFree is still needed.
void W9xSocketClose(ExeIoSocket* s, bool notify) {
    ASSERT(s);
    SockShutdown(s, notify);
}

// Once unregistered, the socket gets no new notifications. If one is in progress, its reference
// keeps the object until it returns.
void W9xSocketFree(ExeIoSocket* s) {
    ASSERT(s);
    {
        OsCritSectHold hold(&s_sockLock);
        Unregister(s);
    }
    SockRelease(s);
}

void W9xSocketSetNotifyProc(ExeIoSocket*, ExeIoSocketNotify) {
    FATAL("SocketSetNotifyProc");
}

void W9xSocketSetNoDelay(ExeIoSocket* s, u32 value) {
    ASSERT(s);
    OsNetSetNoDelay(s->handle, value == 0);
}

// Sockets stay registered when the thread stops, and the next connect starts a new thread that
// watches them again.
void W9xSocketStop(u32 timeoutMs) {
    OsThread* thread;
    {
        OsCritSectHold hold(&s_sockLock);
        if (!s_sockWindow) return;
        Post(MSG_CLOSE, 0, 0);
        // Cleared at once, so a connect made while the old thread is ending starts its own window.
        s_sockWindow = nullptr;  // the thread destroys it
        thread = s_sockThread;
        s_sockThread = nullptr;
    }
    if (thread) {
        // Outside the lock, which the thread takes on its way out.
        OsThreadWait(thread, timeoutMs);
        OsThreadClose(thread);
    }
}

u32 W9xSocketGetId(const ExeIoSocket* s) {
    ASSERT(s);
    return s->id;
}

void W9xSocketRegister() {
    static std::once_flag s_once;
    // Repeated calls do nothing more. The stop functions are registered along with the operations,
    // so both threads can be ended through the same layer.
    std::call_once(s_once, [] {
        ExeIoSocketOps ops = {};
        ops.connect = W9xSocketConnect;
        ops.abort = W9xSocketAbort;
        ops.send = W9xSocketSend;
        ops.sendNotice = W9xSocketSendNotice;
        ops.close = W9xSocketClose;
        ops.free = W9xSocketFree;
        ops.setNotifyProc = W9xSocketSetNotifyProc;
        ops.setNoDelay = W9xSocketSetNoDelay;
        ExeIoRegisterSocketOps(ops);
        ExeIoSetSocketStop(W9xSocketStop);
        ExeIoSetLookupStop(ExeAddrLookupStop);
    });
}
