// The whole file client (requests, file servers, archive) against the test file server on
// 127.0.0.1, the "File" names mapped to it by the host table.

#include "Net/FileClient/tests/FcTestFixture.h"
#include "Net/FileClient/tests/FcTestClient.h"

namespace {

using namespace fctest;

class FcClientLoopbackTest : public FcFixture {
protected:
    LocalFileServer m_server;

    void SetUp() override {
        FcFixture::SetUp();
        // The base fixture installs the recording server side, so this has to come after its
        // SetUp. Address mapping and hello are in place before a test calls Start.
        FcSetServerOpsForTest(nullptr);  // the real server side
        FcTestPointClientAt(m_server);
        m_server.SetHello(MANIFEST, TABLE);
    }
    void TearDown() override {
        // The client is taken down before its host mapping is restored. m_server, as a member,
        // outlives both steps.
        FcFixture::TearDown();
        FcTestRestoreClient();
    }
    // The table lists files 0..count-1 without dependencies; the server holds it and the files.
    void Serve(u32 count) {
        // The leading zero is the table's header; each file then adds data id, name id and a
        // closing zero. Sizes grow by 37 bytes, from 1000 for file 0 to 2443 for file 39, so a
        // mixed-up file fails by length too.
        std::vector<u32> words{0};
        for (u32 i = 0; i < count; ++i) {
            words.insert(words.end(), {FcTestDataId(i), FcTestNameId(i), 0});
            const std::vector<u8> c = Content(FcTestDataId(i), 1000 + 37 * i);
            m_server.AddContent(FcTestDataId(i), c.data(), u32(c.size()));
        }
        const std::vector<u8> table = Words(words);
        m_server.AddContent(TABLE, table.data(), u32(table.size()));
    }
    u32 Request(u32 from, u32 count) {
        std::vector<u32> names;
        for (u32 i = from; i < from + count; ++i)
            names.push_back(FcTestNameId(i));
        return FcRequestFiles(names.data(), count, 0);
    }
    bool Wait(const std::function<bool()>& condition) { return m_server.WaitFor(condition, 10000); }
};

TEST_F(FcClientLoopbackTest, FortyFilesArriveInTheArchiveInPacketsOfAtMostSixteen) {
    Serve(40);
    Start();
    Request(0, 40);
    // Id 0 stands for no single batch; it reports DONE once none of the requests is left.
    ASSERT_TRUE(Wait([] { return FcGetRequestStatus(0) == FC_STATUS_DONE; }));
    for (u32 i = 0; i < 40; ++i) {
        EXPECT_EQ(GetStream(FcTestDataId(i), 0), Content(FcTestDataId(i), 1000 + 37 * i)) << i;
        u32 low = 0, high = 0;
        EXPECT_TRUE(ExeFileGetLinkRange(m_archive, FcTestDataId(i), &low, &high) && low == FcTestNameId(i) && high == FcTestDataId(i));
    }
    // The table alone, then two full packets, the rest once sixteen places were free.
    EXPECT_EQ(m_server.RequestPacketEntries(), (std::vector<u32>{1, 16, 16, 8}));
    FcProgress p{};
    EXPECT_EQ(FcGetProgress(&p), FC_STATUS_DONE);
    // The table was not in the archive, so it counts as a file: 40 and 1.
    EXPECT_EQ(p.filesRequested, 41u);
    EXPECT_EQ(p.filesDone, 41u);
    EXPECT_EQ(p.filesDoneNoTransfer, 0u);
    EXPECT_GT(p.totalBytes, 0u);  // packed bytes as they travelled
}

TEST_F(FcClientLoopbackTest, AnOldVersionTravelsAsADelta) {
    Serve(2);
    const std::vector<u8> oldContent = Content(0x40000, 5000);
    std::vector<u8> newContent = oldContent;
    for (u32 i = 0; i < 5000; i += 700)
        newContent[i] ^= 0x33;
    PutStream(0x40000, 0, oldContent);
    ASSERT_TRUE(ExeFileLink(m_archive, FcTestNameId(1), 0x40000));
    // Serve has already added file 1 with other content. This call replaces it and gives the
    // server the old bytes to build the delta from.
    m_server.AddContent(FcTestDataId(1), newContent.data(), u32(newContent.size()), oldContent.data(), u32(oldContent.size()));
    Start();
    Request(1, 1);
    ASSERT_TRUE(Wait([] { return FcGetRequestStatus(0) == FC_STATUS_DONE; }));
    EXPECT_EQ(GetStream(FcTestDataId(1), 0), newContent);
    const std::vector<LocalFileRequest> requests = m_server.Requests();
    // The first request is the table, the second the file with its old version as base.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].dataId, FcTestDataId(1));
    EXPECT_EQ(requests[1].base, 0x40000u);
}

TEST_F(FcClientLoopbackTest, CancellingTheLastBatchSendsTheCancelAndTheAnswerReleasesTheRest) {
    Serve(10);
    Start();
    Request(0, 1);  // the table and one file arrive first
    ASSERT_TRUE(Wait([] { return FcGetRequestStatus(0) == FC_STATUS_DONE; }));
    // With serving off the files stay outstanding, and with automatic cancel answers off the test
    // can look at the state between the cancel and its answer.
    m_server.SetAutoServe(false);
    m_server.SetAutoCancelAnswer(false);
    const u32 id = Request(0, 10);
    // The table and file 0 make two earlier requests. File 0 is already stored, so the batch of
    // ten adds nine, files 1 to 9.
    ASSERT_TRUE(m_server.WaitRequests(2 + 9));
    EXPECT_EQ(State().outstanding, 9u);
    FcCancelRequest(id);
    ASSERT_TRUE(Wait([&] { return m_server.CountOfType(15) == 1; }));
    // The list holds the nine files and the cancel marker, while outstanding counts files alone.
    EXPECT_EQ(State().outstandingListed, 10u);
    ASSERT_TRUE(m_server.SendCancelAnswer(FcTestDataId(3)));  // the 3rd outstanding
    // The answer names file 3. Files 4 to 9 and the marker are released, seven of the ten, and
    // files 1 to 3 stay because they are still expected.
    ASSERT_TRUE(Wait([&] { return State().outstandingListed == 3; }));
    EXPECT_EQ(State().outstanding, 3u);
}

}  // namespace
