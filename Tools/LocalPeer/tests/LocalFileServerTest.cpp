// The local file server serving a data archive: the hello names this build's program and the
// dependency table's data id, and each requested data id goes out as the client expects it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/File.h"
#include "Net/FileClient/FcApi.h"
#include "Os/ExeFile.h"
#include "Os/tests/OsTestDir.h"
#include "Text/ConstManifest.h"
#include "Tools/LocalPeer/LocalFileServer.h"

namespace {

constexpr u32 LFS_TABLE = 0x0FFF0001;
constexpr u32 LFS_DATA = 0x10000000;
constexpr u8 LFS_OPENING[21] = {1, 0, 0, 0, 0, 0xF1, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Writes an archive holding `files` (data id, content) and links name 4097 to `tableId` when given.
void LfsWriteArchive(const std::string& path, const std::vector<std::pair<u32, std::string>>& files,
                     u32 tableId) {
    // Opens the archive, writes each file under its data id and closes each handle before the next
    // file.
    HArchive arc = FileOpenArchive(OsTestProgPath(path).c_str(), FILE_READ | FILE_WRITE, nullptr, nullptr);
    ASSERT_NE(arc, nullptr);
    for (const auto& [id, content] : files) {
        HFile w = FileOpenArchiveId(arc, id, 0, FILE_WRITE, nullptr);
        ASSERT_NE(w, nullptr);
        FileWrite(w, content.data(), u32(content.size()));
        HandleClose(w);
    }
    // A tableId of zero leaves the name unlinked, which is how the refusal test gets an archive
    // without a dependency table.
    if (tableId) {
        EXPECT_TRUE(ExeFileLink(FileGetExeFile(arc).archive, FC_NAME_DEP_TABLE, tableId));
    }
    HandleClose(arc);
    // The archive may still be open after HandleClose returns, so this waits up to 5 s (5000 steps
    // of 1 ms) before the server opens the same path.
    for (int i = 0; i < 5000 && ExeFileGetOpenCount() != 0; ++i) usleep(1000);
}

// A bare file client: the opening, then packets.
struct LfsClient {
    int fd = -1;
    std::vector<u8> in;
    explicit LfsClient(u16 port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            (void)!send(fd, LFS_OPENING, sizeof LFS_OPENING, MSG_NOSIGNAL);
    }
    ~LfsClient() { close(fd); }
    void Request(u32 dataId) {
        // The packet type is in byte 1, the total length of 12 in bytes 2 and 3, and the data id
        // starts at byte 4. Next reads the same header from the server's packets.
        u8 p[12] = {0xF2, 3, 12, 0};
        LeWrite32(p + 4, dataId);
        (void)!send(fd, p, sizeof p, MSG_NOSIGNAL);
    }
    // The next packet's type and body; false after 5 s or a close.
    bool Next(u8* type, std::vector<u8>* body) {
        // 500 waits of 10 ms make up the 5 s limit.
        for (int i = 0; i < 500; ++i) {
            // The length includes the 4-byte header, so a packet of 32 bytes gives a body of 28.
            // TCP may deliver part of a packet or several at once, so nothing is taken until a
            // whole one is there.
            if (in.size() >= 4 && in.size() >= LeRead16(in.data() + 2)) {
                const u32 size = LeRead16(in.data() + 2);
                *type = in[1];
                body->assign(in.begin() + 4, in.begin() + size);
                // Bytes after this packet stay in the buffer for the next call.
                in.erase(in.begin(), in.begin() + size);
                return true;
            }
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            u8 buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            in.insert(in.end(), buffer, buffer + n);
        }
        return false;
    }
};

TEST(LocalFileServerArchive, HelloNamesTheBuildAndTheTableAndFilesGoOutByDataId) {
    OsTestFolder folder("lfs");
    const std::string path = folder.path + "/Content.dat";
    const std::string table = std::string(4, '\0') + "table words";
    const std::string content = "start-up file 0, served from the archive";
    LfsWriteArchive(path, {{LFS_TABLE, table}, {LFS_DATA, content}}, LFS_TABLE);

    LocalFileServer server;
    std::string error;
    ASSERT_TRUE(server.ServeArchive(path, &error)) << error;
    // The dependency table counts as a file, so one data file and the table give 2.
    EXPECT_EQ(server.ArchiveFileCount(), 2u);
    LfsClient client(server.Port());
    u8 type = 0;
    std::vector<u8> body;
    ASSERT_TRUE(client.Next(&type, &body));
    ASSERT_EQ(type, 2);
    ASSERT_EQ(body.size(), 28u);
    // Offsets into a body start after the 4-byte packet header.
    EXPECT_EQ(LeRead32(body.data() + 4), LFS_TABLE);
    EXPECT_EQ(LeRead32(body.data() + 8), CONST_MANIFEST_STAMP);
    EXPECT_EQ(LeRead32(body.data() + 24), CONST_MANIFEST_STAMP);

    client.Request(LFS_DATA);
    ASSERT_TRUE(client.Next(&type, &body));
    ASSERT_EQ(type, 5);
    EXPECT_EQ(LeRead32(body.data()), LFS_DATA);
    EXPECT_EQ(LeRead32(body.data() + 4), content.size());
    u8 id[4];
    LeWrite32(id, LFS_DATA);
    // The checksum runs over the content and then over the four bytes of the data id, so the same
    // content under another id has a different one.
    EXPECT_EQ(LeRead32(body.data() + 12),
              CrcCompute(CrcCompute(0, content.data(), u32(content.size())), id, 4));
    // Offset 4 held the plain size, while this is the number of bytes that will be sent, which
    // ends the loop below.
    const u32 transfer = LeRead32(body.data() + 8);
    const LocalFile expected = LocalFileMake(LFS_DATA, content.data(), u32(content.size()));
    std::vector<u8> data;
    // The data arrives in packets of type 6. Comparing whole vectors afterwards also catches a
    // server that sends too much.
    while (data.size() < transfer) {
        ASSERT_TRUE(client.Next(&type, &body));
        ASSERT_EQ(type, 6);
        data.insert(data.end(), body.begin(), body.end());
    }
    EXPECT_EQ(data, expected.bytes);
    // The server may update its counter after the client has read the last byte, so the test waits
    // instead of checking once.
    ASSERT_TRUE(server.WaitFor([&] { return server.DistinctFilesSent() == 1; }));
    // Asked again, the packed form is reused and counted once.
    client.Request(LFS_DATA);
    ASSERT_TRUE(server.WaitFor([&] { return server.FilesSent() == 2; }));
    EXPECT_EQ(server.DistinctFilesSent(), 1u);
}

TEST(LocalFileServerArchive, AnArchiveItCannotServeIsRefusedWithAReason) {
    OsTestFolder folder("lfs");
    struct Case {
        const char* what;
        bool write;
        u32 table;
        const char* reason;
    };
    // The first case writes no file at all, and the second writes a valid archive that lacks only
    // the table link. Each must fail with its own reason and leave no files counted.
    for (const Case c :
         {Case{"missing", false, 0, "cannot open"}, Case{"no table", true, 0, "no dependency table"}}) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.path + "/" + c.what + ".dat";
        if (c.write) LfsWriteArchive(path, {{LFS_DATA, "x"}}, c.table);
        LocalFileServer server;
        std::string error;
        EXPECT_FALSE(server.ServeArchive(path, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(server.ArchiveFileCount(), 0u);
    }
}

// Round 0 requests 0, 1 and 2 and keeps 1 and 2; round 1 requests 100, 101 and 102 and keeps 101
// and 102.
TEST(LocalFileServerRecords, ALimitKeepsTheNewestRequestsAndForgetsClosedConnections) {
    LocalFileServer server;
    server.SetRecordLimit(2);
    for (u32 round = 0; round < 2; ++round) {
        LfsClient client(server.Port());
        for (u32 i = 0; i < 3; ++i) client.Request(100 * round + i);
        // Waiting inside the round keeps the client open until its last request is recorded, as
        // its destructor closes the socket.
        ASSERT_TRUE(server.WaitFor([&] {
            return server.Connections() == round + 1 && server.Requests().size() == 2 &&
                   server.Requests().back().dataId == 100 * round + 2;
        }));
    }
    ASSERT_TRUE(server.WaitClosed());
    const std::vector<LocalFileRequest> kept = server.Requests();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].dataId, 101u);
    // Connections counts those ever accepted, so it stays at 2 after both have closed.
    EXPECT_EQ(server.Connections(), 2u);
}

}  // namespace
