// The health bar: its quads and texture coordinates, when it rebuilds, when a view draws it and
// where it is placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/AgentView/tests/AvCharViewFixture.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrMatrix.h"

namespace {

// Looks for the handle itself: a model counts as drawn when the view has put it into the draw
// list.
bool Listed(const Array<HGrModel>& list, HGrModel model) {
    return std::find(list.begin(), list.end(), model) != list.end();
}

}  // namespace

TEST(AvCharBarGeometry, HalfFullLeftAndRightCapsReadTheirColumnsAndRows) {
    // Four quads of four vertices: left cap 0 to 3, middle 4 to 7, right cap 8 to 11, empty rest
    // 12 to 15. The bar is 27 units long and centred, so a fraction f ends at 27 * f - 13.5.
    AvBarVertex v[AV_BAR_VERTICES];
    AvCharBarBuild(0.5f, 0, v);
    // Left cap: quad 0.
    EXPECT_FLOAT_EQ(v[0].y, -13.5f);
    // A cap is 1/63 of the bar: 27 / 63 = 0.428571, and -13.5 + 0.428571 = -13.071429.
    EXPECT_NEAR(v[1].y, -13.071429f, 1e-5);
    // Columns are read at their centres, of 64: 0.5 / 64 = 0.0078125 and 1.5 / 64 = 0.0234375. The
    // right cap below uses 62.5 / 64 and 63.5 / 64.
    EXPECT_FLOAT_EQ(v[0].u0, 0.0078125f);
    EXPECT_FLOAT_EQ(v[1].u0, 0.0234375f);
    // Rows are quarters of the texture, drawn in by 1/64 at both edges. Row 2 runs from 0.5 + 1/64
    // = 0.515625 to 0.75 - 1/64 = 0.734375.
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
    // A cap is half the fraction, but at most 1/63. At 0.02 each cap is 0.01 and nothing is left
    // for the middle; at 0.5 the caps are 1/63 each and the middle is 0.5 - 2/63.
    const Case cases[] = {{0.02f, 0.01f}, {0.0f, 0.0f}, {1.0f / 63.0f, 0.5f / 63.0f}, {0.5f, 1.0f / 63.0f}};
    for (const Case& c : cases) {
        AvBarVertex v[AV_BAR_VERTICES];
        AvCharBarBuild(c.fraction, 0, v);
        // Divided by the length of the bar, the widths become fractions that can be compared with
        // the table.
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
    // Not-a-number counts as empty, and the infinities go to the end on their side, like any other
    // value out of range.
    const Case cases[] = {{nan, 0}, {inf, 1}, {-inf, 0}, {-0.5f, 0}, {1.5f, 1}};
    for (const Case& c : cases) {
        AvBarVertex v[AV_BAR_VERTICES];
        AvCharBarBuild(c.fraction, 0, v);
        for (const AvBarVertex& x : v) ASSERT_TRUE(std::isfinite(x.y) && std::isfinite(x.u0)) << c.fraction;
        // The empty rest starts where the filled part ends: at -13.5 for an empty bar and at 13.5
        // for a full one.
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
    // Changes are measured from the fraction last drawn. From 0.3, 0.303 is too close but 0.306 is
    // not. From 0.004, going to 0 is a small change but still rebuilds, while 0 to 0.004 does not.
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
    // Setting the same highlight again costs nothing; just the first of the two calls rebuilds.
    EXPECT_EQ(bar.RebuildCount(), before + 1);
}

class AvCharBarDraw : public AvCharViewFixture {
protected:
    // Starts from a state in which the bar is drawn: half health, and the camera 500 units away
    // along x. The tests below change one condition at a time from here.
    void SetUp() override {
        AvCharViewFixture::SetUp();
        view = AddChar(1, 1000, 1000);
        view->SetVitalValue(AV_VITAL_HEALTH, 0.5f);
        view->Update(0.01f);
        Camera(1000 - 500, 1000, -100);
    }
    // Draws into a new list on every call, so the answer depends on the present state alone.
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
    // Each condition is set alone and put back before the next, so each false has a single cause.
    // The final true shows that nothing was left changed.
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
    // Distances just inside and outside both limits, 99 against 101 and 2990 against 3010. The
    // camera is moved along x alone.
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
    // At full health the view needs another reason to draw the bar; being secondary is the one
    // tried here, and it also turns the highlight on.
    view->SetSecondary(true);
    EXPECT_TRUE(Drawn());
    EXPECT_EQ(view->Bar().Highlight(), 1u);
}

TEST_F(AvCharBarDraw, PlacedAboveTheHeadFacingTheCameraScaledWhenHighlighted) {
    Array<HGrModel> list(8);
    view->Draw(false, 0.01f, &list);
    // The pointer to the record is kept: the second draw below writes the same record, so the
    // later read through it sees the new scale.
    const GrMatrixRecord* r = GrModelGetTransformRecord(view->Bar().BarModel(), 0);
    ASSERT_NE(r, nullptr);
    const float* dir = AvGetCameraDirection2d();
    EXPECT_FLOAT_EQ(r->m[0], -dir[0]);
    EXPECT_FLOAT_EQ(r->m[1], dir[1]);
    EXPECT_FLOAT_EQ(r->m[3], view->Position()[0]);
    EXPECT_FLOAT_EQ(r->m[7], view->Position()[1]);
    EXPECT_FLOAT_EQ(r->m[10], -1.0f);
    // Up is negative z, so the height and the gap of 16 are subtracted from the view's own z to
    // get above the head.
    EXPECT_FLOAT_EQ(r->m[11], view->Position()[2] - view->Height() - 16);
    EXPECT_FALSE(Listed(list, view->Bar().MarkerModel()));

    view->SetTarget(true);
    Array<HGrModel> targeted(8);
    view->Draw(false, 0.01f, &targeted);
    // Being the target enlarges the bar from 1 to 2.25 and brings in the marker, which was not
    // listed before.
    EXPECT_FLOAT_EQ(r->m[10], -2.25f);
    ASSERT_TRUE(Listed(targeted, view->Bar().MarkerModel()));
    const GrMatrixRecord* m = GrModelGetTransformRecord(view->Bar().MarkerModel(), 0);
    EXPECT_FLOAT_EQ(m->m[10], -1.5f);
    const float phase = AvCharBarPhase();
    // The marker floats 29 units above the head and swings by 2.5 with the sine of the phase, so
    // between 26.5 and 31.5.
    EXPECT_NEAR(m->m[11], view->Position()[2] - view->Height() - 29 + 2.5f * std::sin(phase), 1e-4);
}

TEST_F(AvCharBarDraw, MarkerPhaseAdvancesEightRadiansASecondModuloAFullTurn) {
    const float start = AvCharBarPhase();
    AvCharBarPhaseAdvance(0.5f);
    // Half a second adds 8 * 0.5 = 4 radians, and the remainder is taken because the start may
    // already be far into the turn.
    EXPECT_NEAR(AvCharBarPhase(), std::fmod(start + 4.0f, 6.2831855f), 1e-5);
    AvCharBarPhaseAdvance(1.0f);
    EXPECT_LT(AvCharBarPhase(), 6.2831855f);
    // The remainder of an infinite value is not a number, and a phase that became one would stay
    // so through every later advance.
    AvCharBarPhaseAdvance(std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isfinite(AvCharBarPhase()));
}

TEST_F(AvCharBar, TheDynasetHoldsSixteenVerticesOfFormat0x301InFourQuads) {
    CCharAgentView* v = AddChar(1, 500, 500);
    v->Bar().SetFraction(0.5f);
    CGrDynaset* set = GrDynasetFromHandle(v->Bar().Dynaset());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->format, AV_BAR_VERTEX_FORMAT);
    // The bytes are read as AvBarVertex further down, which is valid just while the stride equals
    // the size of that type.
    EXPECT_EQ(set->stride, sizeof(AvBarVertex));
    ASSERT_EQ(set->vertexCount, AV_BAR_VERTICES);
    ASSERT_EQ(set->indices.Count(), AV_BAR_INDICES);
    // Six indices make the two triangles of a quad, and quad q uses vertices 4q to 4q + 3: quad 2
    // starts at 8 and ends at 11.
    for (u32 q = 0; q < 4; ++q) {
        const u16* i = set->indices.Data() + 6 * q;
        EXPECT_EQ(i[0], 4 * q);
        EXPECT_EQ(i[5], 4 * q + 3);
    }
    AvBarVertex expected[AV_BAR_VERTICES];
    // Builds the same bar directly; the buffer must hold the same vertices, which shows that
    // setting the fraction wrote them through.
    AvCharBarBuild(0.5f, 0, expected);
    const auto* written = reinterpret_cast<const AvBarVertex*>(set->bytes.Data());
    for (u32 i = 0; i < AV_BAR_VERTICES; ++i) {
        EXPECT_FLOAT_EQ(written[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(written[i].u0, expected[i].u0) << i;
        EXPECT_FLOAT_EQ(written[i].v1, expected[i].v1) << i;
    }
}

// A scripted fight played through the view's queue, frame by frame: the bar rebuilds once per step
// a player could see (a change of at least 0.005 from what is drawn, or reaching 0) and never for
// the changes in between, however they add up or cancel out.
TEST_F(AvCharBar, AScriptedFightRebuildsOncePerVisibleStep) {
    CCharAgentView* v = AddChar(1, 500, 500);
    AddChar(2, 600, 500);
    v->SetTarget(true);  // drawn at full health too, so that every frame sets the fraction
    AvUpdate(0.01f);
    CharHealthBar& bar = v->Bar();
    // Amounts are queued before every frame of a phase, while the rate is set once and runs until
    // the next phase sets another. The last field is the number of rebuilds expected.
    struct Phase {
        const char* what;
        float amount;  // health change queued before each frame (0: none)
        float rate;    // health per second from this phase on
        u32 frames;
        u32 steps;
    };
    // Grazes of 0.002 reach 0.006 on the third frame, so six frames give 2 rebuilds. Regeneration
    // of 0.2 a second is 0.002 in a frame of 0.01, so 30 frames give 10. The last two hits go from
    // 0.008 to 0.004, too small to show, then to 0, which rebuilds.
    const Phase fight[] = {
        {"three heavy hits", -0.1f, 0, 3, 3},
        {"grazes adding up every third frame", -0.002f, 0, 6, 2},
        {"a heal", 0.25f, 0, 1, 1},
        {"a graze and its heal cancel", -0.004f, 0, 1, 0},
        {"the graze healed", 0.004f, 0, 1, 0},
        {"regeneration of 0.002 a frame", 0, 0.2f, 30, 10},
        {"regeneration stops", 0, 0, 5, 0},
        {"the killing blow", -1.0f, 0, 1, 1},
        {"hits on the dead bar", -0.1f, 0, 3, 0},
        {"a heal too small to show", 0.003f, 0, 1, 0},
        {"back to 0 unseen", -0.01f, 0, 1, 0},
        {"two small heals that add up", 0.004f, 0, 2, 1},
        {"two small hits reaching 0", -0.004f, 0, 2, 1},
    };
    u32 total = 0;
    const u32 start = bar.RebuildCount();
    for (const Phase& p : fight) {
        const u32 before = bar.RebuildCount();
        // Queued in every phase, also with 0, because that is what ends the regeneration of the
        // phase before.
        v->QueueVitalRate(AV_VITAL_HEALTH, p.rate);
        for (u32 f = 0; f < p.frames; ++f) {
            // Phases without an amount queue nothing, so just the rate can move their health.
            if (p.amount != 0) v->QueueVitalChange(2, AV_VITAL_HEALTH, p.amount, 0, 0);
            AvUpdate(0.01f);
        }
        EXPECT_EQ(bar.RebuildCount() - before, p.steps) << p.what << " at " << bar.Fraction();
        total += p.steps;
    }
    // The steps add up to 19, so no rebuild took place between the phases either.
    EXPECT_EQ(bar.RebuildCount() - start, total);
    EXPECT_EQ(bar.Fraction(), 0.0f);
}
