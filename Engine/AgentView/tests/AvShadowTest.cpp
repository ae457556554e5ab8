// Shadows: the pool, the assignment of pool textures to the nearest shadows with its fades, the
// immediate assignment for the controlled character, blobs, strength and fades, extents and the
// sun's view from real models, on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Tools/ContentKit/AvBoxModelFile.h"
#include "Engine/AgentView/tests/support/AvTestArchive.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "Os/tests/OsTestDir.h"

namespace {

constexpr u32 POOL_CAPABILITY = 0x10000;
constexpr u32 NO_AGENT = 0xDEAD;  // no view: the assignment sorts from the origin

class AvShadowTest : public AvViewFixture {
protected:
    void SetUp() override {
        AvViewFixture::SetUp();
        // The device belongs to the interactive task.
        PropGetCurrent()->notInteractive = 0;
        GrResetForTest();
        GrRecordInstall();
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(device, nullptr);
        Restart(POOL_CAPABILITY, AV_SHADOW_LEVEL_MAX);
    }
    void TearDown() override {
        for (HShadow h : shadows) HandleClose(h);
        shadows.clear();
        AvViewFixture::TearDown();
        if (device) HandleClose(device);
        GrResetForTest();
    }
    // The module starts again on a device reporting those capabilities, at that level.
    void Restart(u32 caps, i32 level) {
        AvShadowShutdown();
        GrDeviceSelectProfile(device, 0);
        for (u32 p = 0; p < GR_DEVICE_PROFILE_COUNT; ++p)
            GrDeviceSetSetting(device, p, GR_SETTING_CAPS, caps);
        AvShadowSetLevel(level);
        AvShadowStartup();
        ASSERT_EQ(GrDeviceGetSetting(device, GR_SETTING_CAPS) & POOL_CAPABILITY, caps);
    }
    HShadow Make(float x, float y, bool priority = false, float radius = 10, float height = 100,
                 float scale = 1) {
        const float bounds0[3] = {radius, height, 0}, position[3] = {x, y, 0};
        HShadow h = AvShadowCreateFromBounds(bounds0, radius, scale, position, priority);
        shadows.push_back(h);
        return h;
    }
    static AvShadowState State(HShadow h) {
        AvShadowState s{};
        EXPECT_TRUE(AvShadowGetState(h, &s));
        return s;
    }
    static u32 Update(HShadow h, float dt, float cameraDistance = 100, i32* advancedOut = nullptr) {
        const AvShadowState s = State(h);
        i32 advanced = -1;
        AvShadowUpdate(h, nullptr, s.position, 0, dt, 1, cameraDistance, &advanced);
        if (advancedOut) *advancedOut = advanced;
        MapOverlayInfo info{};
        return MapOverlayGetInfo(State(h).overlay, &info) ? info.colour : 0;
    }
    void UpdateAll(float dt) {
        for (HShadow h : shadows) Update(h, dt);
    }
    // Twelve shadows at distances 10, 20, ... 120 from the origin, made in a scrambled order;
    // ranked[i] is the (i + 1)-th nearest.
    std::vector<HShadow> Twelve() {
        std::vector<HShadow> ranked(12);
        for (u32 k : {7u, 2u, 11u, 0u, 5u, 9u, 3u, 10u, 1u, 8u, 6u, 4u})
            ranked[k] = Make(10.0f * float(k + 1) * 0.6f, 10.0f * float(k + 1) * 0.8f);
        return ranked;
    }
    void ExpectNearestHoldTextures(const std::vector<HShadow>& ranked, u32 holders) {
        std::set<i32> indices;
        for (u32 i = 0; i < ranked.size(); ++i) {
            const AvShadowState s = State(ranked[i]);
            if (i < holders) {
                EXPECT_EQ(s.textureClass, 0) << i;
                EXPECT_GE(s.textureIndex, 0) << i;
                indices.insert(s.textureIndex);
            } else {
                EXPECT_EQ(s.textureClass, -1) << i;
                EXPECT_EQ(s.textureIndex, -1) << i;
            }
        }
        EXPECT_EQ(indices.size(), holders);
    }

    HGrDevice device = nullptr;
    std::vector<HShadow> shadows;
};

TEST_F(AvShadowTest, NewShadowsStartAsBlobsUntilAnAssignmentPass) {
    ASSERT_EQ(AvShadowPoolTextureCount(), 9u);
    const std::vector<HShadow> ranked = Twelve();
    for (HShadow h : ranked) {
        EXPECT_EQ(State(h).textureClass, -1);
        EXPECT_NE(State(h).overlay, nullptr);
    }
}

TEST_F(AvShadowTest, DeferredAssignmentFadesOutSwapsThenFadesIn) {
    const std::vector<HShadow> ranked = Twelve();
    AvShadowAssignNearAgent(NO_AGENT);
    for (u32 i = 0; i < ranked.size(); ++i) {
        const AvShadowState s = State(ranked[i]);
        EXPECT_EQ(s.pendingClass, i < 9 ? 0 : -1) << i;
        EXPECT_EQ(s.transition, i < 9) << i;
        EXPECT_FLOAT_EQ(s.fadeRate, i < 9 ? AV_SHADOW_FADE_RATE : 0.0f) << i;
    }
    // Nothing swaps while the fade-out runs, and no second pass starts meanwhile.
    UpdateAll(0.125f);
    AvShadowApplyPending();
    AvShadowAssignNearAgent(NO_AGENT);
    EXPECT_FLOAT_EQ(State(ranked[0]).fadeLevel, 0.5f);
    ExpectNearestHoldTextures(ranked, 0);

    UpdateAll(0.125f);
    EXPECT_FALSE(State(ranked[0]).transition);
    AvShadowApplyPending();
    ExpectNearestHoldTextures(ranked, 9);
    // A blob never advances the model.
    i32 advanced = -1;
    Update(ranked[9], 0, 100, &advanced);
    EXPECT_EQ(advanced, 0);
    const AvShadowState in = State(ranked[0]);
    EXPECT_FLOAT_EQ(in.fadeLevel, 0);
    EXPECT_FLOAT_EQ(in.fadeRate, -AV_SHADOW_FADE_RATE);
    EXPECT_EQ(State(ranked[9]).fadeRate, 0);

    UpdateAll(0.25f);
    Update(ranked[0], 0, 100, &advanced);
    EXPECT_EQ(advanced, 1);
    Update(ranked[0], 0, 1500, &advanced);
    EXPECT_EQ(advanced, 0);
    EXPECT_FLOAT_EQ(State(ranked[0]).fadeLevel, 1);
    EXPECT_EQ(State(ranked[0]).fadeRate, 0);
    // Settled: a further pass changes nothing.
    AvShadowAssignNearAgent(NO_AGENT);
    for (HShadow h : ranked) EXPECT_EQ(State(h).pendingClass, -1);
}

TEST_F(AvShadowTest, MovingAwayGivesTheTextureToTheNewNearest) {
    std::vector<HShadow> ranked = Twelve();
    AvShadowAssignNearAgent(NO_AGENT);
    UpdateAll(0.25f);
    AvShadowApplyPending();
    UpdateAll(0.25f);
    // The nearest walks far off: it fades out to a blob, the tenth takes its texture.
    const AvShadowState first = State(ranked[0]);
    const float far[3] = {5000, 0, 0};
    i32 advanced = 0;
    AvShadowUpdate(ranked[0], nullptr, far, 0, 0, 1, 100, &advanced);
    AvShadowAssignNearAgent(NO_AGENT);
    EXPECT_EQ(State(ranked[0]).pendingClass, -1);
    EXPECT_TRUE(State(ranked[0]).transition);
    EXPECT_EQ(State(ranked[9]).pendingClass, 0);
    UpdateAll(0.25f);
    AvShadowApplyPending();
    EXPECT_EQ(State(ranked[0]).textureClass, -1);
    EXPECT_TRUE(State(ranked[0]).reset);
    EXPECT_EQ(State(ranked[9]).textureIndex, first.textureIndex);
    MapOverlayInfo info{};
    ASSERT_TRUE(MapOverlayGetInfo(State(ranked[0]).overlay, &info));
}

TEST_F(AvShadowTest, ControlledShadowTakesTheNearestTexturesAtOnce) {
    std::vector<HShadow> others;
    for (u32 k = 0; k < 11; ++k) others.push_back(Make(1000 + 10.0f * float(k + 1), 0));
    HShadow controlled = Make(1000, 0, true);
    // Its own key is 0 wherever it stands; the others sort from its position.
    EXPECT_EQ(State(controlled).sortKey, 0);
    EXPECT_EQ(State(controlled).textureClass, 0);
    std::vector<HShadow> ranked{controlled};
    ranked.insert(ranked.end(), others.begin(), others.end());
    ExpectNearestHoldTextures(ranked, 9);
    for (HShadow h : ranked) {
        EXPECT_FALSE(State(h).transition);
        EXPECT_EQ(State(h).fadeRate, 0);
        EXPECT_FLOAT_EQ(State(h).fadeLevel, 1);
    }
}

TEST_F(AvShadowTest, OversizedModelsStayBlobsOutsideTheAssignment) {
    struct Case {
        float radius, height, scale;
        bool oversized;
    };
    for (const Case& c : {Case{150, 10, 1, true}, Case{75, 10, 2, true}, Case{10, 200, 1, true},
                          Case{10, 20, 10, true}, Case{149.9f, 199.9f, 1, false}, Case{10, 100, 1, false}}) {
        HShadow h = Make(0, 0, true, c.radius, c.height, c.scale);
        EXPECT_EQ(State(h).textureClass, c.oversized ? -1 : 0)
            << c.radius << " " << c.height << " " << c.scale;
        AvShadowAssignNearAgent(NO_AGENT);
        EXPECT_EQ(State(h).pendingClass, -1);
        EXPECT_FALSE(State(h).transition);
        HandleClose(h);
        shadows.pop_back();
    }
}

TEST_F(AvShadowTest, ClosingAShadowReturnsItsTexture) {
    HShadow a = Make(0, 0, true);
    const i32 index = State(a).textureIndex;
    ASSERT_GE(index, 0);
    HandleClose(a);
    shadows.clear();
    HShadow b = Make(0, 0, true);
    EXPECT_EQ(State(b).textureIndex, index);
    // A shadow closed while pending leaves the pending list.
    for (u32 k = 0; k < 3; ++k) Make(10.0f * float(k + 1), 0);
    AvShadowAssignNearAgent(NO_AGENT);
    HandleClose(shadows.back());
    shadows.pop_back();
    UpdateAll(0.25f);
    AvShadowApplyPending();
    for (HShadow h : shadows) EXPECT_EQ(State(h).textureClass, 0);
}

TEST_F(AvShadowTest, LevelsChooseThePoolOnlyWithTheCapability) {
    struct Case {
        u32 caps;
        i32 level;
        u32 textures;
    };
    for (const Case& c :
         {Case{POOL_CAPABILITY, 3, 9}, Case{POOL_CAPABILITY, 2, 1}, Case{POOL_CAPABILITY, 1, 0},
          Case{POOL_CAPABILITY, 0, 0}, Case{0, 3, 0}, Case{0, 2, 0}}) {
        Restart(c.caps, AV_SHADOW_LEVEL_MAX);
        HShadow h = Make(0, 0, true);
        AvShadowSetLevel(c.level);
        EXPECT_EQ(AvShadowGetLevel(), c.level);
        EXPECT_EQ(AvShadowPoolTextureCount(), c.textures) << c.caps << " " << c.level;
        // A level change hands every texture back: the shadow shows the blob until a pass.
        if (c.level != AV_SHADOW_LEVEL_MAX) {
            EXPECT_EQ(State(h).textureClass, -1);
        }
        HShadow p = Make(0, 0, true);
        EXPECT_EQ(State(p).textureClass, c.textures ? 0 : -1);
        for (HShadow s : shadows) HandleClose(s);
        shadows.clear();
    }
}

TEST_F(AvShadowTest, StrengthFallsWithCameraDistance) {
    HShadow h = Make(0, 0);
    const u32 near = Update(h, 0, 500);
    const u32 half = Update(h, 0, 1250);
    EXPECT_EQ(Update(h, 0, 1500), 0xFF000000u);
    for (u32 shift : {0u, 8u, 16u}) {
        const float full = float((near >> shift) & 0xFF);
        EXPECT_NEAR(float((half >> shift) & 0xFF), full * 0.5f, 1.0f) << shift;
    }
    EXPECT_EQ(half >> 24, 0xFFu);
}

TEST_F(AvShadowTest, CompletedFadeOutNoLongerLimitsTheStrength) {
    HShadow h = Make(0, 0);
    const u32 full = Update(h, 0);
    AvShadowFadeOut(h, 0.5f);
    Update(h, 0.25f);
    EXPECT_FLOAT_EQ(State(h).fadeLevel, 0.5f);
    EXPECT_EQ(Update(h, 0.5f), 0xFF000000u);
    EXPECT_EQ(State(h).fadeRate, 0);
    EXPECT_EQ(Update(h, 0.1f), full);
    // No duration: full strength at once.
    AvShadowFadeOut(h, 0);
    EXPECT_EQ(Update(h, 0.1f), full);
}

TEST_F(AvShadowTest, SunElevationStaysBetweenFortyAndEightyFiveDegrees) {
    float terms[3] = {};
    AvShadowGetSunTerms(terms);
    const float e = std::atan2(terms[0], terms[1]);
    EXPECT_GE(e, 0.69813174f - 1e-6f);
    EXPECT_LE(e, 1.4835299f + 1e-6f);
    EXPECT_NEAR(terms[2], terms[1] / terms[0], 1e-5f);
}

TEST_F(AvShadowTest, ExtentsGrowAtOnceAndShrinkOnlyAfterTheWindow) {
    HShadow h = Make(0, 0, true);
    ASSERT_GE(State(h).textureIndex, 0);
    AvShadowApplyExtentsForTest(h, 20, 50);
    EXPECT_FLOAT_EQ(State(h).radius, 30);
    EXPECT_FLOAT_EQ(State(h).height, 60);
    float sun[3] = {};
    AvShadowGetSunTerms(sun);
    MapOverlayInfo info{};
    ASSERT_TRUE(MapOverlayGetInfo(State(h).overlay, &info));
    EXPECT_FLOAT_EQ(info.rect[0], -30);
    EXPECT_FLOAT_EQ(info.rect[1], -30);
    EXPECT_NEAR(info.rect[2], sun[2] * 60 + 30, 1e-3f);
    EXPECT_FLOAT_EQ(info.rect[3], 30);
    // Smaller draw items: nothing changes for 499 updates, the 500th shrinks to the largest seen.
    for (u32 i = 0; i < 499; ++i)
        AvShadowApplyExtentsForTest(h, i == 100 ? 12.0f : 5.0f, i == 200 ? 40.0f : 10.0f);
    EXPECT_FLOAT_EQ(State(h).radius, 30);
    EXPECT_EQ(State(h).windowCount, 499u);
    AvShadowApplyExtentsForTest(h, 5, 10);
    EXPECT_FLOAT_EQ(State(h).radius, 12);
    EXPECT_FLOAT_EQ(State(h).height, 40);
    EXPECT_EQ(State(h).windowCount, 0u);
    // Growth caps at 150 across and 200 high, plus the margin.
    AvShadowApplyExtentsForTest(h, 1e9f, 1e9f);
    EXPECT_FLOAT_EQ(State(h).radius, 160);
    EXPECT_FLOAT_EQ(State(h).height, 210);
}

TEST_F(AvShadowTest, PooledShadowRendersIntoItsTextureAndKeepsNoHandle) {
    HShadow h = Make(0, 0, true);
    AvShadowApplyExtentsForTest(h, 20, 50);
    i32 advanced = 0;
    Update(h, 0.1f, 100, &advanced);
    EXPECT_EQ(advanced, 1);
    const u32 live = HandleGetPoolStats().live;
    GrRecordClear();
    Update(h, 0.1f, 100, &advanced);
    EXPECT_EQ(advanced, 1);
    EXPECT_EQ(HandleGetPoolStats().live, live);
    // The scratch target, the pool texture, then the back buffer again.
    EXPECT_GE(GrRecordOfOpcode(GR_CMD_RENDER_TARGET).size(), 2u);
    EXPECT_GE(GrRecordOfOpcode(GR_CMD_CLEAR).size(), 1u);
    bool border = false;
    for (const GrRecorded& r : GrRecordOfOpcode(GR_CMD_VIEWPORT))
        border |= r.F32(GR_VIEWPORT_OFS_LEFT) == 0.01015625f && r.F32(GR_VIEWPORT_OFS_TOP) == 0.01015625f &&
                  r.F32(GR_VIEWPORT_OFS_RIGHT) == 0.98984375f && r.F32(GR_VIEWPORT_OFS_BOTTOM) == 0.98984375f;
    EXPECT_TRUE(border);
    bool white = false;
    for (const GrRecorded& r : GrRecordOfOpcode(GR_CMD_HAZE))
        white |= r.F32(GR_HAZE_OFS_START) == 1.0f / 1024 && r.F32(GR_HAZE_OFS_END) == 1 + 1.0f / 1024;
    EXPECT_TRUE(white);
    // Out of range of the camera the shadow neither renders nor advances the model.
    GrRecordClear();
    Update(h, 0.1f, 1500, &advanced);
    EXPECT_EQ(advanced, 0);
    EXPECT_EQ(GrRecordOfOpcode(GR_CMD_RENDER_TARGET).size(), 0u);
}

// ---- Real models, the map's sun and its light record -------------------------------------------

constexpr float DEGREE = 0.017453292f;
constexpr u32 BOX_FILE = 3000;

class AvShadowSceneTest : public AvShadowTest {
protected:
    void SetUp() override {
        AvShadowTest::SetUp();
        ASSERT_TRUE(archive.Open(dir.path));
    }
    void TearDown() override {
        for (HModel m : models) HandleClose(m);
        models.clear();
        ModelRecordReleaseAll();
        RemoveEnvironment();
        AvShadowTest::TearDown();
        archive.Close();
    }
    // A model of the box file (written when the file is new: the model records keep what they read).
    HModel Box(u32 file, float half, float height, float scale, const float* position) {
        if (!archive.Has(file)) {
            EXPECT_TRUE(archive.Write(file, AvBoxModelFile(half, height)));
        }
        char16_t name[FILE_ID_NAME_CHARS] = {};
        FileIdToName(file, name);
        HModel m = ModelCreate(name, position, 0, nullptr);
        EXPECT_NE(m, nullptr);
        if (!m) return nullptr;
        ModelSetScale(m, scale);
        models.push_back(m);
        return m;
    }
    // The map gets the default environment; its sun's light record and angle are the test's.
    EnvState* Environment() {
        if (!map->environment) {
            const float rect[4] = {0, 0, MAP_DEFAULT_EXTENT, MAP_DEFAULT_EXTENT};
            map->environment = EnvCreateDefault(rect);
        }
        return static_cast<EnvState*>(map->environment);
    }
    void RemoveEnvironment() {
        if (!map->environment) return;
        EnvDestroy(static_cast<EnvState*>(map->environment));
        map->environment = nullptr;
    }
    // The sun at that angle above the ground; the start-up takes it.
    void SetSunAngle(float radians) {
        Environment()->defaultRecord.settings.sun.angle = radians;
        Restart(POOL_CAPABILITY, AV_SHADOW_LEVEL_MAX);
    }
    static float Elevation() {
        float terms[3] = {};
        AvShadowGetSunTerms(terms);
        return std::atan2(terms[0], terms[1]);
    }
    // The view snapshot the shadow's render left on the model's draw items (the model's own).
    static GrViewSnapshot* SunView(HModel model) {
        Array<HGrModel> items{4};
        ModelUpdate(model, &items, 0, 6);
        return items.Count() ? GrModelFromHandle(items[0])->view : nullptr;
    }

    OsTestFolder dir{"avshadow"};
    AvTestArchive archive;
    std::vector<HModel> models;
};

// The extents reach as far across as the model's draw items about the character, and from its feet
// up to their top, plus the margin; they follow the model's scale.
TEST_F(AvShadowSceneTest, ExtentsFollowTheModelsDrawItemsAndItsScale) {
    struct Case {
        u32 file;
        float half, height, scale;
    };
    float unit[2] = {};  // radius and height at scale 1, without the margin
    for (const Case& c : {Case{BOX_FILE, 10, 60, 1}, Case{BOX_FILE, 10, 60, 2}, Case{BOX_FILE, 10, 60, 0.5f},
                          Case{BOX_FILE + 1, 20, 20, 1}}) {
        const float position[3] = {500, 700, -40};
        HModel m = Box(c.file, c.half, c.height, c.scale, position);
        ASSERT_NE(m, nullptr);
        HShadow h = AvShadowCreate(m, position, true);
        shadows.push_back(h);
        ASSERT_GE(State(h).textureIndex, 0) << c.scale;
        i32 advanced = 0;
        AvShadowUpdate(h, m, position, 0, 0, 1, 100, &advanced);
        ASSERT_EQ(advanced, 1);
        Array<HGrModel> items{4};
        ModelUpdate(m, &items, 0, 6);
        float r = 0, z[2] = {};
        GrModelsBoundingCylinder(items.Count(), items.Data(), position, &r, z);
        ASSERT_GT(r, 0) << c.file << " " << c.scale;
        const AvShadowState s = State(h);
        EXPECT_NEAR(s.radius, r + 10, 1e-3f) << c.file << " " << c.scale;
        EXPECT_NEAR(s.height, position[2] - z[0] + 10, 1e-3f) << c.file << " " << c.scale;
        if (c.file == BOX_FILE && c.scale == 1) {
            unit[0] = s.radius - 10;
            unit[1] = s.height - 10;
            // Wider than the box's corners, higher than its top.
            EXPECT_GE(unit[0], c.half * std::sqrt(2.0f));
            EXPECT_GE(unit[1], c.height);
        } else if (c.file == BOX_FILE) {
            // Within the renderer's fast square root.
            EXPECT_NEAR(s.radius - 10, unit[0] * c.scale, 1e-2f * unit[0]) << c.scale;
            EXPECT_NEAR(s.height - 10, unit[1] * c.scale, 1e-2f * unit[1]) << c.scale;
        }
        MapOverlayInfo info{};
        ASSERT_TRUE(MapOverlayGetInfo(s.overlay, &info));
        float sun[3] = {};
        AvShadowGetSunTerms(sun);
        EXPECT_FLOAT_EQ(info.rect[0], -s.radius);
        EXPECT_FLOAT_EQ(info.rect[1], -s.radius);
        EXPECT_NEAR(info.rect[2], sun[2] * s.height + s.radius, 1e-3f);
        HandleClose(h);
        shadows.pop_back();
    }
}

TEST_F(AvShadowSceneTest, SunElevationComesFromTheMapsSunWithinFortyAndEightyFiveDegrees) {
    struct Case {
        float angle, expected;  // degrees
    };
    for (const Case& c : {Case{20, 40}, Case{60, 60}, Case{90, 85}, Case{-60, 60}, Case{150, 40},
                          Case{NAN, 40}, Case{INFINITY, 40}}) {
        SetSunAngle(c.angle * DEGREE);
        EXPECT_NEAR(Elevation(), c.expected * DEGREE, 1e-5f) << c.angle;
    }
}

// The render's transforms: the sun looks down along (cos e, 0, sin e) at the point half the
// height above the feet, from 12500 away, and the orthographic box spans g across the light and
// the radius along y, 25000 deep.
TEST_F(AvShadowSceneTest, TheRenderLooksAlongTheSunOntoTheCharacter) {
    for (const float angle : {20.0f, 60.0f, 90.0f}) {
        SetSunAngle(angle * DEGREE);
        const float position[3] = {900, 400, -25};
        HModel m = Box(BOX_FILE, 8, 50, 1, position);
        ASSERT_NE(m, nullptr);
        HShadow h = AvShadowCreate(m, position, true);
        shadows.push_back(h);
        const u32 depths[2] = {GrTransGetStack(GR_TRANS_PROJECTION).depth,
                               GrTransGetStack(GR_TRANS_VIEW).depth};
        i32 advanced = 0;
        AvShadowUpdate(h, m, position, 0, 0.1f, 1, 100, &advanced);
        ASSERT_EQ(advanced, 1);
        GrViewSnapshot* view = SunView(m);
        ASSERT_NE(view, nullptr) << angle;
        const AvShadowState s = State(h);
        const float e = Elevation(), ce = std::cos(e), se = std::sin(e);
        const float d = 0.5f * s.height, g = ce * d + se * s.radius;
        const Vec3 target{position[0], position[1], position[2] - d};
        const auto project = [&](const Vec3& p) {
            return GrMatrixTransformPoint(view->projection, GrMatrixTransformPoint(view->view, p));
        };
        const auto expectAt = [&](const Vec3& p, float x, float y, float z, const char* what) {
            const Vec3 q = project(p);
            EXPECT_NEAR(q.x, x, 1e-3f) << what << " " << angle;
            EXPECT_NEAR(q.y, y, 1e-3f) << what << " " << angle;
            EXPECT_NEAR(q.z, z, 1e-3f) << what << " " << angle;
        };
        expectAt(target, 0, 0, 0.5f, "target");
        expectAt({target.x - 12500 * ce, target.y, target.z - 12500 * se}, 0, 0, 0, "eye");
        expectAt({target.x + 1000 * ce, target.y, target.z + 1000 * se}, 0, 0, 0.54f, "down the light");
        expectAt({target.x + g * se, target.y, target.z - g * ce}, 1, 0, 0.5f, "across the light");
        expectAt({target.x, target.y + s.radius, target.z}, 0, 1, 0.5f, "along y");
        // Everything is put back for the frame's own drawing.
        EXPECT_EQ(GrTransGetStack(GR_TRANS_PROJECTION).depth, depths[0]);
        EXPECT_EQ(GrTransGetStack(GR_TRANS_VIEW).depth, depths[1]);
        HandleClose(h);
        shadows.pop_back();
    }
}

// Light record 0: c = 1 - luminance(ambient) x ambient value / 255 + sun value, capped at 0.75;
// each byte is (255 - c x the sun colour's byte) x strength, held within 0..255.
TEST_F(AvShadowSceneTest, DarknessIsCappedAndEachByteStaysInRange) {
    struct Case {
        float sunValue, ambientValue;
        u8 ambient;
        u32 colour;
    };
    const EnvColor sunColour{50, 100, 200, 255};  // blue, green, red
    for (const Case& c :
         {Case{0, 0.5f, 255, 0xFF9BCDE6u}, Case{0, 1, 255, 0xFFFFFFFFu}, Case{5, 0, 0, 0xFF69B4DAu},
          Case{NAN, 0, 0, 0xFF69B4DAu}, Case{-3, 0, 0, 0xFFFFFFFFu}, Case{0, -4, 255, 0xFF69B4DAu}}) {
        EnvSunGroup& light = Environment()->blended.sun;
        light.color1 = sunColour;
        light.intensity1 = c.sunValue;
        light.color2 = EnvColor{c.ambient, c.ambient, c.ambient, 255};
        light.intensity2 = c.ambientValue;
        HShadow h = Make(0, 0);
        EXPECT_EQ(Update(h, 0), c.colour) << std::hex << c.sunValue << " " << c.ambientValue;
        HandleClose(h);
        shadows.pop_back();
    }
}

}  // namespace
