// The character's model side: held items and their stances, the stand-in models of the state
// flags, linked models, state-flag changes with death and resurrection, the hit flash, impact
// materials, bad ids from the server and the item drops.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharEquip.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/tests/AvAgentLineFiles.h"
#include "Engine/AgentView/tests/AvFramedViewFixture.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Terrain/TrnApi.h"
#include "Text/ConstWorld.h"
#include "bench/FrameBenchScope.h"

namespace {

// Items the fake item module knows: id -> type.
std::map<u32, u32> g_items;
// The one buffer behind all of ItemInfo's answers. A second successful lookup overwrites the
// first, so an answer has to be read before the next item is asked for.
u32 g_info[4];
// Null means that the item was not reported, which is how the tests reach the paths for unknown
// items. Word 1 carries the item type; word 0 is a number that differs from item to item.
const u32* ItemInfo(u32 item) {
    auto it = g_items.find(item);
    if (it == g_items.end()) return nullptr;
    g_info[0] = 9000 + item;
    g_info[1] = it->second;
    g_info[2] = 0;
    g_info[3] = 0;
    return g_info;
}

// One broadcast as its three payload words, in payload order. The equality lets a test compare the
// whole list, and so the number and order of the notices too.
struct StateNotice {
    uptr agent, flags, changed;
    bool operator==(const StateNotice&) const = default;
};
std::vector<StateNotice> g_notices;
// System messages go to the default procedure so that the frame works normally. Any other message
// is read as three words, which holds while the frame subscribes to AV_MSG_STATE_FLAGS alone;
// another subscription with a different payload would be misread here.
u32 StateRecorder(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    const auto* w = reinterpret_cast<const uptr*>(value);
    g_notices.push_back({w[0], w[1], w[2]});
    return 0;
}

// Item ids, not item types; SetUp gives each its type. UNKNOWN is left out of that map, so its
// lookup returns null.
constexpr u32 SWORD = 1, SHIELD = 2, STAFF = 3, WAND = 4, SPEAR = 5, BOW = 6, UNKNOWN = 77;

// The name callback is a lambda without captures and cannot reach the fixture's m_lines, so it
// goes through this pointer.
AvAgentLineFiles* g_lines = nullptr;

// The frame system (which hears the broadcasts) brings the graphics device the bars need.
class AvCharModel : public AvFramedViewFixture {
protected:
    void SetUp() override {
        AvFramedViewFixture::SetUp();
        RestartCharacters();
        // The types are ones with rows in the equipment tables, which give these main-hand
        // stances: 2 for type 2, 7 for 22, 11 for 36, 10 for 35 and 4 for 5. Type 24 is the
        // shield.
        g_items = {{SWORD, 2}, {SHIELD, 24}, {STAFF, 22}, {WAND, 36}, {SPEAR, 35}, {BOW, 5}};
        AvServices s{};
        s.ItemCliGetItemInfo = ItemInfo;
        s.MsCliGetInstanceType = [] { return 1u; };
        AvSetServices(&s);
        m_lines = new AvAgentLineFiles(u"Name");
        AvCharServices c{};
        c.CharCliGetAgentName = [](u32) { return g_lines->Name(); };
        AvCharSetServices(&c);
        // The name callback reads g_lines when it is called, so no name may be asked for before
        // this line.
        g_lines = m_lines;
        const u32 f = FrameCreate(0, 0, 0, StateRecorder, 0, nullptr);
        FrameSubscribe(f, AV_MSG_STATE_FLAGS);
        // Emptied last, so a test sees just the notices it causes itself.
        g_notices.clear();
    }
    void TearDown() override {
        // The views go before the module's pools, which hold their linked objects.
        for (u32 id : m_ids)
            if (CAgentView* v = AvGetView(id)) AvManagerDestroyView(v);
        // Names AvViewFixture directly, so a TearDown of AvFramedViewFixture would not run;
        // m_frames is therefore released by hand below.
        AvViewFixture::TearDown();
        // The callback that uses g_lines is taken out before the line files are deleted, so
        // nothing can call it with a dead pointer.
        AvCharSetServices(nullptr);
        m_frames.reset();  // the line files go after the text context
        delete m_lines;
        g_lines = nullptr;
    }
    static std::u16string Logged(LogCapture& log) { return AvAgentLineFiles::Logged(log); }
    AvAgentLineFiles* m_lines = nullptr;
    std::vector<u32> m_ids;
    // Creates the agent first and then its view with a fixed type. The id is kept so that TearDown
    // can look the view up and destroy it; going by id means that a test may destroy a view
    // itself.
    CCharAgentView* Char(u32 id) {
        AgCreate c;
        c.id = id;
        c.x = 100;
        c.y = 100;
        EXPECT_EQ(Create(c), 1);
        auto* v = new CCharAgentView(id, AV_VIEW_CHARACTER, 0x20000001, 3, 0);
        m_ids.push_back(id);
        // Stands in for the size a loaded model would give: Radius is 10 from here on.
        v->SetBoundsForTest(10, 100);
        AvManagerAddView(v);
        return v;
    }
};

TEST_F(AvCharModel, StancesOfTheHeldItems) {
    CCharAgentView* v = Char(1);
    struct Case {
        u32 main, off, stance;
    } cases[] = {
        {STAFF, 0, 7},  {SWORD, SHIELD, 1}, {STAFF, SHIELD, 7}, {WAND, SHIELD, 11}, {0, SHIELD, 1},
        {SPEAR, 0, 10}, {0, 0, 0},          {UNKNOWN, 0, 0},  // unknown items count as an empty hand
    };
    // One view runs through all rows, so a stance left over from the row before would show. The
    // shield row after the wand, for example, must come down from 11 to 1.
    for (const Case& c : cases) {
        v->SetHeldItems(c.main, c.off);
        EXPECT_EQ(v->m_stance, c.stance) << c.main << " " << c.off;
    }
    v->SetHeldItems(UNKNOWN, 0);
    // Unlike EquipHand in the next test, SetHeldItems accepts an unknown item and stores the empty
    // type for that hand.
    EXPECT_EQ(v->m_mainType, AV_ITEM_TYPE_EMPTY);
}

TEST_F(AvCharModel, AnUnreportedItemIsLoggedAndIgnored) {
    CCharAgentView* v = Char(5);
    v->EquipHand(0, SWORD);
    LogCapture log;
    // The sword must stay in place with its stance 2. Taking the unknown item as an empty hand
    // would show the character unarmed because of one bad report.
    v->EquipHand(0, UNKNOWN);
    EXPECT_NE(Logged(log).find(u"2 Name: (AgentId=5) equipped unreported item #77"), std::u16string::npos);
    EXPECT_EQ(v->m_mainItem, SWORD);
    EXPECT_EQ(v->m_stance, 2u);
}

TEST_F(AvCharModel, OverrideByteTwoLinksBothStandInsWithStanceOne) {
    CCharAgentView* v = Char(1);
    v->EquipHand(0, SWORD);
    // The argument is the complete new set of state flags, not a change to the old one. That is
    // why passing 0 further down removes the override.
    v->ChangeStateFlags(0x00020000);
    EXPECT_EQ(v->LinkedFile(AV_LINK_MAIN_HAND), 369359u);
    EXPECT_EQ(v->LinkedFile(AV_LINK_SECOND_OVERRIDE), 369356u);
    EXPECT_EQ(v->m_stance, 1u);
    // Clearing the override takes both away and gives the sword its stance back.
    v->ChangeStateFlags(0);
    EXPECT_EQ(v->LinkedCount(AV_LINK_MAIN_HAND), 0u);
    EXPECT_EQ(v->LinkedCount(AV_LINK_SECOND_OVERRIDE), 0u);
}

TEST_F(AvCharModel, MainHandFixedModelFollowsTheItemType) {
    CCharAgentView* v = Char(1);
    v->EquipHand(0, SPEAR);
    v->ChangeStateFlags(AV_STATE_MAIN_FIXED);
    EXPECT_EQ(v->LinkedFile(AV_LINK_OFF_HAND), 265607u);
    EXPECT_EQ(v->LinkedCount(AV_LINK_OFF_HAND), 1u);
    // A new main-hand item under the flag swaps the stand-in.
    v->EquipHand(0, STAFF);
    EXPECT_EQ(v->LinkedCount(AV_LINK_OFF_HAND), 0u);
    EXPECT_EQ(v->LinkedFile(AV_LINK_MAIN_HAND), 153630u);
    // Held-item override bits win over the fixed model.
    v->ChangeStateFlags(AV_STATE_MAIN_FIXED | 0x00050000);
    // Both sources ask for a main-hand model here. The override's 14392 is linked instead of the
    // staff's 153630, and its stance 2 replaces the staff's 7.
    EXPECT_EQ(v->LinkedFile(AV_LINK_MAIN_HAND), 14392u);
    EXPECT_EQ(v->m_stance, 2u);
}

TEST_F(AvCharModel, LinkingKeysFadesAndExceptions) {
    CCharAgentView* v = Char(1);
    v->LinkModelFile(AV_LINK_AURA, 4, 5000, 1.0f, 0x2 | 0x1);
    v->LinkModelFile(AV_LINK_AURA, 4, 5000, 1.0f, 0x2 | 0x1);  // same kind and key: once
    // A link is identified by kind and key, not by its file: the same file under key 5 is a second
    // link, which makes two.
    v->LinkModelFile(AV_LINK_AURA, 5, 5000, 1.0f, 0x2);
    v->LinkModelFile(AV_LINK_KEPT, 0, 5001, 1.0f, 0x2);
    EXPECT_EQ(v->LinkedCount(AV_LINK_AURA), 2u);
    v->UnlinkModel(AV_LINK_AURA, 4);
    EXPECT_EQ(v->LinkedCount(AV_LINK_AURA), 1u);
    // Spares the kind given as the second argument. The pool count of 1 below shows that the other
    // links' objects have been handed back at once and are not merely hidden.
    v->UnlinkAll(true, AV_LINK_KEPT);
    EXPECT_EQ(v->LinkedCount(AV_LINK_AURA), 0u);
    EXPECT_EQ(v->LinkedCount(AV_LINK_KEPT), 1u);
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_LINK_OBJECT), 1u);
}

TEST_F(AvCharModel, BadIdsFromTheServerLinkNothing) {
    CCharAgentView* v = Char(1);
    const u32 flagsBefore = v->CharFlags();
    // A count is the first index past its table, so it catches a check that is off by one;
    // 0xFFFFFFFF catches one that goes wrong on large numbers.
    v->ShowNpcMarker(CONST_NPC_BANG_COUNT);
    v->ShowNpcMarker(0xFFFFFFFF);
    v->SetGlowColor(CONST_GLOW_COUNT);
    // The answer for a bad effect id is passed on unchecked, so LinkEffectFile has to cope with it
    // and link nothing.
    v->LinkEffectFile(AvEffectGetFile(2077), 0);
    v->LinkEffectFile(AvEffectGetFile(0xFFFFFFFF), 0);
    // Flags, linked objects and running loads are the three places where a half-finished link
    // would leave a trace.
    EXPECT_EQ(v->CharFlags(), flagsBefore);
    EXPECT_EQ(AvPoolLiveForTest(AV_POOL_LINK_OBJECT), 0u);
    EXPECT_EQ(AvCharLoadingCountForTest(), 0u);
}

TEST_F(AvCharModel, AFlourishGhostThatCannotBeMadeIsSkipped) {
    CCharAgentView* v = Char(1);
    // Profession 7 has ghost files, so the missing ghost is not due to the table. The profession
    // is written to the view's data and, where there is one, to the pending record, so both agree.
    v->Data().primary = 7;
    if (v->Pending()) v->Pending()->primary = 7;
    v->LinkFlourish(0x2);
    // The flag must stay clear when no ghost was made, or the character would claim one that the
    // ghost count does not know.
    EXPECT_EQ(v->CharFlags() & AV_CHAR_FLOURISH_GHOST, 0u);
    EXPECT_EQ(AvCharFlourishGhostCountForTest(), 0u);
}

TEST_F(AvCharModel, StateFlagsBroadcastOnlyTheUiBits) {
    CCharAgentView* v = Char(1);
    // The flag is stored, as the 0x8007 at the end shows, but it is not one the UI hears about, so
    // no notice goes out.
    v->ChangeStateFlags(0x4);
    EXPECT_TRUE(g_notices.empty());
    v->ChangeStateFlags(0x4 | 0x2);
    v->ChangeStateFlags(0x4 | 0x2 | 0x8000 | 0x1);
    // Each notice holds the agent, the UI part of the new flags and the UI part of the change. The
    // last call sets 0x8007 in total but reports 0x8002 with 0x8000 changed: 0x4 and 0x1 are
    // filtered out, and 0x2 was set before.
    EXPECT_EQ(g_notices, (std::vector<StateNotice>{{1, 0x2, 0x2}, {1, 0x8002, 0x8000}}));
    EXPECT_EQ(v->GetStateFlags(), 0x8007u);
}

TEST_F(AvCharModel, DeathZeroesTheVitalsAndResurrectionWithHealthIsLogged) {
    CCharAgentView* v = Char(1);
    // Rates other than 0, so that the zeros checked after death come from the death itself.
    v->Data().health.rate = 0.1f;
    v->Data().energy.rate = 0.2f;
    v->ChangeStateFlags(AV_STATE_DEAD);
    EXPECT_EQ(v->Data().health.value, 0.0f);
    EXPECT_EQ(v->Data().health.rate, 0.0f);
    EXPECT_EQ(v->Data().energy.value, 0.0f);
    EXPECT_EQ(v->Data().energy.rate, 0.0f);
    EXPECT_NE(v->CharFlags() & AV_CHAR_DEATH_PENDING, 0u);
    EXPECT_EQ(g_notices, (std::vector<StateNotice>{{1, 0x10, 0x10}}));
    {
        // The capture has a scope of its own, so the second one below starts empty. Health is
        // still 0 here, and an ordinary resurrection logs nothing about it.
        LogCapture log;
        v->ChangeStateFlags(0);
        EXPECT_EQ(Logged(log).find(u"Health non-zero on resurrect"), std::u16string::npos);
    }
    EXPECT_EQ(v->CharFlags() & (AV_CHAR_DEAD | AV_CHAR_DEATH_PENDING), 0u);
    v->ChangeStateFlags(AV_STATE_DEAD);
    // Gives a dead character health, as if the health report had come before the end of death.
    // Clearing the dead flag then finds 0.5 and logs it.
    v->Data().health.value = 0.5f;
    LogCapture log;
    v->ChangeStateFlags(0);
    const std::u16string all = Logged(log);
    EXPECT_NE(all.find(u"2 Name: Health non-zero on resurrect"), std::u16string::npos)
        << std::string(all.begin(), all.end());
}

TEST_F(AvCharModel, NothingLinksToADeadCharacter) {
    CCharAgentView* v = Char(1);
    v->ChangeStateFlags(AV_STATE_DEAD);
    // The call is dropped without an error, so a caller that links something must not count on the
    // link being there.
    v->LinkModelFile(AV_LINK_AURA, 1, 5000, 1.0f, 0x2);
    EXPECT_EQ(v->LinkedCount(AV_LINK_AURA), 0u);
}

TEST_F(AvCharModel, HitFlashEndsAfterItsTime) {
    CCharAgentView* v = Char(1);
    v->HitFlash(true);
    EXPECT_NE(v->CharFlags() & AV_CHAR_HIT_FLASH, 0u);
    EXPECT_NE(v->FindTrigger(AV_TRIGGER_HIT_FLASH), nullptr);
    const u32 triggers = v->TriggerCount();
    v->HitFlash(true);  // already on: no second trigger
    EXPECT_EQ(v->TriggerCount(), triggers);
    // Still on at 0.14 s and off after 0.16 s in all, so the end of the flash lies between the
    // two.
    AvTriggerAdvance(0.14f);
    EXPECT_NE(v->CharFlags() & AV_CHAR_HIT_FLASH, 0u);
    AvTriggerAdvance(0.02f);
    EXPECT_EQ(v->CharFlags() & AV_CHAR_HIT_FLASH, 0u);
    // No flash while the overlays are hidden.
    AvManagerOverlaysHide();
    v->HitFlash(true);
    EXPECT_EQ(v->CharFlags() & AV_CHAR_HIT_FLASH, 0u);
    // Hiding was done on the manager and not on this view, so it is undone before the test ends.
    AvManagerOverlaysShow();
}

TEST_F(AvCharModel, ImpactMaterialWithoutModelIsFlesh) {
    CCharAgentView* v = Char(1);
    // Without a model there are no surface flags to read, and all eight parts get 8, the material
    // that AvImpactMaterialOf gives for flags of 0.
    for (u32 part = 0; part < 8; ++part) EXPECT_EQ(v->ImpactMaterial(part), 8u);
}

TEST_F(AvCharModel, DropsOfTheDyingAgentAreReleased) {
    CCharAgentView* v = Char(1);
    // The second number is the agent whose death releases the drop. Pairs 100 and 102 wait for
    // agent 1 and go; 101 waits for agent 2 and is the one left.
    AvCharAddDropPair(100, 1);
    AvCharAddDropPair(101, 2);
    AvCharAddDropPair(102, 1);
    v->ChangeStateFlags(AV_STATE_DEAD);
    EXPECT_EQ(AvCharDropCountForTest(), 1u);
}

TEST_F(AvCharModel, StandInsEmptyOnlyTheHandsTheyReplace) {
    CCharAgentView* v = Char(1);
    v->EquipHand(0, SWORD);
    v->EquipHand(1, SHIELD);
    // An assertion that stops the test, since the slots below are read from this composite.
    ASSERT_NE(v->m_composite, nullptr);
    struct Case {
        u32 flags, slot0, slot1;
    } cases[] = {
        {0x00020000, 0, 0},  // main model and the off-hand model
        {0x00010000, 0, SHIELD}, {0x00050000, 0, SHIELD},
        {0x01000000, SWORD, 0},  // only the off hand's stand-in
        {0, SWORD, SHIELD},
    };
    for (const Case& c : cases) {
        v->ChangeStateFlags(c.flags);
        EXPECT_EQ(CompositeGetSlot(v->m_composite, 0), c.slot0) << std::hex << c.flags;
        EXPECT_EQ(CompositeGetSlot(v->m_composite, 1), c.slot1) << std::hex << c.flags;
    }
}

TEST_F(AvCharModel, NpcMarkerReplacesTheOtherKindAndHides) {
    CCharAgentView* v = Char(1);
    v->ShowNpcMarker(0);
    // The second marker takes the first one's place, so there is one link, and it carries the file
    // of marker 1.
    v->ShowNpcMarker(1);
    EXPECT_EQ(v->LinkedCount(AV_LINK_NPC_MARKER), 1u);
    EXPECT_EQ(v->LinkedFile(AV_LINK_NPC_MARKER), ConstNpcBangGet(1)->fileIds[0]);
    EXPECT_NE(v->CharFlags() & AV_CHAR_NPC_MARKER, 0u);
    v->HideNpcMarker();
    EXPECT_EQ(v->LinkedCount(AV_LINK_NPC_MARKER), 0u);
    EXPECT_EQ(v->CharFlags() & AV_CHAR_NPC_MARKER, 0u);
}

TEST_F(AvCharModel, GlowKeepsTheTintVariant) {
    CCharAgentView* v = Char(1);
    // The last valid index; the one after it is refused in BadIdsFromTheServerLinkNothing. Both
    // flags must be set together, as the glow alone would lose the tint.
    v->SetGlowColor(CONST_GLOW_COUNT - 1);
    EXPECT_EQ(v->CharFlags() & (AV_CHAR_TEAM_TINT | AV_CHAR_GLOW), AV_CHAR_TEAM_TINT | AV_CHAR_GLOW);
}

TEST_F(AvCharModel, AurasAreKeyedByTheirIdAndSurviveDeath) {
    CCharAgentView* v = Char(1);
    // The aura id serves as the key, which lets several auras hang on one character and be taken
    // off singly.
    v->LinkModelFile(AV_LINK_AURA, 0, ConstAuraFind(0)->fileId, 1.0f, 0x1);
    v->LinkModelFile(AV_LINK_AURA, CONST_AURA_COUNT - 1, ConstAuraFind(CONST_AURA_COUNT - 1)->fileId, 1.0f,
                     0x1);
    EXPECT_EQ(v->LinkedCount(AV_LINK_AURA), 2u);
    // A link of another kind for comparison: death removes this one and leaves both auras.
    v->LinkModelFile(AV_LINK_STATE_200, 0, 5000, 1.0f, 0x2);
    v->ChangeStateFlags(AV_STATE_DEAD);
    EXPECT_EQ(v->LinkedCount(AV_LINK_AURA), 2u);
    EXPECT_EQ(v->LinkedCount(AV_LINK_STATE_200), 0u);
    // Key 0 is an ordinary key and does not mean every link of the kind, so the other aura stays.
    v->UnlinkModel(AV_LINK_AURA, 0);
    EXPECT_EQ(v->LinkedCount(AV_LINK_AURA), 1u);
}

TEST_F(AvCharModel, ACompositeScaleOutsideItsRangeLeavesScaleOne) {
    // Works on a copy of the current services, so the entries from SetUp stay. It has to be in
    // place before Char, because the scale is read and logged while the view is being made.
    AvServices s = *AvGetServices();
    s.CharCliGetAgentAppearance = [](u32) { return u32(5) << 24; };  // 5 percent
    AvSetServices(&s);
    LogCapture log;
    CCharAgentView* v = Char(1);
    EXPECT_NE(log.All().find(u"2 AvChar: agent 1 has a composite scale of 0.05"), std::u16string::npos);
    // With the scale of 0.05 applied, the rebuilt radius would be 0.5 and not 10.
    v->SetBoundsForTest(10, 100);
    v->RebuildModel();
    EXPECT_FLOAT_EQ(v->Radius(), 10.0f);  // scale 1: bounds unchanged
}

}  // namespace

namespace {

TEST_F(AvCharModel, APolymorphCarriesTheHeldItemsAndEndsBackInTheOwnBody) {
    CCharAgentView* v = Char(1);
    v->EquipHand(0, SWORD);
    v->EquipHand(1, SHIELD);
    // Kept for comparison at the end: the other body gets its own composite beside this one, so
    // ending the polymorph has nothing to rebuild.
    HComposite own = v->m_composite;
    v->Polymorph(0x20000002);
    EXPECT_EQ(v->m_polyTypeId, 0x20000002u);
    ASSERT_NE(v->m_polyComposite, nullptr);
    // The new composite starts with the items already held; without that step the character would
    // be empty-handed until the next equip report.
    EXPECT_EQ(CompositeGetSlot(v->m_polyComposite, 0), SWORD);
    EXPECT_EQ(CompositeGetSlot(v->m_polyComposite, 1), SHIELD);
    v->EndPolymorph();
    EXPECT_EQ(v->m_polyTypeId, 0u);
    EXPECT_EQ(v->m_polyComposite, nullptr);
    EXPECT_EQ(v->m_composite, own);
    // The doll for windows is the caller's.
    HModel model = nullptr;
    HComposite doll = nullptr;
    // Both handles pass to the caller, who closes them. The model may come back null here, but the
    // composite must exist and must not be the view's own, or closing it below would break the
    // character.
    v->CreateDollModel(&model, &doll);
    ASSERT_NE(doll, nullptr);
    EXPECT_NE(doll, v->m_composite);
    if (model) HandleClose(model);
    HandleClose(doll);
}

TEST_F(AvCharModel, FlourishesGoWhenTheNamedAnimationEnds) {
    CCharAgentView* v = Char(1);
    // Profession 9 is one of those with a second flourish file, so both links can be seen.
    v->Data().primary = 9;
    if (v->Pending()) v->Pending()->primary = 9;
    v->LinkFlourish(0x1 | 0x4);
    EXPECT_EQ(v->LinkedFile(AV_LINK_FLOURISH), AvFlourishFile(9));
    // The second flourish hangs under the aura kind, so EndFlourish has to clean up there as well
    // as under its own kind.
    EXPECT_EQ(v->LinkedFile(AV_LINK_AURA), 272500u);
    EXPECT_NE(v->CharFlags() & AV_CHAR_FLOURISH, 0u);
    v->LinkFlourish(0x1);  // already shown
    EXPECT_EQ(v->LinkedCount(AV_LINK_FLOURISH), 1u);
    v->EndFlourish();
    EXPECT_EQ(v->LinkedCount(AV_LINK_FLOURISH), 0u);
    EXPECT_EQ(v->LinkedCount(AV_LINK_AURA), 0u);
    EXPECT_EQ(v->CharFlags() & AV_CHAR_FLOURISH, 0u);
}

}  // namespace

// ---- Water and footsteps on a test map --------------------------------------------------------------
namespace {

// The buffer has one character more than the name and starts as zeros, so the result is
// terminated. Loading records carry names and not file numbers, so expected files are turned into
// names as well.
std::u16string IdName(u32 file) {
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdToName(file, name);
    return name;
}

// A copy of the fields the tests compare, taken while the record is at hand, so the list does not
// depend on how long the loading record lives.
struct Started {
    std::u16string name;
    u32 sequence, flags2;
    bool operator==(const Started&) const = default;
};
// The records that started loading since the list was last emptied.
std::vector<Started> g_started;
void OnStarted(const AvLinkRecord* r) {
    g_started.push_back({r->modelName, r->sequenceId, r->flags2});
}

// Read through the service on each query, so a test can change the map after SetUp.
u32 g_mapId = 0;

// The map has water at height 100 (z grows downwards) of the environment's water kind, and flat
// ground at 0 of one ground type.
class AvCharGround : public AvCharModel {
protected:
    void SetUp() override {
        AvCharModel::SetUp();
        auto* water = WaterCreateDefault();
        water->z = WATER;
        map->water = water;
        const float rect[4] = {0, 0, MAP_DEFAULT_EXTENT, MAP_DEFAULT_EXTENT};
        m_env = EnvCreateDefault(rect);
        map->environment = m_env;
        g_mapId = 0;
        // Adds the map query to a copy of the services set by the base SetUp; starting from an
        // empty set would drop the item lookup.
        AvServices s = *AvGetServices();
        s.MsCliGetMapId = [] { return g_mapId; };
        AvSetServices(&s);
        GroundOfType(0);
        g_started.clear();
        // Installed after the list is cleared, so that it starts empty for the test.
        AvCharSetLoadingObserverForTest(OnStarted);
    }
    // The observer goes first so that nothing is recorded while things are taken down. The fixture
    // made the water and the environment, so it frees both and clears the map's pointers before
    // the base TearDown runs.
    void TearDown() override {
        AvCharSetLoadingObserverForTest(nullptr);
        WaterFree(static_cast<MapWater*>(map->water));
        map->water = nullptr;
        map->environment = nullptr;
        EnvDestroy(m_env);
        AvCharModel::TearDown();
    }
    void WaterKind(u32 kind) { m_env->blended.water.kind = kind; }
    void GroundOfType(u32 type) {
        TrnFillDefault(&ground.terrain);
        // The bounds are inclusive because a row of cells has one height sample more than it has
        // cells; stopping earlier would leave the far edge at its default height.
        for (u32 y = 0; y <= ground.terrain.countY; ++y)
            for (u32 x = 0; x <= ground.terrain.countX; ++x)
                *TrnGridSampleAt(&ground.terrain.map.heights.tiles, x, y) = 0;
        // The ranges are derived from the heights, so they have to be computed again after the
        // loop has written them.
        TrnZRangeComputeAll(&ground.terrain.map.heights);
        TrnMapSetGroundTypes(&ground.terrain.map, 1, &type);
    }
    static constexpr float WATER = 100;
    EnvState* m_env = nullptr;
};

TEST_F(AvCharGround, WaterFlagsByDepthBelowTheSurface) {
    CCharAgentView* v = Char(1);
    WaterKind(1);
    // The surface is at 100. Being in needs more than 0 below it and being deep more than 24, so
    // 124 is not deep and 124.5 is. The step from 400 to 20 must clear both flags in a single
    // check.
    struct Case {
        float z;
        bool in, deep;
    } cases[] = {
        {50, false, false},   {100, false, false},  // at the surface is still dry
        {110, true, false},   {124, true, false},   // 24 below is not yet deep
        {124.5f, true, true}, {400, true, true},   {20, false, false},
    };
    for (const Case& c : cases) {
        v->SetPositionForTest(100, 100, c.z);
        v->WaterCheck();
        EXPECT_EQ((v->CharFlags() & AV_CHAR_IN_WATER) != 0, c.in) << c.z;
        EXPECT_EQ((v->CharFlags() & AV_CHAR_DEEP_WATER) != 0, c.deep) << c.z;
    }
    // Only the controlled character's entry makes effects.
    EXPECT_TRUE(g_started.empty());
}

TEST_F(AvCharGround, EnteringWaterPlacesTheKindsEffectsOnce) {
    struct Case {
        u32 kind;
        bool moving;
        std::vector<Started> effects;
    };
    // An entry effect has flags 0 and a trail 0x8. Kind 3 has a trail alone, and kinds 0 and 4
    // place nothing. The sequence depends on whether the character moves when it enters.
    const Case cases[] = {
        {0, false, {}},
        {1, false, {{IdName(43043), AV_WATER_SEQ_STILL, 0}, {IdName(42631), AV_WATER_SEQ_STILL, 0x8}}},
        {2, true, {{IdName(74047), AV_WATER_SEQ_MOVING, 0}, {IdName(74046), AV_WATER_SEQ_MOVING, 0x8}}},
        {3, true, {{IdName(143790), AV_WATER_SEQ_MOVING, 0x8}}},
        {4, false, {}},  // past the table
    };
    u32 id = 1;
    for (const Case& c : cases) {
        // A new character for each kind starts out of the water, so the first check below is a
        // real entry.
        CCharAgentView* v = Char(id++);
        v->SetCharFlag(AV_CHAR_CONTROLLED, true);
        v->m_animFlags = c.moving ? u32(AV_ANIM_MOVING) : 0u;
        WaterKind(c.kind);
        // Emptied after the character is made, so loads started by its creation are not counted as
        // water effects.
        g_started.clear();
        v->SetPositionForTest(100, 100, 110);
        v->WaterCheck();
        v->SetPositionForTest(100, 100, 140);  // deeper: still in, nothing new
        v->WaterCheck();
        EXPECT_EQ(g_started, c.effects) << c.kind;
        // Leaving and entering again makes them again.
        v->SetPositionForTest(100, 100, 50);
        v->WaterCheck();
        EXPECT_EQ(v->CharFlags() & (AV_CHAR_IN_WATER | AV_CHAR_DEEP_WATER), 0u);
        v->SetPositionForTest(100, 100, 110);
        v->WaterCheck();
        // The list was not emptied after the first entry, so a second entry with the same effects
        // doubles its length; for kinds without effects it stays 0.
        EXPECT_EQ(g_started.size(), 2 * c.effects.size()) << c.kind;
    }
}

// The surface of a step: the ground's kind on land, 32 or 36 in water (except on map 677); the
// controlled character's step on four of them places an effect 0.06 s ahead.
TEST_F(AvCharGround, FootstepEffectsBySurface) {
    struct Case {
        u32 groundType;
        float z;
        u32 mapId;
        u32 effect;  // 0 none
    };
    // The type without its high bit gives the surface: 0x2C with 0x80 acts as 0x2C. In water that
    // surface is replaced by 32 at z 110 and by 36 at z 130, which is 30 deep, and neither has an
    // effect. On map 677 the ground's own effect returns.
    const Case cases[] = {
        {0, 0, 0, 9167},      {0x2C, 0, 0, 51367}, {0x18, 0, 0, 74041},
        {0x30, 0, 0, 153614}, {0x08, 0, 0, 0},     {0x2C | 0x80, 0, 0, 51367},  // bits outside the kind
        {0x2C, 110, 0, 0},    {0x2C, 130, 0, 0},   {0x2C, 110, 677, 51367},
    };
    u32 id = 1;
    for (const Case& c : cases) {
        GroundOfType(c.groundType);
        g_mapId = c.mapId;
        CCharAgentView* v = Char(id++);
        v->SetCharFlag(AV_CHAR_CONTROLLED, true);
        v->SetPositionForTest(100, 100, c.z);
        // Brings the water flags in line with the new height before the step. Whatever the entry
        // itself starts loading is dropped by the clear on the next line.
        v->WaterCheck();
        g_started.clear();
        v->Footstep(0);
        const std::vector<Started> expected =
            c.effect ? std::vector<Started>{{IdName(c.effect), 0, 0}} : std::vector<Started>{};
        EXPECT_EQ(g_started, expected) << c.groundType << " " << c.z << " " << c.mapId;
    }
}

TEST_F(AvCharGround, OnlyTheControlledCharactersStepPlacesAnEffect) {
    // This ground gives the controlled character an effect in the test above, so the empty list
    // here comes from the missing AV_CHAR_CONTROLLED flag.
    GroundOfType(0x2C);
    CCharAgentView* v = Char(1);
    v->Footstep(1);
    EXPECT_TRUE(g_started.empty());
}

}  // namespace

namespace {

// The marker makes a character answer the marker query: hiding it takes the label flag of a mask
// that only the marker matched, and leaves the one the character matches by its relation.
TEST_F(AvCharModel, HidingTheMarkerReevaluatesTheLabelFlags) {
    CCharAgentView* v = Char(1);
    v->ShowNpcMarker(0);
    // The masks are set after the marker is shown, and the view's label flags follow at once. Mask
    // A is the one matched through the marker and mask B the one matched by the character's
    // relation.
    AvManagerSetLabelMaskA(0x4);
    AvManagerSetLabelMaskB(0x8);
    EXPECT_EQ(v->Flags() & (AV_VIEW_FLAG_LABEL_A | AV_VIEW_FLAG_LABEL_B),
              AV_VIEW_FLAG_LABEL_A | AV_VIEW_FLAG_LABEL_B);
    v->HideNpcMarker();
    EXPECT_EQ(v->Flags() & (AV_VIEW_FLAG_LABEL_A | AV_VIEW_FLAG_LABEL_B), AV_VIEW_FLAG_LABEL_B);
    // The masks belong to the manager and not to this view, so they are put back to 0 at the end.
    AvManagerSetLabelMaskA(0);
    AvManagerSetLabelMaskB(0);
}

}  // namespace
