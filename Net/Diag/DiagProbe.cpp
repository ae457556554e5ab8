// The diagnostic's network probes (address lookup, the HTTP address echo, parallel connection
// attempts) and its route-trace and graphics rows.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/MemOps.h"
#include "Base/rtl/Str.h"
#include "Net/Diag/DiagApi.h"
#include "Net/Diag/DiagInternal.h"
#include "Os/ExeIo.h"
#include "Os/OsEvent.h"
#include "Os/OsSock.h"
#include "Os/Platform/Proc/PlatExec.h"
#include "Os/Settings.h"

namespace {

constexpr u32 HTTP_PORT = 80;
constexpr u32 REPORT_STEP_MS = 1000;
// What an address echo needs is small; the rest of a larger reply is read and dropped.
constexpr u32 HTTP_REPLY_LIMIT = 256 * 1024;
constexpr u32 GRAPHICS_REPORT_LIMIT = 16 * 1024 * 1024;
constexpr u32 ADDR_TEXT = 32;

// ---- Host-name lookup ----------------------------------------------------------------------------

struct LookupWait {
    OsEvent* reported;
    std::vector<ExeAddr> addrs;
};

// Copies the addresses before setting the event, so DiagLookup reads `addrs` without a lock once
// `reported` is set. A count of 0 leaves the list empty, which callers take as a failed lookup.
void LookupDone(uptr user, const char16_t*, u32 count, const ExeAddr* addrs) {
    LookupWait* w = reinterpret_cast<LookupWait*>(user);
    for (u32 i = 0; i < count; ++i) w->addrs.push_back(addrs[i]);
    OsEventSet(w->reported);
}

// Has no overall limit: the step only splits the wait, and the function returns once the event is
// set. Callers use it after a cancel because the callbacks still point at objects on the caller's
// stack.
void WaitInSteps(OsEvent* event) {
    while (!OsEventWait(event, REPORT_STEP_MS)) {
    }
}

// ---- Socket attempts -----------------------------------------------------------------------------
// Socket notifications carry a 32-bit word: it keys the attempt in one table, so that a late
// notification can never reach a probe that has ended.

enum class Kind { Http, Connect };

struct Probe;

struct Attempt {
    Probe* probe;
    ExeAddr addr;
    u32 socketId;
    ExeIoSocket* socket;  // while connected and not yet reported closed
    // Set by Finish under g_socketLock; AbortAttempts skips such attempts.
    bool finished;
};

struct Probe {
    Kind kind;
    Array<char>* report;
    OsEvent* ended;  // the HTTP probe's end, or the run's done event
    // Connect probes only: the unfinished attempts plus one held by the starter. Two addresses
    // with three ports peak at 7.
    u32 outstanding;
    bool connected;
    Array<char> reply;
    // Each Attempt is allocated on its own so that its address stays fixed while the vector grows;
    // g_attempts and the connect call hold raw pointers to it.
    std::vector<std::unique_ptr<Attempt>> attempts;
};

// Guards the table, the key counter and whatever the notifications change in a probe, its report
// text included. SocketNotify takes it too and the mutex is not recursive, so no ExeIo call made
// under it may call back on the same thread.
std::mutex g_socketLock;
std::unordered_map<u32, Attempt*> g_attempts;
u32 g_nextKey = 0;

u32 SocketNotify(ExeIoSocket* socket, u32 type, void* record, u32* user);

// Under g_socketLock.
void AppendConnectLine(Attempt* a, bool succeeded) {
    char16_t text[ADDR_TEXT];
    ExeAddrFormat(&a->addr, text, ADDR_TEXT, 1);
    DiagAppend(a->probe->report, "% 20S - connect %s\n", text, succeeded ? "succeeded" : "failed");
    // A connect has no bytes to count, so 1 stands for "found something" in the row's result.
    if (succeeded)
        DiagNoteResult(1);
    else
        DiagNoteFailure();
}

// Under g_socketLock.
void AppendHttpResult(Probe* p) {
    u32 start = 0, length = 0;
    if (p->reply.Count() && DiagHttpBody(p->reply.Data(), p->reply.Count(), &start, &length)) {
        DiagAppend(p->report, "%.*s\n\n", static_cast<int>(length), p->reply.Data() + start);
        // The extra 1 makes an empty body count as a result: "<body></body>" has length 0 and
        // notes 1.
        DiagNoteResult(length + 1);
    } else {
        DiagAppend(p->report, "Invalid http response\n");
        DiagNoteFailure();
    }
}

// Under g_socketLock: the attempt has reported its end.
void Finish(u32 key, Attempt* a) {
    // Erased first, so that a later notification with this key misses the table and never touches
    // the attempt.
    g_attempts.erase(key);
    a->finished = true;
    Probe* p = a->probe;
    if (p->kind == Kind::Http) {
        // The probe lives on the waiting function's stack and may be gone as soon as the event is
        // set, so nothing may use `p` or `a` after this.
        OsEventSet(p->ended);
        return;
    }
    // The comparison is with the count before the decrement: 1 means this was the last one. The
    // blank line is appended before the event is set, while the waiter still keeps the probe
    // alive.
    if (AtomicAdd(&p->outstanding, -1) == 1) {
        DiagAppend(p->report, "\n");
        OsEventSet(p->ended);
    }
}

u32 SocketNotify(ExeIoSocket* socket, u32 type, void* record, u32* user) {
    std::lock_guard<std::mutex> hold(g_socketLock);
    auto it = g_attempts.find(*user);
    // The attempt is over: data is still marked consumed and a closed socket still freed, but no
    // probe or report is touched.
    if (it == g_attempts.end()) {
        if (type == EXE_SOCKET_DATA)
            static_cast<ExeIoSocketData*>(record)->consumed = static_cast<ExeIoSocketData*>(record)->count;
        if (type == EXE_SOCKET_CLOSED) ExeIoSocketFree(socket);
        return 0;
    }
    Attempt* a = it->second;
    Probe* p = a->probe;
    switch (type) {
        case EXE_SOCKET_FAILED:
            if (p->kind == Kind::Connect) {
                AppendConnectLine(a, false);
            } else {
                DiagAppend(p->report, "Connect failed\n");
                DiagNoteFailure();
            }
            Finish(*user, a);
            return 0;
        case EXE_SOCKET_CONNECTED:
            // Kept so that AbortAttempts closes this socket instead of aborting a pending connect.
            // The attempt is not finished here: it stays outstanding until its closed
            // notification, even for a Connect probe whose line is already written.
            a->socket = socket;
            if (p->kind == Kind::Connect) AppendConnectLine(a, true);
            p->connected = true;
            return 1;
        case EXE_SOCKET_DATA: {
            auto* data = static_cast<ExeIoSocketData*>(record);
            if (p->kind == Kind::Http && p->reply.Count() < HTTP_REPLY_LIMIT) {
                // With 262,000 bytes held, the room is 144, so a piece of 1,000 adds only its
                // first 144 bytes. The whole piece is marked consumed below all the same.
                u32 room = HTTP_REPLY_LIMIT - p->reply.Count();
                p->reply.Append(reinterpret_cast<const char*>(data->bytes),
                                data->count < room ? data->count : room);
            }
            data->consumed = data->count;
            return 1;
        }
        case EXE_SOCKET_CLOSED:
            a->socket = nullptr;
            ExeIoSocketFree(socket);
            // The reply is judged only at the close, whichever side closes. A complete reply on a
            // connection the server keeps open is therefore reported after the wait limit, when
            // AbortAttempts closes the socket.
            if (p->kind == Kind::Http) AppendHttpResult(p);
            Finish(*user, a);
            return 0;
        default:
            return 1;
    }
}

// Under g_socketLock: starts one attempt; one whose socket cannot even be made fails at once.
void StartAttempt(Probe* p, const ExeAddr& addr, const void* initial, u32 length) {
    p->attempts.push_back(std::make_unique<Attempt>(Attempt{p, addr, 0, nullptr, false}));
    Attempt* a = p->attempts.back().get();
    // The counter skips 0 when it wraps, so 0 is never a key.
    if (++g_nextKey == 0) g_nextKey = 1;
    const u32 key = g_nextKey;
    // The table entry and the count are in place before the connect, because Finish undoes both,
    // even when called from the failure path below.
    g_attempts[key] = a;
    if (p->kind == Kind::Connect) AtomicAdd(&p->outstanding, 1);
    u32 id = 0;
    ExeIoSocketConnect(&id, &a->addr, SocketNotify, key, initial, length, 0, 0);
    a->socketId = id;
    if (!id) {
        if (p->kind == Kind::Connect) {
            AppendConnectLine(a, false);
        } else {
            DiagAppend(p->report, "Connect failed\n");
            DiagNoteFailure();
        }
        Finish(key, a);
    }
}

// Ends every attempt that has not reported: pending connects are aborted, open sockets closed.
void AbortAttempts(Probe* p) {
    // Finishes nothing itself: the failed or closed notification that follows does that through
    // Finish. Callers must therefore wait for the probe's event afterwards, before the probe goes
    // out of scope.
    std::lock_guard<std::mutex> hold(g_socketLock);
    for (auto& a : p->attempts) {
        if (a->finished) continue;
        if (a->socket)
            ExeIoSocketClose(a->socket, true);
        else if (a->socketId)
            ExeIoSocketAbort(SocketNotify, a->socketId);
    }
}

std::u16string Wide(const char* text) {
    Array<char16_t> wide;
    StrPrintfArray(&wide, u"%S", text);
    return std::u16string(wide.Data());
}

}  // namespace

std::vector<ExeAddr> DiagLookup(const char* host, u32 port, OsEvent* cancel) {
    LookupWait w;
    w.reported = OsEventCreate(true, false);
    std::u16string wide = Wide(host);
    u32 id = 0;
    ExeAddrLookup(&id, LookupDone, wide.c_str(), port, reinterpret_cast<uptr>(&w));
    OsEvent* events[2] = {w.reported, cancel};
    // Any result but 0 is the cancel event or the time limit. The lookup still holds the address
    // of `w`, so the function waits for LookupDone even after cancelling.
    if (OsEventWaitAny(events, cancel ? 2 : 1, DiagProbeLimitMs()) != 0) {
        ExeAddrCancelLookup(LookupDone, id);
        WaitInSteps(w.reported);
    }
    OsEventDestroy(w.reported);
    return std::move(w.addrs);
}

bool DiagHttpBody(const char* reply, u32 count, u32* start, u32* length) {
    static constexpr char OPEN[] = "<body>";
    static constexpr char CLOSE[] = "</body>";
    auto find = [&](const char* what, u32 size, u32 from) -> u32 {
        // The bound keeps the comparison inside `count`, as the reply has no terminator. Returning
        // `count` means not found.
        for (u32 i = from; i + size <= count; ++i)
            if (StrCmpIA(reply + i, what, size) == 0) return i;
        return count;
    };
    u32 open = find(OPEN, sizeof OPEN - 1, 0);
    if (open == count) return false;
    u32 bodyStart = open + sizeof OPEN - 1;
    // Searching from the body's start ignores an earlier "</body>". For "<body>1.2</body>" the
    // body starts at 6, the close is at 9 and the length is 3.
    u32 close = find(CLOSE, sizeof CLOSE - 1, bodyStart);
    if (close == count) return false;
    *start = bodyStart;
    *length = close - bodyStart;
    return true;
}

void DiagTestHttp(const char* host, Array<char>* report, OsEvent* cancel) {
    std::vector<ExeAddr> addrs = DiagLookup(host, HTTP_PORT, cancel);
    if (addrs.empty()) {
        DiagAppend(report, "%s - address lookup failed\n", host);
        DiagNoteFailure();
        return;
    }
    Array<char> request;
    StrPrintfArrayA(&request, "GET /index.html HTTP/1.1\r\nHost: %s\r\n\r\n", host);
    Probe p{Kind::Http, report, OsEventCreate(true, false), 0, false, {}, {}};
    {
        std::lock_guard<std::mutex> hold(g_socketLock);
        // Only the first address is asked. The request's count includes its terminator, which must
        // not be sent, hence the 1 taken off.
        StartAttempt(&p, addrs[0], request.Data(), request.Count() - 1);
    }
    OsEvent* events[2] = {p.ended, cancel};
    if (OsEventWaitAny(events, cancel ? 2 : 1, DiagProbeLimitMs()) != 0) {
        AbortAttempts(&p);
        WaitInSteps(p.ended);
    }
    OsEventDestroy(p.ended);
}

void DiagTestConnect(const char* host, Array<char>* report, OsEvent* cancel, OsEvent* done) {
    std::vector<u32> ports;
    for (const std::string& item : DiagSettingList("diag.ports")) {
        const char* end = nullptr;
        u32 port = StrToUnsignedA(item.c_str(), &end, 10);
        // The whole item must be a number from 1 to 65535: "80" is kept, while "80x", "0" and
        // "70000" are skipped.
        if (end && !*end && port && port <= 65535) ports.push_back(port);
    }
    // The port given here is only a placeholder; each attempt sets its own below.
    std::vector<ExeAddr> addrs = DiagLookup(host, ports.empty() ? 0 : ports[0], cancel);
    if (addrs.empty()) {
        DiagAppend(report, "%s - address lookup failed\n", host);
        DiagNoteFailure();
        return;
    }
    DiagAppend(report, "%s\n", host);
    // The count starts at 1 for the starting loop. Without it, a first attempt that fails at once
    // would bring the count to 0 and set `done` while others are still to be started. With no
    // valid ports, the loop adds nothing and the release below ends the block.
    Probe p{Kind::Connect, report, done, 1, false, {}, {}};
    {
        std::lock_guard<std::mutex> hold(g_socketLock);
        for (const ExeAddr& addr : addrs) {
            for (u32 port : ports) {
                ExeAddr a = addr;
                ExeAddrSetPort(&a, port);
                StartAttempt(&p, a, nullptr, 0);
            }
        }
        // The starting count goes last: whichever attempt then ends the count closes the block.
        if (AtomicAdd(&p.outstanding, -1) == 1) {
            DiagAppend(report, "\n");
            OsEventSet(done);
        }
    }
    OsEvent* events[2] = {done, cancel};
    if (OsEventWaitAny(events, cancel ? 2 : 1, DiagProbeLimitMs()) != 0) {
        AbortAttempts(&p);
        WaitInSteps(done);
    }
}

void DiagTestTrace(const char* command, const char* host, Array<char>* report, OsEvent* cancel) {
    std::vector<ExeAddr> addrs = DiagLookup(host, HTTP_PORT, cancel);
    if (addrs.empty()) {
        DiagAppend(report, "%s - address lookup failed\n", host);
        DiagNoteFailure();
        return;
    }
    // Every address at once, each into its own buffer; appended in address order.
    std::vector<Array<char>> buffers(addrs.size());
    std::vector<OsThread*> threads(addrs.size(), nullptr);
    for (size_t i = 0; i < addrs.size(); ++i) {
        char16_t wide[ADDR_TEXT];
        ExeAddrFormat(&addrs[i], wide, ADDR_TEXT, 0);
        char text[ADDR_TEXT * 3];
        StrPrintfA(text, sizeof text, "%S", wide);
        // The text is copied by the call, so it may go out of scope here. The buffer is not:
        // `buffers` has its full size from the start and must not be resized until the threads are
        // waited for.
        threads[i] = DiagExecAsync(command, text, &buffers[i], cancel);
    }
    for (size_t i = 0; i < addrs.size(); ++i) {
        if (threads[i]) {
            OsThreadWait(threads[i], OS_WAIT_INFINITE);
            OsThreadClose(threads[i]);
        }
        // Also done without a thread, since DiagExecAsync then left its failure text in the
        // buffer. A count of 1 is the terminator alone.
        if (buffers[i].Count() > 1) DiagAppendBytes(report, buffers[i].Data(), buffers[i].Count() - 1);
    }
}

void DiagTestGraphics(const char* command, Array<char>* report, OsEvent* cancel) {
    char path[4096];
    if (!PlatTempFileCreate("QZT", path, sizeof path)) return;
    // A trailing "%s" names the file the tool writes its report to; without one the tool's own
    // output is the report.
    std::string line = command;
    std::string target;
    const size_t n = line.size();
    // "tool -x %s" becomes the command "tool -x" with the path as target. DiagExec passes the
    // target as one argument, so blanks in the path do not split it.
    if (n >= 2 && line.compare(n - 2, 2, "%s") == 0) {
        line.erase(n - 2);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        target = path;
    }
    DiagExec(line.c_str(), target.c_str(), report, cancel);
    char* data = nullptr;
    u32 length = 0, error = 0;
    // DiagExec returns only after the command's end, so the file is read after the tool has
    // written it.
    if (PlatFileReadAll(path, GRAPHICS_REPORT_LIMIT, &data, &length, &error)) {
        DiagAppendBytes(report, data, length);
        DiagNoteResult(length);
    } else {
        DiagAppend(report, "Error %u: unable to read file %s\n", error, path);
        DiagNoteFailure();
    }
    std::free(data);
    PlatFileDelete(path);
}
