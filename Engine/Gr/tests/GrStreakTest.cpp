/*
 * Checks how streak trails collect samples over time and how those samples become vertices and
 * indices. The usual path is to make a streak, add trails, step them with GrStreakUpdateTrail and
 * then read the counts or fill buffers. Counts must be read after the last step, because a fill
 * checks the counts it is given against the streak's own. The random test sends the same fill
 * through the device's callback table and expects the same bytes as the direct call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrRange.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

// The macro defines a namespace-scope variable, so the environment is registered during static
// initialisation, before the tests run, and points QZ_HOME at the test data folder.
GR_TEST_ENVIRONMENT();

// The middle weights are exact binary fractions: -0.09375 + 0.6875 + 0.40625 = 1. The step of
// 0.0625 is a power of two, so the loop reaches 1.0 without rounding and covers both ends.
TEST(GrStreakCurveTest, WeightsAtTheMiddleAndSumToOne) {
    float w[3];
    GrStreakCurveWeights(0.5f, w);
    EXPECT_FLOAT_EQ(w[0], -0.09375f);
    EXPECT_FLOAT_EQ(w[1], 0.6875f);
    EXPECT_FLOAT_EQ(w[2], 0.40625f);
    for (float s = 0; s <= 1.0f; s += 0.0625f) {
        GrStreakCurveWeights(s, w);
        EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-6f) << s;
    }
    // At the ends the whole weight falls on one point: the second at 0 and the third at 1.
    GrStreakCurveWeights(0, w);
    EXPECT_EQ(w[1], 1.0f);
    GrStreakCurveWeights(1, w);
    EXPECT_EQ(w[2], 1.0f);
}

class GrStreakTest : public GrSceneFixture {
protected:
    HGrStreak Make() { return Keep(GrStreakCreate(0)); }
    // Moves one trail by dt, with a zero vector after each edge point. The default b lies one unit
    // above an a at the origin, so the band has width there.
    static void Step(HGrStreak h, u32 trail, float dt, Vec3 a, Vec3 b = {0, 1, 0}) {
        const Vec3 still{0, 0, 0};
        GrStreakUpdateTrail(h, trail, dt, &a, &still, &b, &still);
    }
    // Sizes the buffers from the streak's current counts and returns the vertices. `transformed`
    // starts at 7, so reading 0 afterwards proves that the call wrote it.
    static std::vector<GrEffectVertex> Fill(HGrStreak h, std::vector<u16>* indices = nullptr, u32 drawFlags = 0) {
        CGrStreak* s = GrStreakFromHandle(h);
        std::vector<GrEffectVertex> v(s->GetVertexCount());
        std::vector<u16> i(s->GetIndexCount());
        u32 transformed = 7;
        s->OutputVertices(u32(v.size()), v.data(), GR_EFFECT_VERTEX_FORMAT, u32(i.size()), i.data(), nullptr,
                          nullptr, &transformed, drawFlags);
        EXPECT_EQ(transformed, 0u);
        if (indices) *indices = i;
        return v;
    }
};

// Both trails get the same five motionless steps. The timed one gains a sample per 0.1 s, while
// the distance one covers no distance and stays at two samples or fewer.
TEST_F(GrStreakTest, StillPointsLaySamplesInTimeModeOnly) {
    HGrStreak h = Make();
    const int timed = GrStreakAddTrail(h, 0, 1.0f, 0.1f, 1);
    const int distance = GrStreakAddTrail(h, GR_STREAK_DISTANCE_STEP, 1.0f, 0.1f, 1);
    CGrStreak* s = GrStreakFromHandle(h);
    for (int i = 0; i < 5; ++i) {
        Step(h, u32(timed), 0.1f, {0, 0, 0});
        Step(h, u32(distance), 0.1f, {0, 0, 0});
    }
    // Time mode: the first head, a sample every 0.1 s and the current head (the first step lays
    // one more: its head is kept when the ring holds only it).
    EXPECT_GE(s->trails[0]->count, 5u);
    EXPECT_LE(s->trails[0]->count, 7u);
    EXPECT_LE(s->trails[1]->count, 2u);
    EXPECT_EQ(s->sampleTotal, s->trails[0]->count + s->trails[1]->count);
}

// The 3 s step spans 30 spacings of 0.1 s, but a sample lives 1 s, so only about ten can still be
// alive. A sample laid already expired would show a negative fade.
TEST_F(GrStreakTest, AHugeStepSkipsSamplesBornDead) {
    HGrStreak h = Make();
    GrStreakAddTrail(h, 0, 1.0f, 0.1f, 1);
    CGrStreak* s = GrStreakFromHandle(h);
    Step(h, 0, 0.0f, {0, 0, 0});
    Step(h, 0, 3.0f, {3, 0, 0});
    // About length / spacing new samples plus the heads, never past the ring.
    EXPECT_LE(s->trails[0]->count, 13u);
    EXPECT_GE(s->trails[0]->count, 10u);
    for (u32 i = 0; i < s->trails[0]->count; ++i) EXPECT_GE(s->trails[0]->At(i).fade, 0.0f);
}

// Each sample gives two vertices, one per edge, told apart by v at 0 and 1. A triangle needs a
// second sample.
TEST_F(GrStreakTest, OneSampleGivesTwoVerticesAndNoTriangles) {
    HGrStreak h = Make();
    GrStreakAddTrail(h, 0, 1.0f, 0.5f, 1);
    Step(h, 0, 0.1f, {0, 0, 0});
    CGrStreak* s = GrStreakFromHandle(h);
    EXPECT_EQ(s->GetVertexCount(), 2u);
    EXPECT_EQ(s->GetIndexCount(), 0u);
    const auto v = Fill(h);
    EXPECT_EQ(v[0].v, 0.0f);
    EXPECT_EQ(v[1].v, 1.0f);
    EXPECT_EQ(v[0].u, 1.0f);  // the head
}

TEST_F(GrStreakTest, FullAlphaKeepsAlphaWhileTheFadeStillDrops) {
    HGrStreak h = Make();
    GrStreakAddTrail(h, GR_STREAK_FULL_ALPHA, 0.5f, 0.1f, 1);
    GrStreakAddTrail(h, 0, 0.5f, 0.1f, 1);
    const u32 color = 0x80102030u;
    GrStreakSetTrailColor(h, 0, &color);
    GrStreakSetTrailColor(h, 1, &color);
    CGrStreak* s = GrStreakFromHandle(h);
    // Thirty steps of 0.05 s make 1.5 s, three times the trail length, so old samples have expired
    // and been replaced by the time of the fill.
    for (int i = 0; i < 30; ++i) {
        Step(h, 0, 0.05f, {float(i), 0, 0});
        Step(h, 1, 0.05f, {float(i), 0, 0});
    }
    EXPECT_EQ(s->trails[0]->count, s->trails[1]->count);
    EXPECT_LE(s->trails[0]->count, s->trails[0]->capacity);
    const auto v = Fill(h);
    const u32 n = s->trails[0]->count;
    // Trails are written one after another, oldest sample first: the full-alpha trail takes
    // vertices 0 to 2n - 1 and the fading one 2n to 4n - 1.
    for (u32 i = 0; i < 2 * n; ++i) EXPECT_EQ(v[i].color, 0xFF102030u);
    EXPECT_LT(v[2 * n].color >> 24, 0x80u);  // the oldest of the fading trail
    EXPECT_EQ(v[4 * n - 1].color, color);     // its head
    const auto half = Fill(h, nullptr, GR_DRAW_HALF_COLOR);
    // Every byte is halved, alpha included: FF, 10, 20, 30 become 7F, 08, 10, 18.
    EXPECT_EQ(half[0].color, 0x7F081018u);
}

TEST_F(GrStreakTest, BandIndicesContinueAcrossTrails) {
    HGrStreak h = Make();
    GrStreakAddTrail(h, 0, 1.0f, 0.5f, 1);
    GrStreakAddTrail(h, 0, 1.0f, 0.5f, 1);
    Step(h, 0, 0.1f, {0, 0, 0});
    Step(h, 0, 0.1f, {1, 0, 0});
    Step(h, 1, 0.1f, {0, 0, 0});
    Step(h, 1, 0.1f, {1, 0, 0});
    CGrStreak* s = GrStreakFromHandle(h);
    ASSERT_EQ(s->trails[0]->count, 2u);
    std::vector<u16> idx;
    Fill(h, &idx);
    // Two samples make four vertices and one quad of two triangles. The second trail repeats the
    // pattern with 4 added, because both trails share one vertex buffer.
    EXPECT_EQ(idx, (std::vector<u16>{0, 2, 3, 0, 3, 1, 4, 6, 7, 4, 7, 5}));
    GrStreakUpdateBounds(h);
    EXPECT_GT(s->bound.hx, 0.0f);
}

TEST_F(GrStreakTest, CountsMatchTheFillAndTheCallbackForRandomStates) {
    HGrStreak h = Make();
    // A fixed seed keeps the random run repeatable. The loop index also serves as the flags value,
    // so the four trails run with flags 0 to 3.
    RandomIntSeed(3);
    for (u32 t = 0; t < 4; ++t)
        GrStreakAddTrail(h, t, 0.2f + RandomUnit(), 0.02f + RandomUnit() * 0.2f, 1 + float(t));
    CGrStreak* s = GrStreakFromHandle(h);
    const GrDdiCallbacks* cb = GrRecordCallbacks(GrDeviceGetId(m_device));
    ASSERT_NE(cb, nullptr);
    GrViewSnapshot* view = GrViewSnapshotGet();
    for (u32 step = 0; step < 40; ++step) {
        for (u32 t = 0; t < 4; ++t) {
            const Vec3 a{RandomSigned(), RandomSigned(), 0}, va{RandomSigned(), 0, 0};
            const Vec3 b{RandomSigned(), 1, 0}, vb{0, RandomSigned(), 0};
            GrStreakUpdateTrail(h, t, RandomUnit() * 0.3f, &a, &va, &b, &vb);
            EXPECT_LE(s->trails[t]->count, s->trails[t]->capacity);
        }
        const u32 vc = cb->dynasetGetVertexCount(s->Id()), ic = cb->dynasetGetIndexCount(s->Id());
        // One spare element past each count holds a known pattern, which an overrun would change.
        // It also keeps the vectors non-empty when a count is 0.
        std::vector<u8> direct(size_t(vc) * GR_EFFECT_VERTEX_SIZE + 1, 0xCD), viaCb(direct.size(), 0xCD);
        std::vector<u16> di(ic + 1, 0xCDCD), ci(ic + 1, 0xCDCD);
        u32 transformed;
        s->OutputVertices(vc, direct.data(), GR_EFFECT_VERTEX_FORMAT, ic, di.data(), nullptr, view, &transformed, 0);
        cb->dynasetWrite(vc, viaCb.data(), GR_EFFECT_VERTEX_FORMAT, ic, ci.data(), s->Id(), view->Id(), nullptr,
                         &transformed, 0);
        EXPECT_EQ(direct, viaCb);
        EXPECT_EQ(di, ci);
        EXPECT_EQ(direct.back(), 0xCD);
        EXPECT_EQ(di.back(), 0xCDCD);
    }
}

TEST_F(GrStreakTest, BadParametersAreRefused) {
    HGrStreak h = Make();
    EXPECT_EQ(GrStreakAddTrail(h, 0, 0, 1, 1), -1);
    EXPECT_EQ(GrStreakAddTrail(h, 0, 1, 0, 1), -1);
    EXPECT_EQ(GrStreakAddTrail(h, 0, 1, 1e-5f, 1), -1);
    EXPECT_EQ(GrStreakAddTrail(h, 0, std::nanf(""), 1, 1), -1);
    GrStreakUpdateBounds(h);  // no trail: nothing
    // The first accepted trail gets index 0, so the four refused calls took up no slot.
    EXPECT_EQ(GrStreakAddTrail(h, 0, 1, 0.5f, 1), 0);
    GrStreakUpdateBounds(h);  // not yet stepped: no bound
    EXPECT_EQ(GrStreakFromHandle(h)->bound.radius, 0.0f);
    // Only trail 0 exists, so stepping and colouring trail 3 must leave the streak untouched.
    Step(h, 3, 0.1f, {0, 0, 0});
    const u32 c = 0;
    GrStreakSetTrailColor(h, 3, &c);
    EXPECT_EQ(GrStreakFromHandle(h)->sampleTotal, 0u);
}

using GrStreakDeathTest = GrStreakTest;

// The buffers hold 64 elements, far more than this short trail needs, so the process ends because
// of the check and not because of an overrun. The empty pattern accepts any message.
TEST_F(GrStreakDeathTest, AFillOfAnotherFormatOrCountIsAFailedCheck) {
    ExeTestDeathStyle();
    HGrStreak h = Make();
    GrStreakAddTrail(h, 0, 1, 0.1f, 1);
    Step(h, 0, 0.3f, {0, 0, 0});
    CGrStreak* s = GrStreakFromHandle(h);
    std::vector<GrEffectVertex> v(64);
    std::vector<u16> i(64);
    u32 transformed;
    EXPECT_DEATH(s->OutputVertices(s->GetVertexCount(), v.data(), 0x101, s->GetIndexCount(), i.data(), nullptr,
                                   nullptr, &transformed, 0), "");
    EXPECT_DEATH(s->OutputVertices(s->GetVertexCount() + 2, v.data(), GR_EFFECT_VERTEX_FORMAT, s->GetIndexCount(),
                                   i.data(), nullptr, nullptr, &transformed, 0), "");
}

}  // namespace
