// Character animation: the movement choice, sequence speeds and their limit, the stalled-frame
// step, knockdown times, fidgets, named and custom animations and the end of each action.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharPlay.h"
#include "Engine/AgentView/tests/AvAgentLineFiles.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/tests/support/MdlAnimFixture.h"
#include "bench/FrameBenchScope.h"

namespace {
constexpr float PI = 3.14159265f;
void Unit(float angle, float* out2) {
    out2[0] = std::cos(angle);
    out2[1] = std::sin(angle);
}
}  // namespace

TEST(AvCharPlayRules, DirectionIndexAroundTheFacing) {
    struct Case {
        float degrees;
        u32 index;
    };
    // Facing along +x; positive angles turn towards +y, the side with s >= 0.
    const Case cases[] = {{0, 0},    {20, 0},  {30, 7},   {-30, 1}, {90, 6},  {-90, 2}, {150, 5},
                          {-150, 3}, {180, 4}, {-170, 4}, {67, 7},  {-67, 1}, {113, 5}, {-113, 3}};
    const float f[2] = {1, 0};
    for (const Case& c : cases) {
        float u[2];
        Unit(c.degrees * PI / 180, u);
        EXPECT_EQ(AvCharDirectionIndex(u, f), c.index) << c.degrees;
    }
}

TEST(AvCharPlayRules, MovementTablesBySpeedStanceAndState) {
    struct Case {
        bool low, player, combat;
        float speed;
        AvMoveTable table;
    };
    const Case cases[] = {
        {true, true, true, 400, AV_MOVE_LOW},          {false, true, false, 315, AV_MOVE_FAST},
        {false, false, false, 315, AV_MOVE_RUN},       {false, true, false, 314.9f, AV_MOVE_RUN},
        {false, false, true, 150, AV_MOVE_RUN_COMBAT}, {false, true, true, 400, AV_MOVE_FAST},
        {false, false, false, 149.9f, AV_MOVE_WALK},   {false, false, true, 10, AV_MOVE_WALK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvCharMoveTable(c.low, c.player, c.combat, c.speed * c.speed), c.table) << c.speed;
}

// Speed 200 at 30 degrees to the facing: one side runs with 28, the other with 27; 23 and 22 in
// combat stance.
TEST(AvCharPlayRules, RunningAtThirtyDegrees) {
    const float facing[2] = {std::cos(1.0f), std::sin(1.0f)};
    float left[2], right[2];
    Unit(1.0f + 30 * PI / 180, left);
    Unit(1.0f - 30 * PI / 180, right);
    const u32 l = AvCharDirectionIndex(left, facing), r = AvCharDirectionIndex(right, facing);
    const AvMoveTable run = AvCharMoveTable(false, true, false, 200 * 200);
    const AvMoveTable combat = AvCharMoveTable(false, true, true, 200 * 200);
    EXPECT_EQ(AV_MOVE_ACTIONS[run][l], 27);
    EXPECT_EQ(AV_MOVE_ACTIONS[run][r], 28);
    EXPECT_EQ(AV_MOVE_ACTIONS[combat][l], 22);
    EXPECT_EQ(AV_MOVE_ACTIONS[combat][r], 23);
}

TEST(AvCharPlayRules, SequenceSpeedAndItsLimit) {
    struct Case {
        float duration, length;
        bool kept;
        float speed;
    };
    const Case cases[] = {
        {3, 0.05f, false, 1},    // would be 60
        {25, 0.5f, true, 50},    // the limit itself
        {2, 4, true, 0.5f},      // slower
        {2, INFINITY, true, 1},  // natural speed
        {2, NAN, true, 1},       // no length: natural speed too
        {2, 0, false, 1},        // no time at all
        {2, -1, false, 1},       // backwards
        {0, 2, true, 0},         // a sequence without length
    };
    for (const Case& c : cases) {
        float speed = -7;
        EXPECT_EQ(AvCharSequenceSpeed(c.duration, c.length, &speed), c.kept) << c.duration << " " << c.length;
        EXPECT_NEAR(speed, c.speed, 1e-4) << c.duration << " " << c.length;
    }
}

// A stalled frame advances the model by nothing and says so; the highest speed meets the limit
// only after a stall of 200 seconds.
TEST(AvCharPlayRules, StalledFrameStep) {
    LogCapture log;
    struct Case {
        float speed, dt, step;
        bool logged;
    };
    const Case cases[] = {
        {1, 0.016f, 0.016f, false}, {0, 0.5f, 0.5f, false}, {50, 199.9f, 9995, false}, {50, 200, 0, true},
        {1, -0.1f, 0, true},        {1, NAN, 0, true},      {2, 0, 0, false},
    };
    for (const Case& c : cases) {
        log.Take();
        EXPECT_FLOAT_EQ(AvCharAnimStep(c.speed, c.dt), c.step) << c.speed << " " << c.dt;
        EXPECT_EQ(!log.All().empty(), c.logged) << c.speed << " " << c.dt;
    }
    AvCharAnimStep(50, 200);
    EXPECT_EQ(log.Take(), u"2 scale=50 elapsed=200\n");
}

TEST(AvCharPlayRules, KnockdownTimes) {
    struct Case {
        float d, a, b, fall, rise, riseAt;
    };
    const Case cases[] = {
        {1, 0.8f, 0.6f, 0.5714286f, 0.4285714f, 0.5714286f},  // squeezed
        {2, 0.8f, 0.6f, 0.8f, 0.6f, 1.4f},                    // lies until the rise
        {1.4f, 0.8f, 0.6f, 0.8f, 0.6f, 0.8f},
        {0, 0.8f, 0.6f, 0.8f, 0.6f, 0.8f},  // no time at all: natural lengths
        {-3, 0.8f, 0.6f, 0.8f, 0.6f, 0.8f},
        {INFINITY, 0.8f, 0.6f, 0.8f, 0.6f, 0.8f},
    };
    for (const Case& c : cases) {
        const AvKnockdownTimes t = AvCharKnockdownTimes(c.d, c.a, c.b);
        EXPECT_NEAR(t.fall, c.fall, 1e-5) << c.d;
        EXPECT_NEAR(t.rise, c.rise, 1e-5) << c.d;
        EXPECT_NEAR(t.riseAt, c.riseAt, 1e-5) << c.d;
    }
}

TEST(AvCharPlayRules, FidgetDelays) {
    struct Case {
        bool player, slow;
        float r, delay;
    };
    const Case cases[] = {
        {true, true, 0, 5},       {true, false, 0.5f, 12.5f}, {false, true, 0, 60},
        {false, true, 0.5f, 230}, {false, false, 0.5f, 10},   {false, false, 0.999f, 14.99f},
    };
    for (const Case& c : cases) EXPECT_NEAR(AvCharFidgetDelay(c.player, c.slow, c.r), c.delay, 1e-3);
}

// ---- Views ---------------------------------------------------------------------------------------------
namespace {

constexpr u32 STAND = 0x33E46F23, FALL = 0x3001EFF5, RISE = 0x33D7112B, FLINCH = 0x338019B5;
constexpr u32 NAMED = 0x12340000;

u32 Seq(u32 base) {
    return AvSequenceId(base, AV_TEST_STANCE0_CODE);
}
MdlTestSeq Lasting(u32 id, float seconds, u32& at) {
    const u32 start = at;
    at += u32(seconds * AV_TEST_TICKS_PER_SECOND);
    return {id, start, at};
}

// The model makers of the model tests, kept beside the view fixture.
struct ModelMaker : MdlAnimFixture {
    void TestBody() override {}
    using MdlAnimFixture::Make;
    using MdlAnimFixture::SetUp;
    using MdlAnimFixture::TearDown;
};

AvCharTypeInfo g_type{};
bool TypeInfo(u32, AvCharTypeInfo* out) {
    *out = g_type;
    return true;
}
bool g_cinematic = false;
bool Cinematic() {
    return g_cinematic;
}
std::vector<std::pair<u32, uptr>> g_broadcasts;

class TestChar : public CCharAgentView {
public:
    using CCharAgentView::CCharAgentView;
    void SetVelocity(float x, float y) {
        m_velocity[0] = x;
        m_velocity[1] = y;
    }
    void SetFlags(u32 bits) { m_flags |= bits; }
    float Speed() const { return m_animSpeed; }
};

class AvCharPlays : public AvViewFixture {
protected:
    void SetUp() override {
        models.SetUp();
        StartViews();
    }
    void TearDown() override {
        StopViews();
        // After the text context, which closes its files through them.
        m_lines.reset();
        models.TearDown();
    }
    void StartViews() {
        AvViewFixture::SetUp();
        // Flourishes link models, which make textures: the views' task may.
        PropGetCurrent()->notInteractive = 0;
        g_type = {};
        g_cinematic = false;
        AvCharServices s{};
        s.CharCliGetTypeInfo = TypeInfo;
        s.CiCliIsPlaying = Cinematic;
        AvCharSetServices(&s);
        RandomSeed(7, 11);
    }
    void StopViews() {
        // The views go before the module's pools, which hold their linked objects.
        for (u32 id : m_ids)
            if (CAgentView* v = AvGetView(id)) AvManagerDestroyView(v);
        AvViewFixture::TearDown();
        AvCharSetServices(nullptr);
        AvCharAnimShutdown();
    }
    // A character with a model of these sequences.
    TestChar* AddChar(u32 id, const std::vector<MdlTestSeq>& seqs, u32 playerNumber = 0) {
        AgCreate c;
        c.id = id;
        c.x = 500;
        c.y = 500;
        EXPECT_EQ(Create(c), 1);
        auto* v = new TestChar(id, AV_VIEW_CHARACTER, playerNumber ? 0x30000000 + playerNumber : 0x20000001,
                               1, playerNumber);
        AvManagerAddView(v);
        m_ids.push_back(id);
        if (seqs.empty()) return v;
        // Models keep their sequences ordered by id.
        std::vector<MdlTestSeq> sorted = seqs;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const MdlTestSeq& a, const MdlTestSeq& b) { return a.id < b.id; });
        HModel m = models.Make(sorted);
        v->SetModel(m);
        if (v->m_animSet) AvCharAnimRelease(v->m_animSet);
        v->m_animSet = AvCharAnimAcquire(m, true);
        return v;
    }
    // Seconds from now to the oldest pending trigger of the kind (negative: none).
    static float TriggerIn(const CCharAgentView* v, u32 kind) {
        const AvTrigger* t = v->FindTrigger(kind);
        return t ? float(double(t->node.m_key) - AvTriggerGetClock()) : -1.0f;
    }
    ModelMaker models;
    std::vector<u32> m_ids;
    std::unique_ptr<AvAgentLineFiles> m_lines;
};

}  // namespace

// Speed 200 at 30 degrees to either side of the facing, in and out of combat stance.
TEST_F(AvCharPlays, RunningActionsAtThirtyDegrees) {
    TestChar* v =
        AddChar(1, {{Seq(STAND), 0, AV_TEST_TICKS_PER_SECOND}});  // no ally: the stance counts no engagement
    v->SetFacingForTest(0.5f);
    struct Case {
        float degrees;
        bool combat;
        u32 action;
    };
    const Case cases[] = {{30, false, 27}, {-30, false, 28}, {30, true, 22}, {-30, true, 23}};
    for (const Case& c : cases) {
        const float a = 0.5f + c.degrees * PI / 180;
        v->SetVelocity(200 * std::cos(a), 200 * std::sin(a));
        v->SetCharFlag(AV_CHAR_COMBAT, c.combat);
        EXPECT_EQ(v->MovementAction(), c.action) << c.degrees << " " << c.combat;
    }
}

TEST_F(AvCharPlays, MovementActionStandingStillDeadAndLow) {
    TestChar* v = AddChar(1, {{Seq(STAND), 0, AV_TEST_TICKS_PER_SECOND}});
    EXPECT_EQ(v->MovementAction(), AV_ACTION_NONE);
    v->SetFlags(AV_VIEW_FLAG_TURN_NEG);
    EXPECT_EQ(v->MovementAction(), 32u);
    v->SetFlags(AV_VIEW_FLAG_TURN_POS);
    EXPECT_EQ(v->MovementAction(), 31u);
    v->SetVelocity(-400, 0);  // straight back, seated
    v->Data().stateFlags = AV_STATE_LOW;
    EXPECT_EQ(v->MovementAction(), 18u);
    v->SetVelocity(400, 0);
    EXPECT_EQ(v->MovementAction(), 29u);
    v->Data().stateFlags = 0;
    EXPECT_EQ(v->MovementAction(), 24u);  // a fast non-player only runs
    v->SetCharFlag(AV_CHAR_DEAD, true);
    EXPECT_EQ(v->MovementAction(), 61u);
}

// A 3-second sequence asked to last 0.05 s would need speed 60: it plays at speed 1 and says so.
TEST_F(AvCharPlays, ScaleLimitExceeded) {
    u32 at = 0;
    TestChar* v = AddChar(1, {Lasting(Seq(STAND), 3, at)});
    LogCapture log;
    v->PlayAction(2, Seq(STAND), 0, 0.05f);
    EXPECT_FLOAT_EQ(v->Speed(), 1);
    EXPECT_NE(log.All().find(u"Animation scale limit exceeded"), std::u16string::npos);
    log.Take();
    v->PlayAction(2, Seq(STAND), 0, 1.5f);
    EXPECT_FLOAT_EQ(v->Speed(), 2);
    EXPECT_TRUE(log.All().empty());
}

namespace {
AvAgentLineFiles* g_lines = nullptr;
}  // namespace

// The line reaches the log through the agent's line text with the character's name before it.
TEST_F(AvCharPlays, ScaleLimitLineNamesTheCharacter) {
    m_lines = std::make_unique<AvAgentLineFiles>(u"Kestrel");
    g_lines = m_lines.get();
    AvCharServices s = *AvCharGetServices();
    s.CharCliGetAgentName = [](u32) { return g_lines->Name(); };
    AvCharSetServices(&s);
    u32 at = 0;
    TestChar* v = AddChar(1, {Lasting(Seq(STAND), 3, at)});
    LogCapture log;
    v->PlayAction(2, Seq(STAND), 0, 0.05f);
    EXPECT_EQ(AvAgentLineFiles::Logged(log), u"2 Kestrel: Animation scale limit exceeded\n");
}

// The sequence starts at the next draw: played on the model, and its end placed after
// duration / speed with the action as argument.
TEST_F(AvCharPlays, PendingSequenceStartsAndPlacesItsEnd) {
    u32 at = 0;
    TestChar* v = AddChar(1, {Lasting(Seq(STAND), 2, at)});
    v->PlayAction(2, Seq(STAND), 0, 0.5f);
    EXPECT_EQ(v->CharFlags() & (AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_CHANGE),
              AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_CHANGE);
    v->StartPendingSequence();
    EXPECT_EQ(v->CharFlags() & (AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_CHANGE), 0u);
    EXPECT_NEAR(TriggerIn(v, AV_TRIGGER_ANIM_END), 0.5f, 1e-4);
    EXPECT_EQ(v->FindTrigger(AV_TRIGGER_ANIM_END)->value, 2u);
    EXPECT_TRUE(v->AnimFlags() & AV_ANIM_ONE_SHOT);  // blend 0: not restarted by the same index
    v->StartSequence(Seq(STAND), 0, INFINITY);
    EXPECT_EQ(v->CharFlags() & AV_CHAR_SEQ_RESTART, 0u);
    EXPECT_EQ(v->FindTrigger(AV_TRIGGER_FOOTSTEP), nullptr);  // not the own character
}

// The model is rebuilt with fewer sequences while an index of the former one is playing.
TEST_F(AvCharPlays, AnIndexOfAFormerModelIsLookedUpAgainInTheNewOne) {
    u32 at = 0;
    TestChar* v = AddChar(1, {Lasting(Seq(FLINCH), 1, at), Lasting(Seq(FLINCH), 1, at), Lasting(Seq(FLINCH), 1, at)});
    v->PlayAction(2, Seq(FLINCH), 2, INFINITY);  // the third variant
    v->StartPendingSequence();
    u32 at2 = 0;
    v->SetModel(models.Make({Lasting(Seq(FLINCH), 2, at2)}));
    // The end of an action starts its sequence again, and the next frame plays it.
    v->StartSequence(v->m_seqId, v->m_seqIndex, INFINITY);
    EXPECT_EQ(v->m_seqIndex, 0);
    EXPECT_FLOAT_EQ(v->m_seqDuration, 2.0f);
    v->m_seqIndex = 2;  // as if set before the model changed
    v->m_charFlags |= AV_CHAR_SEQ_RESTART;
    v->StartPendingSequence();
    EXPECT_EQ(v->m_seqIndex, 0);
    // A model without the sequence plays none.
    v->SetModel(models.Make({Lasting(Seq(STAND), 1, at2)}));
    v->m_charFlags |= AV_CHAR_SEQ_RESTART;
    v->StartPendingSequence();
    EXPECT_EQ(v->m_seqIndex, -1);
}

// A 1-second knockdown with a fall of 0.8 s and a rise of 0.6 s: both squeezed by 1/1.4, the rise at
// 0.571.
TEST_F(AvCharPlays, KnockdownScalesFallAndRise) {
    u32 at = 0;
    TestChar* v =
        AddChar(1, {Lasting(Seq(STAND), 1, at), Lasting(Seq(FALL), 0.8f, at), Lasting(Seq(RISE), 0.6f, at)});
    v->Knockdown(1.0f);
    EXPECT_EQ(v->CurrentAction(), 56u);
    EXPECT_NEAR(v->Speed(), 1.4f, 1e-4);
    EXPECT_TRUE(v->AnimFlags() & AV_ANIM_KNOCKDOWN);
    EXPECT_NEAR(TriggerIn(v, AV_TRIGGER_KNOCKDOWN), 0.5714286f, 1e-5);
    AvTriggerAdvance(0.57f);
    EXPECT_EQ(v->CurrentAction(), 56u);
    AvTriggerAdvance(0.002f);
    EXPECT_EQ(v->CurrentAction(), 58u);
    EXPECT_NEAR(v->Speed(), 1.4f, 1e-4);  // 0.6 s played in 0.429
}

TEST_F(AvCharPlays, KnockdownWithoutItsSequencesAndAboveItsPriority) {
    TestChar* v = AddChar(1, {{Seq(STAND), 0, AV_TEST_TICKS_PER_SECOND}});
    v->Knockdown(2.0f);
    EXPECT_EQ(v->CurrentAction(), 58u);
    EXPECT_EQ(v->FindTrigger(AV_TRIGGER_KNOCKDOWN), nullptr);
    v->PlayAction(61, 0, -1, INFINITY);
    v->Knockdown(2.0f);
    EXPECT_EQ(v->CurrentAction(), 61u);
}

// Fidgets wait 5 + 15r for players, 60 + 340r for the slow types and 5 + 10r for the others.
TEST_F(AvCharPlays, FidgetIntervals) {
    struct Case {
        u32 playerNumber, typeFlags;
        float base, range;
    };
    const Case cases[] = {{4, 0x200, 5, 15}, {0, 0x200, 60, 340}, {0, 0, 5, 10}};
    u32 id = 1;
    for (const Case& c : cases) {
        TestChar* v = AddChar(id++, {{Seq(STAND), 0, AV_TEST_TICKS_PER_SECOND}}, c.playerNumber);
        g_type.flags = c.typeFlags;
        RandomSeed(3, 5);
        const float r = RandomFloat();
        RandomSeed(3, 5);
        v->ScheduleFidget();
        EXPECT_NEAR(TriggerIn(v, AV_TRIGGER_FIDGET), c.base + c.range * r, 1e-3) << c.base;
        const u32 triggers = v->TriggerCount();
        v->ScheduleFidget();  // replaces the pending one
        EXPECT_EQ(v->TriggerCount(), triggers);
    }
    g_cinematic = true;
    TestChar* v = AddChar(id, {{Seq(STAND), 0, AV_TEST_TICKS_PER_SECOND}});
    v->ScheduleFidget();
    EXPECT_EQ(v->FindTrigger(AV_TRIGGER_FIDGET), nullptr);
}

// A slow type whose model has no idle variants fidgets nothing and tries again later.
TEST_F(AvCharPlays, FidgetWithoutIdleVariants) {
    g_type.flags = 0x200;
    TestChar* v = AddChar(1, {{Seq(STAND), 0, AV_TEST_TICKS_PER_SECOND}});
    v->PlayResolved(2);
    LogCapture log;
    v->Fidget();
    EXPECT_EQ(v->CurrentAction(), 2u);
    EXPECT_GT(TriggerIn(v, AV_TRIGGER_FIDGET), 0);
    EXPECT_FALSE(log.All().empty());
}

TEST_F(AvCharPlays, FidgetsOfTheStandingActions) {
    struct Case {
        u32 from, to;
    };
    const Case cases[] = {{0, 4}, {1, 5}, {2, 6}, {3, 3}};
    TestChar* v = AddChar(1, {{Seq(STAND), 0, AV_TEST_TICKS_PER_SECOND}});
    for (const Case& c : cases) {
        v->PlayAction(c.from, 0, -1, INFINITY);
        v->Fidget();
        EXPECT_EQ(v->CurrentAction(), c.to) << c.from;
    }
}

// What follows the end of each action.
TEST_F(AvCharPlays, IdleAfterTheEndTable) {
    struct Case {
        u32 current, ended, next;
    };
    const Case cases[] = {
        {4, 4, 0},    {5, 5, 1},    {6, 6, 2},    {7, 7, 3},    {12, 12, 2},
        {59, 59, 2},  {58, 58, 2},  {8, 8, 2},    {33, 33, 2},  {55, 55, 2},
        {1, 1, 1},    {38, 38, 38}, {57, 57, 57}, {61, 61, 61},  // nothing follows
        {56, 56, 57},                                            // the fall is over: lie until the rise
        {58, 56, 58},  // the rise began already: the fall's late end changes nothing
    };
    TestChar* v = AddChar(1, {{Seq(STAND), 0, AV_TEST_TICKS_PER_SECOND}});
    for (const Case& c : cases) {
        v->PlayAction(c.current, 0, -1, INFINITY);
        v->IdleAfter(c.ended);
        EXPECT_EQ(v->CurrentAction(), c.next) << c.current << " " << c.ended;
    }
}

TEST_F(AvCharPlays, NamedAnimations) {
    u32 at = 0;
    TestChar* v = AddChar(1, {Lasting(Seq(STAND), 1, at), Lasting(NAMED, 2, at), Lasting(NAMED, 2, at),
                              Lasting(0x31939CBB, 1, at), Lasting(0x43394F1D, 1, at)});
    v->PlayResolved(2);
    v->PlayNamedAnimation(NAMED, 0, 2);  // once, the second variant
    EXPECT_EQ(v->CurrentAction(), 12u);
    EXPECT_EQ(v->m_seqIndex, 1);
    v->PlayNamedAnimation(NAMED, 0x18, 1);  // a loop that keeps what already plays
    EXPECT_EQ(v->CurrentAction(), 12u);
    v->PlayNamedAnimation(NAMED, 0x10, 1);
    EXPECT_EQ(v->CurrentAction(), 13u);
    EXPECT_EQ(v->m_seqIndex, 0);
    EXPECT_TRUE(v->CharFlags() & AV_CHAR_SEQ_RESTART);
    v->PlayNamedAnimation(0x43394F1D, 0x2, 0);  // no profession for the flourish: the plain one
    EXPECT_EQ(v->m_seqId, 0x31939CBBu);
    v->PlayNamedAnimation(0x77777777, 0, 0);  // the model lacks it
    EXPECT_EQ(v->CurrentAction(), 2u);
    v->PlayAction(33, 0, -1, INFINITY);  // priority 80
    v->PlayNamedAnimation(NAMED, 0, 1);
    EXPECT_EQ(v->CurrentAction(), 33u);
    // Flag 0x1 with another id links the profession flourish; the flourish id itself stays with
    // flag 0x4 for professions 9 and 10.
    v->PlayResolved(2);
    EXPECT_FALSE(v->CharFlags() & AV_CHAR_FLOURISH);
    v->PlayNamedAnimation(NAMED, 0x1, 1);
    EXPECT_TRUE(v->CharFlags() & AV_CHAR_FLOURISH);
    v->Data().primary = 9;
    v->PlayResolved(2);
    v->PlayNamedAnimation(0x43394F1D, 0x4, 0);
    EXPECT_EQ(v->m_seqId, 0x43394F1Du);
}

TEST_F(AvCharPlays, CustomAnimations) {
    u32 at = 0;
    TestChar* v = AddChar(1, {Lasting(Seq(STAND), 1, at), Lasting(NAMED, 2, at)});
    EXPECT_EQ(v->PlayCustomAnimation(0x77777777, 1, 0), -1);
    EXPECT_EQ(v->PlayCustomAnimation(NAMED, 1, 0), 0);
    EXPECT_EQ(v->CurrentAction(), 60u);
    v->StopCustomAnimation();
    EXPECT_EQ(v->CurrentAction(), 2u);
    v->PlayCustomAnimation(NAMED, 0, 0);
    EXPECT_EQ(v->CurrentAction(), 59u);
    v->StopCustomAnimation();  // only a loop is stopped
    EXPECT_EQ(v->CurrentAction(), 59u);
    v->PlayAction(62, 0, -1, INFINITY);
    EXPECT_EQ(v->PlayCustomAnimation(NAMED, 1, 0), 768);
    EXPECT_EQ(v->CurrentAction(), 62u);
}

TEST_F(AvCharPlays, Poses) {
    u32 at = 0;
    TestChar* v = AddChar(1, {Lasting(Seq(STAND), 1, at), Lasting(0x592F606E, 1, at)});
    v->Data().pose = 3;
    v->PlayPose(true);
    EXPECT_EQ(v->CurrentAction(), 16u);
    EXPECT_EQ(v->m_seqId, 0x592F606Eu);
    EXPECT_TRUE(v->CharFlags() & AV_CHAR_POSE);
    v->PlayPose(false);
    EXPECT_FALSE(v->CharFlags() & AV_CHAR_POSE);
    EXPECT_EQ(v->m_seqIndex, -1);  // action 16 of its own: this model has none
    v->PlayResolved(2);
    v->PlayPose(false);  // no pose to end
    EXPECT_EQ(v->CurrentAction(), 2u);
    v->Data().pose = 4;  // the model lacks that pose
    v->PlayPose(true);
    EXPECT_EQ(v->CurrentAction(), 16u);
    EXPECT_EQ(v->m_seqIndex, -1);
}

TEST_F(AvCharPlays, FlinchOverlaysUnlessDeadOrDown) {
    u32 at = 0;
    TestChar* v = AddChar(1, {Lasting(Seq(STAND), 1, at), Lasting(Seq(FLINCH), 1, at)});
    CModelInstance* inst = ModelFromHandle(v->Model());
    v->SetCharFlag(AV_CHAR_DEAD, true);
    v->Flinch(true);
    EXPECT_FALSE(inst->flags & MODEL_FLAG_OVERLAY);
    v->SetCharFlag(AV_CHAR_DEAD, false);
    v->m_animFlags |= AV_ANIM_KNOCKDOWN;
    v->Flinch(true);
    EXPECT_FALSE(inst->flags & MODEL_FLAG_OVERLAY);
    v->m_animFlags &= ~AV_ANIM_KNOCKDOWN;
    v->Flinch(true);
    ASSERT_TRUE(inst->flags & MODEL_FLAG_OVERLAY);
    EXPECT_EQ(inst->blendLength, ModelSecondsToTicks(0.1f + 0.3f + 0.8f));
    EXPECT_EQ(inst->fadeInLength, ModelSecondsToTicks(0.1f));
    EXPECT_EQ(inst->fadeOutLength, ModelSecondsToTicks(0.8f));
}

// Each frame: a movement action replaces one of no higher priority; standing still after moving
// plays the standing action once and lets a player fidget later.
TEST_F(AvCharPlays, MovementEachFrame) {
    TestChar* v = AddChar(1, {{Seq(STAND), 0, AV_TEST_TICKS_PER_SECOND}}, 3);
    v->SetFacingForTest(0);
    v->SetVelocity(200 * std::cos(PI / 6), 200 * std::sin(PI / 6));
    v->MovementUpdate(0.016f);
    EXPECT_EQ(v->CurrentAction(), 27u);
    EXPECT_TRUE(v->AnimFlags() & AV_ANIM_MOVING);
    v->SetVelocity(0, 0);
    v->MovementUpdate(0.016f);
    EXPECT_EQ(v->CurrentAction(), 2u);
    EXPECT_GT(TriggerIn(v, AV_TRIGGER_FIDGET), 0);
    v->StartPendingSequence();
    v->MovementUpdate(0.016f);  // still standing: nothing starts again
    EXPECT_EQ(v->CharFlags() & AV_CHAR_SEQ_CHANGE, 0u);
    v->PlayAction(41, 0, -1, INFINITY);  // an attack outranks running
    v->SetVelocity(200, 0);
    v->MovementUpdate(0.016f);
    EXPECT_EQ(v->CurrentAction(), 41u);
}

// The own character's footsteps fall at events 2 and 6 of the sequence, divided by its speed.
TEST_F(AvCharPlays, FootstepsOfTheOwnCharacter) {
    TestChar* v = AddChar(1, {{Seq(STAND), 0, AV_TEST_TICKS_PER_SECOND}}, 3);
    static const ModelSeqVariable events[] = {{1, 0.1f}, {2, 0.2f}, {6, 0.7f}};
    ModelSequence& seq = ModelFromHandle(v->Model())->anim->sequences[0];
    seq.variableCount = 3;
    seq.variables = events;
    v->SetCharFlag(AV_CHAR_OWN, true);
    v->PlayAction(2, Seq(STAND), 0, 0.5f);  // speed 2
    v->StartPendingSequence();
    std::vector<std::pair<float, u32>> steps;
    for (AvTrigger* t = v->FindTrigger(AV_TRIGGER_FOOTSTEP); t; t = v->FindTrigger(AV_TRIGGER_FOOTSTEP)) {
        steps.push_back({float(double(t->node.m_key) - AvTriggerGetClock()), t->value});
        AvTriggerCancel(t);
    }
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_NEAR(steps[0].first, 0.1f, 1e-5);
    EXPECT_EQ(steps[0].second, 0u);
    EXPECT_NEAR(steps[1].first, 0.35f, 1e-5);
    EXPECT_EQ(steps[1].second, 1u);
}

// ---- The sequence helpers on a model's own sequences ------------------------------------------------------

// Ids in model order (a model keeps its sequences ordered by id): one FALL, three variants of FLINCH.
TEST_F(AvCharPlays, ChoosingAVariantOfASequenceId) {
    u32 at = 0;
    std::vector<MdlTestSeq> seqs = {Lasting(Seq(FALL), 1, at), Lasting(Seq(FLINCH), 1, at),
                                    Lasting(Seq(FLINCH), 1, at), Lasting(Seq(FLINCH), 1, at)};
    std::stable_sort(seqs.begin(), seqs.end(), [](const MdlTestSeq& a, const MdlTestSeq& b) { return a.id < b.id; });
    HModel m = models.Make(seqs);
    const i32 fall = Seq(FALL) < Seq(FLINCH) ? 0 : 3, flinch = Seq(FALL) < Seq(FLINCH) ? 1 : 0;
    const struct {
        u32 id, variant;
        i32 index;
    } cases[] = {
        {Seq(STAND), 1, -1},           {Seq(FALL), 0, fall},          {Seq(FALL), 7, fall},
        {Seq(FLINCH), 1, flinch},      {Seq(FLINCH), 3, flinch + 2},  {Seq(FLINCH), 4, flinch},
        {Seq(FLINCH), 0xFFFFFFFFu, flinch + i32(0xFFFFFFFEu % 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(AvSeqChoose(m, c.id, c.variant), c.index) << c.id << " " << c.variant;
    // Variant 0 takes the next random number.
    for (u32 seed = 1; seed < 6; ++seed) {
        RandomSeed(seed, 3);
        const i32 want = flinch + i32(RandomNext() % 3);
        RandomSeed(seed, 3);
        EXPECT_EQ(AvSeqChoose(m, Seq(FLINCH), 0), want) << seed;
    }
}

TEST_F(AvCharPlays, ASequencesDurationIsItsLengthInSeconds) {
    u32 at = 0;
    HModel m = models.Make({Lasting(Seq(STAND), 2.5f, at)});
    EXPECT_FLOAT_EQ(AvSeqGetDuration(m, -1), 1.0f);  // no sequence: one second
    EXPECT_FLOAT_EQ(AvSeqGetDuration(m, 0), 2.5f);
    at = 0;
    HModel other = models.Make({Lasting(Seq(STAND), 0.25f, at), Lasting(Seq(STAND), 4, at)});
    EXPECT_FLOAT_EQ(AvSeqGetDuration(other, 1), 4.0f);
}

TEST_F(AvCharPlays, AnEventTimeIsTheFirstEventOfThatKey) {
    u32 at = 0;
    HModel m = models.Make({Lasting(Seq(STAND), 1, at)});
    static const ModelSeqVariable events[] = {{1, 0.1f}, {2, 0.2f}, {2, 0.9f}, {6, 0.7f}};
    ModelSequence& seq = ModelFromHandle(m)->anim->sequences[0];
    seq.variableCount = 4;
    seq.variables = events;
    const struct {
        i32 index;
        u32 key;
        float at;
    } cases[] = {{0, 2, 0.2f}, {0, 6, 0.7f}, {0, 1, 0.1f}, {0, 9, INFINITY}, {-1, 2, INFINITY}, {5, 2, INFINITY}};
    for (const auto& c : cases) EXPECT_EQ(AvSeqGetEventTime(m, c.index, c.key), c.at) << c.index << " " << c.key;
}

namespace {
std::vector<uptr> g_dyingEnded;
u32 DyingRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    g_dyingEnded.push_back(value);
    return 0;
}

class AvCharFrames : public AvCharPlays {
protected:
    // The frames' graphics device stands in for the model tests' one: these views have no model.
    void SetUp() override {
        m_frames = new FrameBenchScope;
        StartViews();
        // The frames' task runs the recorded clocks: the views' set needs one of its own.
        TimeSetRecorded(1000, TIME_FILE_TIME_2001);
        FrameSubscribe(FrameCreate(0, 0, 0, DyingRecorder, 0, nullptr), 0x1000008A);
        g_dyingEnded.clear();
    }
    void TearDown() override {
        StopViews();
        delete m_frames;
    }
    FrameBenchScope* m_frames = nullptr;
};
}  // namespace

// The end of the dying animation finishes what is still queued without playing it; the UI hears
// of it only for the controlled character.
TEST_F(AvCharFrames, EndOfTheDyingAnimation) {
    TestChar* other = AddChar(1, {});
    TestChar* own = AddChar(2, {}, 3);
    own->SetCharFlag(AV_CHAR_CONTROLLED, true);
    for (TestChar* v : {other, own}) {
        v->PlayAction(62, 0, -1, INFINITY);
        v->QueuePickUp(7);
        v->QueueNamedAnimation(NAMED, 0, 0);
        ASSERT_EQ(v->QueuedActionCount(), 2u);
        v->IdleAfter(62);
        EXPECT_EQ(v->QueuedActionCount(), 0u);
        EXPECT_EQ(v->PlayedActionCount(), 0u);
        EXPECT_EQ(v->CurrentAction(), 62u);  // nothing was played, nothing follows
        EXPECT_EQ(v->FindTrigger(AV_TRIGGER_PICK_UP), nullptr);
    }
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_ACTION), 0u);
    EXPECT_EQ(g_dyingEnded, (std::vector<uptr>{2}));
}

// A frame step of 10,000 or more (a stall of 200 s at the highest speed) holds the model instead of
// ending the program; the pending sequence still starts.
TEST_F(AvCharPlays, StalledFrameHoldsTheModel) {
    u32 at = 0;
    TestChar* v = AddChar(1, {Lasting(Seq(STAND), 2.5f, at)});
    v->PlayAction(2, Seq(STAND), 0, 0.05f);  // speed 50
    ASSERT_FLOAT_EQ(v->Speed(), 50);
    LogCapture log;
    EXPECT_FALSE(v->Draw(true, 200, nullptr));
    EXPECT_EQ(log.Take(), u"2 scale=50 elapsed=200\n");
    EXPECT_EQ(v->CharFlags() & (AV_CHAR_SEQ_RESTART | AV_CHAR_SEQ_CHANGE), 0u);
    v->Draw(true, 199.9f, nullptr);
    EXPECT_TRUE(log.All().empty());
}

// State flags 0x4000 and 0x2000 play actions 8 / 9 and 10 / 11; the pose flag plays action 14, and
// clearing it ends only a standing pose that was started.
TEST_F(AvCharFrames, StateFlagActions) {
    TestChar* v = AddChar(1, {});
    struct Case {
        u32 flags, action;
    };
    const Case cases[] = {{0x4000, 8}, {0, 9}, {0x2000, 10}, {0, 11}, {0x1000, 14}, {0, 14}};
    for (const Case& c : cases) {
        v->ChangeStateFlags(c.flags);
        EXPECT_EQ(v->CurrentAction(), c.action) << std::hex << c.flags;
    }
    v->PlayPose(true);
    v->ChangeStateFlags(0x1000);
    v->PlayAction(2, 0, -1, INFINITY);
    v->ChangeStateFlags(0);
    EXPECT_EQ(v->CurrentAction(), 16u);
    EXPECT_FALSE(v->CharFlags() & AV_CHAR_POSE);
}

// ---- Fading links -------------------------------------------------------------------------------------
namespace {

// Gives the model an emitter that sent out a particle of two seconds 0.1 s ago.
void AddLiveParticles(HModel model) {
    const float life[2] = {2, 2}, zero2[2] = {0, 0}, one2[2] = {1, 1};
    const Vec3 zero{0, 0, 0};
    HGrCloud cloud = GrCloudCreate(0, &zero, 1.0f, &zero, 0, life, 0, nullptr, 0);
    ASSERT_NE(cloud, nullptr);
    GrCloudAddEmitter(cloud, GR_CLOUD_BALL, 0.5f, zero2, &zero, zero2, zero2, zero2, one2);
    const u32 enable[4] = {1, 1, 1, 1};
    GrCloudUpdate(cloud, 0.1f, 0, 4, enable);
    ModelFromHandle(model)->emitters.push_back({1, cloud});
}

AvLinkObject* FirstLinked(CCharAgentView* v, u32 kind) {
    for (auto* r = static_cast<AvLinkObject*>(ListFirst(&v->m_linked)); r;
         r = static_cast<AvLinkObject*>(ListNext(&v->m_linked, r)))
        if (r->kind == kind) return r;
    return nullptr;
}

}  // namespace

// Unlinking a model whose particles still live lets them die first: the record stays, fading, until
// trigger 21 after their remaining life; meanwhile it neither unlinks twice nor blocks a new link of
// its kind and key.
TEST_F(AvCharPlays, AFadingLinkGoesWhenItsParticlesHaveDied) {
    TestChar* v = AddChar(1, {});
    v->LinkModelFile(AV_LINK_AURA, 7, 5000, 1.0f, 0x2);
    AvLinkObject* r = FirstLinked(v, AV_LINK_AURA);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->models[0], nullptr);  // a stand-in for the file this test has not
    AddLiveParticles(r->models[0]);
    v->UnlinkModel(AV_LINK_AURA, 7);
    EXPECT_EQ(v->LinkedCount(AV_LINK_AURA), 1u);
    EXPECT_EQ(r->fading, 1u);
    EXPECT_NEAR(TriggerIn(v, AV_TRIGGER_UNLINK_FADED), 1.9f, 1e-3f);
    const u32 triggers = v->TriggerCount();
    v->UnlinkModel(AV_LINK_AURA, 7);
    EXPECT_EQ(v->TriggerCount(), triggers);
    v->LinkModelFile(AV_LINK_AURA, 7, 5000, 1.0f, 0x2 | 0x1);
    EXPECT_EQ(v->LinkedCount(AV_LINK_AURA), 2u);
    AvTriggerAdvance(1.8f);
    EXPECT_EQ(v->LinkedCount(AV_LINK_AURA), 2u);
    AvTriggerAdvance(0.2f);
    ASSERT_EQ(v->LinkedCount(AV_LINK_AURA), 1u);
    EXPECT_EQ(FirstLinked(v, AV_LINK_AURA)->fading, 0u);
}
