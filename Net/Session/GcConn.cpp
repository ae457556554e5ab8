// The connection manager: the socket side of the session layer. Its callbacks run on the socket and
// lookup threads and only post events to the session task; every operation takes the one lock.
#include "Net/Session/GcConn.h"

#include <atomic>
#include <cstring>

#include "Base/compress/DnsName.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/MemOps.h"
#include "Base/rtl/Random.h"
#include "Net/Msg/MsgApi.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcInternal.h"
#include "Os/AppIdentity.h"
#include "Os/Evt.h"
#include "Os/ExeIo.h"
#include "Os/OsLock.h"
#include "Os/OsSock.h"
#include "Os/Param.h"
#include "Os/Settings.h"

struct GcConnRecord {
    u32 key;  // first: the hash lookup compares it
    HashNode node;
    u32 refs;
    i32 protocol;
    u32 serverSet;
    u32 pendingSocketId;
    ExeIoSocket* socket;
    bool socketRef;  // the socket's reference is still held
    bool closing;    // closed on purpose: no retry, and a late connect is refused
    u32 retries;
    ExeAddr address;
    Array<u8> opening{256};
};

namespace {

struct Manager {
    OsCritSect lock;
    bool lockReady = false;
    EvtTask* task = nullptr;
    u32 port = GC_DEFAULT_PORT;
    u32 currentSet = GC_SERVER_SET_KEEP;
    u32 lookupsInFlight = 0;  // bit per server set
    Array<ExeAddr> results{10};
    ExeAddr remembered{};
    GcConnRecord* pending = nullptr;  // the pending authentication attempt
    bool fixed = false;
    RandomPm random{};
    u32 outstanding = 0;
    u32 nextKey = 0;
    HashTable table;
    bool tableReady = false;
    std::atomic<u32> lookupsStarted{0};
};

Manager& M() {
    static Manager m;
    return m;
}

OsCritSect* Lock() {
    Manager& m = M();
    // The lock is built on first use, before any other thread can reach the manager.
    if (!m.lockReady) {
        OsCritSectInit(&m.lock);
        m.lockReady = true;
    }
    return &m.lock;
}

HashTable* Table() {
    Manager& m = M();
    if (!m.tableReady) {
        HashConstruct(&m.table);
        HashInitialize(&m.table, HASH_NODE_OFFSET(GcConnRecord, node), 8);
        m.tableReady = true;
    }
    return &m.table;
}

bool IsZeroAddress(const ExeAddr& a) {
    static const ExeAddr zero{};
    return std::memcmp(&a, &zero, sizeof a) == 0;
}

GcConnRecord* FindRecord(u32 key) {
    return static_cast<GcConnRecord*>(HashFindU32(Table(), key));
}

// Keys skip 0 and every key still in the table.
u32 NextKey() {
    Manager& m = M();
    for (;;) {
        m.nextKey = m.nextKey == 0xFFFFFFFFu ? 1 : m.nextKey + 1;
        if (!FindRecord(m.nextKey)) return m.nextKey;
    }
}

GcConnRecord* NewRecord(i32 protocol, u32 retries, const ExeAddr& address, const void* opening, u32 length) {
    Manager& m = M();
    GcConnRecord* r = new (MEM_ALLOC(sizeof(GcConnRecord), 2)) GcConnRecord();
    r->key = NextKey();
    r->refs = 1;
    r->protocol = protocol;
    r->serverSet = m.currentSet;
    r->retries = retries;
    r->address = address;
    r->socketRef = true;
    if (length) r->opening.Append(static_cast<const u8*>(opening), length);
    HashAdd(Table(), r, HashWord(r->key));
    AtomicAdd(&m.outstanding, 1);
    return r;
}

void ReleaseLocked(GcConnRecord* r) {
    ASSERT(r->refs > 0);
    if (--r->refs) return;
    Manager& m = M();
    if (m.pending == r) m.pending = nullptr;
    HashRemove(Table(), r);
    r->~GcConnRecord();
    MemFree(r);
    AtomicAdd(&m.outstanding, -1);
}

void ReleaseSocketRef(GcConnRecord* r) {
    if (!r->socketRef) return;
    r->socketRef = false;
    ReleaseLocked(r);
}

}  // namespace

void GcAuthWriteOpening(u8 (&opening)[GC_AUTH_OPENING_BYTES]) {
    opening[0] = 0;
    opening[1] = 4;
    LeWrite16(opening + 2, 12);
    LeWrite32(opening + 4, AppGetBuildId());
    LeWrite32(opening + 8, 1);
    LeWrite32(opening + 12, 4);
}

namespace {

// Starts (or restarts) the socket of a record. A connect that fails at once reports through the
// callback as any other failure.
void ConnectRecord(GcConnRecord* r) {
    ExeIoSocketConnect(&r->pendingSocketId, &r->address, GcSocketEvent, r->key, r->opening.Data(),
                       r->opening.Count(), GC_CONN_BUFFER_BYTES, GC_CONN_BUFFER_BYTES);
}

void ConnectNextLocked() {
    Manager& m = M();
    if (m.pending || m.results.Count() == 0) return;
    u8 opening[GC_AUTH_OPENING_BYTES];
    GcAuthWriteOpening(opening);
    const ExeAddr* address = nullptr;
    if (!m.fixed && !IsZeroAddress(m.remembered)) {
        for (const ExeAddr& a : m.results)
            if (std::memcmp(&a, &m.remembered, sizeof a) == 0) address = &a;
    }
    if (!address) address = &m.results[RandomPmNext(&m.random) % m.results.Count()];
    GcConnRecord* r = NewRecord(GC_PROTOCOL_AUTH, GC_AUTH_RETRIES, *address, opening, sizeof opening);
    m.pending = r;
    ConnectRecord(r);
}

// The domain and top-level labels of the server names come from the settings.
void ApplyNameLabels() {
    static char domain[64];
    static char16_t topLevel[64];
    const char* d = SettingGet("server.domain");
    const char* t = SettingGet("server.toplevel");
    if (!*d || !*t) {
        DnsNameSetLabels(nullptr, nullptr);
        return;
    }
    std::strncpy(domain, d, sizeof domain - 1);
    domain[sizeof domain - 1] = 0;
    u32 i = 0;
    for (; t[i] && i + 1 < 64; ++i) topLevel[i] = static_cast<unsigned char>(t[i]);
    topLevel[i] = 0;
    DnsNameSetLabels(domain, topLevel);
}

void StartLookupLocked(u32 set) {
    Manager& m = M();
    ASSERT(set == GC_SERVER_SET_DEFAULT);
    if (m.lookupsInFlight & (1u << set)) return;
    m.lookupsInFlight |= 1u << set;
    ApplyNameLabels();
    char16_t host[GC_HOST_NAME_UNITS];
    DnsNameBuild(0, u"Auth", 1, 1, GC_HOST_NAME_UNITS, host,
                 ParamGetFlag(PARAM_FQDN) ? u32(DNS_NAME_FULLY_QUALIFIED) : 0u);
    AtomicAdd(&m.outstanding, 1);
    m.lookupsStarted.fetch_add(1);
    u32 id = 0;
    ExeAddrLookup(&id, GcLookupDone, host, m.port, set);
}

void CloseRecordLocked(GcConnRecord* r) {
    // A record closed on purpose must not come back through a retry or a connect that was
    // already under way.
    r->retries = 0;
    r->closing = true;
    if (r->socket) {
        ExeIoSocketClose(r->socket, true);
    } else if (r->pendingSocketId) {
        ExeIoSocketAbort(GcSocketEvent, r->pendingSocketId);
    }
}

template <class F>
void ForEachRecord(F f) {
    HashTable* t = Table();
    for (void* e = HashFirst(t); e;) {
        void* next = HashNext(t, e);
        f(static_cast<GcConnRecord*>(e));
        e = next;
    }
}

void PostLocked(u32 key, u32 type, const void* data, u32 size) {
    Manager& m = M();
    if (m.task) EvtPostEvent(m.task, key, type, data, size);
}

// An attempt that ends without a connection: event 4 (with a session task), the socket's reference
// released, the remembered address forgotten.
void FailLocked(GcConnRecord* r) {
    u32 protocol = static_cast<u32>(r->protocol);
    PostLocked(0, GC_EVENT_CONNECT_FAILED, &protocol, 4);
    ReleaseSocketRef(r);
    M().remembered = ExeAddr{};
}

}  // namespace

// ---- Operations -----------------------------------------------------------------------------------

void GcConnStart(EvtTask* task, u32 port) {
    OsCritSectHold hold(Lock());
    Manager& m = M();
    m.task = task;
    m.port = port;
    u32 seed = 0;
    CryptRandomU32(&seed);
    RandomPmSeed(&m.random, seed);
    m.currentSet = GC_SERVER_SET_KEEP;
}

void GcConnSetFixedAddress(const ExeAddr* address) {
    ASSERT(address);
    OsCritSectHold hold(Lock());
    Manager& m = M();
    m.results.Clear();
    m.results.Push(*address);
    m.fixed = true;
}

bool GcConnHasFixedAddress() {
    OsCritSectHold hold(Lock());
    return M().fixed;
}

bool GcAuthConnect(u32 serverSet, const u8* remembered24) {
    // A connection that is current or still waiting for its greeting already serves the requests;
    // another attempt would only be refused once it connects. Asked before taking the lock.
    const bool served = GcAuthGetCurrent(nullptr) || GcAuthWaitingCount() != 0;
    OsCritSectHold hold(Lock());
    Manager& m = M();
    bool changed = false;
    if (serverSet != m.currentSet && serverSet != GC_SERVER_SET_KEEP) {
        changed = true;
        m.currentSet = serverSet;
        m.pending = nullptr;
        ForEachRecord([](GcConnRecord* r) {
            if (r->protocol == GC_PROTOCOL_AUTH) CloseRecordLocked(r);
        });
        if (!m.fixed) m.results.Clear();
    }
    if (!m.fixed) {
        if (remembered24)
            ExeAddrRead(&m.remembered, remembered24);
        else
            m.remembered = ExeAddr{};
    }
    if (served && !changed) return false;
    if (m.results.Count())
        ConnectNextLocked();
    else
        StartLookupLocked(m.currentSet);
    return changed;
}

void GcGameConnect(const ExeAddr* address, const void* opening, u32 length) {
    ASSERT(address);
    OsCritSectHold hold(Lock());
    ExeAddr a = *address;
    ExeAddrSetPort(&a, M().port);
    GcConnRecord* r = NewRecord(GC_PROTOCOL_GAME, GC_GAME_RETRIES, a, opening, length);
    ConnectRecord(r);
}

void GcConnCloseProtocol(i32 protocol) {
    OsCritSectHold hold(Lock());
    ForEachRecord([protocol](GcConnRecord* r) {
        if (r->protocol == protocol) CloseRecordLocked(r);
    });
}

i32 GcConnStatus() {
    OsCritSectHold hold(Lock());
    Manager& m = M();
    if (m.lookupsInFlight || m.pending) return -1;
    return m.results.Count() ? GC_RESULT_NO_CONNECTION : GC_RESULT_NO_SERVER;
}

void GcConnOpened(GcConnRecord* record) {
    OsCritSectHold hold(Lock());
    if (M().pending == record) M().pending = nullptr;
}

void GcConnRecordRelease(GcConnRecord* record) {
    ASSERT(record);
    OsCritSectHold hold(Lock());
    // The registry freed the socket just before.
    record->socket = nullptr;
    ReleaseLocked(record);
}

void GcConnStop() {
    GcRegistryCloseSockets();
    {
        // Forgetting the task first keeps the aborts below from retrying or posting.
        OsCritSectHold hold(Lock());
        M().task = nullptr;
    }
    ExeIoSocketAbort(GcSocketEvent, 0);
    ExeAddrCancelLookup(GcLookupDone, 0);
    OsCritSectHold hold(Lock());
    ForEachRecord([](GcConnRecord* r) {
        // A connected socket's close report may never come once the registry frees the socket,
        // so its reference is dropped here.
        if (r->socket) {
            ExeIoSocketClose(r->socket, false);
            ReleaseSocketRef(r);
        } else if (r->pendingSocketId) {
            ExeIoSocketAbort(GcSocketEvent, r->pendingSocketId);
        }
    });
    M().pending = nullptr;
}

void GcConnWaitDrained() {
    // Bounded: a record whose event 5 never reached the registry would otherwise hold shut-down.
    for (u32 waited = 0; GcConnOutstandingForTest() != 0; waited += 10) {
        if (waited >= 5000) {
            LogPrintA(2, "Session shut-down: %u connection records still outstanding", GcConnOutstandingForTest());
            break;
        }
        ExeIoSleep(10);
    }
}

// ---- Callbacks ------------------------------------------------------------------------------------

u32 GcSocketEvent(ExeIoSocket* socket, u32 type, void* record, u32* user) {
    OsCritSectHold hold(Lock());
    Manager& m = M();
    u32 key = user ? *user : 0;
    if (type == EXE_SOCKET_FAILED && record) key = static_cast<ExeIoSocketControl*>(record)->user;
    GcConnRecord* r = FindRecord(key);
    switch (type) {
        case EXE_SOCKET_FAILED: {
            if (!r) return 0;
            r->pendingSocketId = 0;
            if (m.pending == r) m.pending = nullptr;
            if (m.task) {
                if (r->retries) {
                    --r->retries;
                    LogPrintA(2, "Retrying %s server connection", r->protocol == GC_PROTOCOL_AUTH ? "auth" : "game");
                    if (r->protocol == GC_PROTOCOL_AUTH) m.pending = r;
                    ConnectRecord(r);
                    return 0;
                }
            }
            FailLocked(r);
            return 0;
        }
        case EXE_SOCKET_CONNECTED: {
            if (!r || !m.task) return 0;
            if (r->closing) {
                // Closed while its connect was under way: it ends as an aborted attempt does.
                r->pendingSocketId = 0;
                if (m.pending == r) m.pending = nullptr;
                FailLocked(r);
                return 0;
            }
            r->socket = socket;
            r->pendingSocketId = 0;
            // Still pending until the registry has handed it on (GcConnOpened).
            GcConnectedRecord c{};
            c.socket = socket;
            c.record = r;
            ExeAddrWrite(&r->address, c.address);
            c.protocol = static_cast<u32>(r->protocol);
            c.key = r->key;
            CryptRandomBytes(sizeof c.random, c.random);
            ++r->refs;  // the server record's, taken before the task can see the event
            if (!EvtPostEvent(m.task, 0, GC_EVENT_CONNECTED, &c, sizeof c)) {
                --r->refs;
                if (m.pending == r) m.pending = nullptr;
                return 0;
            }
            return 1;
        }
        case EXE_SOCKET_CLOSED: {
            if (!r) return 0;
            if (m.pending == r) m.pending = nullptr;
            PostLocked(r->key, GC_EVENT_CLOSED, nullptr, 0);
            ReleaseSocketRef(r);
            return 0;
        }
        case EXE_SOCKET_DATA: {
            auto* d = static_cast<ExeIoSocketData*>(record);
            d->consumed = d->count;
            if (!r || !m.task) return 0;
            return EvtPostEvent(m.task, r->key, GC_EVENT_DATA, d->bytes, d->count) ? 1 : 0;
        }
        default:
            return 0;
    }
}

void GcLookupDone(uptr user, const char16_t* host, u32 count, const ExeAddr* addrs) {
    OsCritSectHold hold(Lock());
    Manager& m = M();
    u32 set = static_cast<u32>(user);
    m.lookupsInFlight &= ~(1u << set);
    if (set == m.currentSet && m.task) {
        if (!m.fixed) {
            m.results.Clear();
            if (count && addrs) m.results.Append(addrs, count);
        }
        ConnectNextLocked();
        PostLocked(0, GC_EVENT_LOOKUP_DONE, nullptr, 0);
    }
    AtomicAdd(&m.outstanding, -1);
}

// ---- Test hooks -----------------------------------------------------------------------------------

void GcConnSetNextKeyForTest(u32 value) {
    OsCritSectHold hold(Lock());
    M().nextKey = value;
}
u32 GcConnRecordCountForTest() {
    OsCritSectHold hold(Lock());
    return HashCount(Table());
}
u32 GcConnResultCountForTest() {
    OsCritSectHold hold(Lock());
    return M().results.Count();
}
bool GcConnGetResultForTest(u32 index, ExeAddr* out) {
    OsCritSectHold hold(Lock());
    if (index >= M().results.Count()) return false;
    *out = M().results[index];
    return true;
}
u32 GcConnLookupsStartedForTest() {
    return M().lookupsStarted.load();
}
bool GcConnGetRememberedForTest(ExeAddr* out) {
    OsCritSectHold hold(Lock());
    *out = M().remembered;
    return !IsZeroAddress(M().remembered);
}
u32 GcConnOutstandingForTest() {
    return __atomic_load_n(&M().outstanding, __ATOMIC_ACQUIRE);
}
void GcConnResetForTest() {
    OsCritSectHold hold(Lock());
    Manager& m = M();
    m.fixed = false;
    m.results.Clear();
    m.remembered = ExeAddr{};
    m.pending = nullptr;
    m.lookupsInFlight = 0;
    m.currentSet = GC_SERVER_SET_KEEP;
}
