// Server connections: the connection manager (socket side, one lock) finds the authentication
// server, opens TCP connections with a bounded number of retries and turns every socket notice into
// a group-30 event for the session task; the server registry (session task) keeps one record per
// connected socket and routes those events to the protocol callback of its protocol.
#pragma once
#include "Base/rtl/Types.h"

struct ExeAddr;
struct ExeIoSocket;
struct EvtDispatchState;
struct GcConnRecord;

inline constexpr u32 GC_DEFAULT_PORT = 6112;
inline constexpr u32 GC_SERVER_SET_DEFAULT = 0;
inline constexpr u32 GC_SERVER_SET_KEEP = 1;  // as an argument: keep the current set
inline constexpr u32 GC_AUTH_OPENING_BYTES = 16;
inline constexpr u32 GC_GAME_OPENING_BYTES = 64;
inline constexpr u32 GC_CONN_BUFFER_BYTES = 65535;  // send and receive buffer of every socket
inline constexpr u32 GC_AUTH_RETRIES = 1;
inline constexpr u32 GC_GAME_RETRIES = 2;
inline constexpr u32 GC_HOST_NAME_UNITS = 128;

// The first bytes the client sends to the authentication server: protocol, length, build id.
void GcAuthWriteOpening(u8 (&opening)[GC_AUTH_OPENING_BYTES]);

// Protocol callback types.
enum : u32 {
    GC_CALLBACK_FAILED = 0,     // no record existed; data null
    GC_CALLBACK_CONNECTED = 1,  // data: GcConnectedRecord; 0 refuses (the socket is closed)
    GC_CALLBACK_CLOSED = 2,
    GC_CALLBACK_RELEASED = 3,   // free the per-connection state (never the socket: the registry does)
    GC_CALLBACK_DATA = 4,       // length and bytes; 0 closes the socket
};

// The data of event 5. It carries pointers, so its size is the platform's.
struct GcConnectedRecord {
    ExeIoSocket* socket;
    GcConnRecord* record;
    u8 address[24];  // ExeAddr as stored
    u32 protocol;
    u32 key;
    u8 random[20];
};

// (type, socket, length, data, protocol slot) -> non-zero to accept. The slot is one word the
// protocol keeps per connection (its own record).
using GcProtocolProc = u32 (*)(u32 type, ExeIoSocket* socket, u32 length, const void* data, uptr* slot);
// 0 -> GcGameCallback, 3 -> GcAuthCallback; any other id is a failed check.
GcProtocolProc GcProtocolCallback(i32 protocol);
u32 GcAuthCallback(u32 type, ExeIoSocket* socket, u32 length, const void* data, uptr* slot);
u32 GcGameCallback(u32 type, ExeIoSocket* socket, u32 length, const void* data, uptr* slot);

// ---- Manager (every operation takes the manager lock) ----------------------------------------------
// The "authsrv" override: the results become exactly this address, never cleared, and the
// remembered address is not used. Called by start-up before the session layer starts.
void GcConnSetFixedAddress(const ExeAddr* address);
bool GcConnHasFixedAddress();
// Game connection: protocol 0, 2 retries, the address with the default port, the opening bytes.
void GcGameConnect(const ExeAddr* address, const void* opening, u32 length);
// The socket callback (socket thread) and the lookup callback (lookup thread).
u32 GcSocketEvent(ExeIoSocket* socket, u32 type, void* record, u32* user);
void GcLookupDone(uptr user, const char16_t* host, u32 count, const ExeAddr* addrs);
// Releases one reference of a connection record (the server record's).
void GcConnRecordRelease(GcConnRecord* record);
// The registry has handed the connected record to its protocol: the authentication attempt stops
// being pending (the protocol's own waiting state covers it from here). A connected attempt stays
// pending until then, so the status never reads "no connection" in between.
void GcConnOpened(GcConnRecord* record);

// ---- Registry (session task) -----------------------------------------------------------------------
// Closes the socket of the server record with this key (the close then comes back as events 6, 7).
void GcRegistryCloseSocket(u32 key);
void GcRegistryCloseSockets();

// ---- Test hooks --------------------------------------------------------------------------------------
void GcConnSetNextKeyForTest(u32 value);  // the next key tried is value + 1 (1 after 0xFFFFFFFF)
u32 GcConnRecordCountForTest();
u32 GcConnResultCountForTest();
bool GcConnGetResultForTest(u32 index, ExeAddr* out);  // false past the end
u32 GcConnLookupsStartedForTest();        // lookups started since process start
bool GcConnGetRememberedForTest(ExeAddr* out);  // false when none
u32 GcConnOutstandingForTest();
u32 GcRegistryCountForTest();
// Drops the fixed address and the results (tests only; the manager must be stopped).
void GcConnResetForTest();
