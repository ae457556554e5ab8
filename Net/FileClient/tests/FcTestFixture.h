// Shared fixture of the request-layer and archive-side tests: a real archive in a temporary folder,
// a recording stand-in for the server side and helpers that make and deliver files.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Base/compress/CmpApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Net/FileClient/FcInternal.h"
#include "Net/FileClient/tests/FcTestClient.h"
#include "Os/Evt.h"
#include "Os/EvtInternal.h"
#include "Os/EvtQueue.h"
#include "Os/ExeFile.h"
#include "Os/ExeIo.h"
#include "Os/OsStr.h"
#include "Os/tests/OsTestDir.h"

namespace fctest {

// Both ids lie clear of the FcTestDataId range, which would reach 0x70001 only at i = 0x20001.
inline constexpr u32 MANIFEST = 0x70001;
inline constexpr u32 TABLE = 0x70002;

// What the client told the server side, written by kFakeOps and read by the tests. It is a global
// because the operations are lambdas without captures; the lock is held around access to packets.
struct FakeServer {
    std::mutex lock;
    std::vector<std::vector<FcRequestEntry>> packets;
    u32 busy = 0;
    u32 cancels = 0;
    u32 drops = 0;
    u32 mode = 0;
};
inline FakeServer g_server;

// The initializers are positional, so their order must follow the members of FcServerOps.
inline const FcServerOps kFakeOps = {
    [](u32) {},
    [] {},
    [] { return u32(FC_STATUS_CONNECTED); },
    [](u32 count, const FcRequestEntry* entries) {
        std::lock_guard<std::mutex> hold(g_server.lock);
        EXPECT_GE(count, 1u);
        EXPECT_LE(count, FC_PACKET_ENTRIES);
        // Copies the entries, so the record does not depend on the caller's array; each call
        // becomes one packet, in call order.
        g_server.packets.emplace_back(entries, entries + count);
    },
    [](u32 busy) { g_server.busy = busy; },
    [] { ++g_server.drops; },
    [] { ++g_server.cancels; },
    [](u32 mode) { g_server.mode = mode; },
    [](u32* a, u32* b, u32* c) { *a = *b = *c = 0; },
};

inline std::vector<u8> Words(const std::vector<u32>& words) {
    std::vector<u8> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        LeWrite32(bytes.data() + 4 * i, words[i]);
    return bytes;
}

// Distinct content per data id.
inline std::vector<u8> Content(u32 dataId, u32 size = 300) {
    // Each value fills three bytes and then rises by one: id 0x50001 gives 7, 7, 7, 8, 8, 8. Only
    // the id's low byte counts, so ids 256 apart get equal content.
    std::vector<u8> c(size);
    for (u32 i = 0; i < size; ++i)
        c[i] = u8((dataId * 7 + i / 3) & 0xFF);
    return c;
}

inline u32 FileCrc(u32 dataId, const std::vector<u8>& content) {
    // The checksum runs over the content and then carries on over the id's four little-endian
    // bytes, so it depends on both.
    u8 id[4];
    LeWrite32(id, dataId);
    return CrcCompute(CrcCompute(0, content.data(), u32(content.size())), id, 4);
}

inline bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 10000; ++i) {
        if (done())
            return true;
        ExeIoSleep(1);
    }
    // One last check, so a condition that came true during the final sleep still counts. Callers
    // must test the result, as a timeout reports nothing itself.
    return done();
}

// SetUp opens the archive and installs the fake server, but does not start the client: a test
// fills the archive with the Put helpers first if it needs to, then calls Start.
class FcFixture : public testing::Test {
protected:
    OsTestFolder m_folder{"fc"};
    ExeArchiveFile* m_archive = nullptr;

    void SetUp() override {
        {
            // g_server outlives each test, so packets left by the previous one are dropped here.
            std::lock_guard<std::mutex> hold(g_server.lock);
            g_server.packets.clear();
        }
        g_server.busy = g_server.cancels = g_server.drops = 0;
        u32 error = 0;
        m_archive = ExeFileOpenArchive(OsTestProgPath(m_folder.path + "/data.dat").c_str(), EXE_FILE_WRITE, &error,
                                       nullptr);
        // A failure here skips the test body but not TearDown, which is why TearDown checks
        // m_archive for null.
        ASSERT_TRUE(m_archive) << error;
        FcSetServerOpsForTest(&kFakeOps);
    }
    void TearDown() override {
        // Stops the client while its operations and archive are still there; a test that never
        // started it, or already stopped it, skips this.
        if (FcGetArchive())
            FcStop();
        FcSetServerOpsForTest(nullptr);
        FcSetFileHooks(nullptr);
        if (m_archive)
            ExeFileCloseArchive(m_archive);
    }

    void Start() { FcStart(m_archive, 0); }

    void PutStream(u32 id, u32 stream, const std::vector<u8>& bytes, u32 flags = 0) {
        u32 marker = 0;
        ExeFileStreamWrite(m_archive, id, stream, bytes.data(), u32(bytes.size()), flags, &marker);
        ExeFileStreamClose(m_archive, id, stream, &marker);
    }
    // Returns an empty vector when the stream cannot be opened, so a missing stream and an empty
    // one look the same.
    std::vector<u8> GetStream(u32 id, u32 stream) {
        u32 marker = 0;
        std::vector<u8> out;
        if (!ExeFileStreamOpen(m_archive, id, stream, EXE_STREAM_READ, &marker))
            return out;
        u32 size = 0;
        const void* data = ExeFileStreamRead(m_archive, id, stream, &size);
        // Copied out before the read buffer is freed.
        out.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
        ExeFileStreamFree(data);
        ExeFileStreamClose(m_archive, id, stream, &marker);
        return out;
    }
    // A file present in the archive: content under the data id, the name linked to it.
    void PutPresent(u32 nameId, u32 dataId) {
        PutStream(dataId, 0, Content(dataId));
        if (nameId != dataId) {
            // ASSERT returns from this helper only; the calling test runs on after a failure.
            ASSERT_TRUE(ExeFileLink(m_archive, nameId, dataId));
        }
    }
    bool Present(u32 nameId, u32 dataId) {
        u32 low = 0, high = 0;
        // The link range must run exactly from name to data id, as with 0x3002 and 0x50002, so the
        // name id may not be the larger. The bytes must equal the default Content.
        return ExeFileExists(m_archive, dataId, 0) && ExeFileGetLinkRange(m_archive, dataId, &low, &high) &&
               low == nameId && high == dataId && GetStream(dataId, 0) == Content(dataId);
    }

    // The table as stream 0 of its data id; records {data id, name id, deps..., 0}.
    void PutTable(const std::vector<std::vector<u32>>& records) {
        // Callers leave out the closing zeros: one record {0x50001, 0x3001} is stored as the words
        // 0, 0x50001, 0x3001, 0.
        std::vector<u32> words{0};
        for (const auto& r : records) {
            words.insert(words.end(), r.begin(), r.end());
            words.push_back(0);
        }
        PutStream(TABLE, 0, Words(words));
    }
    // Server current, a request made, and the table loaded by the client's timer.
    void Connect() {
        // Only announces the ids; loading finishes later, so tests that need the table call
        // WaitTableLoaded next.
        FcOnServerChange(MANIFEST, TABLE);
    }
    void WaitTableLoaded() { ASSERT_TRUE(WaitFor([] { return FcDepIsLoaded(); })); }

    // The server sends a file whole (stored form) or packed against a base.
    bool Deliver(u32 dataId, const std::vector<u8>& content, const std::vector<u8>* base = nullptr, u32 crc = 0,
                 bool useCrc = false) {
        std::vector<u8> packed(content.size());
        // Goes into CmpCompress as the room in packed and comes back as the packed length; for a
        // stored file it stays the content size.
        u32 size = u32(content.size());
        if (base) {
            CmpCompress(packed.data(), &size, content.data(), u32(content.size()), base->data(), u32(base->size()), 0);
        } else {
            std::memcpy(packed.data(), content.data(), content.size());
        }
        // Not freed here: the buffer is handed over to FcOnFileReceived.
        void* buffer = MEM_ALLOC(size, 0);
        std::memcpy(buffer, packed.data(), size);
        // The checksum covers the unpacked content even when a base is used. useCrc is a separate
        // flag so that a test can pass any wrong value, 0 included.
        return FcOnFileReceived(dataId, useCrc ? crc : FileCrc(dataId, content), u32(content.size()), size, buffer);
    }
    bool Deliver(u32 dataId) { return Deliver(dataId, Content(dataId)); }

    // Returns a copy made under the lock, so callers can walk it while the client goes on sending.
    std::vector<std::vector<FcRequestEntry>> Packets() {
        std::lock_guard<std::mutex> hold(g_server.lock);
        return g_server.packets;
    }
    std::vector<u32> PacketSizes() {
        std::vector<u32> sizes;
        for (const auto& p : Packets())
            sizes.push_back(u32(p.size()));
        return sizes;
    }
    // Flattens the packets in sending order and keeps duplicates, so a repeated request shows up.
    std::vector<u32> RequestedIds() {
        std::vector<u32> ids;
        for (const auto& p : Packets()) {
            for (const FcRequestEntry& e : p)
                ids.push_back(e.dataId);
        }
        return ids;
    }
    FcDebugState State() {
        FcDebugState s{};
        FcGetDebugState(&s);
        return s;
    }
};

// A task whose queue the test reads: signals and application events of finished batches.
// Never scheduled (no poll registration), so that it may outlive the test.
struct TaskProbe {
    EvtTask* task = [] {
        // Has to come before EvtTaskCreate for the new task to stay unregistered.
        EvtSetPollRegistrationForTest(false);
        return EvtTaskCreate(0, [](EvtDispatchState*, const void*) {}, 0, nullptr);
    }();
    // Completion numbers (group 35) and request ids of application events (group 30), in order.
    void Read(std::vector<u32>* signals, std::vector<u32>* events) {
        EvtQueueReader reader;
        EvtQueueReadBegin(EvtTaskGetQueue(task), &reader);
        u32 group = 0, size = 0;
        bool live = false;
        while (const void* p = EvtQueueNext(&reader, &group, &size, &live)) {
            const u8* b = static_cast<const u8*>(p);
            if (group == EVT_GROUP_SIGNAL && size >= 4)
                signals->push_back(LeRead32(b));
            // The size is checked before any word is read. Events whose first two words are not
            // both zero are passed over; the request id follows the head.
            if (group == EVT_GROUP_APP && size >= EVT_APP_HEAD_BYTES + 4 && LeRead32(b) == 0 && LeRead32(b + 4) == 0)
                events->push_back(LeRead32(b + EVT_APP_HEAD_BYTES));
        }
        EvtQueueReadEnd(&reader);
    }
};

}  // namespace fctest
