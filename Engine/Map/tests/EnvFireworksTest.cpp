// The fireworks show on the recording device: spawning and the emitter limit, the one light and who
// holds it, rocket flights and their bursts, the burst points and palettes, motion, and what each
// group's vertex set holds after a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "Base/rtl/Random.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/tests/support/EnvRenderFixture.h"
#include "Engine/Sound/tests/support/SndTestSupport.h"

namespace {

constexpr float PI = 3.14159265358979323846f;
// The fast reciprocal square root's error, applied once or twice.
constexpr float RSQRT_ERROR = 0.004f;
// Even at a frame of 1 s the countdown stays put: neighbouring floats near 1e9 lie 64 apart, so
// taking off a second rounds back to the same value.
constexpr float NEVER = 1e9f;
const Vec3 SHOW_CAMERA{0, 0, 0};
// Looking along x puts the sprite axes on y and z, which lets the quad test compare each corner's
// x exactly.
const Vec3 SHOW_VIEW{1, 0, 0};
constexpr const char16_t* TEXTURES[FW_SPRITE_GROUPS] = {u"flash.dds", u"sphere.dds", u"trail.dds",
                                                        u"none.dds"};

float Length(const Vec3& v) {
    return std::sqrt(Vec3LengthSq(v));
}

// Gives one ARGB number whatever the byte order of FwColor, so a test can compare four channels at
// once or keep colours in a set. FwColor{10, 20, 30, 200} starts with blue and packs to
// 0xC81E140A.
u32 Packed(FwColor c) {
    return u32(c.alpha) << 24 | u32(c.red) << 16 | u32(c.green) << 8 | c.blue;
}

// Holds the one show of a test in m_fw. A test may destroy the show itself, but must then set m_fw
// to null, because TearDown destroys whatever the pointer still names.
class FwShowTest : public EnvRenderFixture {
protected:
    void SetUp() override {
        EnvRenderFixture::SetUp();
        // Seeding again for each test keeps its random draws independent of which tests ran before
        // it.
        RandomSeed(17, 29);
    }
    void TearDown() override {
        // The show goes before the base fixture, as its sets, model and light were made on what
        // that fixture set up. A null m_fw is accepted here, which the destruction test checks
        // first.
        FwDestroy(m_fw);
        m_fw = nullptr;
        EnvRenderFixture::TearDown();
    }
    // A show whose spawner stays quiet, so a test places its own emitters and particles.
    EnvFireworks* Quiet(i32 palette = 0) {
        // The pointer is overwritten without a look at the old show, so a test that calls this in
        // a loop has to destroy the previous one at the end of each turn.
        m_fw = FwCreate(TEXTURES, nullptr, palette);
        for (float& c : m_fw->countdowns) c = NEVER;
        return m_fw;
    }
    void Frame(float dt, const Vec3& view = SHOW_VIEW) { FwUpdate(m_fw, dt, SHOW_CAMERA, view); }
    CGrDynaset* Set(u32 group) const { return GrDynasetFromHandle(m_fw->sets[group]); }
    // Reads the set's raw bytes as vertices. This relies on the format and the stride of 24 that
    // the creation test checks.
    const FwVertex* Vertices(u32 group) const {
        return reinterpret_cast<const FwVertex*>(Set(group)->bytes.Data());
    }
    GrLightState Light() const { return GrLightGetState(m_fw->light); }
    // The value-initialised rest leaves age, velocity, acceleration, fade-in and hold at zero, so
    // a test sets only the fields it is about. Start and end size are equal, so the size does not
    // change with age.
    static FwParticle Still(const Vec3& at, float lifetime = 2.0f) {
        FwParticle p{};
        p.position = at;
        p.lifetime = lifetime;
        p.startSize = p.endSize = 100;
        p.color = FwColor{10, 20, 30, 200};
        return p;
    }
    // Launches one rocket of the kind and lets it fly its whole flight in one frame; its burst point.
    template <class Rocket>
    Vec3 Launch() {
        auto* rocket = new Rocket(m_fw);
        // The burst point is copied before the frame because the rocket ends its flight in that
        // frame and is removed from the show. The pointer must not be used afterwards.
        const Vec3 burst = rocket->burst;
        FwAddEmitter(m_fw, rocket);
        Frame(1.0f);
        return burst;
    }
    // Adds up the light flags over all groups. The show keeps lightInUse apart from these flags,
    // so tests check both to see that they agree.
    u32 Holders() const {
        u32 n = 0;
        for (const Array<FwParticle>& g : m_fw->particles)
            for (const FwParticle& p : g) n += p.light;
        return n;
    }
    EnvFireworks* m_fw = nullptr;
};

// ---- Creation and destruction ---------------------------------------------------------------------

TEST_F(FwShowTest, CreateBuildsFourGroupsAModelALightAndTheSound) {
    // Clears calls left from earlier work, so the count of one below belongs to this show alone.
    SndRecordedCalls().clear();
    m_fw = FwCreate(TEXTURES, u"boom.wav", 0);
    const std::vector<SndCall> played = SndRecordedCalls("SndPlay");
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].file, u"boom.wav");
    EXPECT_EQ(played[0].a, 1u);
    EXPECT_NE(m_fw->sound, nullptr);
    const u32 ops[FW_SPRITE_GROUPS] = {4, 4, 7, 4};
    for (u32 g = 0; g < FW_SPRITE_GROUPS; ++g) {
        EXPECT_EQ(m_fw->groups[g].blendOp, ops[g]);
        EXPECT_EQ(m_fw->groups[g].texture, TEXTURES[g]);
        EXPECT_EQ(Set(g)->format, FW_VERTEX_FORMAT);
        EXPECT_EQ(Set(g)->stride, 24u);
        // Part g of the model draws set g, so the group index is shared by the groups, the sets
        // and the model parts.
        EXPECT_EQ(GrModelGetPart(m_fw->model, g)->dynasetId, GrDynasetGetId(m_fw->sets[g]));
        EXPECT_EQ(GrModelGetPart(m_fw->model, g)->bucket, g == 2 ? 9u : 10u);  // trails sort first
    }
    const GrLightState light = Light();
    EXPECT_EQ(light.type, GR_LIGHT_DIRECTIONAL);
    EXPECT_NEAR(light.vector[2], 1.0f, RSQRT_ERROR);
    // With no particle holding it yet, the light starts black.
    EXPECT_EQ(light.diffuse[0] + light.diffuse[1] + light.diffuse[2], 0.0f);
    Array<HandleRecord*> models;
    FwAppendModel(m_fw, &models);
    ASSERT_EQ(models.Count(), 1u);
    EXPECT_EQ(models[0], m_fw->model);
}

TEST_F(FwShowTest, DestroyClosesEverythingItMade) {
    // Destroying no show must do nothing; TearDown depends on this after tests that clear m_fw.
    FwDestroy(nullptr);
    // The fixture may hold handles of its own, so the test compares against counts taken
    // beforehand instead of against zero.
    const u32 handles = HandleGetPoolStats().live;
    const u32 models = GrModelGetLiveCountForTest();
    const u32 sounds = SndCountHandlesForTest();
    m_fw = FwCreate(TEXTURES, u"boom.wav", 1);
    EXPECT_EQ(SndCountHandlesForTest(), sounds + 1);
    // One frame runs the spawner, so the destruction meets two rockets in flight and a live flash
    // particle rather than an empty show.
    Frame(0.1f);
    EXPECT_EQ(m_fw->liveEmitters, 2u);
    FwDestroy(m_fw);
    m_fw = nullptr;
    EXPECT_EQ(HandleGetPoolStats().live, handles);
    EXPECT_EQ(GrModelGetLiveCountForTest(), models);
    EXPECT_EQ(SndCountHandlesForTest(), sounds);
}

// An absent texture name loads as a missing file and an absent sound plays nothing.
TEST_F(FwShowTest, AbsentNamesStillMakeAShow) {
    const char16_t* none[FW_SPRITE_GROUPS] = {nullptr, nullptr, nullptr, nullptr};
    SndRecordedCalls().clear();
    m_fw = FwCreate(none, nullptr, 0);
    EXPECT_EQ(m_fw->sound, nullptr);
    EXPECT_TRUE(SndRecordedCalls("SndPlay").empty());
    Frame(0.5f);
    // The single particle comes from the flash of the first spawn, which shows that the frame ran
    // through without any texture or sound.
    EXPECT_EQ(m_fw->particles[0].Count(), 1u);
}

// ---- Spawning -------------------------------------------------------------------------------------

TEST_F(FwShowTest, TheFirstUpdateSpawnsOneOfEachKind) {
    m_fw = FwCreate(TEXTURES, nullptr, 0);
    // The draws in order: each row's two values, then a rocket's burst point.
    RandomSeed(17, 29);
    float expected[FW_SPAWN_ROWS];
    for (u32 row = 0; row < FW_SPAWN_ROWS; ++row) {
        // Declarators in one declaration are evaluated left to right, so r1 is certain to be drawn
        // before r2. As two arguments of one call their order would be open.
        const float r1 = RandomFloat(), r2 = RandomFloat();
        const FwSpawnRow& s = FwSpawnTable[row];
        // The first value picks a point between a and b, the second scales it down towards zero.
        // For row 0, with a = 5 and b = 1, draws of 0.5 and 0.5 give 0.5 * (5 - 2) = 1.5 s.
        expected[row] = r2 * (s.a + r1 * (s.b - s.a));
        // The result is dropped: the call only uses up the draws that a rocket's constructor
        // takes. Row 0 makes a flash, which draws nothing here, and one draw too many would shift
        // every later value.
        if (row > 0) FwRandomBurstPoint();
    }
    RandomSeed(17, 29);
    // Calling the spawner directly, without the rest of the update, leaves the flash in the list,
    // so all three emitters can be counted.
    FwSpawnEmitters(m_fw, 0.1f);
    EXPECT_EQ(m_fw->liveEmitters, 3u);
    EXPECT_EQ(ListCount(&m_fw->emitters), 3u);
    // Exact equality holds only while the draw order and the arithmetic match the replay above. It
    // also shows that a fresh countdown is not shortened by the 0.1 s of this step.
    for (u32 row = 0; row < FW_SPAWN_ROWS; ++row) EXPECT_EQ(m_fw->countdowns[row], expected[row]) << row;
    // The list runs in the order of adding, so it follows the table's rows. A node leads back to
    // its emitter through self.
    auto* first = static_cast<FwEmitter::Node*>(ListFirst(&m_fw->emitters));
    EXPECT_NE(dynamic_cast<FwFlash*>(first->self), nullptr);
    auto* second = static_cast<FwEmitter::Node*>(ListNext(&m_fw->emitters, first));
    EXPECT_NE(dynamic_cast<FwRingRocket*>(second->self), nullptr);
    auto* third = static_cast<FwEmitter::Node*>(ListNext(&m_fw->emitters, second));
    EXPECT_NE(dynamic_cast<FwSphereRocket*>(third->self), nullptr);

    FwDestroy(m_fw);
    m_fw = FwCreate(TEXTURES, nullptr, 0);
    Frame(0.1f);
    EXPECT_EQ(m_fw->liveEmitters, 2u);  // the flash is gone after its one update
    ASSERT_EQ(m_fw->particles[0].Count(), 1u);
    EXPECT_EQ(m_fw->particles[0][0].light, 1u);
    EXPECT_EQ(m_fw->lightInUse, 1);
    EXPECT_EQ(m_fw->particles[0][0].endSize, 5000.0f);
}

TEST_F(FwShowTest, AtNineteenEmittersASpawnedOneIsDestroyedAtOnce) {
    Quiet();
    // Nineteen is the limit itself: the nineteenth emitter still gets in and the next one does
    // not.
    for (u32 i = 0; i < 19; ++i) FwAddEmitter(m_fw, new FwSphereRocket(m_fw));
    EXPECT_EQ(m_fw->liveEmitters, 19u);
    // FwAddEmitter takes over the rocket even when it refuses it, so a caller near the limit must
    // not touch the pointer after the call.
    FwAddEmitter(m_fw, new FwRingRocket(m_fw));
    EXPECT_EQ(m_fw->liveEmitters, 19u);
    EXPECT_EQ(ListCount(&m_fw->emitters), 19u);
    // The spawner's three go the same way.
    for (float& c : m_fw->countdowns) c = 0;
    FwSpawnEmitters(m_fw, 0.01f);
    EXPECT_EQ(m_fw->liveEmitters, 19u);
    EXPECT_EQ(ListCount(&m_fw->emitters), 19u);
    FwDestroy(m_fw);
    m_fw = nullptr;
}

// ---- The light ------------------------------------------------------------------------------------

TEST_F(FwShowTest, OneParticleHoldsTheLightUntilItDies) {
    Quiet();
    const Vec3 at{3000, -4000, -12000};
    FwParticle p = Still(at, 1.0f);
    p.fadeIn = 0.5f;
    ASSERT_NE(FwAddParticle(m_fw, 1, p, true), nullptr);
    // This second request comes while the light is taken, so the particle is added but stays
    // without the flag.
    FwAddParticle(m_fw, 0, Still(Vec3{1, 2, 3}), true);
    EXPECT_EQ(Holders(), 1u);
    EXPECT_EQ(m_fw->particles[1][0].light, 1u);

    // The age is 0.25 s of 1 s, and the fade-in spans the first 0.5 of the life, so the fade has
    // reached 0.25 / 0.5 = 0.5.
    Frame(0.25f);  // f = 0.25, a = 0.5
    GrLightState s = Light();
    const float len = Length(at);
    for (u32 i = 0; i < 3; ++i) {
        // The light points from the particle to the origin. The length of (3000, -4000, -12000) is
        // 13000, so the wanted vector is about (-0.231, 0.308, 0.923).
        const float want = -(&at.x)[i] / len;
        EXPECT_NEAR(s.vector[i], want, 2 * RSQRT_ERROR) << i;
    }
    EXPECT_FLOAT_EQ(s.ambient[0], 10 * 1.0f / 255);  // intensity a x 2 = 1
    EXPECT_FLOAT_EQ(s.ambient[1], 20 * 1.0f / 255);
    EXPECT_FLOAT_EQ(s.ambient[2], 30 * 1.0f / 255);

    // The holder's age reaches 1.25 s against a lifetime of 1 s. The other particle lives 2 s, so
    // it outlasts the holder and is the survivor tested below.
    Frame(1.0f);  // past its lifetime
    s = Light();
    EXPECT_EQ(s.ambient[0] + s.ambient[1] + s.ambient[2], 0.0f);
    EXPECT_EQ(m_fw->lightInUse, 0);
    EXPECT_EQ(Holders(), 0u);
    // The survivor does not take it back; a later request does.
    Frame(0.1f);
    EXPECT_EQ(Light().ambient[2], 0.0f);
    FwAddParticle(m_fw, 0, Still(Vec3{0, -100, 0}), true);
    EXPECT_EQ(Holders(), 1u);
    // A frame of zero length ages nothing but still updates the light from its new holder. That
    // particle has no fade-in, so it already shines at age zero.
    Frame(0.0f);
    EXPECT_GT(Light().ambient[2], 0.0f);
}

// The holder dies in a slot that the last particle moves into; the flag travels with the copy.
TEST_F(FwShowTest, RemovalBySwapKeepsTheLightWithItsParticle) {
    Quiet();
    // Only this particle expires in the 1 s frame. The holder is the last of the three, so it is
    // copied from slot 2 to slot 0 and has to bring its flag along.
    FwAddParticle(m_fw, 0, Still(Vec3{1, 0, 0}, 0.5f), false);
    FwAddParticle(m_fw, 0, Still(Vec3{2, 0, 0}, 5.0f), false);
    FwAddParticle(m_fw, 0, Still(Vec3{3, 0, 0}, 5.0f), true);
    Frame(1.0f);
    ASSERT_EQ(m_fw->particles[0].Count(), 2u);
    EXPECT_EQ(m_fw->particles[0][0].position.x, 3.0f);
    EXPECT_EQ(m_fw->particles[0][0].light, 1u);
    EXPECT_EQ(m_fw->lightInUse, 1);
}

// ---- Rockets --------------------------------------------------------------------------------------

TEST_F(FwShowTest, ARocketBurstsOnceWhenItsFlightEndsAndItsTrailFadesAfter) {
    Quiet();
    auto* rocket = new FwSphereRocket(m_fw);
    const Vec3 burst = rocket->burst;
    EXPECT_EQ(rocket->start.x, burst.x);
    EXPECT_EQ(rocket->start.y, burst.y);
    // The rocket starts at the burst point's x and y with z = 0, so the flight changes z alone.
    EXPECT_EQ(rocket->start.z, 0.0f);
    FwAddEmitter(m_fw, rocket);
    for (u32 i = 0; i < 3; ++i) {
        Frame(0.25f);
        EXPECT_EQ(m_fw->particles[1].Count(), 0u) << i;
        EXPECT_EQ(m_fw->liveEmitters, 1u);
        EXPECT_EQ(m_fw->particles[2].Count(), i + 1);  // one trail puff whenever the counter passes 1/40 s
    }
    // The flight takes 1 s at even speed, so after three frames of 0.25 s the newest puff sits at
    // three quarters of the burst's z.
    EXPECT_FLOAT_EQ(m_fw->particles[2][2].position.z, burst.z * 0.75f);
    // The fourth frame completes the flight: the rocket leaves its last puff at the burst point,
    // adds the 100 sparks and is gone.
    Frame(0.25f);
    EXPECT_EQ(m_fw->liveEmitters, 0u);
    EXPECT_EQ(m_fw->particles[1].Count(), 100u);
    ASSERT_EQ(m_fw->particles[2].Count(), 4u);
    const FwParticle& last = m_fw->particles[2][3];
    EXPECT_FLOAT_EQ(last.position.z, burst.z);
    EXPECT_EQ(Packed(last.color), Packed(FwColor{255, 255, 255, 48}));
    EXPECT_EQ(last.lifetime, 2.0f);
    EXPECT_EQ(last.fadeIn, 0.1f);
    EXPECT_EQ(last.hold, 0.4f);
    // The last puff lives 2 s from the burst; the sparks as long.
    Frame(1.0f);
    // Particles born in the burst frame started at age 0 and are now exactly 2 s old. Reaching the
    // lifetime does not kill them, passing it does. The three earlier puffs are at least 2.25 s
    // old and have gone. Steps of 0.25 and 1 add up without rounding, so this edge is exact.
    Frame(1.0f);
    EXPECT_EQ(m_fw->particles[2].Count(), 1u);
    EXPECT_EQ(m_fw->particles[1].Count(), 100u);
    Frame(0.25f);
    EXPECT_EQ(m_fw->particles[2].Count(), 0u);
    EXPECT_EQ(m_fw->particles[1].Count(), 0u);
}

TEST_F(FwShowTest, ATrailPuffWaitsForTheCounterToPassTheInterval) {
    Quiet();
    auto* rocket = new FwRingRocket(m_fw);
    FwAddEmitter(m_fw, rocket);
    Frame(FW_TRAIL_INTERVAL);  // reaching it is not passing it
    EXPECT_EQ(m_fw->particles[2].Count(), 0u);
    Frame(0.001f);
    EXPECT_EQ(m_fw->particles[2].Count(), 1u);
    // The counter goes back to zero after a puff instead of keeping what ran over the interval.
    EXPECT_EQ(rocket->trail, 0.0f);
}

TEST_F(FwShowTest, TheSphereBurstsIntoNinetyNineSparksAndAnInvisibleLight) {
    Quiet();
    const Vec3 burst = Launch<FwSphereRocket>();
    const Array<FwParticle>& sparks = m_fw->particles[1];
    ASSERT_EQ(sparks.Count(), 100u);
    for (u32 i = 0; i < 100; ++i) {
        const FwParticle& p = sparks[i];
        EXPECT_EQ(p.position.x, burst.x);
        EXPECT_EQ(p.position.z, burst.z);
        EXPECT_EQ(p.lifetime, 2.0f);
        EXPECT_EQ(p.fadeIn, 0.1f);
        EXPECT_EQ(p.hold, 0.3f);
        // The burst draws its colour once, so all 100 particles share the first one's colour.
        EXPECT_EQ(Packed(p.color), Packed(sparks[0].color));
        if (i < 99) {
            // The sparks get their speed by normalising a random direction, hence the tolerance of
            // 0.4 percent, or 8 units on 2000.
            EXPECT_NEAR(Length(p.velocity), 2000.0f, 2000.0f * RSQRT_ERROR) << i;
            EXPECT_EQ(p.startSize, 100.0f);
            EXPECT_EQ(p.endSize, 1000.0f);
            EXPECT_EQ(p.light, 0u);
        } else {
            // The last particle stands still at size zero. It shows no sprite and exists only to
            // carry the light from the burst point.
            EXPECT_EQ(Length(p.velocity), 0.0f);
            EXPECT_EQ(p.startSize + p.endSize, 0.0f);
            EXPECT_EQ(p.light, 1u);
        }
    }
}

TEST_F(FwShowTest, TheRingBurstsIntoAFlashAndSparksAcrossItsAxis) {
    for (u32 seed = 1; seed <= 20; ++seed) {
        // Axis, speed and sizes are random, so the checks repeat over twenty seeds. Seeding at the
        // top of the turn makes a failing seed repeatable by itself.
        RandomSeed(seed, 99);
        Quiet();
        const Vec3 burst = Launch<FwRingRocket>();
        const Array<FwParticle>& g = m_fw->particles[0];
        // One flash comes first, then 59 sparks at indices 1 to 59, then the light carrier at
        // index 60.
        ASSERT_EQ(g.Count(), 61u);
        const FwParticle& flash = g[0];
        EXPECT_EQ(flash.startSize, 250.0f);
        EXPECT_EQ(Packed(flash.color), 0xFFFFFFFFu);
        EXPECT_EQ(flash.light, 0u);
        EXPECT_GE(flash.fadeIn, 0.05f);
        EXPECT_LT(flash.fadeIn, 0.15f);
        EXPECT_GE(flash.hold, 0.0f);
        EXPECT_LT(flash.hold, 0.6f);
        // One random value drives both the flash's end size and the sparks' speed, so it can be
        // recovered from the size. An end size of 5750 gives r = 0.5 and a speed of 1200 + 650 =
        // 1850.
        const float r = (flash.endSize - 4000.0f) / 3500.0f;
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        const float speed = 1200.0f + 1300.0f * r;
        // The axis is the normal of the sparks' plane.
        Vec3 axis{};
        for (u32 i = 2; i < 60; ++i) {
            Vec3 n;
            Vec3Cross(&n, g[1].velocity, g[i].velocity);
            // Two sparks flying nearly the same or opposite ways give a short cross product with
            // an unreliable direction, so the longest one is kept as the axis.
            if (Vec3LengthSq(n) > Vec3LengthSq(axis)) axis = n;
        }
        Vec3NormalizeTo(&axis, axis);
        for (u32 i = 1; i < 61; ++i) {
            const FwParticle& p = g[i];
            EXPECT_EQ(p.position.y, burst.y);
            EXPECT_EQ(p.lifetime, 2.0f);
            if (i < 60) {
                const float v = Length(p.velocity);
                EXPECT_NEAR(v, speed, speed * RSQRT_ERROR) << seed << " " << i;
                EXPECT_GE(v, 1200.0f * (1 - RSQRT_ERROR));
                EXPECT_LE(v, 2500.0f * (1 + RSQRT_ERROR));
                // The part along the axis must stay under 1 percent of the speed, which puts the
                // spark within about 0.6 degrees of the plane.
                EXPECT_LT(std::fabs(Vec3Dot(p.velocity, axis)), 0.01f * v) << seed << " " << i;
                EXPECT_EQ(p.endSize, 500.0f);
            } else {
                EXPECT_EQ(Length(p.velocity), 0.0f);
                EXPECT_EQ(p.endSize, 0.0f);
                EXPECT_EQ(p.light, 1u);
            }
        }
        FwDestroy(m_fw);
        m_fw = nullptr;
    }
}

// ---- Random points and colours --------------------------------------------------------------------

TEST_F(FwShowTest, BurstPointsLieOnTheFarHalfCylinder) {
    // The height comes from an angle between 11.25 and 72 degrees, so it lies between about 0.195
    // and 0.951 of the radius. Up is negative z, hence the sign change below.
    const float low = FW_BURST_RADIUS * std::sin(PI / 16), high = FW_BURST_RADIUS * std::sin(2 * PI / 5);
    for (u32 i = 0; i < 2000; ++i) {
        const Vec3 p = FwRandomBurstPoint();
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), FW_BURST_RADIUS, 0.01f);
        EXPECT_LE(p.y, 0.0f);
        EXPECT_GE(-p.z, low * (1 - 1e-6f));
        EXPECT_LE(-p.z, high * (1 + 1e-6f));
    }
}

TEST_F(FwShowTest, RandomVectorsDrawZThenYThenX) {
    for (u32 i = 0; i < 200; ++i) {
        RandomSeed(i, 5);
        // Maps a draw of 0 to -1 and a draw of 32767 to 1. The three statements stand apart
        // because their order is what the test is about.
        const float z = float(RandomRange(0, 32768)) * 2.0f / 32767.0f - 1.0f;
        const float y = float(RandomRange(0, 32768)) * 2.0f / 32767.0f - 1.0f;
        const float x = float(RandomRange(0, 32768)) * 2.0f / 32767.0f - 1.0f;
        // The second seeding lets the function see the same draws as the lines above.
        RandomSeed(i, 5);
        const Vec3 v = FwRandomVector();
        // A vector shorter than 0.1 would be a poor base for a direction, so the function replaces
        // it with one whose z is -1. Every result therefore keeps a squared length of at least
        // 0.01.
        if (x * x + y * y + z * z < 0.01f) {
            EXPECT_EQ(v.z, -1.0f);
        } else {
            EXPECT_EQ(v.x, x);
            EXPECT_EQ(v.y, y);
            EXPECT_EQ(v.z, z);
        }
        EXPECT_GE(Vec3LengthSq(v), 0.01f);
    }
}

TEST_F(FwShowTest, ThePaletteFlagPicksTheBurstColours) {
    const struct {
        i32 flag;
        // The 7 checks that a flag other than 0 and 1 also picks the second palette and is not
        // used as an index.
        const FwColor* palette;
    } cases[] = {{0, FwPalette0}, {1, FwPalette1}, {7, FwPalette1}};
    for (const auto& c : cases) {
        std::set<u32> allowed, seen;
        for (u32 i = 0; i < FW_PALETTE_COLORS; ++i) allowed.insert(Packed(c.palette[i]));
        Quiet(c.flag);
        for (u32 n = 0; n < 24; ++n) {
            FwAddEmitter(m_fw, new FwSphereRocket(m_fw));
            FwAddEmitter(m_fw, new FwRingRocket(m_fw));
            // Both rockets burst in this one frame, so 24 rounds give 48 colour draws for each
            // palette.
            Frame(1.0f);
            for (const FwParticle& p : m_fw->particles[1]) seen.insert(Packed(p.color));
            // The ring's flash is white and shares group 0 with the ring's sparks, so white is
            // left out. No colour in either palette is pure white.
            for (const FwParticle& p : m_fw->particles[0])
                if (Packed(p.color) != 0xFFFFFFFFu) seen.insert(Packed(p.color));
        }
        for (u32 s : seen) EXPECT_TRUE(allowed.count(s)) << c.flag << " " << std::hex << s;
        // Membership alone would also pass if one colour were picked every time, so several
        // different ones must turn up.
        EXPECT_GE(seen.size(), 3u) << c.flag;
        FwDestroy(m_fw);
        m_fw = nullptr;
    }
}

// The constant tables as listed, each colour's bytes in memory order blue, green, red, alpha.
TEST(FwTables, PalettesAndSpawnRowsHoldTheListedValues) {
    const u8 palettes[2][FW_PALETTE_COLORS][4] = {
        {{255, 247, 16, 255},
         {233, 150, 0, 255},
         {255, 211, 0, 255},
         {0, 69, 238, 255},
         {0, 41, 200, 255},
         {0, 158, 247, 255}},
        {{90, 135, 33, 255},
         {230, 255, 7, 255},
         {63, 200, 76, 255},
         {6, 137, 41, 255},
         {131, 185, 44, 255},
         {144, 105, 163, 255}},
    };
    const FwColor* tables[2] = {FwPalette0, FwPalette1};
    // The copy below reads exactly four bytes of each colour, so the type must have no padding or
    // further fields.
    static_assert(sizeof(FwColor) == 4);
    for (u32 t = 0; t < 2; ++t)
        for (u32 i = 0; i < FW_PALETTE_COLORS; ++i) {
            u8 bytes[4];
            std::memcpy(bytes, &tables[t][i], 4);
            for (u32 k = 0; k < 4; ++k) EXPECT_EQ(bytes[k], palettes[t][i][k]) << t << " " << i << " " << k;
        }
    // Palette 0's first colour is a blue-white: blue 255 over red 16.
    EXPECT_EQ(Packed(FwPalette0[0]), 0xFF10F7FFu);

    const struct {
        float a, b;
        u32 kind;
    } rows[FW_SPAWN_ROWS] = {{5.0f, 1.0f, 0}, {3.0f, 0.25f, 1}, {3.0f, 0.5f, 2}};
    for (u32 r = 0; r < FW_SPAWN_ROWS; ++r) {
        EXPECT_EQ(FwSpawnTable[r].a, rows[r].a) << r;
        EXPECT_EQ(FwSpawnTable[r].b, rows[r].b) << r;
        EXPECT_EQ(FwSpawnTable[r].kind, rows[r].kind) << r;
    }
}

// ---- Motion and drawing ---------------------------------------------------------------------------

TEST_F(FwShowTest, ParticlesMoveByTheirVelocityAndHalfTheirAcceleration) {
    Quiet();
    FwParticle p = Still(Vec3{100, 200, -300});
    p.velocity = Vec3{0, 0, -10};
    p.acceleration = Vec3{0, 0, 4};
    FwAddParticle(m_fw, 1, p, false);
    Frame(0.5f);
    const FwParticle& q = m_fw->particles[1][0];
    // z = -300 - 10 * 0.5 + 0.5 * 4 * 0.25 = -304.5. The move uses the velocity from before the
    // frame; the new velocity is -10 + 4 * 0.5 = -8.
    EXPECT_FLOAT_EQ(q.position.z, -304.5f);
    EXPECT_EQ(q.position.x, 100.0f);
    EXPECT_FLOAT_EQ(q.velocity.z, -8.0f);
    EXPECT_EQ(q.age, 0.5f);
    // The box holds particle centres, not quads, so a single particle gives a box of zero size
    // although its sprite is 100 wide.
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(m_fw->boxMin[i], m_fw->boxMax[i]);
    EXPECT_FLOAT_EQ(m_fw->boxMin[2], -304.5f);
}

TEST_F(FwShowTest, ParticlesBornInTheEmitterStepAreDrawnAtTheirStartOutsideTheBox) {
    Quiet();
    FwAddParticle(m_fw, 1, Still(Vec3{5, 6, 7}), false);
    auto* flash = new FwFlash(m_fw);
    FwAddEmitter(m_fw, flash);
    Frame(0.1f);
    ASSERT_EQ(m_fw->particles[0].Count(), 1u);
    const FwParticle& born = m_fw->particles[0][0];
    // The emitters run after the particles have moved and aged, so a particle born now waits until
    // the next frame for its first step.
    EXPECT_EQ(born.age, 0.0f);
    const FwVertex* v = Vertices(0);
    // Corners 0 and 2 are opposite, as are 1 and 3, so the middle of either pair is the sprite's
    // centre.
    EXPECT_FLOAT_EQ((v[0].x + v[2].x) / 2, born.position.x);
    EXPECT_FLOAT_EQ((v[1].z + v[3].z) / 2, born.position.z);
    const float want[3] = {5, 6, 7};
    for (u32 i = 0; i < 3; ++i) {
        // Only the older particle counts towards the box; the newborn flash particle is drawn but
        // left out.
        EXPECT_EQ(m_fw->boxMin[i], want[i]);
        EXPECT_EQ(m_fw->boxMax[i], want[i]);
    }
}

TEST_F(FwShowTest, EachQuadHasItsCornersTextureAndIndexPattern) {
    Quiet();
    const Vec3 at{1000, 2000, -3000};
    FwParticle a = Still(at), b = Still(at);
    a.startSize = 100, a.endSize = 300;  // at f = 0.5: 200
    b.color = FwColor{1, 2, 3, 255};
    FwAddParticle(m_fw, 2, a, false);
    // The second sprite is there to show that its indices are offset by four from the first one's.
    FwAddParticle(m_fw, 2, b, false);
    Frame(1.0f);
    ASSERT_EQ(Set(2)->GetVertexCount(), 8u);
    ASSERT_EQ(Set(2)->GetIndexCount(), 12u);
    // Looking along x: R = (0, -1, 0) and U = (0, 0, -1), both halved.
    const FwVertex* v = Vertices(2);
    const struct {
        float dy, dz, u, v;
    } corners[4] = {{0.5f, -0.5f, 0, 0}, {-0.5f, -0.5f, 1, 0}, {-0.5f, 0.5f, 1, 1}, {0.5f, 0.5f, 0, 1}};
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].x, at.x) << k;
        // With a size of 200 each corner lies 100 from the centre on both axes; corner 0 is at y =
        // 2100, z = -3100.
        EXPECT_NEAR(v[k].y, at.y + 200 * corners[k].dy, 1.0f) << k;
        EXPECT_NEAR(v[k].z, at.z + 200 * corners[k].dz, 1.0f) << k;
        EXPECT_EQ(v[k].u, corners[k].u) << k;
        EXPECT_EQ(v[k].v, corners[k].v) << k;
    }
    const u16* idx = Set(2)->indices.Data();
    // Each quad is two triangles that share the edge between corners 1 and 3.
    const std::vector<u16> want = {0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6};
    EXPECT_EQ(std::vector<u16>(idx, idx + 12), want);
}

TEST_F(FwShowTest, AlphaFollowsFadeInHoldAndFadeOut) {
    // Fade-in and hold are shares of the 2 s life, the age is in seconds. At age 0.25 the share is
    // 0.125, half of a 0.25 fade-in. At 1.5 it is 0.75, half-way between the hold's end at 0.5 and
    // the end of life. The first and last rows have a fade of zero length, which must not lead to
    // a division by zero.
    const struct {
        const char* what;
        float fadeIn, hold, age;
        u8 alpha;
        u32 drawn;
    } cases[] = {
        {"no fade-in, newborn", 0.0f, 0.0f, 0.0f, 48, 48},
        {"half-way into the fade-in", 0.25f, 0.25f, 0.25f, 48, 23},
        {"in the hold", 0.25f, 0.25f, 0.75f, 48, 48},
        {"half-way out", 0.25f, 0.25f, 1.5f, 48, 23},
        {"at the end of life", 0.25f, 0.25f, 2.0f, 255, 0},
        {"full alpha half-way out", 0.25f, 0.25f, 1.5f, 255, 127},
        {"lit all its life", 0.5f, 0.5f, 2.0f, 200, 200},
    };
    for (const auto& c : cases) {
        Quiet();
        FwParticle p = Still(Vec3{1, 1, 1});
        p.fadeIn = c.fadeIn;
        p.hold = c.hold;
        p.age = c.age;
        p.color.alpha = c.alpha;
        FwAddParticle(m_fw, 3, p, false);
        // A frame of zero length draws the particle at the age set above. An age of 2 s equals the
        // lifetime, so that particle is still drawn, with alpha 0.
        Frame(0.0f);
        ASSERT_EQ(Set(3)->GetVertexCount(), 4u) << c.what;
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(Vertices(3)[k].color >> 24, c.drawn) << c.what;
        // Fading changes the alpha alone; red 30, green 20 and blue 10 reach the vertex as they
        // were.
        EXPECT_EQ(Vertices(3)[0].color & 0xFFFFFFu, 0x1E140Au) << c.what;
        FwDestroy(m_fw);
        m_fw = nullptr;
    }
}

TEST_F(FwShowTest, EveryGroupIsLockedEachFrameAndAnEmptyShowHasTheEmptyBox) {
    Quiet();
    FwAddParticle(m_fw, 0, Still(Vec3{1, 2, 3}, 0.5f), false);
    GrDynasetLockVertices(m_fw->sets[3], 5);  // stale vertices that the frame must replace
    GrDynasetUnlockVertices(m_fw->sets[3], m_fw->boxMin, m_fw->boxMax);
    Frame(0.1f);
    EXPECT_EQ(Set(0)->GetVertexCount(), 4u);
    EXPECT_EQ(Set(3)->GetVertexCount(), 0u);
    EXPECT_EQ(Set(3)->GetIndexCount(), 0u);
    Frame(1.0f);
    constexpr float INF = std::numeric_limits<float>::infinity();
    for (u32 i = 0; i < 3; ++i) {
        // With no particle to widen it, the box keeps its starting values, where the minimum lies
        // above the maximum.
        EXPECT_EQ(m_fw->boxMin[i], INF);
        EXPECT_EQ(m_fw->boxMax[i], -INF);
    }
    for (u32 g = 0; g < FW_SPRITE_GROUPS; ++g) {
        EXPECT_EQ(Set(g)->GetVertexCount(), 0u) << g;
        // An empty group is locked too, to clear its old contents, so its locks have to be
        // released as well.
        EXPECT_FALSE(Set(g)->verticesLocked || Set(g)->indicesLocked) << g;
    }
}

// Straight up or down the view has no horizontal part: the sprites stay square to x.
TEST_F(FwShowTest, AVerticalViewTurnsTheSpritesByX) {
    const struct {
        Vec3 view;
        Vec3 right;
    } cases[] = {
        {{0, 0, -1}, {0.5f, 0, 0}},
        {{0, 0, 1}, {0.5f, 0, 0}},
        {{1, 0, 0}, {0, -0.5f, 0}},
        {{0, 1, 0}, {0.5f, 0, 0}},
    };
    for (const auto& c : cases) {
        Vec3 r, u;
        FwBillboardAxes(c.view, &r, &u);
        EXPECT_NEAR(r.x, c.right.x, RSQRT_ERROR);
        EXPECT_NEAR(r.y, c.right.y, RSQRT_ERROR);
        EXPECT_EQ(r.z, 0.0f);
        // Each axis has length one half, so multiplying by a particle's size gives the offset from
        // centre to edge.
        EXPECT_NEAR(Length(u), 0.5f, RSQRT_ERROR);
        EXPECT_NEAR(Vec3Dot(u, r), 0.0f, 1e-6f);
        EXPECT_TRUE(std::isfinite(u.x) && std::isfinite(u.y) && std::isfinite(u.z));
    }
    Quiet();
    FwAddParticle(m_fw, 0, Still(Vec3{0, 0, -500}), false);
    Frame(0.1f, Vec3{0, 0, -1});
    // Normalising the missing horizontal part would divide by zero and spread NaN into every
    // corner, so the drawn vertices are checked as well as the axes.
    for (u32 k = 0; k < 4; ++k)
        EXPECT_TRUE(std::isfinite(Vertices(0)[k].x) && std::isfinite(Vertices(0)[k].y));
}

TEST_F(FwShowTest, AFullGroupDropsLaterParticles) {
    Quiet();
    for (u32 i = 0; i < FW_GROUP_PARTICLE_LIMIT; ++i)
        ASSERT_NE(FwAddParticle(m_fw, 1, Still(Vec3{}), false), nullptr);
    EXPECT_EQ(FwAddParticle(m_fw, 1, Still(Vec3{}), true), nullptr);
    // A refused particle must not take the light, or the light would stay in use with no particle
    // to release it.
    EXPECT_EQ(m_fw->lightInUse, 0);
    EXPECT_EQ(m_fw->particles[1].Count(), FW_GROUP_PARTICLE_LIMIT);
    Frame(0.1f);
    const u16* idx = Set(1)->indices.Data();
    // The index pattern ends on corner 2 of the last quad. For two quads that is 4 * 1 + 2 = 6, as
    // in the quad test.
    EXPECT_EQ(idx[Set(1)->GetIndexCount() - 1], u16(4 * (FW_GROUP_PARTICLE_LIMIT - 1) + 2));
}

// A spark direction straight against the axis has no part across it; it takes one that is.
TEST(FwRing, SparkDirectionsLieAcrossTheAxis) {
    const float h = std::sqrt(0.5f);
    // The first two rows keep what is left of d once its part along the axis is removed: (h, 0, h)
    // against z leaves (h, 0, 0), which normalises to x. The others leave nothing, and the wanted
    // values then equal z cross the axis, normalised; for a vertical axis that vanishes too, and x
    // is wanted.
    const struct {
        const char* what;
        Vec3 d, axis, want;
    } cases[] = {
        {"across already", {1, 0, 0}, {0, 0, 1}, {1, 0, 0}},
        {"half along", {h, 0, h}, {0, 0, 1}, {1, 0, 0}},
        {"against a level axis", {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {"against a slanted axis", {0, -h, -h}, {0, h, h}, {-1, 0, 0}},
        {"against a vertical axis", {0, 0, 1}, {0, 0, -1}, {1, 0, 0}},
        {"along a vertical axis", {0, 0, -1}, {0, 0, -1}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        const Vec3 p = FwRingSparkDirection(c.d, c.axis);
        EXPECT_NEAR(p.x, c.want.x, RSQRT_ERROR) << c.what;
        EXPECT_NEAR(p.y, c.want.y, RSQRT_ERROR) << c.what;
        EXPECT_NEAR(p.z, c.want.z, RSQRT_ERROR) << c.what;
        EXPECT_NEAR(Vec3Dot(p, c.axis), 0.0f, 1e-3f) << c.what;
    }
}

TEST_F(FwShowTest, RingSparksStayFiniteForAnyDraw) {
    for (u32 seed = 0; seed < 300; ++seed) {
        RandomSeed(seed, seed * 7 + 1);
        Quiet();
        Launch<FwRingRocket>();
        for (const FwParticle& p : m_fw->particles[0])
            ASSERT_TRUE(std::isfinite(Vec3LengthSq(p.velocity))) << seed;
        FwDestroy(m_fw);
        m_fw = nullptr;
    }
}

}  // namespace
