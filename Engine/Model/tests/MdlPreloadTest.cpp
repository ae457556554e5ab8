// Preloading: entries complete when their stream reports its data, the 32 most recently used
// ready ones stay alive, pending ones are never trimmed, and what needs nothing keeps nothing.
#include <unistd.h>

#include <string>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/tests/support/MdlArchiveTest.h"
#include "Tools/ContentKit/MdlTestWriter.h"

namespace {

// The file layer's background reads, held back until a test releases them; a released read is
// complete, so the probe waits for the real one to land.
bool s_released = true;
// When set, a released stream reports a size of 0, whatever the archive holds for it.
bool s_empty = false;
// Answers from the flag and not from the file, so a test decides when a read counts as finished.
bool Ready(HFile) {
    return s_released;
}
// A held or empty stream gives 0 without touching the file. Otherwise it polls every 100
// microseconds until the real read has landed, since the flag can be set before that.
u32 Size(HFile f) {
    if (!s_released || s_empty) return 0;
    while (!FileIsReady(f)) usleep(100);
    return FileGetSize(f);
}

constexpr u32 FIRST_ID = 0x3000;
constexpr float ORIGIN[3] = {0, 0, 0};

class MdlPreloadTest : public MdlArchiveTest {
protected:
    MdlPreloadTest() : MdlArchiveTest("preload") {}
    void SetUp() override {
        OpenArchive();
        GrResetForTest();
        GrRecordInstall();
        m_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        s_released = true;
        s_empty = false;
        // Both globals are reset before the probe goes in, as an earlier test may have left reads
        // held back or streams empty.
        ModelPreloadSetProbeForTests(Ready, Size);
    }
    void TearDown() override {
        // Shut-down comes first, while probe, device and archive still exist.
        // OutstandingReadsAreBounded ends with 256 reads held back, so the count below also covers
        // pending entries.
        ModelShutdown();
        EXPECT_EQ(ModelPreloadCountForTests(nullptr), 0u) << "the shut-down frees every entry";
        ModelPreloadSetProbeForTests(nullptr, nullptr);
        // Deletes the data and animation records that the written models left in the file cache,
        // so that the next test, which uses the same ids, does not find them there.
        for (u32 id = FIRST_ID; id < FIRST_ID + m_written; ++id)
            for (u32 kind : {MODEL_RECORD_DATA, MODEL_RECORD_ANIM})
                if (CModelFileRecord* r = ModelFileFind(kind, MdlTestIdName(id).c_str())) delete r;
        if (m_device) HandleClose(m_device);
        GrResetForTest();
        CloseArchive();
    }
    // Model files FIRST_ID onwards, each with its bloated stream.
    void WriteModels(u32 n) {
        MdlTestData d;
        d.parts.push_back({});
        d.meshes.push_back({});
        const std::vector<u8> bytes = GrTestChunkFile(
            MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_DATA, MdlTestWriteData(d)}, {MDL_CHUNK_ANIM, MdlTestWriteAnim({})}});
        // n is the total wanted and not a number to add: the loop goes on from m_written. All
        // models share the same bytes and differ in their id alone.
        for (; m_written < n; ++m_written) Write(FIRST_ID + m_written, MDL_STREAM_BLOATED_MODEL, bytes);
    }
    // 0 means the data is still loading. 1 means there is nothing to wait for, which covers ready
    // entries but also names that need no preload, empty streams and requests beyond the limit.
    static u32 Preload(u32 id) { return ModelPreload(MdlTestIdName(id).c_str()); }
    static u32 Count() { return ModelPreloadCountForTests(nullptr); }
    static u32 Pending() {
        u32 p = 0;
        ModelPreloadCountForTests(&p);
        return p;
    }
    HandleRecord* m_device = nullptr;
    u32 m_written = 0;
};

TEST_F(MdlPreloadTest, ReadyEntriesBeyond32AreTrimmedLeastRecentFirst) {
    WriteModels(33);
    for (u32 i = 0; i < 33; ++i) EXPECT_EQ(Preload(FIRST_ID + i), 1u) << "ready at once";
    EXPECT_EQ(Count(), 33u);
    // Asking again moves the oldest entry to the back, so the second oldest goes.
    EXPECT_EQ(Preload(FIRST_ID), 1u);
    // Trimming happens in the clock step and not in the request, which is why 33 entries were
    // counted above.
    ModelAdvanceClock(0.01f);
    EXPECT_EQ(Count(), 32u);
    EXPECT_NE(ModelPreloadFindForTests(FIRST_ID), nullptr);
    EXPECT_EQ(ModelPreloadFindForTests(FIRST_ID + 1), nullptr);
    u32 order[40];
    ASSERT_EQ(ModelPreloadRecentForTests(order, 40), 32u);
    // The order was 1 to 32 and then 0, because 0 was asked for again. Dropping 1 leaves 2 in
    // front and 0 at the back.
    EXPECT_EQ(order[0], FIRST_ID + 2);
    EXPECT_EQ(order[31], FIRST_ID);
}

TEST_F(MdlPreloadTest, PendingEntriesStayUntilTheirReadsComplete) {
    WriteModels(40);
    s_released = false;
    for (u32 i = 0; i < 40; ++i) EXPECT_EQ(Preload(FIRST_ID + i), 0u);
    ModelAdvanceClock(0.01f);
    EXPECT_EQ(Count(), 40u);
    EXPECT_EQ(Pending(), 40u);
    // The request still counts as a use and moves this entry to the back of the order.
    EXPECT_EQ(Preload(FIRST_ID + 5), 0u) << "still loading";
    s_released = true;
    // One step completes all 40 entries and then drops the 8 least recently used. Entry 5 would
    // have been among them without the second request.
    ModelAdvanceClock(0.01f);
    EXPECT_EQ(Pending(), 0u);
    EXPECT_EQ(Count(), 32u) << "once ready, the least recently used go";
    EXPECT_NE(ModelPreloadFindForTests(FIRST_ID + 5), nullptr) << "asked again, so kept";
    EXPECT_EQ(ModelPreloadFindForTests(FIRST_ID + 0), nullptr);
}

TEST_F(MdlPreloadTest, CompletionMakesTheModelFromTheIdNameAtTheOrigin) {
    WriteModels(1);
    s_released = false;
    EXPECT_EQ(Preload(FIRST_ID), 0u);
    // A pending entry has no model yet, so the lookup gives null although the entry exists.
    EXPECT_EQ(ModelPreloadFindForTests(FIRST_ID), nullptr);
    s_released = true;
    EXPECT_EQ(Preload(FIRST_ID), 1u) << "completion is tried by the call too";
    HModel m = ModelPreloadFindForTests(FIRST_ID);
    ASSERT_NE(m, nullptr);
    const CModelInstance* inst = ModelFromHandle(m);
    EXPECT_EQ(std::u16string(inst->data->name), MdlTestIdName(FIRST_ID));
    // A sum of squares is 0 just when all three coordinates are 0.
    EXPECT_EQ(inst->position[0] * inst->position[0] + inst->position[1] * inst->position[1] +
                  inst->position[2] * inst->position[2],
              0.0f);
    EXPECT_EQ(Pending(), 0u);
    EXPECT_TRUE(ModelFileIsCached(MODEL_RECORD_DATA, MdlTestIdName(FIRST_ID).c_str()));
}

TEST_F(MdlPreloadTest, WhatNeedsNothingKeepsNothing) {
    WriteModels(1);
    Write(0x3900, MDL_STREAM_STORED, {1, 2, 3});  // an id without a bloated stream
    EXPECT_EQ(ModelPreload(u"models\\plain.mdl"), 1u);
    EXPECT_EQ(Preload(0x3900), 1u);
    EXPECT_EQ(Preload(0x3901), 1u) << "not in the archive";
    EXPECT_EQ(Count(), 0u);
    // Already in the model file cache.
    HModel made = ModelCreateUntextured(MdlTestIdName(FIRST_ID).c_str(), ORIGIN);
    EXPECT_EQ(Preload(FIRST_ID), 1u);
    EXPECT_EQ(Count(), 0u);
    HandleClose(made);
}

TEST_F(MdlPreloadTest, AnEmptyStreamIsDroppedNotKept) {
    WriteModels(2);
    s_empty = true;
    EXPECT_EQ(Preload(FIRST_ID), 1u);
    EXPECT_EQ(Count(), 0u);
    // s_empty stays set. The first model was dropped inside the request; this one is pending first
    // and turns out empty after its release, so it takes the other path.
    s_released = false;
    EXPECT_EQ(Preload(FIRST_ID + 1), 0u);
    s_released = true;
    ModelAdvanceClock(0.01f);
    EXPECT_EQ(Count(), 0u) << "ready with no data: dropped by the upkeep";
}

TEST_F(MdlPreloadTest, OutstandingReadsAreBounded) {
    WriteModels(257);
    s_released = false;
    LogCapture log;
    for (u32 i = 0; i < 256; ++i) ASSERT_EQ(Preload(FIRST_ID + i), 0u);
    // Request 257 is turned away with 1 and gets no entry, so the caller does not wait for a read
    // that was never started. One line is logged for it.
    EXPECT_EQ(Preload(FIRST_ID + 256), 1u);
    EXPECT_EQ(Count(), 256u);
    ASSERT_EQ(LogCapture::s_lines.size(), 1u);
    EXPECT_EQ(LogCapture::s_lines[0].level, 2);
}

}  // namespace
