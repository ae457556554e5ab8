/*
 * Drives devices through a recording back-end and checks which command records reach it, in what
 * order and with which fields. Setters mark bits in a pending mask, and a frame begin or a getter
 * outside a frame sends that mask as an apply record. Other records wait in three buffers until a
 * flush, which executes them in buffer order. Most tests therefore settle a fresh device first,
 * because a new one has its whole mask pending, then act, flush and read the log. Later tests
 * cover the callbacks a back-end uses, captures, titles, teardown and steady frames without
 * allocations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Img/ImgFmt.h"

namespace {

GR_TEST_ENVIRONMENT();

using GrDeviceTest = GrDeviceFixture;
using GrDeviceDeathTest = GrDeviceFixture;

// The tracer is a plain function, so its lines are collected at file scope. A test clears them
// before it installs the tracer and takes the tracer out again afterwards.
std::vector<std::string> s_trace;
void Trace(const char* name, u32 arg) {
    s_trace.push_back(std::string(name) + "(" + std::to_string(arg) + ")");
}

// Clears pending changes and the log, so a test sees only what it causes.
void Settle(HGrDevice device) {
    // The order matters: applying sends a record itself, so the log is cleared after it.
    ASSERT_TRUE(GrDeviceApplySettings(device));
    GrRecordClear();
}

// No profile is selected on a new device, and its settings still read back: 3 for the technique
// and 0 for the others.
TEST_F(GrDeviceTest, FreshDeviceReadsTechniqueThreeAndZeros) {
    HGrDevice device = Create();
    ASSERT_TRUE(device);
    EXPECT_TRUE(GrDeviceExists());
    EXPECT_EQ(GrDeviceGetDefaultId(), 1u);
    EXPECT_EQ(GrDeviceGetApi(device), GR_API_DX9);
    for (u32 s = 0; s < GR_DEVICE_SETTING_COUNT; ++s)
        EXPECT_EQ(GrDeviceGetSetting(device, s), s == GR_SETTING_TECHNIQUE ? 3u : 0u) << s;
    EXPECT_EQ(GrDeviceGetProfile(device), GR_DEVICE_PROFILE_NONE);
    EXPECT_EQ(GrDeviceGetTechniqueLevel(1), 3u);
    // The create record carries the callback table and is flushed at once.
    auto creates = GrRecordOfOpcode(GR_CMD_CREATE_DEVICE);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].Size(), GR_CMD_SIZE_CREATE_DEVICE);
    EXPECT_EQ(creates[0].Ptr(GR_CREATE_OFS_CALLBACKS_PTR), &GR_DDI_CALLBACKS);
}

TEST_F(GrDeviceTest, FirstFrameBeginSendsEveryPendingBit) {
    HGrDevice device = Create();
    GrRecordClear();
    // The count of calls tells one flush from two, which the log of records alone would not show.
    const u32 calls = GrRecordCallCount();
    GrDeviceClear(device, 1, nullptr);
    auto applies = GrRecordOfOpcode(GR_CMD_APPLY_CHANGES);
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_EQ(applies[0].Size(), GR_CMD_SIZE_APPLY_CHANGES);
    EXPECT_EQ(applies[0].U32(GR_APPLY_OFS_MASK), 0xFFFFFFFFu);
    EXPECT_EQ(GrRecordCallCount(), calls + 1);  // flushed; the clear waits in its buffer
    EXPECT_TRUE(GrRecordOfOpcode(GR_CMD_CLEAR).empty());
}

// A getter has to return what the back-end really uses, so outside a frame it first lets the
// back-end answer the pending changes. Inside a frame that would break into the scene.
TEST_F(GrDeviceTest, GetterOutsideFrameSendsPendingChangesFirst) {
    HGrDevice device = Create();
    GrRecordClear();
    GrDeviceGetSetting(device, 0);
    ASSERT_EQ(GrRecordOfOpcode(GR_CMD_APPLY_CHANGES).size(), 1u);
    GrRecordClear();
    GrDeviceGetProfileSetting(device, 0, 0);  // nothing pending any more
    GrDeviceGetProfile(device);
    EXPECT_TRUE(GrRecordLog().empty());
    GrDeviceSetSetting(device, 0, GR_SETTING_GAMMA, 65536);  // profile 0 is not current: no bit
    GrDeviceGetSetting(device, 0);
    EXPECT_TRUE(GrRecordLog().empty());
    // Selecting another profile marks the whole mask again. That is how the gamma value written
    // above, which set no bit at the time, reaches the back-end after all.
    GrDeviceSelectProfile(device, 0);
    GrDeviceGetSetting(device, 0);
    auto applies = GrRecordOfOpcode(GR_CMD_APPLY_CHANGES);
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_EQ(applies[0].U32(GR_APPLY_OFS_MASK), 0xFFFFFFFFu);
    EXPECT_EQ(GrDeviceGetSetting(device, GR_SETTING_GAMMA), 65536u);
}

// The mask is cleared by a successful answer alone. Two failing frames send two applies, the third
// sends one that succeeds, and the fourth has nothing left to send, which makes 3.
TEST_F(GrDeviceTest, FailedApplyKeepsTheMaskForTheNextFrame) {
    HGrDevice device = Create();
    GrRecordSetResult(GR_API_DX9, GR_CMD_APPLY_CHANGES, GR_RESULT_FAILED);
    GrRecordClear();
    GrDeviceClear(device, 1, nullptr);
    GrDeviceMeasureFrame(device);
    GrDeviceClear(device, 1, nullptr);
    GrDeviceMeasureFrame(device);
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_APPLY_CHANGES).size(), 2u);
    GrRecordSetResult(GR_API_DX9, GR_CMD_APPLY_CHANGES, GR_RESULT_OK);
    GrDeviceClear(device, 1, nullptr);
    GrDeviceMeasureFrame(device);
    GrDeviceClear(device, 1, nullptr);
    GrDeviceMeasureFrame(device);
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_APPLY_CHANGES).size(), 3u);  // after a 0 the mask is 0
}

// Api 0 lets the device choose. Nine is probed first and taken if its adapter has flag 0x100000
// without 0x8000; otherwise eight is probed and taken. The answer is remembered, so the second
// device causes no further query.
TEST_F(GrDeviceTest, ChooseApiFallsBackToEightAndProbesOnce) {
    struct Case {
        u32 flags;
        u32 expected;
    };
    for (const Case& c : {Case{0x0, GR_API_DX8}, Case{0x100000 | 0x8000, GR_API_DX8}, Case{0x100000, GR_API_DX9}}) {
        // The remembered choice has to be forgotten before each case, and the recorder is then
        // installed anew.
        GrResetForTest();
        GrRecordInstall();
        GrRecordSetAdapters(GR_API_DX9, {GrRecordAdapter{u"Nine", c.flags, 1, {}}});
        HGrDevice first = Create(0);
        HGrDevice second = Create(0);
        EXPECT_EQ(GrDeviceGetApi(first), c.expected) << c.flags;
        EXPECT_EQ(GrDeviceGetApi(second), c.expected);
        u32 probes[2] = {};
        // Slot 0 counts the probes of eight and slot 1 those of nine.
        for (const GrRecorded& r : GrRecordOfOpcode(GR_CMD_ADAPTER_QUERY)) ++probes[r.backEnd - GR_API_DX8];
        EXPECT_EQ(probes[1], 1u);
        EXPECT_EQ(probes[0], c.expected == GR_API_DX8 ? 1u : 0u);
        Close(first);
        Close(second);
    }
}

// Without a back-end the calls fail quietly: no device is returned, and a query clears its outputs
// instead of leaving the values they came with.
TEST_F(GrDeviceTest, UnregisteredBackEndCreatesNoDevice) {
    GrDeviceSetCommandEntry(GR_API_DX9, nullptr);
    GrDeviceSetCommandEntry(GR_API_DX8, nullptr);
    EXPECT_EQ(Create(0), nullptr);
    EXPECT_FALSE(GrDeviceExists());
    u32 caps = 1, memory = 1;
    char16_t name[4] = {u'x', u'y', 0, 0};
    EXPECT_FALSE(GrDeviceQueryAdapter(GR_API_DX9, 0, 4, name, &caps, &memory));
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(memory, 0u);
    EXPECT_EQ(name[0], 0);
    // Asking for the api is one of the calls that accept a null handle with no default device;
    // most of the others fail their check.
    EXPECT_EQ(GrDeviceGetApi(nullptr), GR_API_NONE);
}

// A capacity of 4 leaves room for three characters and the terminator, so the fifth element has to
// keep its fill of 0x5555.
TEST_F(GrDeviceTest, AdapterQueriesStayWithinTheirCapacity) {
    char16_t name[6];
    std::memset(name, 0x55, sizeof name);
    u32 caps = 0, memory = 0;
    EXPECT_TRUE(GrDeviceQueryAdapter(GR_API_DX9, 0, 4, name, &caps, &memory));
    EXPECT_EQ(std::u16string(name), u"Rec");
    EXPECT_EQ(name[4], 0x5555);
    EXPECT_EQ(caps, 0x100000u);
    EXPECT_EQ(memory, 64u << 20);
    // There is no adapter 1. A capacity of 0 allows a null name, and the memory size may be left
    // out too.
    EXPECT_FALSE(GrDeviceQueryAdapter(GR_API_DX9, 1, 0, nullptr, &caps, nullptr));
    EXPECT_EQ(caps, 0u);
    u32 w, h, bits, refresh, n = 0;
    while (GrDeviceGetDisplayMode(GR_API_DX8, 0, n, &w, &h, &bits, &refresh)) ++n;
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(w, 0u);  // cleared by the failing call
    ASSERT_TRUE(GrDeviceGetDisplayMode(GR_API_DX8, 0, 1, &w, &h, &bits, &refresh));
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 600u);
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(refresh, 75u);
    auto modes = GrRecordOfOpcode(GR_CMD_DISPLAY_MODE);
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes[0].Size(), GR_CMD_SIZE_DISPLAY_MODE);
    // Display modes are asked for without a device, so the record goes out under id 0.
    EXPECT_EQ(modes[0].device, 0u);
}

// A flush runs buffers 0, 1 and 2 in turn, and records written meanwhile must not land in the
// memory being executed. They move on to the next buffer, and from buffer 2 round to buffer 0.
TEST_F(GrDeviceTest, RecordsWrittenDuringAFlushGoToABufferNotExecuting) {
    HGrDevice device = Create();
    Settle(device);
    const u32 id = GrDeviceGetId(device);
    // While buffer 2 executes (the clear), a write for buffer 2 lands in buffer 0: next flush.
    GrRecordSetHook(GR_CMD_CLEAR, [](u32 dev, const u8*) {
        // The allocation has already filled in the size word, so the opcode is all that is left to
        // write.
        GrCmdSetU32(GrDeviceCommandAlloc(dev, 2, GR_CMD_SIZE_PERF_OVERLAY), GR_CMD_OFS_OPCODE, GR_CMD_PERF_OVERLAY);
    });
    // While buffer 0 executes (a release), writes for buffers 0 and 1 run later in the same flush.
    GrRecordSetHook(GR_CMD_RELEASE, [](u32 dev, const u8*) {
        GrCmdSetU32(GrDeviceCommandAlloc(dev, 1, GR_CMD_SIZE_PRESENT), GR_CMD_OFS_OPCODE, GR_CMD_PRESENT);
        GrCmdSetU32(GrDeviceCommandAlloc(dev, 0, GR_CMD_SIZE_CLEAR_FLAGS), GR_CMD_OFS_OPCODE, GR_CMD_CLEAR_FLAGS);
    });
    u8* release = static_cast<u8*>(GrDeviceCommandAlloc(id, 0, GR_CMD_SIZE_RELEASE));
    GrCmdSetU32(release, GR_CMD_OFS_OPCODE, GR_CMD_RELEASE);
    GrDeviceClear(device, 1, nullptr);
    ASSERT_TRUE(GrDeviceFlush(device));
    // The release hook puts the present into buffer 1 first. The flags record then asks for buffer
    // 0, which is busy, and joins buffer 1 behind it; both run before the clear in buffer 2.
    EXPECT_EQ(GrRecordOpcodes(id), (std::vector<u32>{GR_CMD_RELEASE, GR_CMD_PRESENT, GR_CMD_CLEAR_FLAGS, GR_CMD_CLEAR}));
    GrRecordClear();
    ASSERT_TRUE(GrDeviceFlush(device));
    EXPECT_EQ(GrRecordOpcodes(id), std::vector<u32>{GR_CMD_PERF_OVERLAY});
}

// Answers of earlier buffers are overwritten by later ones: a failure in buffer 0 followed by
// success in buffer 1 gives true, while a failure in buffer 2 gives false.
TEST_F(GrDeviceTest, FlushResultIsTheLastBuffersAnswer) {
    HGrDevice device = Create();
    Settle(device);
    const u32 id = GrDeviceGetId(device);
    auto put = [&](u32 buffer, u32 opcode) {
        // Twelve bytes are the header and one word, enough for any opcode used here, as the
        // recorder answers by opcode.
        GrCmdSetU32(GrDeviceCommandAlloc(id, buffer, 12), GR_CMD_OFS_OPCODE, opcode);
    };
    GrRecordSetResult(GR_API_DX9, GR_CMD_CLEAR_FLAGS, GR_RESULT_FAILED);
    GrRecordSetResult(GR_API_DX9, GR_CMD_PERF_OVERLAY, 42);
    GrRecordSetResult(GR_API_DX9, GR_CMD_PRESENT, GR_RESULT_DEVICE_LOST);
    struct Case {
        std::vector<std::pair<u32, u32>> records;  // buffer, opcode
        bool expected;
    };
    const Case cases[] = {
        {{{0, GR_CMD_APPLY_CHANGES}, {1, GR_CMD_APPLY_CHANGES}, {2, GR_CMD_CLEAR_FLAGS}}, false},
        {{{0, GR_CMD_CLEAR_FLAGS}, {1, GR_CMD_APPLY_CHANGES}}, true},
        {{{1, GR_CMD_PERF_OVERLAY}}, false},  // an unknown code only makes the flush false
        {{{2, GR_CMD_PRESENT}}, true},        // lost device counts as done
        {{}, true},                           // nothing held
    };
    // A flush empties the buffers whatever it returns, so the cases can share one device.
    for (const Case& c : cases) {
        for (auto [buffer, opcode] : c.records) put(buffer, opcode);
        EXPECT_EQ(GrDeviceFlush(device), c.expected) << c.records.size();
    }
}

TEST_F(GrDeviceTest, RecorderTakesADrawBatchAsOneRecord) {
    HGrDevice device = Create();
    Settle(device);
    const u32 id = GrDeviceGetId(device);
    // A batch of two texture-set changes and a draw, its size word covering them all.
    const u32 total = GR_CMD_SIZE_DRAW_BATCH + 2 * GR_CMD_SIZE_TEXTURE_SET + GR_CMD_SIZE_DRAW_PART;
    u8* batch = static_cast<u8*>(GrDeviceCommandAlloc(id, 2, total));
    // The header is set back to the size of the batch record alone, 16 bytes. The full length of
    // 104 goes into its own word, and a reader has to step by that one.
    GrCmdSetHeader(batch, GR_CMD_SIZE_DRAW_BATCH, GR_CMD_DRAW_BATCH);
    GrCmdSetU32(batch, GR_BATCH_OFS_SIZE, total);
    u8* nested = batch + GR_CMD_SIZE_DRAW_BATCH;
    for (u32 i = 0; i < 2; ++i, nested += GR_CMD_SIZE_TEXTURE_SET)
        GrCmdSetHeader(nested, GR_CMD_SIZE_TEXTURE_SET, GR_CMD_TEXTURE_SET);
    GrCmdSetHeader(nested, GR_CMD_SIZE_DRAW_PART, GR_CMD_DRAW_GEOSET);
    // The clear lies right behind the batch in the same buffer. It is found again only if the
    // recorder skips 104 bytes and not 16.
    GrDeviceClear(device, 1, nullptr);
    ASSERT_TRUE(GrDeviceFlush(device));
    EXPECT_EQ(GrRecordOpcodes(id), (std::vector<u32>{GR_CMD_DRAW_BATCH, GR_CMD_CLEAR}));
    EXPECT_EQ(GrRecordLog()[0].Size(), total);
}

// A nested flush would execute a buffer that is already running. The hook is set within the child
// process and does not outlive it.
TEST_F(GrDeviceDeathTest, FlushInsideAFlushIsAFailedCheck) {
    HGrDevice device = Create();
    Settle(device);
    GrDeviceClear(device, 1, nullptr);
    EXPECT_EXIT(
        {
            GrRecordSetHook(GR_CMD_CLEAR, [device](u32, const u8*) { GrDeviceFlush(device); });
            GrDeviceFlush(device);
        },
        testing::ExitedWithCode(1), "");
}

// Outside a frame the haze is stored and marked, and the frame begin sends it after the apply
// record. The push copies the top entry, so changing it afterwards leaves the saved one intact for
// the pop.
TEST_F(GrDeviceTest, HazeOutsideAFrameIsPendingAndPopResendsTheTop) {
    HGrDevice device = Create();
    Settle(device);
    const u32 color = 0x80112233;
    GrDeviceSetHaze(device, &color, 10.0f, 500.0f);
    GrDeviceSetHazeHeight(device, -5.0f, 50.0f);
    // The result is the depth of the stack, which already holds the initial entry.
    EXPECT_EQ(GrDevicePushHaze(device), 2u);
    const u32 other = 0xFF000000;
    GrDeviceClear(device, 1, nullptr);  // frame begin: 17 carries the haze bit
    auto applies = GrRecordOfOpcode(GR_CMD_APPLY_CHANGES);
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_EQ(applies[0].U32(GR_APPLY_OFS_MASK), GR_PENDING_HAZE);
    auto hazes = GrRecordOfOpcode(GR_CMD_HAZE);
    ASSERT_EQ(hazes.size(), 1u);
    EXPECT_EQ(hazes[0].Size(), GR_CMD_SIZE_HAZE);
    EXPECT_EQ(hazes[0].U32(GR_HAZE_OFS_COLOR), color);
    EXPECT_EQ(hazes[0].F32(GR_HAZE_OFS_START), 10.0f);
    EXPECT_EQ(hazes[0].F32(GR_HAZE_OFS_END), 500.0f);
    // Records sent by the frame begin carry 0 here, while those written inside the frame carry 1,
    // as the popped one below does.
    EXPECT_EQ(hazes[0].U32(GR_HAZE_OFS_ENABLED), 0u);
    auto heights = GrRecordOfOpcode(GR_CMD_HAZE_HEIGHT);
    ASSERT_EQ(heights.size(), 1u);
    EXPECT_EQ(heights[0].Size(), GR_CMD_SIZE_HAZE_HEIGHT);
    GrRecordClear();
    GrDeviceSetHaze(device, &other, 1.0f, 2.0f);  // inside the frame: enabled, nothing pending
    GrDevicePopHaze(device);
    ASSERT_TRUE(GrDeviceFlush(device));
    std::vector<u32> ops;
    for (const GrRecorded& r : GrRecordLog()) ops.push_back(r.Opcode());
    // The second haze record and the height record both come from the pop: it cannot know which of
    // the two was changed since the push, so it sends both again.
    EXPECT_EQ(ops, (std::vector<u32>{GR_CMD_CLEAR, GR_CMD_HAZE, GR_CMD_HAZE, GR_CMD_HAZE_HEIGHT}));
    const GrRecorded& popped = GrRecordLog()[2];
    EXPECT_EQ(popped.U32(GR_HAZE_OFS_COLOR), color);
    EXPECT_EQ(popped.F32(GR_HAZE_OFS_END), 500.0f);
    EXPECT_EQ(popped.U32(GR_HAZE_OFS_ENABLED), 1u);
    EXPECT_EQ(GrRecordLog()[3].F32(GR_HAZE_HEIGHT_OFS_LOWER), -5.0f);
    EXPECT_EQ(GrRecordLog()[3].F32(GR_HAZE_HEIGHT_OFS_UPPER), 50.0f);
}

// The stack has to keep its first entry, as the top is what a frame begin sends.
TEST_F(GrDeviceDeathTest, PoppingTheInitialHazeIsAFailedCheck) {
    HGrDevice device = Create();
    EXPECT_EXIT(GrDevicePopHaze(device), testing::ExitedWithCode(1), "");
}

// Both setters are called outside a frame, so their bits meet in a single apply and their records
// follow from the frame begin.
TEST_F(GrDeviceTest, StateRecordsHaveTheirSizesAndPendingBits) {
    HGrDevice device = Create();
    Settle(device);
    const float rect[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    GrDeviceSetViewport(device, rect);
    const float planes[8] = {1, 0, 0, 2, 0, 1, 0, 3};
    GrDeviceSetClipPlanes(device, 2, planes);
    GrDeviceClear(device, 3, nullptr);
    auto applies = GrRecordOfOpcode(GR_CMD_APPLY_CHANGES);
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_EQ(applies[0].U32(GR_APPLY_OFS_MASK), GR_PENDING_VIEWPORT | GR_PENDING_CLIP_PLANES);
    ASSERT_TRUE(GrDeviceFlush(device));
    auto viewports = GrRecordOfOpcode(GR_CMD_VIEWPORT);
    ASSERT_EQ(viewports.size(), 1u);
    EXPECT_EQ(viewports[0].Size(), GR_CMD_SIZE_VIEWPORT);
    EXPECT_EQ(viewports[0].F32(GR_VIEWPORT_OFS_TOP), 0.25f);
    EXPECT_EQ(viewports[0].U32(GR_VIEWPORT_OFS_ENABLED), 0u);
    auto clips = GrRecordOfOpcode(GR_CMD_CLIP_PLANES);
    ASSERT_EQ(clips.size(), 1u);
    // The record grows with the count: 16 bytes and then 16 for each plane, 48 for two. The last
    // float of the second plane lies 28 bytes into the plane data.
    EXPECT_EQ(clips[0].Size(), 16u + 32u);
    EXPECT_EQ(clips[0].U32(GR_CLIP_OFS_COUNT), 2u);
    EXPECT_EQ(clips[0].F32(GR_CLIP_OFS_PLANES + 28), 3.0f);
    auto clears = GrRecordOfOpcode(GR_CMD_CLEAR);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].Size(), GR_CMD_SIZE_CLEAR);
    EXPECT_EQ(clears[0].U32(GR_CLEAR_OFS_FLAGS), 3u);
}

TEST_F(GrDeviceDeathTest, ViewportOutsideTheTargetIsAFailedCheck) {
    HGrDevice device = Create();
    // The numbers are left, top, right and bottom as fractions of the target. The first two
    // rectangles start below 0, the next two end before they start, and the last two pass 1.
    const float bad[][4] = {{-0.1f, 0, 1, 1}, {0, -0.1f, 1, 1}, {0.5f, 0, 0.4f, 1}, {0, 0.5f, 1, 0.4f},
                            {0, 0, 1.1f, 1}, {0, 0, 1, 1.1f}};
    for (const auto& rect : bad) EXPECT_EXIT(GrDeviceSetViewport(device, rect), testing::ExitedWithCode(1), "");
}

TEST_F(GrDeviceTest, SettingsStoreWithTheirPendingBits) {
    HGrDevice device = Create();
    GrDeviceSelectProfile(device, GR_PROFILE_WINDOWED);
    // Selecting the profile has marked every bit, so these are sent off before the single bits are
    // looked at.
    Settle(device);
    GrDeviceSelectProfile(device, GR_PROFILE_WINDOWED);  // already current: no bits
    GrDeviceSetSetting(device, GR_PROFILE_WINDOWED, GR_SETTING_DEVICE_ID, 77);  // 16 sets no bit
    GrDeviceGetSetting(device, 0);
    EXPECT_TRUE(GrRecordOfOpcode(GR_CMD_APPLY_CHANGES).empty());
    EXPECT_EQ(GrDeviceGetSetting(device, GR_SETTING_DEVICE_ID), 77u);
    GrDeviceSetSetting(device, GR_PROFILE_WINDOWED, GR_SETTING_WIDTH, 1024);
    GrDeviceSetSetting(device, GR_PROFILE_WINDOWED, GR_SETTING_VSYNC, 1);
    GrDeviceSetSetting(device, GR_PROFILE_FULL_SCREEN, GR_SETTING_GAMMA, 1);  // not current
    EXPECT_TRUE(GrDeviceApplySettings(device));
    auto applies = GrRecordOfOpcode(GR_CMD_APPLY_CHANGES);
    ASSERT_EQ(applies.size(), 1u);
    // Both changes travel in one apply. The gamma written to the other profile is stored but adds
    // nothing to the mask.
    EXPECT_EQ(applies[0].U32(GR_APPLY_OFS_MASK), 0x2000u | 0x800u);
    EXPECT_EQ(GrDeviceGetProfileSetting(device, GR_PROFILE_FULL_SCREEN, GR_SETTING_GAMMA), 1u);
    EXPECT_EQ(GrDeviceGetProfile(device), GR_PROFILE_WINDOWED);
}

TEST_F(GrDeviceTest, PendingBitOfEachSetting) {
    // Settings can share a bit: 6 and 7 have 0x400, 8 and 15 have 0x800, and 10 and 11 have
    // 0x2000. Those from 16 on have none, so a change to them is stored without telling the
    // back-end.
    const u32 bits[GR_DEVICE_SETTING_COUNT] = {0x1,    0x4,    0x8,     0x10,  0x20, 0x100, 0x400, 0x400,
                                               0x800,  0x1000, 0x2000,  0x2000, 0x4000, 0x8000, 0x20000, 0x800,
                                               0,      0,      0,       0,     0,    0,     0,     0};
    for (u32 s = 0; s < GR_DEVICE_SETTING_COUNT; ++s) EXPECT_EQ(GrDeviceSettingPendingBit(s), bits[s]) << s;
}

// Settings 21 and 22 are refused by this setter though they are in range. Profile 3 and setting 24
// are each one past the last valid index.
TEST_F(GrDeviceDeathTest, ReservedSettingsAreRefused) {
    HGrDevice device = Create();
    EXPECT_EXIT(GrDeviceSetSetting(device, 0, 21, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrDeviceSetSetting(device, 0, 22, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrDeviceSetSetting(device, 3, 0, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrDeviceSetSetting(device, 0, 24, 1), testing::ExitedWithCode(1), "");
}

TEST_F(GrDeviceTest, DeviceCallbacksAnswerAsABackEndExpects) {
    GrRecordSetReporting(false);
    HGrDevice device = Create();
    const u32 id = GrDeviceGetId(device);
    const GrDdiCallbacks* t = GrRecordCallbacks(id);
    ASSERT_TRUE(t);
    EXPECT_STREQ(t->deviceGetTitle(id), "Untitled");
    // The value 9 has to survive: with no profile selected the entry returns 0 and writes nothing,
    // so a back-end must look at the result before it uses the output.
    u32 profile = 9;
    EXPECT_EQ(t->deviceGetProfile(id, &profile), 0u);
    EXPECT_EQ(profile, 9u);
    EXPECT_EQ(t->deviceIsFrameless(id), 0u);
    GrDeviceSelectProfile(device, GR_PROFILE_HIDDEN);
    EXPECT_EQ(t->deviceGetProfile(id, &profile), 1u);
    EXPECT_EQ(profile, GR_PROFILE_HIDDEN);
    u32 value = 1234;
    EXPECT_EQ(t->deviceGetSetting(id, GR_SETTING_TECHNIQUE, &value), 1u);
    EXPECT_EQ(value, 3u);
    value = 1234;
    // A setting without a value is answered the same way, with 0 and the output untouched.
    EXPECT_EQ(t->deviceGetSetting(id, GR_SETTING_DEVICE_ID, &value), 0u);
    EXPECT_EQ(value, 1234u);
    const float v[4] = {1, 2, 3, 4};
    GrDeviceSetConstant(device, 2, v);
    const float* vectors = nullptr;
    // The count reaches to the highest vector set, so setting vector 2 gives 3. The two before it
    // read as zeros, and element 11 is the last component of vector 2.
    ASSERT_EQ(t->deviceGetConstants(id, &vectors), 3u);
    EXPECT_EQ(vectors[0], 0.0f);
    EXPECT_EQ(vectors[11], 4.0f);
    EXPECT_EQ(t->idMarkHeld, &GrIdMarkHeld);
    GrDeviceSetTitle(device, u"Vantreth \u00e9");
    EXPECT_STREQ(t->deviceGetTitle(id), "Vantreth \xc3\xa9");
}

// The last argument asks for the pending bit, which is set if the profile written is also the
// current one. The two profiles get different values, 100 + s and 200 + s, so a write to the wrong
// one is seen.
TEST_F(GrDeviceTest, SetSettingEntryMarksOnlyTheCurrentProfile) {
    GrRecordSetReporting(false);
    HGrDevice device = Create();
    const u32 id = GrDeviceGetId(device);
    const GrDdiCallbacks* t = GrRecordCallbacks(id);
    GrDeviceSelectProfile(device, GR_PROFILE_WINDOWED);
    for (u32 s = 0; s < GR_DEVICE_SETTING_COUNT; ++s) {
        Settle(device);
        t->deviceSetSetting(id, GR_PROFILE_WINDOWED, s, 100 + s, 1);
        t->deviceSetSetting(id, GR_PROFILE_FULL_SCREEN, s, 200 + s, 1);  // not current: no bit
        // This getter is also what sends the pending changes, so it has to come before the log is
        // read.
        EXPECT_EQ(GrDeviceGetProfileSetting(device, GR_PROFILE_WINDOWED, s), 100 + s);
        auto applies = GrRecordOfOpcode(GR_CMD_APPLY_CHANGES);
        if (GrDeviceSettingPendingBit(s)) {
            ASSERT_EQ(applies.size(), 1u) << s;
            EXPECT_EQ(applies[0].U32(GR_APPLY_OFS_MASK), GrDeviceSettingPendingBit(s));
        } else {
            EXPECT_TRUE(applies.empty()) << s;  // 16-23, and 21 and 22 are stored here
        }
        EXPECT_EQ(GrDeviceGetProfileSetting(device, GR_PROFILE_FULL_SCREEN, s), 200 + s);
    }
    Settle(device);
    // With 0 as the last argument the value is stored silently, which lets a back-end write back
    // what it really got without causing another apply.
    t->deviceSetSetting(id, GR_PROFILE_WINDOWED, GR_SETTING_WIDTH, 5, 0);  // no mark, no bit
    t->deviceSelectProfile(id, GR_PROFILE_HIDDEN, 0);                       // fallback, no bits
    GrDeviceGetSetting(device, 0);
    EXPECT_TRUE(GrRecordOfOpcode(GR_CMD_APPLY_CHANGES).empty());
    t->deviceSelectProfile(id, GR_PROFILE_WINDOWED, 1);
    GrDeviceGetSetting(device, 0);
    ASSERT_EQ(GrRecordOfOpcode(GR_CMD_APPLY_CHANGES).size(), 1u);
}

// Reading a setting needs a current profile, unlike asking for the profile, which may answer that
// there is none.
TEST_F(GrDeviceDeathTest, SettingEntryWithoutAProfileIsAFailedCheck) {
    HGrDevice device = Create();
    const u32 id = GrDeviceGetId(device);
    const GrDdiCallbacks* t = GrRecordCallbacks(id);
    u32 value = 0;
    EXPECT_EXIT(t->deviceGetSetting(id, GR_SETTING_TECHNIQUE, &value), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(t->deviceSetSetting(id, 3, 0, 0, 0), testing::ExitedWithCode(1), "");
}

// The notice raises the count at once and is reported by the next present, then dropped: the first
// present carries 1 and the second 0.
TEST_F(GrDeviceTest, ResetNoticesCountAndTravelWithThePresent) {
    HGrDevice device = Create();
    const u32 id = GrDeviceGetId(device);
    const GrDdiCallbacks* t = GrRecordCallbacks(id);
    Settle(device);
    t->deviceNotifyReset(id);
    EXPECT_EQ(GrDeviceGetResetCount(device), 1u);
    GrDeviceMeasureFrame(device);
    GrDeviceMeasureFrame(device);
    auto presents = GrRecordOfOpcode(GR_CMD_PRESENT);
    ASSERT_EQ(presents.size(), 2u);
    EXPECT_EQ(presents[0].Size(), GR_CMD_SIZE_PRESENT);
    EXPECT_EQ(presents[0].U32(GR_PRESENT_OFS_RESET_SEEN), 1u);
    EXPECT_EQ(presents[1].U32(GR_PRESENT_OFS_RESET_SEEN), 0u);
    // The reset command goes straight to the entry after a flush of what waits.
    GrRecordClear();
    const float rect[4] = {0, 0, 1, 1};
    // This leaves one record waiting, so the reset has something to flush. The two calls counted
    // below are that flush and the reset itself.
    GrDeviceSetViewport(device, rect);
    const u32 calls = GrRecordCallCount();
    GrDeviceReset(device);
    EXPECT_EQ(GrRecordCallCount(), calls + 2);
    ASSERT_EQ(GrRecordLog().size(), 2u);
    EXPECT_EQ(GrRecordLog()[0].Opcode(), u32(GR_CMD_VIEWPORT));
    EXPECT_EQ(GrRecordLog()[1].Opcode(), u32(GR_CMD_RESET));
    EXPECT_EQ(GrRecordLog()[1].Size(), GR_CMD_SIZE_RESET);
    EXPECT_EQ(GrRecordLog()[1].device, id);
    // The reset adds to the count as the notice did.
    EXPECT_EQ(GrDeviceGetResetCount(device), 2u);
}

// The order is a contract: texture changes go out before the scene ends, the upkeep of the fonts,
// lights and textures follows, and the two per-device steps carry the device id where the others
// carry 0.
TEST_F(GrDeviceTest, MeasureFrameEndsTheSceneAndRunsTheUpkeepInOrder) {
    HGrDevice device = Create();
    Settle(device);
    const u32 id = GrDeviceGetId(device);
    GrDeviceClear(device, 1, nullptr);
    s_trace.clear();
    GrSetLeastTracer(Trace);
    GrDeviceMeasureFrame(device);
    GrSetLeastTracer(nullptr);
    const std::string d = std::to_string(id);
    EXPECT_EQ(s_trace, (std::vector<std::string>{
                           "GrTextureFlushChanges(0)", "GrModelQueueRelease(" + d + ")", "GrLightResetSlots(" + d + ")",
                           "GrFontFrameUpdate(0)", "GrLightFrameStats(0)", "GrPerfEndFrame(0)",
                           "GrTextureBeginFrame(0)", "GrMaterialFilePoll(0)", "GrTextureFrameUpdate(0)",
                           "GrTextureCubeLoadPump(0)", "FntColorAge(0)"}));
    // The performance samples are sent ahead of the present, so they belong to the frame being
    // shown.
    EXPECT_EQ(GrRecordOpcodes(id), (std::vector<u32>{GR_CMD_CLEAR, GR_CMD_PERF_SAMPLES, GR_CMD_PRESENT}));
}

TEST_F(GrDeviceTest, CallsThatNeedAnAnswerFlushAtOnce) {
    HGrDevice device = Create();
    Settle(device);
    // The answer comes back through a pointer inside the record, so the call cannot return before
    // the record has been executed.
    EXPECT_EQ(GrDeviceGetWindow(device), GrRecordWindow());
    auto windows = GrRecordOfOpcode(GR_CMD_WINDOW);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].Size(), GR_CMD_SIZE_WINDOW);
    // A null handle stands for the default device, here the one just created.
    EXPECT_EQ(GrDeviceGetWindow(nullptr), GrRecordWindow());
    GrDeviceClearFlags(device, 0x1000);
    GrDeviceImeControl(device, 3, 4, 5);
    auto ime = GrRecordOfOpcode(GR_CMD_IME);
    ASSERT_EQ(ime.size(), 1u);
    EXPECT_EQ(ime[0].Size(), GR_CMD_SIZE_IME);
    EXPECT_EQ(ime[0].U32(GR_IME_OFS_B), 5u);
    auto flags = GrRecordOfOpcode(GR_CMD_CLEAR_FLAGS);
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].U32(GR_CLEAR_FLAGS_OFS_BITS), 0x1000u);
    // A hot spot may be negative; it travels as raw bits in an unsigned word and is cast back by
    // the reader.
    const i32 hot[2] = {-3, 7};
    GrDeviceSetCursor(device, nullptr, hot);
    GrDeviceSetRenderTarget(device, nullptr, 1);  // back buffer with depth: the scene is ended again
    ASSERT_TRUE(GrDeviceFlush(device));
    auto cursors = GrRecordOfOpcode(GR_CMD_CURSOR);
    ASSERT_EQ(cursors.size(), 1u);
    EXPECT_EQ(cursors[0].Size(), GR_CMD_SIZE_CURSOR);
    EXPECT_EQ(cursors[0].U32(GR_CURSOR_OFS_TEXTURE), GR_ID_NONE);
    EXPECT_EQ(i32(cursors[0].U32(GR_CURSOR_OFS_X)), -3);
    auto targets = GrRecordOfOpcode(GR_CMD_RENDER_TARGET);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].U32(GR_TARGET_OFS_TEXTURE), GR_ID_NONE);
    EXPECT_EQ(targets[0].U32(GR_TARGET_OFS_DEPTH), 1u);
}

// The clear opens a scene and nothing ends it. These calls flush or change the target, which
// cannot be done halfway through a scene, so they fail their check.
TEST_F(GrDeviceDeathTest, WindowInsideAnOpenSceneIsAFailedCheck) {
    HGrDevice device = Create();
    GrDeviceClear(device, 1, nullptr);
    EXPECT_EXIT(GrDeviceGetWindow(device), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrDeviceImeControl(device, 0, 0, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrDeviceApplySettings(device), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrDeviceSetRenderTarget(device, nullptr, 0), testing::ExitedWithCode(1), "");
}

TEST_F(GrDeviceTest, CaptureCarriesItsCallbackAndDestination) {
    HGrDevice device = Create();
    Settle(device);
    u32 pixels[4] = {1, 2, 3, 4};
    const u32 size[2] = {2, 2};
    // The recorder is given no source pixels, so it hands the callback a null pointer. The
    // callback then zeroes the destination, which is why the numbers 1 to 4 are gone at the end.
    GrRecordSetCaptureSource(nullptr, IMG_FMT_ARGB_8888, 2, 2, 8);
    EXPECT_TRUE(GrDeviceCaptureFrame(device, IMG_FMT_ARGB_8888, size, pixels));
    auto captures = GrRecordOfOpcode(GR_CMD_CAPTURE);
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_EQ(captures[0].Size(), GR_CMD_SIZE_CAPTURE);
    EXPECT_EQ(captures[0].Ptr(GR_CAPTURE_OFS_DEST_PTR), pixels);
    EXPECT_EQ(captures[0].U32(GR_CAPTURE_OFS_HEIGHT), 2u);
    EXPECT_EQ(GrCmdGetCaptureCallback(captures[0].bytes.data()), &GrDeviceCaptureCallback);
    for (u32 p : pixels) EXPECT_EQ(p, 0u);
}

TEST_F(GrDeviceTest, CaptureCallbackCopiesTheCommonRectangleBetweenPitches) {
    // Source 3 x 3 pixels with a 16-byte pitch, destination 2 x 4: 2 x 3 copied.
    u32 src[3][4];
    for (u32 y = 0; y < 3; ++y)
        for (u32 x = 0; x < 4; ++x) src[y][x] = 0x100 * y + x;
    u32 dest[4][2];
    std::memset(dest, 0xEE, sizeof dest);
    const u32 size[2] = {2, 4}, srcSize[2] = {3, 3};
    GrDeviceCaptureCallback(dest, IMG_FMT_ARGB_8888, size, src, IMG_FMT_ARGB_8888, srcSize, 16);
    for (u32 y = 0; y < 3; ++y)
        for (u32 x = 0; x < 2; ++x) EXPECT_EQ(dest[y][x], 0x100 * y + x);
    // The source has three rows, so the fourth of the destination keeps its fill.
    EXPECT_EQ(dest[3][0], 0xEEEEEEEEu);
    // Null source pixels zero width x height pixels: 4 bytes each for a 32-bit format, and no
    // more than the destination holds for a smaller one.
    GrDeviceCaptureCallback(dest, IMG_FMT_ARGB_8888, size, nullptr, IMG_FMT_ARGB_8888, srcSize, 16);
    // Here the source size sets no limit: all four rows of the destination are zeroed, 2 * 4
    // pixels of 4 bytes.
    for (const auto& row : dest) EXPECT_EQ(row[0] | row[1], 0u);
    // The image has two rows of two 16-bit pixels, 8 bytes in all. The third row is a guard that
    // shows a write past them.
    u16 small[3][2];
    std::memset(small, 0xEE, sizeof small);
    const u32 smallSize[2] = {2, 2};
    GrDeviceCaptureCallback(small, IMG_FMT_RGB_565, smallSize, nullptr, IMG_FMT_ARGB_8888, srcSize, 16);
    EXPECT_EQ(small[1][1], 0u);
    EXPECT_EQ(small[2][0], 0xEEEEu);
}

// The callback copies pixel by pixel, which a format packed in 4 x 4 blocks does not allow; a null
// destination is refused as well.
TEST_F(GrDeviceDeathTest, CaptureIntoABlockFormatIsAFailedCheck) {
    HGrDevice device = Create();
    u32 pixels[16];
    const u32 size[2] = {4, 4};
    EXPECT_EXIT(GrDeviceCaptureFrame(device, IMG_FMT_DXT1, size, pixels), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrDeviceCaptureFrame(device, IMG_FMT_ARGB_8888, size, nullptr), testing::ExitedWithCode(1), "");
}

TEST_F(GrDeviceTest, TemplateDeviceLendsItsProfilesAndTitle) {
    HGrDevice first = Create();
    GrDeviceSelectProfile(first, GR_PROFILE_FULL_SCREEN);
    GrDeviceSetSetting(first, GR_PROFILE_FULL_SCREEN, GR_SETTING_GAMMA, 7);
    GrDeviceSetTitle(first, u"Title");
    // The second device takes over the profiles, the current one among them, and the title at its
    // creation. It does not become the default until that is asked for.
    HGrDevice second = Create(GR_API_DX9, first);
    ASSERT_TRUE(second);
    EXPECT_EQ(GrDeviceGetId(second), 2u);
    EXPECT_EQ(GrDeviceGetDefaultId(), 1u);
    EXPECT_EQ(GrDeviceGetProfile(second), GR_PROFILE_FULL_SCREEN);
    EXPECT_EQ(GrDeviceGetSetting(second, GR_SETTING_GAMMA), 7u);
    EXPECT_STREQ(GrRecordCallbacks(2)->deviceGetTitle(2), "Title");
    GrDeviceSetDefault(second);
    EXPECT_EQ(GrDeviceGetDefaultId(), 2u);
}

TEST_F(GrDeviceTest, TitlesOfAnyContentConvert) {
    HGrDevice device = Create();
    const u32 id = GrDeviceGetId(device);
    // Written as single code units: a lone high half, a letter, a lone low half and then a proper
    // pair. A lone half becomes 3 bytes and the pair becomes one character of 4 bytes.
    const char16_t lone[] = {0xD800, u'a', 0xDC00, 0xD83D, 0xDE00, 0};
    GrDeviceSetTitle(device, lone);
    EXPECT_STREQ(GrRecordCallbacks(id)->deviceGetTitle(id), "\xED\xA0\x80" "a" "\xED\xB0\x80" "\xF0\x9F\x98\x80");
    // A hundred lone halves of 3 bytes each give 300, so the buffer has to be sized for three
    // bytes a unit.
    std::u16string highs(100, char16_t(0xDBFF));
    GrDeviceSetTitle(device, highs.c_str());
    EXPECT_EQ(std::strlen(GrRecordCallbacks(id)->deviceGetTitle(id)), 300u);
    GrDeviceSetTitle(device, u"");
    EXPECT_STREQ(GrRecordCallbacks(id)->deviceGetTitle(id), "");
    GrRecordClear();
    GrDeviceGetSetting(device, 0);
    auto applies = GrRecordOfOpcode(GR_CMD_APPLY_CHANGES);
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_NE(applies[0].U32(GR_APPLY_OFS_MASK) & GR_PENDING_TITLE, 0u);
}

// The second device is not promoted when the default one goes: the module then reports no device,
// although one is still open.
TEST_F(GrDeviceTest, DestroyingTheDefaultDeviceLeavesNone) {
    HGrDevice first = Create();
    HGrDevice second = Create();
    const u32 id = GrDeviceGetId(first);
    // A held mark and a used mark are set so that their removal with the device can be seen.
    GrIdMarkHeld(id, GR_ID_TEXTURE, 9);
    const u32 ids[1] = {9};
    GrIdMarkUsed(id, 1, ids, 1, 0.0f);
    GrRecordClear();
    s_trace.clear();
    GrSetLeastTracer(Trace);
    Close(first);
    EXPECT_EQ(GrRecordOpcodes(id).back(), u32(GR_CMD_DESTROY_DEVICE));
    EXPECT_FALSE(GrIdIsHeld(id, GR_ID_TEXTURE, 9));
    EXPECT_EQ(GrIdGetUsedWordCount(id), 0u);
    EXPECT_FALSE(GrDeviceExists());
    EXPECT_EQ(GrDeviceGetDefaultId(), GR_ID_NONE);
    // The shared state, such as the font colours and the snapshot pool, is released with the last
    // device. Closing the first of two must not touch it.
    EXPECT_EQ(std::count(s_trace.begin(), s_trace.end(), "FntColorAge(1)"), 0);
    Close(second);
    GrSetLeastTracer(nullptr);
    EXPECT_EQ(s_trace.back(), "FntColorAge(1)");
    EXPECT_EQ(s_trace[s_trace.size() - 2], "GrViewSnapshotPoolFree(0)");
}

// A null handle is looked up as the default device, so with none left the call has nothing to act
// on.
TEST_F(GrDeviceDeathTest, NullHandleWithoutADefaultDeviceIsAFailedCheck) {
    HGrDevice device = Create();
    Close(device);
    EXPECT_EXIT(GrDeviceGetSetting(nullptr, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrDeviceClear(nullptr, 1, nullptr), testing::ExitedWithCode(1), "");
}

// The new property set is made current inside the child process, so the one of this test stays in
// place.
TEST_F(GrDeviceDeathTest, DevicesAreMadeOnTheInteractiveTaskOnly) {
    EXPECT_EXIT(
        {
            PropSetCurrent(PropSetCreate(PROP_FLAG_NO_SLOTS));
            GrDeviceCreate(GR_API_DX9, 0, nullptr);
        },
        testing::ExitedWithCode(1), "");
}

// Buffers and histories may grow during the first frames and have to be reused from then on.
TEST_F(GrDeviceTest, SteadyFramesAllocateNothing) {
    HGrDevice device = Create();
    // The recorder is told not to keep its records, or its own log would allocate in each frame.
    GrRecordSetKeep(false);
    const u32 color = 0xFF102030;
    const float rect[4] = {0, 0, 1, 1};
    const u32 ids[3] = {1, 2, 3};
    auto frame = [&] {
        GrDeviceClear(device, 3, &color);
        GrDeviceSetHaze(device, &color, 1.0f, 2.0f);
        GrDeviceSetViewport(device, rect);
        GrIdMarkUsed(GrDeviceGetId(device), 3, ids, 7, 1.0f);
        // A hundred records a frame make the command buffer grow well past a few entries before
        // the counting starts.
        for (u32 i = 0; i < 100; ++i) GrDeviceSetHazeHeight(device, 0.0f, float(i));
        GrDeviceMeasureFrame(device);
    };
    // A second a frame: the performance history is at its steady size after two frames.
    static u32 s_now;
    // The static variable outlives the test, so a repeated run has to set it back.
    s_now = 0;
    GrPerfSetClockForTest([] { return s_now += 1000; });
    GrPerfResetForTest();
    frame();
    frame();
    // Static, so that the hook below can reach it without a capture.
    static u32 s_allocations;
    s_allocations = 0;
    const MemTestHooks hooks{[](u32) {
                                 ++s_allocations;
                                 return false;
                             },
                             nullptr, nullptr};
    MemTestSetHooks(&hooks);
    for (u32 i = 0; i < 10; ++i) frame();
    // The hooks come off before the result is checked, so that allocations made by the test
    // framework are not counted.
    MemTestSetHooks(nullptr);
    GrPerfSetClockForTest(nullptr);
    EXPECT_EQ(s_allocations, 0u);
}

}  // namespace
