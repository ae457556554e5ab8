// The character queues: which operations bind an effect to another character's action, the global
// FIFO and its callbacks, congestion, the held queue, damage numbers and the guards against bad input.
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "Base/rtl/Time.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharQueue.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/tests/AvFramedViewFixture.h"
#include "Engine/AgentView/tests/AvQueueTestSupport.h"
#include "Engine/Frame/FrApi.h"
#include "Text/ConstSkill.h"
#include "bench/FrameBenchScope.h"

namespace {

struct QueueHeard {
    u32 code;
    uptr w0, w1, w2 = 0, w3 = 0;
    bool operator==(const QueueHeard&) const = default;
};
std::vector<QueueHeard> g_queueHeard;

u32 QueueRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    const auto* w = reinterpret_cast<const uptr*>(value);
    g_queueHeard.push_back({msg->code, w[0], w[1], w[2], w[3]});
    return 0;
}

constexpr u32 MSG_OWN_DAMAGE = 0x1000000B;

class AvCharQueueTest : public AvFramedViewFixture {
protected:
    void SetUp() override {
        AvFramedViewFixture::SetUp();
        PropGetCurrent()->notInteractive = 0;  // linked models make textures
        const u32 f = FrameCreate(0, 0, 0, QueueRecorder, 0, nullptr);
        for (u32 code : {MSG_OWN_DAMAGE, AV_TEST_MSG_SKILL_START}) FrameSubscribe(f, code);
        g_queueHeard.clear();
    }
    CCharAgentView* AddChar(u32 id, u8 relation = 1) {
        AgCreate c;
        c.id = id;
        c.x = 100.0f * float(id);
        c.y = 100;
        EXPECT_EQ(Create(c), 1);
        auto* v = new CCharAgentView(id, AV_CHAR_VIEW_TYPE, 0x20000001, relation, 0);
        AvManagerAddView(v);
        return v;
    }
    static u32 Codes(u32 code) {
        u32 n = 0;
        for (const QueueHeard& h : g_queueHeard) n += h.code == code;
        return n;
    }
};

struct Last {
    u32 agent, code;
    bool operator==(const Last&) const = default;
};
Last LastAction() {
    Last l{};
    AvCharQueueLast(&l.agent, &l.code);
    return l;
}

}  // namespace

// Each operation sets, clears or leaves the last queued action.
TEST_F(AvCharQueueTest, EveryOperationKeepsTheLastRuleOfItsRow) {
    CCharAgentView* a = AddChar(1);
    const float point[2] = {1, 2};
    struct Case {
        const char* name;
        std::function<void()> op;
        Last after;  // agent 9 stands for "unchanged"
    };
    const Case cases[] = {
        {"hit", [&] { a->QueueAction(0); }, {1, 0}},
        {"second hit", [&] { a->QueueAction(1); }, {1, 1}},
        {"skill hit", [&] { a->QueueAction(17); }, {1, 17}},
        {"skill second hit", [&] { a->QueueAction(18); }, {1, 18}},
        {"effect hit", [&] { a->QueueAction(22); }, {1, 22}},
        {"stop", [&] { a->QueueAction(2); }, {9, 0}},
        {"skill end", [&] { a->QueueAction(19); }, {9, 0}},
        {"cast end", [&] { a->QueueAction(23); }, {9, 0}},
        {"cast time", [&] { a->QueueCastTime(1); }, {9, 0}},
        {"refresh", [&] { a->QueueAction(15); }, {0, 0}},
        {"attack", [&] { a->QueueAttack(2, 0); }, {0, 0}},
        {"named", [&] { a->QueueNamedAnimation(5, 0, 0); }, {0, 0}},
        {"emote", [&] { a->QueueEmoteAnimation(1, 1); }, {0, 0}},
        {"effect anim", [&] { a->QueueEffectAnimation(1, 1); }, {0, 0}},
        {"effect anim b", [&] { a->QueueEffectAnimationB(1, 1); }, {0, 0}},
        {"equip", [&] { a->QueueEquipHand(0, 3); }, {0, 0}},
        {"projectile", [&] { a->QueueProjectile(point, 0, 1, 5, 77); }, {1, 11}},
        {"projectile impact", [&] { a->QueueProjectileImpact(77, 1); }, {1, 12}},
        {"pick up", [&] { a->QueuePickUp(4); }, {0, 0}},
        {"skill", [&] { a->QueueSkill(2, 1); }, {0, 0}},
        {"skill cast", [&] { a->QueueSkillCast(2, 1); }, {0, 0}},
        {"unequip", [&] { a->QueueUnequipHand(1); }, {0, 0}},
        {"sink projectile impact", [&] { AvCharSinkQueueProjectileImpact(77, 1); }, {0, 0}},
    };
    for (const Case& c : cases) {
        a->QueueAction(0);  // a known last action first
        const Last before = LastAction();
        c.op();
        const Last want = c.after.agent == 9 ? before : c.after;
        EXPECT_EQ(LastAction(), want) << c.name;
    }
    a->Flush();
    if (AvCharGetSink()) AvCharGetSink()->Flush();
}

// Damage right after another agent's hit waits for that hit; a stop in between leaves the binding.
TEST_F(AvCharQueueTest, DamageBindsToTheHitQueuedJustBefore) {
    CCharAgentView* attacker = AddChar(1);
    CCharAgentView* victim = AddChar(2, 3);
    AvAction* hit = attacker->QueueAction(0);
    AvEffect* first = victim->QueueDamage(1, -0.1f, 0, 0);
    EXPECT_EQ(first->action, hit);
    attacker->QueueAction(2);
    AvEffect* second = victim->QueueDamage(1, -0.1f, 0, 0);
    EXPECT_EQ(second->action, hit);
    attacker->QueueAttack(2, 0);
    AvEffect* third = victim->QueueDamage(1, -0.1f, 0, 0);
    EXPECT_EQ(third->action, nullptr);
    // Effects without an action still wait behind the bound ones in their own queue.
    victim->PlayFreeEffects();
    EXPECT_EQ(victim->QueuedEffectCount(), 3u);
    // The hit's impact plays the victim's queue up to the last effect bound to it, then the free
    // ones behind.
    AvCharPlayActionEffects(hit);
    EXPECT_EQ(victim->QueuedEffectCount(), 0u);
    EXPECT_TRUE(ListIsEmpty(&hit->effects));
    attacker->Flush();
    victim->Flush();
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_EFFECT), 0u);
}

// A dying state change or a knockdown queued before the damage makes it fatal (no flinch).
TEST_F(AvCharQueueTest, DeathOrKnockdownBeforeDamageMakesItFatal) {
    struct Case {
        const char* name;
        std::vector<u32> before;  // 180: state change without the dead bit; 181: with it
        bool fatal;
    };
    const Case cases[] = {
        {"dying", {181}, true}, {"knockdown", {19}, true}, {"living state", {180}, false},
        {"nothing", {}, false}, {"emote", {4}, false},     {"dying then other", {181, 4}, true},
    };
    CCharAgentView* attacker = AddChar(1);
    CCharAgentView* victim = AddChar(2);
    for (const Case& c : cases) {
        AvAction* hit = attacker->QueueAction(0);
        for (u32 code : c.before) {
            if (code == 181 || code == 180)
                victim->QueueStateFlagsChange(code == 181 ? 0x10 : 0x4);
            else if (code == 19)
                victim->QueueKnockdown(1);
            else
                victim->QueueFloatingNumber(3);
        }
        AvEffect* damage = victim->QueueDamage(1, -0.1f, 0, AV_DAMAGE_NO_NUMBER);
        ASSERT_EQ(damage->action, hit) << c.name;
        victim->MarkFatalUpTo(damage);
        EXPECT_EQ((damage->args[4] & AV_DAMAGE_FATAL) != 0, c.fatal) << c.name;
        victim->FreeQueues();
        attacker->FreeQueues();
    }
}

// A damage after the knockdown but past the effect played up to is left alone.
TEST_F(AvCharQueueTest, FatalMarkStopsAtTheEffectPlayedUpTo) {
    CCharAgentView* attacker = AddChar(1);
    CCharAgentView* victim = AddChar(2);
    attacker->QueueAction(0);
    AvEffect* knock = victim->QueueKnockdown(1);
    AvEffect* damage = victim->QueueDamage(1, -0.1f, 0, AV_DAMAGE_NO_NUMBER);
    victim->MarkFatalUpTo(knock);
    EXPECT_EQ(damage->args[4] & AV_DAMAGE_FATAL, 0u);
    victim->FreeQueues();
    attacker->FreeQueues();
}

// Callbacks run at once on an empty FIFO, else after everything queued before them, in order.
TEST_F(AvCharQueueTest, CallbacksRunAfterEverythingQueuedBeforeThem) {
    static std::vector<int> ran;
    ran.clear();
    auto note = [](void* arg) { ran.push_back(int(reinterpret_cast<uptr>(arg))); };
    AvCharQueueCallback(note, reinterpret_cast<void*>(uptr(1)));
    EXPECT_EQ(ran, std::vector<int>{1});
    CCharAgentView* a = AddChar(1);
    CCharAgentView* b = AddChar(2);
    AvAction* first = a->QueueAction(5);
    AvAction* second = b->QueueAction(5);
    AvCharQueueCallback(note, reinterpret_cast<void*>(uptr(2)));
    AvCharQueueCallback(note, reinterpret_cast<void*>(uptr(3)));
    EXPECT_EQ(AvCharQueueFifoCount(), 4u);
    AvCharFinishAction(second);
    EXPECT_EQ(ran, std::vector<int>{1});  // the first action still heads the FIFO
    AvCharFinishAction(first);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(AvCharQueueFifoCount(), 0u);
}

// A callback that finishes the next action itself does not run twice.
TEST_F(AvCharQueueTest, CallbackThatFinishesActionsRunsOnce) {
    static int runs;
    static AvAction* next;
    runs = 0;
    CCharAgentView* a = AddChar(1);
    AvAction* head = a->QueueAction(5);
    AvCharQueueCallback(
        [](void*) {
            ++runs;
            if (next) {
                AvAction* n = next;
                next = nullptr;
                AvCharFinishAction(n);
            }
        },
        nullptr);
    next = a->QueueAction(5);
    AvCharFinishAction(head);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(AvCharQueueFifoCount(), 0u);
}

// The FIFO is congested when its head is more than 5 s old once the clock is past 30 s.
TEST_F(AvCharQueueTest, FifoCongestionNeedsAnOldHeadPastTheWarmUp) {
    CCharAgentView* a = AddChar(1);
    EXPECT_FALSE(AvCharQueueCongested());
    a->QueueAction(5);
    AvTriggerAdvance(6);
    EXPECT_FALSE(AvCharQueueCongested());  // old head, but within the warm-up
    AvTriggerAdvance(25);
    EXPECT_TRUE(AvCharQueueCongested());
    a->Flush();
    EXPECT_FALSE(AvCharQueueCongested());
    a->QueueAction(5);
    AvTriggerAdvance(4.5f);
    EXPECT_FALSE(AvCharQueueCongested());  // past the warm-up, but young
    AvTriggerAdvance(1);
    EXPECT_TRUE(AvCharQueueCongested());
    // The manager flushes every view then.
    AvManagerUpdate(0.01f);
    EXPECT_EQ(a->QueuedActionCount(), 0u);
    EXPECT_FALSE(AvCharQueueCongested());
}

// A view held more than 6 s gives up waiting and plays on.
TEST_F(AvCharQueueTest, HeldQueueReleasesAfterSixSeconds) {
    CCharAgentView* a = AddChar(1);
    a->QueueNamedAnimation(0, 0, 0);
    a->m_animFlags |= AV_ANIM_HELD;
    AvTriggerAdvance(1.5f);
    a->RunActions();
    EXPECT_EQ(a->QueuedActionCount(), 1u);
    AvTriggerAdvance(4.6f);
    a->RunActions();
    EXPECT_EQ(a->QueuedActionCount(), 0u);
    EXPECT_EQ(a->AnimFlags() & AV_ANIM_HELD, 0u);
}

// More than 500 held hits in one update: the rest waits for the next one.
TEST_F(AvCharQueueTest, FiveHundredHeldHitsAtMostPerUpdate) {
    CCharAgentView* a = AddChar(1);
    for (int i = 0; i < 600; ++i) a->QueueAction(0);
    a->RunActions();
    EXPECT_EQ(a->PlayedActionCount(), 500u);
    EXPECT_EQ(a->QueuedActionCount(), 100u);
    EXPECT_NE(a->AnimFlags() & AV_ANIM_HELD, 0u);
    AvTriggerAdvance(0.01f);  // pre-impact, then impact
    EXPECT_EQ(a->PlayedActionCount(), 0u);
    EXPECT_EQ(a->AnimFlags() & AV_ANIM_HELD, 0u);
    a->RunActions();
    EXPECT_EQ(a->PlayedActionCount(), 100u);
    EXPECT_EQ(a->QueuedActionCount(), 0u);
    a->Flush();
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_ACTION), 0u);
}

// An attack before any timing arrived finishes at once; skill ids past the table show nothing.
TEST_F(AvCharQueueTest, UntimedAttacksAndUnknownSkillsFinishAtOnce) {
    CCharAgentView* a = AddChar(1);
    AddChar(2);
    a->QueueAttack(2, 0);
    a->QueueSkill(2, 5000);
    a->QueueSkillCast(2, 0xFFFF);
    a->RunActions();
    EXPECT_EQ(a->QueuedActionCount(), 0u);
    EXPECT_EQ(a->TriggerCount(), a->FindTrigger(AV_TRIGGER_FIDGET) ? 1u : 0u);  // the idle fidget stays
    EXPECT_EQ(Codes(AV_TEST_MSG_SKILL_START), 0u);
    EXPECT_EQ(AvCharQueueFifoCount(), 0u);
}

// The alternate-attack mark needs a character view and goes with the next attack.
TEST_F(AvCharQueueTest, AlternateMarkGoesWithTheNextAttack) {
    CCharAgentView* a = AddChar(1);
    AvCharMarkAlternateAttack(99);
    EXPECT_EQ(AvCharQueueAlternateMark(), 0u);
    AvCharMarkAlternateAttack(1);
    EXPECT_EQ(AvCharQueueAlternateMark(), 1u);
    AvAction* marked = a->QueueAttack(2, 0);
    AvAction* plain = a->QueueAttack(2, 0);
    EXPECT_EQ(marked->args[3], 1u);
    EXPECT_EQ(plain->args[3], 0u);
    a->FreeQueues();
}

// The cast-time override is taken from its action and reset by a stop.
TEST_F(AvCharQueueTest, CastTimeOverrideIsSetAndReset) {
    CCharAgentView* a = AddChar(1);
    a->QueueCastTime(0.75f);
    a->RunActions();
    EXPECT_EQ(AvCharQueueCastOverride(), 0.75f);
    a->QueueAction(2);
    a->RunActions();
    EXPECT_TRUE(std::isinf(AvCharQueueCastOverride()));
}

// The own character's damage shows in light red and is told to the UI; a hostile hit by the
// player's character shows in yellow without it; numbers past the limit are clamped.
TEST_F(AvCharQueueTest, DamageNumbersByWhoIsHit) {
    CCharAgentView* own = AddChar(1, 1);
    CCharAgentView* foe = AddChar(2, 3);
    own->SetCharFlag(AV_CHAR_OWN, true);
    own->Data().health.maximum = 480;
    foe->Data().health.maximum = 480;
    own->ShowDamage(2, -0.25f, -0.25f, 7, 0);
    EXPECT_EQ(own->LastDamageNumber(), -120);
    EXPECT_EQ(own->LastDamageColour(), 0xFFFF8080u);
    EXPECT_EQ(g_queueHeard, (std::vector<QueueHeard>{{MSG_OWN_DAMAGE, 120, 7}}));
    g_queueHeard.clear();
    foe->ShowDamage(1, -0.25f, -0.25f, 0, 0);
    EXPECT_EQ(foe->LastDamageNumber(), -120);
    EXPECT_EQ(foe->LastDamageColour(), 0xFFFFFF00u);
    EXPECT_EQ(Codes(MSG_OWN_DAMAGE), 0u);
    struct Case {
        u32 maximum;
        float amount;
        i32 shown;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, -1.0f, -2097151},
        {0xFFFFFFFFu, 1.0f, 2097151},
        {100, std::numeric_limits<float>::quiet_NaN(), 0},
        {100, -0.005f, -1},
    };
    for (const Case& c : cases) {
        own->Data().health.maximum = c.maximum;
        own->ShowDamage(2, c.amount, 0, 0, 0);
        EXPECT_EQ(own->LastDamageNumber(), c.shown) << c.maximum << " " << c.amount;
    }
}

// The profession emotes and the effect animations' models by level.
TEST_F(AvCharQueueTest, EmoteAndEffectAnimationTables) {
    struct Emote {
        u32 profession;
        bool female;
        u32 id;
    };
    const Emote emotes[] = {{1, true, 0x3730E013},  {1, false, 0x3730E023},  {3, false, 0x51A96BA6},
                            {9, true, 0xD18C4B39},  {10, false, 0xD559E6F2}, {0, true, 0x3730E023},
                            {11, false, 0x3730E023}};
    for (const Emote& e : emotes)
        EXPECT_EQ(AvCharEmoteSequence(e.profession, e.female), e.id) << e.profession;
    struct File {
        u32 code, level, file;
    };
    const File files[] = {
        {AV_ACT_EFFECT_ANIMATION, 0, 143808},    {AV_ACT_EFFECT_ANIMATION, 5, 143808},
        {AV_ACT_EFFECT_ANIMATION, 6, 143811},    {AV_ACT_EFFECT_ANIMATION, 14, 157995},
        {AV_ACT_EFFECT_ANIMATION, 15, 345363},   {AV_ACT_EFFECT_ANIMATION, 200, 345363},
        {AV_ACT_EFFECT_ANIMATION_B, 0, 0},       {AV_ACT_EFFECT_ANIMATION_B, 1, 344776},
        {AV_ACT_EFFECT_ANIMATION_B, 12, 344825}, {AV_ACT_EFFECT_ANIMATION_B, 99, 344825},
    };
    for (const File& f : files) EXPECT_EQ(AvCharEffectAnimationFile(f.code, f.level), f.file) << f.level;
}

// A view that goes is flushed first: the effects waiting for its actions are played, none is lost.
TEST_F(AvCharQueueTest, DestroyingAViewFreesItsRecords) {
    CCharAgentView* attacker = AddChar(1);
    CCharAgentView* victim = AddChar(2);
    attacker->QueueAction(0);
    victim->QueueDamage(1, -0.1f, 0, 0);
    victim->QueueAura(3, 1);
    AvManagerDestroyView(attacker);
    EXPECT_EQ(victim->QueuedEffectCount(), 0u);
    AvManagerDestroyView(victim);
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_ACTION), 0u);
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_EFFECT), 0u);
}

// The displayed fractions follow the pending record when the free effects emptied the queue, and
// only then: an idle copy keeps its own regeneration.
TEST_F(AvCharQueueTest, CopyTakesThePendingFractionsWhenTheQueueEmpties) {
    CCharAgentView* v = AddChar(1);
    v->Pending()->health.value = 0.4f;
    v->QueueFloatingNumber(3);
    v->PlayFreeEffects();
    EXPECT_FLOAT_EQ(v->Data().health.value, 0.4f);
    v->Pending()->health.value = 0.3f;
    v->PlayFreeEffects();
    EXPECT_FLOAT_EQ(v->Data().health.value, 0.4f);
}

// Views outlive the module's shut-down; the records they still hold went with the pools and are
// neither played nor freed again.
TEST_F(AvCharQueueTest, RecordsLeftAtShutDownAreForgotten) {
    CCharAgentView* attacker = AddChar(1);
    CCharAgentView* victim = AddChar(2);
    attacker->QueueAction(0);
    attacker->QueueAction(5);
    victim->QueueDamage(1, -0.1f, 0, 0);
    victim->QueueAura(3, 1);
    AvCharQueueCallback([](void*) {}, nullptr);
    AvShutdown();
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_EFFECT), 0u);
    AvStartup();  // the fixture shuts down once more
}

namespace {
struct Placed {
    u32 kind;
    float at;
};
std::vector<Placed> Triggers(CCharAgentView* v) {
    std::vector<Placed> out;
    const float now = float(AvTriggerGetClock());
    for (auto* t = static_cast<AvTrigger*>(ListFirst(&v->m_triggers)); t;
         t = static_cast<AvTrigger*>(ListNext(&v->m_triggers, t)))
        out.push_back({u32(t->kind), t->node.m_key - now});
    return out;
}
float At(const std::vector<Placed>& list, u32 kind) {
    for (const Placed& p : list)
        if (p.kind == kind) return p.at;
    return -1;
}
}  // namespace

// Attack duration 1 at speed 1 without the mark strikes at 0.5: swing at 0.4, pre-impact at 0.45,
// impact at 0.5. A sequence striking too early (here: none, counted as 0.001 s) waits behind the
// wind-up; trigger 4 carries action << 24 | polymorph << 23 | streak << 16 | index.
TEST_F(AvCharQueueTest, AttackTimingPlacesSwingPreImpactAndImpact) {
    CCharAgentView* a = AddChar(1);
    AddChar(2);
    a->SetAttackTiming(1.0f, 1.0f);
    a->QueueAttack(2, 0);
    a->RunActions();
    const std::vector<Placed> t = Triggers(a);
    EXPECT_NEAR(At(t, AV_TRIGGER_SWING), 0.4f, 1e-5f);
    EXPECT_NEAR(At(t, AV_TRIGGER_PRE_IMPACT), 0.45f, 1e-5f);
    EXPECT_NEAR(At(t, AV_TRIGGER_IMPACT), 0.5f, 1e-5f);
    EXPECT_NEAR(At(t, AV_TRIGGER_ATTACK), 0.499f, 1e-5f);
    EXPECT_EQ(At(t, AV_TRIGGER_SECOND_IMPACT), -1.0f);
    for (auto* p = static_cast<AvTrigger*>(ListFirst(&a->m_triggers)); p;
         p = static_cast<AvTrigger*>(ListNext(&a->m_triggers, p)))
        if (p->kind == i32(AV_TRIGGER_ATTACK)) {
            EXPECT_EQ(p->value, (41u << 24) | (2u << 16) | 0xFFFFu);
        }
    EXPECT_NE(a->AnimFlags() & AV_ANIM_ATTACK_PENDING, 0u);
    // With the mark the strike comes at 0.4 x 1.25 and a second impact 0.3 x 1.25 later, pushed
    // back like the sequence by the wind-up's 0.499 s.
    a->Flush();
    AvCharMarkAlternateAttack(1);
    a->QueueAttack(2, 0);
    a->RunActions();
    const std::vector<Placed> m = Triggers(a);
    EXPECT_NEAR(At(m, AV_TRIGGER_IMPACT), 0.5f, 1e-5f);
    EXPECT_NEAR(At(m, AV_TRIGGER_SECOND_IMPACT), 0.5f + 0.375f + 0.499f, 1e-5f);
    a->Flush();
}

// A targeted cast of activation 1.0 loops now, strikes after 1.0 and tells the UI {agent, skill,
// 1.0, 1.0}.
TEST_F(AvCharQueueTest, TargetedCastStrikesAfterItsActivation) {
    const u32 skill = AvTestPlainSkill(1.0f);
    ASSERT_NE(skill, 0u);
    CCharAgentView* a = AddChar(1);
    AddChar(2);
    a->QueueSkillCast(2, skill);
    a->RunActions();
    const std::vector<Placed> t = Triggers(a);
    EXPECT_NEAR(At(t, AV_TRIGGER_IMPACT), 1.0f, 1e-5f);
    EXPECT_NEAR(At(t, AV_TRIGGER_CAST), 1.0f, 1e-5f);  // no strike event in the cast sequence
    ASSERT_EQ(Codes(AV_TEST_MSG_SKILL_START), 1u);
    EXPECT_EQ(g_queueHeard[0].w0, 1u);
    EXPECT_EQ(g_queueHeard[0].w1, skill);
    EXPECT_EQ(g_queueHeard[0].w2, std::bit_cast<u32>(1.0f));
    EXPECT_EQ(g_queueHeard[0].w3, std::bit_cast<u32>(1.0f));
    a->Flush();
}

// Damage between an ally and another character keeps the combat music going; between two others it
// does not.
TEST_F(AvCharQueueTest, DamageAcrossTheSidesTellsTheCombatMusic) {
    CCharAgentView* ally = AddChar(1);
    CCharAgentView* foe = AddChar(2, 3);
    CCharAgentView* other = AddChar(3, 3);
    ally->SetCharFlag(AV_CHAR_ALLY, true);
    struct Case {
        CCharAgentView* attacker;
        CCharAgentView* victim;
        bool told;
    };
    const Case cases[] = {{foe, ally, true}, {ally, foe, true}, {other, foe, false}};
    for (const Case& c : cases) {
        AvMusicSetStateForTest(0, 0, 3.0f);
        c.attacker->QueueAction(0);
        c.victim->QueueDamage(c.attacker->AgentId(), -0.1f, 0, AV_DAMAGE_NO_NUMBER | AV_DAMAGE_IMPACT_SHOWN);
        c.attacker->Flush();
        c.victim->Flush();
        EXPECT_EQ(AvMusicGetCombatTimerForTest() != 3.0f, c.told) << c.attacker->AgentId();
    }
}

// A ground effect on the sink packs the plane (u16), the size clamped to 255 and the parameter (u8);
// waiting for nothing, the public form plays it at once.
TEST_F(AvCharQueueTest, GroundEffectPacksPlaneSizeAndParameter) {
    CCharAgentView* sink = AvCharGetSink();
    ASSERT_NE(sink, nullptr);
    const float point[2] = {10, 20};
    struct Case {
        u32 plane, size, param;
        uptr word4;
    };
    const Case cases[] = {{3, 40, 7, 0x07280003}, {0x12345, 300, 0x1FF, 0xFFFF2345}, {0, 255, 0, 0x00FF0000}};
    for (const Case& c : cases) {
        AvEffect* e = sink->QueueGroundEffect(point, c.plane, 1, 2, c.size, c.param);
        EXPECT_EQ(e->args[4], c.word4) << c.size;
        sink->FreeQueues();
    }
    AvCharQueueGroundEffect(point, 0, 1, 2, 10, 0);
    EXPECT_EQ(sink->QueuedEffectCount(), 0u);
}

// A FIFO callback that queues another held hit behind itself makes one round of the flush per
// hit: the flush stops after 100 rounds plus what was queued, frees the rest unplayed and says so.
TEST_F(AvCharQueueTest, FlushGivesUpAfterItsRoundLimit) {
    static CCharAgentView* view;
    static u32 runs;
    static bool again;
    struct Chain {
        static void Next(void*) {
            ++runs;
            if (!again || runs > 1000) return;
            view->QueueAction(0);
            AvCharQueueCallback(Next, nullptr);
        }
    };
    view = AddChar(1);
    runs = 0;
    again = true;
    view->QueueAction(0);
    AvCharQueueCallback(Chain::Next, nullptr);
    LogCapture log;
    view->Flush();
    // A held hit takes rounds to play and to release; the flush counted 100 rounds plus the one
    // queued action, then freed the survivor of the chain.
    EXPECT_GE(runs, 50u);
    EXPECT_LE(runs, AV_FLUSH_MAX_ROUNDS + 4);
    u32 said = 0;
    for (const LogCapture::Line& l : LogCapture::s_lines)
        said += l.level == 2 && l.text.find(u"Flush:") != std::u16string::npos &&
                l.text.find(u"after 101 rounds") != std::u16string::npos;
    EXPECT_EQ(said, 1u);
    again = false;
    const u32 before = runs;
    view->Flush();
    EXPECT_LE(runs, before + 1);
    EXPECT_EQ(view->QueuedActionCount(), 0u);
    EXPECT_EQ(AvCharQueueFifoCount(), 0u);
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_ACTION), 0u);
}
