// Character previews: the shared lights (scale, reference count), equipment slots (hidden slots, two
// hands, items the item module does not know) and the weapon stance chosen from the model's sequences.
#include <cstring>

#include "Base/rtl/Prop.h"
#include "Client/Item/ItemCliApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/Controls/tests/CtlModelFixture.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelInstance.h"
#include "Ui/Controls/UiCtl.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 MAIN = 11, OFF = 12, BOW = 13, UNKNOWN = 99;
// Composites read the items through the views' services.
const u32* ItemWords(u32 itemId) {
    static u32 words[4];
    const ItemCliItemInfo* info = ItemCliGetItemInfo(itemId);
    if (!info) return nullptr;
    std::memcpy(words, info, sizeof words);
    return words;
}

class UiCharModelTest : public CtlModelFixture {
protected:
    // The item module's context (and the agents' it needs) come with the test's property set.
    void SetUp() override {
        AgPropRegister();
        PropRegisterCreate(ITEM_CLI_SLOT, ItemCliContextCreate);
        PropRegisterDestroy(ITEM_CLI_SLOT, ItemCliContextDestroy);
        CtlModelFixture::SetUp();
        Item(MAIN, 1, 0);
        Item(OFF, 24, 0);
        Item(BOW, 5, UI_CHAR_TWO_HANDED);
        CompositeIconTakeCallsForTest();
    }
    void TearDown() override {
        CtlModelFixture::TearDown();
        PropRegisterCreate(ITEM_CLI_SLOT, nullptr);
        PropRegisterDestroy(ITEM_CLI_SLOT, nullptr);
    }
    static void Item(u32 id, u32 type, u32 flags) {
        u32 existed = 0;
        ItemCliItemSetBase(ItemCliGetContext(), id, 100 + id, type, 0, 0, 0, 0, flags, 0, &existed);
    }
    // The slots' {item, dye} of the composite.
    static std::vector<std::array<u32, 2>> Slots(HandleRecord* composite, std::initializer_list<u32> slots) {
        std::vector<std::array<u32, 2>> out;
        for (u32 slot : slots)
            out.push_back(
                {CompositeGetSlot(composite, slot), CompositeFromHandle(composite)->m_slotDyes[slot]});
        return out;
    }
    // A built instance whose animation holds sequences of these ids (ascending, as files keep them).
    HandleRecord* WithSequences(const char16_t* name, std::initializer_list<u32> ids) {
        CModelAnim* anim = ModelAnimCreate(name);
        CModelData* data = ModelDataCreate(name);
        u32 start = 0;
        for (u32 id : ids) {
            anim->sequences.push_back({id, 0, start, start + 100, 0, 0, 0, nullptr});
            start += 100;
        }
        auto* inst = new CModelInstance;
        const float origin[3] = {0, 0, 0};
        ModelInstanceConstruct(inst, anim, data, 0, origin);
        inst->flags |= MODEL_FLAG_CONTENT;
        return HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
    }
    HandleRecord* Stances() {
        return WithSequences(u"stances", {7, UiCharModelStanceId('t'), UiCharModelStanceId('u')});
    }
    static SequencePlayState Played(HandleRecord* model) { return ModelFromHandle(model)->current; }
};

TEST_F(UiCharModelTest, StanceIdsFollowTheTwentyThreeLetterAlphabet) {
    EXPECT_EQ(UiCharModelStanceId('u'), 0x8985FC38u);
    EXPECT_EQ(UiCharModelStanceId('s'), 0x8985FC36u);
    EXPECT_EQ(UiCharModelStanceId('a'), 0x8985FC25u);
    EXPECT_EQ(UiCharModelStanceId('w'), 0x8985FC39u);  // v is skipped
    EXPECT_EQ(UiCharModelStanceId(0), 0x33E46F23u);
    EXPECT_STREQ(UiCharModelStanceRow(24), "stuhbcr");
    EXPECT_STREQ(UiCharModelStanceRow(27), "wstuhcr");
    EXPECT_STREQ(UiCharModelStanceRow(0), "usthbcr");
    EXPECT_STREQ(UiCharModelStanceRow(999), "usthbcr");
}

TEST_F(UiCharModelTest, TheStanceIsTheRowsFirstLetterTheModelHas) {
    HandleRecord* model = Stances();
    HandleRecord* plain = WithSequences(u"plain", {7, 8});
    const struct {
        HandleRecord* model;
        u32 item, flags;
        i32 index;
        u32 blend;
    } cases[] = {
        {model, OFF, 0, 1, 16},                   // type 24: "stuhbcr", s missing, t found
        {model, 0, UI_CHAR_STANCE_BLEND, 2, 18},  // no item: "usthbcr", u found
        {model, UNKNOWN, 0, 2, 16},               // an unknown item counts as none
        {plain, OFF, 0, 0, 16},                   // no stance sequence at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        UiCharModelPlayStance(c.model, c.item, c.flags);
        EXPECT_EQ(Played(c.model).sequence, c.index);
        EXPECT_EQ(Played(c.model).flags, c.blend);
    }
    HandleClose(model);
    HandleClose(plain);
}

TEST_F(UiCharModelTest, EquipmentSlots) {
    AvServices services{};
    services.ItemCliGetItemInfo = ItemWords;
    AvSetServices(&services);
    HandleRecord* composite = CompositeHandleCreate(new CCompositeBase);
    HandleRecord* model = Stances();
    const u32 items[UI_CHAR_SLOTS] = {BOW, OFF, 0, UNKNOWN, 5, 6, 7, 8, 9};
    const u32 dyes[UI_CHAR_SLOTS] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    using S = std::vector<std::array<u32, 2>>;
    const u32 hands[UI_CHAR_SLOTS] = {MAIN, OFF};
    UiCharModelSetEquipSlot(composite, model, hands, nullptr, 1, 0);
    EXPECT_EQ(Slots(composite, {0, 1}), (S{{MAIN, 0}, {OFF, 0}}));
    EXPECT_EQ(Played(model).sequence, 1);  // the main hand's stance comes last (type 1: w, s, t, u...)
    // A two-handed weapon empties the off hand though one is given.
    UiCharModelSetEquipSlot(composite, model, items, dyes, 0, 0);
    EXPECT_EQ(Slots(composite, {0, 1}), (S{{BOW, 1}, {0, 0}}));
    // Items the item module does not know empty their slot; dyes follow their slot.
    const u32 known[UI_CHAR_SLOTS] = {0, 0, 0, MAIN};
    UiCharModelSetEquipSlot(composite, model, known, dyes, 3, 0);
    EXPECT_EQ(Slots(composite, {3}), (S{{MAIN, 4}}));
    UiCharModelSetEquipSlot(composite, model, items, dyes, 3, 0);
    EXPECT_EQ(Slots(composite, {3}), (S{{0, 4}}));
    const struct {
        u32 slot, flags;
    } hidden[] = {{4, UI_CHAR_HIDE_SLOT_4}, {7, UI_CHAR_HIDE_SLOT_7}, {8, UI_CHAR_HIDE_SLOT_8}};
    for (const auto& h : hidden) {
        Item(items[h.slot], 4, 0);
        UiCharModelSetEquipSlot(composite, model, items, dyes, h.slot, 0);
        EXPECT_EQ(Slots(composite, {h.slot}), (S{{items[h.slot], dyes[h.slot]}})) << h.slot;
        UiCharModelSetEquipSlot(composite, model, items, dyes, h.slot, h.flags);
        EXPECT_EQ(Slots(composite, {h.slot}), (S{{0, 0}})) << h.slot;
    }
    EXPECT_DEATH(UiCharModelSetEquipSlot(nullptr, model, items, dyes, 2, 0), "");
    HandleClose(model);
    HandleClose(composite);
    AvSetServices(nullptr);
}

TEST_F(UiCharModelTest, LightsAreSharedScaledAndClosedWithTheLastReference) {
    const u32 before = HandleGetPoolStats().live;
    const u32 mode = ModelSetShadingMode(1);
    UiCharModelLightsAddRef();
    UiCharModelLightsAddRef();
    EXPECT_EQ(HandleGetPoolStats().live, before + 3);  // two lights, one zone
    const GrLightState s = GrLightGetState(UiCharModelLightForTest(0));
    EXPECT_FLOAT_EQ(s.diffuse[2], 134 * (0.347f * 0.5f) / 255);
    EXPECT_FLOAT_EQ(s.ambient[2], 112 * 0.5f / 255);
    UiCharModelLightsRelease();
    EXPECT_NE(UiCharModelLightZoneForTest(), nullptr);
    UiCharModelLightsRelease();
    EXPECT_EQ(UiCharModelLightZoneForTest(), nullptr);
    EXPECT_EQ(HandleGetPoolStats().live, before);
    ModelSetShadingMode(mode);
    EXPECT_DEATH(UiCharModelLightsRelease(), "");
    EXPECT_DEATH(UiCharModelLightsApply(0, nullptr), "");
}

}  // namespace
