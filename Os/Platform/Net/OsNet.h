// Linux stand-in for the Windows Sockets calls the socket layer makes: non-blocking IPv4 TCP sockets
// whose failures carry Winsock error numbers, a readiness poller (epoll with an eventfd for posted
// work), and the host-name resolver with its override table.
#pragma once
#include "Base/rtl/Types.h"
#include "Os/Platform/PlatConfig.h"

// Winsock error numbers that the socket layer and its callers print or compare.
inline constexpr u32 OS_WSAEINTR = 10004;
inline constexpr u32 OS_WSAEBADF = 10009;
inline constexpr u32 OS_WSAEACCES = 10013;
inline constexpr u32 OS_WSAEFAULT = 10014;
inline constexpr u32 OS_WSAEINVAL = 10022;
inline constexpr u32 OS_WSAEMFILE = 10024;
inline constexpr u32 OS_WSAEWOULDBLOCK = 10035;
inline constexpr u32 OS_WSAEINPROGRESS = 10036;
inline constexpr u32 OS_WSAEALREADY = 10037;
inline constexpr u32 OS_WSAENOTSOCK = 10038;
inline constexpr u32 OS_WSAEMSGSIZE = 10040;
inline constexpr u32 OS_WSAEAFNOSUPPORT = 10047;
inline constexpr u32 OS_WSAEADDRINUSE = 10048;
inline constexpr u32 OS_WSAEADDRNOTAVAIL = 10049;
inline constexpr u32 OS_WSAENETDOWN = 10050;
inline constexpr u32 OS_WSAENETUNREACH = 10051;
inline constexpr u32 OS_WSAENETRESET = 10052;
inline constexpr u32 OS_WSAECONNABORTED = 10053;
inline constexpr u32 OS_WSAECONNRESET = 10054;
inline constexpr u32 OS_WSAENOBUFS = 10055;
inline constexpr u32 OS_WSAEISCONN = 10056;
inline constexpr u32 OS_WSAENOTCONN = 10057;
inline constexpr u32 OS_WSAESHUTDOWN = 10058;
inline constexpr u32 OS_WSAETIMEDOUT = 10060;
inline constexpr u32 OS_WSAECONNREFUSED = 10061;
inline constexpr u32 OS_WSAEHOSTDOWN = 10064;
inline constexpr u32 OS_WSAEHOSTUNREACH = 10065;
inline constexpr u32 OS_WSAHOST_NOT_FOUND = 11001;
inline constexpr u32 OS_WSATRY_AGAIN = 11002;
inline constexpr u32 OS_WSANO_RECOVERY = 11003;
inline constexpr u32 OS_WSANO_DATA = 11004;

// The Winsock number of an errno value (EINPROGRESS and EAGAIN give OS_WSAEWOULDBLOCK; unknown
// values give OS_WSAEINVAL).
u32 OsNetErrorFromErrno(int error);

// ---- Sockets (handle -1 = none) ---------------------------------------------------------------------
inline constexpr int OS_NET_INVALID = -1;

// A non-blocking, close-on-exec IPv4 TCP socket; OS_NET_INVALID with *error set on failure.
int OsNetSocketCreate(u32* error);
// Buffer sizes (0 leaves one unchanged). Returns 0 or the error of the first that failed.
u32 OsNetSetBufferSizes(int handle, u32 sendSize, u32 receiveSize);
u32 OsNetSetNoDelay(int handle, bool on);
// Starts a connect to the first 16 bytes of a socket address, given as family, port and address in
// network order. Returns 0, OS_WSAEWOULDBLOCK while in progress, or the error.
u32 OsNetConnect(int handle, u16 family, u16 portNet, u32 ipNet);
// Bytes sent or received (receive: 0 = the peer closed), or -1 with *error set (OS_WSAEWOULDBLOCK
// when the call would block). Never raises SIGPIPE.
i32 OsNetSend(int handle, const void* bytes, u32 length, u32* error);
i32 OsNetRecv(int handle, void* buffer, u32 length, u32* error);
void OsNetShutdown(int handle);  // both directions; errors ignored
void OsNetClose(int handle);
// The socket's pending error (SO_ERROR) as a Winsock number, 0 when none.
u32 OsNetGetSocketError(int handle);
// 0 when the socket has a peer, else the error (OS_WSAENOTCONN while a connect is pending).
u32 OsNetGetPeer(int handle, u32* ipNet, u16* portNet);

// ---- Poller: readiness of registered sockets, plus a wake signal for posted work -----------------------
struct OsNetPoller;
enum : u32 {
    OS_NET_READABLE = 1,  // data, or end of stream
    OS_NET_WRITABLE = 2,
    OS_NET_HANGUP = 4,  // error or hang-up
};
struct OsNetEvent {
    u64 key;     // as registered; OS_NET_WAKE_KEY for the wake signal
    u32 events;  // OS_NET_* bits
};
inline constexpr u64 OS_NET_WAKE_KEY = ~u64(0);

// Null with *error set when the system refuses.
OsNetPoller* OsNetPollerCreate(u32* error);
void OsNetPollerDestroy(OsNetPoller* poller);
// Edge-triggered: readable, writable and hang-up are each reported when they become true.
bool OsNetPollerAdd(OsNetPoller* poller, int handle, u64 key);
void OsNetPollerRemove(OsNetPoller* poller, int handle);
// Makes a waiting OsNetPollerWait return (with an event of OS_NET_WAKE_KEY). Any thread.
void OsNetPollerWake(OsNetPoller* poller);
// Waits for events (OS_NET_INFINITE: no time limit); returns how many were stored (0 on time-out).
inline constexpr u32 OS_NET_INFINITE = 0xFFFFFFFF;
u32 OsNetPollerWait(OsNetPoller* poller, OsNetEvent* events, u32 capacity, u32 timeoutMs);

// ---- Host-name resolution ----------------------------------------------------------------------------
// Resolves an 8-bit host name to IPv4 addresses (network order), at most `capacity`. Order: the
// override table (first matching pattern; every entry with that pattern contributes); then names
// ending in ".invalid" fail; then dotted-quad literals; names with characters outside letters,
// digits, '-', '.' and '_' fail; then the system resolver (IPv4 only). Blocks while the system
// resolver runs. Returns 0 and the count, or a Winsock error (OS_WSAHOST_NOT_FOUND, ...).
u32 OsNetResolve(const char* host, u32* ipsNet, u32 capacity, u32* count);
// True when OsNetResolve answers without the system resolver (override, ".invalid", literal, bad
// text): the caller may resolve it at once.
bool OsNetResolveIsImmediate(const char* host);

// The override table: QZ_HOSTS (PlatConfig) until a test replaces it. Patterns are matched without
// regard to case; "*" matches any run of characters.
void OsNetHostsSet(const PlatHostEntry* entries, u32 count);
void OsNetHostsReset();  // back to QZ_HOSTS
// Test-only: how many times the system resolver was asked since process start.
u32 OsNetGetSystemQueryCountForTest();
// Test-only: a stand-in for the system resolver (same contract as OsNetResolve's last step, called
// on the resolving thread); null restores the system's.
using OsNetSystemResolver = u32 (*)(const char* host, u32* ipsNet, u32 capacity, u32* count);
void OsNetSetSystemResolverForTest(OsNetSystemResolver resolver);
