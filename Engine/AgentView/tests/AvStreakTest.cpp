// Weapon streaks: the kind table, refusals, emission counts, the subdivided sweep, fading, slot
// reuse and the two owners of a streak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/AgentView/tests/AvCharViewFixture.h"
#include "Engine/Gr/GrDynGeometry.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"
#include "Text/ConstWorld.h"

namespace {
constexpr float INF = std::numeric_limits<float>::infinity();
}  // namespace

class AvStreak : public MdlAnimFixture {
protected:
    void TearDown() override {
        AvStreakShutdown();
        MdlAnimFixture::TearDown();
    }
    // A weapon whose two streak points stand at a and b.
    HModel Weapon(const float* a, const float* b) {
        HModel m = Make({}, {{AV_STREAK_LINK_ID}, {AV_STREAK_LINK_ID}});
        Inst(m)->flags |= MODEL_FLAG_POSED;
        Move(m, a, b);
        return m;
    }
    static void Move(HModel m, const float* a, const float* b) {
        CModelInstance* inst = Inst(m);
        std::copy_n(a, 3, inst->linkLocations[0].position);
        std::copy_n(b, 3, inst->linkLocations[1].position);
    }
    static CGrDynaset* Set(HandleRecord* vertices) { return GrDynasetFromHandle(vertices); }
    static const AvStreakVertex* Vertices(HandleRecord* vertices) {
        return reinterpret_cast<const AvStreakVertex*>(Set(vertices)->bytes.Data());
    }
    static u32 Slots(HandleRecord* vertices) {
        return Set(vertices)->vertexCount / AV_STREAK_SEGMENT_VERTICES;
    }
    bool Update(float dt) {
        Array<HGrModel> list{8};
        return AvStreakUpdateAll(&list, dt);
    }
    const float m_base[3] = {0, 0, 0};
    const float m_tip[3] = {0, 0, 10};
};

TEST(AvStreakKinds, TableRowsAndHueTurns) {
    const ConstStreak* two = ConstStreakGet(2);
    EXPECT_EQ(two->segmentLimit, 128u);
    EXPECT_FLOAT_EQ(two->lifetime, 0.1f);
    EXPECT_EQ(two->textureFileId, 0u);
    EXPECT_EQ(two->saturation, -100);
    EXPECT_EQ(two->value, 100);
    EXPECT_EQ(two->alpha, 64u);
    const ConstStreak* nine = ConstStreakGet(9);
    EXPECT_EQ(nine->textureFileId, 9192u);
    EXPECT_EQ(nine->hue, -120);
    EXPECT_EQ(nine->alpha, 200u);
    EXPECT_EQ(ConstStreakGet(0)->segmentLimit, 0u);
    struct Case {
        i8 hue;
        float units;
    };
    // A negative hue counts from the top of the 100-unit turn.
    const Case cases[] = {{0, 0}, {19, 19}, {91, 91}, {-2, 98}, {-120, -20}, {-100, 0}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(AvStreakHueTurn(c.hue), c.units * 0.06283186f) << int(c.hue);
}

TEST_F(AvStreak, RefusalsMakeNothing) {
    HModel weapon = Weapon(m_base, m_tip);
    HModel bare = Make();
    HModel none = nullptr;
    const float lost[3] = {INF, 0, 0};
    HModel lostTip = Weapon(m_base, lost);
    struct Case {
        u32 kind;
        HModel* model;
        float duration;
        bool logged;
    };
    const Case cases[] = {
        {12, &weapon, 0.5f, true},
        {200, &weapon, 0.5f, true},
        {3, &weapon, 60.0f, true},
        {3, &weapon, INF, true},
        {3, &weapon, 0.0f, false},
        {3, &weapon, -1.0f, false},
        {3, &weapon, std::nanf(""), false},
        {0, &weapon, 0.5f, false},
        {3, &none, 0.5f, false},
        {3, &bare, 0.5f, false},
        {3, &lostTip, 0.5f, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(AvStreakCreate(c.kind, *c.model, c.duration, 0), nullptr) << c.kind << " " << c.duration;
        EXPECT_EQ(!log.All().empty(), c.logged) << c.kind << " " << c.duration;
    }
    EXPECT_EQ(AvStreakListCount(), 0u);
    EXPECT_FALSE(Update(0.1f));
}

// The points are in world space: the render model's one transform is the identity (a model whose
// transform was never set draws nothing).
TEST_F(AvStreak, TheRenderModelDrawsInWorldSpace) {
    HModel weapon = Weapon(m_base, m_tip);
    AvStreakCreate(3, weapon, 0.5f, AV_STREAK_LIST_ONLY);
    Array<HGrModel> list{2};
    ASSERT_TRUE(AvStreakUpdateAll(&list, 0.1f));
    const auto& slots = GrModelFromHandle(list[0])->combiner.slots;
    ASSERT_GE(slots.Count(), 1u);
    GrMatrixRecord identity;
    GrMatrixIdentity(&identity);
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(slots[0].m[i], identity.m[i]) << i;
}

TEST_F(AvStreak, EmitsAtLimitOverDurationAndStopsAtTheLimit) {
    // Kind 10 fades over 0.5 s: nothing frees a slot before emission ends.
    HStreak s = AvStreakCreate(10, Weapon(m_base, m_tip), 0.5f, 0);
    ASSERT_NE(s, nullptr);
    HandleRecord* set = AvStreakVertexSet(s);
    EXPECT_TRUE(Update(0.1f));
    EXPECT_EQ(Slots(set), 25u);  // 256 a second
    for (int i = 0; i < 4; ++i) Update(0.1f);
    EXPECT_EQ(Slots(set), 128u);
    EXPECT_TRUE(Update(0.1f));
    EXPECT_EQ(Slots(set), 128u);
    HandleClose(s);
}

TEST_F(AvStreak, OwedSegmentsFollowTheCurveAndEndOnTheCurrentPoints) {
    HModel weapon = Weapon(m_base, m_tip);
    // 128 over 3.2 s: a 0.1 s frame owes four segments.
    HStreak s = AvStreakCreate(3, weapon, 3.2f, 0);
    ASSERT_NE(s, nullptr);
    const float c1[3] = {10, 0, 0}, c2[3] = {10, 0, 10};
    Move(weapon, c1, c2);
    Update(0.1f);
    HandleRecord* set = AvStreakVertexSet(s);
    ASSERT_EQ(Slots(set), 4u);
    const AvStreakVertex* v = Vertices(set);
    float previousX = 0;
    for (u32 i = 0; i < 4; ++i) {
        const float t = 0.25f * float(i + 1);
        const float w = 0.75f * t * t - 0.25f * t * t * t;
        const AvStreakVertex* q = v + 6 * i;
        EXPECT_FLOAT_EQ(q[2].position[0], (0.5f * t + w) * 10) << t;
        EXPECT_FLOAT_EQ(q[5].position[0], (0.5f * t + w) * 10) << t;
        EXPECT_FLOAT_EQ(q[5].position[2], 10) << t;
        EXPECT_FLOAT_EQ(q[0].position[0], previousX) << t;  // joins the segment before
        EXPECT_FLOAT_EQ(q[1].position[0], previousX) << t;
        previousX = q[2].position[0];
        EXPECT_FLOAT_EQ(q[0].u, 0.1f * float(i));
        EXPECT_FLOAT_EQ(q[2].u, 0.1f * float(i) + 0.1f);
        EXPECT_EQ(q[1].v, 1.0f);
        EXPECT_EQ(q[5].v, 0.0f);
        EXPECT_EQ(q[2].colour[3], 128u);
        EXPECT_EQ(q[2].colour[0], 255u);
        EXPECT_EQ(0, std::memcmp(&q[3], &q[0], sizeof(AvStreakVertex)));
        EXPECT_EQ(0, std::memcmp(&q[4], &q[2], sizeof(AvStreakVertex)));
    }
    EXPECT_EQ(v[18 + 2].position[0], 10.0f);  // exactly the current points
    EXPECT_EQ(v[18 + 5].position[2], 10.0f);
    HandleClose(s);
}

TEST_F(AvStreak, TheCurveLeavesThePreviousPointAlongTheSweepBeforeIt) {
    HModel weapon = Weapon(m_base, m_tip);
    HStreak s = AvStreakCreate(3, weapon, 3.2f, 0);  // four segments a 0.1 s frame
    const float a1[3] = {10, 0, 0}, a2[3] = {10, 0, 10};
    Move(weapon, a1, a2);
    Update(0.1f);
    const float b1[3] = {10, 20, 0}, b2[3] = {10, 20, 10};
    Move(weapon, b1, b2);
    Update(0.1f);  // kind 3 fades 128 over 0.3 s: 43 a frame
    HandleRecord* set = AvStreakVertexSet(s);
    ASSERT_EQ(Slots(set), 8u);
    const AvStreakVertex* q = Vertices(set) + 6 * 5;  // t = 0.5 of the second sweep
    const float w = 0.75f * 0.25f - 0.25f * 0.125f;
    EXPECT_FLOAT_EQ(q[2].position[0], (0.25f + w) * 10 + (1 - 2 * w) * 10 + (w - 0.25f) * 0);
    EXPECT_FLOAT_EQ(q[2].position[1], (0.25f + w) * 20);
    // Alphas climb from the faded end of the segment before (85) back to the streak's 128.
    const AvStreakVertex* first = Vertices(set) + 6 * 4;
    EXPECT_EQ(first[0].colour[3], 85u);
    EXPECT_EQ(first[2].colour[3], 96u);  // 0.25 x 43 + 85, rounded
    EXPECT_EQ(Vertices(set)[6 * 7 + 2].colour[3], 128u);
    HandleClose(s);
}

TEST_F(AvStreak, SegmentsFadeAtTheKindsRateAndDeadSlotsAreReusedFirst) {
    // Kind 2: 64 alpha over 0.1 s; 256 segments a second over 0.5 s.
    HStreak s = AvStreakCreate(2, Weapon(m_base, m_tip), 0.5f, 0);
    HandleRecord* set = AvStreakVertexSet(s);
    Update(0.05f);
    ASSERT_EQ(Slots(set), 12u);
    EXPECT_EQ(Vertices(set)[2].colour[3], 64u);
    Update(0.05f);
    ASSERT_EQ(Slots(set), 25u);
    EXPECT_EQ(Vertices(set)[2].colour[3], 32u);
    EXPECT_EQ(Vertices(set)[3].colour[3], Vertices(set)[0].colour[3]);
    Update(0.05f);  // the first twelve died: thirteen owed, one more slot
    EXPECT_EQ(Slots(set), 26u);
    // The last free slot goes first, so slot 0 holds the last of the reused ones.
    EXPECT_EQ(Vertices(set)[6 * 11 + 2].u, 0.1f * 25 + 0.1f);
    HandleClose(s);
}

TEST_F(AvStreak, AWeaponLosingItsPointsEndsTheStreak) {
    struct Case {
        bool tipAtInfinity;
        bool logged;
    };
    const Case cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        HModel weapon = Weapon(m_base, m_tip);
        HStreak s = AvStreakCreate(3, weapon, 0.5f, 0);
        Update(0.1f);
        ASSERT_EQ(AvStreakListCount(), 1u);
        const float lost[3] = {INF, 0, 0};
        if (c.tipAtInfinity)
            Move(weapon, m_base, lost);
        else
            Inst(weapon)->flags &= ~MODEL_FLAG_CONTENT;  // no link locations any more
        LogCapture log;
        EXPECT_FALSE(Update(0.1f));
        EXPECT_EQ(AvStreakListCount(), 0u) << c.tipAtInfinity;
        EXPECT_EQ(!log.All().empty(), c.logged);
        EXPECT_NE(AvStreakVertexSet(s), nullptr);  // the handle still holds it
        HandleClose(s);
    }
}

TEST_F(AvStreak, TheListAndTheHandleEachHoldTheStreak) {
    const u32 live = HandleGetPoolStats().live;
    AvStreakCreate(1, Weapon(m_base, m_tip), 0.05f, AV_STREAK_LIST_ONLY);
    EXPECT_EQ(AvStreakListCount(), 1u);
    HStreak held = AvStreakCreate(1, Weapon(m_base, m_tip), 0.05f, 0);
    ASSERT_NE(held, nullptr);
    Array<HGrModel> list{8};
    EXPECT_TRUE(AvStreakUpdateAll(&list, 0.05f));
    EXPECT_EQ(list.Count(), 2u);
    // Emission is over and kind 1 fades 320 a second: both die, the held one stays readable.
    Update(0.2f);
    EXPECT_EQ(AvStreakListCount(), 0u);
    EXPECT_NE(AvStreakVertexSet(held), nullptr);
    HandleClose(held);
    // Only the two weapons of the fixture remain beyond the count before.
    EXPECT_EQ(HandleGetPoolStats().live, live + 2);
}

// The attack timing's streak goes on the character's own model when it holds no weapon model.
class AvStreakStartOnView : public AvCharViewFixture {
protected:
    void TearDown() override {
        AvStreakShutdown();
        AvCharViewFixture::TearDown();
        if (m_model) HandleClose(m_model);
        ModelSetKeepData(0);
        ModelRecordReleaseAll();
    }
    HModel StreakModel() {
        ModelSetKeepData(1);
        CModelAnim* anim = ModelAnimCreate(u"body");
        anim->linkLocationCount = 2;
        anim->linkLocations.resize(2 * MDL_LINK_LOCATION_BYTES);
        for (u32 i = 0; i < 2; ++i)
            LeWrite32(anim->linkLocations.data() + i * MDL_LINK_LOCATION_BYTES, AV_STREAK_LINK_ID);
        auto* inst = new CModelInstance;
        const float origin[3] = {0, 0, 0};
        ModelInstanceConstruct(inst, anim, ModelDataCreate(u"body"), 0, origin);
        inst->flags |= MODEL_FLAG_CONTENT | MODEL_FLAG_POSED;
        // Posed points start at +infinity: the whole point is set.
        for (u32 i = 0; i < 2; ++i) {
            const float at[3] = {0, 0, float(i) * 40};
            std::copy_n(at, 3, inst->linkLocations[i].position);
        }
        m_model = HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
        return m_model;
    }
    HModel m_model = nullptr;
};

TEST_F(AvStreakStartOnView, StartsOnlyForAViewWithStreakPoints) {
    CCharAgentView* v = AddChar(1, 100, 100);
    AvStreakStart(2, 3, 0.5f);  // no view
    AvStreakStart(1, 3, 0.5f);  // a view without a model
    EXPECT_EQ(AvStreakListCount(), 0u);
    v->SetModel(StreakModel());
    AvStreakStart(1, 0, 0.5f);  // kind 0: no streak
    AvStreakStart(1, 3, 0.5f);
    EXPECT_EQ(AvStreakListCount(), 1u);
}
