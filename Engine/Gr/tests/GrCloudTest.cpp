/*
 * Exercises the particle cloud code: emission timing, ageing, planes, curves, vertex output,
 * bounds, argument checks and emitter placement. A typical test builds a cloud with Make, adds an
 * emitter or pushes particles by hand, and advances it with Update. It then reads the CGrCloud
 * behind the handle, or has Fill write vertices and indices into buffers sized by the cloud's own
 * counts. Tests look straight into the cloud's arrays and sometimes overwrite flags, clocks or
 * particles, so they depend on its layout as well as its functions. Forces, spreads and lives are
 * mostly pinned to fixed values so that expected numbers can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

// Pairs are minimum and maximum, so equal values pin a quantity instead of leaving it to chance.
const float ZERO[2] = {0, 0};
const float ONE[2] = {1, 1};

TEST(GrCloudTableTest, SamplesAndRotations) {
    // The three results fit 60 samples per second of life plus one for the end point, capped at
    // 256: 0.1 s gives 6 + 1 = 7, 1 s gives 61, and 10 s would give 601 but stops at 256.
    EXPECT_EQ(GrCloudTableSamples(0.1f), 7u);
    EXPECT_EQ(GrCloudTableSamples(1.0f), 61u);
    EXPECT_EQ(GrCloudTableSamples(10.0f), 256u);
    // Sixteen entries 22.5 degrees apart form a full turn at radius 0.5, half the side or diagonal
    // span of a unit shape. The minus sign on y makes the angle run the opposite way round from
    // the usual one.
    for (u32 k = 0; k < 16; ++k) {
        const double a = double(k) * 22.5 * 3.14159265358979 / 180;
        EXPECT_NEAR(GR_CLOUD_ROTATION_TABLE[k].x, 0.5 * std::cos(a), 1e-6) << k;
        EXPECT_NEAR(GR_CLOUD_ROTATION_TABLE[k].y, -0.5 * std::sin(a), 1e-6) << k;
    }
}

// Shared setup and helpers. The seed is reset before a test body runs, so random lives and spreads
// repeat from run to run whatever ran before.
class GrCloudTest : public GrSceneFixture {
protected:
    void SetUp() override {
        GrSceneFixture::SetUp();
        RandomIntSeed(1);
    }
    // Defaults give a cloud with no force or gravity and a life of exactly 1 s, which keeps
    // positions and counts predictable. A null handle is returned without being passed to Keep.
    HGrCloud Make(u32 flags = 0, float lifeMin = 1, float lifeMax = 1, Vec3 gravity = {0, 0, 0}) {
        const float life[2] = {lifeMin, lifeMax};
        const Vec3 force{0, 0, 0};
        HGrCloud h = GrCloudCreate(0, &force, 1.0f, &gravity, 0, life, 0, nullptr, flags);
        if (h) Keep(h);
        return h;
    }
    // A point emitter at the origin with a base velocity.
    static int AddPoint(HGrCloud h, float period, Vec3 velocity = {0, 0, 0}) {
        // The final range has to be ONE, since a zero one is refused with -1, as
        // BadParametersAreRefused checks.
        return GrCloudAddEmitter(h, GR_CLOUD_BALL, period, ZERO, &velocity, ZERO, ZERO, ZERO, ONE);
    }
    // Enables four emitter slots, enough for these tests, which add two at most to a cloud.
    static u32 Update(HGrCloud h, float dt) {
        const u32 enable[4] = {1, 1, 1, 1};
        return GrCloudUpdate(h, dt, 0, 4, enable);
    }
    // Buffers are sized from the cloud's counts just before the write, so flags or particles
    // changed by a test take effect here. With a sorting draw flag the call also reorders the
    // cloud's stored particles.
    static std::vector<GrEffectVertex> Fill(HGrCloud h, std::vector<u16>* indices = nullptr, u32 drawFlags = 0,
                                            const GrViewSnapshot* view = nullptr) {
        CGrCloud* c = GrCloudFromHandle(h);
        std::vector<GrEffectVertex> v(c->GetVertexCount());
        std::vector<u16> i(c->GetIndexCount());
        // Preset to a value other than the expected 1, so the check fails if the output call
        // leaves it unwritten.
        u32 transformed = 7;
        c->OutputVertices(u32(v.size()), v.data(), GR_EFFECT_VERTEX_FORMAT, u32(i.size()), i.data(), nullptr, view,
                          &transformed, drawFlags);
        EXPECT_EQ(transformed, 1u);
        if (indices) *indices = i;
        return v;
    }
};

TEST_F(GrCloudTest, AZeroStepSpawnsAndStepsNothing) {
    HGrCloud h = Make();
    AddPoint(h, 0.1f);
    EXPECT_EQ(Update(h, 0), 0u);
    EXPECT_EQ(GrCloudFromHandle(h)->particles.Count(), 0u);
    // The clock starts at one period: the first update emits at once.
    EXPECT_EQ(Update(h, 0.01f), 1u);
    EXPECT_EQ(GrCloudFromHandle(h)->particles.Count(), 1u);
}

// A long step must not create particles that would already be dead. With a life of 0.5 s and a
// period of 0.01 s, 100 s holds about 10000 emissions, yet just those of the last half second
// matter.
TEST_F(GrCloudTest, EmissionsPastTheLifeAreSkippedAndShortLivesGoAtOnce) {
    HGrCloud h = Make(0, 0.5f, 0.5f);
    AddPoint(h, 0.01f);
    CGrCloud* c = GrCloudFromHandle(h);
    Update(h, 100.0f);
    // Only about life / period emissions remain, each already aged by the time since it left.
    EXPECT_LE(c->particles.Count(), 51u);
    EXPECT_GE(c->particles.Count(), 45u);
    for (const GrCloudParticle& p : c->particles) EXPECT_LE(p.age, p.lifetime);
    // Room for 0.5 / 0.01 = 50 living emissions plus one.
    EXPECT_EQ(c->reservation, 51u);

    // About ten emissions of ages 0 to 0.1 s with lives of 0.001 to 0.1 s: the older ones die
    // at their first step.
    HGrCloud brief = Make(0, 0.001f, 0.1f);
    AddPoint(brief, 0.01f);
    Update(brief, 0.5f);
    CGrCloud* b = GrCloudFromHandle(brief);
    EXPECT_LT(b->particles.Count(), 9u);
    EXPECT_GT(b->particles.Count(), 0u);
    for (const GrCloudParticle& p : b->particles) EXPECT_LE(p.age, p.lifetime);
    // A rounding at the life limit drops an emission that would still have lived (as specified).
    HGrCloud rounded = Make(0, 0.05f, 0.05f);
    AddPoint(rounded, 1.0f);
    // Zeroing the clock removes the immediate first emission. The next falls 1.0 s into the 1.04 s
    // step, so it would be 0.04 s old at the end, inside its 0.05 s life.
    GrCloudFromHandle(rounded)->emitters[0].clock = 0;
    Update(rounded, 1.04f);
    EXPECT_EQ(GrCloudFromHandle(rounded)->particles.Count(), 0u);
}

TEST_F(GrCloudTest, PlanesKillStickAndBounce) {
    struct Case {
        u32 kind;
        float factor;
        u32 alive;
        float vz;
    } cases[] = {{GR_PLANE_KILL, 0, 0, 0}, {GR_PLANE_STICK, 0, 1, 0}, {GR_PLANE_BOUNCE, 0.25f, 1, 0.75f}};
    for (const Case& k : cases) {
        HGrCloud h = Make(0, 10, 10);
        const float plane[4] = {0, 0, 1, 0};
        GrCloudSetPlanes(h, 1, plane, &k.kind, &k.factor);
        CGrCloud* c = GrCloudFromHandle(h);
        // The particle starts 0.5 above the plane z = 0 and falls at 1 per second, so it hits
        // halfway through the 1 s step. A bounce factor of 0.25 is the share of speed lost: it
        // leaves at 0.75 and climbs 0.75 * 0.5 = 0.375 in the remaining half second.
        c->particles.Push({{0, 0, 0.5f}, {0, 0, -1}, {0, 0, 0}, 1, 0, 10, 0});
        GrCloudStep(c, 0, 1.0f);
        ASSERT_EQ(c->particles.Count(), k.alive) << k.kind;
        // A killed particle is removed from the array, so there is no element 0 to inspect.
        if (!k.alive) continue;
        const GrCloudParticle& p = c->particles[0];
        EXPECT_NEAR(p.velocity.z, k.vz, 1e-6f) << k.kind;
        if (k.kind == GR_PLANE_STICK) EXPECT_NEAR(p.position.z, 0.0f, 1e-6f);
        else EXPECT_NEAR(p.position.z, 0.75f * 0.5f, 1e-6f);
    }
}

TEST_F(GrCloudTest, CurvesColourAndSizeTheParticles) {
    HGrCloud h = Make(GR_CLOUD_QUADS);
    AddPoint(h, 0.1f);
    const float t[2] = {0, 1};
    const u32 col = 0x80402010u;
    GrCloudSetColorCurve(h, 1, t, &col);
    const float size = 3.0f;
    GrCloudSetSizeCurve(h, 1, t, &size);
    CGrCloud* c = GrCloudFromHandle(h);
    // A single key is kept as one constant size, with no table built.
    EXPECT_EQ(c->size, 3.0f);
    EXPECT_TRUE(c->sizes.IsEmpty());
    Update(h, 0.35f);
    ASSERT_GE(c->particles.Count(), 2u);
    for (const GrEffectVertex& v : Fill(h)) EXPECT_EQ(v.color, col);
    // Halving works on the four bytes separately, alpha included: 80, 40, 20, 10 become 40, 20,
    // 10, 08 in hex.
    for (const GrEffectVertex& v : Fill(h, nullptr, GR_DRAW_HALF_COLOR)) EXPECT_EQ(v.color, 0x40201008u);
    // A two-key size curve makes a table and widens the colour table to its length.
    const float sizes[2] = {1, 5};
    GrCloudSetSizeCurve(h, 2, t, sizes);
    EXPECT_EQ(c->sizes.Count(), 61u);
    EXPECT_EQ(c->colors.Count(), 61u);
    // With a table in use, this field holds the largest key, 5, instead of a constant size.
    EXPECT_EQ(c->size, 5.0f);
    // Sample 30 of 0 to 60 is the midpoint, so linear blending gives 1 + 4 * 0.5 = 3.
    EXPECT_FLOAT_EQ(c->sizes[30], 3.0f);
}

TEST_F(GrCloudTest, QuadsTrianglesAndGroundQuads) {
    HGrCloud h = Make(GR_CLOUD_QUADS, 10, 10);
    AddPoint(h, 0.5f);
    Update(h, 1.0f);
    CGrCloud* c = GrCloudFromHandle(h);
    // The clock starts at one period: emissions at 0, 0.5 and 1.0 s into the step.
    ASSERT_EQ(c->particles.Count(), 3u);
    std::vector<u16> idx;
    auto v = Fill(h, &idx);
    // Four vertices and six indices per quad: triangles 0 1 3 and 3 1 2, with 4 added for the next
    // particle.
    EXPECT_EQ(idx, (std::vector<u16>{0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6, 8, 9, 11, 11, 9, 10}));
    EXPECT_EQ(v[1].u, 1.0f);
    EXPECT_EQ(v[2].v, 1.0f);

    // Changing the flags alone switches the shape, because it is chosen when the vertices are
    // written; the same three particles are reused.
    c->flags = 0;
    v = Fill(h, &idx);
    // Three unindexed vertices per particle. The triangle is larger than the texture: its left
    // side runs from (0.5, -1) to (-0.5, 1) and passes through (0, 0), so the corner of the unit
    // square still lies on it.
    ASSERT_EQ(v.size(), 9u);
    EXPECT_TRUE(idx.empty());
    EXPECT_EQ(v[0].u, 0.5f);
    EXPECT_EQ(v[0].v, -1.0f);
    EXPECT_EQ(v[1].u, 1.5f);
    EXPECT_EQ(v[2].u, -0.5f);
    EXPECT_EQ(v[2].v, 1.0f);

    c->flags = GR_CLOUD_QUADS | GR_CLOUD_GROUND;
    // Corners sit four table entries, or 90 degrees, apart. Starting from entry 2, corner 0 uses
    // entry 2 and corner 3 uses 2 + 3 * 4 = 14. The quad lies flat, so z stays that of the
    // particle.
    c->particles[0].rotation = 2;
    v = Fill(h);
    // The model scale comes from the fast square root: within 0.4 %.
    EXPECT_NEAR(v[0].x - c->particles[0].position.x, GR_CLOUD_ROTATION_TABLE[2].x, 0.003f);
    EXPECT_NEAR(v[3].y - c->particles[0].position.y, GR_CLOUD_ROTATION_TABLE[14].y, 0.003f);
    EXPECT_FLOAT_EQ(v[0].z, c->particles[0].position.z);
}

TEST_F(GrCloudTest, SortedParticlesComeFarthestFirst) {
    HGrCloud h = Make(GR_CLOUD_QUADS, 10, 10);
    CGrCloud* c = GrCloudFromHandle(h);
    for (float z : {1.0f, 5.0f, 3.0f, -2.0f}) c->particles.Push({{0, 0, z}, {}, {}, 1, 0, 10, 0});
    // Any one of these three draw flags on its own must trigger the sort.
    for (u32 flag : {0x20000u, 0x40000u, 0x80000u}) {
        Fill(h, nullptr, flag);
        // The identity view looks along z.
        for (u32 i = 1; i < c->particles.Count(); ++i)
            EXPECT_GE(c->particles[i - 1].position.z, c->particles[i].position.z);
        // Swaps the first and last of 5, 3, 1, -2 to break the order, so the next flag cannot pass
        // on the sorting left by the one before.
        std::swap(c->particles[0], c->particles[3]);
    }
}

TEST_F(GrCloudTest, BoundsFollowParticlesOrClear) {
    HGrCloud h = Make(0, 10, 10);
    CGrCloud* c = GrCloudFromHandle(h);
    Update(h, 0.1f);
    EXPECT_EQ(c->bound.radius, 0.0f);
    AddPoint(h, 1.0f, {1, 0, 0});
    Update(h, 0.1f);
    ASSERT_EQ(c->particles.Count(), 1u);
    EXPECT_GT(c->bound.radius, 1.5f);
    // Moves the particle absurdly far out. The radius was above 1.5 a moment ago, so zero now
    // shows the bound being cleared rather than stretched to 2e6.
    c->particles[0].position = {2e6f, 0, 0};
    Update(h, 0.01f);
    EXPECT_EQ(c->bound.radius, 0.0f);
}

TEST_F(GrCloudTest, AnimationFramesWrap) {
    HGrCloud h = Make(0, 10, 10);
    // Two columns and two rows make cells 0.5 wide. Cell 3 is the second column of the second row,
    // so its u runs from 0.5 to 1.
    GrCloudSetTextureAnim(h, 2, 2, 1, 3, 1.0f);
    CGrCloud* c = GrCloudFromHandle(h);
    EXPECT_TRUE(c->flags & GR_CLOUD_QUADS);
    c->particles.Push({{0, 0, 0}, {}, {}, 1, 4.0f, 10, 0});
    // Frame (4 + 1) mod 3 = 2 shows cell 3: (0.5, 0.5).
    const auto v = Fill(h);
    EXPECT_EQ(v[0].u, 0.5f);
    EXPECT_EQ(v[0].v, 0.5f);
    EXPECT_EQ(v[2].u, 1.0f);
}

TEST_F(GrCloudTest, ClearingEmittersAnswersTheLargestRemainingLife) {
    HGrCloud h = Make(0, 2, 2);
    AddPoint(h, 0.5f);
    Update(h, 0.1f);
    // The lone particle has lived 0.1 s of its 2 s.
    EXPECT_NEAR(GrCloudClearEmitters(h), 1.9f, 1e-5f);  // emitted 0.1 s before the end
    EXPECT_EQ(GrCloudFromHandle(h)->emitters.Count(), 0u);
}

// The counts reported to the device must match what is written, and the callback route, which
// finds cloud and view by id, must give the same bytes as a direct call. Random steps with lives
// of 0.3 to 1.5 s let particles come and go over the 20 rounds.
TEST_F(GrCloudTest, CountsMatchTheFillAndTheCallback) {
    const GrDdiCallbacks* cb = GrRecordCallbacks(GrDeviceGetId(m_device));
    ASSERT_NE(cb, nullptr);
    GrViewSnapshot* view = GrViewSnapshotGet();
    for (u32 flags : {0u, 1u, 3u}) {
        RandomIntSeed(flags + 5);
        HGrCloud h = Make(flags, 0.3f, 1.5f, {0, 0, -1});
        const Vec3 vel{0, 0, 1};
        const float spread[2] = {0, 1}, ring[2] = {0.5f, 1};
        GrCloudAddEmitter(h, GR_CLOUD_RING, 0.05f, ring, &vel, spread, spread, spread, ONE);
        GrCloudAddEmitter(h, GR_CLOUD_RECT, 0.07f, ring, &vel, ZERO, spread, spread, ONE);
        CGrCloud* c = GrCloudFromHandle(h);
        for (u32 step = 0; step < 20; ++step) {
            Update(h, RandomUnit() * 0.2f);
            const u32 vc = cb->dynasetGetVertexCount(c->Id()), ic = cb->dynasetGetIndexCount(c->Id());
            // One spare element past the reported size acts as a guard: it must still hold its
            // fill value afterwards. Filling both buffers alike also makes any bytes left
            // unwritten compare equal.
            std::vector<u8> direct(size_t(vc) * GR_EFFECT_VERTEX_SIZE + 1, 0xCD), viaCb(direct.size(), 0xCD);
            std::vector<u16> di(ic + 1, 0xCDCD), ci(ic + 1, 0xCDCD);
            u32 transformed;
            c->OutputVertices(vc, direct.data(), GR_EFFECT_VERTEX_FORMAT, ic, di.data(), nullptr, view,
                              &transformed, 0);
            cb->dynasetWrite(vc, viaCb.data(), GR_EFFECT_VERTEX_FORMAT, ic, ci.data(), c->Id(), view->Id(), nullptr,
                             &transformed, 0);
            EXPECT_EQ(direct, viaCb);
            EXPECT_EQ(di, ci);
            EXPECT_EQ(direct.back(), 0xCD);
            EXPECT_EQ(di.back(), 0xCDCD);
        }
    }
}

TEST_F(GrCloudTest, BadParametersAreRefused) {
    const Vec3 zero{0, 0, 0};
    const float life[2] = {0, 1}, ok[2] = {1, 2}, backwards[2] = {2, 1};
    // Refused in turn: a minimum life of zero, a child probability without a child, and a life
    // range whose minimum exceeds its maximum.
    EXPECT_EQ(GrCloudCreate(0, &zero, 1, &zero, 0, life, 0, nullptr, 0), nullptr);
    EXPECT_EQ(GrCloudCreate(0, &zero, 1, &zero, 0, ok, 0.5f, nullptr, 0), nullptr);
    EXPECT_EQ(GrCloudCreate(0, &zero, 1, &zero, 0, backwards, 0, nullptr, 0), nullptr);
    // A child is held, not spawned into; it outlives its own handle.
    HGrCloud child = GrCloudCreate(0, &zero, 1, &zero, 0, ok, 0, nullptr, 0);
    HGrCloud parent = Keep(GrCloudCreate(0, &zero, 1, &zero, 0, ok, 0.5f, child, 0));
    ASSERT_NE(parent, nullptr);
    // The probability is stored as an integer scaled by 32768, so 0.5 becomes 16384.
    EXPECT_EQ(GrCloudFromHandle(parent)->childProbability, 16384u);
    HandleClose(child);
    EXPECT_EQ(GrCloudFromHandle(parent)->child->particles.Count(), 0u);
    HGrCloud h = Make();
    // These four fail on an unknown kind, a zero period, a zero final range and a reversed first
    // range. The others are valid, so a refusal points at one argument.
    EXPECT_EQ(GrCloudAddEmitter(h, 5, 1, ZERO, &zero, ZERO, ZERO, ZERO, ONE), -1);
    EXPECT_EQ(GrCloudAddEmitter(h, 0, 0, ZERO, &zero, ZERO, ZERO, ZERO, ONE), -1);
    EXPECT_EQ(GrCloudAddEmitter(h, 0, 1, ZERO, &zero, ZERO, ZERO, ZERO, ZERO), -1);
    EXPECT_EQ(GrCloudAddEmitter(h, 0, 1, backwards, &zero, ZERO, ZERO, ZERO, ONE), -1);
    const float plane[4] = {0, 0, 1, 0};
    const u32 kind = 4;
    const float factor = 0;
    // The setters' results are not looked at here; the checks below confirm that the rejected
    // plane and animations left the cloud unchanged.
    GrCloudSetPlanes(h, 1, plane, &kind, &factor);
    GrCloudSetTextureAnim(h, 0, 1, 0, 1, 1);
    GrCloudSetTextureAnim(h, 1, 1, 0, 70000, 1);
    CGrCloud* c = GrCloudFromHandle(h);
    EXPECT_TRUE(c->planes.IsEmpty());
    EXPECT_EQ(c->anim, nullptr);
    EXPECT_EQ(c->emitters.Count(), 0u);
    GrCloudSetEmitterTransform(h, 3);  // out of range: nothing
}

TEST_F(GrCloudTest, EmitterTransformSetsThePreviousPositionBeforeTheFirstUpdate) {
    HGrCloud h = Make();
    AddPoint(h, 1.0f);
    GrTransSave(2);
    GrTransPushIdentity(2);
    GrTransTranslate(2, Vec3{4, 5, 6});
    // Takes the transform now on top of stack 2. With no update done yet, the previous position
    // must move as well, so that a particle emitted at the very start of the first step appears at
    // x = 4 and not at the origin.
    GrCloudSetEmitterTransform(h, 0);
    CGrCloud* c = GrCloudFromHandle(h);
    EXPECT_EQ(c->emitters[0].previousPosition.y, 5.0f);
    Update(h, 0.01f);
    ASSERT_EQ(c->particles.Count(), 1u);
    EXPECT_NEAR(c->particles[0].position.x, 4.0f, 1e-4f);
    // Pairs with the GrTransSave above, putting the stack back for later tests.
    GrTransRestore(2, 1);
}

TEST_F(GrCloudTest, SurfaceEmittersStartOnTheModelsVertices) {
    // Vertices (1, 2, 3), (4, 5, 6) and (7, 8, 9) share a pattern the loop below can recognise: y
    // is x + 1, and x leaves 1 when divided by 3. With no velocity or force the particles stay
    // put, so exact comparison works.
    const float p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const u16 idx[3] = {0, 1, 2};
    HandleRecord* geoset = Keep(GrGeosetCreate(3, 0x1, p, 3, idx, 0));
    HandleRecord* model = Keep(GrModelCreate(1, &geoset));
    HGrCloud h = Make(0, 10, 10);
    const Vec3 zero{0, 0, 0};
    GrCloudAddEmitter(h, GR_CLOUD_SURFACE, 0.1f, ZERO, &zero, ZERO, ZERO, ZERO, ONE);
    const u32 bad[1] = {3}, good[1] = {0};
    // An empty index list and an index of 3 into a model with one geoset are both refused, leaving
    // the emitter without a model.
    GrCloudSetEmitterModel(h, 0, model, 0, good);
    GrCloudSetEmitterModel(h, 0, model, 1, bad);
    CGrCloud* c = GrCloudFromHandle(h);
    EXPECT_EQ(c->emitters[0].model, nullptr);
    GrCloudSetEmitterModel(h, 0, model, 1, good);
    ASSERT_NE(c->emitters[0].model, nullptr);
    Update(h, 1.0f);
    ASSERT_GT(c->particles.Count(), 5u);
    for (const GrCloudParticle& q : c->particles) {
        EXPECT_EQ(q.position.y, q.position.x + 1);
        EXPECT_EQ(std::fmod(q.position.x, 3.0f), 1.0f);
    }
    // The cloud keeps the model alive through its own handle, let go with the emitters.
    float youngest = 10;
    for (const GrCloudParticle& q : c->particles) youngest = std::fmin(youngest, q.age);
    // All lives are 10 s, so the youngest particle has the longest left.
    EXPECT_FLOAT_EQ(GrCloudClearEmitters(h), 10.0f - youngest);
}

}  // namespace
