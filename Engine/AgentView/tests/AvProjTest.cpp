// Projectiles: which launches fly, the arc over flat ground and the records' reuse.
#include <cmath>

#include "Base/rtl/Prop.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Engine/Model/ModelInstance.h"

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
    }
    AvProjectile* Launch(float x0, float y0, float x1, float y1, float t = 1.0f) {
        const float a[3] = {x0, y0, -20}, b[3] = {x1, y1, -30};
        return AvProjLaunch(u"arrow.mdl", a, b, t, 0);
    }
    Array<HGrModel> m_list{8};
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
