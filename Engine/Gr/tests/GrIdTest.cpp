/*
 * Checks how objects get ids, how handles and ids lead back to objects, and how devices learn
 * about changes. Ids are handed out per type, and each device has its own marks for what it holds
 * and which textures it used. Releasing an id or reporting a changed texture queues a command for
 * the devices that hold it; the command appears in the record only when that device's buffers run.
 * Device numbers written as 1 and 2 rely on the order in which the test creates its devices.
 * Failing calls run in child processes that must exit with code 1.
 */
#include <gtest/gtest.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Os/OsStr.h"

namespace {

GR_TEST_ENVIRONMENT();

using GrIdTest = GrDeviceFixture;
using GrIdDeathTest = GrDeviceFixture;

// The smallest object that can carry an id. Constructed with a type, it takes an id at once;
// constructed without one, it stays outside the tables. Deleting it gives back an id it still has.
class TestObject : public GrIdObject {
public:
    explicit TestObject(u32 type) { GrIdAssign(type, this); }
    TestObject() = default;
    // Breaks the no-id invariant, for the destruction check.
    void Corrupt() { m_type = 3; }
};

// Log lines reach stderr, where a death test can see them.
void LogToStderr(int level, const char16_t* text) {
    char line[512];
    OsStrToAnsi(line, text, sizeof line);
    fprintf(stderr, "[%d] %s", level, line);
}

TEST_F(GrIdTest, IdsStartAtOneAndComeBackLastFreedFirst) {
    std::vector<std::unique_ptr<TestObject>> objects;
    for (u32 i = 0; i < 5; ++i) objects.push_back(std::make_unique<TestObject>(GR_ID_GEOSET));
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(objects[i]->Id(), i + 1);
    // The temporary is gone at the end of the line. Its id is 1 although five geosets exist,
    // because another type counts on its own.
    EXPECT_EQ(std::make_unique<TestObject>(GR_ID_MODEL)->Id(), 1u);  // tables are per type
    objects[2].reset();                                               // id 3
    objects[4].reset();                                               // id 5
    // Ids 3 and 5 were freed in that order, so a takes 5 and b takes 3. Swapping the two resets
    // above would swap the ids expected here.
    TestObject a(GR_ID_GEOSET), b(GR_ID_GEOSET);
    EXPECT_EQ(a.Id(), 5u);
    EXPECT_EQ(b.Id(), 3u);
    EXPECT_EQ(GrIdLookup(GR_ID_GEOSET, 3), &b);
    EXPECT_EQ(GrIdLookup(GR_ID_GEOSET, 2), objects[1].get());
}

TEST_F(GrIdTest, ObjectWithoutIdAndReleasedIds) {
    TestObject none;
    EXPECT_EQ(none.Id(), GR_ID_NONE);
    EXPECT_EQ(none.Type(), GR_ID_TYPE_NONE);
    TestObject held(GR_ID_TEXTURE);
    // The object lives on without an id, and the next texture gets id 1 at once. When held is
    // destroyed at the end of the test, it has no id left to release.
    GrIdObjectReleaseId(&held);
    EXPECT_EQ(held.Id(), GR_ID_NONE);
    EXPECT_EQ(held.Type(), GR_ID_TYPE_NONE);
    TestObject next(GR_ID_TEXTURE);
    EXPECT_EQ(next.Id(), 1u);
}

TEST_F(GrIdTest, HandleLookupChecksTagAndType) {
    auto* geoset = new TestObject(GR_ID_GEOSET);
    // From here the object is left to the handle: the test closes the handle and has no delete of
    // its own.
    HandleRecord* handle = HandleCreate(geoset, "HGrGeoset", HandleKey("grgm"));
    EXPECT_EQ(GrIdObjectFromHandle(GR_ID_GEOSET, handle), geoset);
    EXPECT_EQ(GrIdTypeTag(GR_ID_DEVICE), 0x67726476u);
    EXPECT_EQ(GrIdTypeTag(GR_ID_TEXTURE), 0u);
    HandleClose(handle);
}

TEST_F(GrIdDeathTest, TypeMismatchBehindAHandleLogsBothTypes) {
    auto* geoset = new TestObject(GR_ID_GEOSET);
    HandleRecord* handle = HandleCreate(geoset, "HGrGeoset", HandleKey("grgm"));
    // The listener is added inside the statement, so only the child process gets it and the
    // parent's logging stays unchanged. The lookup passes the handle's tag and fails on the
    // object's type, which shows that both types accept this tag.
    EXPECT_EXIT(
        {
            LogAddListener(LogToStderr);
            GrIdObjectFromHandle(GR_ID_DYNASET, handle);
        },
        testing::ExitedWithCode(1), "\\[2\\] Unexpected type on id object.  Expected 2, got 4.");
    auto* program = new TestObject(GR_ID_MATERIAL_PROGRAM);
    HandleRecord* programHandle = HandleCreate(program, "HGrMaterialProgram", HandleKey("grmp"));
    EXPECT_EXIT(
        {
            LogAddListener(LogToStderr);
            GrIdObjectFromHandle(GR_ID_MATERIAL_PROGRAM_0, programHandle);
        },
        testing::ExitedWithCode(1), "Expected 9, got 10.");
    EXPECT_EXIT(GrIdObjectFromHandle(GR_ID_DEVICE, handle), testing::ExitedWithCode(1), "");  // wrong tag
    EXPECT_EXIT(GrIdObjectFromHandle(12, handle), testing::ExitedWithCode(1), "");
    HandleClose(handle);
    HandleClose(programHandle);
}

TEST_F(GrIdDeathTest, IdLookupFailures) {
    TestObject model(GR_ID_MODEL);
    // The model before it has id 1 and this one gets 2. Once released, 2 is an empty slot inside
    // the table, while 3 was never handed out.
    TestObject freed(GR_ID_MODEL);
    GrIdObjectReleaseId(&freed);
    EXPECT_EXIT(
        {
            LogAddListener(LogToStderr);
            GrIdLookup(GR_ID_MODEL, 0);
        },
        testing::ExitedWithCode(1), "\\[2\\] Dereferenced id object of type 6 is null.");
    EXPECT_EXIT(GrIdLookup(GR_ID_MODEL, 3), testing::ExitedWithCode(1), "");  // beyond the table
    EXPECT_EXIT(GrIdLookup(GR_ID_MODEL, 2), testing::ExitedWithCode(1), "");  // empty slot
    EXPECT_EXIT(GrIdLookup(GR_ID_MODEL, 12), testing::ExitedWithCode(1), "");
}

TEST_F(GrIdDeathTest, BrokenInvariantOrDoubleReleaseIsAFailedCheck) {
    // The object is created inside the statement because its destructor must end the child. In the
    // parent, deleting it would end the whole test run.
    EXPECT_EXIT(
        {
            auto* object = new TestObject();
            object->Corrupt();
            delete object;
        },
        testing::ExitedWithCode(1), "");
    TestObject object(GR_ID_VIEW_SNAPSHOT);
    // The first release is valid and happens in the parent. Only the second, in the child, is
    // expected to fail.
    GrIdObjectReleaseId(&object);
    EXPECT_EXIT(GrIdObjectReleaseId(&object), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrIdAssign(GR_ID_MODEL, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrIdMarkHeld(1, 12, 1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(GrIdRelease(12, 1), testing::ExitedWithCode(1), "");
    const u32 ids[1] = {1};
    EXPECT_EXIT(GrIdMarkUsed(1, 1, ids, 1, -1.0f), testing::ExitedWithCode(1), "");
}

TEST_F(GrIdTest, ReleaseQueuesOneRecordForEachHoldingDevice) {
    HGrDevice first = Create();
    HGrDevice second = Create();
    GrRecordClear();
    EXPECT_EQ(GrIdRelease(GR_ID_TEXTURE, 7), 0u);  // no device ever held a texture
    // The same number is marked under two types to show that releasing the texture leaves the
    // geoset's mark alone.
    GrIdMarkHeld(1, GR_ID_TEXTURE, 7);
    GrIdMarkHeld(1, GR_ID_GEOSET, 7);
    GrIdRelease(GR_ID_TEXTURE, 8);  // not held: nothing
    GrIdRelease(GR_ID_TEXTURE, 7);
    EXPECT_FALSE(GrIdIsHeld(1, GR_ID_TEXTURE, 7));
    EXPECT_TRUE(GrIdIsHeld(1, GR_ID_GEOSET, 7));
    GrIdRelease(GR_ID_TEXTURE, 7);  // already released: nothing
    // Runs the queued commands, so the release reaches the record here. Of the three release calls
    // above, only the one for an id held at that moment left a command.
    GrDeviceApplySettings(first);   // 17 goes after the release in buffer 2; the release in 0
    auto releases = GrRecordOfOpcode(GR_CMD_RELEASE);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].Size(), GR_CMD_SIZE_RELEASE);
    EXPECT_EQ(releases[0].device, 1u);
    EXPECT_EQ(releases[0].U32(GR_RELEASE_OFS_TYPE), GR_ID_TEXTURE);
    EXPECT_EQ(releases[0].U32(GR_RELEASE_OFS_ID), 7u);
    EXPECT_EQ(GrRecordOpcodes(1).front(), u32(GR_CMD_RELEASE));

    GrRecordClear();
    GrIdMarkHeld(1, GR_ID_MODEL, 4);
    GrIdMarkHeld(2, GR_ID_MODEL, 4);
    GrIdRelease(GR_ID_MODEL, 4);
    // Each device has its own queue and needs its own flush. The order of these two calls decides
    // the order of the records checked below.
    GrDeviceFlush(first);
    GrDeviceFlush(second);
    auto both = GrRecordOfOpcode(GR_CMD_RELEASE);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].device, 1u);
    EXPECT_EQ(both[1].device, 2u);
}

TEST_F(GrIdTest, DestroyingAHeldObjectTellsItsHolder) {
    HGrDevice device = Create();
    GrDeviceApplySettings(device);
    auto* texture = new TestObject(GR_ID_TEXTURE);
    GrIdMarkHeld(GrDeviceGetId(device), GR_ID_TEXTURE, texture->Id());
    delete texture;
    // Clearing the record after the delete loses nothing: the release is still queued and is
    // recorded only by the flush that follows.
    GrRecordClear();
    GrDeviceFlush(device);
    auto releases = GrRecordOfOpcode(GR_CMD_RELEASE);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].U32(GR_RELEASE_OFS_ID), 1u);
}

TEST_F(GrIdTest, MarkUsedHonoursTheMaskBelowThirtyTwoEntries) {
    struct Case {
        u32 count;
        u32 mask;
        u32 expectedCount;
    };
    // Below 32 entries, bit i of the mask selects entry i: mask 5 with three entries takes the
    // first and third, ids 10 and 12. Bits beyond the count are ignored. From 32 entries on, the
    // mask has no effect, so a mask of 0 still marks them all.
    const Case cases[] = {{3, 5, 2}, {31, 0, 0}, {32, 0, 32}, {40, 0, 40}, {3, 0xFFFFFFFF, 3}};
    u32 device = 1;
    for (const Case& c : cases) {
        std::vector<u32> ids(c.count);
        for (u32 i = 0; i < c.count; ++i) ids[i] = 10 + i;
        GrIdMarkUsed(device, c.count, ids.data(), c.mask, 0.5f);
        EXPECT_EQ(GrIdGetUsedCount(device), c.expectedCount) << c.count << " " << c.mask;
        // Marks add up per device, so each case needs a fresh number. No device has to exist for
        // the marking to work.
        ++device;
    }
    EXPECT_TRUE(GrIdIsUsed(1, 10));
    EXPECT_FALSE(GrIdIsUsed(1, 11));
    EXPECT_TRUE(GrIdIsUsed(1, 12));
    // The repeated 5 counts once and the empty id not at all, which leaves 5 and 6.
    const u32 twice[4] = {5, GR_ID_NONE, 5, 6};
    GrIdMarkUsed(9, 4, twice, 0xF, 0.0f);
    EXPECT_EQ(GrIdGetUsedCount(9), 2u);
}

TEST_F(GrIdTest, UsedTexturesTravelAtEachFlushAndKeepTheirLength) {
    HGrDevice device = Create();
    HGrDevice idle = Create();
    GrDeviceApplySettings(device);
    GrDeviceApplySettings(idle);
    const u32 id = GrDeviceGetId(device);
    // Marks are sent as bits in 32 bit words: 3 is bit 3 of word 0 and 40 is bit 40 - 32 = 8 of
    // word 1. Two words are therefore needed for two ids.
    const u32 ids[2] = {3, 40};
    GrIdMarkUsed(id, 2, ids, 3, 1.0f);
    EXPECT_EQ(GrIdGetUsedWordCount(id), 2u);
    GrRecordClear();
    GrDeviceFlush(device);
    // The first flush cleared the marks but kept the word count, so the second sends two zero
    // words. That tells the device that the textures are no longer in use.
    GrDeviceFlush(device);
    GrDeviceFlush(idle);  // never marked: no 33
    auto used = GrRecordOfOpcode(GR_CMD_TEXTURES_USED);
    ASSERT_EQ(used.size(), 2u);
    EXPECT_EQ(used[0].Size(), GR_CMD_SIZE_TEXTURES_USED + 4 * 2);
    EXPECT_EQ(used[0].U32(GR_USED_OFS_WORD_COUNT), 2u);
    EXPECT_EQ(used[0].U32(GR_USED_OFS_WORDS), 1u << 3);
    EXPECT_EQ(used[0].U32(GR_USED_OFS_WORDS + 4), 1u << 8);
    EXPECT_EQ(used[1].Size(), GR_CMD_SIZE_TEXTURES_USED + 4 * 2);
    EXPECT_EQ(used[1].U32(GR_USED_OFS_WORDS), 0u);
    EXPECT_EQ(used[1].U32(GR_USED_OFS_WORDS + 4), 0u);
    EXPECT_EQ(GrIdGetUsedCount(id), 0u);
    EXPECT_EQ(GrIdGetUsedWordCount(id), 2u);
}

TEST_F(GrIdTest, ChangedTexturesReachHoldingDevicesInBufferOne) {
    HGrDevice first = Create();
    HGrDevice second = Create();
    GrDeviceApplySettings(first);
    GrDeviceApplySettings(second);
    const u32 region[4] = {1, 2, 30, 40};
    GrIdNotifyTextureChanged(5, region);  // no device ever held a texture
    // Device 1 holds a different texture, so the second notice must reach device 2 alone. The
    // first notice was dropped, not stored, so marking the texture now doesn't bring it back.
    GrIdMarkHeld(2, GR_ID_TEXTURE, 5);
    GrIdMarkHeld(1, GR_ID_TEXTURE, 6);
    GrIdNotifyTextureChanged(5, region);
    GrRecordClear();
    const u32 color = 0;
    GrDeviceClear(second, 1, &color);  // buffer 2: runs after buffer 1
    GrDeviceFlush(second);
    GrDeviceFlush(first);
    EXPECT_EQ(GrRecordOpcodes(2), (std::vector<u32>{GR_CMD_TEXTURE_CHANGED, GR_CMD_CLEAR}));
    EXPECT_TRUE(GrRecordOpcodes(1).empty());
    auto changed = GrRecordOfOpcode(GR_CMD_TEXTURE_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].Size(), GR_CMD_SIZE_TEXTURE_CHANGED);
    EXPECT_EQ(changed[0].U32(GR_CHANGED_OFS_TEXTURE), 5u);
    EXPECT_EQ(changed[0].U32(GR_CHANGED_OFS_X0), 1u);
    EXPECT_EQ(changed[0].U32(GR_CHANGED_OFS_Y1), 40u);
    // A change leaves the texture held, unlike a release, so later changes will still be reported
    // to this device.
    EXPECT_TRUE(GrIdIsHeld(2, GR_ID_TEXTURE, 5));
}

TEST_F(GrIdTest, HeldEntryOfTheCallbackTableMarksResidency) {
    HGrDevice device = Create();
    const u32 id = GrDeviceGetId(device);
    // Marks through the callback table handed to the device, and GrIdIsHeld must see the same
    // state. The neighbouring id 69 must stay unmarked.
    GrRecordCallbacks(id)->idMarkHeld(id, GR_ID_STAGE_PROGRAM, 70);
    EXPECT_TRUE(GrIdIsHeld(id, GR_ID_STAGE_PROGRAM, 70));
    EXPECT_FALSE(GrIdIsHeld(id, GR_ID_STAGE_PROGRAM, 69));
}

}  // namespace
