// Sockets and host-name lookup: the 24-byte socket address, asynchronous lookups whose callbacks run
// on the "ExeLookup" thread, and the socket back-end behind the I/O table's socket slots, whose
// callbacks run on the "W9xSock" thread.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/ExeIo.h"
#include "Os/Platform/Net/OsNet.h"

// ---- Socket address --------------------------------------------------------------------------------
inline constexpr u16 EXE_ADDR_FAMILY_INET = 2;
inline constexpr u32 EXE_ADDR_BYTES = 24;

// The program's socket address. `port` and `ip` hold network byte order (their bytes in memory are
// big-endian); the rest stays zero.
struct ExeAddr {
    u16 family;  // 2
    u16 port;    // network byte order
    u32 ip;      // network byte order
    u8 zero[16];
};
static_assert(sizeof(ExeAddr) == EXE_ADDR_BYTES);

// Zeroes `out`, then reads a dotted IPv4 address optionally followed by ":port"; `defaultPort` holds
// without one. Returns 1, or 0 for an unparsable address or a port of 0 or above 65535 (out stays
// zeroed apart from what was parsed). Never a failed check for bad text.
u32 ExeAddrParse(ExeAddr* out, const char16_t* text, u32 defaultPort);
// Dotted IPv4 after leading blanks (space, 9-13): up to four decimal parts below 256, the first the
// most significant byte, missing parts 0; the end, ":" or a blank ends it. Returns the address in
// host order (a.b.c.d = a << 24 | ...), 0 on failure (the address 0 counts as failure). `end`
// (optional) receives the position after the address.
u32 ExeAddrParseIp(const char16_t* text, const char16_t** end);
// Form 0 "a.b.c.d", form 1 "a.b.c.d:port" into `capacity` units (cut to fit, always terminated).
// Returns the units written. A form above 1 or a null buffer is a failed check.
u32 ExeAddrFormat(const ExeAddr* addr, char16_t* buffer, u32 capacity, u32 form);
// Orders by the address field as stored (signed difference), then by the port field as stored.
int ExeAddrCompare(const ExeAddr* a, const ExeAddr* b);
bool ExeAddrSameIp(const ExeAddr* a, const ExeAddr* b);
u32 ExeAddrGetPort(const ExeAddr* addr);       // host order
void ExeAddrSetPort(ExeAddr* addr, u32 port);  // host order; above 65535 is a failed check
// A zeroed IPv4 address from host-order parts.
void ExeAddrMake(ExeAddr* out, u32 ipHostOrder, u32 port);
// The 24-byte record as it appears in messages: u16 family little-endian, the port's two bytes and
// the address's four bytes in network order, 16 zero bytes. Reading never fails (zero bytes are
// not checked; the family is kept as read).
void ExeAddrRead(ExeAddr* out, const u8* bytes);
void ExeAddrWrite(const ExeAddr* addr, u8* bytes);

// ---- Host-name lookup ------------------------------------------------------------------------------
inline constexpr u32 EXE_LOOKUP_HOST_CHARS = 128;  // host text kept, with terminator
inline constexpr u32 EXE_LOOKUP_MAX_ADDRS = 32;    // addresses delivered at most

// Runs on the "ExeLookup" thread, once per lookup: the host name (without ":port") and the
// addresses found, all with the lookup's port; count 0 and null addresses on failure or cancel.
using ExeAddrLookupProc = void (*)(uptr user, const char16_t* host, u32 count, const ExeAddr* addrs);

// Starts a lookup of `host` ("name" or "name:port"; a non-zero port there replaces `defaultPort`).
// Writes the lookup's id (odd: 3, 5, 7, ...) to `outId` before anything can be delivered. A null
// callback or host is a failed check; bad host text is delivered as a failed lookup.
void ExeAddrLookup(u32* outId, ExeAddrLookupProc proc, const char16_t* host, u32 defaultPort, uptr user);
// Cancels the pending lookups of `proc` (all of them with id 0, else the one with that id): each is
// delivered once, at once, as failed. An even non-zero id is a failed check.
void ExeAddrCancelLookup(ExeAddrLookupProc proc, u32 id);
// Ends the lookup thread (pending lookups are delivered as failed), waiting at most `timeoutMs`.
// A later lookup starts it again.
void ExeAddrLookupStop(u32 timeoutMs);

// ---- Sockets ---------------------------------------------------------------------------------------
// Notification types (ExeIoSocketNotify).
enum : u32 {
    EXE_SOCKET_FAILED = 0,     // record: ExeIoSocketControl; socket null; result unused
    EXE_SOCKET_CONNECTED = 1,  // record: ExeIoSocketControl; result 0 refuses (shut down, reported closed)
    EXE_SOCKET_CLOSED = 2,     // record null; reported once; result unused
    EXE_SOCKET_DATA = 4,       // record: ExeIoSocketData; result 0 shuts down without a close report
};

inline constexpr u32 EXE_SOCKET_READ_BUFFER = 2920;

// A control record; the connect record (type 0) is what types 0 and 1 receive. `user` comes first,
// so the record's address is the address of the connect's user value.
struct ExeIoSocketControl {
    u32 user;
    u32 type;  // 0 connect, 1 send notice
    u32 value;
    const void* data;
    u32 length;
    ExeIoSocketControl* next;
};

// What type 4 receives: every byte kept in the read buffer; the callback stores how many it consumed
// (at most `count`; more is a failed check). Consuming nothing of a full buffer ends the connection.
struct ExeIoSocketData {
    u32 reserved0;
    u32 reserved1;
    const u8* bytes;
    u32 count;
    u32 consumed;
};

// Fills the I/O table's socket slots with this back-end and hands the socket and lookup threads to
// the process-exit shut-down. Idempotent; the start-up list calls it once before any connect.
void W9xSocketRegister();

// The back-end operations (the table's slots 18-24 and 26 call these).
// Connect: returns 0 or the Winsock number of the system's connect (normally OS_WSAEWOULDBLOCK);
// the outcome is reported as type 0 or 1. Initial bytes go out once connected. Buffer sizes of 0
// keep the system's.
u32 W9xSocketConnect(u32* outId, const ExeAddr* address, ExeIoSocketNotify notify, u32 user,
                     const void* initial, u32 length, u32 sendBuffer, u32 receiveBuffer, uptr unused1,
                     uptr unused2, uptr unused3);
// Posts a connect completion for socket `socketId` of `notify` (0: every socket of `notify`); it
// only affects sockets that have not connected yet (reported failed or connected, as they are).
void W9xSocketAbort(ExeIoSocketNotify notify, u32 socketId);
// 0 when the socket was reported closed; otherwise 1 (bytes that cannot go out now are kept).
u32 W9xSocketSend(ExeIoSocket* socket, const void* bytes, u32 length);
// Not used by this back-end: a failed check.
u32 W9xSocketSendNotice(ExeIoSocket* socket, const void* bytes, u32 length, u32 user);
// Shuts down both directions; with notify the close is reported (type 2) on the socket thread.
void W9xSocketClose(ExeIoSocket* socket, bool notify);
// Unregisters and frees the socket (its system handle is closed once no notification runs on it).
void W9xSocketFree(ExeIoSocket* socket);
// Not supported by this back-end: a failed check "SocketSetNotifyProc".
void W9xSocketSetNotifyProc(ExeIoSocket* socket, ExeIoSocketNotify notify);
// TCP_NODELAY = !value.
void W9xSocketSetNoDelay(ExeIoSocket* socket, u32 value);
// Ends the socket thread (process exit); a later connect starts it again.
void W9xSocketStop(u32 timeoutMs);

// The socket's id (as written by connect).
u32 W9xSocketGetId(const ExeIoSocket* socket);
