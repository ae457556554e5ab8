// The view base: construction from the agent state, turning, fading, the ground cache and labels.
#include <cmath>

#include "Engine/AgentView/tests/AvViewFixture.h"

using AvAgent = AvViewFixture;

TEST_F(AvAgent, DetachedViewReadsNoAgentState) {
    AvTestView v(0, AV_VIEW_CHARACTER);
    EXPECT_EQ(v.Position()[0], 0.0f);
    EXPECT_EQ(v.Position()[1], 0.0f);
    EXPECT_EQ(v.Position()[2], 0.0f);
    EXPECT_EQ(v.Facing()[0], 1.0f);
    EXPECT_EQ(v.Facing()[1], 0.0f);
    float priority = 5;
    EXPECT_EQ(v.CAgentView::Query(0x600, &priority), 0x200u & AV_VIEW_CHARACTER);
    EXPECT_EQ(priority, 0.0f);
}

TEST_F(AvAgent, ZeroDirectionFacesAlongX) {
    AvTestView* v = AddView(1, 100, 100, AV_VIEW_GADGET, 0, 0);
    EXPECT_EQ(v->Facing()[0], 1.0f);
    EXPECT_EQ(v->Facing()[1], 0.0f);
    EXPECT_EQ(v->FacingAngle(), 0.0f);
}

TEST_F(AvAgent, LargeTurnIsLimitedByTheRate) {
    const float angle = 170.0f * 3.1415927f / 180.0f;
    AvTestView* v = AddView(1, 100, 100, AV_VIEW_GADGET, std::cos(angle), std::sin(angle));
    v->SetFacingForTest(0);
    v->Update(0.05f);
    EXPECT_NEAR(v->FacingAngle(), 0.944f, 0.001f);
    EXPECT_TRUE(v->Flags() & AV_VIEW_FLAG_TURN_POS);
}

TEST_F(AvAgent, FadesWithDistanceAndHidesBeyondTheEnd) {
    AvTestView* v = AddView(1, 100, 100);
    v->exactHit = false;
    struct Case {
        float distance;
        u32 opacity;
    };
    // The distance goes through the table square root, as the fade itself does.
    for (const Case& c : {Case{4900, 102}, Case{1000, 255}, Case{5001, 0}}) {
        float d = c.distance;
        Camera(100 - d, 100, 0);
        float probe = v->Position()[0] - AvGetCameraPosition()[0];
        probe *= probe;
        MathFastSqrt(&probe);
        const u32 expected = probe > AV_FADE_END ? 0
                             : probe > AV_FADE_START
                                 ? 255 - MathRoundUnsigned((probe - AV_FADE_START) * 255 * 0.004f)
                                 : 255;
        v->UpdateFade();
        EXPECT_EQ(v->Opacity(), expected) << c.distance;
        // The table root is within 0.4 %, which moves the exact-root 102 by up to a dozen steps.
        EXPECT_NEAR(float(v->Opacity()), float(c.opacity), 12.0f) << c.distance;
    }
    const float origin[3] = {0, 100, -50}, along[3] = {1, 0, 0};
    float distance = 5000;
    EXPECT_FALSE(v->IntersectRay(origin, along, &distance));
}

TEST_F(AvAgent, GroundIsAskedOnlyWhenThePlaceChanges) {
    // Each change of the map's ground shows whether the view asked again or kept its cache.
    AvTestView* v = AddView(1, 100, 100);
    SetGround(40);
    float normal[3] = {};
    EXPECT_EQ(v->GroundHeight({100, 100, 0, 0}, normal), 39.0f);
    EXPECT_NEAR(normal[2], -1.0f, 0.01f);  // flat ground, within the fast root's error
    SetGround(50);
    EXPECT_EQ(v->GroundHeight({100, 100, 0, 0}, nullptr), 39.0f);
    EXPECT_EQ(v->GroundHeight({101, 100, 0, 0}, nullptr), 49.0f);
    // A miss on a higher plane is asked again every frame and keeps the last height.
    RemoveGround();
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(v->GroundHeight({101, 100, 2, 0}, nullptr), 49.0f);
    EXPECT_TRUE(v->Flags() & AV_VIEW_FLAG_GROUND_MISS);
    SetGround(60);
    EXPECT_EQ(v->GroundHeight({101, 100, 2, 0}, nullptr), 59.0f);
    EXPECT_FALSE(v->Flags() & AV_VIEW_FLAG_GROUND_MISS);
    // On the terrain a miss keeps the cache where it was, so the next call at the new place asks;
    // once found there, the same place is not asked again.
    RemoveGround();
    EXPECT_EQ(v->GroundHeight({5, 5, 0, 0}, nullptr), 59.0f);
    SetGround(70);
    EXPECT_EQ(v->GroundHeight({5, 5, 0, 0}, nullptr), 69.0f);
    SetGround(80);
    EXPECT_EQ(v->GroundHeight({5, 5, 0, 0}, nullptr), 69.0f);
}

TEST_F(AvAgent, TiltedBasisStaysFiniteForAnOverlongNormal) {
    AvTestView* v = AddView(1, 100, 100);
    const float normal[3] = {3, 0, -2};
    v->BuildBasis(normal);  // no model, no tilt: untilted
    EXPECT_EQ(v->Up()[2], -1.0f);
    v->SetTilt(true);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(v->Forward()[i]));
        EXPECT_TRUE(std::isfinite(v->Up()[i]));
    }
}

TEST_F(AvAgent, LabelRules) {
    struct Case {
        u32 flags;
        bool shown;
    };
    const Case cases[] = {
        {AV_VIEW_FLAG_NEAR_RAY, true},
        {AV_VIEW_FLAG_NEAR_RAY | AV_VIEW_FLAG_OVERLAYS_HIDDEN, false},
        {AV_VIEW_FLAG_LABEL_A, true},
        {AV_VIEW_FLAG_NEAR_CAMERA | AV_VIEW_FLAG_LABEL_B, true},
        {AV_VIEW_FLAG_NEAR_CAMERA | AV_VIEW_FLAG_LABEL_B | AV_VIEW_FLAG_NO_LABEL, false},
        {AV_VIEW_FLAG_LABEL_B, false},
        {AV_VIEW_FLAG_MARKED | AV_VIEW_FLAG_NO_LABEL, true},
        {0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(CAgentView::ShowsLabel(c.flags), c.shown) << std::hex << c.flags;
}
