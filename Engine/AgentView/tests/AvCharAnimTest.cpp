// Character animation helpers: letter codes, blend flags, pools and the trigger queue.
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "Text/ConstSkill.h"
#include "Text/ConstWorld.h"

TEST(AvCharAnim, LetterCodesOfTheClasses) {
    // Expected codes by weapon class index. The numbers all differ, so two classes whose letters
    // were swapped would be noticed.
    const u32 codes[AV_WEAPON_CLASSES] = {19, 17, 20, 7, 1, 18, 14, 16, 2, 3, 22, 0};
    for (u32 k = 0; k < AV_WEAPON_CLASSES; ++k)
        EXPECT_EQ(AvLetterCode(AvWeaponClassLetter(k)), codes[k]) << AvWeaponClassLetter(k);
    // A class comes first in its own order; other classes can follow only after it.
    for (u32 k = 0; k < AV_WEAPON_CLASSES; ++k) EXPECT_EQ(AvWeaponClassOrder(k)[0], k);
}

TEST(AvCharAnim, BlendFlags) {
    u32 flags = 0, mask = 0;
    AvCharAnimBlendFlags(AV_ACTION_NONE, 3, &flags, &mask);  // keeps the alternate style
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(mask, 0u);
    // The mask covers two bits, 0x20 | 0x2 = 0x22, but just 0x20 is set in the flags: bit 0x2 is
    // covered and clear.
    AvCharAnimBlendFlags(12, 41, &flags, &mask);
    EXPECT_EQ(flags, 0x20u);
    EXPECT_EQ(mask, 0x20u | 0x2u);
}

// Rows are reached by their number, so a row inserted or removed in the table would shift these
// values and fail here.
TEST(AvCharAnim, ActionTableRowsAsData) {
    EXPECT_EQ(AV_ACTION_TABLE[44].flagWord3, AV_ACTION_FLAG3_EXACT_CLASS);
    EXPECT_EQ(AV_ACTION_TABLE[29].alternateId, 0u);
    EXPECT_EQ(AV_ACTION_TABLE[59].sequenceId, 0xFFFFFFFEu);
    EXPECT_EQ(AV_ACTION_TABLE[61].blend, 7u);
    EXPECT_EQ(AV_ACTION_TABLE[62].priority, 1280u);
}

using AvTriggers = AvViewFixture;

namespace {
std::vector<u32> g_order;
// Notes the value of the fired trigger and, for two of them, creates another from inside the
// callback. This proves that the queue can grow while it is being advanced.
void Record(AvTrigger* t) {
    g_order.push_back(t->value);
    if (t->value == 1) AvTriggerCreateCallback(0, Record, {0.0f, 3, nullptr});  // due at once
    if (t->value == 2) AvTriggerCreateCallback(0, Record, {1.0f, 4, nullptr});  // not yet due
}
}  // namespace

TEST_F(AvTriggers, FireInTimeOrderIncludingThoseCreatedWhileFiring) {
    g_order.clear();
    // Created out of time order: 0.02 before 0.01. The cancelled trigger at 0.015 would have fired
    // between them.
    AvTriggerCreateCallback(0, Record, {0.02f, 2, nullptr});
    AvTriggerCreateCallback(0, Record, {0.01f, 1, nullptr});
    AvTrigger* cancelled = AvTriggerCreateCallback(0, Record, {0.015f, 9, nullptr});
    AvTriggerCancel(cancelled);
    AvTriggerAdvance(0.03f);
    // The one made while firing is due at the new clock value: after 2 (0.02), before 4.
    EXPECT_EQ(g_order, (std::vector<u32>{1, 2, 3}));
    // What remains is trigger 4, due a second after it was made. The pool count agrees, so the
    // fired and cancelled triggers were given back.
    EXPECT_EQ(AvTriggerCountForTest(), 1u);
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_TRIGGER), 1u);
}

TEST_F(AvTriggers, AgentTriggersReachTheView) {
    // A view that keeps the kinds of the triggers it receives, in order.
    struct Counting : AvTestView {
        using AvTestView::AvTestView;
        void OnTrigger(AvTrigger* t) override { kinds.push_back(t->kind); }
        std::vector<i32> kinds;
    };
    AgCreate c;
    c.id = 1;
    ASSERT_EQ(Create(c), 1);
    auto* v = new Counting(1, AV_VIEW_GADGET);
    AvManagerAddView(v);
    AvTriggerCreateForAgent(14, 1, {0.0f, 0, nullptr});
    AvTriggerCreateForAgent(15, 2, {0.0f, 0, nullptr});  // no view: nothing
    AvTrigger* now = AvTriggerCreateForAgent(16, 1, {5.0f, 0, nullptr});
    // Fires at once despite its delay of 5. Kind 14 has no delay but still waits for the next
    // advance, hence 16 before 14.
    AvTriggerFireNow(now);
    AvTriggerAdvance(0.001f);
    EXPECT_EQ(v->kinds, (std::vector<i32>{16, 14}));
    // Nothing is left over, including from the trigger made for agent 2, which has no view.
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_TRIGGER), 0u);
}

TEST_F(AvTriggers, ActionsAndEffectsUnlinkOnFree) {
    AvAction* a = AvActionAlloc();
    AvEffect* e = AvEffectAlloc();
    // The effect is tied to its action both ways, by pointer and by list link. Freeing the action
    // must undo both but leaves the effect alive, to be freed on its own.
    e->action = a;
    ListNodeLink(&a->effects, e, LIST_LINK_BEFORE, nullptr);
    AvActionFree(a);
    EXPECT_EQ(e->action, nullptr);
    EXPECT_FALSE(ListIsLinked(&e->actionLink));
    AvEffectFree(e);
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_ACTION), 0u);
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_EFFECT), 0u);
}

namespace {
// The service is a plain function, so its answer is kept here and can change between cases without
// setting the services again.
bool g_separate = false;
bool Separate() {
    return g_separate;
}
}  // namespace

// An effect with a file of the separate territories and one without, in and out of them, and an
// id past the table as the server might send it.
TEST(AvCharAnim, EffectFileFollowsTheTerritory) {
    const ConstEffect* withAlt = nullptr;
    const ConstEffect* plain = nullptr;
    // Picks the first fitting effect of either sort from the table itself, so the test does not
    // depend on fixed ids, and stops once both are found.
    for (u32 i = 0; i < CONST_EFFECT_COUNT && !(withAlt && plain); ++i) {
        const ConstEffect* e = ConstEffectGet(i);
        if (e->altModelFileId && !withAlt) withAlt = e;
        if (!e->altModelFileId && e->modelFileId && !plain) plain = e;
    }
    ASSERT_TRUE(withAlt && plain);
    // With equal files the cases below could not tell which of the two was chosen.
    ASSERT_NE(withAlt->altModelFileId, withAlt->modelFileId);
    AvServices services{};
    services.MsCliIsSeparateTerritory = Separate;
    AvSetServices(&services);
    struct Case {
        bool separate;
        const ConstEffect* effect;
        u32 file;
    } cases[] = {
        {false, withAlt, withAlt->modelFileId},
        {true, withAlt, withAlt->altModelFileId},
        {true, plain, plain->modelFileId},
        {false, plain, plain->modelFileId},
    };
    // The alternate file is used just when the territory is separate and the effect has one; the
    // plain effect keeps its common file in both.
    for (const Case& c : cases) {
        g_separate = c.separate;
        EXPECT_EQ(AvEffectGetFile(c.effect->index), c.file) << c.effect->index << " " << c.separate;
    }
    // The count is the first index past the table. It must give 0 and not read beyond the end.
    EXPECT_EQ(AvEffectGetFile(CONST_EFFECT_COUNT), 0u);
    AvSetServices(nullptr);  // no territory service: the common file
    EXPECT_EQ(AvEffectGetFile(withAlt->index), withAlt->modelFileId);
}
