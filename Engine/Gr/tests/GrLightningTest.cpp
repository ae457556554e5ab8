/*
 * Tests the random draws, the ranges built on them, and the lightning effect that turns sources
 * and targets into bolts and then into textured ribbons. A typical lightning test creates an
 * effect, adds a source and targets, steps it with an update that spawns and ages bolts, then
 * reads the bolt list directly or fills vertex and index arrays. The two masks given to an update
 * choose which sources may fire and which targets may be struck. The random generator is shared
 * state, so tests seed it before they rely on its draws. A fill must be asked for exactly the
 * counts the effect reports at that moment, so an update between counting and filling would break
 * it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

// These are the first values of the Microsoft C runtime's rand() after srand(1). Other tests lean
// on them, notably on the first draw being 41.
TEST(RandomIntTest, FollowsTheSequenceFromSeedOne) {
    RandomIntSeed(1);
    EXPECT_EQ(RandomInt(), 41u);
    EXPECT_EQ(RandomInt(), 18467u);
    EXPECT_EQ(RandomInt(), 6334u);
}

// A range is stored as minimum and extent, so {1, 3} becomes 1 and 2, and {2, 1} is refused
// because its extent would be negative.
TEST(GrRangeTest, RefusesMinAboveMaxAndDrawsInsideTheRange) {
    GrRange r;
    const float bad[2] = {2, 1};
    EXPECT_FALSE(GrRangeMake(&r, bad));
    const float ok[2] = {1, 3};
    ASSERT_TRUE(GrRangeMake(&r, ok));
    EXPECT_EQ(r.minimum, 1.0f);
    EXPECT_EQ(r.extent, 2.0f);
    RandomIntSeed(7);
    for (int i = 0; i < 200; ++i) {
        const Vec3 p = GrRangeRandomPoint(r);
        const float len = std::sqrt(Vec3LengthSq(p));
        // The limits are 1 and 3 with a little slack, so the drawn lengths need not be exact to
        // the last digit.
        EXPECT_GE(len, 0.99f);
        EXPECT_LE(len, 3.02f);
        // The directed draw must land in the half space the direction points into, here x >= 0.
        const Vec3 q = GrRangeRandomPointToward(r, Vec3{1, 0, 0});
        EXPECT_GE(q.x, 0.0f);
    }
    // A minimum of 0 makes the shell a full ball; squared lengths are compared with 2 * 2 = 4.
    const float ball[2] = {0, 2};
    ASSERT_TRUE(GrRangeMake(&r, ball));
    for (int i = 0; i < 200; ++i) EXPECT_LE(Vec3LengthSq(GrRangeRandomPoint(r)), 4.0f);
    // A fixed value takes no draw.
    const float fixed[2] = {5, 5};
    // With {5, 5} the extent is 0. After reseeding with 1, the next draw must still be 41, which
    // shows that GrRangeRandomValue left the sequence untouched.
    ASSERT_TRUE(GrRangeMake(&r, fixed));
    RandomIntSeed(1);
    EXPECT_EQ(GrRangeRandomValue(r), 5.0f);
    EXPECT_EQ(RandomInt(), 41u);
}

class GrLightningTest : public GrSceneFixture {
protected:
    void SetUp() override {
        GrSceneFixture::SetUp();
        // Reseeding before each test gives it the same draws whatever ran earlier.
        RandomIntSeed(1);
    }
    // The default lifetime range is 0.5 to 0.5, so it is fixed. A refused creation returns null
    // and is not passed to Keep.
    HGrLightning Make(u32 n = 3, float lifeMin = 0.5f, float lifeMax = 0.5f, float reshape = 0, u32 flags = 0) {
        const float life[2] = {lifeMin, lifeMax};
        HGrLightning h = GrLightningCreate(0, life, reshape, n, 1.0f, 2.0f, 0.1f, 0.2f, flags);
        if (h) Keep(h);
        return h;
    }
    // A source at the origin striking every target; targets along x.
    static void AddPair(HGrLightning h, float interval, u32 targets = 1) {
        // Zero ranges put both ends exactly on the given points, so tests can compare coordinates.
        // Target t stands at x = 10 + t, and the full mask lets the source strike any of them.
        const float zero[2] = {0, 0};
        const Vec3 origin{0, 0, 0};
        GrLightningAddSource(h, GR_SHAPE_BALL, interval, zero, &origin, 0xFFFFFFFF);
        for (u32 t = 0; t < targets; ++t) {
            const Vec3 p{10.0f + float(t), 0, 0};
            GrLightningAddTarget(h, GR_SHAPE_BALL, zero, &p);
        }
    }
    struct Fill {
        std::vector<GrEffectVertex> vertices;
        std::vector<u16> indices;
    };
    // Sizes the arrays from the effect's own counts, since OutputVertices checks that the counts
    // passed match. The flag starts at 7 so that reading 0 afterwards proves the fill wrote it.
    static Fill FillOf(HGrLightning h, u32 drawFlags = 0) {
        CGrLightning* l = GrLightningFromHandle(h);
        Fill f;
        f.vertices.resize(l->GetVertexCount());
        f.indices.resize(l->GetIndexCount());
        u32 transformed = 7;
        l->OutputVertices(l->GetVertexCount(), f.vertices.data(), GR_EFFECT_VERTEX_FORMAT, l->GetIndexCount(),
                          f.indices.data(), nullptr, nullptr, &transformed, drawFlags);
        EXPECT_EQ(transformed, 0u);
        return f;
    }
};

TEST_F(GrLightningTest, SpawnsOneBoltPerIntervalPassedAndClampsTheInterval) {
    HGrLightning h = Make(3, 5, 5);
    AddPair(h, 0.25f);
    CGrLightning* l = GrLightningFromHandle(h);
    // The first draw (41) is not 0, so the timer starts inside the first interval.
    EXPECT_GT(l->sources[0].timer, 0.0f);
    // The timer starts between 0 and 0.25, so adding 1.0 passes four interval ends. Lifetimes of 5
    // keep all four bolts alive for the count.
    EXPECT_TRUE(GrLightningUpdate(h, 1, 1.0f, 1));
    EXPECT_EQ(l->bolts.Count(), 4u);

    const float zero[2] = {0, 0};
    const Vec3 origin{0, 0, 0};
    // Bolts are spawned per interval passed, so an interval of 0 would have no finite count. Both
    // adding and changing a source raise it to the minimum.
    EXPECT_EQ(GrLightningAddSource(h, GR_SHAPE_BALL, 0, zero, &origin, 1), 1);
    EXPECT_EQ(l->sources[1].interval, GR_LIGHTNING_MIN_INTERVAL);
    GrLightningSetSource(h, 1, GR_SHAPE_BALL, 0, zero, &origin, 1);
    EXPECT_EQ(l->sources[1].interval, GR_LIGHTNING_MIN_INTERVAL);
}

TEST_F(GrLightningTest, AStepAboveOneSecondCountsAsOne) {
    HGrLightning h = Make(1, 10, 10);
    AddPair(h, 0.25f);
    CGrLightning* l = GrLightningFromHandle(h);
    GrLightningUpdate(h, 1, 2.0f, 1);
    // Two seconds at 0.25 would give 8 bolts; the step is cut to 1, so there are 4. Bolts are not
    // aged by the update that spawns them.
    EXPECT_EQ(l->bolts.Count(), 4u);
    for (const GrLightningBolt& b : l->bolts) EXPECT_EQ(b.age, 0.0f);
    // A source mask of 0 spawns nothing, so only the old bolts are seen, aged by 1 and not by 5.
    GrLightningUpdate(h, 0, 5.0f, 1);
    for (const GrLightningBolt& b : l->bolts) EXPECT_EQ(b.age, 1.0f);
}

TEST_F(GrLightningTest, ABoltLivesWhileItsAgeEqualsItsLifetime) {
    HGrLightning h = Make(1, 0.5f, 0.5f);
    AddPair(h, 0.25f);
    CGrLightning* l = GrLightningFromHandle(h);
    // Setting the timer by hand fixes the spawn count: 0.2 + 0.1 = 0.3 passes 0.25 once, giving
    // one bolt.
    l->sources[0].timer = 0.2f;
    GrLightningUpdate(h, 1, 0.1f, 1);
    ASSERT_EQ(l->bolts.Count(), 1u);
    // The age is now 0.5, equal to the lifetime, and the bolt stays. The next 0.01 takes it past,
    // the update reports false, and the bolt's offset buffer moves to the spare list.
    EXPECT_TRUE(GrLightningUpdate(h, 0, 0.5f, 1));
    EXPECT_EQ(l->bolts.Count(), 1u);
    EXPECT_EQ(FillOf(h).vertices.size(), 4u);
    EXPECT_FALSE(GrLightningUpdate(h, 0, 0.01f, 1));
    EXPECT_EQ(l->spareOffsets.Count(), 1u);
    // The spare buffer is taken before a new one.
    Vec2* spare = l->spareOffsets[0];
    l->sources[0].timer = 0.2f;
    GrLightningUpdate(h, 1, 0.1f, 1);
    ASSERT_EQ(l->bolts.Count(), 1u);
    EXPECT_EQ(l->bolts[0].offsets, spare);
    EXPECT_EQ(l->spareOffsets.Count(), 0u);
}

TEST_F(GrLightningTest, TwoCandidateTargetsAreBothStruck) {
    HGrLightning h = Make(1, 10, 10);
    AddPair(h, 0.01f, 2);
    CGrLightning* l = GrLightningFromHandle(h);
    // About 100 bolts spawn in one second at 0.01. An even choice would give each target about 50,
    // so the bound of 20 leaves wide room for chance.
    GrLightningUpdate(h, 1, 1.0f, 3);
    u32 hits[2] = {};
    for (const GrLightningBolt& b : l->bolts) ++hits[b.target];
    EXPECT_GT(hits[0], 20u);
    EXPECT_GT(hits[1], 20u);
    // A target masked out by the update is never struck.
    const u32 before = l->bolts.Count();
    // Mask 2 has only bit 1 set, which allows target 1 alone. Older bolts have aged by 0.5, so an
    // age of 0 picks out the ones spawned by this update.
    GrLightningUpdate(h, 1, 0.5f, 2);
    for (u32 i = 0; i < l->bolts.Count(); ++i)
        if (l->bolts[i].age == 0) {
            EXPECT_EQ(l->bolts[i].target, 1u);
        }
    EXPECT_GT(l->bolts.Count(), before);
}

TEST_F(GrLightningTest, MovedEndsCarryTheirLiveBolts) {
    HGrLightning h = Make(2, 10, 10);
    AddPair(h, 0.25f);
    CGrLightning* l = GrLightningFromHandle(h);
    GrLightningUpdate(h, 1, 1.0f, 1);
    // Copies the bolts by value, because moving an end rewrites them in place.
    std::vector<GrLightningBolt> before(l->bolts.begin(), l->bolts.end());
    const float zero[2] = {0, 0};
    const Vec3 moved{1, 0, 0};
    GrLightningSetSource(h, 0, GR_SHAPE_BALL, 0.25f, zero, &moved, 0xFFFFFFFF);
    ASSERT_EQ(l->bolts.Count(), before.size());
    for (u32 i = 0; i < l->bolts.Count(); ++i) {
        // Moving the source by (1, 0, 0) shifts each start by that difference and leaves the ends
        // alone; moving the target below does the reverse.
        EXPECT_EQ(l->bolts[i].start.x, before[i].start.x + 1);
        EXPECT_EQ(l->bolts[i].end.x, before[i].end.x);
    }
    const Vec3 target{10, 2, 0};
    GrLightningSetTarget(h, 0, GR_SHAPE_BALL, zero, &target);
    for (u32 i = 0; i < l->bolts.Count(); ++i) EXPECT_EQ(l->bolts[i].end.y, before[i].end.y + 2);
}

TEST_F(GrLightningTest, ColourRampSamplesAndHalvesUnderTheDrawFlag) {
    HGrLightning h = Make(1, 0.05f, 0.1f);
    CGrLightning* l = GrLightningFromHandle(h);
    const float times[2] = {0, 0.1f};
    const u32 colors[2] = {0xFF000000u, 0x00FF00FFu};
    GrLightningSetColorRamp(h, 2, times, colors);
    // The ramp covers the longest lifetime at 60 samples a second: 0.1 * 60 = 6 steps, so 7
    // entries, with the two key colours at entries 0 and 6.
    EXPECT_EQ(l->ramp.Count(), 7u);
    EXPECT_FLOAT_EQ(l->rampRate, 60.0f);
    EXPECT_EQ(l->ramp[0], 0xFF000000u);
    EXPECT_EQ(l->ramp[6], 0x00FF00FFu);

    const u32 one = 0x80FE0102u;
    GrLightningSetColorRamp(h, 1, times, &one);
    EXPECT_EQ(l->ramp.Count(), 1u);
    // A rate of 0 maps any age to entry 0, so one colour holds for the whole life of a bolt.
    EXPECT_EQ(l->rampRate, 0.0f);
    AddPair(h, 0.02f);
    GrLightningUpdate(h, 1, 0.2f, 1);
    GrLightningUpdate(h, 1, 0.04f, 1);
    ASSERT_GE(l->bolts.Count(), 2u);
    for (const GrEffectVertex& v : FillOf(h).vertices) EXPECT_EQ(v.color, one);
    // Each byte is halved on its own and rounded down: 80 to 40, FE to 7F, 01 to 00, 02 to 01.
    // Halving the whole word at once would carry bits between channels.
    for (const GrEffectVertex& v : FillOf(h, GR_DRAW_HALF_COLOR).vertices) EXPECT_EQ(v.color, 0x407F0001u);
}

TEST_F(GrLightningTest, RibbonIndicesFollowThePattern) {
    HGrLightning h = Make(3, 10, 10);
    AddPair(h, 0.5f);
    CGrLightning* l = GrLightningFromHandle(h);
    GrLightningUpdate(h, 1, 1.0f, 1);
    ASSERT_EQ(l->bolts.Count(), 2u);
    // A bolt made with n has 2n + 2 vertices and 6n indices. For n = 3 that is 8 and 18, doubled
    // here for two bolts; the second bolt's indices therefore start at 8.
    EXPECT_EQ(l->GetVertexCount(), 16u);
    EXPECT_EQ(l->GetIndexCount(), 36u);
    const Fill f = FillOf(h);
    const std::vector<u16> expected = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5, 4, 6, 5, 5, 6, 7,
                                       8, 10, 9, 9, 10, 11, 10, 12, 11, 11, 12, 13, 12, 14, 13, 13, 14, 15};
    EXPECT_EQ(f.indices, expected);
    // Vertex 0 lies on the middle of the texture, while vertices 1 and 2 take its two edges.
    // Vertex 7, the last of the first bolt, sits on the bolt's end.
    EXPECT_EQ(f.vertices[0].v, 0.5f);
    EXPECT_EQ(f.vertices[1].v, 0.0f);
    EXPECT_EQ(f.vertices[2].v, 1.0f);
    EXPECT_EQ(f.vertices[7].x, l->bolts[0].end.x);
    // The texture runs one repeat per texture length: 10 units at length 2.
    EXPECT_NEAR(f.vertices[7].u - f.vertices[0].u, 5.0f, 1e-4f);
}

TEST_F(GrLightningTest, CountsMatchTheFillForRandomStates) {
    for (u32 seed = 1; seed <= 20; ++seed) {
        RandomIntSeed(seed);
        // The seed varies the segment count from 1 to 5, the longest lifetime, reshaping and the
        // flag, so the counts are tried on many mixtures of live and expired bolts.
        HGrLightning h = Make(1 + seed % 5, 0.1f, 0.3f + float(seed % 3), float(seed % 2) * 10, seed % 2);
        AddPair(h, 0.02f + float(seed % 4) * 0.1f, 1 + seed % 3);
        for (u32 step = 0; step < 10; ++step) {
            GrLightningUpdate(h, RandomInt(), RandomUnit() * 0.3f, RandomInt());
            CGrLightning* l = GrLightningFromHandle(h);
            // One extra element at the end of each array holds a marker; if a fill writes more
            // than the reported counts, the marker changes.
            std::vector<u8> vertices(size_t(l->GetVertexCount()) * GR_EFFECT_VERTEX_SIZE + 1, 0xCD);
            std::vector<u16> indices(l->GetIndexCount() + 1, 0xCDCD);
            u32 transformed;
            l->OutputVertices(l->GetVertexCount(), vertices.data(), GR_EFFECT_VERTEX_FORMAT, l->GetIndexCount(),
                              indices.data(), nullptr, nullptr, &transformed, 0);
            EXPECT_EQ(vertices.back(), 0xCD);
            EXPECT_EQ(indices.back(), 0xCDCD);
            // The bound i + 1 leaves the marker out, as its value is not a vertex index.
            for (u32 i = 0; i + 1 < indices.size(); ++i) EXPECT_LT(indices[i], l->GetVertexCount());
        }
    }
}

TEST_F(GrLightningTest, CallbackOutputMatchesTheDirectFill) {
    HGrLightning h = Make(4, 10, 10, 5);
    AddPair(h, 0.3f, 2);
    GrLightningUpdate(h, 1, 1.0f, 3);
    CGrLightning* l = GrLightningFromHandle(h);
    const GrDdiCallbacks* cb = GrRecordCallbacks(GrDeviceGetId(m_device));
    ASSERT_NE(cb, nullptr);
    const u32 id = l->Id();
    EXPECT_EQ(cb->dynasetGetFormat(id), GR_EFFECT_VERTEX_FORMAT);
    const u32 vc = cb->dynasetGetVertexCount(id), ic = cb->dynasetGetIndexCount(id);
    ASSERT_GT(vc, 0u);
    GrViewSnapshot* view = GrViewSnapshotGet();
    std::vector<GrEffectVertex> viaCallback(vc), direct(vc);
    std::vector<u16> idxCallback(ic), idxDirect(ic);
    u32 transformed = 7;
    // The callback names the effect and the view by id, while the direct call below uses the
    // objects. Equal bytes also require that a fill leaves the bolts as they were, because the
    // same state is filled twice.
    cb->dynasetWrite(vc, viaCallback.data(), GR_EFFECT_VERTEX_FORMAT, ic, idxCallback.data(), id, view->Id(),
                     nullptr, &transformed, 0);
    EXPECT_EQ(transformed, 0u);
    l->OutputVertices(vc, direct.data(), GR_EFFECT_VERTEX_FORMAT, ic, idxDirect.data(), nullptr, view,
                      &transformed, 0);
    EXPECT_EQ(std::memcmp(viaCallback.data(), direct.data(), vc * sizeof(GrEffectVertex)), 0);
    EXPECT_EQ(idxCallback, idxDirect);
}

TEST_F(GrLightningTest, BadParametersAreRefused) {
    const float life[2] = {1, 2}, backwards[2] = {2, 1};
    EXPECT_EQ(GrLightningCreate(0, backwards, 0, 3, 0, 1, 1, 1, 0), nullptr);
    EXPECT_EQ(GrLightningCreate(0, life, 0, 0, 0, 1, 1, 1, 0), nullptr);
    // 40000 would need 2 * 40000 + 2 = 80002 vertices for one bolt, more than 16-bit indices can
    // address.
    EXPECT_EQ(GrLightningCreate(0, life, 0, 40000, 0, 1, 1, 1, 0), nullptr);
    HGrLightning h = Make();
    const float zero[2] = {0, 0};
    const Vec3 p{0, 0, 0};
    EXPECT_EQ(GrLightningAddSource(h, 3, 1, zero, &p, 1), -1);
    EXPECT_EQ(GrLightningAddSource(h, 0, 1, backwards, &p, 1), -1);
    // Targets are picked by bits of a 32-bit mask, so indices 0 to 31 are accepted and the 33rd
    // target gets -1.
    for (u32 t = 0; t < 32; ++t) EXPECT_EQ(GrLightningAddTarget(h, 1, zero, &p), int(t));
    EXPECT_EQ(GrLightningAddTarget(h, 1, zero, &p), -1);
    // Setting an index that does not exist is ignored and must not grow the list.
    GrLightningSetSource(h, 5, 0, 1, zero, &p, 1);
    GrLightningSetTarget(h, 32, 0, zero, &p);
    EXPECT_EQ(GrLightningFromHandle(h)->targets.Count(), 32u);
}

TEST_F(GrLightningTest, BoltsStopAtTheSixteenBitVertexLimit) {
    HGrLightning h = Make(1000, 10, 10);
    AddPair(h, 0.01f);
    GrLightningUpdate(h, 1, 1.0f, 1);
    CGrLightning* l = GrLightningFromHandle(h);
    // Each bolt takes 2 * 1000 + 2 = 2002 vertices. The division rounds down, so a bolt that would
    // not fit whole is not spawned, although the interval alone would allow about 100.
    EXPECT_EQ(l->bolts.Count(), GR_EFFECT_MAX_VERTICES / 2002);
    EXPECT_LE(l->GetVertexCount(), GR_EFFECT_MAX_VERTICES);
}

TEST_F(GrLightningTest, TheRibbonFacesTheEyeInTheEffectsOwnSpace) {
    const float life[2] = {10, 10};
    // With these values the path is straight and has a single pair of edge vertices halfway along,
    // at x = 5, each 0.25 from the centre line.
    HGrLightning h = Keep(GrLightningCreate(0, life, 0, 1, 0, 1, 0.25f, 0, 0));
    AddPair(h, 0.5f);
    GrLightningUpdate(h, 1, 1.0f, 1);
    CGrLightning* l = GrLightningFromHandle(h);
    ASSERT_GE(l->bolts.Count(), 1u);
    // Placed 5 below the eye at the origin: the eye is at z = 5 in the effect's space, so the
    // ribbon spreads across y.
    GrMatrixRecord placement;
    GrMatrixIdentity(&placement);
    // Element 11 is the z translation of a matrix stored as three rows of four.
    placement.m[11] = -5;
    std::vector<GrEffectVertex> v(l->GetVertexCount());
    std::vector<u16> i(l->GetIndexCount());
    u32 transformed;
    l->OutputVertices(u32(v.size()), v.data(), GR_EFFECT_VERTEX_FORMAT, u32(i.size()), i.data(), &placement,
                      nullptr, &transformed, 0);
    // The ribbon widens at right angles to both the bolt, along x, and the direction to the eye,
    // which lies in the xz plane. That leaves y alone, so z stays 0.
    EXPECT_NEAR(v[1].y, 0.25f, 0.002f);
    EXPECT_NEAR(v[2].y, -0.25f, 0.002f);
    EXPECT_NEAR(v[1].x, 5.0f, 1e-4f);
    EXPECT_EQ(v[1].z, 0.0f);
}

using GrLightningDeathTest = GrLightningTest;

TEST_F(GrLightningDeathTest, AFillOfAnotherFormatOrCountIsAFailedCheck) {
    ExeTestDeathStyle();
    HGrLightning h = Make(1, 10, 10);
    AddPair(h, 0.5f);
    GrLightningUpdate(h, 1, 1.0f, 1);
    CGrLightning* l = GrLightningFromHandle(h);
    // Two bolts of 4 vertices and 6 indices need 8 and 12, so 64 has room even for the enlarged
    // counts below. Each death must then come from the check and not from an overrun.
    std::vector<GrEffectVertex> v(64);
    std::vector<u16> i(64);
    u32 transformed;
    EXPECT_DEATH(l->OutputVertices(l->GetVertexCount(), v.data(), 0x101, l->GetIndexCount(), i.data(), nullptr,
                                   nullptr, &transformed, 0), "");
    EXPECT_DEATH(l->OutputVertices(l->GetVertexCount() + 1, v.data(), GR_EFFECT_VERTEX_FORMAT, l->GetIndexCount(),
                                   i.data(), nullptr, nullptr, &transformed, 0), "");
    EXPECT_DEATH(l->OutputVertices(l->GetVertexCount(), v.data(), GR_EFFECT_VERTEX_FORMAT, l->GetIndexCount() + 3,
                                   i.data(), nullptr, nullptr, &transformed, 0), "");
}

}  // namespace
