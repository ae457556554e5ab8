// The composite base object: linked positions and their scale, slot events for new, changed and
// removed items, costume overrides of the body slots, item reloads and the rebuild queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/tests/CpsTestSupport.h"
#include "Text/ConstWorld.h"

namespace {

// A base composite that notes its slot events.
class NotingComposite : public CCompositeBase {
public:
    explicit NotingComposite(u32 profession = CPS_PROFESSION_NONE) : m_profession(profession) {}
    // The event is noted before the base handler runs, so events that the handler sets off stand
    // behind it: a costume put in slot 7 reads "+7+5~3+6+2", with +7 in front.
    void OnSlotAdded(u32 slot) override {
        events += "+" + std::to_string(slot);
        CCompositeBase::OnSlotAdded(slot);
    }
    void OnSlotChanged(u32 slot) override {
        events += "~" + std::to_string(slot);
        CCompositeBase::OnSlotChanged(slot);
    }
    void OnSlotRemoved(u32 slot) override {
        events += "-" + std::to_string(slot);
        CCompositeBase::OnSlotRemoved(slot);
    }
    u32 GetProfession() override { return m_profession; }
    // Swapping hands out the notes and leaves the string empty, so a check sees just the events
    // since the last Take. Tests also call it bare to drop the events of their preparation.
    std::string Take() {
        std::string out;
        out.swap(events);
        return out;
    }
    std::string events;
    u32 m_profession;
};

class CpsBaseTest : public testing::Test {
protected:
    void SetUp() override {
        // The fixture never deletes the composite itself, it only closes the handle. The raw
        // pointer is there to look into the slots and must not be used once the handle is closed.
        m_composite = new NotingComposite;
        m_handle = CompositeHandleCreate(m_composite);
    }
    // A test that closes the handle itself sets it to null, which keeps it from being closed twice
    // here. The rebuild list is shared by all composites, so it is emptied to keep entries from
    // reaching the next test.
    void TearDown() override {
        if (m_handle) HandleClose(m_handle);
        CompositeRebuildList().clear();
    }
    // The profession is fixed at construction, so another one needs a new composite. Pointers to
    // the former composite are stale after this call.
    void Remake(u32 profession) {
        HandleClose(m_handle);
        m_composite = new NotingComposite(profession);
        m_handle = CompositeHandleCreate(m_composite);
    }
    // Lists which slot holds each of the four linked positions. A free position reads 9, because 0
    // is a real slot: {0, 0, 9, 9} means slot 0 holds positions 0 and 1.
    std::vector<u32> Positions() const {
        return {m_composite->m_positionSlots[0], m_composite->m_positionSlots[1],
                m_composite->m_positionSlots[2], m_composite->m_positionSlots[3]};
    }
    CpsTestItems m_items;
    NotingComposite* m_composite = nullptr;
    HComposite m_handle = nullptr;
};

// Type 32 claims two positions at once and so gets a value of its own instead of an index. Types
// 0, 4, 46 and 255 link nowhere.
TEST(CpsLinkTest, ItemTypesChooseTheirLinkedPositions) {
    struct Case {
        u32 type;
        int position;
    } cases[] = {{1, 1},
                 {2, 1},
                 {6, 1},
                 {22, 1},
                 {26, 1},
                 {27, 1},
                 {28, 1},
                 {36, 1},
                 {42, 1},
                 {5, 0},
                 {12, 0},
                 {15, 0},
                 {35, 0},
                 {16, 2},
                 {24, 3},
                 {32, CPS_LINK_BOTH},
                 {0, CPS_LINK_NONE},
                 {4, CPS_LINK_NONE},
                 {46, CPS_LINK_NONE},
                 {255, CPS_LINK_NONE}};
    for (const Case& c : cases) EXPECT_EQ(CompositeLinkedPosition(c.type), c.position) << c.type;
}

// The scale has three steps and is not proportional. Both edges belong to the middle step: 48 and
// 96 give 1.0, while 47 gives 0.8 and 97.2 gives 1.2. A height of 0 takes the small step too.
TEST(CpsLinkTest, LinkedModelsFollowTheCharactersHeightOnlyOutsideTheUsualRange) {
    struct Case {
        float height, scale;
    } cases[] = {{100, 1.2f}, {40, 0.8f},    {60, 1.0f},    {48, 1.0f}, {96, 1.0f},
                 {47, 0.8f},  {86.4f, 1.0f}, {97.2f, 1.2f}, {0, 0.8f},  {79.2f, 1.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(CompositeLinkedScale(c.height), c.scale) << c.height;
}

TEST_F(CpsBaseTest, ATwoHandedItemTakesBothHandPositionsAndItsRemovalFreesBoth) {
    CpsTestItems::Item(10, 900, 32);
    CompositeSetSlot(m_handle, 0, 10, 0);
    EXPECT_EQ(m_composite->Take(), "+0");
    EXPECT_EQ(Positions(), (std::vector<u32>{0, 0, 9, 9}));
    // One bit stands for each changed position: positions 0 and 1 give 1 | 2 = 0x3.
    EXPECT_EQ(m_composite->m_dirtyPositions, 0x3u);
    EXPECT_EQ(CompositeGetSlot(m_handle, 0), 10u);
    // Cleared by hand, so that the 0x3 found after the removal must come from the removal and not
    // from the earlier add.
    m_composite->m_dirtyPositions = 0;
    CompositeSetSlot(m_handle, 0, 0, 0);
    EXPECT_EQ(m_composite->Take(), "-0");
    EXPECT_EQ(Positions(), (std::vector<u32>{9, 9, 9, 9}));
    EXPECT_EQ(m_composite->m_dirtyPositions, 0x3u);
    EXPECT_EQ(CompositeGetSlot(m_handle, 0), 0u);
}

TEST_F(CpsBaseTest, TheSameItemAndDyeAgainCallsNoSlotEvent) {
    CpsTestItems::Item(10, 900, 5);
    CpsTestItems::Item(11, 901, 16);
    CompositeSetSlot(m_handle, 0, 10, 0x22);
    EXPECT_EQ(m_composite->Take(), "+0");
    CompositeSetSlot(m_handle, 0, 10, 0x22);
    EXPECT_EQ(m_composite->Take(), "");
    // Another dye changes the slot; another item replaces it.
    CompositeSetSlot(m_handle, 0, 10, 0x23);
    EXPECT_EQ(m_composite->Take(), "~0");
    // The dye passed to CompositeSetSlot is kept in the upper 16 bits of the item word.
    EXPECT_EQ(m_composite->m_slots[0].itemWord >> 16, 0x23u);
    EXPECT_EQ(m_composite->m_slots[0].flags & CPS_SLOT_DYED, CPS_SLOT_DYED);
    // Replacing an item is a removal followed by an add, so the old position is freed before the
    // new one is taken. Type 5 gave up position 0 and type 16 now holds position 2. Dye 0 also
    // clears the dyed flag.
    CompositeSetSlot(m_handle, 0, 11, 0);
    EXPECT_EQ(m_composite->Take(), "-0+0");
    EXPECT_EQ(Positions(), (std::vector<u32>{9, 9, 0, 9}));
    EXPECT_EQ(m_composite->m_slots[0].fileId, 901u);
    EXPECT_EQ(m_composite->m_slots[0].flags & CPS_SLOT_DYED, 0u);
}

// Item 77 was never registered. The slot must stay at 0 without an event, since handlers would
// otherwise run for a slot that has no file.
TEST_F(CpsBaseTest, AnItemTheItemModuleDoesNotKnowLeavesTheSlotEmpty) {
    LogCapture log;
    CompositeSetSlot(m_handle, 3, 77, 0);
    EXPECT_EQ(m_composite->Take(), "");
    EXPECT_EQ(CompositeGetSlot(m_handle, 3), 0u);
    EXPECT_EQ(log.Take(), u"2 Composite: unknown item 77 in slot 3\n");
}

// Type 4 has no linked position. The slot still fills and its event comes, but no position becomes
// dirty, and so the composite is not queued for a rebuild.
TEST_F(CpsBaseTest, ItemsThatAreNotLinkedTakeNoPosition) {
    CpsTestItems::Item(12, 902, 4);
    CompositeSetSlot(m_handle, 2, 12, 0);
    EXPECT_EQ(m_composite->Take(), "+2");
    EXPECT_EQ(Positions(), (std::vector<u32>{9, 9, 9, 9}));
    EXPECT_EQ(m_composite->m_dirtyPositions, 0u);
    EXPECT_FALSE(m_composite->IsQueued());
}

TEST_F(CpsBaseTest, ACostumeInSlotSevenPutsItsPartsOverTheFourBodySlots) {
    // Profession 2 reads the costume tables of profession 1; costume 3's key is its part 0.
    Remake(2);
    // The key is 0x30100 and its low bits are free for the part number. Part 3, which goes to slot
    // 2, therefore has the id 0x30103.
    const u32 key = 3u << 16 | 1u << 8;
    CpsTestItems::Item(20, key, 0, CPS_SLOT_COMPOSITE_ITEM);
    CpsTestItems::Item(21, 555, 0, CPS_SLOT_COMPOSITE_ITEM, 0x07);
    CompositeSetSlot(m_handle, 3, 21, 0);
    // Drops the "+3" of the item that the costume is about to cover.
    m_composite->Take();
    CompositeSetSlot(m_handle, 7, 20, 0);
    // Slots 5, 3, 6 and 2 are set again; 3 held an item, the others were empty.
    EXPECT_EQ(m_composite->Take(), "+7+5~3+6+2");
    // The event order 5, 3, 6, 2 is the order of the parts 0 to 3, not of the slot numbers.
    struct Case {
        u32 slot, part;
    } cases[] = {{2, 3}, {3, 1}, {5, 0}, {6, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(m_composite->m_slots[c.slot].fileId, key | c.part) << c.slot;
        EXPECT_EQ(m_composite->m_slots[c.slot].flags & CPS_SLOT_COSTUME, CPS_SLOT_COSTUME) << c.slot;
        EXPECT_EQ(m_composite->m_costumeParts[c.slot], key | c.part) << c.slot;
    }
    // The covered item keeps its dye bytes and comes back when the costume goes.
    EXPECT_EQ(m_composite->m_slots[3].itemWord >> 8 & 0xFF, 0x07u);
    // Slot 3 has its own item to fall back on and so reports a change, while the other three body
    // slots become empty and report removals.
    CompositeSetSlot(m_handle, 7, 0, 0);
    EXPECT_EQ(m_composite->Take(), "-7-5~3-6-2");
    EXPECT_EQ(m_composite->m_slots[3].fileId, 555u);
    // CPS_SLOT_COSTUME covers more than one bit, among them the one for composite items. Comparing
    // the masked value with CPS_SLOT_COMPOSITE_ITEM shows that the item's own bit stayed and the
    // rest went.
    EXPECT_EQ(m_composite->m_slots[3].flags & CPS_SLOT_COSTUME, CPS_SLOT_COMPOSITE_ITEM);
    EXPECT_EQ(m_composite->m_slots[2].fileId, 0u);
}

TEST_F(CpsBaseTest, ASecondCostumeInSlotEightCoversSlotFour) {
    Remake(2);
    CpsTestItems::Item(30, 1u << 21 | 1u, 0, CPS_SLOT_COMPOSITE_ITEM);
    CompositeSetSlot(m_handle, 8, 30, 0);
    EXPECT_EQ(m_composite->Take(), "+8+4");
    // The expected id is asked of the costume function instead of being written as a number.
    EXPECT_EQ(m_composite->m_slots[4].fileId, ConstCostumeGetValue2(1));
}

// The fixture's default composite has no profession to pick costume parts by. The costume item
// itself still enters slot 7, but the body slots get neither events nor files.
TEST_F(CpsBaseTest, CompositesWithoutAProfessionTakeNoCostumeParts) {
    const u32 key = 3u << 16 | 1u << 8;
    CpsTestItems::Item(20, key, 0, CPS_SLOT_COMPOSITE_ITEM);
    CompositeSetSlot(m_handle, 7, 20, 0);
    EXPECT_EQ(m_composite->Take(), "+7");
    for (u32 slot : {2u, 3u, 5u, 6u}) EXPECT_EQ(m_composite->m_slots[slot].fileId, 0u);
}

TEST_F(CpsBaseTest, AChangedItemIsReadAgainInEverySlotAndCompositeThatHoldsIt) {
    CpsTestItems::Item(10, 900, 5);
    NotingComposite* other = new NotingComposite;
    HComposite otherHandle = CompositeHandleCreate(other);
    CompositeSetSlot(m_handle, 0, 10, 0);
    CompositeSetSlot(otherHandle, 0, 10, 0);
    m_composite->Take();
    other->Take();
    // Registers item 10 anew with another file. The slots then report "~0" and not "-0+0", because
    // the item id they hold is the same.
    CpsTestItems::Item(10, 905, 5);
    CompositeItemChanged(10);
    // No slot holds item 11, so this call must add no second event to either composite.
    CompositeItemChanged(11);
    EXPECT_EQ(m_composite->Take(), "~0");
    EXPECT_EQ(other->Take(), "~0");
    EXPECT_EQ(m_composite->m_slots[0].fileId, 905u);
    // TearDown knows only m_handle, so a second composite has to be closed by the test.
    HandleClose(otherHandle);
}

TEST_F(CpsBaseTest, QueuedCompositesLeaveTheQueueOnceTheirRebuildIsDone) {
    CpsTestItems::Item(10, 900, 5);
    CompositeSetSlot(m_handle, 0, 10, 0);
    // Type 5 takes position 0, and that dirty position is what puts the composite in the queue.
    ASSERT_TRUE(m_composite->IsQueued());
    ASSERT_EQ(CompositeRebuildList().size(), 1u);
    // Without a model nothing links, and nothing waits.
    CompositeUpdateAll();
    EXPECT_FALSE(m_composite->IsQueued());
    EXPECT_TRUE(CompositeRebuildList().empty());
    EXPECT_EQ(m_composite->m_dirtyPositions, 0u);
    EXPECT_EQ(CompositeGetSlotModel(m_handle, 0), nullptr);
}

TEST_F(CpsBaseTest, AClosedCompositeLeavesBothLists) {
    CpsTestItems::Item(10, 900, 5);
    CompositeSetSlot(m_handle, 0, 10, 0);
    // The list is shared by all composites, so the test compares with the count taken before the
    // close and not with a fixed number.
    const size_t all = CompositeAllList().size();
    HandleClose(m_handle);
    m_handle = nullptr;
    EXPECT_EQ(CompositeAllList().size(), all - 1);
    EXPECT_TRUE(CompositeRebuildList().empty());
}

TEST_F(CpsBaseTest, TheBaseAnswersNoProfessionAndAcceptsEveryLinkedModel) {
    CCompositeBase plain;
    EXPECT_EQ(plain.GetProfession(), CPS_PROFESSION_NONE);
    EXPECT_TRUE(plain.AcceptLinkedModel(nullptr));
    EXPECT_EQ(plain.GetPartFlags(0), 0u);
}

TEST(CpsApiTest, VisibleItemsWithoutAPlayerCompositeAreNoneAndAZeroedList) {
    u32 list[CPS_VISIBLE_ITEM_WORDS];
    // Filled with ones first, so that the zeros found afterwards prove that the call wrote every
    // word of the list.
    std::fill(std::begin(list), std::end(list), 0xFFFFFFFFu);
    EXPECT_EQ(CompositeGetVisibleItems(nullptr, list), 0u);
    for (u32 w : list) EXPECT_EQ(w, 0u);
}

TEST(CpsApiTest, AMonsterOfAnAgentTakesItsSizeByteAsScale) {
    CpsTestItems items;
    struct Case {
        u32 size;
        float scale;
    } cases[] = {{100, 1.0f}, {0, 1.0f}, {150, 1.5f}, {50, 0.5f}};
    // The size is the top byte of the appearance and counts in hundredths: 150 gives 1.5. Size 0
    // counts as unset and gives 1.0, since a scale of 0 would make the model vanish.
    for (const Case& c : cases) {
        CpsTestItems::s_appearance = c.size << 24;
        HModel model = nullptr;
        // Starts at a value that no case expects, so an output left unwritten shows up.
        float scale = -1;
        HComposite h = CompositeCreateForAgent(5, 0, nullptr, &model, &scale);
        EXPECT_FLOAT_EQ(scale, c.scale) << c.size;
        if (model) HandleClose(model);
        HandleClose(h);
    }
}

}  // namespace
