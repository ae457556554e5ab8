// Download throughput of the file servers' protocol path (opening, requests, file start and data
// packets, acknowledgements) from the local file server, against a plain socket copy of the same
// bytes over 127.0.0.1; and the start-up set (the 4,710 small files of manifest list 0) as a first
// run asks for it.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Net/FileClient/FcSrvInternal.h"
#include "Net/FileClient/tests/FcTestClient.h"
#include "Text/ConstManifest.h"

namespace {

constexpr u32 FILE_BYTES = 8u << 20;
constexpr u32 DATA_ID = 0x4001;

std::atomic<u32> g_files{0};

const FcSrvUpcalls COUNTING = {
    [](u32, u32) {},
    [](u32, u32, u32, u32, void* buffer) {
        MemFree(buffer);
        g_files.fetch_add(1);
        return true;
    },
    [](u32) {},
};

std::vector<u8> Payload() {
    std::vector<u8> bytes(FILE_BYTES);
    u32 x = 0x12345678;
    for (u8& b : bytes) {
        x = x * 1664525 + 1013904223;
        b = static_cast<u8>(x >> 24);
    }
    return bytes;
}

void BM_FcProtocolDownload(benchmark::State& state) {
    const std::vector<u8> payload = Payload();
    LocalFileServer server;
    LocalFile file;  // sent as it is (the stored form)
    file.dataId = DATA_ID;
    file.uncompressedSize = FILE_BYTES;
    file.bytes = payload;
    server.AddFile(file);
    server.SetChunkSize(static_cast<u32>(state.range(0)));
    FcTestPointClientAt(server);
    FcSrvSetUpcallsForTest(&COUNTING);
    FcSrvStart(0);
    server.WaitFor([] { return FcSrvGetStatus() == FC_STATUS_CONNECTED; });
    const FcRequestEntry entry = {DATA_ID, 0};
    for (auto _ : state) {
        const u32 before = g_files.load();
        FcSrvSetBusy(1);
        FcSrvSendRequest(1, &entry);
        while (g_files.load() == before) std::this_thread::yield();
        FcSrvSetBusy(0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FILE_BYTES);
    FcSrvStop();
    FcSrvSetUpcallsForTest(nullptr);
    FcTestRestoreClient();
}
BENCHMARK(BM_FcProtocolDownload)->Arg(1456)->Arg(32768)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every file of manifest list 0 (a few hundred bytes each, as the start-up set's small files are),
// asked for in requests of `range(0)` entries (a request packet holds at most 16).
void BM_FcProtocolDownloadList0(benchmark::State& state) {
    u32 count = 0;
    ConstManifestGetList(0, &count);
    LocalFileServer server;
    std::vector<FcRequestEntry> entries;
    u64 bytes = 0;
    for (u32 i = 0; i < count; ++i) {
        std::vector<u8> content(200 + (i * 37) % 600);
        for (size_t k = 0; k < content.size(); ++k) content[k] = static_cast<u8>(i * 31 + k * 7);
        server.AddContent(0x10000000 + i, content.data(), static_cast<u32>(content.size()));
        entries.push_back({0x10000000 + i, 0});
        bytes += content.size();
    }
    FcTestPointClientAt(server);
    FcSrvSetUpcallsForTest(&COUNTING);
    FcSrvStart(0);
    server.WaitFor([] { return FcSrvGetStatus() == FC_STATUS_CONNECTED; });
    const u32 batch = static_cast<u32>(state.range(0));
    for (auto _ : state) {
        const u32 before = g_files.load();
        FcSrvSetBusy(1);
        for (u32 at = 0; at < count; at += batch) FcSrvSendRequest(std::min(batch, count - at), entries.data() + at);
        while (g_files.load() - before < count) std::this_thread::yield();
        FcSrvSetBusy(0);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    FcSrvStop();
    FcSrvSetUpcallsForTest(nullptr);
    FcTestRestoreClient();
}
BENCHMARK(BM_FcProtocolDownloadList0)->Arg(1)->Arg(FC_PACKET_ENTRIES)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSocketCopy(benchmark::State& state) {
    const std::vector<u8> payload = Payload();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (state.range(1)) {
        // The file client's socket buffers (65,535 bytes each way).
        int size = 65535;
        ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int peer = ::accept(listener, nullptr, nullptr);
    std::vector<u8> in(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::thread sender([&] {
            size_t at = 0;
            while (at < payload.size()) {
                const ssize_t n = ::send(peer, payload.data() + at, payload.size() - at, 0);
                if (n <= 0) break;
                at += static_cast<size_t>(n);
            }
        });
        size_t got = 0;
        while (got < payload.size()) {
            const ssize_t n = ::recv(client, in.data(), in.size(), 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        sender.join();
        benchmark::DoNotOptimize(in.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FILE_BYTES);
    ::close(peer);
    ::close(client);
    ::close(listener);
}
// Reads of 2,920 bytes into 65,535-byte socket buffers are what the client's socket layer does;
// 65,536-byte reads with the system's buffers show the best the system can do.
BENCHMARK(BM_PlainSocketCopy)->Args({2920, 1})->Args({65536, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
