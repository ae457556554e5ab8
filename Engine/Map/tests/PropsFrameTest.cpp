// Per frame: the lists, the animation steps and rates, the occlusion fade and the ray tests.
#include <cmath>

#include "Engine/Map/tests/support/PropsTestFixture.h"

namespace {

// Drives props frame by frame and checks the lists, the animation steps, the fade and the ray
// tests. A frame is a PropsUpdate, which fills the main and reflection lists for the camera,
// followed by a draw, which makes the models, advances them and records its calls in the fake.
// Hits are set on models, so they can be set only after a first draw has made those models. The
// draw's frame key tells frames apart, so a new frame needs a new key.
class PropsFrameTest : public PropsTestBase {
protected:
    void Look(const float* camera, const float* target) { PropsUpdate(props, camera, target, 30000.0f); }
    // The line to the target passes over (1000, 1000), where the tests put their first prop. The
    // height of -50 is above the ground, since z grows downwards.
    void LookAcross() {
        const float camera[3] = {800, 1000, -50};
        const float target[3] = {1200, 1000, -50};
        Look(camera, target);
    }
    // The camera stays where it is and only the target moves. The line now keeps 200 units from
    // the prop at (1000, 1000), so being blocked is the only thing that changes between the two
    // views.
    void LookAway() {
        const float camera[3] = {800, 1000, -50};
        const float target[3] = {800, 1400, -50};
        Look(camera, target);
    }
    // The frames of a fade run: blocked for `blocked` seconds, then clear; the time of each opacity
    // call from the start of the block.
    struct Opacity {
        float time;
        u32 value;
    };
    std::vector<Opacity> Run(float blocked, float total, float dt = 0.05f) {
        std::vector<Opacity> out;
        u32 key = 100;
        float t = 0.0f;
        // Rounded to the nearest count, since total / dt can fall just below a whole number and a
        // plain cast would then lose a frame.
        const u32 frames = u32(std::lround(total / dt));
        const u32 blockedFrames = u32(std::lround(blocked / dt));
        for (u32 f = 0; f < frames; ++f) {
            if (f < blockedFrames)
                LookAcross();
            else
                LookAway();
            t += dt;
            // Cleared before each draw, so the opacity calls gathered below belong to this frame.
            // Their time is the end of the frame.
            fake.calls.clear();
            DrawMain(dt, key++);
            for (const auto& c : fake.CallsNamed("ModelSetOpacity")) out.push_back({t, c.a});
        }
        return out;
    }
    // One tall prop across the view whose render model is hit 10 units from the camera.
    void TallProp(float upper = 100.0f, u32 fileFlags = 0) {
        // The bounds are radius, upper and lower extent, measured upwards from the prop.
        fake.bounds[u"tree.mdl"] = {50.0f, upper, 0.0f};
        fake.fileFlags[u"tree.mdl"] = fileFlags;
        Load({.placements = {PropsTestAt(1000, 1000)}});
        // A draw has to make the model before its render model can be given a hit. Looking away
        // with a step of 0 leaves the fade timer where it starts.
        LookAway();
        DrawMain(0.0f, 1);
        fake.renderHits[fake.renderModelsOf[P(0)->model][0]] = 10.0f;
    }
};

TEST_F(PropsFrameTest, AReflectedPropAdvancesOncePerFrameKey) {
    Load({.placements = {PropsTestAt(1000, 1000)}});
    LookAcross();
    Array<HandleRecord*> list(8);
    // The reflection pass comes first and takes the step for this key. The main pass with the same
    // key then gets 0, or the prop would run at double speed when reflected.
    PropsDraw(props, 1, 0.1f, 5, &list, nullptr);
    PropsDraw(props, 0, 0.1f, 5, &list, nullptr);
    const auto updates = fake.CallsNamed("ModelUpdate");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].a, 2u);
    EXPECT_FLOAT_EQ(updates[0].f, 0.1f);
    EXPECT_EQ(updates[1].a, 0u);
    EXPECT_EQ(updates[1].f, 0.0f);
    EXPECT_EQ(list.Count(), 2u);  // the reflection's and the main pass's render models
    PropsDraw(props, 0, 0.1f, 6, &list, nullptr);
    // Only the sign is checked, since the main pass may scale the step by a rate, as the next test
    // shows.
    EXPECT_GT(fake.CallsNamed("ModelUpdate")[2].f, 0.0f);
}

TEST_F(PropsFrameTest, ConsecutivePropsGetTheRatesFromTheFrameKey) {
    Load({.placements = {PropsTestAt(1000, 1000), PropsTestAt(1010, 1000), PropsTestAt(1020, 1000),
                         PropsTestAt(1030, 1000)}});
    LookAcross();
    // With a step of 1 second, the recorded step is the rate itself.
    DrawMain(1.0f, 7 * 3 + 5);
    const auto updates = fake.CallsNamed("ModelUpdate");
    ASSERT_EQ(updates.size(), 4u);
    const float want[4] = {1.06f, 1.03f, 1.00f, 1.04f};
    for (u32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(updates[i].f, want[i]) << i;
}

TEST_F(PropsFrameTest, ListsHoldEachPropOnceAndGlobalsOncePerList) {
    fake.bounds[u"tree.mdl"] = {2000.0f, 10.0f, 0.0f};  // spans several cells once made
    // The second prop carries flag 0x02, which makes it global: it is listed without regard to the
    // visibility marks.
    Load({.placements = {PropsTestAt(3000, 3000, 0, 0, 2000.0f), PropsTestAt(3000, 3000, 1, 0x02)}});
    const float camera[3] = {3000, 3000, -100};
    const float target[3] = {3100, 3000, 0};
    Look(camera, target);
    EXPECT_EQ(props->main.Count(), 2u);
    EXPECT_EQ(props->reflection.Count(), 2u);
    // Drawing makes the models, whose bounds then replace the stored radius. The lists are counted
    // again after that, as a prop that lies in several cells could be listed once for each.
    DrawMain();
    Look(camera, target);
    EXPECT_EQ(props->main.Count(), 2u);
    // Only the set the visibility marks.
    fake.bitsB = false;
    Look(camera, target);
    EXPECT_EQ(props->main.Count(), 2u);
    ASSERT_EQ(props->reflection.Count(), 1u);
    // With the marks for the reflection gone, the prop found through cells drops out and the
    // global one stays. The main list uses other marks and keeps both.
    EXPECT_EQ(props->reflection[0], P(1));
}

TEST_F(PropsFrameTest, PostTargetPropsReachTheSecondListAndFollowTheTarget) {
    Load({.placements = {PropsTestAt(1000, 1000, 0, 0x40), PropsTestAt(1010, 1000)}});
    LookAcross();
    Array<HandleRecord*> second(4);
    DrawMain(0.1f, 1, &second);
    ASSERT_EQ(second.Count(), 1u);
    EXPECT_EQ(second[0], fake.renderModelsOf[P(0)->model][0]);
    // With no target there is nothing to set, but the prop still goes to the second list.
    EXPECT_TRUE(fake.CallsNamed("ModelSetTexture").empty());
    fake.postTarget = PropsFake::Make();
    DrawMain(0.1f, 2);
    const auto set = fake.CallsNamed("ModelSetTexture");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].model, P(0)->model);
    EXPECT_EQ(set[0].a, 5u);
}

TEST_F(PropsFrameTest, ShortPropsAndNoFadeModelsNeverFade) {
    struct Case {
        float upper;
        u32 fileFlags;
        bool fades;
    };
    // The height must be above 36: exactly 36 does not fade and 36.5 does. File flag 0x40 stops
    // the fade even at 100.
    for (const Case c : {Case{36.0f, 0, false}, Case{36.5f, 0, true}, Case{100.0f, 0x40, false}}) {
        TallProp(c.upper, c.fileFlags);
        EXPECT_EQ(!Run(2.0f, 2.0f).empty(), c.fades) << c.upper;
        PropsDestroy(props);
        // The next turn loads new props, so the destroyed pointer must not be left behind.
        props = nullptr;
        fake.bounds.clear();
    }
}

// The timer starts at 1.5 and runs down while the prop blocks the view. After 1 second it stands
// at 0.5, still above zero, and the clear time that follows sets it back to 1.5.
TEST_F(PropsFrameTest, ABlockOfOneSecondNeverTurnsTransparent) {
    TallProp();
    EXPECT_TRUE(Run(1.0f, 3.0f).empty());
    EXPECT_EQ(P(0)->fadeTimer, 1.5f);
}

TEST_F(PropsFrameTest, ABlockOf1Point2SecondsClimbsBackTo0Point5AndIsRearmed) {
    TallProp();
    EXPECT_TRUE(Run(1.2f, 1.2f).empty());
    // 1.5 - 1.2 = 0.3, summed over 24 frames of 0.05, hence the tolerance.
    EXPECT_NEAR(P(0)->fadeTimer, 0.3f, 1e-5f);
    std::vector<float> timers;
    // The limit of six frames ends the loop even if the timer never returns to 1.5.
    for (int f = 0; f < 6 && P(0)->fadeTimer != 1.5f; ++f) {
        LookAway();
        DrawMain(0.1f, 200 + f);
        timers.push_back(P(0)->fadeTimer);
    }
    // 0.4, 0.5 (0.2 s of clear view; one more frame when the sum falls a rounding short), then 1.5.
    ASSERT_GE(timers.size(), 3u);
    ASSERT_LE(timers.size(), 4u);
    EXPECT_NEAR(timers[0], 0.4f, 1e-5f);
    EXPECT_NEAR(timers[timers.size() - 2], 0.5f, 1e-5f);
    EXPECT_EQ(timers.back(), 1.5f);
    // Nothing clears the calls inside the loop above, so this covers the whole climb.
    EXPECT_TRUE(fake.CallsNamed("ModelSetOpacity").empty());
}

TEST_F(PropsFrameTest, ALongBlockFadesToTheFloorAndComesBack) {
    TallProp();
    const auto calls = Run(2.0f, 3.0f);
    ASSERT_FALSE(calls.empty());
    const Opacity* floor = nullptr;
    const Opacity* back = nullptr;
    for (const auto& c : calls) {
        if (!floor && c.value == 51) floor = &c;
        if (!back && c.value == 255) back = &c;
        // 51 is 0.2 of 255, and no call may go below it.
        EXPECT_GE(c.value, 51u);
    }
    ASSERT_NE(floor, nullptr);
    ASSERT_NE(back, nullptr);
    // The timer takes 1.5 s to run out, and the fade from 255 to 51 takes about 0.4 s more. The
    // tolerance is one frame of 0.05 s and a little for rounding.
    EXPECT_NEAR(floor->time, 1.9f, 0.051f);
    // Clear from 2.0 s: 0.5 s of delay, then at most 0.2 s to opaque.
    EXPECT_GT(back->time, 2.5f);
    // 2.0 + 0.5 + 0.2 is 2.7, and one frame more gives 2.75.
    EXPECT_LE(back->time, 2.75f);
    EXPECT_EQ(P(0)->opacity, 1.0f);
}

TEST_F(PropsFrameTest, TheFadeSwitchStopsTheOcclusionTest) {
    TallProp();
    PropsSetFadeEnabled(props, 0);
    EXPECT_TRUE(Run(2.0f, 2.0f).empty());
    PropsSetFadeEnabled(props, 1);
    // The same prop must fade once the switch is back on, which shows that the empty run before it
    // was the work of the switch.
    EXPECT_FALSE(Run(2.0f, 2.0f).empty());
}

TEST_F(PropsFrameTest, ACameraOnItsTargetLogsOncePerFrameAndBlocksNothing) {
    TallProp();
    const float camera[3] = {800, 1000, -50};
    // Forty frames of 0.1 s make 4 s, well past the 1.5 s after which a blocking prop would fade.
    // A view of no length has no direction to test along, so it must count as clear.
    for (int f = 0; f < 40; ++f) {
        Look(camera, camera);
        DrawMain(0.1f, 10 + f);
    }
    EXPECT_EQ(P(0)->fadeTimer, 1.5f);
    u32 logged = 0;
    for (const auto& l : Lines()) logged += l.find(u"Props: uVec=") != std::u16string::npos;
    EXPECT_EQ(logged, 40u);
}

TEST_F(PropsFrameTest, BoundsTestsTheCylinder) {
    fake.bounds[u"tree.mdl"] = {50.0f, 100.0f, -10.0f};
    PropsTestPlacement p = PropsTestAt(1000, 1000);
    p.scale = 2.0f;  // radius 100, top z -200, bottom z 20
    Load({.placements = {p}});
    LookAcross();
    DrawMain();
    const float dir[3] = {1, 0, 0};
    struct Case {
        float ox, oz, distance;
        u32 hit;
        float after;
    };
    const Case cases[] = {
        {800, -50, 0.05f, 0, 0.05f},     // too short to test
        {800, -50, 500.0f, 1, 100.0f},   // enters 100 units on
        {800, -250, 500.0f, 0, 500.0f},  // wholly above the top
        {800, 30, 500.0f, 0, 500.0f},    // wholly below the bottom
        {800, -50, 50.0f, 0, 50.0f},     // ends before the circle
    };
    for (const Case& c : cases) {
        const float origin[3] = {c.ox, 1000, c.oz};
        float d = c.distance;
        EXPECT_EQ(PropsIntersectBounds(props, 0, origin, dir, &d), c.hit) << c.oz << " " << c.distance;
        EXPECT_FLOAT_EQ(d, c.after);
    }
    // A slanting segment that crosses the top inside the circle hits.
    const float origin[3] = {800, 1000, -300};
    const float down[3] = {0.70710677f, 0, 0.70710677f};
    float d = 500.0f;
    EXPECT_EQ(PropsIntersectBounds(props, 0, origin, down, &d), 1u);
}

TEST_F(PropsFrameTest, ModelTestsSeeOnlyTheLatestMainPass) {
    Load({.placements = {PropsTestAt(1000, 1000), PropsTestAt(5000, 5000)}});
    const float dir[3] = {1, 0, 0};
    const float origin[3] = {800, 1000, -50};
    float d = 500.0f;
    EXPECT_EQ(PropsIntersectModels(props, 0, origin, dir, &d), 0u);  // no model yet
    LookAcross();
    DrawMain(0.1f, 1);
    fake.renderHits[fake.renderModelsOf[P(0)->model][0]] = 40.0f;
    EXPECT_NE(PropsIntersectModels(props, 0, origin, dir, &d), 0u);
    EXPECT_EQ(d, 40.0f);
    // Before the next frame's draw, the previous frame's runs answer.
    LookAcross();
    // Set again because the hit above shortened it to 40, which would limit this test.
    d = 500.0f;
    EXPECT_NE(PropsIntersectModels(props, 0, origin, dir, &d), 0u);
    // Culled in the next frame: not tested even though its model would be hit.
    fake.bitsA = false;
    // Takes the prop out of the main list while its render model keeps the hit at 40, so the miss
    // below can come only from the prop not being drawn.
    LookAcross();
    DrawMain(0.1f, 2);
    d = 500.0f;
    EXPECT_EQ(PropsIntersectModels(props, 0, origin, dir, &d), 0u);
    EXPECT_EQ(d, 500.0f);
}

TEST_F(PropsFrameTest, PickingKeepsTheNearestHitAndItsGeometry) {
    Load({.placements = {PropsTestAt(1000, 1000), PropsTestAt(1010, 1000), PropsTestAt(1020, 1000)}});
    const float dir[3] = {1, 0, 0};
    const float origin[3] = {800, 1000, -50};
    float d = 100.0f;
    // Neither 9 is a possible answer, so the zeros below prove that a miss also writes both
    // results.
    u32 index = 9, geometry = 9;
    EXPECT_FALSE(PropsPickCollision(props, origin, dir, &d, &index, &geometry));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(geometry, 0u);
    LookAcross();
    DrawMain();
    // The distance goes from 100 to 50 with the first prop and to 12.5 with the second. The third
    // hit at 30 is then too far and must leave both index and geometry alone.
    fake.segmentHits[P(0)->model] = {50.0f, 2};
    fake.segmentHits[P(1)->model] = {12.5f, 3};
    fake.segmentHits[P(2)->model] = {30.0f, 1};  // beyond the shortened distance
    EXPECT_TRUE(PropsPickCollision(props, origin, dir, &d, &index, &geometry));
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(geometry, 3u);
    EXPECT_FLOAT_EQ(d, 12.5f);
}

}  // namespace
