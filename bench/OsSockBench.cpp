// Loopback throughput of the socket thread (a peer thread writes, the socket thread reads and hands
// the bytes to the notification), against a plain blocking copy between two loopback sockets.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Os/OsSock.h"

namespace {

// Each round moves 32 MiB, offered to send in pieces of up to 64 KiB, so at least 512 calls.
constexpr size_t TOTAL = 32u << 20;
constexpr size_t CHUNK = 64u << 10;

// The port is left at 0, so the system picks a free one on the loopback interface. It is read back
// with getsockname and returned in host byte order.
int Listen(u32* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd, 4);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *port = ntohs(sa.sin_port);
    return fd;
}

// send may take only part of a piece, so the count advances by what it returned. MSG_NOSIGNAL
// makes a closed connection an error return, where a SIGPIPE would end the process.
void WriteAll(int fd, size_t total) {
    std::vector<char> buf(CHUNK, 'q');
    for (size_t sent = 0; sent < total;) {
        ssize_t n = ::send(fd, buf.data(), std::min(CHUNK, total - sent), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// Shared by the socket thread, which writes it in Notify, and the benchmark's thread, which waits
// on it. The lock guards both received and socket, and the one condition variable serves the waits
// for either.
struct Receiver {
    std::mutex lock;
    std::condition_variable cv;
    size_t received = 0;
    ExeIoSocket* socket = nullptr;
};
Receiver g_rx;

u32 Notify(ExeIoSocket* socket, u32 type, void* record, u32*) {
    std::lock_guard<std::mutex> hold(g_rx.lock);
    if (type == EXE_SOCKET_CONNECTED) g_rx.socket = socket;
    if (type == EXE_SOCKET_DATA) {
        auto* d = static_cast<ExeIoSocketData*>(record);
        // Reports the whole piece as consumed, so the byte total below counts each byte once.
        d->consumed = d->count;
        g_rx.received += d->count;
    }
    g_rx.cv.notify_all();
    return 1;
}

void BM_SocketThreadReceive(benchmark::State& state) {
    W9xSocketRegister();
    u32 port;
    int listener = Listen(&port);
    ExeAddr addr;
    ExeAddrMake(&addr, 0x7F000001, port);
    u32 id;
    ExeIoSocketConnect(&id, &addr, Notify, 0, nullptr, 0, 65535, 65535);
    int peer = ::accept(listener, nullptr, nullptr);
    size_t expected = 0;
    for (auto _ : state) {
        // received is not cleared between rounds, so the target grows with it: 32 MiB, then 64,
        // then 96.
        expected += TOTAL;
        std::thread writer(WriteAll, peer, TOTAL);
        {
            std::unique_lock<std::mutex> hold(g_rx.lock);
            g_rx.cv.wait(hold, [&] { return g_rx.received >= expected; });
        }
        // The thread must be joined before it goes out of scope, since destroying a joinable
        // std::thread ends the program.
        writer.join();
    }
    state.SetBytesProcessed(static_cast<int64_t>(expected));
    ::close(peer);
    ::close(listener);
    {
        // The pointer comes from the connected notification on another thread, so it is waited for
        // before use. The braces release the lock before the socket is closed, because Notify
        // takes the same non-recursive mutex.
        std::unique_lock<std::mutex> hold(g_rx.lock);
        g_rx.cv.wait(hold, [] { return g_rx.socket != nullptr; });
    }
    ExeIoSocketClose(g_rx.socket, false);
    ExeIoSocketFree(g_rx.socket);
    // The library may call this function again with another iteration count, and expected then
    // starts from 0, so the shared state has to start over too.
    std::lock_guard<std::mutex> hold(g_rx.lock);
    g_rx.socket = nullptr;
    g_rx.received = 0;
}
// Wall time, since the sending and receiving happen on other threads and this thread's CPU time
// would miss them.
BENCHMARK(BM_SocketThreadReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainBlockingCopy(benchmark::State& state) {
    u32 port;
    int listener = Listen(&port);
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The same 65535 that is passed to ExeIoSocketConnect. It is set before connecting because TCP
    // settles its window scaling in the handshake.
    int size = 65535;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u16>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    int peer = ::accept(listener, nullptr, nullptr);
    std::vector<char> buf(EXE_SOCKET_READ_BUFFER);
    size_t total = 0;
    for (auto _ : state) {
        std::thread writer(WriteAll, peer, TOTAL);
        // recv returns whatever has arrived, so the loop adds up pieces until the round's 32 MiB
        // are in.
        for (size_t got = 0; got < TOTAL;) {
            ssize_t n = ::recv(client, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        writer.join();
        total += TOTAL;
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    ::close(peer);
    ::close(client);
    ::close(listener);
}
BENCHMARK(BM_PlainBlockingCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
