/*
 * Wraps non-blocking IPv4 TCP sockets, an epoll-based poller and host name resolution, and turns
 * system errors into OS_WSA codes. A socket is created, added to a poller under a caller's key,
 * and then driven by the events OsNetPollerWait returns; another thread can end that wait through
 * an eventfd. Resolution tries the hosts table first, then fixed rules for reserved names and
 * dotted quads, and asks the system last. The hosts override sits behind a mutex, while the test
 * resolver and the query counter are atomics.
 */
#include "Os/Platform/Net/OsNet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"

u32 OsNetErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case EINTR:
            return OS_WSAEINTR;
        case EBADF:
            return OS_WSAEBADF;
        case EACCES:
        case EPERM:
            return OS_WSAEACCES;
        case EFAULT:
            return OS_WSAEFAULT;
        case EMFILE:
        case ENFILE:
            return OS_WSAEMFILE;
        // A non-blocking connect that is under way reports EINPROGRESS, so callers see the same
        // would-block code as for a send or receive that has to wait.
        case EINPROGRESS:
        case EAGAIN:
            return OS_WSAEWOULDBLOCK;
        case EALREADY:
            return OS_WSAEALREADY;
        case ENOTSOCK:
            return OS_WSAENOTSOCK;
        case EMSGSIZE:
            return OS_WSAEMSGSIZE;
        case EAFNOSUPPORT:
            return OS_WSAEAFNOSUPPORT;
        case EADDRINUSE:
            return OS_WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return OS_WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return OS_WSAENETDOWN;
        case ENETUNREACH:
            return OS_WSAENETUNREACH;
        case ENETRESET:
            return OS_WSAENETRESET;
        case ECONNABORTED:
            return OS_WSAECONNABORTED;
        case ECONNRESET:
        case EPIPE:
            return OS_WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return OS_WSAENOBUFS;
        case EISCONN:
            return OS_WSAEISCONN;
        case ENOTCONN:
            return OS_WSAENOTCONN;
        case ESHUTDOWN:
            return OS_WSAESHUTDOWN;
        case ETIMEDOUT:
            return OS_WSAETIMEDOUT;
        case ECONNREFUSED:
            return OS_WSAECONNREFUSED;
        case EHOSTDOWN:
            return OS_WSAEHOSTDOWN;
        case EHOSTUNREACH:
            return OS_WSAEHOSTUNREACH;
        // Unlisted errors still become a failure code, since 0 is kept for success.
        default:
            return OS_WSAEINVAL;
    }
}

// ---- Sockets -----------------------------------------------------------------------------------------

int OsNetSocketCreate(u32* error) {
    // Non-blocking from the start, so connect, send and receive return at once instead of stalling
    // the thread that serves the poller.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    *error = fd < 0 ? OsNetErrorFromErrno(errno) : 0;
    return fd < 0 ? OS_NET_INVALID : fd;
}

// A size of 0 leaves the system's default in place. The send size is set first, so it stays in
// force when setting the receive size fails.
u32 OsNetSetBufferSizes(int handle, u32 sendSize, u32 receiveSize) {
    // The system doubles what it is given; the sizes stay the caller's request all the same.
    if (sendSize) {
        int v = static_cast<int>(sendSize > 0x7FFFFFFF ? 0x7FFFFFFF : sendSize);
        if (::setsockopt(handle, SOL_SOCKET, SO_SNDBUF, &v, sizeof v) != 0) return OsNetErrorFromErrno(errno);
    }
    if (receiveSize) {
        int v = static_cast<int>(receiveSize > 0x7FFFFFFF ? 0x7FFFFFFF : receiveSize);
        if (::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &v, sizeof v) != 0) return OsNetErrorFromErrno(errno);
    }
    return 0;
}

u32 OsNetSetNoDelay(int handle, bool on) {
    int v = on ? 1 : 0;
    return ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0 ? 0 : OsNetErrorFromErrno(errno);
}

// Port and address are already in network byte order and are stored unconverted. On a non-blocking
// socket the usual answer is OS_WSAEWOULDBLOCK; the outcome is then read with OsNetGetSocketError
// once the socket turns writable.
u32 OsNetConnect(int handle, u16 family, u16 portNet, u32 ipNet) {
    sockaddr_in sa = {};
    sa.sin_family = family;
    sa.sin_port = portNet;
    sa.sin_addr.s_addr = ipNet;
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
    return OsNetErrorFromErrno(errno);
}

i32 OsNetSend(int handle, const void* bytes, u32 length, u32* error) {
    // The cap keeps the byte count within the i32 result. A send may also take fewer bytes than
    // asked, so the caller has to go on from the returned count.
    if (length > 0x7FFFFFFF) length = 0x7FFFFFFF;
    for (;;) {
        // Without MSG_NOSIGNAL, sending to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default; this way it comes back as EPIPE and is reported as a
        // reset.
        ssize_t n = ::send(handle, bytes, length, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<i32>(n);
        if (errno == EINTR) continue;
        *error = OsNetErrorFromErrno(errno);
        return -1;
    }
}

i32 OsNetRecv(int handle, void* buffer, u32 length, u32* error) {
    if (length > 0x7FFFFFFF) length = 0x7FFFFFFF;
    for (;;) {
        ssize_t n = ::recv(handle, buffer, length, 0);
        // Zero is passed on as a success: for a non-empty buffer it means the peer has finished
        // sending.
        if (n >= 0) return static_cast<i32>(n);
        if (errno == EINTR) continue;
        *error = OsNetErrorFromErrno(errno);
        return -1;
    }
}

// Ends both directions but keeps the descriptor, which OsNetClose must still release.
void OsNetShutdown(int handle) {
    ::shutdown(handle, SHUT_RDWR);
}

void OsNetClose(int handle) {
    if (handle >= 0) ::close(handle);
}

u32 OsNetGetSocketError(int handle) {
    int v = 0;
    socklen_t len = sizeof v;
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &v, &len) != 0) return OsNetErrorFromErrno(errno);
    // Reading SO_ERROR also clears it, so a pending error is reported once and the next call can
    // answer 0.
    return OsNetErrorFromErrno(v);
}

u32 OsNetGetPeer(int handle, u32* ipNet, u16* portNet) {
    sockaddr_in sa = {};
    socklen_t len = sizeof sa;
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return OsNetErrorFromErrno(errno);
    if (ipNet) *ipNet = sa.sin_addr.s_addr;
    if (portNet) *portNet = sa.sin_port;
    return 0;
}

// ---- Poller ------------------------------------------------------------------------------------------

struct OsNetPoller {
    int epoll;
    int wake;  // eventfd
};

OsNetPoller* OsNetPollerCreate(u32* error) {
    int ep = ::epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0) {
        *error = OsNetErrorFromErrno(errno);
        return nullptr;
    }
    int ev = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (ev < 0) {
        *error = OsNetErrorFromErrno(errno);
        ::close(ep);
        return nullptr;
    }
    epoll_event e = {};
    e.events = EPOLLIN;
    // This key tells the eventfd apart from the sockets when events come back.
    e.data.u64 = OS_NET_WAKE_KEY;
    if (::epoll_ctl(ep, EPOLL_CTL_ADD, ev, &e) != 0) {
        *error = OsNetErrorFromErrno(errno);
        ::close(ev);
        ::close(ep);
        return nullptr;
    }
    auto* p = static_cast<OsNetPoller*>(MEM_ALLOC(sizeof(OsNetPoller), 0));
    p->epoll = ep;
    p->wake = ev;
    *error = 0;
    return p;
}

void OsNetPollerDestroy(OsNetPoller* poller) {
    if (!poller) return;
    ::close(poller->wake);
    ::close(poller->epoll);
    MemFree(poller);
}

bool OsNetPollerAdd(OsNetPoller* poller, int handle, u64 key) {
    // A socket under the wake key would have its events mistaken for a wake-up.
    ASSERT(key != OS_NET_WAKE_KEY);
    epoll_event e = {};
    // Edge-triggered: an event comes when the state changes, not for as long as it lasts. The user
    // must read or write until OS_WSAEWOULDBLOCK, or bytes left behind may wait with no further
    // event to announce them.
    e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    e.data.u64 = key;
    return ::epoll_ctl(poller->epoll, EPOLL_CTL_ADD, handle, &e) == 0;
}

void OsNetPollerRemove(OsNetPoller* poller, int handle) {
    epoll_event e = {};
    ::epoll_ctl(poller->epoll, EPOLL_CTL_DEL, handle, &e);
}

void OsNetPollerWake(OsNetPoller* poller) {
    // An eventfd takes writes of exactly eight bytes and adds them to its counter, so several
    // wakes before one wait merge into a single event.
    u64 one = 1;
    // A full counter already wakes the waiter; nothing else can fail on a valid eventfd.
    [[maybe_unused]] ssize_t n = ::write(poller->wake, &one, sizeof one);
}

u32 OsNetPollerWait(OsNetPoller* poller, OsNetEvent* events, u32 capacity, u32 timeoutMs) {
    epoll_event raw[64];
    if (capacity > 64) capacity = 64;
    int timeout =
        timeoutMs == OS_NET_INFINITE ? -1 : static_cast<int>(timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs);
    int n;
    do {
        n = ::epoll_wait(poller->epoll, raw, static_cast<int>(capacity), timeout);
    } while (n < 0 && errno == EINTR);
    // A timeout and a failed wait both look like "no events" to the caller.
    if (n <= 0) return 0;
    for (int i = 0; i < n; ++i) {
        u32 bits = 0;
        // A peer that stops sending counts as readable, so the user's next receive runs into the
        // end of the stream.
        if (raw[i].events & (EPOLLIN | EPOLLRDHUP)) bits |= OS_NET_READABLE;
        if (raw[i].events & EPOLLOUT) bits |= OS_NET_WRITABLE;
        // epoll reports these two unasked, which is why OsNetPollerAdd does not list them.
        if (raw[i].events & (EPOLLERR | EPOLLHUP)) bits |= OS_NET_HANGUP;
        events[i].key = raw[i].data.u64;
        events[i].events = bits;
        // The read resets the counter. The eventfd is registered level-triggered, so an unread
        // counter would make every later wait return at once. The wake event itself still goes to
        // the caller under its key.
        if (raw[i].data.u64 == OS_NET_WAKE_KEY) {
            u64 count;
            [[maybe_unused]] ssize_t r = ::read(poller->wake, &count, sizeof count);
        }
    }
    return static_cast<u32>(n);
}

// ---- Resolution ------------------------------------------------------------------------------------

namespace {

struct HostsState {
    std::mutex lock;
    // Separate from the count, so that an installed empty table differs from no installed table.
    bool overridden = false;
    PlatHostEntry entries[PLAT_HOSTS_MAX];
    u32 count = 0;
};

HostsState& Hosts() {
    static HostsState s_hosts;
    return s_hosts;
}

std::atomic<u32> s_systemQueries{0};
std::atomic<OsNetSystemResolver> s_testResolver{nullptr};

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// "*" matches any run (also empty); everything else one character without regard to case. Patterns
// are at most 127 characters, so the backtracking stays small.
bool PatternMatch(const char* pattern, const char* text) {
    const char* starP = nullptr;
    const char* starT = nullptr;
    while (*text) {
        if (*pattern == '*') {
            starP = pattern++;
            starT = text;
        } else if (*pattern && LowerAscii(*pattern) == LowerAscii(*text)) {
            ++pattern;
            ++text;
        } else if (starP) {
            // On a mismatch the last star takes in one more character and matching resumes behind
            // it. For "*.b" against "a.b.b", the first ".b" uses up the pattern too early, and the
            // retries move on until the final ".b" fits.
            pattern = starP + 1;
            text = ++starT;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

bool PatternEqual(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    // Both strings must end together; a mere prefix is not equal.
    return *a == *b;
}

// Under the hosts lock: the table in force.
const PlatHostEntry* HostTable(HostsState& h, u32* count) {
    if (h.overridden) {
        *count = h.count;
        return h.entries;
    }
    const PlatConfig* c = PlatConfigGet();
    *count = c->hostCount;
    return c->hosts;
}

// The first entry that matches fixes the pattern, and later entries count only if they carry the
// same pattern, so a host with several addresses is written as repeated entries. With patterns
// "*.x", "a.x" and "*.X" in that order, host "a.x" gets the addresses of the first and third.
// Returns true for a match even if no address fitted.
bool OverrideLookup(const char* host, u32* ipsNet, u32 capacity, u32* count) {
    HostsState& h = Hosts();
    std::lock_guard<std::mutex> guard(h.lock);
    u32 n;
    const PlatHostEntry* table = HostTable(h, &n);
    const char* pattern = nullptr;
    *count = 0;
    for (u32 i = 0; i < n; ++i) {
        if (!pattern) {
            if (!PatternMatch(table[i].pattern, host)) continue;
            pattern = table[i].pattern;
        } else if (!PatternEqual(table[i].pattern, pattern)) {
            continue;
        }
        const u8* a = table[i].addr;
        // Bytes 1, 2, 3, 4 give 0x04030201, which a little-endian machine stores as 1, 2, 3, 4.
        u32 ip = static_cast<u32>(a[0]) | static_cast<u32>(a[1]) << 8 | static_cast<u32>(a[2]) << 16 |
                 static_cast<u32>(a[3]) << 24;  // bytes a.b.c.d in memory order = network order
        bool seen = false;
        for (u32 k = 0; k < *count; ++k) seen |= ipsNet[k] == ip;
        if (!seen && *count < capacity) ipsNet[(*count)++] = ip;
    }
    return pattern != nullptr;
}

bool EndsWithInvalid(const char* host) {
    static const char SUFFIX[] = ".invalid";
    size_t n = std::strlen(host);
    size_t s = sizeof SUFFIX - 1;
    // Skipping the dot catches the bare name "invalid". Since the suffix test includes the dot,
    // "notinvalid" is not caught.
    if (PatternEqual(host, SUFFIX + 1)) return true;
    return n >= s && PatternEqual(host + n - s, SUFFIX);
}

bool IsHostText(const char* host) {
    if (!*host) return false;
    bool allNumeric = true;
    for (const char* p = host; *p; ++p) {
        char c = *p;
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-' && c != '.' && c != '_') return false;
        if (letter || c == '-' || c == '_') allNumeric = false;
    }
    // Digits and dots that are not a dotted quad would be read by the system in surprising ways.
    return !allNumeric;
}

bool ParseQuad(const char* host, u32* ipNet) {
    in_addr a;
    // inet_pton takes only the full four-part form. A short form such as "127.1" fails here and is
    // then refused by IsHostText as all digits and dots.
    if (::inet_pton(AF_INET, host, &a) != 1) return false;
    *ipNet = a.s_addr;
    return true;
}

}  // namespace

// Repeats the checks OsNetResolve makes before it turns to the system. Keep the two in step, or a
// caller told that the answer is immediate could block in a system query.
bool OsNetResolveIsImmediate(const char* host) {
    u32 ip;
    u32 count;
    // Room for one address is enough, because only the match matters here.
    if (OverrideLookup(host, &ip, 1, &count)) return true;
    return EndsWithInvalid(host) || ParseQuad(host, &ip) || !IsHostText(host);
}

u32 OsNetResolve(const char* host, u32* ipsNet, u32 capacity, u32* count) {
    *count = 0;
    // A match in the hosts table is final: with no address to give, the answer is "no data" and
    // the system is not asked.
    if (OverrideLookup(host, ipsNet, capacity, count)) return *count ? 0 : OS_WSANO_DATA;
    if (EndsWithInvalid(host)) return OS_WSAHOST_NOT_FOUND;
    u32 ip;
    if (ParseQuad(host, &ip)) {
        // The all-zero address names no host to connect to, so it is answered as "no data".
        if (capacity == 0 || ip == 0) return OS_WSANO_DATA;
        ipsNet[0] = ip;
        *count = 1;
        return 0;
    }
    if (!IsHostText(host)) return OS_WSAHOST_NOT_FOUND;

    // Counted ahead of the test resolver, so queries it answers are included. Relaxed order will
    // do, as the counter guards no other data.
    s_systemQueries.fetch_add(1, std::memory_order_relaxed);
    if (OsNetSystemResolver test = s_testResolver.load(std::memory_order_acquire)) {
        u32 error = test(host, ipsNet, capacity, count);
        // A count beyond the capacity cannot be trusted to describe the array, so it is treated as
        // no result.
        if (error || *count > capacity) *count = 0;
        return error ? error : (*count ? 0 : OS_WSANO_DATA);
    }
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host, nullptr, &hints, &list);
    if (rc != 0) {
        switch (rc) {
            case EAI_AGAIN:
                return OS_WSATRY_AGAIN;
            case EAI_FAIL:
                return OS_WSANO_RECOVERY;
#ifdef EAI_NODATA
            case EAI_NODATA:
                return OS_WSANO_DATA;
#endif
            default:
                return OS_WSAHOST_NOT_FOUND;
        }
    }
    for (addrinfo* ai = list; ai && *count < capacity; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in)) continue;
        u32 v = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
        bool seen = false;
        for (u32 k = 0; k < *count; ++k) seen |= ipsNet[k] == v;
        // Repeated addresses are dropped and the first occurrence keeps its place, so the system's
        // order of preference survives.
        if (!seen) ipsNet[(*count)++] = v;
    }
    ::freeaddrinfo(list);
    return *count ? 0 : OS_WSANO_DATA;
}

void OsNetHostsSet(const PlatHostEntry* entries, u32 count) {
    ASSERT(count <= PLAT_HOSTS_MAX);
    ASSERT(entries || count == 0);
    HostsState& h = Hosts();
    std::lock_guard<std::mutex> guard(h.lock);
    // Set even for a count of 0, so an empty table switches off the configured hosts instead of
    // falling back to them.
    h.overridden = true;
    h.count = count;
    for (u32 i = 0; i < count; ++i) {
        h.entries[i] = entries[i];
        // Forces an end on the copied pattern, because the matching code reads up to the
        // terminator.
        h.entries[i].pattern[PLAT_HOST_PATTERN_SIZE - 1] = 0;
    }
}

void OsNetHostsReset() {
    HostsState& h = Hosts();
    std::lock_guard<std::mutex> guard(h.lock);
    // With the flag down, HostTable goes back to the configured hosts; the old entries may stay,
    // since they are no longer read.
    h.overridden = false;
    h.count = 0;
}

void OsNetSetSystemResolverForTest(OsNetSystemResolver resolver) {
    // Pairs with the acquire load in OsNetResolve, so whatever the test prepared before this call
    // is visible to the resolving thread. Null brings back the system's resolver.
    s_testResolver.store(resolver, std::memory_order_release);
}

u32 OsNetGetSystemQueryCountForTest() {
    return s_systemQueries.load(std::memory_order_relaxed);
}
