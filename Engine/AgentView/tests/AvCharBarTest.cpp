// The health bar: its quads and texture coordinates, when it rebuilds, when a view draws it and
// where it is placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/AgentView/tests/AvCharViewFixture.h"
#include "Engine/Gr/GrMatrix.h"

namespace {

bool Listed(const Array<HGrModel>& list, HGrModel model) {
    return std::find(list.begin(), list.end(), model) != list.end();
}

}  // namespace

TEST(AvCharBarGeometry, HalfFullLeftAndRightCapsReadTheirColumnsAndRows) {
    AvBarVertex v[AV_BAR_VERTICES];
    AvCharBarBuild(0.5f, 0, v);
    // Left cap: quad 0.
    EXPECT_FLOAT_EQ(v[0].y, -13.5f);
    EXPECT_NEAR(v[1].y, -13.071429f, 1e-5);
    EXPECT_FLOAT_EQ(v[0].u0, 0.0078125f);
    EXPECT_FLOAT_EQ(v[1].u0, 0.0234375f);
    EXPECT_FLOAT_EQ(v[0].v0, 0.515625f);
    EXPECT_FLOAT_EQ(v[2].v0, 0.734375f);
    EXPECT_FLOAT_EQ(v[0].v1, 0.015625f);
    EXPECT_FLOAT_EQ(v[2].v1, 0.234375f);
    EXPECT_FLOAT_EQ(v[0].z, -1.5f);
    EXPECT_FLOAT_EQ(v[2].z, 1.5f);
    // Right cap: quad 2 reads the last columns whatever the fraction.
    EXPECT_FLOAT_EQ(v[8].u0, 0.9765625f);
    EXPECT_FLOAT_EQ(v[9].u0, 0.9921875f);
    EXPECT_NEAR(v[9].y, 0.0f, 1e-5);
    // The empty rest (quad 3) reads row 3 from the fraction to the end.
    EXPECT_NEAR(v[12].y, 0.0f, 1e-5);
    EXPECT_FLOAT_EQ(v[13].y, 13.5f);
    EXPECT_FLOAT_EQ(v[12].v0, 0.765625f);
    // Highlighted: the second layer reads row 1.
    AvCharBarBuild(0.5f, 1, v);
    EXPECT_FLOAT_EQ(v[0].v1, 0.265625f);
    EXPECT_FLOAT_EQ(v[0].v0, 0.515625f);
}

TEST(AvCharBarGeometry, SmallFractionsDrawHalfCapsAndNoMiddle) {
    struct Case {
        float fraction, cap;
    };
    const Case cases[] = {{0.02f, 0.01f}, {0.0f, 0.0f}, {1.0f / 63.0f, 0.5f / 63.0f}, {0.5f, 1.0f / 63.0f}};
    for (const Case& c : cases) {
        AvBarVertex v[AV_BAR_VERTICES];
        AvCharBarBuild(c.fraction, 0, v);
        EXPECT_NEAR((v[1].y - v[0].y) / 27.0f, c.cap, 1e-6) << c.fraction;
        EXPECT_NEAR((v[9].y - v[8].y) / 27.0f, c.cap, 1e-6) << c.fraction;
        const float middle = (v[5].y - v[4].y) / 27.0f;
        EXPECT_NEAR(middle, std::max(0.0f, c.fraction - 2 * c.cap), 1e-6) << c.fraction;
    }
}

TEST(AvCharBarGeometry, FractionsOutsideTheBarOrNotFiniteAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        float fraction, drawn;
    };
    const Case cases[] = {{nan, 0}, {inf, 1}, {-inf, 0}, {-0.5f, 0}, {1.5f, 1}};
    for (const Case& c : cases) {
        AvBarVertex v[AV_BAR_VERTICES];
        AvCharBarBuild(c.fraction, 0, v);
        for (const AvBarVertex& x : v) ASSERT_TRUE(std::isfinite(x.y) && std::isfinite(x.u0)) << c.fraction;
        EXPECT_NEAR(v[12].y, 27.0f * c.drawn - 13.5f, 1e-5) << c.fraction;
    }
}

using AvCharBar = AvCharViewFixture;

TEST_F(AvCharBar, RebuildsOnlyOnAVisibleChangeOrOnReachingZero) {
    CCharAgentView* v = AddChar(1, 500, 500);
    CharHealthBar& bar = v->Bar();
    struct Step {
        float to;
        bool rebuilds;
    };
    const Step steps[] = {{0.3f, true},  {0.303f, false}, {0.306f, true}, {0.004f, true}, {0.0f, true},
                          {0.0f, false}, {0.004f, false}, {0.5f, true},   {0.5f, false}};
    for (const Step& s : steps) {
        const u32 before = bar.RebuildCount();
        bar.SetFraction(s.to);
        EXPECT_EQ(bar.RebuildCount() != before, s.rebuilds) << s.to;
    }
    const u32 before = bar.RebuildCount();
    bar.SetHighlight(1);
    bar.SetHighlight(1);
    EXPECT_EQ(bar.RebuildCount(), before + 1);
}

class AvCharBarDraw : public AvCharViewFixture {
protected:
    void SetUp() override {
        AvCharViewFixture::SetUp();
        view = AddChar(1, 1000, 1000);
        view->SetVitalValue(AV_VITAL_HEALTH, 0.5f);
        view->Update(0.01f);
        Camera(1000 - 500, 1000, -100);
    }
    bool Drawn() {
        Array<HGrModel> list(8);
        view->Draw(false, 0.01f, &list);
        return Listed(list, view->Bar().BarModel());
    }
    CCharAgentView* view = nullptr;
};

TEST_F(AvCharBarDraw, AWoundedCharacterInAnInstanceShowsItsBar) {
    EXPECT_TRUE(Drawn());
    EXPECT_EQ(view->Bar().Highlight(), 0u);
}

TEST_F(AvCharBarDraw, NoBarInTownsForTheOwnOrADeadCharacterOrWithOverlaysHidden) {
    world.instanceType = 0;
    EXPECT_FALSE(Drawn());
    world.instanceType = 1;
    view->SetCharFlag(AV_CHAR_OWN, true);
    EXPECT_FALSE(Drawn());
    view->SetCharFlag(AV_CHAR_OWN, false);
    view->SetCharFlag(AV_CHAR_DEAD, true);
    EXPECT_FALSE(Drawn());
    view->SetCharFlag(AV_CHAR_DEAD, false);
    AvManagerOverlaysHide();
    EXPECT_FALSE(Drawn());
    AvManagerOverlaysShow();
    EXPECT_TRUE(Drawn());
}

TEST_F(AvCharBarDraw, OnlyBetweenOneHundredAndThreeThousandUnits) {
    struct Case {
        float distance;
        bool drawn;
    };
    const Case cases[] = {{50, false}, {99, false}, {101, true}, {2990, true}, {3010, false}};
    for (const Case& c : cases) {
        Camera(1000 - c.distance, 1000, 0);
        EXPECT_EQ(Drawn(), c.drawn) << c.distance;
    }
}

TEST_F(AvCharBarDraw, AtFullHealthOnlyWhenMarkedTargetedOrSecondaryAndThenHighlighted) {
    view->SetVitalValue(AV_VITAL_HEALTH, 1.0f);
    view->Update(0.01f);
    EXPECT_FALSE(Drawn());
    view->SetSecondary(true);
    EXPECT_TRUE(Drawn());
    EXPECT_EQ(view->Bar().Highlight(), 1u);
}

TEST_F(AvCharBarDraw, PlacedAboveTheHeadFacingTheCameraScaledWhenHighlighted) {
    Array<HGrModel> list(8);
    view->Draw(false, 0.01f, &list);
    const GrMatrixRecord* r = GrModelGetTransformRecord(view->Bar().BarModel(), 0);
    ASSERT_NE(r, nullptr);
    const float* dir = AvGetCameraDirection2d();
    EXPECT_FLOAT_EQ(r->m[0], -dir[0]);
    EXPECT_FLOAT_EQ(r->m[1], dir[1]);
    EXPECT_FLOAT_EQ(r->m[3], view->Position()[0]);
    EXPECT_FLOAT_EQ(r->m[7], view->Position()[1]);
    EXPECT_FLOAT_EQ(r->m[10], -1.0f);
    EXPECT_FLOAT_EQ(r->m[11], view->Position()[2] - view->Height() - 16);
    EXPECT_FALSE(Listed(list, view->Bar().MarkerModel()));

    view->SetTarget(true);
    Array<HGrModel> targeted(8);
    view->Draw(false, 0.01f, &targeted);
    EXPECT_FLOAT_EQ(r->m[10], -2.25f);
    ASSERT_TRUE(Listed(targeted, view->Bar().MarkerModel()));
    const GrMatrixRecord* m = GrModelGetTransformRecord(view->Bar().MarkerModel(), 0);
    EXPECT_FLOAT_EQ(m->m[10], -1.5f);
    const float phase = AvCharBarPhase();
    EXPECT_NEAR(m->m[11], view->Position()[2] - view->Height() - 29 + 2.5f * std::sin(phase), 1e-4);
}

TEST_F(AvCharBarDraw, MarkerPhaseAdvancesEightRadiansASecondModuloAFullTurn) {
    const float start = AvCharBarPhase();
    AvCharBarPhaseAdvance(0.5f);
    EXPECT_NEAR(AvCharBarPhase(), std::fmod(start + 4.0f, 6.2831855f), 1e-5);
    AvCharBarPhaseAdvance(1.0f);
    EXPECT_LT(AvCharBarPhase(), 6.2831855f);
    AvCharBarPhaseAdvance(std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isfinite(AvCharBarPhase()));
}
