// Post-processing on the recording device: enabling, the target set, the pass geometry and the
// order of a frame's target selections, clears, copies and draws.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrPostProc.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

// Both bits are needed: the qualification table below shows either one alone leaving allowMask at
// 0. kMemory is the lowest size that passes, as one less fails.
constexpr u32 kCapable = 0x10000 | 0x800;
constexpr u32 kMemory = 0x2000000;

// Gives each test freshly reset post-processing state, with the fixture's first device as the
// default under the windowed profile, the same profile that Set writes to.
class PostProcDeviceTest : public GrViewFixture {
protected:
    void SetUp() override {
        GrViewFixture::SetUp();
        PostProcResetStateForTest();
        m_device = m_devices.front();
        GrDeviceSetDefault(m_device);
        GrDeviceSelectProfile(m_device, GR_PROFILE_WINDOWED);
    }
    void TearDown() override {
        // Shutdown precedes the base teardown, the reverse of SetUp. It also runs after a test
        // that has already shut down, so a repeated shutdown must stay harmless.
        PostProcShutdown();
        PostProcResetStateForTest();
        GrViewFixture::TearDown();
    }
    void Set(u32 setting, u32 value) { GrDeviceSetSetting(m_device, GR_PROFILE_WINDOWED, setting, value); }
    void InitCapable() {
        // Settings 18 and 23 carry the capability bits and the memory size. PostProcInit judges
        // them, so both must be written before it runs.
        Set(18, kCapable);
        Set(23, kMemory);
        PostProcInit();
    }
    static u32 Id(HGrTexture t) {
        // A null handle maps to 0xFFFFFFFF, the value a target record also carries when a frame
        // stops drawing into a texture.
        return t ? GrTextureGetId(HandleGetObject(t, GR_TEXTURE_HANDLE_KEY)) : 0xFFFFFFFF;
    }
    // The frame's records: selected target ids (opcode 18), clears (0) and copies (3), in order.
    static std::vector<std::pair<u32, u32>> Frame() {
        std::vector<std::pair<u32, u32>> out;
        // Reads everything logged since the last GrRecordClear, so the tests clear right before
        // PostProcDraw. Draw records are left out, which keeps the expected lists down to target,
        // clear and copy steps.
        for (const GrRecorded& r : GrRecordLog()) {
            if (r.Opcode() == GR_CMD_RENDER_TARGET) out.push_back({18, r.U32(GR_TARGET_OFS_TEXTURE)});
            if (r.Opcode() == GR_CMD_CLEAR) out.push_back({0, r.U32(GR_CLEAR_OFS_FLAGS)});
            if (r.Opcode() == GR_CMD_COPY_BACK_BUFFER) out.push_back({3, r.U32(GR_COPY_OFS_TEXTURE)});
        }
        return out;
    }
    HGrDevice m_device = nullptr;
};

TEST_F(PostProcDeviceTest, InitQualifiesOnCapabilitiesAndMemoryButAlwaysEnables) {
    // The mask is all or nothing. Bit 0x80 disqualifies a device that otherwise passes, and a
    // failing row still expects PostProcIsEnabled to be 1.
    struct Case {
        u32 caps, memory, allow;
    } cases[] = {
        {kCapable, kMemory, 0xFFFFFFFF},
        {kCapable | 0x80, kMemory, 0},
        {0x10000, kMemory, 0},
        {0x800, kMemory, 0},
        {kCapable, kMemory - 1, 0},
    };
    for (const Case& c : cases) {
        Set(18, c.caps);
        Set(23, c.memory);
        PostProcInit();
        EXPECT_EQ(PostProcStateForTest().allowMask, c.allow) << c.caps << " " << c.memory;
        EXPECT_EQ(PostProcIsEnabled(), 1u);
        PostProcShutdown();
        EXPECT_EQ(PostProcIsEnabled(), 0u);
    }
}

TEST_F(PostProcDeviceTest, EnablingMakesTheWantedTargetsAndRegistersTheConstantsInOrder) {
    InitCapable();
    const PostProcState& s = PostProcStateForTest();
    EXPECT_EQ(s.targets.failed, 0u);
    // 14 is 2 + 4 + 8, one bit for each of targets 1, 2 and 3, which are the ones found non-null
    // below.
    EXPECT_EQ(s.targets.wanted, 14u);
    EXPECT_EQ(PostProcGetTarget(0), nullptr);
    EXPECT_NE(PostProcGetTarget(1), nullptr);
    EXPECT_NE(PostProcGetTarget(2), nullptr);
    EXPECT_NE(PostProcGetTarget(3), nullptr);
    EXPECT_EQ(PostProcGetTarget(4), nullptr);  // never asked for
    EXPECT_EQ(PostProcGetTarget(5), nullptr);
    EXPECT_EQ(s.targets.resetToken, GrDeviceGetResetCount(m_device));
    // Strictly rising indices show that the constants were registered in table order; the two
    // lookups by name then pin entries 0 and 9.
    for (u32 i = 0; i + 1 < POSTPROC_CONSTANT_COUNT; ++i) EXPECT_LT(s.constants[i], s.constants[i + 1]) << i;
    EXPECT_EQ(s.constants[0], GrMatConstGetIndex("BloomAmount"));
    EXPECT_EQ(s.constants[9], GrMatConstGetIndex("TransferAmount"));
}

TEST_F(PostProcDeviceTest, PassGeometryIsTheUnitQuadAndTheFortyByFortyGrid) {
    InitCapable();
    const HGrTexture t[1] = {PostProcGetTarget(3)};
    PostProcPassModel(1, 0, nullptr, 1, t, 1);
    const CGrGeoset* quad = GrGeosetFromHandle(PostProcPassGeosetForTest(0));
    const CGrGeoset* grid = GrGeosetFromHandle(PostProcPassGeosetForTest(1));
    EXPECT_EQ(GrGeosetGetVertexCount(quad), 4u);
    EXPECT_EQ(GrGeosetGetIndexCount(quad), 6u);
    EXPECT_EQ(GrGeosetGetVertexCount(grid), 1600u);
    // 40 x 40 vertices enclose 39 x 39 = 1521 cells of two triangles, so 1521 x 6 = 9126 indices.
    // This is an ASSERT because the code below reads into the index array.
    ASSERT_EQ(GrGeosetGetIndexCount(grid), 9126u);
    // The cell of row 2, column 5 (cell number 2 x 39 + 5).
    const u16* cell = grid->indices + (2 * 39 + 5) * 6;
    // d is 85, so the cell must read 85, 86, 125 and 125, 86, 126: two triangles sharing the edge
    // from 86 to 125.
    const u16 d = 2 * 40 + 5;
    const u16 want[6] = {d, u16(d + 1), u16(d + 40), u16(d + 40), u16(d + 1), u16(d + 41)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(cell[i], want[i]) << i;
}

TEST_F(PostProcDeviceTest, ABackBufferTooSmallForQuarterTargetsTakesThePlainPath) {
    GrRecordSetReporting(false);  // the recorder would report its own back buffer
    // A quarter of 3 is 0 in whole pixels, so the small targets can't be made. The size has to be
    // in place before InitCapable, whose init creates them.
    Set(10, 3);
    Set(11, 3);
    InitCapable();
    EXPECT_EQ(PostProcStateForTest().targets.failed, 1u);
    EXPECT_EQ(PostProcGetTarget(3), nullptr);
    // Bloom is asked for at full level, so the plain path below comes from the failed targets and
    // not from having nothing to do.
    PostProcSetBase(0, 1.0f);
    PostProcUpdate(0.016f);
    Array<HGrModel> scene;
    GrRecordClear();
    PostProcDraw(&scene, nullptr, 1, nullptr);
    EXPECT_EQ(scene.Count(), 1u);  // the fallback quad
    for (const auto& [op, value] : Frame()) EXPECT_NE(op, 18u) << value;
}

TEST_F(PostProcDeviceTest, ABloomFrameDrawsIntoTheSceneTargetThenDownsamplesAndBlursTwice) {
    InitCapable();
    PostProcSetBase(0, 0.5f);
    PostProcUpdate(0.016f);
    // The expected sequence holds for bloom alone; motion or grading would add steps, so the test
    // stops here if another flag is on.
    ASSERT_EQ(PostProcStateForTest().activeFlags, u32(POSTPROC_ACTIVE_BLOOM));
    Array<HGrModel> scene;
    GrRecordClear();
    PostProcDraw(&scene, nullptr, 1, nullptr);
    const u32 t1 = Id(PostProcGetTarget(1)), t2 = Id(PostProcGetTarget(2)), t3 = Id(PostProcGetTarget(3));
    // The scene goes to target 3 after a full clear, target 1 takes the downsample, two rounds
    // through 2 and 1 blur it, and the last selection leaves the textures.
    const std::vector<std::pair<u32, u32>> want = {{18, t3}, {0, 3},   {18, t1}, {18, t2}, {18, t1},
                                                   {18, t2}, {18, t1}, {18, 0xFFFFFFFF}};
    EXPECT_EQ(Frame(), want);
    EXPECT_EQ(scene.Count(), 0u);
    const float* constants = nullptr;
    const u32 count = DdiDeviceGetConstants(GrDeviceGetId(m_device), &constants);
    const u32 bloom = PostProcStateForTest().constants[0];
    ASSERT_LT(bloom, count);
    // Each constant takes four floats, all holding the same amount: 0.5 x 0.98 + 0.008 = 0.498.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(constants[bloom * 4 + i], 0.5f * 0.98f + 0.008f);
}

TEST_F(PostProcDeviceTest, MotionBlurFeedsTheBackBufferBackIntoTheSceneTarget) {
    InitCapable();
    PostProcStateRef().baseMotion[0] = 0.5f;
    PostProcUpdate(0.016f);
    Array<HGrModel> scene;
    GrRecordClear();
    // With 0 as the third argument the clear carries flags 2, against 3 in the frames drawn with
    // 1. The scene is drawn without selecting a target, and the copy into target 3 comes last.
    PostProcDraw(&scene, nullptr, 0, nullptr);
    const std::vector<std::pair<u32, u32>> want = {{0, 2}, {3, Id(PostProcGetTarget(3))}};
    EXPECT_EQ(Frame(), want);
}

TEST_F(PostProcDeviceTest, OverlaysAloneCopyTheSceneAndAreDrawnOnlyWhenAllowed) {
    InitCapable();
    PostProcUpdate(0.016f);
    Array<HGrModel> scene, overlays;
    GrRecordClear();
    PostProcDraw(&scene, &overlays, 1, nullptr);  // an empty list is no overlay: the plain path
    const std::vector<std::pair<u32, u32>> plain = {{0, 3}};
    EXPECT_EQ(Frame(), plain);

    // The overlay is real this time, so a frame without target selections can only be due to the
    // mask.
    PostProcStateRef().allowMask = 0;
    const float rect[4] = {0, 0, 1, 1};
    HGrModel quad = GrBuildQuadModel(rect, 1, 0.0f, nullptr);
    GrModelAttachViewList(1, &quad);
    overlays.Push(quad);
    GrRecordClear();
    PostProcDraw(&scene, &overlays, 1, nullptr);
    for (const auto& [op, value] : Frame()) EXPECT_NE(op, 18u) << value;

    PostProcStateRef().allowMask = 0xFFFFFFFF;
    GrRecordClear();
    PostProcDraw(&scene, &overlays, 1, nullptr);
    // An overlay needs the scene in target 3 but no blur, so targets 1 and 2 don't appear.
    const std::vector<std::pair<u32, u32>> want = {
        {18, Id(PostProcGetTarget(3))}, {0, 3}, {18, 0xFFFFFFFF}};
    EXPECT_EQ(Frame(), want);
    // The overlay array still holds this handle, so it's closed only after the last draw.
    HandleClose(quad);
}

TEST(PostProcFallback, TheGreyFollowsTheLevelAndHalvesInScreenMode) {
    // Level 0 gives 128. Level 1 adds 63 for 191, or in screen mode about half of that, 31, for
    // 159. Level 4 ends at the byte's maximum of 255.
    struct Case {
        u32 screen;
        float level;
        u32 shade;
    } cases[] = {{0, 1.0f, 191}, {0, 4.0f, 255}, {1, 1.0f, 159}, {0, 0.0f, 128}};
    for (const Case& c : cases) {
        PostProcResetStateForTest();
        PostProcSetBase(c.screen, c.level);
        PostProcUpdate(0.016f);
        EXPECT_EQ(PostProcFallbackShade(), c.shade) << c.screen << " " << c.level;
    }
    // The state is global, so the last row's base would otherwise carry over into whichever test
    // runs next.
    PostProcResetStateForTest();
}

}  // namespace
