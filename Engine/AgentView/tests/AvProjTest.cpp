// Projectiles: which launches fly, the arc over flat ground and over a wall, the gravity's cap,
// the impact sound and the records' reuse.
#include <cmath>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/AgentView/tests/AvQueueTestSupport.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Map/Terrain/tests/TrnUpdateFixture.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelInstance.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"

namespace {

class AvProj : public AvViewFixture {
protected:
    void SetUp() override {
        AvViewFixture::SetUp();
        SetGround(-10);
        PropGetCurrent()->notInteractive = 0;  // models make textures
    }
    void TearDown() override {
        AvProjShutdown();
        AvViewFixture::TearDown();
        m_world.Destroy();
        if (m_device) {
            HandleClose(m_device);
            GrResetForTest();
        }
    }
    // A terrain built as the renderer draws it (the line query follows the drawn triangles): flat
    // at -10 but for one column of samples at x = 480 whose height is top, a wall across every line
    // along x.
    // The terrain's chunks and the streaks' views need a device; opened before any model is made.
    void OpenDevice() {
        if (m_device) return;
        GrResetForTest();
        GrRecordInstall();
        m_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
    }
    void SetWall(float top) {
        OpenDevice();
        map->terrain = nullptr;
        m_world.Destroy();
        m_world.Build(1, 1, [top](u32 x, u32) { return x == 5 ? top : -10.0f; });
        ASSERT_LE(m_world.RunUntilIdle(m_world.CentreOf(0.5f, 0.5f), 60), 60u);
        map->terrain = &m_world.terrain;
    }
    AvProjectile* Launch(float x0, float y0, float x1, float y1, float t = 1.0f) {
        const float a[3] = {x0, y0, -20}, b[3] = {x1, y1, -30};
        return AvProjLaunch(u"arrow.mdl", a, b, t, 0);
    }
    Array<HGrModel> m_list{8};
    trntest::UpdateWorld m_world;
    HandleRecord* m_device = nullptr;
};

TEST_F(AvProj, OnlyLaunchesThatCanFlyAreMade) {
    struct Case {
        float x0, y0, x1, y1, t;
        bool flies;
    };
    const Case cases[] = {
        {100, 100, 111, 100, 1, false},    // 11 units
        {100, 100, 112, 100, 1, true},     // 12 units
        {100, 100, 100, 100, 1, false},    // straight up: too short before anything else
        {100, 100, 200, 100, 0, false},    // no flight time
        {100, 100, 200, 100, NAN, false},  // a time that is no number
        {100, 100, 5200, 100, 1, false},   // beyond 5000
        {100, 100, 3000, 100, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Launch(c.x0, c.y0, c.x1, c.y1, c.t) != nullptr, c.flies) << c.x1 << " " << c.t;
}

TEST_F(AvProj, PointsThatAreNoNumbersGiveNone) {
    const float good[3] = {100, 100, -20};
    for (u32 i = 0; i < 6; ++i) {
        float a[3] = {100, 100, -20}, b[3] = {300, 100, -20};
        (i < 3 ? a : b)[i % 3] = i % 2 ? INFINITY : NAN;
        EXPECT_EQ(AvProjLaunch(u"arrow.mdl", a, b, 1.0f, 0), nullptr) << i;
    }
    EXPECT_EQ(AvProjLaunch(u"arrow.mdl", good, nullptr, 1.0f, 0), nullptr);
    EXPECT_EQ(AvProjActiveCountForTest(), 0u);
}

TEST_F(AvProj, FlatGroundLandsOnTheEndAtTimeT) {
    AvProjectile* p = Launch(100, 100, 500, 100, 2.0f);
    ASSERT_NE(p, nullptr);
    const AvProjArc arc = AvProjGetArc(p);
    EXPECT_EQ(arc.gravity, AV_PROJ_GRAVITY);
    EXPECT_NEAR(arc.velocity[0], 200.0f, 1e-3f);
    EXPECT_EQ(arc.velocity[1], 0.0f);
    const CModelInstance* inst = ModelFromHandle(arc.model);
    for (int i = 0; i < 8; ++i) AvProjDraw(&m_list, 0.25f);
    EXPECT_EQ(AvProjGetArc(p).elapsed, 2.0f);
    EXPECT_NEAR(inst->position[0], 500.0f, 1e-2f);
    EXPECT_NEAR(inst->position[2], -30.0f, 1e-2f) << "the end's height at T";
    AvProjDraw(&m_list, 0.25f);
    EXPECT_EQ(AvProjActiveCountForTest(), 0u);
    EXPECT_EQ(AvProjFreeCountForTest(), 1u);
    EXPECT_EQ(Launch(100, 100, 300, 300), p) << "the record is reused";
}

// From (100, 1000, -20) to (900, 1000, -30) over the wall at 480: s = 800 / T, the wall 380 units
// out and the end 10 units up. A lifted arc clears every point of the line's profile and passes
// through one of them, the wall's top; a capped one does not clear it.
TEST_F(AvProj, AWallRaisesTheGravityUpToItsCap) {
    struct Case {
        float top, t;
        bool flies;
        float gravity;  // 0: lifted through the wall's top
    };
    const Case cases[] = {
        {-10, 1.0f, true, AV_PROJ_GRAVITY},        // no wall: the flat arc
        {-60, 1.0f, true, AV_PROJ_GRAVITY},        // the flat arc clears it already
        {-500, 1.0f, true, 0},                     // lifted
        {-500, 0.25f, true, AV_PROJ_GRAVITY},      // too short a flight to lift
        {-1500, 0.5f, true, AV_PROJ_GRAVITY_MAX},  // would need some 23,700: capped, 3620 up
        {-3000, 1.0f, false, 0},                   // capped, then 7210 up is too fast
    };
    const float a[3] = {100, 1000, -20}, b[3] = {900, 1000, -30};
    u32 flying = 0;
    for (const Case& c : cases) {
        SetWall(c.top);
        AvProjectile* p = AvProjLaunch(u"arrow.mdl", a, b, c.t, 0);
        ASSERT_EQ(p != nullptr, c.flies) << c.top << " " << c.t;
        if (!p) continue;
        ++flying;
        const AvProjArc arc = AvProjGetArc(p);
        const float s = 800.0f / c.t;
        EXPECT_NEAR(arc.velocity[0], s, 1e-2f);
        EXPECT_NEAR(arc.velocity[2], -10.0f / c.t - c.t * arc.gravity, 1e-2f) << "lands on the end at T";
        EXPECT_LE(std::fabs(arc.velocity[2]), AV_PROJ_VERTICAL_MAX);
        if (c.gravity != 0) {
            EXPECT_EQ(arc.gravity, c.gravity) << c.top;
            continue;
        }
        EXPECT_GT(arc.gravity, AV_PROJ_GRAVITY);
        EXPECT_LT(arc.gravity, AV_PROJ_GRAVITY_MAX);
        // Heights grow downwards: the arc's height minus the ground's is at most 0 at every point.
        Array<Vec3> profile{32};
        ASSERT_TRUE(MapQueryTerrainLine(a, b, &profile));
        ASSERT_GT(profile.Count(), 2u);
        float closest = -INFINITY;
        for (u32 i = 1; i + 1 < profile.Count(); ++i) {
            const float t = (profile[i].x - a[0]) / s;
            const float gap = a[2] + t * (arc.gravity * t + arc.velocity[2]) - profile[i].z;
            EXPECT_LE(gap, 0.05f) << "below the ground at " << profile[i].x;
            closest = std::max(closest, gap);
        }
        EXPECT_NEAR(closest, 0.0f, 0.05f);
        // The model at the wall's time passes its top.
        AvProjDraw(&m_list, 380.0f / s);
        EXPECT_NEAR(ModelFromHandle(arc.model)->position[0], 480.0f, 1e-2f);
        EXPECT_NEAR(ModelFromHandle(arc.model)->position[2], c.top, 0.05f);
    }
    EXPECT_EQ(AvProjActiveCountForTest(), flying);
}

// The impact sound is the model's indexed event 0 at the arc's end, unless the frame that ends
// the flight comes 1 s or more after it.
TEST_F(AvProj, AnArrivalOneSecondLateIsSilent) {
    struct Case {
        float late;
        bool sound;
    };
    const Case cases[] = {{0.01f, true}, {0.5f, true}, {0.99f, true}, {1.0f, false}, {3.0f, false}};
    for (const Case& c : cases) {
        AvProjectile* p = Launch(100, 100, 500, 100, 1.0f);
        ASSERT_NE(p, nullptr);
        HModel model = AvProjGetArc(p).model;
        AvTestGiveSounds(const_cast<CModelAnim*>(ModelFromHandle(model)->anim),
                         {{AV_SOUND_INDEXED_EVENT_IDS[0], u"impact"}});
        AvProjDraw(&m_list, 0.5f);
        SndRecordedCalls().clear();
        AvProjDraw(&m_list, 0.5f + c.late);
        EXPECT_EQ(AvProjActiveCountForTest(), 0u) << c.late;
        const std::vector<SndCall> plays = SndRecordedCalls("SndPlay3d");
        ASSERT_EQ(plays.size(), c.sound ? 1u : 0u) << c.late;
        if (!c.sound) continue;
        EXPECT_EQ(plays[0].file, u"impact");
        EXPECT_NEAR(plays[0].position[0], 500.0f, 1e-2f);
        EXPECT_NEAR(plays[0].position[2], -30.0f, 1e-2f);
    }
    EXPECT_EQ(AvProjFreeCountForTest(), 1u) << "one record served every launch";
}

// The projectile's model gets two streak points, posed by hand as its animation would pose them:
// on the model and 10 units above it.
void GiveStreakPoints(HModel model) {
    CModelInstance* inst = ModelFromHandle(model);
    auto* anim = const_cast<CModelAnim*>(inst->anim);
    anim->linkLocationCount = 2;
    anim->linkLocations.assign(2 * MDL_LINK_LOCATION_BYTES, 0);
    for (u32 i = 0; i < 2; ++i)
        LeWrite32(anim->linkLocations.data() + i * MDL_LINK_LOCATION_BYTES, AV_STREAK_LINK_ID);
    inst->linkLocations.resize(2);
    inst->flags |= MODEL_FLAG_CONTENT | MODEL_FLAG_POSED;
}
void PoseStreakPoints(HModel model) {
    CModelInstance* inst = ModelFromHandle(model);
    for (u32 i = 0; i < 2; ++i) {
        std::copy_n(inst->position, 3, inst->linkLocations[i].position);
        inst->linkLocations[i].position[2] -= 10.0f * float(i);
    }
}

// The streak starts on the projectile's second step (the first only places it) and emits over the
// time left from that step's start; it reads the model's points every frame, so its ribbon runs
// along the flight and ends exactly where the projectile lands, and its segments fade in the streak
// list after the projectile went. 400 units in 1 s, steps of 0.25 s: kind 3 emits 42, 43 and 43
// segments in the steps that end at 0.5, 0.75 and 1 s, fading 107 of its 128 alpha a step; a
// step's first segments start from the faded alpha of the one before.
TEST_F(AvProj, AStreakFollowsTheProjectileAndEndsWithIt) {
    OpenDevice();
    AvProjectile* p = Launch(100, 100, 500, 100, 1.0f);
    ASSERT_NE(p, nullptr);
    GiveStreakPoints(AvProjGetArc(p).model);
    AvProjSetStreak(p, 3);
    const HModel model = AvProjGetArc(p).model;
    auto frame = [&](float dt) {
        m_list.Clear();
        AvProjDraw(&m_list, dt);
        if (AvProjActiveCountForTest()) PoseStreakPoints(model);
        AvStreakUpdateAll(&m_list, dt);
    };
    frame(0.25f);
    EXPECT_EQ(AvStreakListCount(), 0u) << "not on the launching step";
    frame(0.25f);
    ASSERT_EQ(AvStreakListCount(), 1u);
    HandleRecord* vertices = AvStreakListVertexSet(0);
    frame(0.25f);
    frame(0.25f);
    EXPECT_EQ(AvProjGetArc(p).elapsed, 1.0f);
    const CGrDynaset* set = GrDynasetFromHandle(vertices);
    const auto* v = reinterpret_cast<const AvStreakVertex*>(set->bytes.Data());
    EXPECT_EQ(set->vertexCount, 85u * AV_STREAK_SEGMENT_VERTICES) << "the last step took faded slots";
    // The segments still shown (a new alpha not 0) lie on the flight's line, from the step before
    // the last to the landing point.
    float lo = INFINITY, hi = -INFINITY;
    for (u32 slot = 0; slot < set->vertexCount / AV_STREAK_SEGMENT_VERTICES; ++slot) {
        const AvStreakVertex* q = v + slot * AV_STREAK_SEGMENT_VERTICES;
        if (q[2].colour[3] == 0 && q[5].colour[3] == 0) continue;
        for (u32 i = 0; i < AV_STREAK_SEGMENT_VERTICES; ++i) {
            lo = std::min(lo, q[i].position[0]);
            hi = std::max(hi, q[i].position[0]);
            EXPECT_NEAR(q[i].position[1], 100.0f, 1e-3f);
        }
    }
    EXPECT_GE(lo, 300.0f - 1e-2f) << "the first step's segments have faded";
    EXPECT_NEAR(hi, 500.0f, 1e-2f) << "to where it lands";
    frame(0.25f);
    EXPECT_EQ(AvProjActiveCountForTest(), 0u);
    EXPECT_EQ(AvStreakListCount(), 1u) << "its segments still fade";
    frame(0.4f);
    EXPECT_EQ(AvStreakListCount(), 0u);
}

TEST_F(AvProj, AProjectileWithoutStreakPointsOrKindLeavesNoStreak) {
    OpenDevice();
    struct Case {
        u32 kind;
        bool points;
    };
    for (const Case& c : {Case{0, true}, Case{3, false}}) {
        AvProjectile* p = Launch(100, 100, 500, 100, 1.0f);
        ASSERT_NE(p, nullptr);
        if (c.points) GiveStreakPoints(AvProjGetArc(p).model);
        AvProjSetStreak(p, c.kind);
        for (int i = 0; i < 5; ++i) {
            m_list.Clear();
            AvProjDraw(&m_list, 0.25f);
            AvStreakUpdateAll(&m_list, 0.25f);
        }
        EXPECT_EQ(AvStreakListCount(), 0u) << c.kind;
        EXPECT_EQ(AvProjActiveCountForTest(), 0u);
    }
}

TEST_F(AvProj, TheBackwardsFlagTurnsTheModelAround) {
    const float a[3] = {100, 100, -20}, b[3] = {500, 100, -20};
    AvProjectile* ahead = AvProjLaunch(u"arrow.mdl", a, b, 1.0f, 0);
    AvProjectile* back = AvProjLaunch(u"arrow.mdl", a, b, 1.0f, AV_PROJ_BACKWARDS);
    AvProjDraw(&m_list, 0.25f);
    const CModelInstance* i0 = ModelFromHandle(AvProjGetArc(ahead).model);
    const CModelInstance* i1 = ModelFromHandle(AvProjGetArc(back).model);
    EXPECT_EQ(i0->position[0], i1->position[0]);
    EXPECT_NE(i0->forward[0], 0.0f);
    EXPECT_EQ(i0->forward[0], -i1->forward[0]);
}

TEST_F(AvProj, StreakKindsFromHitEffectsAreChecked) {
    AvProjectile* p = Launch(100, 100, 300, 100);
    for (u32 kind : {3u, 12u, 0xFFFFFFFFu}) AvProjSetStreak(p, kind);
    EXPECT_EQ(AvProjGetArc(p).streakKind, 3u);
}

TEST_F(AvProj, WithoutAMapNothingFlies) {
    RemoveGround();
    EXPECT_EQ(Launch(100, 100, 300, 100), nullptr);
    EXPECT_EQ(AvProjActiveCountForTest(), 0u);
}

}  // namespace
