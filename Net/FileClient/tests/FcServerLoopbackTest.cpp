// The file servers' side over real sockets against the test file server on 127.0.0.1, the "File"
// names mapped to it by the host table: opening and hello, requests, files, cancels, bad input from
// the server, port switching and the port kept in the archive's profile.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Net/FileClient/FcSrvInternal.h"
#include "Net/FileClient/tests/FcTestClient.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/Platform/Net/OsNet.h"
#include "Os/tests/OsTestDir.h"

namespace {

// What the client reported through the upcalls. They write under the lock while the test polls, so
// the fixture's helpers read under it too; acceptFiles is atomic because the file upcall reads it
// after letting the lock go.
struct Seen {
    std::mutex lock;
    std::vector<std::pair<u32, u32>> changes;
    struct File {
        u32 dataId, crc, size;
        std::vector<u8> bytes;
    };
    std::vector<File> files;
    std::vector<u32> cancelAnswers;
    std::atomic<bool> acceptFiles{true};
};
// The upcalls are captureless lambdas without a context argument, so they reach the running
// fixture's record through this pointer. It has to stay set from before the client starts until
// after it has stopped.
Seen* g_seen = nullptr;

// Filled by position: a change of the current server, a file received, a cancel answered. A change
// to (0, 0) means that the current server was lost.
const FcSrvUpcalls UPCALLS = {
    [](u32 manifestId, u32 depTableId) {
        std::lock_guard<std::mutex> hold(g_seen->lock);
        g_seen->changes.emplace_back(manifestId, depTableId);
    },
    [](u32 dataId, u32 crc, u32 size, u32 transfer, void* buffer) {
        {
            // The bytes are copied before the buffer goes: this upcall owns the buffer and frees
            // it below, whether or not it then accepts the file.
            std::lock_guard<std::mutex> hold(g_seen->lock);
            const u8* b = static_cast<const u8*>(buffer);
            g_seen->files.push_back(Seen::File{dataId, crc, size, std::vector<u8>(b, b + transfer)});
        }
        MemFree(buffer);
        // False refuses the file, and the client answers that by ending the connection.
        return g_seen->acceptFiles.load();
    },
    [](u32 dataId) {
        std::lock_guard<std::mutex> hold(g_seen->lock);
        g_seen->cancelAnswers.push_back(dataId);
    },
};

// The platform's own calls, with the timer left to the test and a clock it moves.
std::atomic<u32> g_loopbackNow{5000000};
// Filled by position. The closing false leaves the timer to the test: time-driven work waits for
// FcSrvTimerTickForTest, and the clock installed beside this table decides how much time that tick
// sees.
const FcSrvNetOps MANUAL_TIMER = {
    [](u32* outId, ExeAddrLookupProc proc, const char16_t* host, u32 port, uptr user) {
        ExeAddrLookup(outId, proc, host, port, user);
    },
    ExeAddrCancelLookup,
    [](u32* outId, const ExeAddr* address, ExeIoSocketNotify notify, u32 user, const void* initial,
       u32 length, u32 sendBuffer, u32 receiveBuffer) {
        return ExeIoSocketConnect(outId, address, notify, user, initial, length, sendBuffer, receiveBuffer);
    },
    ExeIoSocketAbort,
    ExeIoSocketSend,
    ExeIoSocketClose,
    ExeIoSocketFree,
    ExeIoSleep,
    false,
};

// A port on 127.0.0.1 that refuses connections (bound, never listening).
class RefusingPort {
public:
    // Port 0 in the zeroed address lets the system pick a free port. The socket stays bound for
    // the object's whole life, which keeps the port taken, and because nothing listens on it a
    // connect is refused.
    RefusingPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // The system's choice has to be read back; it comes in network byte order.
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~RefusingPort() { ::close(m_fd); }
    u16 Port() const { return m_port; }

private:
    int m_fd = -1;
    u16 m_port = 0;
};

class FcServerLoopbackTest : public testing::Test {
protected:
    Seen m_seen;
    LocalFileServer m_server;

    void SetUp() override {
        // The record and the server's address must be in place before a test starts the client,
        // since upcalls can arrive from then on.
        g_seen = &m_seen;
        FcTestPointClientAt(m_server);
        FcSrvSetUpcallsForTest(&UPCALLS);
    }
    void TearDown() override {
        // Stopping comes first, while the upcalls and g_seen are still valid, because the client
        // may still report during the stop. The pointer is cleared last, after the test upcalls
        // are gone.
        FcSrvStop();
        FcSrvSetUpcallsForTest(nullptr);
        FcSrvSetNetOpsForTest(nullptr);
        FcSrvSetClockForTest(nullptr);
        FcTestRestoreClient();
        g_seen = nullptr;
    }

    bool Wait(const std::function<bool()>& condition, u32 ms = 5000) {
        return m_server.WaitFor(condition, ms);
    }
    size_t Changes() {
        std::lock_guard<std::mutex> hold(m_seen.lock);
        return m_seen.changes.size();
    }
    // With nothing recorded the answer is (~0, ~0), so that an empty list is not mistaken for (0,
    // 0), the report of a lost server.
    std::pair<u32, u32> LastChange() {
        std::lock_guard<std::mutex> hold(m_seen.lock);
        return m_seen.changes.empty() ? std::make_pair(~0u, ~0u) : m_seen.changes.back();
    }
    size_t Files() {
        std::lock_guard<std::mutex> hold(m_seen.lock);
        return m_seen.files.size();
    }
    // Started, connected and current.
    void StartCurrent() {
        // A failed ASSERT here leaves just this helper, not the test that called it.
        FcSrvStart(0);
        ASSERT_TRUE(Wait([&] { return FcSrvGetStatus() == FC_STATUS_CONNECTED; }));
        // The count must be exactly 1, so a test that starts the client more than once has to
        // clear the changes before each start.
        ASSERT_TRUE(Wait([&] { return Changes() == 1; }));
    }
};

TEST_F(FcServerLoopbackTest, OpensWithTheOpeningAndTakesTheHelloValues) {
    m_server.SetHello(0xABC01, 0xABC02);
    // The delay gives the latency a known lower bound: it covers the wait for the hello, so at
    // least 30 ms must show up below. Real sockets add an unknown amount, hence no exact value.
    m_server.SetHelloDelay(30);
    StartCurrent();
    EXPECT_EQ(m_server.Openings(), 1u);
    EXPECT_EQ(m_server.BadOpenings(), 0u);
    EXPECT_EQ(LastChange(), std::make_pair(0xABC01u, 0xABC02u));
    // The window is announced by a packet that follows the selection, so it may reach the server
    // after the change was reported here.
    ASSERT_TRUE(Wait([&] { return m_server.Windows().size() == 1; }));
    EXPECT_EQ(m_server.Windows()[0], 16384u);
    FcSrvServerView v{};
    // Server records are keyed by address in host order; 0x7F000001 is 127.0.0.1.
    ASSERT_TRUE(FcSrvGetServerForTest(0x7F000001, &v));
    EXPECT_GE(v.latency, 30u);
    EXPECT_EQ(FcSrvGetPort(), m_server.Port());
}

TEST_F(FcServerLoopbackTest, RequestedFilesArriveWholeAndAreAcknowledged) {
    std::vector<u8> big(100000), small(10);
    // The low byte of i * 7 repeats every 256 bytes. Mixing in i >> 9 changes the pattern from one
    // 512-byte block to the next, so blocks that were swapped, lost or repeated do not compare
    // equal.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<u8>((i * 7) ^ (i >> 9));
    for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<u8>(i + 1);
    m_server.AddContent(0x301, big.data(), static_cast<u32>(big.size()));
    m_server.AddContent(0x302, small.data(), static_cast<u32>(small.size()));
    m_server.SetChunkSize(32768);  // through the large-packet buffer, over several reads
    StartCurrent();
    FcSrvSetBusy(1);
    // The second word of an entry is its base; 0x222 must reach the server unchanged.
    const FcRequestEntry entries[2] = {{0x301, 0}, {0x302, 0x222}};
    FcSrvSendRequest(2, entries);
    ASSERT_TRUE(m_server.WaitRequests(2));
    EXPECT_EQ(m_server.Requests()[1].base, 0x222u);
    ASSERT_TRUE(Wait([&] { return Files() == 2; }));
    FcSrvSetBusy(0);
    // Built in the form the server sends, so the CRC and the transferred bytes can be compared
    // directly. The size in the upcall is the uncompressed one, while acknowledgements count the
    // transferred bytes.
    const LocalFile expected[2] = {LocalFileMake(0x301, big.data(), static_cast<u32>(big.size())),
                                    LocalFileMake(0x302, small.data(), static_cast<u32>(small.size()))};
    u32 transferred = 0;
    for (u32 i = 0; i < 2; ++i) {
        std::lock_guard<std::mutex> hold(m_seen.lock);
        EXPECT_EQ(m_seen.files[i].dataId, expected[i].dataId);
        EXPECT_EQ(m_seen.files[i].crc, expected[i].crc);
        EXPECT_EQ(m_seen.files[i].size, expected[i].uncompressedSize);
        EXPECT_EQ(m_seen.files[i].bytes, expected[i].bytes);
        transferred += static_cast<u32>(expected[i].bytes.size());
    }
    // Busy while the first arrived: acknowledged at the window; the rest is acknowledged with the
    // next request (of a file the server does not hold, so nothing more arrives).
    const FcRequestEntry unknown = {0x999, 0};
    FcSrvSendRequest(1, &unknown);
    ASSERT_TRUE(m_server.WaitRequests(3));
    // How the bytes are split over acknowledgement packets depends on how the reads fall, so the
    // sum is compared and not the single values.
    ASSERT_TRUE(Wait([&] {
        u32 sum = 0;
        for (u32 a : m_server.Acknowledged()) sum += a;
        return sum == transferred;
    }));
    u32 a = 0, b = 0, total = 0;
    FcSrvGetProgress(&a, &b, &total);
    EXPECT_GE(total, transferred);
}

TEST_F(FcServerLoopbackTest, ACancelIsAnswered) {
    // Without automatic serving the request stays queued at the server, so the cancel has
    // something to remove.
    m_server.SetAutoServe(false);
    StartCurrent();
    const FcRequestEntry e = {0x401, 0};
    FcSrvSendRequest(1, &e);
    ASSERT_TRUE(m_server.WaitRequests(1));
    FcSrvSendCancel();
    ASSERT_TRUE(Wait([&] {
        std::lock_guard<std::mutex> hold(m_seen.lock);
        return m_seen.cancelAnswers.size() == 1;
    }));
    EXPECT_EQ(m_server.CountOfType(15), 1u);
    EXPECT_EQ(m_server.Queued(), 0u);
}

// Each case makes the client close the connection and lose the server.
TEST_F(FcServerLoopbackTest, BadInputFromTheServerEndsTheConnection) {
    // Body of a file start packet: data id, uncompressed size, transfer size and a last word left
    // at zero.
    auto start = [](u32 dataId, u32 size, u32 transfer) {
        std::vector<u8> b(16);
        LeWrite32(b.data(), dataId);
        LeWrite32(b.data() + 4, size);
        LeWrite32(b.data() + 8, transfer);
        return b;
    };
    const struct {
        const char* name;
        std::function<void(LocalFileServer&)> send;
        bool refuseFile;
    } cases[] = {
        {"sequence jump", [](LocalFileServer& s) { s.SendPacket(9, nullptr, 0, 2); }, false},
        {"size 3",
         [](LocalFileServer& s) {
             // Written by hand because the size field has to lie: 3 is less than the 4-byte header
             // itself. The sequence is the expected one, so the size alone is wrong.
             const u8 p[4] = {s.EchoSequence(), 9, 3, 0};
             s.SendRaw(p, 4);
         },
         false},
        {"size 32773",
         [](LocalFileServer& s) {
             // The size is little-endian: 0x05 + 0x80 * 256 = 32773, one more than the largest
             // packet of 32772 bytes.
             const u8 p[4] = {s.EchoSequence(), 9, 0x05, 0x80};
             s.SendRaw(p, 4);
         },
         false},
        {"unknown type", [](LocalFileServer& s) { s.SendPacket(12, nullptr, 0); }, false},
        {"second file start",
         [&](LocalFileServer& s) {
             // The first file still lacks its ten bytes when the second start arrives.
             auto b = start(7, 10, 10);
             s.SendPacket(5, b.data(), 16);
             s.SendPacket(5, b.data(), 16);
         },
         false},
        {"transfer size 0",
         [&](LocalFileServer& s) {
             auto b = start(7, 10, 0);
             s.SendPacket(5, b.data(), 16);
         },
         false},
        {"empty data",
         [&](LocalFileServer& s) {
             auto b = start(7, 10, 10);
             s.SendPacket(5, b.data(), 16);
             s.SendPacket(6, nullptr, 0);
         },
         false},
        {"data past the size",
         [&](LocalFileServer& s) {
             // The start promises 4 transferred bytes and the data packet brings 5.
             auto b = start(7, 10, 4);
             s.SendPacket(5, b.data(), 16);
             const u8 d[5] = {1, 2, 3, 4, 5};
             s.SendPacket(6, d, 5);
         },
         false},
        {"a file nobody asked for",
         [&](LocalFileServer& s) {
             // The packets are well formed and the file completes with its second byte; the
             // connection ends because the upcall returns false.
             auto b = start(7, 2, 2);
             s.SendPacket(5, b.data(), 16);
             const u8 d[2] = {1, 2};
             s.SendPacket(6, d, 2);
         },
         true},
    };
    for (const auto& c : cases) {
        // StartCurrent waits for exactly one change, so those of the case before have to go first.
        m_seen.changes.clear();
        m_seen.acceptFiles = !c.refuseFile;
        StartCurrent();
        c.send(m_server);
        // A failed EXPECT lets the remaining cases run, and the name tells which one failed.
        EXPECT_TRUE(Wait([&] { return LastChange() == std::make_pair(0u, 0u); })) << c.name;
        EXPECT_TRUE(m_server.WaitClosed()) << c.name;
        FcSrvStop();
    }
}

TEST_F(FcServerLoopbackTest, AFailedPortGivesWayToTheOtherOne) {
    RefusingPort refusing;
    // The first port is the one tried first, the second is the one to switch to.
    FcSrvSetPortsForTest(refusing.Port(), m_server.Port());
    FcSrvSetNetOpsForTest(&MANUAL_TIMER);
    FcSrvSetClockForTest([] { return g_loopbackNow.load(); });
    FcSrvStart(0);
    // The first attempt is refused; the record waits 10 s before trying the other port.
    ASSERT_TRUE(Wait([&] {
        // The flag together with the cleared handle shows that the refusal was reported and no
        // attempt is under way, so the clock may move.
        FcSrvServerView v{};
        return FcSrvGetServerForTest(0x7F000001, &v) && (v.flags & FC_SRV_FAILED) && !v.connectHandle;
    }));
    EXPECT_EQ(m_server.Connections(), 0u);
    g_loopbackNow += 10000;
    FcSrvTimerTickForTest();
    ASSERT_TRUE(Wait([&] { return FcSrvGetStatus() == FC_STATUS_CONNECTED; }));
    EXPECT_EQ(m_server.Openings(), 1u);
    EXPECT_EQ(FcSrvGetPort(), m_server.Port());
}

// The port comes from the profile in archive file 1 and goes back there 17 ticks after a change.
TEST_F(FcServerLoopbackTest, ThePortIsReadFromAndSavedToTheArchiveProfile) {
    OsTestFolder folder{"fcsrv"};
    std::string p = folder.path + "/data.dat";
    std::u16string path;
    // The path is handed over with backslashes as separators.
    for (char ch : p) path.push_back(ch == '/' ? u'\\' : char16_t(ch));
    u32 error = 0;
    ExeArchiveFile* archive = ExeFileOpenArchive(path.c_str(), EXE_FILE_WRITE, &error, nullptr);
    ASSERT_TRUE(archive) << error;
    RefusingPort refusing;
    // Writes the text as UTF-16 little-endian, two bytes per unit whatever the host's byte order,
    // to file 1 of the archive.
    auto writeProfile = [&](const std::u16string& text) {
        std::vector<u8> bytes(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) LeWrite16(bytes.data() + 2 * i, static_cast<u16>(text[i]));
        u32 marker = 0;
        ExeFileStreamWrite(archive, 1, 0, bytes.data(), static_cast<u32>(bytes.size()), 0, &marker);
        ExeFileStreamClose(archive, 1, 0, &marker);
    };
    // Returns empty text when the stream cannot be opened. An odd last byte would be left out,
    // since units are read in pairs of bytes.
    auto readProfile = [&] {
        u32 marker = 0;
        std::u16string text;
        if (!ExeFileStreamOpen(archive, 1, 0, EXE_STREAM_READ, &marker)) return text;
        u32 size = 0;
        const void* data = ExeFileStreamRead(archive, 1, 0, &size);
        for (u32 i = 0; i + 1 < size; i += 2) text.push_back(LeRead16(static_cast<const u8*>(data) + i));
        ExeFileStreamFree(data);
        ExeFileStreamClose(archive, 1, 0, &marker);
        return text;
    };
    // The profile names the refusing port: the first attempt goes there, the next to the server.
    const std::string port = std::to_string(refusing.Port());
    // The text starts with a byte order mark. The hex escape ends at the bracket, which is no hex
    // digit.
    writeProfile(u"\xFEFF[File]\r\nClientPort=" + std::u16string(port.begin(), port.end()) + u"\r\n");
    // 6112 is given as the first port so that the check after FcStart can tell the profile's port
    // from this one.
    FcSrvSetPortsForTest(6112, m_server.Port());
    FcSrvSetNetOpsForTest(&MANUAL_TIMER);
    FcSrvSetClockForTest([] { return g_loopbackNow.load(); });
    FcSetServerOpsForTest(nullptr);
    FcStart(archive, 0);
    EXPECT_EQ(FcSrvGetPort(), refusing.Port());
    ASSERT_TRUE(Wait([&] {
        FcSrvServerView v{};
        return FcSrvGetServerForTest(0x7F000001, &v) && (v.flags & FC_SRV_FAILED) && !v.connectHandle;
    }));
    g_loopbackNow += 10000;
    FcSrvTimerTickForTest();
    ASSERT_TRUE(Wait([&] { return FcSrvGetStatus() == FC_STATUS_CONNECTED; }));
    EXPECT_EQ(FcSrvGetPort(), m_server.Port());
    // The countdown of 17 starts when the server on the other port is selected. After 16 ticks the
    // old port must still be in the file; the tick after that writes the new one.
    for (u32 i = 0; i < 16; ++i) FcSrvTimerTickForTest();
    EXPECT_NE(readProfile().find(u"ClientPort=" + std::u16string(port.begin(), port.end())),
              std::u16string::npos);
    FcSrvTimerTickForTest();
    const std::string saved = std::to_string(m_server.Port());
    EXPECT_EQ(readProfile(),
              u"\xFEFF[File]\r\nClientPort=" + std::u16string(saved.begin(), saved.end()) + u"\r\n\r\n");
    // The client was given the archive at FcStart, so it is stopped before the archive is closed.
    FcStop();
    ExeFileCloseArchive(archive);
}

}  // namespace
