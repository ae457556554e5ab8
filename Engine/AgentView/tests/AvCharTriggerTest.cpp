// The character's trigger kinds: the flags pending triggers hold, cancelling, and flushing.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/AgentView/tests/AvCharViewFixture.h"

namespace {

// Checks which animation flags pending triggers hold, how cancelling and flushing remove triggers,
// and what destroying a view leaves in the clock's queue. The first test reads the kind table
// alone. The others build a view through the fixture's AddChar, add triggers with a delay and move
// time on with AvTriggerAdvance. RecordingView notes each trigger's kind before passing it to the
// base handler, so fired lists the kinds in firing order.
class RecordingView : public CCharAgentView {
public:
    using CCharAgentView::CCharAgentView;
    void OnTrigger(AvTrigger* trigger) override {
        fired.push_back(u32(trigger->kind));
        CCharAgentView::OnTrigger(trigger);
    }
    std::vector<u32> fired;
};

}  // namespace

TEST(AvCharTriggerTable, FlushPolicyAndHeldFlagsOfEveryKind) {
    // Kinds a flush cancels; every other fires.
    const std::vector<u32> cancelled = {0, 9, 10, 11, 12, 17, 20};
    for (u32 k = 0; k < AV_CHAR_TRIGGER_KINDS; ++k) {
        const bool cancels = std::find(cancelled.begin(), cancelled.end(), k) != cancelled.end();
        EXPECT_EQ(AV_CHAR_TRIGGER_TABLE[k].flushFires, !cancels) << k;
    }
    struct Held {
        u32 kind, flags;
    };
    for (const Held h : {Held{3, 0x40}, Held{4, 0x100}, Held{5, 0x200}, Held{10, 0x80}})
        EXPECT_EQ(AV_CHAR_TRIGGER_TABLE[h.kind].flags, h.flags) << h.kind;
    // Counting the rows with flags shows that the four kinds above are the only ones holding any.
    u32 heldKinds = 0;
    for (const AvCharTriggerKind& k : AV_CHAR_TRIGGER_TABLE) heldKinds += k.flags != 0;
    EXPECT_EQ(heldKinds, 4u);
    struct Event {
        u32 kind, event;
    };
    for (const Event e : {Event{0, 1}, Event{2, 19}, Event{6, 1}, Event{7, 21}, Event{15, 1}, Event{16, 1},
                          Event{18, 18}, Event{8, 22}, Event{21, 22}})
        EXPECT_EQ(AV_CHAR_TRIGGER_TABLE[e.kind].event, e.event) << e.kind;
}

using AvCharTriggers = AvCharViewFixture;

TEST_F(AvCharTriggers, PendingTriggersHoldTheirKindsFlagsUntilTheLastGoes) {
    RecordingView* v = AddChar<RecordingView>(1, 500, 500);
    // Later counts are compared with this one, so triggers the new view already has do not matter.
    const u32 base = v->TriggerCount();
    v->AddTrigger(1.0f, AV_TRIGGER_ANIM_END, 0);
    v->AddTrigger(2.0f, AV_TRIGGER_ANIM_END, 0);
    v->AddTrigger(1.0f, AV_TRIGGER_ATTACK, 0);
    // 0x140 is 0x40 from the animation end kind plus 0x100 from the attack kind.
    EXPECT_EQ(v->AnimFlags() & 0x140, 0x140u);
    EXPECT_EQ(v->TriggerCount(), base + 3);
    // One call removes one trigger of the kind, so the second one keeps 0x40 held.
    v->CancelTrigger(AV_TRIGGER_ANIM_END);
    EXPECT_TRUE(v->AnimFlags() & 0x40) << "one of its kind still waits";
    v->CancelTrigger(AV_TRIGGER_ANIM_END);
    EXPECT_FALSE(v->AnimFlags() & 0x40);
    EXPECT_TRUE(v->AnimFlags() & 0x100);
    AvTriggerAdvance(1.5f);
    EXPECT_EQ(v->fired, std::vector<u32>{AV_TRIGGER_ATTACK});
    EXPECT_FALSE(v->AnimFlags() & 0x100) << "cleared as it fires";
    EXPECT_EQ(v->TriggerCount(), base);
}

TEST_F(AvCharTriggers, CancelIfIdleKeepsATriggerThatHoldsActions) {
    RecordingView* v = AddChar<RecordingView>(1, 500, 500);
    AvTrigger* t = v->AddTrigger(1.0f, AV_TRIGGER_IMPACT, 0);
    AvAction* a = AvActionAlloc();
    ListNodeLink(&t->followers, a, LIST_LINK_BEFORE, nullptr);
    v->CancelTriggerIfIdle(AV_TRIGGER_IMPACT);
    EXPECT_EQ(v->FindTrigger(AV_TRIGGER_IMPACT), t);
    // The action must leave the followers list before it is freed, or the list would keep a dead
    // node.
    ListNodeUnlink(&a->triggerLink);
    AvActionFree(a);
    v->CancelTriggerIfIdle(AV_TRIGGER_IMPACT);
    EXPECT_EQ(v->FindTrigger(AV_TRIGGER_IMPACT), nullptr);
}

TEST_F(AvCharTriggers, FlushFiresOrCancelsEachPendingTriggerByItsKind) {
    RecordingView* v = AddChar<RecordingView>(1, 500, 500);
    // Starts from an empty view, so fired and the count show only the six triggers added next.
    v->CancelAllTriggers();
    for (u32 k : {9u, 1u, 10u, 13u, 17u, 18u}) v->AddTrigger(5.0f, k, 0);
    v->FlushTriggers();
    // 9, 10 and 17 are cancelled; the rest fire in the order they were added.
    EXPECT_EQ(v->fired, (std::vector<u32>{1, 13, 18}));
    EXPECT_EQ(v->TriggerCount(), 0u);
    EXPECT_EQ(v->AnimFlags() & 0x80, 0u);
    AvTriggerAdvance(10.0f);
    EXPECT_EQ(v->fired.size(), 3u) << "nothing left in the clock's queue";
}

TEST_F(AvCharTriggers, EventPlacedKindsNeedAnEventAndDestructionCancelsTheRest) {
    RecordingView* v = AddChar<RecordingView>(1, 500, 500);
    EXPECT_EQ(v->AddTriggerAtEvent(AV_TRIGGER_PRE_IMPACT), nullptr) << "event 22: never placed this way";
    EXPECT_NE(v->AddTriggerAtEvent(AV_TRIGGER_PICK_UP), nullptr) << "no sequence: at once";
    EXPECT_EQ(v->AddTriggerAtEvent(99), nullptr);
    v->AddTrigger(100.0f, AV_TRIGGER_COMBAT_END, 0);
    const u32 queued = AvTriggerCountForTest();
    AvManagerDestroyView(v);
    // The pick-up and combat end triggers must both be gone. Adding 2 on the left avoids an
    // unsigned wrap.
    EXPECT_LE(AvTriggerCountForTest() + 2, queued);
    AvTriggerAdvance(200.0f);  // nothing fires on the gone view
}
