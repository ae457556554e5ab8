// Impostors: sectors and shared images, view sizes, the quad, the cross-fade, rendering a view into
// its region, the schedule, device resets and bounds that give no picture.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/ModelFile.h"
#include "Tools/ContentKit/MdlTestWriter.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"

namespace {

// Drives the impostor code from placed model instances down to the recorded renderer commands. A
// test makes a pair of records, places an instance facing an angle, steps the camera distance and
// the tick by hand, and reads the result from the inspect call, the fade value or the command log.
// The manager, its sheets and the device caps are shared by the instances, so the fixture resets
// the manager around each test. Caps have to be set before startup, and a device reset is followed
// by a tick before its effect is checked.
constexpr float FAR_SWITCH = 1000.0f * 1000.0f;
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

// Owns the handles of the instances that Place makes. An instance a test builds by hand must be
// added to m_handles as well, or it outlives the reset in TearDown.
class MdlImpostorTest : public MdlAnimFixture {
protected:
    void SetUp() override {
        MdlAnimFixture::SetUp();
        // The base set-up comes first because SetCaps needs m_device. Startup is left to the
        // tests, since some of them check the state before it or pass their own sheet sizes.
        ModelImpostorResetForTests();
        SetCaps(MODEL_IMPOSTOR_SUPPORT);
    }
    void TearDown() override {
        // Instances go in reverse order of creation and before the manager is reset, so that their
        // impostors are released while the manager still knows them.
        for (size_t i = m_handles.size(); i-- > 0;) HandleClose(m_handles[i]);
        m_handles.clear();
        ModelImpostorResetForTests();
        MdlAnimFixture::TearDown();
    }
    // Writes the caps and then selects the profile. With a running manager the tests follow this
    // with a device reset and a tick before they expect a change.
    void SetCaps(u32 value) {
        GrDeviceSetSetting(m_device, 0, GR_SETTING_CAPS, value);
        GrDeviceSelectProfile(m_device, 0);
    }

    struct Records {
        CModelData* data;
        CModelAnim* anim;
    };
    // Bound set 0 is (radius, e1, e2); the records allow an impostor at the distance.
    static Records MakeRecords(float r, float e1, float e2, float distance = 3000.0f) {
        // Each call makes a new pair of records, and images are shared by records. Two models from
        // two calls therefore take two regions, while two models placed from one Records value can
        // share one.
        CModelAnim* anim = ModelAnimCreate(u"anim");
        CModelData* data = ModelDataCreate(u"data");
        anim->flags |= MODEL_ANIM_FLAG_IMPOSTOR;
        anim->bounds[0][0] = r;
        anim->bounds[0][1] = e1;
        anim->bounds[0][2] = e2;
        anim->impostorDistance = distance;
        return {data, anim};
    }
    // A built instance at the position facing the angle (degrees from +x towards +y).
    HModel Place(Records r, float degrees, const float* position = nullptr) {
        auto* inst = new CModelInstance;
        static constexpr float ORIGIN[3] = {0, 0, 0};
        const float* p = position ? position : ORIGIN;
        ModelInstanceConstruct(inst, r.anim, r.data, 0, p);
        inst->flags |= MODEL_FLAG_CONTENT;
        const float rad = degrees * 3.14159265f / 180.0f;
        const float forward[3] = {std::cos(rad), std::sin(rad), 0.0f};
        const float up[3] = {0, 0, -1};
        // The frame is set after construction because turning a model is what moves its impostor
        // to the image of the new facing sector. At 10 degrees x is the wider axis and the sector
        // is 3, at 50 degrees y is wider and it is 2.
        ModelSetPositionFrame(inst, p, forward, up);
        HModel h = HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
        m_handles.push_back(h);
        return h;
    }
    static u32 Imp(HModel m) { return Inst(m)->impostor; }
    // One impostor update from a camera on the -y axis at the distance.
    static u32 Update(HModel m, float distance, i32 tick, u32 flags = 0, u32* considered = nullptr) {
        const float* p = Inst(m)->position;
        const float camera[3] = {p[0], p[1] - distance, p[2]};
        u32 c = 0;
        // The switch distance is compared squared: a camera at 2000 gives 4,000,000, beyond the
        // 1,000,000 of FAR_SWITCH, and one at 10 gives 100, well within it. The result is 1 when
        // the view is ready to show and 0 when it is not.
        return ModelImpostorUpdate(Imp(m), camera, FAR_SWITCH, tick, flags, considered ? considered : &c);
    }
    // The view a camera on the -y axis sees: the direction from camera to model is +y.
    static u32 FrontView() { return ModelImpostorSector(0.0f, 1.0f); }
};

// The last entries fix the borders. Equal widths count as y wider, so (1, 1) is 2, and y = 0 falls
// in with negative y, so (1, 0) is 4 like (1, -0.5).
TEST_F(MdlImpostorTest, SectorsByQuadrantAndWiderAxis) {
    struct Case {
        float x, y;
        u32 sector;
    } cases[] = {
        {1, 0.5f, 3},  {0.5f, 1, 2},  {-1, 0.5f, 0},  {-0.5f, 1, 1},   {1, -0.5f, 4}, {0.5f, -1, 5},
        {-1, -0.5f, 7}, {-0.5f, -1, 6}, {1, 1, 2},      {1, 0, 4},       {0, 0, 5},     {-1, 0, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(ModelImpostorSector(c.x, c.y), c.sector) << c.x << "," << c.y;
}

TEST_F(MdlImpostorTest, InstancesShareAnImagePerFacingSector) {
    ModelImpostorStartup();
    const Records r = MakeRecords(30, 60, 0);
    // The three angles lie on both sides of the 45 degree line, where the wider axis changes: 10
    // and 40 share a sector, 50 does not.
    HModel a = Place(r, 10), b = Place(r, 40), c = Place(r, 50);
    const ModelImpostorInfo ia = ModelImpostorInspect(Imp(a)), ib = ModelImpostorInspect(Imp(b));
    const ModelImpostorInfo ic = ModelImpostorInspect(Imp(c));
    EXPECT_EQ(ia.image, ib.image);
    EXPECT_EQ(ia.imageRefs, 2u);
    EXPECT_NE(ic.image, ia.image);
    EXPECT_EQ(ia.sector, 3u);
    EXPECT_EQ(ic.sector, 2u);
    // Turning b across the sector line moves it to c's image; a keeps its own alone.
    const float p[3] = {0, 0, 0}, f[3] = {0.5f, 0.9f, 0}, up[3] = {0, 0, -1};
    // With (0.5, 0.9) y is the wider axis, so b arrives in sector 2, where c already is.
    ModelSetPositionFrame(Inst(b), p, f, up);
    EXPECT_EQ(ModelImpostorInspect(Imp(b)).image, ic.image);
    EXPECT_EQ(ModelImpostorInspect(Imp(c)).imageRefs, 2u);
    EXPECT_EQ(ModelImpostorInspect(Imp(a)).imageRefs, 1u);
    // Another flag is another image even for the same records and sector.
    auto* flagged = new CModelInstance;
    ModelInstanceConstruct(flagged, r.anim, r.data, MODEL_OPT_IMPOSTOR_IMAGE, p);
    // This instance bypasses Place, so its handle is added here for TearDown to close.
    m_handles.push_back(HandleCreate(flagged, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY));
    // It gets the same frame as b, which leaves the option flag as the only difference from c's
    // image.
    ModelSetPositionFrame(flagged, p, f, up);
    EXPECT_NE(ModelImpostorInspect(flagged->impostor).image, ic.image);
}

// Neither measure decides its side alone: height 80 with radius 40 gives 32 rows, yet height 50
// with radius 50 gives 64. No startup is needed, as sizes are worked out when the impostor is made
// and not when a sheet region is given out.
TEST_F(MdlImpostorTest, ViewSizeFollowsRadiusAndHeight) {
    struct Case {
        float radius, height;
        u32 w, h;
    } cases[] = {{100, 40, 64, 32}, {20, 100, 32, 64}, {40, 80, 32, 32}, {50, 50, 64, 64}, {45, 90, 32, 32}};
    for (const Case& c : cases) {
        HModel m = Place(MakeRecords(c.radius, c.height, 0), 0);
        const ModelImpostorInfo info = ModelImpostorInspect(Imp(m));
        // The size belongs to the model's bounds and not to the direction, so all views of an
        // impostor must agree.
        for (const ModelImpostorViewInfo& v : info.views) {
            EXPECT_EQ(v.size[0], c.w) << c.radius << " " << c.height;
            EXPECT_EQ(v.size[1], c.h) << c.radius << " " << c.height;
        }
    }
}

TEST_F(MdlImpostorTest, ViewEyesCircleTheModelFifteenDegreesUp) {
    const float at[3] = {100, 200, 10};
    HModel m = Place(MakeRecords(30, 60, 0, 4000), 0, at);
    const ModelImpostorInfo info = ModelImpostorInspect(Imp(m));
    // The factors are cos 15 * cos 22.5 = 0.8924 and cos 15 * sin 22.5 = 0.3696, so each eye
    // stands in the middle of its 45 degree sector. View 0 has its eye at +x and -y, which makes
    // the direction from camera to model (-x, +y), the one that ModelImpostorSector maps to 0.
    EXPECT_FLOAT_EQ(info.views[0].eye[0], 100 + 4000 * 0.89239901f);
    EXPECT_FLOAT_EQ(info.views[0].eye[1], 200 - 4000 * 0.36964399f);
    EXPECT_FLOAT_EQ(info.views[5].eye[0], 100 - 4000 * 0.36964399f);
    EXPECT_FLOAT_EQ(info.views[5].eye[1], 200 + 4000 * 0.89239901f);
    for (const ModelImpostorViewInfo& v : info.views) EXPECT_FLOAT_EQ(v.eye[2], 10 - 76 - 129.4f);
}

TEST_F(MdlImpostorTest, QuadIsTwoTrianglesFacingYWithFlippedUvsOnLayerThree) {
    const Records r = MakeRecords(40, 80, 0);
    HModel m = Place(r, 0);
    HGrModel quad = ModelImpostorGetModel(Imp(m));
    ASSERT_NE(quad, nullptr);
    CGrModel* model = GrModelFromHandle(quad);
    EXPECT_EQ(model->layer, 3u);
    // The debug id is the id of the data record's name with the top two bits set, which tells the
    // quad apart from the model itself.
    EXPECT_EQ(model->debugId, FileNameToId(u"data") | 0xC0000000u);
    ASSERT_EQ(model->parts.Count(), 1u);
    const CGrGeoset* g = model->parts[0].geoset;
    ASSERT_NE(g, nullptr);
    // Format 0x101 is a position and one texture set, 12 + 8 = 20 bytes. That is the stride of the
    // reads below: x, y, z, u, v.
    EXPECT_EQ(g->store->format, 0x101u);
    ASSERT_EQ(g->indexCount, 6u);
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g->indices[i], indices[i]) << i;
    ASSERT_EQ(g->store->vertexCount, 4u);
    float v[4][5];
    for (u32 i = 0; i < 4; ++i)
        for (u32 k = 0; k < 5; ++k) v[i][k] = LeReadF32(g->store->bytes + 20 * i + 4 * k);
    const float uv[4][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i][1], 0.0f) << i;
        EXPECT_EQ(v[i][3], uv[i][0]) << i;
        EXPECT_EQ(v[i][4], uv[i][1]) << i;
    }
    // Left and right, bottom and top pair up; the quad covers the model's box around its middle.
    EXPECT_EQ(v[0][0], v[2][0]);
    EXPECT_EQ(v[1][0], v[3][0]);
    // The bounds are lower limits because the quad may be larger than the box, whose width is 2 *
    // 40 = 80 and whose height is 80.
    EXPECT_GE(v[1][0] - v[0][0], 80.0f);
    EXPECT_GE(v[2][2] - v[0][2], 80.0f);
    // Up is negative z, so a box 80 high that stands at the origin runs from 0 to -80 and has its
    // middle at -40.
    EXPECT_NEAR((v[0][2] + v[2][2]) / 2, -40.0f, 0.01f);
}

// Where the placed quad takes the point (1, 0, 0) of its own plane.
Vec3 PlacedPoint(u32 index, const float* direction, float scale) {
    // Identity rows stand in for the camera, which leaves position, rotation and scale as the only
    // things that move the point.
    static constexpr float ROWS[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GrTransSave(GR_TRANS_MODEL);
    const u32 depth = GrTransGetStack(GR_TRANS_MODEL).depth;
    ModelImpostorPlace(index, ROWS, direction, scale);
    // Placing must leave the matrix stack balanced. The depth is compared before the helper pushes
    // anything of its own.
    EXPECT_EQ(GrTransGetStack(GR_TRANS_MODEL).depth, depth);
    // Starting from identity keeps whatever was on the stack out of the result, so the point shows
    // the quad's own transform.
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrModelPushTransform(ModelImpostorGetModel(index), 0);
    const Vec3 p = GrMatrixTransformPoint(GrTransTop(GR_TRANS_MODEL), {1, 0, 0});
    GrTransRestore(GR_TRANS_MODEL, 1);
    return p;
}

TEST_F(MdlImpostorTest, PlaceBlendsFromTheSecondRotationToTheFirstByViewYSquared) {
    const Records r = MakeRecords(30, 60, 0);
    const float at[3] = {10, 20, 30}, forward[3] = {1, 0, 0}, up[3] = {1, 0, 0};
    // Up along x and facing x: the first rotation is none, the second a quarter turn about y.
    const u32 idx = ModelImpostorCreate(r.data, r.anim, at, forward, up, MODEL_IMPOSTOR_VIEWS, 0);
    const float along[2] = {0, 1}, across[2] = {1, 0};
    // Looking along y gives a weight of 1 to the first rotation, which turns nothing: the point
    // (1, 0, 0) lands one unit along x from (10, 20, 30), at (11, 20, 30).
    Vec3 p = PlacedPoint(idx, along, 1.0f);
    EXPECT_NEAR(p.x, 11.0f, 1e-4f);
    EXPECT_NEAR(p.y, 20.0f, 1e-4f);
    EXPECT_NEAR(p.z, 30.0f, 1e-4f);
    p = PlacedPoint(idx, across, 1.0f);
    // Looking along x gives y squared = 0, so only the second rotation counts. The quarter turn
    // takes the unit from x into z; the absolute value accepts either sense of the turn.
    EXPECT_NEAR(p.x, 10.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(p.z - 30.0f), 1.0f, 1e-4f);
    p = PlacedPoint(idx, along, 2.5f);
    // Scale applies to the quad and not to its position: 10 + 2.5 * 1 = 12.5.
    EXPECT_NEAR(p.x, 12.5f, 1e-4f);
    EXPECT_EQ(ModelImpostorDestroy(idx), 1u);
    // Index 0 means no impostor. Destroying it is allowed and answers 0, whereas reading its fade
    // ends the program.
    EXPECT_EQ(ModelImpostorDestroy(0), 0u);
}

// Ticks run at 100000 to the second, so the full fade is 150000. Each update moves the fade by the
// ticks since the previous one, up when far and down when near, and keeps it between 0 and 150000.
TEST_F(MdlImpostorTest, FadeCrossesOverOneAndAHalfSecondsAndTurnsBack) {
    ModelImpostorStartup();
    HModel m = Place(MakeRecords(30, 60, 0), 0);
    const u32 k = FrontView();
    // Near, the view is still made ready; the fade keeps the real model.
    EXPECT_EQ(Update(m, 10, 1000), 1u);
    EXPECT_EQ(ModelImpostorGetFade(Imp(m)), 0) << "first update near: the real model";
    EXPECT_EQ(Update(m, 2000, 51000), 1u);
    // 51000 - 1000 = 50000 ticks have passed since the near update, a third of the way to the
    // impostor.
    EXPECT_EQ(ModelImpostorGetFade(Imp(m)), 50000);
    EXPECT_EQ(Update(m, 2000, 101000), 1u);
    EXPECT_EQ(ModelImpostorGetFade(Imp(m)), 100000);
    // The camera comes back: the fade runs down from where it was.
    Update(m, 10, 131000);
    // 30000 ticks near take 100000 down to 70000 without a jump, which is why the direction can
    // change in the middle of a fade.
    EXPECT_EQ(ModelImpostorGetFade(Imp(m)), 70000);
    EXPECT_EQ(ModelImpostorInspect(Imp(m)).views[k].tick, 131000) << "a fading model still wants its view";
    // Held: neither the fade nor the wanting moves.
    Update(m, 2000, 200000, MODEL_IMPOSTOR_UPDATE_HOLD);
    EXPECT_EQ(ModelImpostorGetFade(Imp(m)), 70000);
    EXPECT_EQ(ModelImpostorInspect(Imp(m)).views[k].tick, 131000);
    // Far only: near answers 0 before the view is wanted.
    u32 considered = 0;
    EXPECT_EQ(Update(m, 10, 200000, MODEL_IMPOSTOR_UPDATE_FAR_ONLY, &considered), 0u);
    EXPECT_EQ(considered, 0u);
    // The 200000 ticks since the last update would carry the fade far past its end, and the
    // further updates must not push it on.
    for (u32 i = 0; i < 3; ++i) Update(m, 2000, 400000 + i);
    EXPECT_EQ(ModelImpostorGetFade(Imp(m)), 150000) << "clamped";
    // A first update beyond with a view to show starts at the impostor.
    HModel far = Place(MakeRecords(30, 60, 0), 0);
    // There is no earlier picture to fade from, so a model that is first seen far away starts at
    // 150000 at once.
    Update(far, 2000, 7);
    EXPECT_EQ(ModelImpostorGetFade(Imp(far)), 150000);
}

TEST_F(MdlImpostorTest, FadeSplitsTheOpacityAndColoursTheQuadOnChange) {
    ModelImpostorStartup();
    HModel m = Place(MakeRecords(30, 60, 0), 0);
    const u32 idx = Imp(m);
    // The near update has to come first. A far first update would start at the full impostor, and
    // there would be no halfway point to test.
    Update(m, 10, 0);
    Update(m, 2000, 75000);
    ASSERT_EQ(ModelImpostorGetFade(idx), 75000);
    u32 alpha = 0;
    EXPECT_EQ(ModelImpostorFade(idx, &alpha, 255), 0u);
    // Half of 255 goes to the quad as 127 and the remainder, 128, to the model. Taking the
    // remainder and not a second rounded half keeps the sum at 255.
    EXPECT_EQ(alpha, 128u);
    GrModelPart* part = GrModelGetPart(ModelImpostorGetModel(idx), 0);
    // The quad's alpha is the top byte of the part colour: 127 is 0x7F.
    EXPECT_EQ(part->color, 0x7FFFFFFFu);
    // Unchanged alpha leaves the colour alone.
    part->color = 0x12345678;
    ModelImpostorFade(idx, &alpha, 255);
    EXPECT_EQ(part->color, 0x12345678u);
    // 75000 + 74999 = 149999, one tick short of the end: the result is still 0 and the model has
    // to be drawn. At 150000 it turns to 1 and the model can be left out.
    Update(m, 2000, 149999);
    EXPECT_EQ(ModelImpostorFade(idx, &alpha, 255), 0u);
    Update(m, 2000, 150000);
    EXPECT_EQ(ModelImpostorFade(idx, &alpha, 255), 1u);
    EXPECT_EQ(alpha, 0u);
}

TEST_F(MdlImpostorTest, ViewRendersIntoItsRegionAndRestoresEverything) {
    ModelImpostorStartup();
    HModel m = Place(MakeRecords(30, 60, 0), 0);
    const u32 k = FrontView();
    GrTransSave(GR_TRANS_MODEL);
    // Rendering a view sets its own matrices in the middle of a frame, so depths, tops and
    // contents are noted here and compared afterwards. A leftover entry would shift everything
    // drawn later.
    const u32 depth[3] = {GrTransGetStack(0).depth, GrTransGetStack(1).depth, GrTransGetStack(2).depth};
    const u32 top[2] = {GrTransGetStack(0).top, GrTransGetStack(1).top};
    const GrMatrixRecord before[2] = {GrTransTop(0), GrTransTop(1)};
    // Flushing before the log is cleared keeps earlier queued commands out of it, and the flush
    // after the update brings the new ones in.
    GrDeviceFlush(m_device);
    GrRecordClear();
    EXPECT_EQ(Update(m, 2000, 10), 1u);
    GrDeviceFlush(m_device);
    const ModelImpostorInfo info = ModelImpostorInspect(Imp(m));
    const ModelImpostorViewInfo& v = info.views[k];
    ASSERT_TRUE(v.placed && v.rendered);
    EXPECT_EQ(info.quadMaterial, v.material);
    EXPECT_EQ(ModelImpostorRenderedViews(), 1u);
    for (u32 s = 0; s < 3; ++s) EXPECT_EQ(GrTransGetStack(s).depth, depth[s]) << s;
    for (u32 s = 0; s < 2; ++s) {
        EXPECT_EQ(GrTransGetStack(s).top, top[s]) << s;
        EXPECT_EQ(std::memcmp(&GrTransTop(s), &before[s], sizeof(GrMatrixRecord)), 0) << s;
    }
    GrTransRestore(GR_TRANS_MODEL, 1);

    std::vector<u32> order;
    std::vector<GrRecorded> kept;
    for (const GrRecorded& r : GrRecordLog())
        if (r.Opcode() == GR_CMD_RENDER_TARGET || r.Opcode() == GR_CMD_VIEWPORT || r.Opcode() == GR_CMD_CLEAR ||
            r.Opcode() == GR_CMD_HAZE || r.Opcode() == GR_CMD_DRAW_BATCH) {
            // The device may send several haze commands in a row. They count as one step, so the
            // order below does not depend on their number.
            if (!order.empty() && order.back() == r.Opcode() && r.Opcode() == GR_CMD_HAZE) continue;
            order.push_back(r.Opcode());
            kept.push_back(r);
        }
    // The sequence is target, haze and viewport set for the view, then clear and draw, then the
    // same three states put back. The clear must follow the viewport, because other views share
    // the sheet.
    const std::vector<u32> expected = {GR_CMD_RENDER_TARGET, GR_CMD_HAZE,          GR_CMD_VIEWPORT,
                                       GR_CMD_CLEAR,         GR_CMD_DRAW_BATCH,    GR_CMD_RENDER_TARGET,
                                       GR_CMD_VIEWPORT,      GR_CMD_HAZE};
    ASSERT_EQ(order, expected);
    // 0xFFFFFFFF as the texture stands for no texture target, so the first command selects a sheet
    // and the later one leaves it again.
    EXPECT_NE(kept[0].U32(GR_TARGET_OFS_TEXTURE), 0xFFFFFFFFu);
    EXPECT_EQ(kept[1].U32(GR_HAZE_OFS_COLOR), 0u);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(kept[2].F32(GR_VIEWPORT_OFS_LEFT + 4 * i), v.viewport[i]) << i;
    // Viewports are fractions of the target: a view 32 wide on a sheet 256 wide spans 0.125.
    EXPECT_EQ(v.viewport[2] - v.viewport[0], 32.0f / 256.0f);
    EXPECT_EQ(kept[3].U32(GR_CLEAR_OFS_COLOR), 0u);
    EXPECT_EQ(kept[3].U32(GR_CLEAR_OFS_FLAGS), 3u);
    EXPECT_EQ(kept[5].U32(GR_TARGET_OFS_TEXTURE), 0xFFFFFFFFu);
    const float whole[4] = {0, 0, 1, 1};
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(kept[6].F32(GR_VIEWPORT_OFS_LEFT + 4 * i), whole[i]) << i;

    // Shown again, nothing is rendered.
    GrRecordClear();
    EXPECT_EQ(Update(m, 2000, 20), 1u);
    GrDeviceFlush(m_device);
    EXPECT_TRUE(GrRecordOfOpcode(GR_CMD_RENDER_TARGET).empty());
}

TEST_F(MdlImpostorTest, VariantPassDrawsTwice) {
    SetCaps(MODEL_IMPOSTOR_SUPPORT | MODEL_IMPOSTOR_VARIANT_PASS);
    ModelImpostorStartup();
    HModel m = Place(MakeRecords(30, 60, 0), 0);
    GrDeviceFlush(m_device);
    GrRecordClear();
    Update(m, 2000, 10);
    GrDeviceFlush(m_device);
    // No geometry parts: one draw with the variant on.
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_DRAW_BATCH).size(), 1u);
    EXPECT_EQ(Inst(m)->look.variants, 0u) << "the variant went to the temporary instance only";
}

TEST_F(MdlImpostorTest, FullSheetsWaitForTheRebalance) {
    // One sheet of four small regions.
    ModelImpostorStartup(1, 64, 64);
    std::vector<HModel> models;
    for (u32 i = 0; i < 5; ++i) models.push_back(Place(MakeRecords(30, 60, 0), 0));
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(Update(models[i], 2000, 10), 1u) << i;
    u32 considered = 0;
    // The fifth model is considered but gets no view, so the 0 tells the caller to go on drawing
    // the real model.
    EXPECT_EQ(Update(models[4], 2000, 10, 0, &considered), 0u) << "no room: the fifth waits";
    EXPECT_EQ(considered, 1u);
    // In the next schedule's tick models 1 to 4 want their views, model 0 does not.
    const i32 t = 60000;
    for (u32 i = 1; i < 5; ++i) Update(models[i], 2000, t);
    // The updates come before the tick because the schedule goes by the tick at which each view
    // was last wanted. That is 60000 for models 1 to 4 and still 10 for model 0, whose region goes
    // to model 4.
    ModelImpostorTick(t);
    const u32 k = FrontView();
    EXPECT_FALSE(ModelImpostorInspect(Imp(models[0])).views[k].placed);
    EXPECT_TRUE(ModelImpostorInspect(Imp(models[4])).views[k].rendered);
    EXPECT_EQ(ModelImpostorRenderedViews(), 4u);
    EXPECT_EQ(Update(models[4], 2000, t + 1), 1u);
    // Within half a second nothing is scheduled again.
    Update(models[0], 2000, t + 2);
    // 40000 ticks are 0.4 seconds, so model 0 stays without a region although it wants one again.
    ModelImpostorTick(t + 40000);
    EXPECT_FALSE(ModelImpostorInspect(Imp(models[0])).views[k].placed);
}

TEST_F(MdlImpostorTest, RoomLeftSkipsTheRebalance) {
    ModelImpostorStartup(1, 64, 64);
    HModel a = Place(MakeRecords(30, 60, 0), 0), b = Place(MakeRecords(30, 60, 0), 0);
    Update(a, 2000, 10);
    Update(b, 2000, 10);
    Update(b, 2000, 60000);  // a is no longer wanted, but a 32 x 32 region still fits
    // Two of the four regions are free, so taking a's view away would gain nothing and cost a new
    // rendering if a came back.
    ModelImpostorTick(60000);
    EXPECT_TRUE(ModelImpostorInspect(Imp(a)).views[FrontView()].placed);
    EXPECT_EQ(ModelImpostorRenderedViews(), 2u);
}

TEST_F(MdlImpostorTest, DestroyingTheLastUserFreesTheViewsAndShowsBlankFirst) {
    ModelImpostorStartup();
    const Records r = MakeRecords(30, 60, 0);
    HModel a = Place(r, 0), b = Place(r, 0);
    Update(a, 2000, 10);
    Update(b, 2000, 10);
    EXPECT_EQ(ModelImpostorRenderedViews(), 1u) << "one view shared";
    // The index is kept because b holds on to the same impostor while it changes from one image to
    // another.
    const u32 ib = Imp(b);
    HandleClose(a);
    // The handle is already closed, so it must leave the list or TearDown would close it a second
    // time.
    m_handles.erase(m_handles.begin());
    EXPECT_EQ(ModelImpostorRenderedViews(), 1u);
    // b turns away: it leaves the image, and its quad shows blank before the old view goes.
    const float p[3] = {0, 0, 0}, f[3] = {-1, 0, 0}, up[3] = {0, 0, -1};
    // Facing -x puts b in sector 7 instead of 4. It was the last user of the old image, so the
    // image's views are freed with it.
    ModelSetPositionFrame(Inst(b), p, f, up);
    EXPECT_EQ(ModelImpostorRenderedViews(), 0u);
    // The quad must not keep the material of a view that no longer exists, so it shows the blank
    // one until b's new view is ready.
    EXPECT_EQ(ModelImpostorInspect(ib).quadMaterial, ModelImpostorBlankMaterial());
}

TEST_F(MdlImpostorTest, ResetRendersPlacedViewsAgainAndLostSupportStops) {
    ModelImpostorStartup();
    HModel m = Place(MakeRecords(30, 60, 0), 0);
    const u32 k = FrontView();
    Update(m, 2000, 10);
    const HGrMaterial first = ModelImpostorInspect(Imp(m)).views[k].material;
    GrDeviceReset(m_device);
    GrDeviceFlush(m_device);
    GrRecordClear();
    // No update comes between the reset and this tick: the tick alone finds the placed view and
    // renders its lost contents again.
    ModelImpostorTick(20);
    GrDeviceFlush(m_device);
    const ModelImpostorViewInfo again = ModelImpostorInspect(Imp(m)).views[k];
    EXPECT_TRUE(again.rendered);
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_CLEAR).size(), 1u) << "rendered once more";
    EXPECT_EQ(Update(m, 2000, 30), 1u);
    EXPECT_EQ(ModelImpostorInspect(Imp(m)).quadMaterial, again.material);
    (void)first;

    SetCaps(0);
    GrDeviceReset(m_device);
    ModelImpostorTick(40);
    u32 full = 0;
    // With the support gone, the tick after the reset gives up all sheets, and later updates
    // answer 0 so that the real model is drawn.
    EXPECT_EQ(ModelImpostorSheetCounts(&full), 0u);
    EXPECT_EQ(full, 0u);
    EXPECT_EQ(ModelImpostorRenderedViews(), 0u);
    EXPECT_EQ(Update(m, 2000, 50), 0u);
    // Support back with the next reset: the manager starts again.
    SetCaps(MODEL_IMPOSTOR_SUPPORT);
    GrDeviceReset(m_device);
    ModelImpostorTick(60);
    EXPECT_EQ(ModelImpostorSheetCounts(nullptr), MODEL_IMPOSTOR_SHEETS);
    // The views went with the old sheets, so this update has to place and render one anew before
    // it can answer 1.
    EXPECT_EQ(Update(m, 2000, 70), 1u);
}

TEST_F(MdlImpostorTest, StartupNeedsSupportAndIsOnce) {
    SetCaps(0);
    // Without the support bit, startup leaves the manager off and does not count as the one
    // allowed start, so the call further down succeeds.
    ModelImpostorStartup();
    EXPECT_EQ(ModelImpostorEnabled(), 0u);
    EXPECT_EQ(ModelImpostorSheetCounts(nullptr), 0u);
    // An impostor can still be made while the manager is off. It simply stays at fade 0.
    HModel m = Place(MakeRecords(30, 60, 0), 0);
    u32 considered = 0;
    EXPECT_EQ(Update(m, 2000, 10, 0, &considered), 0u);
    EXPECT_EQ(ModelImpostorGetFade(Imp(m)), 0);
    SetCaps(MODEL_IMPOSTOR_SUPPORT);
    ModelImpostorStartup();
    EXPECT_EQ(ModelImpostorEnabled(), 1u);
    EXPECT_EQ(ModelImpostorSheetCounts(nullptr), MODEL_IMPOSTOR_SHEETS);
    // Death checks run in a child process, so the manager of this process is untouched and can
    // still be shut down below.
    EXPECT_DEATH(ModelImpostorStartup(), "");
    EXPECT_DEATH(ModelImpostorGetFade(0), "");
    EXPECT_DEATH(ModelImpostorGetModel(Imp(m) + 1), "");
    ModelImpostorShutdown();
    EXPECT_EQ(ModelImpostorEnabled(), 0u);
    EXPECT_EQ(ModelImpostorSheetCounts(nullptr), 0u);
}

TEST_F(MdlImpostorTest, BoundsWithoutAPictureDrawTheRealModel) {
    ModelImpostorStartup();
    // In turn: all zero, radius not a number, height not a number, negative radius, no height
    // between 60 and 60, and infinite radius. None of these gives a usable picture size.
    const float bad[][3] = {{0, 0, 0}, {NAN_F, 60, 0}, {30, NAN_F, 0}, {-30, 60, 0}, {30, 60, 60},
                            {std::numeric_limits<float>::infinity(), 60, 0}};
    for (const auto& b : bad) {
        HModel m = Place(MakeRecords(b[0], b[1], b[2]), 0);
        EXPECT_EQ(ModelImpostorInspect(Imp(m)).fitted, 0u) << b[0] << " " << b[1] << " " << b[2];
        u32 considered = 0;
        EXPECT_EQ(Update(m, 2000, 10, 0, &considered), 0u);
        // Even a first update from far away leaves the fade at 0. A full fade would hide the model
        // with no picture to take its place.
        EXPECT_EQ(ModelImpostorGetFade(Imp(m)), 0);
    }
    // Through the model update: the far model's own render model is listed, never the quad.
    HModel m = Place(MakeRecords(0, 0, 0), 0);
    ModelViewChanged(0, -5000, 0, 0, 1, 0);
    Array<HGrModel> list(8);
    ModelUpdate(m, &list, 0.0f, 0);
    for (HGrModel h : list) EXPECT_NE(h, ModelImpostorGetModel(Imp(m)));
}

TEST_F(MdlImpostorTest, ModelUpdateSwitchesAFarModelToItsQuad) {
    ModelImpostorStartup();
    // This switch takes no model, so it outlasts the test's instance and is turned back at the
    // end.
    ModelImmediateMaterials(1);
    HModel m = Place(MakeRecords(30, 60, 0), 0);
    Array<HGrModel> list(8);
    // The near update first sets the fade to 0, so that the clock steps below move it from a known
    // start.
    ModelViewChanged(0, -20, 0, 0, 1, 0);
    ModelUpdate(m, &list, 0.0f, 0);
    for (HGrModel h : list) EXPECT_NE(h, ModelImpostorGetModel(Imp(m))) << "near: the model";
    // Halfway the quad shows at alpha 127 and the model keeps the rest.
    list.Clear();
    ModelViewChanged(0, -5000, 0, 0, 1, 0);
    ModelSetClockForTests(75000);
    ModelUpdate(m, &list, 0.0f, 0);
    ASSERT_GE(list.Count(), 1u);
    EXPECT_EQ(list[0], ModelImpostorGetModel(Imp(m)));
    // The model's 128 and the quad's 127 add up to the full opacity of 255.
    EXPECT_EQ(Inst(m)->appliedOpacity, 128u);
    EXPECT_EQ(GrModelGetPart(ModelImpostorGetModel(Imp(m)), 0)->color >> 24, 127u);
    list.Clear();
    // 125000 more ticks on top of 75000 pass the end of the fade, so only the quad is left to
    // draw.
    ModelSetClockForTests(200000);
    ModelUpdate(m, &list, 0.0f, 0);
    ASSERT_EQ(list.Count(), 1u) << "faded all the way: the quad alone";
    EXPECT_EQ(list[0], ModelImpostorGetModel(Imp(m)));
    ModelImmediateMaterials(0);
}

// Real geometry from a model file in the test's own archive.
class MdlImpostorFileTest : public MdlImpostorTest {
protected:
    void SetUp() override {
        MdlImpostorTest::SetUp();
        m_archive = FileOpenArchive(OsTestProgPath(m_dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE,
                                    nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // ModelFileOpen is given only a name, so the archive must be the default one for the file
        // to be found in it.
        FileSetDefaultArchive(m_archive);
    }
    void TearDown() override {
        // The models have to go before the records they use are released below. The base TearDown
        // closes handles too, but finds the list empty by then.
        for (size_t i = m_handles.size(); i-- > 0;) HandleClose(m_handles[i]);
        m_handles.clear();
        ModelImpostorResetForTests();
        ModelSetKeepData(0);
        ModelRecordReleaseAll();
        // Records the file cache still holds with no user are the test's to delete.
        for (const std::u16string& name : m_names)
            for (u32 kind : {MODEL_RECORD_DATA, MODEL_RECORD_ANIM})
                if (CModelFileRecord* rec = ModelFileFind(kind, name.c_str())) delete rec;
        MdlImpostorTest::TearDown();
        // The default is cleared before the archive is closed, so it does not point to a closed
        // handle. The check below covers a SetUp that failed to open it.
        FileSetDefaultArchive(nullptr);
        if (m_archive) HandleClose(m_archive);
    }
    Records OpenMeshModel(u32 id) {
        MdlTestData d;
        MdlTestPart part;
        // The part claims one stage, so exactly one is added to the stage list below, and a single
        // default mesh gives the part something to draw.
        part.stageCount = 1;
        d.parts.push_back(part);
        d.stages.push_back({});
        d.meshes.assign(1, MdlTestMesh{});
        const std::vector<u8> file =
            GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"absent.dds"})},
                                                  {MDL_CHUNK_DATA, MdlTestWriteData(d)},
                                                  {MDL_CHUNK_ANIM, MdlTestWriteAnim(MdlTestAnim{})}});
        HFile w = FileOpenArchiveId(m_archive, id, MDL_STREAM_BLOATED_MODEL, FILE_WRITE, nullptr);
        FileWrite(w, file.data(), u32(file.size()));
        // The stream is closed before the model is opened, so that the reader finds a finished
        // file.
        HandleClose(w);
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(id, name);
        Records r{nullptr, nullptr};
        // The name is remembered so that TearDown can find and delete both records if the cache
        // still holds them.
        m_names.push_back(name);
        ModelFileOpen(name, &r.data, &r.anim, nullptr);
        // The loaded record gets the same impostor values as MakeRecords(30, 60, 0). They must be
        // in place before an instance is built from it.
        r.anim->flags |= MODEL_ANIM_FLAG_IMPOSTOR;
        r.anim->bounds[0][0] = 30.0f;
        r.anim->bounds[0][1] = 60.0f;
        r.anim->bounds[0][2] = 0.0f;
        r.anim->impostorDistance = 3000.0f;
        return r;
    }
    HArchive m_archive = nullptr;
    std::vector<std::u16string> m_names;
};

TEST_F(MdlImpostorFileTest, GeometryDrawsTheVariantPassSecond) {
    SetCaps(MODEL_IMPOSTOR_SUPPORT | MODEL_IMPOSTOR_VARIANT_PASS);
    ModelImpostorStartup();
    const Records r = OpenMeshModel(0x5150);
    ASSERT_NE(r.data, nullptr);
    HModel m = Place(r, 0);
    EXPECT_EQ(ModelImpostorInspect(Imp(m)).kind, 0u);
    GrDeviceFlush(m_device);
    GrRecordClear();
    EXPECT_EQ(Update(m, 2000, 10), 1u);
    GrDeviceFlush(m_device);
    // One target command selects the sheet and one goes back, so both passes run within a single
    // change of target.
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_RENDER_TARGET).size(), 2u);
    // A second clear between the passes would wipe the plain picture before the variant is drawn
    // over it.
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_CLEAR).size(), 1u);
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_DRAW_BATCH).size(), 2u) << "the plain picture, then variant 2";
    EXPECT_EQ(Inst(m)->look.variants, 0u);
}

}  // namespace
