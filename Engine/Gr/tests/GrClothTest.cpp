// Cloth: fixed-step timing, anchor jumps and drag, colliders, the drawn vertices and levels, and the
// refusal of cloth records the simulation cannot take.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/tests/GrTestDevice.h"

namespace {

GR_TEST_ENVIRONMENT();

// A record of one texture set: position, then (u, v).
struct Particle {
    // Passed to GrClothCreate as raw records, so the members must stay five packed floats in this
    // order.
    float x, y, z, u, v;
};

// A 2 x 2 square hanging from its top edge: 0, 1 pinned at z = 0, 2, 3 free below.
const std::vector<Particle> SQUARE = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 0, -1, 0, 1}, {1, 0, -1, 1, 1}};
// The triangles share the edge 1-2 and are wound alike, so their normals agree.
const std::vector<u16> SQUARE_TRIANGLES = {0, 2, 1, 1, 2, 3};

// The translation sits in elements 3, 7 and 11, the last of each row.
GrMatrixRecord Translated(float x, float y, float z) {
    GrMatrixRecord r;
    GrMatrixIdentity(&r);
    r.m[3] = x;
    r.m[7] = y;
    r.m[11] = z;
    return r;
}

class GrClothTest : public GrSceneFixture {
protected:
    void TearDown() override {
        // The switch is global. A test that fails while cloth is disabled would otherwise leave it
        // off for those that follow.
        GrClothSetEnabled(1);
        GrSceneFixture::TearDown();
    }

    // Builds a cloth whose first pinned particles are fixed, wraps it in a one-part model and puts
    // the anchor, the model's transform 0, at the identity. m_model and m_cloth then mean this
    // newest cloth, so after a second Make the helpers no longer reach the first.
    HGrCloth Make(const std::vector<Particle>& particles, const std::vector<u16>& triangles, u32 pinned,
                  u32 flags = 0) {
        HGrCloth h = GrClothCreate(1, u32(particles.size()), particles.data(), u32(triangles.size()), triangles.data(),
                                   pinned, nullptr, 1, nullptr, 0, nullptr, flags);
        EXPECT_NE(h, nullptr);
        Keep(h);
        m_model = Keep(GrModelCreate(1, &h));
        m_cloth = GrClothFromHandle(h);
        SetAnchor(Translated(0, 0, 0));
        return h;
    }
    void SetAnchor(const GrMatrixRecord& r) { GrModelSetTransform(m_model, 0, r); }
    // By default there are no iterations and no gravity, so a test sees plain integration unless
    // it asks for more.
    void Update(HGrCloth h, float dt, u32 iterations = 0, Vec3 g = {}, float inertia = 1.0f) {
        const float a[3] = {g.x, g.y, g.z};
        GrClothUpdate(h, iterations, dt, m_model, 0, a, inertia);
    }
    // A reference to the level in use, which the next update overwrites. Tests that compare across
    // an update must copy it first.
    const std::vector<Vec3>& Positions() const { return m_cloth->levels[m_cloth->currentLevel].positions; }
    const std::vector<Vec3>& Previous() const { return m_cloth->levels[m_cloth->currentLevel].previous; }
    // The drawn vertices, section 0 at the given matrix.
    std::vector<float> Fill(const GrMatrixRecord& section, std::vector<u16>* indices = nullptr) {
        // The stride is in bytes, hence the division by 4. One extra float and one extra index act
        // as guards, checked after the fill and removed before returning.
        std::vector<float> out(size_t{m_cloth->GetVertexCount()} * m_cloth->stride / 4 + 1, -7.0f);
        std::vector<u16> idx(m_cloth->GetIndexCount() + 1, 0xEEEE);
        u32 transformed = 0;
        m_cloth->OutputVertices(m_cloth->GetVertexCount(), out.data(), m_cloth->format, m_cloth->GetIndexCount(),
                                idx.data(), &section, nullptr, &transformed, 0);
        EXPECT_EQ(transformed, 1u);
        EXPECT_EQ(out.back(), -7.0f);  // nothing beyond the vertices
        EXPECT_EQ(idx.back(), 0xEEEE);
        idx.pop_back();
        if (indices) *indices = idx;
        out.pop_back();
        return out;
    }

    HGrModel m_model = nullptr;
    CGrCloth* m_cloth = nullptr;
};

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

bool Same(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
    // Compares bit patterns, not values within a tolerance, so it shows whether a step changed
    // anything at all. Even 0 and -0 would count as different.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Vec3)) == 0;
}

TEST_F(GrClothTest, FirstUpdateStepsEvenWithoutTimeAndPlacesTheRestThroughTheAnchor) {
    HGrCloth h = Make(SQUARE, SQUARE_TRIANGLES, 2);
    // The anchor moves before the first update, so the particles have to be placed by that update
    // and not at creation.
    SetAnchor(Translated(5, 6, 7));
    Update(h, 0.0f);
    for (u32 i = 0; i < 4; ++i) {
        ExpectNear(Positions()[i], Vec3{SQUARE[i].x + 5, SQUARE[i].y + 6, SQUARE[i].z + 7}, 0.0f, "placed");
        ExpectNear(Previous()[i], Positions()[i], 0.0f, "no velocity");
    }
    // The timer holds the time left until the next step, so just after a step without elapsed time
    // it is a whole step.
    EXPECT_EQ(m_cloth->timer, GR_CLOTH_STEP);
    // A later update without time does nothing, even under gravity.
    const std::vector<Vec3> before = Positions();
    Update(h, 0.0f, 0, {0, 0, -980});
    EXPECT_TRUE(Same(Positions(), before));
}

TEST_F(GrClothTest, AtMostOneStepPerUpdateAndTheTimerStopsAtZero) {
    HGrCloth h = Make(SQUARE, SQUARE_TRIANGLES, 2);
    Update(h, 0.1f, 0, {0, 0, -980});
    // 0.1 s is longer than a step, and the surplus is dropped instead of being queued as further
    // steps. The timer rests at 0, so even the tiny update below steps again.
    EXPECT_EQ(m_cloth->timer, 0.0f);
    std::vector<Vec3> before = Positions();
    Update(h, 0.0001f, 0, {0, 0, -980});
    EXPECT_FALSE(Same(Positions(), before));

    // 0.01 s per update from creation: steps at updates 1, 4, 7, 11, 14, 17, 21, ...
    HGrCloth h2 = Make(SQUARE, SQUARE_TRIANGLES, 2);
    std::vector<u32> steps;
    for (u32 update = 1; update <= 100; ++update) {
        before = Positions();
        // A step is 1/30 s. The first one leaves 0.0233 s, updates 2 and 3 bring that to 0.0033 s,
        // and update 4 steps and carries the shortfall over. Restarting at a whole step would step
        // on every fourth update, 25 times instead of 30.
        Update(h2, 0.01f, 0, {0, 0, -980});
        if (!Same(Positions(), before)) steps.push_back(update);
    }
    ASSERT_EQ(steps.size(), 30u);
    EXPECT_EQ(std::vector<u32>(steps.begin(), steps.begin() + 7), (std::vector<u32>{1, 4, 7, 11, 14, 17, 21}));
}

TEST_F(GrClothTest, LongAnchorMovesCarryTheClothShorterOnesDragIt) {
    struct Case {
        float move, inertia;
        bool carried;
        float lag;  // of a free particle, in the step after the move
    };
    // 30 units in one step is 900 units/s: 900 / c over h^2 behind the anchor.
    const Case cases[] = {{50, 1, true, 0}, {30, 1, false, 1.0f}, {30, 2, false, 0.5f}, {-30, 1, false, -1.0f}};
    for (const Case& c : cases) {
        HGrCloth h = Make(SQUARE, SQUARE_TRIANGLES, 2);
        Update(h, 0.0f);
        const std::vector<Vec3> before = Positions();
        SetAnchor(Translated(c.move, 0, 0));
        // 0.05 s is longer than a step, so this update is sure to step.
        Update(h, 0.05f, 0, {}, c.inertia);
        // Pinned particles are checked as well: without iterations nothing pulls them back to the
        // anchor, so they lag like the free ones. The drag is 900 * (1/30)^2 = 1 unit, and an
        // inertia of 2 halves it.
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_NEAR(Positions()[i].x, before[i].x + (c.carried ? c.move : 0.0f) - c.lag, 1e-3f)
                << c.move << " particle " << i;
            EXPECT_EQ(Positions()[i].z, before[i].z);
        }
        if (c.carried) {
            // Equal current and previous positions mean zero velocity; otherwise the jump itself
            // would fling the cloth in the next step.
            EXPECT_TRUE(Same(Positions(), Previous())) << "no velocity survives a jump";
        }
    }
}

TEST_F(GrClothTest, AnchorScaleScalesTheRestLengthsOfBothLevels) {
    HGrCloth h = Make(SQUARE, SQUARE_TRIANGLES, 2);
    const u16 pairs[] = {0, 2, 1, 3, 2, 3};
    const float rests[] = {1, 1, 1};
    GrClothSetConstraints(h, 0, 3, pairs, rests);
    // Level 1 keeps three particles, so the map has a single entry, for particle 3: full weight on
    // particle 0.
    const float w[] = {1, 0, 0};
    const u16 at[] = {0, 0, 0};
    GrClothSetReducedLevel(h, 3, 3, SQUARE_TRIANGLES.data(), w, at);
    const u16 pairs1[] = {0, 2, 1, 2};
    GrClothSetConstraints(h, 1, 2, pairs1, rests);
    // A refused constraint would make the loop at the end pass without checking level 1.
    ASSERT_EQ(m_cloth->levels[1].constraints.size(), 2u);
    Update(h, 0.0f);
    EXPECT_EQ(m_cloth->levels[0].constraints[2].rest, 1.0f);
    GrMatrixRecord twice = Translated(0, 0, 0);
    twice.m[0] = twice.m[5] = twice.m[10] = 2;
    // The scale on the diagonal comes with its flag, as the matrix code goes by the flags.
    twice.flags = GR_MATRIX_SCALE;
    SetAnchor(twice);
    Update(h, 0.05f);
    // The largest scale is itself an estimate.
    const float s = m_cloth->anchorScale;
    EXPECT_NEAR(s, 2.0f, 0.02f);
    // All rests were 1, so each must now equal the scale exactly. Level 1 is not the one being
    // simulated, yet it has to follow too, or a later switch would use lengths of the old size.
    for (const GrClothLevel& l : m_cloth->levels)
        for (const GrClothConstraint& k : l.constraints) EXPECT_EQ(k.rest, s);
}

TEST_F(GrClothTest, ConstraintsAreSortedAndRelaxTowardsTheirRestLength) {
    HGrCloth h = Make(SQUARE, SQUARE_TRIANGLES, 2);
    const u16 pairs[] = {2, 3, 1, 3, 0, 2, 1, 2};
    const float rests[] = {1, 1, 1, 1.4142135f};
    GrClothSetConstraints(h, 0, 4, pairs, rests);
    const std::vector<GrClothConstraint>& k = m_cloth->levels[0].constraints;
    ASSERT_EQ(k.size(), 4u);
    // Each pair is read as a two-digit number, so 2, 12, 13, 23 shows sorting by first and then by
    // second particle. Relaxation works in place, which makes this order part of the result.
    EXPECT_EQ(k[0].first * 10 + k[0].second, 2u);
    EXPECT_EQ(k[1].first * 10 + k[1].second, 12u);
    EXPECT_EQ(k[2].first * 10 + k[2].second, 13u);
    EXPECT_EQ(k[3].first * 10 + k[3].second, 23u);
}

TEST_F(GrClothTest, RelaxationUsesTheFirstOrderLengthInPlace) {
    // Three free particles in a row, 2 apart, rest lengths 1: (0, 1) is relaxed before (1, 2) and
    // the second sees the first's result.
    const std::vector<Particle> row = {{0, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {4, 0, 0, 0, 0}};
    // With nothing pinned, no gravity and no velocity in the first step, the single iteration is
    // the only thing that moves the row.
    HGrCloth h = Make(row, {0, 1, 2}, 0);
    const u16 pairs[] = {1, 2, 0, 1};
    const float rests[] = {1, 1};
    GrClothSetConstraints(h, 0, 2, pairs, rests);
    EXPECT_EQ(m_cloth->levels[0].constraints[0].first, 0u);
    Update(h, 0.0f, 1);
    // |d| = 2, r = 1: length (4 + 1) / 2 = 2.5, k = 2 / 5, each end moves 0.5 k (2.5 - 1) = 0.3 of d.
    EXPECT_NEAR(Positions()[0].x, 0.6f, 0.005f);
    // Then |d| = 2.6: c2 = 7.76, length 3.88, k = 2 / 7.76, f = 0.5 k 2.88 of d.
    const float f = 0.5f * (2.0f / 7.76f) * 2.88f;
    EXPECT_NEAR(Positions()[1].x, 1.4f + f * 2.6f, 0.01f);
    EXPECT_NEAR(Positions()[2].x, 4.0f - f * 2.6f, 0.01f);
}

TEST_F(GrClothTest, IterationsAboveTheRecordsRangeCountAs31) {
    // A long stretched chain: each iteration still moves it.
    std::vector<Particle> chain;
    std::vector<u16> pairs;
    std::vector<float> rests;
    for (u16 i = 0; i < 64; ++i) {
        // The gaps grow along the chain (3, 9, 15 and so on) against rest lengths of 1, so it is
        // far from settled even after 31 iterations.
        chain.push_back({3.0f * i * i, 0, 0, 0, 0});
        if (i) pairs.insert(pairs.end(), {u16(i - 1), i}), rests.push_back(1);
    }
    std::vector<Vec3> after[3];
    const u32 iterations[] = {30, 31, 1000};
    for (u32 k = 0; k < 3; ++k) {
        HGrCloth h = Make(chain, {0, 1, 2}, 0);
        GrClothSetConstraints(h, 0, u32(rests.size()), pairs.data(), rests.data());
        Update(h, 0.0f, iterations[k]);
        after[k] = Positions();
    }
    // This shows that one more iteration still changes the result. The equality below therefore
    // comes from the cap at 31, not from the chain having come to rest.
    EXPECT_FALSE(Same(after[0], after[1]));
    EXPECT_TRUE(Same(after[1], after[2]));
}

TEST_F(GrClothTest, ZeroIterationsLeavePinnedParticlesIntegratedButDrawnAnimated) {
    HGrCloth h = Make(SQUARE, SQUARE_TRIANGLES, 2);
    Update(h, 0.0f);
    Update(h, 0.05f, 0, {0, 0, -980});
    // Pinned particles are set back to their targets by the iterations, so with none they are
    // integrated like the others.
    EXPECT_LT(Positions()[0].z, 0.0f);  // fell with the rest
    const GrMatrixRecord section = Translated(0, 0, 0);
    const std::vector<float> v = Fill(section);
    // Pinned particle 1 drawn at its rest position through the section.
    EXPECT_EQ(v[8 + 0], 1.0f);
    EXPECT_EQ(v[8 + 2], 0.0f);
    // One iteration puts it back on its target.
    Update(h, 0.05f, 1, {0, 0, -980});
    EXPECT_EQ(Positions()[0].z, 0.0f);
}

TEST_F(GrClothTest, CollidersPushFreeParticlesOut) {
    // Free particles only (nothing pinned: the cloth hangs from section 0).
    const std::vector<Particle> points = {{1, 0, -1, 0, 0}, {1, 0, 1, 0, 0}, {1, 1, -3, 0, 0}, {0.5f, 0, 0.5f, 0, 0}};
    // First order: a point at distance e inside radius rho goes to e rho / ((rho^2 + e^2) / 2 rho).
    const auto out = [](float e, float rho) { return e * rho / ((rho * rho + e * e) / (2 * rho)); };
    struct Case {
        const char* what;
        u32 kind;
        Vec3 axis;
        float radius;
        Vec3 expected[4];
    };
    // For the sphere of radius 2 the point (1, 0, -1) lies at sqrt(2) and is scaled by 2 / 1.5, so
    // toSphere is 1.333. The third point, at sqrt(11), lies outside and stays where it is.
    const float r2 = std::sqrt(2.0f), toSphere = out(r2, 2) / r2, half = std::sqrt(0.5f);
    const Case cases[] = {
        // Behind the cylinder's start (z < 0) nothing moves.
        {"cylinder", GR_CLOTH_CYLINDER, {0, 0, 1}, 5, {{1, 0, -1}, {out(1, 5), 0, 1}, {1, 1, -3}, {out(0.5f, 5), 0, 0.5f}}},
        // Onto the plane along its normal (any length).
        {"plane", GR_CLOTH_PLANE, {0, 0, 2}, 0, {{1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {0.5f, 0, 0.5f}}},
        {"sphere", GR_CLOTH_SPHERE, {0, 0, 0}, 2,
         {{toSphere, 0, -toSphere}, {toSphere, 0, toSphere}, {1, 1, -3},
          {0.5f * out(half, 2) / half, 0, 0.5f * out(half, 2) / half}}},
    };
    for (const Case& c : cases) {
        HGrCloth h = Make(points, {0, 1, 2, 1, 2, 3}, 0);
        const float centre[3] = {0, 0, 0}, axis[3] = {c.axis.x, c.axis.y, c.axis.z};
        GrClothAddCollider(h, c.kind, 0, centre, axis, c.radius);
        Update(h, 0.0f, 1);
        // Axes and normals are made unit by the fast estimate.
        for (u32 i = 0; i < 4; ++i) ExpectNear(Positions()[i], c.expected[i], c.kind == GR_CLOTH_SPHERE ? 1e-4f : 0.03f, c.what);
    }
}

TEST_F(GrClothTest, DoubleSidedClothsDrawBackCopies) {
    HGrCloth h = Make(SQUARE, SQUARE_TRIANGLES, 2, GR_CLOTH_DOUBLE_SIDED);
    EXPECT_EQ(m_cloth->GetVertexCount(), 8u);
    EXPECT_EQ(m_cloth->GetIndexCount(), 12u);
    // Two steps, so that the drawn (previous) normals are made.
    Update(h, 0.0f);
    Update(h, 0.05f);
    std::vector<u16> idx;
    const std::vector<float> v = Fill(Translated(0, 0, 0), &idx);
    // The back triangles are the front ones with 4 added and their order reversed: 0, 2, 1 becomes
    // 5, 6, 4.
    EXPECT_EQ(idx, (std::vector<u16>{0, 2, 1, 1, 2, 3, 5, 6, 4, 7, 6, 5}));
    ASSERT_EQ(v.size(), 8u * 8);
    for (u32 i = 0; i < 4; ++i) {
        const float* front = &v[i * 8];
        const float* back = &v[(i + 4) * 8];
        // Fields 0 to 2 are the position and 6 and 7 the texture coordinates, which both sides
        // share. Only the normal in 3 to 5 is negated.
        for (u32 k : {0u, 1u, 2u, 6u, 7u}) EXPECT_EQ(back[k], front[k]) << i;
        for (u32 k : {3u, 4u, 5u}) EXPECT_EQ(back[k], -front[k]) << i;
        EXPECT_EQ(front[6], SQUARE[i].u);
        EXPECT_EQ(front[7], SQUARE[i].v);
    }
    // The square faces -y: (p2 - p0) x (p1 - p0) summed per particle.
    EXPECT_LT(v[4], 0.0f);
}

TEST_F(GrClothTest, FormatsFollowTheTextureSetCount) {
    // Each further texture set adds one bit, starting from 0x100.
    const u32 formats[] = {0x105, 0x305, 0x705, 0xF05};
    for (u32 a = 1; a <= 4; ++a) {
        // A record is a position and a pairs of texture coordinates, so its size grows with the
        // number of sets. The drawn vertex has a normal too: 24 bytes plus 8 per set.
        std::vector<float> records(3 * (3 + 2 * a), 0.5f);
        const u16 tri[] = {0, 1, 2};
        HGrCloth h = Keep(GrClothCreate(a, 3, records.data(), 3, tri, 0, nullptr, 1, nullptr, 0, nullptr, 0));
        CGrCloth* c = GrClothFromHandle(h);
        EXPECT_EQ(c->format, formats[a - 1]);
        EXPECT_EQ(c->stride, 24 + 8 * a);
        EXPECT_EQ(c->GetVertexFormat(), formats[a - 1]);
    }
}

TEST_F(GrClothTest, BackToTheFullLevelRebuildsParticlesFromTheMap) {
    // Level 1 keeps particles 0-2; particle 3 comes back halfway between 2 and 1.
    HGrCloth h = Make(SQUARE, SQUARE_TRIANGLES, 2);
    // One triple, for the only particle level 1 leaves out: 0 of particle 0 and half each of
    // particles 1 and 2.
    const float w[] = {0, 0.5f, 0.5f};
    const u16 at[] = {0, 1, 2};
    const u16 reduced[] = {0, 2, 1};
    GrClothSetReducedLevel(h, 3, 3, reduced, w, at);
    Update(h, 0.0f);
    GrClothSetLod(h, 5);  // the highest level there is
    EXPECT_EQ(m_cloth->currentLevel, 1u);
    EXPECT_EQ(m_cloth->GetVertexCount(), 3u);
    EXPECT_EQ(m_cloth->GetIndexCount(), 3u);
    // A change of level sets the timer to 0, so the next update steps however little time it
    // brings.
    EXPECT_EQ(m_cloth->timer, 0.0f);
    Update(h, 0.0001f, 0, {0, 0, -980});
    Update(h, 0.0001f, 0, {0, 0, -980});
    // A copy is needed, because the switch back changes which level Positions() reads.
    const std::vector<Vec3> reducedPositions = Positions();
    GrClothSetLod(h, 0);
    EXPECT_EQ(m_cloth->GetVertexCount(), 4u);
    EXPECT_EQ(m_cloth->timer, 0.0f);
    const Vec3 expected{0.5f * reducedPositions[1].x + 0.5f * reducedPositions[2].x,
                        0.5f * reducedPositions[1].y + 0.5f * reducedPositions[2].y,
                        0.5f * reducedPositions[1].z + 0.5f * reducedPositions[2].z};
    ExpectNear(Positions()[3], expected, 1e-6f, "rebuilt");
    // The rebuilt particle gets the same previous position and therefore starts without velocity.
    ExpectNear(Previous()[3], expected, 1e-6f, "at rest");
    const std::vector<Vec3> before = Positions();
    // The timer was 0 again after the switch, so 0.0001 s is enough for a step on the full level.
    Update(h, 0.0001f, 0, {0, 0, -980});
    EXPECT_FALSE(Same(Positions(), before));
}

TEST_F(GrClothTest, DisabledClothNeitherStepsNorDraws) {
    HGrCloth h = Make(SQUARE, SQUARE_TRIANGLES, 2);
    Update(h, 0.0f);
    GrClothSetEnabled(0);
    // Reporting no vertices and no indices is how a disabled cloth stays out of the drawing; its
    // particles are kept, as the checks below show.
    EXPECT_EQ(m_cloth->GetVertexCount(), 0u);
    EXPECT_EQ(m_cloth->GetIndexCount(), 0u);
    const std::vector<Vec3> before = Positions();
    // A full second would bring a step if the cloth were enabled, so unchanged positions show that
    // updates are ignored.
    Update(h, 1.0f, 0, {0, 0, -980});
    EXPECT_TRUE(Same(Positions(), before));
    GrClothSetEnabled(1);
    EXPECT_EQ(m_cloth->GetVertexCount(), 4u);
    Update(h, 1.0f, 0, {0, 0, -980});
    EXPECT_FALSE(Same(Positions(), before));
}

TEST_F(GrClothTest, JustAfterAStepTheFillDrawsThePreviousState) {
    HGrCloth h = Make(SQUARE, SQUARE_TRIANGLES, 2);
    Update(h, 0.0f);
    // A whole step's time: the timer reaches 0, steps and is h again.
    Update(h, GR_CLOTH_STEP, 0, {0, 0, -980});
    ASSERT_EQ(m_cloth->timer, GR_CLOTH_STEP);
    const std::vector<Vec3> previous = Previous();
    std::vector<float> v = Fill(Translated(0, 0, 0));
    // The fill blends from the previous to the current state by the share of the step gone by,
    // which is 0 here, so the match is exact. A free particle is read, as pinned ones are drawn
    // from their animated place.
    EXPECT_EQ(v[2 * 8 + 2], previous[2].z);  // u = 0
    // Halfway to the next step the fill is halfway between the two states.
    Update(h, GR_CLOTH_STEP / 2, 0, {0, 0, -980});
    v = Fill(Translated(0, 0, 0));
    EXPECT_NEAR(v[2 * 8 + 2], (previous[2].z + Positions()[2].z) / 2, 1e-5f);
}

TEST_F(GrClothTest, BoundIsInTheAnchorFrameEvenWhenRotated) {
    HGrCloth h = Make(SQUARE, SQUARE_TRIANGLES, 2);
    GrMatrixRecord turn = Translated(10, 0, 0);
    // A quarter turn about z: the square's x axis runs along world y. An extent made by turning
    // only the two extreme corners back could come out negative.
    turn.m[0] = 0, turn.m[1] = -1, turn.m[4] = 1, turn.m[5] = 0;
    turn.flags = GR_MATRIX_ROTATION;
    SetAnchor(turn);
    // Set before the update, so that the cloth can pick up the model's id there and return it from
    // Query.
    GrModelSetDebugId(m_model, 77);
    Update(h, 0.0f);
    const GrBound& b = m_cloth->bound;
    EXPECT_GE(b.hx, 0.0f);
    EXPECT_GE(b.hy, 0.0f);
    EXPECT_GE(b.hz, 0.0f);
    // In the anchor's frame the square is where its records put it: x 0..1, z -1..0.
    EXPECT_NEAR(b.x, 0.5f, 1e-5f);
    EXPECT_NEAR(b.hx, 0.5f, 1e-5f);
    EXPECT_NEAR(b.z, -0.5f, 1e-5f);
    EXPECT_EQ(m_cloth->Query(), 77u);
}

TEST(GrClothNormalTest, UnitEstimateWithinOnePercent) {
    float worst = 0;
    for (float q = 1e-6f; q <= 1e6f; q *= 1.01f) {
        // The function takes a squared length and returns the factor that makes the vector unit,
        // so factor times root should be close to 1. The 1 percent steps cover twelve orders of
        // magnitude.
        const float length = GrClothUnitScale(q) * std::sqrt(q);
        worst = std::max(worst, std::fabs(length - 1.0f));
    }
    EXPECT_LT(worst, 0.01f);
    // A more exact root would fail here. That is deliberate, since other tolerances and results in
    // these tests assume the estimate.
    EXPECT_GT(worst, 0.001f);  // an estimate, not a root
}

TEST_F(GrClothTest, RecordsItCannotTakeAreRefused) {
    const std::vector<Particle>& p = SQUARE;
    // The cloth is created with 2 transforms, so index 3 is out of range. Only the second entry is
    // wrong, so every pinned particle has to be checked.
    const u32 badTransform[] = {0, 3};
    const u16 beyond[] = {0, 1, 4};
    struct Case {
        const char* what;
        u32 a, n, indexCount;
        const u16* indices;
        u32 pinned;
        const u32* transforms;
        u32 flags;
    };
    const Case cases[] = {
        {"no texture set", 0, 4, 6, SQUARE_TRIANGLES.data(), 2, nullptr, 0},
        {"five texture sets", 5, 4, 6, SQUARE_TRIANGLES.data(), 2, nullptr, 0},
        {"pinned above the count", 1, 4, 6, SQUARE_TRIANGLES.data(), 5, nullptr, 0},
        {"index beyond the particles", 1, 4, 3, beyond, 2, nullptr, 0},
        {"index count not whole triangles", 1, 4, 5, SQUARE_TRIANGLES.data(), 2, nullptr, 0},
        {"transform beyond the sections", 1, 4, 6, SQUARE_TRIANGLES.data(), 2, badTransform, 0},
        {"double-sided beyond 16 bits", 1, 40000, 6, SQUARE_TRIANGLES.data(), 2, nullptr, GR_CLOTH_DOUBLE_SIDED},
        {"more particles than 16-bit indices reach", 1, 65537, 6, SQUARE_TRIANGLES.data(), 2, nullptr, 0},
    };
    // Large enough for the biggest count in the table, 65537 particles of 5 floats, so a cloth
    // taken by mistake would still read valid memory.
    std::vector<float> many(65537 * 5, 0.0f);
    for (const Case& c : cases) {
        // A fresh capture for each case, so that a line logged by an earlier refusal cannot
        // satisfy this one.
        LogCapture log;
        const void* records = c.n > 4 ? static_cast<const void*>(many.data()) : static_cast<const void*>(p.data());
        EXPECT_EQ(GrClothCreate(c.a, c.n, records, c.indexCount, c.indices, c.pinned, c.transforms, 2, nullptr, 0,
                                nullptr, c.flags),
                  nullptr)
            << c.what;
        EXPECT_NE(log.All().find(u"GrClothCreate: cloth refused"), std::u16string::npos) << c.what;
    }

    HGrCloth h = Make(SQUARE, SQUARE_TRIANGLES, 2);
    const u16 pairs[] = {0, 4};
    const float rest[] = {1};
    const float w[] = {1, 0, 0, 1, 0, 0};
    const u16 at[] = {0, 0, 0, 0, 0, 0};
    const u16 mapBeyond[] = {0, 0, 2, 0, 0, 0};
    const float weights[] = {0.5f};
    const float v3[3] = {0, 0, 0};
    struct Setter {
        const char* what;
        // A plain function pointer, which only lambdas without captures convert to. What they need
        // therefore comes in through the Args pointer.
        void (*call)(HGrCloth, const void*);
        const void* arg;
        const char16_t* line;
    };
    struct Args {
        const u16* pairs;
        const float* rest;
        const float* w;
        const u16* at;
        const u16* mapBeyond;
        const float* weights;
        const float* v3;
    } args{pairs, rest, w, at, mapBeyond, weights, v3};
    const Setter setters[] = {
        {"constraint beyond level 0", [](HGrCloth c, const void* a) {
             // Pair (0, 4) names a fifth particle, while level 0 has indices 0 to 3.
             GrClothSetConstraints(c, 0, 1, static_cast<const Args*>(a)->pairs, static_cast<const Args*>(a)->rest);
         }, &args, u"GrClothSetConstraints"},
        {"constraints of a missing level", [](HGrCloth c, const void* a) {
             // The cloth has only level 0 so far, so level 1 is refused even with no constraints
             // to set.
             GrClothSetConstraints(c, 1, 0, static_cast<const Args*>(a)->pairs, static_cast<const Args*>(a)->rest);
         }, &args, u"GrClothSetConstraints"},
        {"reduced level below the pinned", [](HGrCloth c, const void* a) {
             const Args* x = static_cast<const Args*>(a);
             // Two particles are pinned, so a level that keeps only one would lose a pinned one.
             GrClothSetReducedLevel(c, 1, 0, nullptr, x->w, x->at);
         }, &args, u"GrClothSetReducedLevel"},
        {"reduced level above n", [](HGrCloth c, const void*) { GrClothSetReducedLevel(c, 5, 0, nullptr, nullptr, nullptr); },
         &args, u"GrClothSetReducedLevel"},
        {"map index beyond k", [](HGrCloth c, const void* a) {
             const Args* x = static_cast<const Args*>(a);
             // With 2 particles kept, the map may name 0 and 1 only; its third entry names 2.
             GrClothSetReducedLevel(c, 2, 0, nullptr, x->w, x->mapBeyond);
         }, &args, u"GrClothSetReducedLevel"},
        {"collider kind 3", [](HGrCloth c, const void* a) {
             const Args* x = static_cast<const Args*>(a);
             GrClothAddCollider(c, 3, 0, x->v3, x->v3, 1.0f);
         }, &args, u"GrClothAddCollider"},
        {"one weight for two free", [](HGrCloth c, const void* a) {
             // Weights are given for free particles, and of the four two are pinned, so exactly
             // two are expected.
             GrClothSetWeights(c, 1, static_cast<const Args*>(a)->weights);
         }, &args, u"GrClothSetWeights"},
        {"weights without a transform per particle", [](HGrCloth c, const void* a) {
             const float two[] = {0.5f, 0.5f};
             (void)a;
             // The count is right here, but Make creates the cloth without a transform per
             // particle, so there is no skinned place to blend towards.
             GrClothSetWeights(c, 2, two);
         }, &args, u"GrClothSetWeights"},
    };
    for (const Setter& s : setters) {
        LogCapture log;
        s.call(h, s.arg);
        EXPECT_NE(log.All().find(s.line), std::u16string::npos) << s.what;
    }
    // Refused calls must leave the cloth as it was, with no half-applied data and no flag set.
    EXPECT_TRUE(m_cloth->levels[0].constraints.empty());
    EXPECT_EQ(m_cloth->levelCount, 1u);
    EXPECT_TRUE(m_cloth->colliders.empty());
    EXPECT_TRUE(m_cloth->weights.empty());
    EXPECT_EQ(m_cloth->flags & GR_CLOTH_SKINNED, 0u);

    // A collider on a transform the model lacks is skipped with one line.
    GrClothAddCollider(h, GR_CLOTH_SPHERE, 40, v3, v3, 100.0f);
    LogCapture log;
    Update(h, 0.0f, 1);
    // This is a second step with the same missing transform; it must not log the line again, or a
    // running game would repeat it with each step.
    Update(h, 0.05f, 1);
    const std::u16string all = log.All();
    const size_t first = all.find(u"collider follows missing transform 40");
    EXPECT_NE(first, std::u16string::npos);
    EXPECT_EQ(all.find(u"collider follows missing transform 40", first + 1), std::u16string::npos);
}

TEST_F(GrClothTest, SkinnedParticlesBlendTowardsTheSkinnedMesh) {
    const u32 transforms[] = {0, 0, 0, 0};
    // Created directly, since Make passes neither the transforms nor the section count that
    // skinning is tested with here.
    HGrCloth h = Keep(GrClothCreate(1, 4, SQUARE.data(), 6, SQUARE_TRIANGLES.data(), 2, transforms, 1, nullptr, 0,
                                    nullptr, GR_CLOTH_SKINNED));
    m_model = Keep(GrModelCreate(1, &h));
    m_cloth = GrClothFromHandle(h);
    SetAnchor(Translated(0, 0, 0));
    // One weight for each free particle, so the first belongs to particle 2 and the second to
    // particle 3.
    const float weights[] = {1.0f, 0.0f};
    GrClothSetWeights(h, 2, weights);
    Update(h, 0.0f);
    Update(h, 0.05f, 0, {0, 0, -980});
    Update(h, 0.05f, 0, {0, 0, -980});
    const std::vector<float> v = Fill(Translated(0, 0, 0));
    // Both free particles are simulated and fall; the weight acts when the vertices are filled,
    // where 1 gives the skinned place and 0 the simulated one.
    EXPECT_FLOAT_EQ(v[2 * 8 + 2], SQUARE[2].z);  // weight 1: the skinned place
    EXPECT_LT(v[3 * 8 + 2], SQUARE[3].z);  // weight 0: pure cloth, fallen
}

}  // namespace
