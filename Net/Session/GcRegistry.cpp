// The server registry: the session task's side of the connections. One record per connected socket,
// keyed by the connection key; events 4 to 9 of the manager reach the protocol callbacks from here.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Mem.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcConn.h"
#include "Net/Session/GcInternal.h"
#include "Net/Session/GcPortal.h"
#include "Os/Evt.h"
#include "Os/ExeIo.h"

namespace {

// Keeps one record per connected socket in a hash table and turns connection events into protocol
// callbacks. GcSessionEvent looks the record up by the event's key and calls its procedure with
// the socket and the protocol's slot. A connected event creates the record; a closed event only
// reports the end and posts a release event, and that one frees it. After each event it handles,
// the request queue is pumped.
struct ServerRecord {
    u32 key;  // first: the hash lookup compares it
    HashNode node;
    ExeIoSocket* socket;
    GcConnRecord* record;
    uptr slot;
    GcProtocolProc proc;
};

// Built on first use, so no start-up call is needed before a lookup.
HashTable* Table() {
    static HashTable table;
    static bool ready = false;
    if (!ready) {
        HashConstruct(&table);
        HashInitialize(&table, HASH_NODE_OFFSET(ServerRecord, node), 8);
        ready = true;
    }
    return &table;
}

ServerRecord* Find(u32 key) {
    return static_cast<ServerRecord*>(HashFindU32(Table(), key));
}

// The order matters: the protocol gets its release call while the socket and slot still exist,
// then the record leaves the table, and only then are the socket, the connection record and the
// memory given up.
void Free(ServerRecord* s) {
    s->proc(GC_CALLBACK_RELEASED, s->socket, 0, nullptr, &s->slot);
    HashRemove(Table(), s);
    if (s->socket) ExeIoSocketFree(s->socket);
    GcConnRecordRelease(s->record);
    s->~ServerRecord();
    MemFree(s);
}

void OnConnected(const GcConnectedRecord& c) {
    auto* s = new (MEM_ALLOC(sizeof(ServerRecord), 2)) ServerRecord();
    s->key = c.key;
    s->socket = c.socket;
    s->record = c.record;
    s->proc = GcProtocolCallback(static_cast<i32>(c.protocol));
    // Added before the callback, so a lookup by key already finds the connection while the
    // protocol handles it.
    HashAdd(Table(), s, HashWord(s->key));
    // A refusal closes the socket but leaves the record in the table; it goes with a release event
    // or GcRegistryDestroyAll.
    if (!s->proc(GC_CALLBACK_CONNECTED, s->socket, sizeof c, &c, &s->slot)) ExeIoSocketClose(s->socket, true);
    GcConnOpened(c.record);
}

}  // namespace

// Any value other than the game and authentication protocols fails the assertion.
GcProtocolProc GcProtocolCallback(i32 protocol) {
    if (protocol == GC_PROTOCOL_GAME) return GcGameCallback;
    ASSERT(protocol == GC_PROTOCOL_AUTH);
    return GcAuthCallback;
}

void GcSessionEvent(EvtDispatchState* state, const void* payload) {
    EvtAppHead head;
    std::memcpy(&head, payload, sizeof head);
    const u8* data = static_cast<const u8*>(payload) + sizeof head;
    switch (head.type) {
        case GC_EVENT_CONNECT_FAILED: {
            u32 protocol = 0;
            if (head.size < 4) break;
            std::memcpy(&protocol, data, 4);
            // A failed attempt has no record, so the callback gets a null socket and a temporary
            // slot that is gone afterwards.
            uptr slot = 0;
            GcProtocolCallback(static_cast<i32>(protocol))(GC_CALLBACK_FAILED, nullptr, 0, nullptr, &slot);
            break;
        }
        case GC_EVENT_CONNECTED: {
            GcConnectedRecord c;
            // An event of the wrong size is dropped but still counts as handled.
            if (head.size != sizeof c) break;
            std::memcpy(&c, data, sizeof c);
            OnConnected(c);
            break;
        }
        case GC_EVENT_CLOSED: {
            ServerRecord* s = Find(head.key);
            if (!s) break;
            s->proc(GC_CALLBACK_CLOSED, s->socket, 0, nullptr, &s->slot);
            // Freeing waits for this second event, so the record outlives the closed callback.
            EvtPostEvent(EvtGetCurrentTask(), head.key, GC_EVENT_RELEASE, nullptr, 0);
            break;
        }
        case GC_EVENT_RELEASE: {
            if (ServerRecord* s = Find(head.key)) Free(s);
            break;
        }
        case GC_EVENT_DATA: {
            ServerRecord* s = Find(head.key);
            if (!s) break;
            if (!s->proc(GC_CALLBACK_DATA, s->socket, head.size, data, &s->slot)) ExeIoSocketClose(s->socket, true);
            break;
        }
        // Needs no work of its own, but still leads to the pump below, which tries waiting
        // requests again.
        case GC_EVENT_LOOKUP_DONE:
            break;
        case GC_EVENT_PORTAL_HANDOVER:
            GcPortalHandover(data, head.size);
            break;
        default:
            return;  // not ours: left to the other handlers
    }
    *state->handled = 1;
    GcPumpRequests();
}

void GcRegistryCloseSocket(u32 key) {
    if (ServerRecord* s = Find(key)) ExeIoSocketClose(s->socket, true);
}

void GcRegistryCloseSockets() {
    HashTable* t = Table();
    // Only closes; no record is removed here, so stepping to the next entry stays valid.
    for (void* e = HashFirst(t); e; e = HashNext(t, e)) ExeIoSocketClose(static_cast<ServerRecord*>(e)->socket, true);
}

void GcRegistryDestroyAll() {
    HashTable* t = Table();
    // Starts again from the first entry each time, because Free removes the current one; the loop
    // ends when the table is empty.
    while (void* e = HashFirst(t)) {
        auto* s = static_cast<ServerRecord*>(e);
        ExeIoSocketClose(s->socket, false);
        Free(s);
    }
}

u32 GcRegistryCountForTest() {
    return HashCount(Table());
}
