// The file servers: host-name lookups, one record per server address, connect attempts by group,
// latency-based choice of the one current server and the packet protocol spoken with it.
//
// Everything here is guarded by one lock. The request layer is only ever called with that lock
// let go (its own lock comes first), so every call out re-checks the state afterwards.
#include <cstring>

#include "Base/compress/DnsName.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Net/FileClient/FcInternal.h"
#include "Net/FileClient/FcSrvInternal.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/ExeTime.h"
#include "Os/OsLock.h"
#include "Os/OsSock.h"
#include "Os/Settings.h"

namespace {

// Finds file servers by host name, tries their addresses, makes the quickest one current and
// receives files from it. FcSrvLookupDone turns addresses into records, Attempts connects to them
// group by group, and a server's hello gives the latency by which Select chooses. Received bytes
// run from FcSrvSocketNotify through Receive and Dispatch to FileData, which passes a finished
// file to the request layer. A timer repeats lookups and attempts while no server is current, and
// watches for silence once one is. FcSrvStop must wait until every lookup and socket has reported.
constexpr u32 NAME_COUNT = 12;
// One past the last group, so that a byte of State::names holds either the name's group (0 to 2)
// or this mark.
constexpr u8 NAME_RESOLVED = 3;
// Group of the servers found under each name; index 0 belongs to name number 1.
constexpr u8 INITIAL_NAME_GROUPS[NAME_COUNT] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
constexpr u32 GROUP_COUNT = 3;
constexpr u32 HOST_UNITS = 128;

// Limits attempts in progress over all groups together; MAX_PER_GROUP counts attempts and open
// connections of one group.
constexpr u32 MAX_ATTEMPTS = 5;
constexpr u32 MAX_PER_GROUP = 2;
constexpr u32 LOOKUP_INTERVAL_MS = 30000;
// Pause after the latest attempt on any server of a group, while RETRY_MS is the pause for the
// same server.
constexpr u32 GROUP_GAP_MS = 5000;
constexpr u32 RETRY_MS = 10000;
// Just over RETRY_MS, so a new record counts as rested and can be tried at once.
constexpr u32 NEW_RECORD_AGE_MS = 10001;
constexpr u32 UNDECIDED_MIN_MS = 3000;

constexpr i32 TIMER_MS = 300;
constexpr u32 KEEP_ALIVE_MS = 300000;
constexpr u32 SILENT_BUSY_MS = FC_SILENT_BUSY_MS;
constexpr u32 SILENT_IDLE_MS = 360000;
// Timer ticks, not milliseconds: 17 ticks of 300 ms are about 5 seconds.
constexpr u32 PORT_SAVE_TICKS = 17;
constexpr u32 FILE_PROFILE_ID = 1;

constexpr u32 SOCKET_BUFFER = 65535;
// Sequence byte, type byte and a 16-bit size that includes these four bytes.
constexpr u32 HEADER = 4;
// Packets up to this size are handled where they lie in the received data; larger ones are first
// gathered in FcServer::large.
constexpr u32 IN_PLACE_MAX = 1460;
constexpr u32 LARGE_MAX = 32772;
constexpr u32 FILE_MAX = 66060288;  // 63 MiB

constexpr u8 FIRST_SEQUENCE = 0xF1;
// Indexed by State::mode, as RTT_LIMIT_MS is.
constexpr u32 WINDOW_START[2] = {16384, 512};
constexpr u32 WINDOW_MIN = 512;
constexpr u32 WINDOW_MAX = 32768;
constexpr u32 RTT_LIMIT_MS[2] = {10000, 500};
constexpr u32 ROUND_TRIPS_TO_CHANGE = 4;

// A server quicker than this is taken without waiting for the other groups.
constexpr u32 LATENCY_AT_ONCE_MS = 200;
constexpr u32 REPLACE_MARGIN_MS = 50;

enum : u8 {
    CLIENT_REQUEST = 3,
    CLIENT_ACK = 7,
    CLIENT_KEEP_ALIVE = 8,
    CLIENT_CANCEL = 15,
    CLIENT_WINDOW = 16,
    SERVER_NOTICE = 1,
    SERVER_HELLO = 2,
    SERVER_FILE_START = 5,
    SERVER_FILE_DATA = 6,
    SERVER_IDLE = 9,
    SERVER_CANCEL_ANSWER = 15,
};

// Sent by the connect call as the first bytes of the connection. It carries FIRST_SEQUENCE, so
// OnConnected must start both sequence fields from the same value.
constexpr u8 OPENING[21] = {1, 0, 0, 0, 0, FIRST_SEQUENCE, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// One server address. Allocated zeroed and freed as raw memory, so members must not need a
// constructor or destructor. Records stay until FcSrvStop, also while unconnected.
struct FcServer {
    u32 id;  // user word of its sockets; never reused
    ExeAddr address;
    u32 group;
    // Kept apart from `group` because a later lookup can move the record; the count must go down
    // in the group where it went up.
    u32 countedGroup;  // the group its attempt or connection is counted in
    u32 flags;
    // Nonzero from the start of an attempt until it connects or fails; after that `connection`
    // takes over.
    u32 connectHandle;
    // From the start of the attempt to the hello, the connecting included.
    u32 latency;
    u32 lastAttempt;
    ExeIoSocket* connection;
    // Whether this connection brought a hello. Closing without one counts as a failed attempt.
    bool readyThisConnection;
    // File bytes received since the last acknowledgement was written.
    u32 unacknowledged;
    u32 lastReceive;
    u32 lastActivity;
    u32 manifestId;
    u32 depTableId;
    u8 sendSequence;
    u8 echoedSequence;
    u32 fastCount;
    u32 slowCount;
    u32 stepTime;
    u32 announcedWindow;
    // One receive window per mode; each keeps what RoundTrip has learned when the mode changes.
    u32 window[2];
    // LARGE_MAX bytes, allocated for the first large packet and reused until the connection
    // closes.
    u8* large;
    u32 largeFilled;
    u32 largeSize;  // 0 while no large packet is being assembled
};

struct State {
    OsCritSect lock;
    bool started = false;
    bool stopping = false;
    u32 startFlags = 0;
    FcServer* current = nullptr;
    Array<FcServer*> servers;
    Array<FcServer*> groups[GROUP_COUNT];
    u32 attemptsPending = 0;
    u32 groupConnections[GROUP_COUNT] = {};
    // Bit i is set while the lookup of name i is under way. FcSrvStop cannot finish before this is
    // 0.
    u32 lookupMask = 0;
    u32 lastLookup = 0;
    u8 names[NAME_COUNT];
    u32 port = 6112;
    // Timer ticks until the port is saved; 0 when nothing is to be saved.
    u32 saveCountdown = 0;
    u32 nextId = 0;
    RandomPm random{};
    ExeTimer* timer = nullptr;
    // The file being received.
    bool fileActive = false;
    u32 fileDataId = 0;
    u32 fileSize = 0;
    u32 fileTransfer = 0;
    u32 fileCrc = 0;
    u32 fileReceived = 0;
    // Owned here until the file is complete, then given to the request layer.
    u8* fileBuffer = nullptr;
    // File bytes received since the start, unfinished files included.
    u32 totalReceived = 0;
    bool busy = false;
    u32 mode = 0;
    State() {
        OsCritSectInit(&lock);
        std::memcpy(names, INITIAL_NAME_GROUPS, sizeof names);
    }
};

State& S() {
    static State* s = new State;  // lives for the process: sockets may report after a stop
    return *s;
}

u32 s_ports[2] = {6112, 80};
u32 (*s_clock)() = nullptr;

// The real clock: this side runs on the socket, lookup and timer threads as well as in tasks, whose
// own clocks only follow the real one once per run.
u32 Now() {
    return s_clock ? s_clock() : TimeGetSystemMs();
}

// Elapsed milliseconds from `then` to now, by the sign of the difference (never negative).
u32 Since(u32 now, u32 then) {
    // Works across the wrap of the millisecond counter: from 0xFFFFFFFB to 5 gives 10. A `then`
    // slightly after `now` gives 0 rather than a huge age.
    const i32 d = static_cast<i32>(now - then);
    return d > 0 ? static_cast<u32>(d) : 0;
}

// ---- Platform and request-layer calls (replaceable by tests) ---------------------------------------

void RealLookup(u32* outId, ExeAddrLookupProc proc, const char16_t* host, u32 port, uptr user) {
    ExeAddrLookup(outId, proc, host, port, user);
}
u32 RealConnect(u32* outId, const ExeAddr* address, ExeIoSocketNotify notify, u32 user, const void* initial,
                u32 length, u32 sendBuffer, u32 receiveBuffer) {
    return ExeIoSocketConnect(outId, address, notify, user, initial, length, sendBuffer, receiveBuffer);
}
const FcSrvNetOps REAL_NET = {
    RealLookup,      ExeAddrCancelLookup, RealConnect, ExeIoSocketAbort, ExeIoSocketSend,
    ExeIoSocketClose, ExeIoSocketFree,    ExeIoSleep,  true,
};
const FcSrvNetOps* s_net = &REAL_NET;

const FcSrvUpcalls REAL_UPCALLS = {FcOnServerChange, FcOnFileReceived, FcOnCancelAnswer};
const FcSrvUpcalls* s_up = &REAL_UPCALLS;

// Calls into the request layer with the server lock let go. Every caller holds it exactly once.
struct Unlocked {
    // The lock comes back when the scope ends. Where the scope is the rest of a function, nothing
    // from State or a record may be touched after this line, so values are copied out before it.
    Unlocked() { OsCritSectLeave(&S().lock); }
    ~Unlocked() { OsCritSectEnter(&S().lock); }
};

// ---- Records ---------------------------------------------------------------------------------------

FcServer* FindById(u32 id) {
    for (FcServer* s : S().servers)
        if (s->id == id) return s;
    return nullptr;
}

// The port is not compared: an address has one record, and its port may change between attempts.
FcServer* FindByIp(u32 ipNet) {
    for (FcServer* s : S().servers)
        if (s->address.ip == ipNet) return s;
    return nullptr;
}

void Unlink(Array<FcServer*>& list, FcServer* s) {
    for (u32 i = 0; i < list.Count(); ++i) {
        if (list[i] != s) continue;
        list.RemoveAt(i);
        return;
    }
}

void FreeLarge(FcServer* s) {
    MemFree(s->large);
    s->large = nullptr;
    // Reset with the buffer, so that a packet cut off by a close is not continued by the bytes of
    // the next connection.
    s->largeFilled = 0;
    s->largeSize = 0;
}

// Frees a buffer still owned here. FileData sets fileBuffer to null first when it has handed the
// buffer on.
void DiscardFile() {
    State& m = S();
    MemFree(m.fileBuffer);
    m.fileBuffer = nullptr;
    m.fileActive = false;
    m.fileDataId = m.fileSize = m.fileTransfer = m.fileCrc = m.fileReceived = 0;
}

// ---- Sending ---------------------------------------------------------------------------------------

void PutHeader(u8* p, const FcServer* s, u8 type, u32 size) {
    p[0] = s->sendSequence;
    p[1] = type;
    LeWrite16(p + 2, static_cast<u16>(size));
}

void Send(FcServer* s, const void* bytes, u32 size) {
    if (s->connection) s_net->send(s->connection, bytes, size);
}

// The sequence steps only once the server has echoed the current one.
void StepSequence(FcServer* s) {
    // One round trip is measured at a time; until the echo comes, further packets carry the same
    // sequence and stepTime stays.
    if (s->sendSequence != s->echoedSequence) return;
    ++s->sendSequence;
    s->stepTime = Now();
}

// Appends an acknowledgement of the unacknowledged bytes to `p`; returns its size.
u32 PutAck(u8* p, FcServer* s) {
    PutHeader(p, s, CLIENT_ACK, 8);
    LeWrite32(p + 4, s->unacknowledged);
    // Cleared on writing, so the caller has to send these bytes or they go unacknowledged.
    s->unacknowledged = 0;
    return 8;
}

void SendAck(FcServer* s) {
    u8 p[8];
    Send(s, p, PutAck(p, s));
}

void AnnounceWindow(FcServer* s, u32 window) {
    u8 p[12];
    PutHeader(p, s, CLIENT_WINDOW, 12);
    LeWrite32(p + 4, 4);
    LeWrite32(p + 8, window);
    // Remembered so that RoundTrip can skip an announcement that would change nothing.
    s->announcedWindow = window;
    Send(s, p, sizeof p);
}

void SendEmpty(FcServer* s, u8 type) {
    u8 p[HEADER];
    PutHeader(p, s, type, HEADER);
    Send(s, p, sizeof p);
}

// ---- Port ------------------------------------------------------------------------------------------

u32 ReadPort() {
    // Any failure on the way, a missing archive included, leaves the first entry of the port
    // table.
    const u32 fallback = s_ports[0];
    ExeArchiveFile* archive = FcGetArchive();
    if (!archive || !ExeFileExists(archive, FILE_PROFILE_ID, 0)) return fallback;
    u32 marker = 0;
    if (!ExeFileStreamOpen(archive, FILE_PROFILE_ID, 0, EXE_STREAM_READ, &marker)) return fallback;
    u32 size = 0;
    const void* data = ExeFileStreamRead(archive, FILE_PROFILE_ID, 0, &size);
    u32 port = fallback;
    if (data && size >= 2) {
        Array<char16_t> text;
        // Two bytes make a character; an odd last byte is dropped, so 7 bytes give 3 characters.
        const u32 units = size / 2;
        text.SetCount(units);
        for (u32 i = 0; i < units; ++i) text[i] = static_cast<char16_t>(LeRead16(static_cast<const u8*>(data) + 2 * i));
        HProfile profile = ProfileCreate();
        ProfileParseText(profile, text.Data(), units);
        const u32 value = ProfileGetUnsigned(profile, u"File", u"ClientPort", fallback);
        HandleClose(profile);
        if (value >= 1 && value <= 65535) port = value;  // the profile is outside input
    }
    if (data) ExeFileStreamFree(data);
    ExeFileStreamClose(archive, FILE_PROFILE_ID, 0, &marker);
    return port;
}

// A profile of one section and key, as the profile writer lays it out.
void SavePort(u32 port) {
    ExeArchiveFile* archive = FcGetArchive();
    if (!archive || !ExeFileIsWritable(archive)) return;
    char16_t text[64];
    // With a five-digit port this is 29 units, the byte order mark included, or 58 bytes, well
    // within both buffers.
    const u32 units = static_cast<u32>(StrPrintf(text, 64, u"\xFEFF[File]\r\nClientPort=%u\r\n\r\n", port));
    u8 bytes[128];
    for (u32 i = 0; i < units; ++i) LeWrite16(bytes + 2 * i, static_cast<u16>(text[i]));
    u32 marker = 0;
    ExeFileStreamWrite(archive, FILE_PROFILE_ID, 0, bytes, units * 2, 0, &marker);
    ExeFileStreamClose(archive, FILE_PROFILE_ID, 0, &marker);
}

// 6112 and 80 alternate; any other port gives way to 80.
u32 OtherPort(u32 port) {
    if (port == s_ports[0]) return s_ports[1];
    if (port == s_ports[1]) return s_ports[0];
    return s_ports[1];
}

// ---- Lookups ---------------------------------------------------------------------------------------

// The host-name labels are left to the builder: settings, applied just before each name is made.
void BuildHostName(u32 number, char16_t* out) {
    // Static and so shared between calls; the server lock, held by LookupPass and its callers,
    // keeps two threads from writing them at once.
    static char domain[64];
    static char16_t topLevel[64];
    StrCopyA(domain, SettingGet("fileserver.domain"), sizeof domain);
    const char* t = SettingGet("fileserver.toplevel");
    u32 i = 0;
    // Widens the setting byte by byte and stops at 63 units, leaving room for the terminator.
    for (; t[i] && i + 1 < 64; ++i) topLevel[i] = static_cast<unsigned char>(t[i]);
    topLevel[i] = 0;
    // An empty setting is passed as null rather than as an empty label.
    DnsNameSetLabels(domain[0] ? domain : nullptr, topLevel[0] ? topLevel : nullptr);
    DnsNameBuild(0, u"File", number, 1, HOST_UNITS, out,
                 (S().startFlags & FC_START_QUALIFIED_NAMES) ? u32(DNS_NAME_FULLY_QUALIFIED) : 0u);
}

// Asks for the names without an answer yet, at most once in 30 seconds unless forced.
void LookupPass(bool forced) {
    State& m = S();
    const u32 now = Now();
    if (!forced && Since(now, m.lastLookup) < LOOKUP_INTERVAL_MS) return;
    m.lastLookup = now;
    u32 list[NAME_COUNT];
    u32 n = 0;
    for (u32 i = 0; i < NAME_COUNT; ++i)
        if (m.names[i] != NAME_RESOLVED) list[n++] = i;
    if (n == 0) return;
    // Mixes the order by random swaps, two per name, so that names are not asked for in the same
    // order each time.
    RandomPmSeed(&m.random, now);
    for (u32 k = 0; k < 2 * n; ++k) {
        const u32 c = RandomPmNext(&m.random) % n;
        const u32 d = RandomPmNext(&m.random) % n;
        if (c == d) continue;
        const u32 t = list[c];
        list[c] = list[d];
        list[d] = t;
    }
    for (u32 k = 0; k < n; ++k) {
        const u32 index = list[k];
        // A lookup still under way is left alone, even when the pass is forced.
        if (m.lookupMask & (1u << index)) continue;
        // Set before the call, so that the answer finds a bit to clear.
        m.lookupMask |= 1u << index;
        char16_t host[HOST_UNITS];
        // Names count from 1 and indexes from 0; the callback gets the index.
        BuildHostName(index + 1, host);
        u32 id = 0;
        s_net->lookup(&id, FcSrvLookupDone, host, m.port, index);
    }
}

// ---- Connect attempts, dropping and selection --------------------------------------------------------

void AttemptGroup(u32 g, u32 now);

// For one group, or for all three (g = GROUP_COUNT).
void Attempts(u32 g) {
    State& m = S();
    // With a current server no more connections are wanted; losing it makes the timer come back
    // here.
    if (m.current || m.stopping) return;
    const u32 now = Now();
    const u32 first = g < GROUP_COUNT ? g : 0;
    const u32 last = g < GROUP_COUNT ? g : GROUP_COUNT - 1;
    for (u32 i = first; i <= last; ++i) {
        if (m.attemptsPending >= MAX_ATTEMPTS) return;
        AttemptGroup(i, now);
    }
}

// Starts at most one attempt, on the server of the group that has waited longest in the list.
void AttemptGroup(u32 g, u32 now) {
    State& m = S();
    Array<FcServer*>& list = m.groups[g];
    if (m.groupConnections[g] >= MAX_PER_GROUP || list.IsEmpty()) return;
    // One recent attempt or drop anywhere in the group holds back the whole group for 5 seconds.
    for (FcServer* s : list)
        if (Since(now, s->lastAttempt) < GROUP_GAP_MS) return;
    FcServer* pick = nullptr;
    for (FcServer* s : list) {
        if (!s->connectHandle && !s->connection && Since(now, s->lastAttempt) >= RETRY_MS) {
            pick = s;
            break;
        }
    }
    if (!pick) return;
    // Moved to the end, so the group's servers take turns.
    Unlink(list, pick);
    list.Push(pick);
    pick->lastAttempt = now;
    // The last attempt failed, so the other port is tried: 6112, then 80, then 6112 again.
    if (pick->flags & FC_SRV_FAILED) {
        pick->flags &= ~FC_SRV_FAILED;
        ExeAddrSetPort(&pick->address, OtherPort(ExeAddrGetPort(&pick->address)));
    }
    ++m.groupConnections[g];
    ++m.attemptsPending;
    pick->countedGroup = g;
    u32 id = 0;
    s_net->connect(&id, &pick->address, FcSrvSocketNotify, pick->id, OPENING, sizeof OPENING, SOCKET_BUFFER,
                   SOCKET_BUFFER);
    // The lock is held through the connect call, so a report from another thread waits until the
    // handle is stored. OnConnected refuses a socket whose record has no handle.
    if (id) {
        pick->connectHandle = id;
        return;
    }
    // No socket was made, so no report will come: count it as failed here.
    --m.groupConnections[g];
    --m.attemptsPending;
    pick->flags |= FC_SRV_FAILED;
}

// Clears a server's standing; losing the current one tells the request layer.
void Drop(FcServer* s) {
    State& m = S();
    s->lastAttempt = Now();
    s->flags &= ~FC_SRV_READY;
    if (m.current != s) return;
    // Cleared before the call out, so that requests made meanwhile are not sent to the lost
    // server.
    m.current = nullptr;
    DiscardFile();
    if (m.stopping) return;
    Unlocked u;
    s_up->serverChange(0, 0);
}

// Only asks for the close. `connection` stays set until OnClosed hears of it, and FcSrvStop relies
// on that to know what is still open.
void CloseConnection(FcServer* s) {
    if (s->connection) s_net->close(s->connection, true);
}

void TakePort(const FcServer* s) {
    State& m = S();
    const u32 port = ExeAddrGetPort(&s->address);
    if (port == m.port) return;
    m.port = port;
    // A countdown already running is not restarted. The tick that ends it saves m.port as it is
    // then, so a change made in between is saved too.
    if (!m.saveCountdown) m.saveCountdown = PORT_SAVE_TICKS;
}

// The other connections are closed here, a replaced server's among them; this is what ends it
// after Drop.
void Choose(FcServer* s) {
    State& m = S();
    for (FcServer* o : m.servers)
        if (o != s) CloseConnection(o);
    m.current = s;
    const u32 now = Now();
    // Candidates are not watched for silence, so the times start afresh when one becomes current.
    s->lastReceive = s->lastActivity = now;
    AnnounceWindow(s, s->window[m.mode]);
    TakePort(s);
    const u32 manifestId = s->manifestId;
    const u32 depTableId = s->depTableId;
    Unlocked u;
    s_up->serverChange(manifestId, depTableId);
}

// Takes the ready server with the lowest latency as current, if waiting longer is not worthwhile.
// Called after each event that can change the answer, and by the timer, because groups also become
// decided as time passes.
void Select() {
    State& m = S();
    for (u32 round = 0; round < 4; ++round) {  // a restart only follows a change made meanwhile
        if (m.stopping) return;
        const u32 now = Now();
        FcServer* best[GROUP_COUNT] = {};
        bool allDecided = true;
        for (u32 g = 0; g < GROUP_COUNT; ++g) {
            u32 n = 0, r = 0, w = 0;
            for (FcServer* s : m.groups[g]) {
                ++n;
                if (s->flags & FC_SRV_READY) {
                    ++r;
                    ++w;
                    if (!best[g] || s->latency < best[g]->latency) best[g] = s;
                } else {
                    const u32 age = Since(now, s->lastAttempt);
                    // Tried over 3 but under 10 seconds ago without a hello: counted as having had
                    // its chance.
                    if (age > UNDECIDED_MIN_MS && age < RETRY_MS) ++w;
                }
            }
            // A group is decided with one server ready, or with two (or its single one) ready or
            // waited for. Three servers, none ready, two of them tried 4 and 6 seconds ago, are
            // decided. An empty group is decided too.
            const bool decided = r >= (n < 1 ? n : 1) || w >= (n < 2 ? n : 2);
            if (!decided) allDecided = false;
        }
        FcServer* top = nullptr;
        for (u32 g = 0; g < GROUP_COUNT; ++g)
            if (best[g] && (!top || best[g]->latency < top->latency)) top = best[g];
        if (!top || top == m.current) return;
        // 120 ms is taken at once; 250 ms waits until no group could still offer a better one.
        if (top->latency >= LATENCY_AT_ONCE_MS && !allDecided) return;
        if (m.current) {
            // Only a clear gain justifies a change: a current server at 180 ms stays against 140
            // ms but gives way to 120 ms.
            if (m.current->latency < top->latency + REPLACE_MARGIN_MS) return;
            const u32 ip = top->address.ip;
            Drop(m.current);
            // Drop let the lock go, so the pointer may be out of date and another thread may have
            // chosen a server. The record is looked up again and, if anything changed, the choice
            // starts over.
            top = FindByIp(ip);
            if (!top || !(top->flags & FC_SRV_READY) || m.current || m.stopping) continue;
        }
        Choose(top);
        return;
    }
}

// Ends a server's connection after a protocol fault: the caller refuses the notification, so the
// socket layer closes it and reports the close.
void EndConnection(FcServer* s, const char* rule) {
    LogPrintA(2, "[FcSrv] file server connection ended: %s", rule);
    Drop(s);
    Select();
}

// ---- Receiving ---------------------------------------------------------------------------------------

void RoundTrip(FcServer* s) {
    State& m = S();
    ++s->echoedSequence;
    const u32 rtt = Since(Now(), s->stepTime);
    const u32 limit = RTT_LIMIT_MS[m.mode];
    u32& window = s->window[m.mode];
    bool changed = false;
    // In mode 0, up to 10 seconds is quick and 20 or more is slow, so four quick ones take 16384
    // to 32768. A result of the opposite kind, or one in between, clears the counts and is not
    // counted itself.
    if (rtt <= limit) {
        if (s->slowCount) {
            s->fastCount = s->slowCount = 0;
        } else if (++s->fastCount >= ROUND_TRIPS_TO_CHANGE) {
            window = window * 2 < WINDOW_MAX ? window * 2 : WINDOW_MAX;
            changed = true;
        }
    } else if (rtt < 2 * limit) {
        s->fastCount = s->slowCount = 0;
    } else {
        if (s->fastCount) {
            s->fastCount = s->slowCount = 0;
        } else if (++s->slowCount >= ROUND_TRIPS_TO_CHANGE) {
            window = window / 2 > WINDOW_MIN ? window / 2 : WINDOW_MIN;
            changed = true;
        }
    }
    if (!changed) return;
    s->fastCount = s->slowCount = 0;
    // At either limit the window stays as it was, and nothing is sent.
    if (window != s->announcedWindow) AnnounceWindow(s, window);
}

// Whether the server still talks over `socket` as the current server (a call out may change it).
bool StillCurrent(FcServer* s, ExeIoSocket* socket) {
    return S().current == s && s->connection == socket && !S().stopping;
}

// KEEP goes on with the next packet. END is a protocol fault, and the server is dropped. GONE
// means a call out or selection ended this socket's role, so Receive stops without dropping
// anything more.
enum Outcome { KEEP, END, GONE };

Outcome FileData(FcServer* s, ExeIoSocket* socket, const u8* body, u32 length) {
    State& m = S();
    if (!m.fileActive) return END;
    if (length == 0) return END;
    // fileReceived does not exceed fileTransfer, so the difference cannot wrap, and a packet
    // cannot write past the buffer.
    if (length > m.fileTransfer - m.fileReceived) return END;
    std::memcpy(m.fileBuffer + m.fileReceived, body, length);
    m.fileReceived += length;
    s->unacknowledged += length;
    m.totalReceived += length;
    const bool complete = m.fileReceived == m.fileTransfer;
    if (complete) {
        // Everything needed is copied and the file state cleared before the lock is let go, since
        // a new file or a drop may use that state meanwhile.
        void* buffer = m.fileBuffer;
        const u32 dataId = m.fileDataId, crc = m.fileCrc, size = m.fileSize, transfer = m.fileTransfer;
        m.fileBuffer = nullptr;
        DiscardFile();
        bool taken;
        {
            Unlocked u;
            taken = s_up->fileReceived(dataId, crc, size, transfer, buffer);
        }
        if (!StillCurrent(s, socket)) return GONE;
        if (!taken) {
            LogPrintA(2, "[FcSrv] file %#x was not asked for", dataId);
            return END;
        }
    }
    // The call out may have cleared `busy` when the last request was answered; then the remainder
    // is acknowledged now, as no later data would trigger it. It may also have sent a new request,
    // which takes the acknowledgement along and leaves nothing to send.
    if (complete && !m.busy) {
        if (s->unacknowledged) SendAck(s);
    } else if (s->unacknowledged >= s->window[m.mode]) {
        StepSequence(s);
        SendAck(s);
    }
    return KEEP;
}

// Handles one whole packet, header included; `size` has been checked to be at least 4. File
// packets, idle and the cancel answer are accepted from the current server only.
Outcome Dispatch(FcServer* s, ExeIoSocket* socket, const u8* p, u32 size) {
    State& m = S();
    const u8 type = p[1];
    const bool current = m.current == s;
    switch (type) {
        case SERVER_NOTICE:
            return size < 8 ? END : KEEP;
        case SERVER_HELLO: {
            if (size < 32) return END;
            // The word at 28 takes precedence when it is not 0; otherwise the manifest id is the
            // word at 12.
            const u32 preferred = LeRead32(p + 28);
            s->manifestId = preferred ? preferred : LeRead32(p + 12);
            s->depTableId = LeRead32(p + 8);
            s->latency = Since(Now(), s->lastAttempt);
            s->flags |= FC_SRV_READY;
            s->readyThisConnection = true;
            Select();
            // The server need not have become current; a candidate stays open until another one is
            // chosen.
            return s->connection == socket && !m.stopping ? KEEP : GONE;
        }
        case SERVER_FILE_START: {
            if (!current || size < 20) return END;
            // One file at a time: a start before the last file is complete is a fault, and the
            // partial file is thrown away.
            if (m.fileActive) {
                DiscardFile();
                return END;
            }
            const u32 dataId = LeRead32(p + 4), uncompressed = LeRead32(p + 8), transfer = LeRead32(p + 12);
            // Checked before the allocation, which takes its size straight from the packet.
            if (uncompressed < 1 || uncompressed > FILE_MAX || transfer < 1 || transfer > FILE_MAX) return END;
            m.fileActive = true;
            m.fileDataId = dataId;
            m.fileSize = uncompressed;
            m.fileTransfer = transfer;
            m.fileCrc = LeRead32(p + 16);
            m.fileReceived = 0;
            m.fileBuffer = static_cast<u8*>(MEM_ALLOC(transfer, 0));
            return KEEP;
        }
        case SERVER_FILE_DATA:
            if (!current || size < 5) return END;
            return FileData(s, socket, p + HEADER, size - HEADER);
        // Needs no action; Receive has already noted the time, and that holds off the silence
        // limit.
        case SERVER_IDLE:
            return current ? KEEP : END;
        case SERVER_CANCEL_ANSWER: {
            if (!current || size < 8) return END;
            const u32 dataId = LeRead32(p + 4);
            {
                Unlocked u;
                s_up->cancelAnswer(dataId);
            }
            return StillCurrent(s, socket) ? KEEP : GONE;
        }
        default:
            return END;
    }
}

// Consumes what it can of `data`; returns false when the connection must end.
bool Receive(FcServer* s, ExeIoSocket* socket, ExeIoSocketData* data) {
    const u32 now = Now();
    s->lastReceive = s->lastActivity = now;
    const u8* b = data->bytes;
    const u32 count = data->count;
    u32 pos = 0;
    Outcome out = KEEP;
    while (pos < count && out == KEEP) {
        if (s->largeSize) {
            u32 take = s->largeSize - s->largeFilled;
            if (take > count - pos) take = count - pos;
            std::memcpy(s->large + s->largeFilled, b + pos, take);
            s->largeFilled += take;
            pos += take;
            if (s->largeFilled < s->largeSize) break;
            const u32 size = s->largeSize;
            // Cleared before the packet is handled, so that the next bytes are read as a header
            // again.
            s->largeSize = s->largeFilled = 0;
            out = Dispatch(s, socket, s->large, size);
            continue;
        }
        // Part of a header or of a small packet is left unconsumed.
        if (count - pos < HEADER) break;
        const u8 sequence = b[pos];
        // A packet may repeat the last sequence or go one further. The cast lets 255 be followed
        // by 0.
        if (sequence != s->echoedSequence) {
            if (sequence != static_cast<u8>(s->echoedSequence + 1)) {
                out = END;
                LogPrintA(2, "[FcSrv] sequence %#x after %#x", sequence, s->echoedSequence);
                break;
            }
            // Done before the packet is known to be whole. When its rest arrives the sequence is
            // already equal, so the round trip is not counted twice.
            RoundTrip(s);
        }
        const u32 size = LeRead16(b + pos + 2);
        // The upper bound is the size of the buffer in which large packets are gathered.
        if (size < HEADER || size > LARGE_MAX) {
            out = END;
            LogPrintA(2, "[FcSrv] packet size %u", size);
            break;
        }
        if (size > IN_PLACE_MAX) {
            if (!s->large) s->large = static_cast<u8*>(MEM_ALLOC(LARGE_MAX, 0));
            s->largeSize = size;
            s->largeFilled = 0;
            continue;  // copied from the header on by the branch above
        }
        if (count - pos < size) break;
        out = Dispatch(s, socket, b + pos, size);
        pos += size;
    }
    data->consumed = pos;
    if (out == KEEP) return true;
    // After a call out the record may already be on another socket or have none; then it is not
    // dropped for the old socket's fault.
    if (out == END && s->connection == socket) EndConnection(s, "bad packet");
    return false;
}

// ---- Socket notifications ----------------------------------------------------------------------------

void OnConnectFailed(FcServer* s) {
    State& m = S();
    // Without a handle the attempt has been accounted for already, and counting it again would
    // spoil the totals.
    if (!s || !s->connectHandle) return;
    s->connectHandle = 0;
    s->flags |= FC_SRV_FAILED;
    if (m.groupConnections[s->countedGroup]) --m.groupConnections[s->countedGroup];
    if (m.attemptsPending) --m.attemptsPending;
    // The failure frees a place for another attempt, and Select runs as the group may now be
    // decided.
    Attempts(s->countedGroup);
    Select();
}

// The attempt is no longer pending, but it stays counted in its group until OnClosed. Returning 0
// refuses the socket.
u32 OnConnected(FcServer* s, ExeIoSocket* socket) {
    State& m = S();
    if (!s || !s->connectHandle) return 0;
    if (m.attemptsPending) --m.attemptsPending;
    const u32 now = Now();
    s->lastReceive = s->lastActivity = now;
    // Both equal, as nothing is waiting for an echo; the server's packets are expected to start
    // from the value sent in OPENING.
    s->sendSequence = s->echoedSequence = FIRST_SEQUENCE;
    s->connection = socket;
    s->readyThisConnection = false;
    s->unacknowledged = 0;
    s->connectHandle = 0;
    s->fastCount = s->slowCount = 0;
    s->announcedWindow = WINDOW_START[0];
    s->window[0] = WINDOW_START[0];
    s->window[1] = WINDOW_START[1];
    // Refused while stopping, yet `connection` is already set, so FcSrvStop goes on waiting for
    // the close.
    return m.stopping ? 0 : 1;
}

void OnClosed(FcServer* s, ExeIoSocket* socket) {
    State& m = S();
    s_net->free(socket);
    // The socket has been freed in any case; a record that belongs to another connection stays as
    // it is.
    if (!s || s->connection != socket) return;
    s->connection = nullptr;
    // Closed before a hello, so the next attempt uses the other port.
    if (!s->readyThisConnection) s->flags |= FC_SRV_FAILED;
    if (m.groupConnections[s->countedGroup]) --m.groupConnections[s->countedGroup];
    FreeLarge(s);
    Drop(s);
    Attempts(s->countedGroup);
    Select();
}

void TimerTick();

i32 TimerProc(void*) {
    TimerTick();
    return TIMER_MS;
}

FcServer* NewServer(const ExeAddr& address, u32 group) {
    State& m = S();
    auto* s = static_cast<FcServer*>(MEM_ALLOC(sizeof(FcServer), MEM_FLAG_ZERO));
    s->id = ++m.nextId;
    // Skips 0 when the counter wraps.
    if (!s->id) s->id = ++m.nextId;
    s->address = address;
    s->group = group;
    // Makes the record 10001 ms old, past both the group's 5 second pause and its own 10 second
    // one.
    s->lastAttempt = Now() - NEW_RECORD_AGE_MS;
    s->window[0] = WINDOW_START[0];
    s->window[1] = WINDOW_START[1];
    s->announcedWindow = WINDOW_START[0];
    m.servers.Push(s);
    m.groups[group].Push(s);
    return s;
}

}  // namespace

// ---- Callbacks ---------------------------------------------------------------------------------------

u32 FcSrvSocketNotify(ExeIoSocket* socket, u32 type, void* record, u32* user) {
    State& m = S();
    OsCritSectHold hold(&m.lock);
    // The socket's user word holds the record's id.
    FcServer* s = user ? FindById(*user) : nullptr;
    switch (type) {
        case EXE_SOCKET_FAILED:
            OnConnectFailed(s);
            return 0;
        case EXE_SOCKET_CONNECTED:
            return OnConnected(s, socket);
        case EXE_SOCKET_CLOSED:
            OnClosed(s, socket);
            return 0;
        case EXE_SOCKET_DATA: {
            auto* data = static_cast<ExeIoSocketData*>(record);
            // Late data for a socket that is no longer this record's is swallowed whole, and the 0
            // refuses the connection.
            if (!s || s->connection != socket || m.stopping) {
                data->consumed = data->count;
                return 0;
            }
            return Receive(s, socket, data) ? 1 : 0;
        }
        default:
            return 0;
    }
}

// Files the addresses found under one name into that name's group and starts an attempt there.
void FcSrvLookupDone(uptr user, const char16_t*, u32 count, const ExeAddr* addrs) {
    State& m = S();
    OsCritSectHold hold(&m.lock);
    if (user >= NAME_COUNT) return;
    const u32 index = static_cast<u32>(user);
    // Cleared ahead of every check below, because FcSrvStop waits for the mask even when the
    // answer is of no more use.
    m.lookupMask &= ~(1u << index);
    const u8 group = m.names[index];
    if (group >= GROUP_COUNT || m.stopping || !m.started) return;
    if (!addrs) count = 0;
    for (u32 i = 0; i < count; ++i) {
        if (addrs[i].family != EXE_ADDR_FAMILY_INET) continue;
        FcServer* s = FindByIp(addrs[i].ip);
        if (!s) {
            NewServer(addrs[i], group);
            continue;
        }
        // An address known from another name moves to this name's group; an open connection stays
        // counted where it was.
        Unlink(m.groups[s->group], s);
        m.groups[group].Push(s);
        s->group = group;
    }
    // Nothing found: the name keeps its group and is asked for again by a later lookup pass.
    if (count == 0) return;
    m.names[index] = NAME_RESOLVED;
    Attempts(group);
}

namespace {

void TimerTick() {
    State& m = S();
    u32 savePort = 0;
    {
        OsCritSectHold hold(&m.lock);
        if (!m.started || m.stopping) return;
        // Only noted here; the archive is written after the lock has been let go.
        if (m.saveCountdown && --m.saveCountdown == 0) savePort = m.port;
        const u32 now = Now();
        if (FcServer* s = m.current) {
            // Sent after 5 minutes without activity. The idle limit is 6 minutes, so a server has
            // one minute to react before it counts as silent.
            if (Since(now, s->lastActivity) >= KEEP_ALIVE_MS) {
                SendEmpty(s, CLIENT_KEEP_ALIVE);
                s->lastActivity = now;
            }
            if (Since(now, s->lastReceive) >= (m.busy ? SILENT_BUSY_MS : SILENT_IDLE_MS)) {
                LogPrintA(1, "[FcSrv] file server silent, dropped");
                CloseConnection(s);
                Drop(s);
                Select();
            }
        } else {
            // Without a server each tick tries again; the calls limit themselves by the times they
            // keep.
            LookupPass(false);
            Attempts(GROUP_COUNT);
            Select();
        }
    }
    if (savePort) SavePort(savePort);
}

}  // namespace

void FcSrvTimerTickForTest() {
    TimerTick();
}

// ---- Request-layer calls -------------------------------------------------------------------------------

void FcSrvStart(u32 flags) {
    State& m = S();
    const u32 port = ReadPort();  // the archive is read outside the server lock
    OsCritSectHold hold(&m.lock);
    // A second start needs a finished FcSrvStop in between.
    ASSERT(!m.started);
    m.started = true;
    m.stopping = false;
    m.startFlags = flags;
    // A stop freed every record, so a mark that a name was resolved would only hide the servers.
    std::memcpy(m.names, INITIAL_NAME_GROUPS, sizeof m.names);
    m.current = nullptr;
    m.attemptsPending = 0;
    for (u32& c : m.groupConnections) c = 0;
    m.saveCountdown = 0;
    m.busy = false;
    m.totalReceived = 0;
    m.port = port;
    LookupPass(true);
    // Runs on the file client's property set, which therefore has to exist before this call.
    if (s_net->timer) ExeTimerCreate(&m.timer, TimerProc, TIMER_MS, nullptr, FcGetPropSet());
}

// Blocks until no callback can arrive any more. The caller must not hold the request layer's lock,
// since a callback may be waiting for it.
void FcSrvStop() {
    State& m = S();
    ExeTimer* timer;
    {
        OsCritSectHold hold(&m.lock);
        if (!m.started) return;
        timer = m.timer;
        m.timer = nullptr;
    }
    // TimerTick takes the server lock, so the wait happens without it.
    if (timer) AssertCanWait(timer, EXE_TIMER_WAIT);
    {
        OsCritSectHold hold(&m.lock);
        // From here on callbacks refuse new work: no attempts, no selection and no word to the
        // request layer about the lost server.
        m.stopping = true;
        m.current = nullptr;
        DiscardFile();
        for (FcServer* s : m.servers) CloseConnection(s);
        s_net->abort(FcSrvSocketNotify, 0);
        s_net->cancelLookup(FcSrvLookupDone, 0);
    }
    for (;;) {
        {
            OsCritSectHold hold(&m.lock);
            if (!m.lookupMask) {
                // Walked from the end, so that a removal does not shift the records still to be
                // visited. One with a handle or connection is kept, because the report to come
                // must still find it.
                for (u32 i = m.servers.Count(); i-- > 0;) {
                    FcServer* s = m.servers[i];
                    if (s->connectHandle || s->connection) continue;
                    m.servers.RemoveAt(i);
                    Unlink(m.groups[s->group], s);
                    FreeLarge(s);
                    MemFree(s);
                }
            }
            if (m.servers.IsEmpty() && !m.lookupMask) {
                m.started = false;
                m.attemptsPending = 0;
                for (u32& c : m.groupConnections) c = 0;
                return;
            }
        }
        // Sleeps without the lock; the reports waited for need it.
        s_net->sleep(10);
    }
}

// Tells how far the search has come, the furthest stage first. Known addresses count as connecting
// even between attempts.
u32 FcSrvGetStatus() {
    State& m = S();
    OsCritSectHold hold(&m.lock);
    if (m.current) return FC_STATUS_CONNECTED;
    if (!m.servers.IsEmpty()) return FC_STATUS_CONNECTING;
    if (m.lookupMask) return FC_STATUS_RESOLVING;
    return FC_STATUS_NO_SERVER;
}

void FcSrvSendRequest(u32 count, const FcRequestEntry* entries) {
    ASSERT(count >= 1 && count <= FC_PACKET_ENTRIES && entries);
    State& m = S();
    OsCritSectHold hold(&m.lock);
    FcServer* s = m.current;
    // The request can be dropped: whoever cleared `current` also tells the request layer, which
    // then asks again.
    if (!s) return;
    // A request starts a round-trip measurement if none is running.
    StepSequence(s);
    // Room for an acknowledgement and a full packet: 8 + 4 + 8 * 16 = 140 bytes.
    u8 p[8 + HEADER + 8 * FC_PACKET_ENTRIES];
    u32 n = 0;
    // Sent ahead of the request in the same call, which saves a separate acknowledgement.
    if (s->unacknowledged) n += PutAck(p, s);
    const u32 size = HEADER + 8 * count;
    PutHeader(p + n, s, CLIENT_REQUEST, size);
    for (u32 i = 0; i < count; ++i) {
        LeWrite32(p + n + HEADER + 8 * i, entries[i].dataId);
        LeWrite32(p + n + HEADER + 8 * i + 4, entries[i].base);
    }
    Send(s, p, n + size);
}

void FcSrvSetBusy(u32 busy) {
    State& m = S();
    OsCritSectHold hold(&m.lock);
    m.busy = busy != 0;
    // The quiet time spent idle must not count against the limit that applies while files are
    // expected.
    if (m.busy && m.current) m.current->lastReceive = m.current->lastActivity = Now();
}

// The request layer calls this with its own lock held, and Drop calls it back on the same thread.
void FcSrvDropCurrent() {
    State& m = S();
    OsCritSectHold hold(&m.lock);
    FcServer* s = m.current;
    if (!s) return;
    LogPrintA(1, "[FcSrv] dropping the current file server");
    CloseConnection(s);
    Drop(s);
    Select();
}

void FcSrvSendCancel() {
    State& m = S();
    OsCritSectHold hold(&m.lock);
    if (m.current) SendEmpty(m.current, CLIENT_CANCEL);
}

void FcSrvSetMode(u32 mode) {
    State& m = S();
    OsCritSectHold hold(&m.lock);
    m.mode = mode ? 1 : 0;
    // Each mode has its own window, so the server learns the new one at once.
    if (m.current) AnnounceWindow(m.current, m.current->window[m.mode]);
}

void FcSrvGetProgress(u32* fileBytes, u32* fileSize, u32* totalBytes) {
    State& m = S();
    OsCritSectHold hold(&m.lock);
    if (fileBytes) *fileBytes = m.fileActive ? m.fileReceived : 0;
    // The size in transfer, not unpacked, so that it matches the bytes counted in fileBytes.
    if (fileSize) *fileSize = m.fileActive ? m.fileTransfer : 0;
    if (totalBytes) *totalBytes = m.totalReceived;
}

u32 FcSrvGetPort() {
    State& m = S();
    OsCritSectHold hold(&m.lock);
    return m.port;
}

// ---- Test seams ----------------------------------------------------------------------------------------

void FcSrvSetPortsForTest(u32 first, u32 second) {
    State& m = S();
    OsCritSectHold hold(&m.lock);
    s_ports[0] = first ? first : 6112;
    s_ports[1] = second ? second : 80;
    // A running client keeps its port; the new table then applies from the next change of port.
    if (!m.started) m.port = s_ports[0];
}

void FcSrvSetClockForTest(u32 (*now)()) {
    s_clock = now;
}

void FcSrvSetNetOpsForTest(const FcSrvNetOps* ops) {
    s_net = ops ? ops : &REAL_NET;
}

void FcSrvSetUpcallsForTest(const FcSrvUpcalls* upcalls) {
    s_up = upcalls ? upcalls : &REAL_UPCALLS;
}

bool FcSrvGetServerForTest(u32 ipHostOrder, FcSrvServerView* out) {
    State& m = S();
    OsCritSectHold hold(&m.lock);
    ExeAddr a;
    // Only the address part is used, to bring the number into the byte order the records hold.
    ExeAddrMake(&a, ipHostOrder, 0);
    FcServer* s = FindByIp(a.ip);
    if (!s) return false;
    out->id = s->id;
    out->port = ExeAddrGetPort(&s->address);
    out->group = s->group;
    out->flags = s->flags;
    out->connectHandle = s->connectHandle;
    out->latency = s->latency;
    out->connected = s->connection != nullptr;
    out->current = m.current == s;
    out->unacknowledged = s->unacknowledged;
    out->sendSequence = s->sendSequence;
    out->echoedSequence = s->echoedSequence;
    out->fastCount = s->fastCount;
    out->slowCount = s->slowCount;
    out->announcedWindow = s->announcedWindow;
    out->window[0] = s->window[0];
    out->window[1] = s->window[1];
    return true;
}

void FcSrvGetStateForTest(FcSrvStateView* out) {
    State& m = S();
    OsCritSectHold hold(&m.lock);
    out->servers = m.servers.Count();
    out->attemptsPending = m.attemptsPending;
    for (u32 g = 0; g < GROUP_COUNT; ++g) out->groupConnections[g] = m.groupConnections[g];
    // A bit mask with one bit per name, not a count.
    out->lookupsInFlight = m.lookupMask;
    std::memcpy(out->names, m.names, sizeof m.names);
    out->port = m.port;
    out->saveCountdown = m.saveCountdown;
    out->busy = m.busy;
    out->mode = m.mode;
}
