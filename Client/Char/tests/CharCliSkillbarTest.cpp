// Skill bars, known skills and pending uses driven by the local peer's game server on 127.0.0.1:
// charges and their delayed display, recharge timers on the program clock, pending uses, bar loads,
// copies of known skills, the requests as the peer receives them, and the refusals of bad messages.
#include <cmath>
#include <limits>

#include "Base/rtl/tests/LogCapture.h"
#include "Client/Char/tests/CharCliPeerFixture.h"

namespace charcli_skillbar_test {

using charpeer::Bits;
using charpeer::FindSkill;
using clitest::Heard;

// Drives skill bars with messages from the local peer and client calls, then checks three results:
// a copy of the bar, the broadcasts heard, and the requests the peer received. A slot is found by
// its skill id and copy index together, so the same skill may stand on a bar more than once. Most
// tests load a bar first, because updates for an agent without one are ignored, and clear the
// heard broadcasts before the step they check. Skills are picked from the constant data by their
// properties, not by fixed ids.
EXE_TEST_DATA_DIR_ENVIRONMENT();

// HERO is never made the controlled agent, while OWN is in the tests that need one. Several rules
// differ between them, such as who records pending uses.
constexpr u32 HERO = 20;
constexpr u32 OWN = 30;

// A skill with a maximum charge, one without, and one of each use rule.
u32 Charged(u32 after = 0) {
    // The search goes on behind the skill given as after, so Charged(c1) is a different skill from
    // c1. The other finders take the same argument, and the tests rely on it for distinct ids.
    return FindSkill([](const ConstSkill& s) { return s.chargeCost != 0; }, after);
}
u32 Uncharged(u32 after = 0) {
    return FindSkill([](const ConstSkill& s) { return s.chargeCost == 0; }, after);
}
u32 OfType(u32 type, u32 flagsMask = 0, u32 flagsWanted = 0, u32 after = 0) {
    // With both flag arguments left at 0 the flag test is 0 == 0, so any skill of the type
    // matches. A mask with wanted 0 asks for the flag to be clear, and mask and wanted alike ask
    // for it to be set.
    return FindSkill([=](const ConstSkill& s) { return s.type == type && (s.flags & flagsMask) == flagsWanted; },
                     after);
}
// Widens one char at a time, which is correct only for ASCII text such as the log lines compared
// here.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class CharSkillbarTest : public charpeer::CharPeerTest {
protected:
    // Message 210 sets the charge of one slot to an exact value, so a test can start from any
    // amount without earning it.
    void Charge(u32 agent, u32 skill, u32 copy, u32 value) { Deliver({210, agent, skill, copy, value}); }
    std::vector<Heard> Of(u32 code) { return HeardOf(code); }
};

TEST_F(CharSkillbarTest, ASkillListedTwiceTakesCopyIndexOneAndItsOwnPendingKey) {
    LoadBar(HERO, {}, {}, 1);
    const u32 a = Uncharged(), b = Uncharged(a);
    const u32 skills[3] = {a, b, a};
    // The request takes skill ids alone. The client numbers repeats itself: {a, b, a} gets the
    // copy indexes 0, 0 and 1, and the message carries just the ids.
    InTask([&] { CharCliSkillbarLoad(HERO, 3, skills); });
    LocalPeerMessage m;
    ASSERT_TRUE(PeerGot(96, 1, &m));
    EXPECT_EQ(m.U32(0), HERO);
    EXPECT_EQ(m.Words(1), (std::vector<u32>{a, b, a}));
    const CharCliSkillbar bar = BarOf(HERO);
    EXPECT_EQ(bar.slots[0].copyIndex, 0u);
    EXPECT_EQ(bar.slots[1].copyIndex, 0u);
    EXPECT_EQ(bar.slots[2].skillId, a);
    EXPECT_EQ(bar.slots[2].copyIndex, 1u);

    // Pending state belongs to the pair (a, 1), so slot 2 waits while slot 0, with the same skill,
    // does not. The last 1 in the broadcast says that the wait began; 0 is sent when it ends.
    Deliver({229, HERO, a, 1});
    EXPECT_EQ(Read<u32>([] { return CharCliIsSkillbarSlotPending(HERO, 2); }), 1u);
    EXPECT_EQ(Read<u32>([] { return CharCliIsSkillbarSlotPending(HERO, 0); }), 0u);
    EXPECT_EQ(Of(UI_MSG_SKILL_PENDING_CHANGED), (std::vector<Heard>{{UI_MSG_SKILL_PENDING_CHANGED, false, {HERO, a, 1, 1}}}));
}

TEST_F(CharSkillbarTest, ChargeGoesOnlyToReadySlotsAndIsShownOneDeferredStepPerAgent) {
    // The second charged skill has to differ from the first so that each takes its own slot key;
    // the plain one shows that a slot without a maximum gains nothing.
    const u32 c1 = Charged(), c2 = Charged(c1), plain = Uncharged();
    const u32 max1 = ConstSkillGet(c1)->chargeCost, max2 = ConstSkillGet(c2)->chargeCost;
    LoadBar(HERO, {c1, c2, plain}, {0, 0, 0}, 1);

    // Every charged skill recharging: nothing changes, nothing is heard.
    Deliver({230, HERO, c1, 0, 10});
    Deliver({230, HERO, c2, 0, 10});
    clitest::g_heard.clear();
    // With every charged slot on recharge the gain is dropped whole: no charge, no announcement
    // and no display step.
    Deliver({208, HERO, 5});
    EXPECT_TRUE(clitest::g_heard.empty());
    EXPECT_EQ(BarOf(HERO).slots[0].charge, 0u);

    // Ready and full: no charge moves, yet the gain is announced and one display step runs.
    Deliver({231, HERO, c1, 0});
    Deliver({231, HERO, c2, 0});
    Charge(HERO, c1, 0, max1);
    Charge(HERO, c2, 0, max2);
    clitest::g_heard.clear();
    Deliver({208, HERO, 5});
    // The gain of 5 is announced as 25.0, and a display step follows although both slots were
    // already at their maximum.
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{UI_MSG_SKILLBAR_CHARGE_GAINED, false, {HERO, Bits(25.0f)}},
                                               {UI_MSG_SKILLBAR_CHARGES_CHANGED, false, {HERO}}}));
    EXPECT_EQ(BarOf(HERO).slots[0].charge, max1);

    // Queued steps: each serves its own agent, in order, and copies charge into shown charge.
    LoadBar(OWN, {c1}, {0}, 1);
    // Message 209 empties the hero's charges, so the gain of 3 below starts from zero.
    Deliver({209, HERO});
    // From here on the display steps wait in a queue instead of running at once, which makes the
    // time between charge and shown charge visible.
    fakes.deferCalls = true;
    Deliver({208, HERO, 3});
    Deliver({208, OWN, 4});
    EXPECT_EQ(fakes.deferred.size(), 2u);
    // The real charge changes at once, up to the skill's maximum, while the shown charge stays 0
    // until its step runs.
    EXPECT_EQ(BarOf(HERO).slots[0].charge, std::min(3u, max1));
    EXPECT_EQ(BarOf(HERO).slots[0].shownCharge, 0u);
    clitest::g_heard.clear();
    InTask([&] { fakes.RunDeferred(); });
    EXPECT_EQ(Of(UI_MSG_SKILLBAR_CHARGES_CHANGED),
              (std::vector<Heard>{{UI_MSG_SKILLBAR_CHARGES_CHANGED, false, {HERO}},
                                  {UI_MSG_SKILLBAR_CHARGES_CHANGED, false, {OWN}}}));
    EXPECT_EQ(BarOf(HERO).slots[0].shownCharge, std::min(3u, max1));
    EXPECT_EQ(BarOf(HERO).slots[2].shownCharge, 0u);  // no maximum: never charged
    EXPECT_EQ(BarOf(OWN).slots[0].shownCharge, std::min(4u, max1));

    // A step still waiting when the reset empties the queue has nothing to show.
    Deliver({208, OWN, 1});
    clitest::g_heard.clear();
    // Both calls share one task, so nothing can run the waiting step between the reset and
    // RunDeferred. The reset must drop the agent from the queue, or the step would announce a bar
    // that is gone.
    InTask([&] {
        CharCliOnGameDisconnect();
        fakes.RunDeferred();
    });
    EXPECT_TRUE(Of(UI_MSG_SKILLBAR_CHARGES_CHANGED).empty());
}

TEST_F(CharSkillbarTest, SpendingChargeZeroesTheNamedSlotAndTakes25FromEveryOther) {
    const u32 a = Uncharged(), b = Uncharged(a), c = Uncharged(b), d = Uncharged(c);
    // Message 210 can set a charge on skills without a maximum, so their limits do not interfere
    // with the amounts used here.
    LoadBar(HERO, {a, b, c, d}, {0, 0, 0, 0}, 1);
    Charge(HERO, a, 0, 40);
    Charge(HERO, b, 0, 30);
    Charge(HERO, c, 0, 25);
    Charge(HERO, d, 0, 26);
    Deliver({211, HERO, a, 0});
    const CharCliSkillbar bar = BarOf(HERO);
    // Slot 0 is emptied whatever it held. The others lose 25 each: 30 leaves 5, 25 leaves 0 and 26
    // leaves 1. The shown charge follows at once, without a deferred step.
    const u32 want[4] = {0, 5, 0, 1};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(bar.slots[i].charge, want[i]) << i;
        EXPECT_EQ(bar.slots[i].shownCharge, want[i]) << i;
    }
    // A key that no slot holds changes nothing.
    Deliver({211, HERO, a, 5});
    EXPECT_EQ(BarOf(HERO).slots[1].charge, 5u);
}

TEST_F(CharSkillbarTest, UsesWaitAsOnePendingEntryUntilTheirLastAnswer) {
    MakeControlled(OWN);
    fakes.instanceType = 1;
    // An ordinary skill without the moving flag; in a combat instance this one may be used.
    const u32 skill = OfType(2, CONST_SKILL_FLAG_MOVING, 0);
    LoadBar(OWN, {skill}, {0}, 1);
    InTask([] {
        // Using the same slot twice sends two messages but keeps one entry with a count of 2, so
        // the waiting state is announced once.
        CharCliUseSkill(OWN, 0, 99, 1);
        CharCliUseSkill(OWN, 0, 99, 1);
    });
    ASSERT_TRUE(PeerGot(74, 2));
    CharCliSkillbar bar = BarOf(OWN);
    ASSERT_EQ(bar.pendingUses.Count(), 1u);
    // The skill id sits above the low 16 bits of the key; with copy 0 those bits are zero.
    EXPECT_EQ(bar.pendingUses[0].key, skill * 65536);
    EXPECT_EQ(bar.pendingUses[0].count, 2u);
    EXPECT_EQ(Of(UI_MSG_SKILL_PENDING_CHANGED).size(), 1u);

    // The first answer, 227, lowers the count from 2 to 1 and stays silent. The second, 228,
    // brings it to 0, removes the entry and announces the end.
    Deliver({227, OWN, skill, 0});
    EXPECT_EQ(Of(UI_MSG_SKILL_PENDING_CHANGED).size(), 1u);
    Deliver({228, OWN, skill, 0});
    EXPECT_EQ(Of(UI_MSG_SKILL_PENDING_CHANGED).back(), (Heard{UI_MSG_SKILL_PENDING_CHANGED, false, {OWN, skill, 0, 0}}));
    EXPECT_EQ(BarOf(OWN).pendingUses.Count(), 0u);

    LogCapture log;
    // An answer that matches no pending use is logged and otherwise ignored; it must not create an
    // entry.
    Deliver({227, OWN, skill, 3});
    EXPECT_NE(log.All().find(U16("Pending skill " + std::to_string(skill) + " copy 3 not found")), std::u16string::npos);
    // The controlled agent's own uses come from its requests, not from 229.
    Deliver({229, OWN, skill, 0});
    EXPECT_EQ(BarOf(OWN).pendingUses.Count(), 0u);
}

TEST_F(CharSkillbarTest, UsingASkillChecksItsConditionsStopsTheCharacterAndPicksTheMessage) {
    MakeControlled(OWN);
    const u32 stops = OfType(2, CONST_SKILL_FLAG_MOVING, 0);
    const u32 moving = OfType(2, CONST_SKILL_FLAG_MOVING, CONST_SKILL_FLAG_MOVING);
    const u32 t14 = OfType(14, CONST_SKILL_FLAG_MOVING, 0);
    const u32 t0 = OfType(0), t17 = OfType(17), t3 = OfType(3, CONST_SKILL_FLAG_MOVING, 0);
    const u32 t15 = OfType(15, CONST_SKILL_FLAG_MOVING, 0), t16 = OfType(16, CONST_SKILL_FLAG_MOVING, 0);
    const u32 t20 = OfType(20, CONST_SKILL_FLAG_MOVING, 0);
    // Searched from behind stops, so this is a second skill of the same kind and the comparison in
    // the loop marks only its own case as recharging.
    const u32 recharging = OfType(2, CONST_SKILL_FLAG_MOVING, 0, stops);

    struct Case {
        const char* what;
        u32 skill;
        u32 instance;
        bool dead;
        u32 sent;  // 0 nothing, else 43 or 74
        bool stopped;
    };
    // The refused cases come first on purpose. The later ones do send, and their messages arrive
    // behind anything a refused use might have sent, so the totals at the end can be trusted
    // without a marker request. Type 14 uses message 43, the other accepted types 74. The moving
    // flag and types 3, 15, 16 and 20 leave the character walking.
    const Case cases[] = {
        {"outside a combat instance", stops, 0, false, 0, false},
        {"dead", stops, 1, true, 0, false},
        {"empty slot", 0, 1, false, 0, false},
        {"recharging", recharging, 1, false, 0, false},
        {"unknown skill", 5000, 1, false, 0, false},
        {"type 0", t0, 1, false, 0, false},
        {"type 17", t17, 1, false, 0, false},
        {"type 14", t14, 1, false, 43, true},
        {"ordinary type", stops, 1, false, 74, true},
        {"moving flag", moving, 1, false, 74, false},
        {"type 3", t3, 1, false, 74, false},
        {"type 15", t15, 1, false, 74, false},
        {"type 16", t16, 1, false, 74, false},
        {"type 20", t20, 1, false, 74, false},
    };
    u32 sent43 = 0, sent74 = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The create flag starts the bar afresh, so no recharge or pending use from the previous
        // case remains.
        LoadBar(OWN, {c.skill}, {0}, 1);
        if (c.skill == recharging) Deliver({230, OWN, recharging, 0, 30});
        fakes.instanceType = c.instance;
        InTask([&] { CharCliSetPoolFlags(CharCliGetContext()->m_controlled, c.dead ? u32(CHAR_POOL_DEAD) : 0u); });
        // Setting up the case makes broadcasts of its own; only those of the use itself should be
        // counted.
        clitest::g_heard.clear();
        InTask([] { CharCliUseSkill(OWN, 0, 77, 5); });
        EXPECT_EQ(Of(UI_MSG_CONTROLLED_STOPPED).size(), c.stopped ? 1u : 0u);
        EXPECT_EQ(BarOf(OWN).pendingUses.Count(), c.sent ? 1u : 0u);
        if (!c.sent) continue;
        // The counter rises before the wait, because PeerGot needs the total that must have
        // arrived by then.
        const u32 n = c.sent == 43 ? ++sent43 : ++sent74;
        LocalPeerMessage m;
        ASSERT_TRUE(PeerGot(c.sent, n, &m));
        EXPECT_EQ((std::vector<u32>{m.U32(0), m.U32(1), m.U32(2), m.U32(3)}), (std::vector<u32>{c.skill, 0, 77, 5}));
        // Answers the use, so that its pending entry ends with the case.
        Deliver({227, OWN, c.skill, 0});
    }
    // The totals must equal the accepted cases: one 43 and six 74.
    EXPECT_EQ(server.CountOf(43), sent43);
    EXPECT_EQ(server.CountOf(74), sent74);
}

TEST_F(CharSkillbarTest, RechargeTimersRunOnTheProgramClock) {
    MakeControlled(OWN);
    const u32 a = Uncharged(), b = Uncharged(a), c = Uncharged(b);
    LoadBar(HERO, {a, b, c}, {0, 0, 0}, 1);

    // No seconds: still ready, still announced.
    Deliver({230, HERO, a, 0, 0});
    // An end of 0 means ready, so a recharge of no seconds leaves the slot usable, but windows
    // still hear of it.
    EXPECT_EQ(BarOf(HERO).slots[0].rechargeEnd, 0u);
    EXPECT_EQ(Of(UI_MSG_SKILL_RECHARGE).back(), (Heard{UI_MSG_SKILL_RECHARGE, false, {HERO, a, 0, 0, 0}}));

    // A shown charge is cleared and announced with the controlled agent's id.
    Charge(HERO, b, 0, 12);
    clitest::g_heard.clear();
    // The clock is read before and after delivery because the exact arrival is unknown; the end
    // must lie 5000 ms behind some reading between the two.
    const u32 before = Now();
    Deliver({230, HERO, b, 0, 5});
    ExpectEndAfter(HERO, 1, before, Now(), 5000);
    // The hero's bar changed, yet the broadcast names the controlled agent. A listener cannot take
    // this id as the owner of the recharging slot.
    EXPECT_EQ(Of(UI_MSG_SKILLBAR_CHARGES_CHANGED), (std::vector<Heard>{{UI_MSG_SKILLBAR_CHARGES_CHANGED, false, {OWN}}}));
    EXPECT_EQ(BarOf(HERO).slots[1].charge, 0u);
    const u32 left = LeftExactly(HERO, 1);
    EXPECT_GT(left, 4000u);
    EXPECT_LE(left, 5000u);
    const u32 end = BarOf(HERO).slots[1].rechargeEnd;
    // The clock is set and read within one task, so the time left is exact here and needs no
    // range.
    InTask([&] {
        SetClock(end - 1000);
        EXPECT_EQ(CharCliGetSkillRechargeLeft(HERO, 1), 1000u);
        // Past its end and not yet cleared: 1, never 0, until 231.
        SetClock(end);
        EXPECT_EQ(CharCliGetSkillRechargeLeft(HERO, 1), 1u);
        SetClock(end + 6000);
        EXPECT_EQ(CharCliGetSkillRechargeLeft(HERO, 1), 1u);
    });
    EXPECT_EQ(LeftExactly(HERO, 1), 1u);
    // Time alone never makes the slot ready: the 1 stays until the server's 231 clears the end.
    Deliver({231, HERO, b, 0});
    EXPECT_EQ(LeftExactly(HERO, 1), 0u);

    // Disabled without end, announced with its own agent.
    Charge(HERO, c, 0, 9);
    clitest::g_heard.clear();
    Deliver({232, HERO, c, 0});
    const f32 inf = std::numeric_limits<f32>::infinity();
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{UI_MSG_SKILLBAR_CHARGES_CHANGED, false, {HERO}},
                                               {UI_MSG_SKILL_RECHARGE, false, {HERO, c, 0, Bits(inf), Bits(inf)}}}));
    // A disabled slot reports the largest signed 32-bit value as its time left, while the
    // broadcast carries infinity for both durations.
    EXPECT_EQ(Read<u32>([] { return CharCliGetSkillRechargeLeft(HERO, 2); }), 2147483647u);
    // Nothing shown: nothing announced but the recharge.
    Deliver({232, HERO, c, 0});
    EXPECT_TRUE(Of(UI_MSG_SKILLBAR_CHARGES_CHANGED).empty());
}

TEST_F(CharSkillbarTest, AComputedEndNeverLandsOnReadyOrDisabled) {
    const u32 a = Uncharged();
    LoadBar(HERO, {a}, {0}, 1);
    // Clock readings that put the end on 0 and on 0xFFFFFFFF.
    for (u32 target : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(target);
        InTask([&] {
            // The subtraction wraps on purpose: for target 0 the clock stands 5000 ms before the
            // 32-bit counter returns to 0.
            SetClock(target - 5000);
            CharCliSkillbarRecharge(HERO, a, 0, 5);
            EXPECT_EQ(CharFind(Ctx()->m_skillbars, HERO)->slots[0].rechargeEnd, 1u);
            SetClock(target - 2000);
            // Of the total 9 and the remaining 2.0 seconds only the remaining time sets the end,
            // hence the offset of 2000 here.
            CharCliSkillbarSetRecharge(HERO, a, 0, 9, 2.0f);
            EXPECT_EQ(CharFind(Ctx()->m_skillbars, HERO)->slots[0].rechargeEnd, 1u);
        });
    }
    // An end past the clock's wrap is still ahead of a reading before it.
    InTask([&] {
        SetClock(0xFFFFF000u);
        // 0xFFFFF000 lies 4096 ms before the wrap, so the end is at 5000 - 4096 = 904, numerically
        // smaller than the clock. Only a wrapping difference gives the 5000 ms left; a plain
        // comparison would call it past.
        CharCliSkillbarRecharge(HERO, a, 0, 5);
        EXPECT_EQ(CharCliGetSkillRechargeLeft(HERO, 0), 5000u);
        SetClock(0xFFFFF000u + 5001);
        // One millisecond beyond the end, and the answer is again 1.
        EXPECT_EQ(CharCliGetSkillRechargeLeft(HERO, 0), 1u);
    });
}

TEST_F(CharSkillbarTest, SetRechargeRoundsTheRemainingSecondsWithinTheirRangeAndLeavesTheCharge) {
    const u32 a = Uncharged();
    LoadBar(HERO, {a}, {0}, 1);
    Charge(HERO, a, 0, 7);
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    struct Case {
        f32 remaining;
        u32 ms;         // the end after the message's arrival; 0: ready
        f32 announced;  // remaining seconds in the broadcast
    };
    // Negative values and not-a-number count as 0 and make the slot ready. 1e9 is cut to the
    // maximum, 4194303 ms. 0.0004 seconds rounds to 0 ms but is still a recharge, so it is
    // announced unchanged and the slot is not ready.
    const Case cases[] = {
        {2.5f, 2500, 2.5f},     {0.0004f, 0, 0.0004f}, {0.0f, 0, 0.0f},
        {-3.0f, 0, 0.0f},       {nan, 0, 0.0f},        {1e9f, 4194303, CHAR_RECHARGE_MAX_SECONDS},
        {4194.303f, 4194303, 4194.303f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remaining);
        clitest::g_heard.clear();
        const u32 before = Now();
        // The total arrives as the integer 10 and is announced as 10.0; the remaining time travels
        // as the bits of a float.
        Deliver({233, HERO, a, 0, 10, Bits(c.remaining)});
        if (c.ms)
            ExpectEndAfter(HERO, 0, before, Now(), c.ms);
        else if (c.announced == 0.0f)
            EXPECT_EQ(BarOf(HERO).slots[0].rechargeEnd, 0u);
        else  // under a millisecond: due at once, and so 1 until cleared
            EXPECT_EQ(LeftExactly(HERO, 0), 1u);
        EXPECT_EQ(Of(UI_MSG_SKILL_RECHARGE),
                  (std::vector<Heard>{{UI_MSG_SKILL_RECHARGE, false, {HERO, a, 0, Bits(10.0f), Bits(c.announced)}}}));
        // Unlike message 230, which empties the slot, 233 leaves the charge of 7 alone.
        EXPECT_EQ(BarOf(HERO).slots[0].charge, 7u);
    }
}

TEST_F(CharSkillbarTest, ReloadingABarKeepsTheStateOfSurvivingSlots) {
    const u32 a = Uncharged(), b = Uncharged(a), c = Uncharged(b);
    // Without the create flag an agent without a bar gets none.
    LoadBar(HERO, {a}, {0}, 0);
    EXPECT_FALSE(HasBar(HERO));
    LoadBar(HERO, {a, b, a}, {0, 0, 1}, 1);
    // Marks (a, 1) with a charge and (b, 0) with a recharge, so that each slot can be recognised
    // after the reorder.
    Charge(HERO, a, 1, 11);
    Deliver({230, HERO, b, 0, 30});
    Deliver({101, HERO, 0x05});
    Deliver({104, HERO, b, 0});
    const CharCliSkillbar before = BarOf(HERO);
    EXPECT_EQ(before.activeSlot, 1u);

    // Reordered, one slot gone, one new; the copy list shorter than the skill list.
    clitest::g_heard.clear();
    // Slots are matched by skill and copy, not by position. The copy list ends early, so the
    // fourth slot takes copy 0 and becomes (a, 0).
    LoadBar(HERO, {c, a, b, a}, {0, 1, 0}, 0);
    const CharCliSkillbar after = BarOf(HERO);
    // 8 is one past the last slot and means none is active. Neither the active slot nor the flags
    // follow their skills through a load.
    EXPECT_EQ(after.activeSlot, 8u);
    EXPECT_EQ(after.slotFlags, 0u);
    EXPECT_EQ(after.slots[0].skillId, c);
    EXPECT_EQ(after.slots[0].charge, 0u);
    EXPECT_EQ(after.slots[1].charge, 11u);  // (a, 1) survives
    EXPECT_EQ(after.slots[1].copyIndex, 1u);
    EXPECT_EQ(after.slots[2].rechargeEnd, before.slots[1].rechargeEnd);  // (b, 0) survives
    EXPECT_EQ(after.slots[3].skillId, a);
    EXPECT_EQ(after.slots[3].copyIndex, 0u);
    for (u32 i = 4; i < 8; ++i) EXPECT_EQ(after.slots[i].skillId, 0u);
    EXPECT_EQ(Of(UI_MSG_SKILLBAR_CHANGED), (std::vector<Heard>{{UI_MSG_SKILLBAR_CHANGED, false, {HERO}}}));

    // With the flag an existing bar starts over.
    LoadBar(HERO, {a, b}, {1, 0}, 1);
    EXPECT_EQ(BarOf(HERO).slots[0].charge, 0u);
    EXPECT_EQ(BarOf(HERO).slots[1].rechargeEnd, 0u);
    // Removal (message 249 of another step) frees the bar: its queries answer 0.
    InTask([] { CharCliSkillbarRemove(HERO); });
    EXPECT_FALSE(HasBar(HERO));
    // Both start at 1 so that the query has to write its zeros; a query that left them alone would
    // give 2.
    u32 skill = 1, copy = 1;
    InTask([&] { CharCliGetSkillbarSlot(HERO, 0, &skill, &copy); });
    EXPECT_EQ(skill + copy, 0u);
}

TEST_F(CharSkillbarTest, SlotFlagsAndTheActiveSlotAreAnnouncedAsTheyChange) {
    const u32 a = Uncharged(), b = Uncharged(a);
    LoadBar(HERO, {a, b}, {0, 0}, 1);
    clitest::g_heard.clear();
    Deliver({100, HERO, 7, 1});
    // 0x82 has bits 1 and 7. The mask is compared with the current flags, and only bit 1 differs,
    // so one broadcast follows.
    Deliver({101, HERO, 0x82});  // 1 set, 7 unchanged
    Deliver({104, HERO, a, 0});
    Deliver({104, HERO, a, 0});  // already active
    // Moving the active slot announces the old one as off before the new one as on.
    Deliver({104, HERO, b, 0});
    // An unknown key changes nothing: b stays active, which is why the 105 after it announces b as
    // off.
    Deliver({104, HERO, b, 4});  // no such key
    Deliver({105, HERO});
    // With no active slot left the second 105 is silent.
    Deliver({105, HERO});
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{
                               {UI_MSG_SKILLBAR_SLOT_FLAG, false, {HERO, 7, 1}},
                               {UI_MSG_SKILLBAR_SLOT_FLAG, false, {HERO, 1, 1}},
                               {UI_MSG_SKILLBAR_ACTIVE_SLOT, false, {HERO, a, 0, 1}},
                               {UI_MSG_SKILLBAR_ACTIVE_SLOT, false, {HERO, a, 0, 0}},
                               {UI_MSG_SKILLBAR_ACTIVE_SLOT, false, {HERO, b, 0, 1}},
                               {UI_MSG_SKILLBAR_ACTIVE_SLOT, false, {HERO, b, 0, 0}},
                           }));
    EXPECT_EQ(Read<u32>([] { return CharCliIsSkillbarSlotFlagged(HERO, 1); }), 1u);
    EXPECT_EQ(Read<u32>([] { return CharCliIsSkillbarSlotActive(HERO, 1); }), 0u);
}

TEST_F(CharSkillbarTest, KnownSkillsAndTheirCopies) {
    const u32 a = Uncharged(), b = Uncharged(a);
    Deliver({222, a, 1});
    EXPECT_EQ(Read<u32>([&] { return CharCliIsSkillKnown(a); }), 1u);
    // A single copy is kept by the known bit alone; the copy list is for skills held more than
    // once.
    EXPECT_EQ(Read<u32>([] { return CharCliGetContext()->m_skillCopies.Count(); }), 0u);
    Deliver({222, a, 3});
    EXPECT_EQ(Read<u32>([&] { return CharCliIsSkillKnown(a); }), 3u);
    Deliver({221, b, 2});
    // The broadcast names the highest new copy index, 1 for two copies.
    EXPECT_EQ(Of(UI_MSG_SKILL_COPY_ADDED), (std::vector<Heard>{{UI_MSG_SKILL_COPY_ADDED, false, {b, 1, 0xFFFFFFFF}}}));

    std::vector<std::pair<u32, u32>> listed;
    InTask([&] {
        // The cursor must start at 0 and is moved on by the call itself; a result of 0 ends the
        // list. Skills come in ascending id order, each with its number of copies.
        u32 cursor = 0, skill, count;
        while (CharCliEnumKnownSkills(&cursor, &skill, &count)) listed.emplace_back(skill, count);
    });
    EXPECT_EQ(listed, (std::vector<std::pair<u32, u32>>{{a, 3}, {b, 2}}));

    clitest::g_heard.clear();
    // Forgetting a skill removes its copies one by one from the highest index down, so the index
    // in each broadcast is still valid for the copies that remain.
    Deliver({223, a});
    EXPECT_EQ(Of(UI_MSG_SKILL_COPY_REMOVED), (std::vector<Heard>{{UI_MSG_SKILL_COPY_REMOVED, false, {a, 2}},
                                                                  {UI_MSG_SKILL_COPY_REMOVED, false, {a, 1}},
                                                                  {UI_MSG_SKILL_COPY_REMOVED, false, {a, 0}}}));
    EXPECT_EQ(Read<u32>([&] { return CharCliIsSkillKnown(a); }), 0u);
    // Setting the count to 0 through 222 forgets the skill, just as 223 does.
    Deliver({222, b, 0});
    EXPECT_EQ(Read<u32>([&] { return CharCliIsSkillKnown(b); }), 0u);

    // Whole replacements; bit 0 names no skill and is never listed.
    const std::vector<u32> words = {0x5, 0, 0x80000000};
    // The message carries a pointer to the words, so the vector has to outlive this call.
    DeliverSlots({220, words.size(), uptr(words.data())});
    EXPECT_EQ(Of(UI_MSG_KNOWN_SKILLS_REPLACED).size(), 1u);
    listed.clear();
    InTask([&] {
        u32 cursor = 0, skill, count;
        while (CharCliEnumKnownSkills(&cursor, &skill, &count)) listed.emplace_back(skill, count);
    });
    EXPECT_EQ(listed, (std::vector<std::pair<u32, u32>>{{2, 1}, {95, 1}}));
    const std::vector<u32> set = {7, 0};
    DeliverSlots({212, set.size(), uptr(set.data())});
    // The zero in the delivered set is left out; only skill 7 remains.
    EXPECT_EQ(Read<u32>([] { return CharCliGetContext()->m_skillSet.Count(); }), 1u);
    EXPECT_EQ(Read<u32>([] { return CharCliGetContext()->m_skillSet[0]; }), 7u);
    Deliver({214});
    EXPECT_EQ(Of(UI_MSG_SKILL_SIGNAL), (std::vector<Heard>{{UI_MSG_SKILL_SIGNAL, true, {}}}));
}

TEST_F(CharSkillbarTest, ReplacingACopyMovesTheControlledBarsSlotsAndPreloadsInCombat) {
    MakeControlled(OWN);
    fakes.instanceType = 1;
    const u32 old = Uncharged(), other = Uncharged(old);
    // The new skill needs an effect, or there would be no model to preload.
    const u32 fresh = FindSkill([](const ConstSkill& s) { return s.effects[0] != CONST_EFFECT_NONE; }, other);
    Deliver({221, old, 3});
    // All three copies of the old skill stand on the bar, with another skill between them, so the
    // renumbering can be told from a mere shift of slots.
    LoadBar(OWN, {old, old, other, old}, {0, 1, 0, 2}, 1);
    Charge(OWN, old, 1, 9);
    clitest::g_heard.clear();
    charpeer::g_values.clear();
    fakes.preloaded.clear();
    // The fields are the new skill, the old skill and the copy index taken from the old one.
    Deliver({215, fresh, old, 1});
    const CharCliSkillbar bar = BarOf(OWN);
    EXPECT_EQ(bar.slots[0].skillId, old);
    EXPECT_EQ(bar.slots[0].copyIndex, 0u);
    EXPECT_EQ(bar.slots[1].skillId, fresh);
    EXPECT_EQ(bar.slots[1].copyIndex, 0u);
    EXPECT_EQ(bar.slots[1].charge, 0u);
    // Copy 1 is gone, so the former copy 2 in slot 3 moves down to 1 and the indexes stay without
    // a gap. The replaced slot starts with copy 0 and no charge, although the old skill had 9
    // there.
    EXPECT_EQ(bar.slots[3].copyIndex, 1u);
    EXPECT_EQ(Read<u32>([&] { return CharCliIsSkillKnown(old); }), 2u);
    EXPECT_EQ(Read<u32>([&] { return CharCliIsSkillKnown(fresh); }), 1u);
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{UI_MSG_SKILL_COPY_ADDED, false, {fresh, 0, 0xFFFFFFFF}},
                                               {UI_MSG_SKILL_COPY_REMOVED, false, {old, 1}},
                                               {UI_MSG_SKILLBAR_CHANGED, false, {OWN}}}));
    // The learned message carries a single value instead of a payload, so the fixture collects it
    // in a separate list.
    EXPECT_EQ(charpeer::g_values, (std::vector<std::pair<u32, uptr>>{{UI_MSG_SKILL_LEARNED, fresh}}));
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(ConstEffectGet(ConstSkillGet(fresh)->effects[0])->modelFileId, name);
    EXPECT_EQ(fakes.preloaded, std::vector<std::u16string>{name});

    // Outside combat nothing is preloaded; the last copy takes the known bit with it.
    fakes.instanceType = 0;
    fakes.preloaded.clear();
    // This takes the only copy of fresh, so the skill is no longer known at all, and slot 1
    // follows to its replacement.
    Deliver({215, other, fresh, 0});
    EXPECT_TRUE(fakes.preloaded.empty());
    EXPECT_EQ(Read<u32>([&] { return CharCliIsSkillKnown(fresh); }), 0u);
    EXPECT_EQ(BarOf(OWN).slots[1].skillId, other);
}

TEST_F(CharSkillbarTest, PlacingASkillPreloadsItsEffectModelsOnlyInCombat) {
    const u32 withEffect = FindSkill([](const ConstSkill& s) { return s.effects[0] != CONST_EFFECT_NONE; });
    LoadBar(HERO, {}, {}, 1);
    Deliver({218, HERO, 3, withEffect, 0});
    EXPECT_TRUE(fakes.preloaded.empty());
    fakes.instanceType = 1;
    Deliver({218, HERO, 4, withEffect, 1});
    // Skill 5000 has no constant data and therefore nothing to preload. The two names come from
    // message 218 in combat and from this load.
    LoadBar(HERO, {withEffect, 5000}, {0, 0}, 0);
    EXPECT_EQ(fakes.preloaded.size(), 2u);
    EXPECT_EQ(BarOf(HERO).slots[1].skillId, 5000u);  // unknown ids stay on the bar
}

TEST_F(CharSkillbarTest, SkillPreferencesAreSetInTheStoreAndAnnounced) {
    Deliver({224, HERO, 7});
    InTask([] {
        // The 7 from the message ends up both in the stored number 34 and in the broadcast value;
        // number 35 and the flags 73 to 77 are set along with it.
        EXPECT_EQ(PrGetNumber(34), 7u);
        EXPECT_EQ(PrGetNumber(35), 20u);
        for (u32 flag = 73; flag <= 77; ++flag) EXPECT_EQ(PrGetFlag(flag), 1) << flag;
    });
    EXPECT_EQ(charpeer::g_values, (std::vector<std::pair<u32, uptr>>{{UI_MSG_SKILL_PREFS_SET, 7}}));
    EXPECT_EQ(Of(UI_MSG_SKILLBAR_CHANGED), (std::vector<Heard>{{UI_MSG_SKILLBAR_CHANGED, false, {HERO}}}));
}

TEST_F(CharSkillbarTest, SwappingSendsWhatTheOccupiedSlotsNeed) {
    const u32 a = Uncharged(), b = Uncharged(a);
    LoadBar(HERO, {a, b}, {0, 0}, 1);
    Deliver({100, HERO, 0, 1});
    struct Case {
        u32 x, y;
        u32 code;  // 0 nothing
        std::vector<u32> fields;
    };
    // The cases build on each other: a goes from 0 to 5, then to 4, and changes places with b at
    // the end. One occupied slot sends 98 with the skill and its new slot, two occupied slots send
    // 97 with both keys, and two empty ones send nothing.
    const Case cases[] = {
        {5, 6, 0, {}},
        {0, 5, 98, {HERO, a, 0, 5}},  // a moves to 5, with its flag
        {4, 5, 98, {HERO, a, 0, 4}},
        {1, 4, 97, {HERO, b, 0, a, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        clitest::g_heard.clear();
        const u32 before = server.CountOf(c.code);
        InTask([&] { CharCliSkillbarSwap(HERO, c.x, c.y); });
        // The change is broadcast even for two empty slots, so a window may redraw without a
        // difference.
        EXPECT_EQ(Of(UI_MSG_SKILLBAR_CHANGED), (std::vector<Heard>{{UI_MSG_SKILLBAR_CHANGED, false, {HERO}}}));
        if (!c.code) continue;
        LocalPeerMessage m;
        ASSERT_TRUE(PeerGot(c.code, before + 1, &m));
        std::vector<u32> got;
        for (u32 i = 0; i < c.fields.size(); ++i) got.push_back(m.U32(i));
        EXPECT_EQ(got, c.fields);
    }
    EXPECT_EQ(server.CountOf(97) + server.CountOf(98), 3u);
    const CharCliSkillbar bar = BarOf(HERO);
    EXPECT_EQ(bar.slots[1].skillId, a);
    EXPECT_EQ(bar.slots[4].skillId, b);
    // The flag was set on slot 0 and travelled with a through 5 and 4 to slot 1, hence bit 1.
    EXPECT_EQ(bar.slotFlags, 0x2u);
}

TEST_F(CharSkillbarTest, EditingTheBarIsGatedOnTheInstanceAndHeroSkillsOnCombat) {
    const u32 a = Uncharged(), b = Uncharged(a);
    LoadBar(HERO, {a}, {0}, 1);
    // Flags the empty slot 2, so the accepted edit below can show that placing a skill clears the
    // flag.
    Deliver({100, HERO, 2, 1});
    fakes.instanceType = 1;
    // In a combat instance the edit is dropped and the slot stays empty, until bit 2 in the
    // context's flags allows it.
    InTask([&] { CharCliSkillbarSetSlot(HERO, 2, b, 0); });
    EXPECT_EQ(BarOf(HERO).slots[2].skillId, 0u);
    InTask([] { CharCliGetContext()->m_flags |= 2; });
    InTask([&] { CharCliSkillbarSetSlot(HERO, 2, b, 0); });
    LocalPeerMessage m;
    ASSERT_TRUE(PeerGot(95, 1, &m));
    EXPECT_EQ((std::vector<u32>{m.U32(0), m.U32(1), m.U32(2), m.U32(3)}), (std::vector<u32>{HERO, 2, b, 0}));
    EXPECT_EQ(BarOf(HERO).slots[2].skillId, b);
    EXPECT_EQ(BarOf(HERO).slotFlags, 0u);

    // The caller names a slot; the message carries the skill and copy found in it. The return
    // value is 0 here and also outside combat, where nothing is sent.
    EXPECT_EQ(Read<u32>([] { return CharCliSkillbarSendTargeted(HERO, 2, 55); }), 0u);
    EXPECT_EQ(Read<u32>([] { return CharCliSkillbarSendUntargeted(HERO, 0); }), 0u);
    ASSERT_TRUE(PeerGot(32, 1, &m));
    EXPECT_EQ((std::vector<u32>{m.U32(0), m.U32(1), m.U32(2), m.U32(3)}), (std::vector<u32>{HERO, b, 0, 55}));
    ASSERT_TRUE(PeerGot(33, 1, &m));
    EXPECT_EQ(m.U32(1), a);

    fakes.instanceType = 0;
    EXPECT_EQ(Read<u32>([] { return CharCliSkillbarSendTargeted(HERO, 2, 55); }), 0u);
    InTask([] { CharCliSkillbarSendUntargeted(HERO, 0); });
    const u32 skills[1] = {a};
    InTask([&] { CharCliSkillbarLoad(HERO, 1, skills); });  // allowed outside combat
    // The 96 arrives behind anything the two calls before it could have sent, so the unchanged
    // counts of 32 and 33 are final.
    ASSERT_TRUE(PeerGot(96, 1));
    EXPECT_EQ(server.CountOf(32), 1u);
    EXPECT_EQ(server.CountOf(33), 1u);
}

TEST_F(CharSkillbarTest, AnAgentWithoutABarIgnoresEveryUpdate) {
    const u32 a = Uncharged();
    // The controlled agent plays no part here, and every message has valid fields, so the absent
    // bar is the only reason to ignore them.
    const std::vector<std::vector<uptr>> messages = {
        {100, HERO, 1, 1}, {101, HERO, 3}, {104, HERO, a, 0}, {105, HERO}, {208, HERO, 5},
        {209, HERO},       {210, HERO, a, 0, 5}, {211, HERO, a, 0}, {218, HERO, 1, a, 0},
        {227, HERO, a, 0}, {229, HERO, a, 0}, {230, HERO, a, 0, 5}, {231, HERO, a, 0},
        {232, HERO, a, 0}, {233, HERO, a, 0, 1, Bits(1.0f)},
    };
    LogCapture log;
    for (const auto& m : messages) DeliverSlots(m);
    EXPECT_TRUE(clitest::g_heard.empty());
    EXPECT_FALSE(HasBar(HERO));
    // Even the answer to a pending use, 227, must stay out of the log; the "not found" line is for
    // a bar that exists but lacks the entry.
    EXPECT_EQ(log.All().find(u"not found"), std::u16string::npos);
    // A missing bar is not a broken rule: the connection must still be open afterwards.
    EXPECT_NE(nullptr, GcGetGameConnection());
}

TEST_F(CharSkillbarTest, MessagesThatBreakTheirRulesAreRefusedBeforeAnythingChanges) {
    const u32 a = Uncharged(), b = Uncharged(a), c = Uncharged(b);
    struct Case {
        const char* rule;
        std::vector<uptr> message;
    };
    // The fields fit the state built in the loop: a and b have two copies each and c none. So
    // index 2 of a is one too far, and b cannot replace a because it is already known.
    const std::vector<Case> cases = {
        {"flag slot 8", {100, HERO, 8, 1}},
        {"place slot 8", {218, HERO, 8, b, 0}},
        {"charge of skill 0", {210, HERO, 0, 0, 5}},
        {"spend of skill 0", {211, HERO, 0, 0}},
        {"new skill equal to old", {215, a, a, 0}},
        {"copy index past the count", {215, c, a, 2}},
        {"new skill already with copies", {215, b, a, 0}},
        {"copy count 0", {221, c, 0}},
        {"copy count over the limit", {221, c, CHAR_SKILL_COPIES_LIMIT + 1}},
    };
    MakeControlled(OWN);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rule);
        // A refused message ends the connection, so each case but the first has to connect again
        // and build its state anew.
        if (!GcGetGameConnection()) Connect();
        Deliver({221, a, 2});
        Deliver({221, b, 2});
        LoadBar(OWN, {a, a}, {0, 1}, 1);
        LoadBar(HERO, {a, b}, {0, 0}, 1);
        Charge(HERO, a, 0, 10);
        const CharCliSkillbar own = BarOf(OWN), hero = BarOf(HERO);
        clitest::g_heard.clear();
        LogCapture log;
        // The bad message is followed by a 12, and the connection has to be broken afterwards.
        ASSERT_TRUE(server.SendSlots(k.message.data(), u32(k.message.size())));
        server.Send({12});
        ExpectBroken();
        EXPECT_TRUE(clitest::g_heard.empty());
        // All slots are compared byte for byte with the copies taken before, so a change made
        // ahead of the refusal would show in any member.
        EXPECT_EQ(std::memcmp(BarOf(OWN).slots, own.slots, sizeof own.slots), 0);
        EXPECT_EQ(std::memcmp(BarOf(HERO).slots, hero.slots, sizeof hero.slots), 0);
        EXPECT_EQ(BarOf(HERO).slotFlags, 0u);
        EXPECT_EQ(Read<u32>([&] { return CharCliIsSkillKnown(a); }), 2u);
        // c is the new skill in several cases; a count of 0 shows that it was not added before the
        // rule was checked.
        EXPECT_EQ(Read<u32>([&] { return CharCliIsSkillKnown(c); }), 0u);
        EXPECT_NE(log.All().find(u"refused"), std::u16string::npos);
    }
}

}  // namespace charcli_skillbar_test
