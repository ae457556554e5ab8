// Bags, inventories and equipment against the local test peer on 127.0.0.1: the inventory
// messages, their UI reports, the refusals of bad ones, the window queries and the inventory
// requests.
#include "Client/Item/ItemCliApi.h"
#include "Client/tests/ItemCliTestFixture.h"
#include "Engine/AgentView/CpsApi.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Text/ConstItem.h"

namespace {

using clitest::g_heard;
using clitest::Heard;
using ItemClient::CBag;
using ItemClient::CItem;

// Registered during static initialisation, before the tests start; GoogleTest owns the object from
// then on.
testing::Environment* const g_invDataDir = testing::AddGlobalTestEnvironment(new ExeTestDataDirEnvironment);

constexpr u32 OWNER = 7;
// A second owner whose inventory is created with 1 as the last word of message 325, where OWNER's
// has 0. That makes it an inventory that is not the player's own.
constexpr u32 OTHER = 8;

// A valid coded base name: text 8 with a literal.
const std::u16string& InvName() {
    // Static because messages carry a raw pointer to this text; a temporary string would be gone
    // before the message is handled.
    static const std::u16string name(TextMakeArgs(8u, 7u, u"thing", 0u));
    return name;
}

class ItemInvTest : public clitest::ItemCliFixture {
protected:
    // Gives the number of payload words to record per UI message. It must match the lists compared
    // below: ITEM_UI_BAG_ADDED has 3, as in {OWNER, 2, 1}.
    std::map<u32, u32> PayloadWords() override {
        return {
            {ITEM_UI_BAG_ADDED, 3},          {ITEM_UI_BAG_COMPACTED, 2},
            {ITEM_UI_BAGS_SWAPPED, 3},       {ITEM_UI_BAG_REMOVED, 2},
            {ITEM_UI_BAG_RESIZED, 3},        {ITEM_UI_WEAPON_SET_CURRENT, 2},
            {ITEM_UI_WEAPON_SET_CHANGED, 2}, {ITEM_UI_GOLD_CHARACTER, 2},
            {ITEM_UI_GOLD_STORAGE, 2},       {ITEM_UI_ITEM_ADDED, 4},
            {ITEM_UI_EQUIPPED, 4},           {ITEM_UI_WEAPON_BITS, 3},
            {ITEM_UI_ITEM_REMOVED, 4},       {ITEM_UI_UNEQUIPPED, 3},
            {ITEM_UI_OWNER_DETAILS, 1},      {ITEM_UI_CHANGED, 1},
            {ITEM_UI_OLD_ITEM_GONE, 1},      {ITEM_UI_NEW_ITEM, 1},
        };
    }

    // An item with its details: base (352) then details (354).
    void Item(u32 id, u32 type, u32 flags = 0, u32 quantity = 1) {
        // The base comes first, since the details apply to an existing record. Type is the third
        // word after the code and flags the eighth.
        Deliver({352, id, 0x10, type, 0, 0, 0, 0, flags, 10});
        Deliver({354, id, 0, quantity, uptr(InvName().c_str()), 0});
    }
    // 320: owner, type, index, id, slot count, item.
    void Bag(u32 type, u32 index, u32 bagId, u32 slots, u32 item = 0, u32 owner = OWNER) {
        // The owner is first in the message but last among the parameters, where it can be left
        // out.
        Deliver({320, owner, type, index, bagId, slots, item});
    }
    // The own inventory with bag 100 at index 0 (4 slots) and the equipment (bag 200, 9 slots).
    void Inventory() {
        // The inventory must exist before its bags, as message 320 is refused for an unknown
        // owner. The equipment bag is sent with index 0 yet does not collide with bag 100: it is
        // reported as bag index 16.
        Deliver({325, OWNER, 0});
        Bag(1, 0, 100, 4);
        Bag(2, 0, 200, 9);
    }

    // Runs f in a client task and hands its result out through a local, so the result type must be
    // default constructible and assignable. A returned pointer still points into the client's
    // tables.
    template <class F>
    auto Task(F f) {
        decltype(f()) out{};
        InTask([&] { out = f(); });
        return out;
    }
    CBag* FindBag(u32 id) {
        return Task([id] { return ItemCliBagFind(&ItemCliGetContext()->m_bags, id); });
    }
    // The pointer is good only until a message destroys or replaces the record, so the tests look
    // it up again after such messages.
    CItem* FindItem(u32 id) {
        return Task([id] { return ItemCliItemFind(ItemCliGetContext(), id); });
    }
    // Item ids of a bag's slots (0 for empty ones).
    std::vector<u32> Slots(u32 bagId) {
        std::vector<u32> out;
        InTask([&] {
            const CBag* bag = ItemCliBagFind(&ItemCliGetContext()->m_bags, bagId);
            // A missing bag gives an empty list, not a list of zeros.
            if (!bag) return;
            for (const CItem* item : bag->m_slots) out.push_back(item ? item->m_itemId : 0);
        });
        return out;
    }
    // Sends the request on the task, flushes, and reports whether the peer got `code` (count-th time).
    bool Sent(u32 code, u32 count, std::function<void()> send) {
        // The request is flushed in the same task, so it is on its way before the wait begins.
        InTask([&] {
            send();
            MsgConnFlush(GcGetGameConnection());
        });
        // The count covers the whole connection, so a second request with the same code needs 2.
        // Client tasks keep running during the wait.
        return server.WaitForMessage(code, count, 2000, [] { RunTask(1); });
    }
};

TEST_F(ItemInvTest, ABagAtIndexSeventeenIsKeptButAttachedToNothing) {
    Connect();
    Deliver({325, OWNER, 0});
    // Drops the report of the set-up messages, so an empty list below speaks for the bag alone.
    g_heard.clear();
    Bag(1, 17, 55, 3);
    CBag* bag = FindBag(55);
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(bag->m_index, 17u);
    // The record keeps its index 17 but has no inventory, so no UI report is due.
    EXPECT_EQ(bag->m_inventory, nullptr);
    EXPECT_TRUE(g_heard.empty());
    // A bag with the same id replaces it in the table.
    Bag(1, 17, 55, 5);
    EXPECT_EQ(Slots(55).size(), 5u);
    EXPECT_EQ(Task([] { return ItemCliGetContext()->m_bags.m_free.Count(); }),
              0u);  // its position was reused
}

TEST_F(ItemInvTest, AttachingACarriedBagReportsItThenEachItemInSlotOrder) {
    Connect();
    Deliver({325, OWNER, 0});
    Item(1, 3);
    Item(11, 1);
    Item(12, 1);
    g_heard.clear();
    // Builds the bag by hand, because message 320 has no field for the items inside and could not
    // bring a filled bag.
    InTask([] {
        ItemCliContext* c = ItemCliGetContext();
        CBag* bag = ItemCliBagCreate(&c->m_bags);
        // Type 7 is what a new bag reads before ItemCliBagFill gives it type, index, id, slot
        // count and bag item.
        EXPECT_EQ(bag->m_bagType, 7u);
        ItemCliBagFill(bag, 1, 2, 300, 4, ItemCliItemFind(c, 1));
        // A bag that arrives holding items (slots 3 and 1).
        bag->m_slots[3] = ItemCliItemFind(c, 11);
        bag->m_slots[1] = ItemCliItemFind(c, 12);
        // The slots were written directly, so the fill count has to be set to match them.
        bag->m_filled = 2;
        ItemCliInventoryAttachBag(ItemCliInventoryFind(&c->m_inventories, OWNER), bag);
    });
    // The bag is reported before its contents, and the items go by slot and not by id or by the
    // order they were put in: item 12 in slot 1, then item 11 in slot 3.
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_BAG_ADDED, false, {OWNER, 2, 1}},
                                           {ITEM_UI_ITEM_ADDED, false, {OWNER, 12, 2, 1}},
                                           {ITEM_UI_ITEM_ADDED, false, {OWNER, 11, 2, 3}}}));
    EXPECT_TRUE(FindItem(11)->m_state & ITEM_STATE_PLACED);
    EXPECT_EQ(Task([] { return ItemCliGetBagItemId(2); }), 1u);
    EXPECT_EQ(Task([] { return ItemCliGetBagFilled(2); }), 2u);
}

TEST_F(ItemInvTest, PlacingMovingSwappingAndTakingOutReportEachStep) {
    Connect();
    Inventory();
    Bag(4, 7, 101, 2);  // a storage bag
    Item(1, 2);
    Item(2, 12);
    Item(3, 1);
    g_heard.clear();
    // The message names the bag by id 100, while the report names it by its index 0.
    Deliver({319, OWNER, 3, 100, 2});
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_ITEM_ADDED, false, {OWNER, 3, 0, 2}}}));
    EXPECT_EQ(Slots(100), (std::vector<u32>{0, 0, 3, 0}));
    g_heard.clear();
    // A move is reported as a removal from the old slot 2 followed by an addition at the new slot
    // 0.
    Deliver({332, OWNER, 3, 100, 0});
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_ITEM_REMOVED, false, {OWNER, 3, 0, 2}},
                                           {ITEM_UI_ITEM_ADDED, false, {OWNER, 3, 0, 0}}}));
    // The weapon in slot 0 becomes the current set's main hand.
    Deliver({319, OWNER, 1, 200, 0});
    // m_weaponSets is a bit mask with one bit per set, so membership in set 0 reads 1 and in set 1
    // reads 2.
    EXPECT_EQ(FindItem(1)->m_weaponSets, 1);
    u32 set[2] = {};
    InTask([&] { ItemCliGetWeaponSet(0, set); });
    EXPECT_EQ(set[0], 1u);
    // Swapping the weapon with an item of a storage bag drops it from its weapon sets.
    Deliver({319, OWNER, 2, 101, 1});
    g_heard.clear();
    // Item 2 takes equipment slot 0 and item 1 goes to slot 1 of bag 101. Set 0 must then no
    // longer count item 1, so its mask falls from 1 to 0.
    Deliver({339, OWNER, 1, 2});
    EXPECT_EQ(Slots(101), (std::vector<u32>{0, 1}));
    EXPECT_EQ(FindItem(1)->m_weaponSets, 0);
    EXPECT_EQ(Task([] { return ItemCliGetItemEquipSlot(2); }), 0u);
    EXPECT_EQ(Task([] { return ItemCliGetItemBag(1); }), 7u);
    // Taking out an equipped item gives both an unequip report with the slot and a removal report
    // with bag index 16, the index of the equipment.
    Deliver({334, OWNER, 2});
    EXPECT_FALSE(FindItem(2)->m_state & ITEM_STATE_PLACED);
    EXPECT_EQ(HeardOf(ITEM_UI_UNEQUIPPED).back(), (Heard{ITEM_UI_UNEQUIPPED, false, {OWNER, 2, 0}}));
    EXPECT_EQ(HeardOf(ITEM_UI_ITEM_REMOVED).back(), (Heard{ITEM_UI_ITEM_REMOVED, false, {OWNER, 2, 16, 0}}));
    // 334 for an id without a record is ignored.
    g_heard.clear();
    Deliver({334, OWNER, 999});
    EXPECT_TRUE(g_heard.empty());
}

TEST_F(ItemInvTest, ExchangingBagsAtEqualIndicesChangesNothing) {
    Connect();
    Inventory();
    Bag(1, 3, 103, 2);
    g_heard.clear();
    // Both indices name the same bag, so there is nothing to swap and nothing to report.
    Deliver({333, OWNER, 3, 3});
    EXPECT_TRUE(g_heard.empty());
    // Index 1 is empty, so the exchange amounts to a move: bag 103 goes to 1 and index 3 is left
    // without a bag.
    Deliver({333, OWNER, 3, 1});
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_BAGS_SWAPPED, false, {OWNER, 3, 1}}}));
    EXPECT_EQ(FindBag(103)->m_index, 1u);
    EXPECT_EQ(Task([] { return ItemCliGetBagId(1); }), 103u);
    EXPECT_EQ(Task([] { return ItemCliGetBagId(3); }), 0u);
    // An index of -1 reads as no bag here, though a move request takes it to mean any bag with
    // room.
    EXPECT_EQ(Task([] { return ItemCliGetBagId(-1); }), 0u);
}

TEST_F(ItemInvTest, EquipmentActivityFollowsTheFirstWeaponAndTheBundle) {
    Connect();
    Inventory();
    Item(1, 2, ITEM_FLAG_ONE_HANDED_ONLY);
    Item(2, 12);
    Item(3, 6);
    // The off hand is filled first, so placing the main weapon has to report slot 1 again.
    Deliver({319, OWNER, 2, 200, 1});
    g_heard.clear();
    Deliver({319, OWNER, 1, 200, 0});
    const std::vector<Heard> equipped = HeardOf(ITEM_UI_EQUIPPED);
    // The last word of the report tells whether the item is active. The main weapon gets 1, while
    // the off hand gets 0 because of the main item's flag.
    EXPECT_EQ(equipped, (std::vector<Heard>{{ITEM_UI_EQUIPPED, false, {OWNER, 1, 0, 1}},
                                            {ITEM_UI_EQUIPPED, false, {OWNER, 2, 1, 0}}}));
    // The off hand of a set whose main item has the flag reads as empty.
    u32 set[2] = {9, 9};
    InTask([&] { ItemCliGetWeaponSet(0, set); });
    EXPECT_EQ(set[0], 1u);
    EXPECT_EQ(set[1], 0u);
    g_heard.clear();
    // The bundle is reported as active in slot 0, and the weapon in that slot is reported inactive
    // just before it.
    Deliver({338, OWNER, 3});
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_EQUIPPED, false, {OWNER, 1, 0, 0}},
                                           {ITEM_UI_EQUIPPED, false, {OWNER, 3, 0, 1}},
                                           {ITEM_UI_EQUIPPED, false, {OWNER, 2, 1, 0}}}));
    u32 active = 9;
    // The weapon keeps its slot while the bundle is held; only its activity turns to 0.
    EXPECT_EQ(Task([&] { return ItemCliGetEquippedItem(OWNER, 0, &active); }), 1u);
    EXPECT_EQ(active, 0u);
    g_heard.clear();
    // Item 0 puts the bundle down, and the main weapon becomes active again.
    Deliver({338, OWNER, 0});
    EXPECT_EQ(g_heard.front(), (Heard{ITEM_UI_EQUIPPED, false, {OWNER, 1, 0, 1}}));
}

TEST_F(ItemInvTest, WeaponSetsAreTrackedOnlyForTheOwnInventory) {
    Connect();
    Inventory();
    Deliver({325, OTHER, 1});
    Item(1, 2);
    Item(2, 12);
    g_heard.clear();
    // The same weapon set message as the one for OWNER below, but for the other inventory: no
    // report, and the items' masks stay 0.
    Deliver({328, OTHER, 1, 1, 2});
    Deliver({329, OTHER, 1});
    EXPECT_TRUE(g_heard.empty());
    EXPECT_EQ(FindItem(1)->m_weaponSets, 0);
    // Set 1 is bit 1, so both items report the mask 2. The report of the changed set comes after
    // those of its items.
    Deliver({328, OWNER, 1, 1, 2});
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_WEAPON_BITS, false, {OWNER, 1, 2}},
                                           {ITEM_UI_WEAPON_BITS, false, {OWNER, 2, 2}},
                                           {ITEM_UI_WEAPON_SET_CHANGED, false, {OWNER, 1}}}));
    g_heard.clear();
    Deliver({329, OWNER, 0});  // already current
    EXPECT_TRUE(g_heard.empty());
    Deliver({329, OWNER, 1});
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_WEAPON_SET_CURRENT, false, {OWNER, 1}}}));
    EXPECT_EQ(Task([] { return ItemCliGetCurrentWeaponSet(); }), 1u);
    EXPECT_EQ(Task([] { return ItemCliGetItemWeaponSets(2); }), 2u);
}

TEST_F(ItemInvTest, GoldWrapsAroundAsAnUnsignedNumber) {
    Connect();
    Inventory();
    g_heard.clear();
    // 321 and 336 add to and take from the character's gold, 322 and 337 do the same for storage.
    // 5 - 10 wraps to 0xFFFFFFFB and 1 - 2 to 0xFFFFFFFF; neither stops at zero.
    Deliver({321, OWNER, 5});
    Deliver({336, OWNER, 10});
    Deliver({322, OWNER, 1});
    Deliver({337, OWNER, 2});
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_GOLD_CHARACTER, false, {OWNER, 5}},
                                           {ITEM_UI_GOLD_CHARACTER, false, {OWNER, 0xFFFFFFFB}},
                                           {ITEM_UI_GOLD_STORAGE, false, {OWNER, 1}},
                                           {ITEM_UI_GOLD_STORAGE, false, {OWNER, 0xFFFFFFFF}}}));
    EXPECT_EQ(Task([] { return ItemCliGetGoldCharacter(); }), 0xFFFFFFFBu);
    EXPECT_EQ(Task([] { return ItemCliGetGoldStorage(); }), 0xFFFFFFFFu);
}

TEST_F(ItemInvTest, DetachingResizingAndCompactingABag) {
    Connect();
    Inventory();
    Bag(1, 1, 110, 6);
    for (u32 id : {1u, 2u, 3u}) Item(id, 1);
    Deliver({319, OWNER, 1, 110, 1});
    Deliver({319, OWNER, 2, 110, 3});
    Deliver({319, OWNER, 3, 110, 5});
    g_heard.clear();
    // Items in slots 1, 3 and 5 move to 0, 1 and 2 and keep their order. One report covers the
    // whole bag, with none for the moved items.
    Deliver({324, OWNER, 110});
    EXPECT_EQ(Slots(110), (std::vector<u32>{1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(Task([] { return ItemCliGetItemSlot(3); }), 2u);
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_BAG_COMPACTED, false, {OWNER, 1}}}));
    // Shrinking below an occupied slot takes the cut item out first.
    g_heard.clear();
    // With two slots left, item 3 in slot 2 no longer fits. Its removal is reported while the slot
    // still exists, then the new size.
    Deliver({330, OWNER, 110, 2});
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_ITEM_REMOVED, false, {OWNER, 3, 1, 2}},
                                           {ITEM_UI_BAG_RESIZED, false, {OWNER, 1, 2}}}));
    EXPECT_FALSE(FindItem(3)->m_state & ITEM_STATE_PLACED);
    EXPECT_EQ(FindItem(3)->m_bag, nullptr);
    g_heard.clear();
    // The items are reported out in slot order before the bag itself.
    Deliver({335, OWNER, 110});
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_ITEM_REMOVED, false, {OWNER, 1, 1, 0}},
                                           {ITEM_UI_ITEM_REMOVED, false, {OWNER, 2, 1, 1}},
                                           {ITEM_UI_BAG_REMOVED, false, {OWNER, 1}}}));
    // The items keep their bag and slot but are not placed; the bag stays in the table.
    const CItem* first = FindItem(1);
    EXPECT_EQ(first->m_bag, FindBag(110));
    EXPECT_FALSE(first->m_state & ITEM_STATE_PLACED);
    // The index is empty now, so its size reads 0 although bag 110 is still in the table.
    EXPECT_EQ(Task([] { return ItemCliGetBagSize(1); }), 0u);
    // A bag with the same id made again: the old bag's items let go of it.
    Bag(1, 1, 110, 4);
    // Without this the item would keep a pointer to the bag that was replaced.
    EXPECT_EQ(FindItem(1)->m_bag, nullptr);
}

TEST_F(ItemInvTest, ABagItemBecomesAnInventoryBagAndBackAgain) {
    Connect();
    Inventory();
    Item(5, 3);
    Item(6, 1);
    // The bag item lies in an ordinary slot first, so opening it also has to take it out of there.
    Deliver({319, OWNER, 5, 100, 1});
    Bag(1, 2, 120, 3);
    Deliver({319, OWNER, 6, 120, 0});
    g_heard.clear();
    // 327 onto the occupied index 2: bag 120 is detached first with its reports.
    Deliver({327, OWNER, 2, 121, 5, 5});
    // The bag item leaves its slot first, then the old bag at index 2 is emptied and removed, and
    // the new bag is added last. Its report ends with the id of the item that opened it.
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_ITEM_REMOVED, false, {OWNER, 5, 0, 1}},
                                           {ITEM_UI_ITEM_REMOVED, false, {OWNER, 6, 2, 0}},
                                           {ITEM_UI_BAG_REMOVED, false, {OWNER, 2}},
                                           {ITEM_UI_BAG_ADDED, false, {OWNER, 2, 5}}}));
    const CItem* bagItem = FindItem(5);
    EXPECT_EQ(bagItem->m_openBag, FindBag(121));
    EXPECT_EQ(bagItem->m_bag, nullptr);
    // The item lies in no bag slot yet still counts as placed, because its open bag holds an
    // inventory index.
    EXPECT_TRUE(bagItem->m_state & ITEM_STATE_PLACED);
    // Starts at 9 so that the 0 for the empty bag has to come from the call.
    u32 index = 0, filled = 9;
    InTask([&] { ItemCliGetItemBagRef(5, &index, &filled); });
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(filled, 0u);
    EXPECT_EQ(Task([] { return ItemCliGetItemOwner(5); }), OWNER);
    g_heard.clear();
    // The way back: bag 121 leaves index 2 first, then its item is put into slot 3 of bag 100.
    Deliver({341, OWNER, 5, 100, 3});
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_BAG_REMOVED, false, {OWNER, 2}},
                                           {ITEM_UI_ITEM_ADDED, false, {OWNER, 5, 0, 3}}}));
    EXPECT_EQ(FindItem(5)->m_openBag, nullptr);
    EXPECT_EQ(Task([] { return ItemCliGetBagId(2); }), 0u);
}

TEST_F(ItemInvTest, DestroyingAPlacedRecordOrItsInventoryLeavesNoBagPointingAtIt) {
    Connect();
    Inventory();
    Item(5, 3);
    Item(6, 1);
    Item(7, 2);
    Deliver({327, OWNER, 2, 121, 5, 5});
    Deliver({319, OWNER, 6, 121, 0});
    Deliver({319, OWNER, 7, 200, 0});
    // Item 7 is now both equipped and the bundle, so replacing its record has two references to
    // clear.
    Deliver({338, OWNER, 7});
    g_heard.clear();
    // The bag item goes: its bag is detached (with its reports), the item in it stays unplaced.
    Deliver({351, 0, 5});
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_ITEM_REMOVED, false, {OWNER, 6, 2, 0}},
                                           {ITEM_UI_BAG_REMOVED, false, {OWNER, 2}},
                                           {ITEM_UI_OLD_ITEM_GONE, false, {5}}}));
    // The bag itself is still in the table; only its link to the destroyed item is gone.
    EXPECT_EQ(FindBag(121)->m_item, nullptr);
    // A replaced equipped record leaves the equipment and the bundle, and starts unplaced.
    Deliver({356, 7, 0x20, 2, 0, 0, 0, 0, 0, 0, 1, 1, uptr(InvName().c_str()), 0});
    EXPECT_EQ(Slots(200)[0], 0u);
    EXPECT_FALSE(FindItem(7)->m_state & ITEM_STATE_PLACED);
    // The replacement has the same id 7 but is a new record, so the bundle must not go on pointing
    // at the old one.
    EXPECT_EQ(Task([] { return ItemCliInventoryFind(&ItemCliGetContext()->m_inventories, OWNER)->m_bundle; }),
              nullptr);
    // The inventory goes: its bags leave the table, its items are no longer placed.
    Deliver({319, OWNER, 6, 100, 0});
    Deliver({323, OWNER});
    EXPECT_FALSE(Task([] { return ItemCliHasInventory(); }));
    EXPECT_EQ(FindBag(100), nullptr);
    EXPECT_EQ(FindItem(6)->m_bag, nullptr);
    EXPECT_FALSE(FindItem(6)->m_state & ITEM_STATE_PLACED);
}

TEST_F(ItemInvTest, OwnerDetailsAreTakenOnlyAfterARequest) {
    Connect();
    Inventory();
    Deliver({325, OTHER, 1});
    g_heard.clear();
    // Never asked for: nothing changes, nothing is reported.
    Deliver({350, OTHER, 1, 2, 33, 2, 301, 302, 0, 9});
    EXPECT_TRUE(g_heard.empty());
    u32 out[ITEM_OWNER_DETAIL_WORDS];
    // The pattern shows that a query without details clears the whole buffer and does not leave
    // old words in it.
    std::fill(std::begin(out), std::end(out), 0xAAAAAAAA);
    EXPECT_EQ(Task([&] { return ItemCliGetOwnerDetails(OTHER, out); }), 0u);
    EXPECT_EQ(std::count(std::begin(out), std::end(out), 0u), i64(ITEM_OWNER_DETAIL_WORDS));
    // Sending the request is what makes the next 350 for this owner acceptable.
    ASSERT_TRUE(Sent(136, 1, [] { ItemCliRequestOwnerDetails(OTHER); }));
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(136, &m));
    EXPECT_EQ(m.U32(0), OTHER);
    // Asking is not the same as having: the details count as present only after the answer.
    EXPECT_FALSE(Task([] { return ItemCliHasOwnerDetails(OTHER); }));
    // Two entries; the second claims five upgrades: three are kept and the count reads 3.
    Deliver({350, OTHER, 2, 2, 33, 2, 301, 302, 303, 9, 4, 34, 5, 401, 402, 403, 8});
    EXPECT_EQ(HeardOf(ITEM_UI_OWNER_DETAILS), (std::vector<Heard>{{ITEM_UI_OWNER_DETAILS, false, {OTHER}}}));
    EXPECT_TRUE(Task([] { return ItemCliHasOwnerDetails(OTHER); }));
    EXPECT_EQ(Task([&] { return ItemCliGetOwnerDetails(OTHER, out); }), 1u);
    // One count word plus two entries of seven words makes 15. The first entry claims two
    // upgrades, so its third, 303, reads 0; the second claims five, so its count is cut to 3.
    EXPECT_EQ(std::vector<u32>(out, out + 15),
              (std::vector<u32>{2, 2, 33, 2, 301, 302, 0, 9, 4, 34, 3, 401, 402, 403, 8}));
}

TEST_F(ItemInvTest, MoveRequestsSendTheTargetBagsIdOrNothing) {
    Connect();
    Inventory();
    Bag(1, 1, 101, 1);
    // A stack of 5 that lies in no bag, so it can be moved in whole or in part.
    Item(1, 1, 0, 5);
    Item(2, 1);
    Deliver({319, OWNER, 2, 101, 0});  // bag 101 is full
    // Bag 100 has room: -1 picks it.
    ASSERT_TRUE(Sent(117, 1, [] { EXPECT_EQ(ItemCliRequestMove(1, -1, 2), 1u); }));
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(117, &m));
    EXPECT_EQ((std::vector<u32>{m.U32(0), m.U32(1), m.U32(2)}), (std::vector<u32>{1, 100, 2}));
    // Moving all 5 of the stack is still allowed; the request for 6 below is not. The bag index 1
    // is sent as the bag id 101.
    ASSERT_TRUE(Sent(120, 1, [] { EXPECT_EQ(ItemCliRequestMovePart(1, 5, 1, 0), 1u); }));
    ASSERT_TRUE(server.Last(120, &m));
    EXPECT_EQ((std::vector<u32>{m.U32(0), m.U32(1), m.U32(2), m.U32(3)}), (std::vector<u32>{1, 5, 101, 0}));
    // Nothing is sent: above the stack, no bag at the index, its own place, or every bag full.
    InTask([] {
        EXPECT_EQ(ItemCliRequestMovePart(1, 6, 0, 0), 0u);
        EXPECT_EQ(ItemCliRequestMove(1, 4, 0), 0u);
        // Item 2 already lies in bag index 1, slot 0.
        EXPECT_EQ(ItemCliRequestMove(2, 1, 0), 0u);
    });
    // Fills the four slots of bag 100. Bag 101 is full already, so the search for room with -1
    // must fail.
    for (u32 slot = 0; slot < 4; ++slot) {
        Item(10 + slot, 1);
        Deliver({319, OWNER, 10 + slot, 100, slot});
    }
    InTask([] { EXPECT_EQ(ItemCliRequestMove(1, -1, 0), 0u); });
    // This request serves as a marker. Messages arrive in order, so once the peer has 131, a move
    // sent before it would have been counted too.
    ASSERT_TRUE(Sent(131, 1, [] { ItemCliRequestOwnerItem(OWNER, 1); }));
    EXPECT_EQ(server.CountOf(117), 1u);
    EXPECT_EQ(server.CountOf(120), 1u);
}

TEST_F(ItemInvTest, PvpItemRequestCarriesTheUpgradesAsSixteenBits) {
    Connect();
    Inventory();
    // 389 is 0x185 and does not fit one byte, and 0x101 has both bytes set, so a cut or swapped
    // byte would show.
    const u32 upgrades[3] = {389, 0x101, 7};
    ASSERT_TRUE(Sent(137, 1, [&] { ItemCliCreatePvpItem(OWNER, 339, 3, upgrades, 1, 9, 200); }));
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(137, &m));
    EXPECT_EQ(m.U32(0), OWNER);
    EXPECT_EQ(m.U32(1), 339u);
    // Two bytes per upgrade, low byte first: 0x185 becomes 85 01, 0x101 becomes 01 01 and 7
    // becomes 07 00.
    EXPECT_EQ(m.Bytes(2), (std::vector<u8>{0x85, 0x01, 0x01, 0x01, 7, 0}));
    EXPECT_EQ((std::vector<u32>{m.U32(4), m.U32(5), m.U32(6)}), (std::vector<u32>{1, 9, 200}));
}

TEST_F(ItemInvTest, OtherInventoryRequestsSendTheOwnBagIds) {
    Connect();
    Inventory();
    // Type 3 with message index 0 lands at inventory index 6, which is the index the 118 request
    // takes.
    Bag(3, 0, 130, 2);  // index 6
    Item(1, 3);
    Item(2, 1);
    Item(3, 3);
    // Opens bag 140 at index 3 from item 1, which gives request 106 a bag id to send for that
    // index.
    Deliver({327, OWNER, 3, 140, 4, 1});
    struct Case {
        u32 code;
        std::function<void()> send;
        std::vector<u32> fields;
    };
    // The fields show which arguments are translated. 106 turns index 3 into bag id 140, and 128
    // turns index 0 into 100 and its last argument 4 into 5. 110 likewise sends 2 as 3, while 119
    // sends both indices as they are.
    const std::vector<Case> cases = {
        {106, [] { ItemCliRequestBookPlace(2, 17, 3, 1); }, {2, 17, 140, 1}},
        {110, [] { ItemCliRequestEquipBag(3, 2); }, {3, 3}},
        {118, [] { ItemCliRequestEquipSetBag(6); }, {130}},
        {119, [] { ItemCliRequestMoveBag(3, 1); }, {3, 1}},
        {122, [] { ItemCliRequestOwnerPair(OWNER, 1, 2); }, {OWNER, 1, 2}},
        {128, [] { ItemCliRequestBagPlace(1, 0, 4); }, {1, 100, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(Sent(c.code, 1, c.send));
        LocalPeerMessage m;
        ASSERT_TRUE(server.Last(c.code, &m));
        for (u32 i = 0; i < c.fields.size(); ++i) EXPECT_EQ(m.U32(i), c.fields[i]) << i;
    }
    // Index 6 holds no bag for a fresh inventory: 118 sends nothing; any other index never sends.
    InTask([] { ItemCliRequestEquipSetBag(5); });
    // The count is still the one from the table above, so the call with index 5 sent nothing.
    EXPECT_EQ(server.CountOf(118), 1u);
}

TEST_F(ItemInvTest, InventoryQueriesWalkBagsInOrder) {
    CpsDataWriter data(0);
    // Record 0x10 names file 0x601 and is the id that the items' base messages carry, so placing
    // the composite item can find the file to ask for.
    data.RecordAt(0x10, 14, 0, {{1, 0x601}});
    ASSERT_TRUE(data.Install());
    Connect();
    Inventory();
    Bag(1, 2, 102, 3);
    Bag(4, 9, 109, 2);
    // Sent by hand and not through Item, because it needs the composite flag together with the
    // detail key 0xAB.
    Deliver({352, 1, 0x10, 1, 0, 0, 0, 0, ITEM_FLAG_COMPOSITE, 10});
    Deliver({354, 1, 0xAB, 1, uptr(InvName().c_str()), 0});
    Item(2, 1);
    Item(3, 2);
    // Gives item 2 the same key as item 1, so the search by key has two matches to put in order.
    Deliver({354, 2, 0xAB, 1, uptr(InvName().c_str()), 0});
    Deliver({319, OWNER, 2, 102, 2});
    Deliver({319, OWNER, 1, 100, 3});
    // A composite item placed in a bag asks for its composite's files.
    EXPECT_EQ(clitest::g_files.back(), (clitest::FileRequest{{0x601}, clitest::FC_COMPOSITE_FILES}));
    CompositeDataClear();
    Deliver({319, OWNER, 3, 200, 0});
    InTask([] {
        u32 ids[8] = {};
        u32 count = 0;
        ItemCliGetInventoryItems(OWNER, 8, ids, &count);
        // Follows the bags and not the order of placing: item 1 in bag index 0, item 2 in index 2,
        // item 3 in the equipment.
        EXPECT_EQ(std::vector<u32>(ids, ids + count), (std::vector<u32>{1, 2, 3}));
        // The limit of 2 also caps the returned count, so ids beyond it are not announced.
        ItemCliGetInventoryItems(OWNER, 2, ids, &count);
        EXPECT_EQ(count, 2u);
        Array<u32> info(8);
        EXPECT_EQ(ItemCliGetBagInfo(2, &info), 3u);
        // One word per slot, with 0 for an empty one; item 2 sits in the last of three.
        EXPECT_EQ(std::vector<u32>(info.begin(), info.end()), (std::vector<u32>{0, 0, 2}));
        EXPECT_EQ(ItemCliGetBagInfo(4, &info), 0u);
        info.Free();
        // The second argument picks the match, counted from 0 in bag order. Item 1 is match 0 and
        // item 2 is match 1, although item 2 was placed first.
        EXPECT_EQ(ItemCliFindItemByKey(0xAB, 0), 1u);
        EXPECT_EQ(ItemCliFindItemByKey(0xAB, 1), 2u);
        EXPECT_EQ(ItemCliFindItemByKey(0xAB, 2), 0u);
        EXPECT_EQ(ItemCliFindItemByKey(0xAB, 3), 0u);  // in the equipment
        EXPECT_EQ(ItemCliGetStorageBagCount(), 1u);
        EXPECT_TRUE(ItemCliIsBagIndex(4));
        EXPECT_FALSE(ItemCliIsBagIndex(5));
        EXPECT_EQ(ItemCliGetInventoryOwner(), OWNER);
        EXPECT_EQ(ItemCliFindFreeBag(), 0u);
        // Item 1 is not equipped. The equipment slots run from 0 to 8, so 9 stands for none.
        EXPECT_EQ(ItemCliGetItemEquipSlot(1), 9u);
        EXPECT_EQ(ItemCliGetItemOwner(77), 0u);
    });
}

// ---- Queries on one record ----------------------------------------------------------------------------
constexpr u32 MODW(u32 kind, u32 v) {
    // The kind sits above bit 20 and the value in the low 20 bits: kind 528 with value 4 gives
    // 0x21000004. A value of 0x100000 or more would spill into the kind.
    return (kind << 20) | v;
}

TEST_F(ItemInvTest, NamesComeFromTheCacheOnlyForTheCachedFlags) {
    Connect();
    Deliver({352, 1, 0x10, 1, 0, 0, 0, 0, 0, 10});
    Deliver({354, 1, 0, 3, uptr(InvName().c_str()), 1, MODW(528, 4)});
    // The address is kept and not the text, because the check below is that the query returns this
    // very pointer.
    const TextWord* cached = FindItem(1)->m_displayName;
    std::u16string built, singular;
    const TextWord* fromCache = nullptr;
    InTask([&] {
        fromCache = ItemCliGetItemName(1, 0x3, 0);
        // The same flags as the call before, but the last argument is 1, so the name is built
        // anew. The result is copied at once and does not depend on how long the returned buffer
        // lasts.
        built = ItemCliGetItemName(1, 0x3, 1);
        singular = ItemCliGetItemName(1, 0x1, 0);
    });
    EXPECT_EQ(fromCache, cached);
    // Quantity 1 builds: the markup name alone, without the cached quantity form.
    const std::u16string marked(TextMakeArgs(2367u, TEXT_ARG_CODED1, InvName().c_str(), 0u));
    EXPECT_EQ(built, marked);
    EXPECT_EQ(singular, marked);
    // Makes sure the two names really differ; otherwise the comparison of built names would prove
    // little.
    EXPECT_NE(std::u16string(cached), marked);
}

TEST_F(ItemInvTest, RecordQueries) {
    Connect();
    Deliver({352, 1, 0x10, 0, 0, 0, 0, 0, 0, 10});  // type 0: slot 2, yet never equippable
    Deliver({354, 1, 0x55, 1, uptr(InvName().c_str()), 0});
    // The words 8 and 3 before the flags are the constant item and its byte. The constant item is
    // sent one higher than it reads, so 8 gives 7 and 0 gives none.
    Deliver({352, 2, 0x10, 2, 0, 0, 8, 3, ITEM_FLAG_DETAIL_KEY_ALT | ITEM_FLAG_PVP_TEMPLATE, 10});
    // Three modifiers in one message, so the queries have to pick theirs by kind and not by
    // position.
    Deliver({354, 2, 0x66, 2, uptr(InvName().c_str()), 3, MODW(630, 340), MODW(590, 12), MODW(647, 4)});
    Deliver({352, 3, 0x10, 2, 0, 0, 0, 0, ITEM_FLAG_PVP_TEMPLATE, 10});
    Deliver({354, 3, 0, 1, uptr(InvName().c_str()), 1, MODW(630, 0)});
    Deliver({352, 4, 0x10, 2, 0, 0, 0, 0, ITEM_FLAG_PVP_TEMPLATE, 10});
    Deliver({354, 4, 0, 1, uptr(InvName().c_str()), 1, MODW(630, 5)});
    InTask([] {
        EXPECT_FALSE(ItemCliIsItemEquippable(1));
        EXPECT_TRUE(ItemCliIsItemEquippable(2));
        // The mask has one bit per slot, so slot 2 gives 1 << 2 = 4.
        EXPECT_EQ(ItemCliGetItemSlotMask(1), 4u);
        u32 out = 9;
        // Item 1 has no such modifier: the query returns the default 14 and still writes 0 to out,
        // replacing the 9.
        EXPECT_EQ(ItemCliGetItemKind590(1, &out), 14u);
        EXPECT_EQ(out, 0u);
        EXPECT_EQ(ItemCliGetItemKind590(2, &out), 12u);
        EXPECT_EQ(out, 12u);
        EXPECT_EQ(ItemCliGetItemPvpTemplate(2), 0u);  // 340 is beyond the templates
        EXPECT_EQ(ItemCliGetItemPvpTemplate(3), 0u);  // template 0 is empty
        EXPECT_EQ(ItemCliGetItemPvpTemplate(4), 5u);
        EXPECT_EQ(ItemCliGetItemPvpTemplate(1), 0u);  // no flag
        EXPECT_EQ(ItemCliGetItemSet(2), 4u);
        EXPECT_EQ(ItemCliGetItemSet(1), ITEM_CLI_SET_NONE);
        EXPECT_EQ(ItemCliGetItemCategory(1), 14u);
        // Item 1 carries no modifiers, so this and the next two queries show their defaults.
        EXPECT_EQ(ItemCliGetItemKind592(1), 41u);
        EXPECT_EQ(ItemCliGetItemKind606(1), 8u);
        EXPECT_EQ(ItemCliGetUpgradeTarget(1), 46u);
        EXPECT_EQ(ItemCliGetConstItem(1), ITEM_CLI_CONST_NONE);
        EXPECT_EQ(ItemCliGetConstItemByte(1), 0u);
        EXPECT_EQ(ItemCliGetConstItem(2), 7u);
        EXPECT_EQ(ItemCliGetConstItemByte(2), 3u);
        u32 key = 9;
        EXPECT_EQ(ItemCliGetDetailKey(1, &key), 1u);
        EXPECT_EQ(key, 0x55u);
        // The alternate-key flag makes the plain query fail for item 2 and write 0; the flagged
        // query below finds the key 0x66.
        EXPECT_EQ(ItemCliGetDetailKey(2, &key), 0u);
        EXPECT_EQ(key, 0u);
        EXPECT_EQ(ItemCliGetDetailKeyFlagged(2, &key), 1u);
        EXPECT_EQ(key, 0x66u);
        EXPECT_EQ(ItemCliGetDetailKey(77, &key), 0u);
        EXPECT_TRUE(ItemCliIsItemPlain(1));
        EXPECT_FALSE(ItemCliIsItemPlain(2));  // quantity 2 and high flags
    });
}

TEST_F(ItemInvTest, TextsAppendTheInscriptionAndTheFlaggedNote) {
    Connect();
    Deliver({352, 1, 0x10, 1, 0, 0, 0, 0, ITEM_FLAG_NOTE_77462, 10});
    Deliver({354, 1, 0, 1, uptr(InvName().c_str()), 0});
    Deliver({315, 1, uptr(u"mine")});
    std::u16string description, nameOnly;
    InTask([&] {
        // Bit 0x10 is the difference from the name query below, whose text has neither the joined
        // text 2 nor the note.
        description = ItemCliGetItemDescription(1, 0x4 | 0x10, 0);
        const TextWord* name = nullptr;
        // The caller may pass null for the description if it wants the name alone.
        ItemCliGetItemNameText(1, 0x4, 0, 0, &name, nullptr);
        nameOnly = name;
    });
    // Builds the expected text in the order used: the inscription inside text 2503, then text 2,
    // then the note 77462.
    std::u16string expected(TextMakeArgs(2503u, TEXT_ARG_STR1, u"mine", 0u));
    expected = TextConcat(TextConcat(expected.c_str(), 2), 77462);
    EXPECT_EQ(description, expected);
    EXPECT_EQ(nameOnly, std::u16string(TextMakeArgs(8u, TEXT_ARG_STR1, u"mine", 0u)));
}

TEST_F(ItemInvTest, UpgradesFitByTypeClassProfessionAndTargetGroup) {
    Connect();
    // A shield-hand item of type 12 and upgrades of type 8 aimed at groups by kind 603.
    Deliver({352, 1, 0x10, 12, 0, 0, 0, 0, 0x8000000, 10});
    Deliver({354, 1, 0, 1, uptr(InvName().c_str()), 0});
    // The target is in the second byte of the modifier's value, so group 40 is written 40 << 8 =
    // 0x2800. The same field can hold an item type directly, as the rows with 12 show.
    const struct {
        u32 id, type, flags;
        std::vector<u32> mods;
        u32 fits;
    } upgrades[] = {
        {2, 8, 0x4000000, {MODW(603, 40 << 8)}, 1},            // class A, group 40 holds type 12
        {3, 8, 0x4000000, {MODW(603, 38 << 8)}, 0},            // group 38 does not
        {4, 8, 0x4000000, {MODW(603, 12 << 8)}, 1},            // the type itself
        {5, 8, 0x10000, {MODW(603, 12 << 8)}, 0},              // class B never on type 12
        {6, 9, 0x4000000, {MODW(603, 12 << 8)}, 0},            // not an upgrade component
        {7, 8, 0x4000000 | 0x10000, {MODW(603, 12 << 8)}, 0},  // two classes
    };
    for (const auto& u : upgrades) {
        Deliver({352, u.id, 0x10, u.type, 0, 0, 0, 0, u.flags, 10});
        // Built as a list because the number of modifiers has to stand before the modifiers
        // themselves.
        std::vector<uptr> slots = {354, u.id, 0, 1, uptr(InvName().c_str()), u.mods.size()};
        for (u32 m : u.mods) slots.push_back(m);
        DeliverSlots(slots);
    }
    // Upgrade 2 fitted by type, class and target, so the profession alone turns its result to 0.
    // The other rows keep theirs.
    Deliver({348, 2, 3});  // a profession other than the item's
    for (const auto& u : upgrades) {
        const u32 fits = Task([&] { return ItemCliCanApplyUpgrade(1, u.id); });
        EXPECT_EQ(fits, u.id == 2 ? 0u : u.fits) << u.id;
    }
}

TEST_F(ItemInvTest, PvpTemplatesAndConstantTexts) {
    Connect();
    InTask([] {
        const TextWord* name = nullptr;
        const TextWord* description = nullptr;
        ItemCliGetPvpItemName(5, 0, &name, &description);
        EXPECT_EQ(std::u16string(name), std::u16string(TextMake(ConstItemPvpGetItem(5)->nameTextId)));
        const u32 mods[1] = {MODW(528, 2)};
        ItemCliGetPvpUpgradeName(7, 0, 1, mods, &name, &description);
        EXPECT_EQ(std::u16string(name), std::u16string(TextMake(ConstItemPvpGetMod(7)->nameTextId)));
        EXPECT_NE(description, nullptr);
        u32 attribute = 0, value = 9;
        // Without a requirement the call returns 0 and still writes both outputs: attribute 51 and
        // value 0 in place of the 9.
        EXPECT_EQ(ItemCliGetPvpItemRequirement(0, &attribute, &value), 0u);
        EXPECT_EQ(attribute, 51u);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(std::u16string(ItemCliGetConstNameText(40)),
                  std::u16string(TextMake(ConstItemGet12(40)->textId)));
        // Compares with the shared formatter, so the client call must not add a format of its own.
        EXPECT_EQ(std::u16string(ItemCliFormatMoney(1500, 0)), std::u16string(ItemNameFormatMoney(1500, 0)));
    });
}

struct InvRefusal {
    const char* rule;
    std::vector<uptr> slots;
};

// Runs the refused messages one after another against the same small world. Each has a single rule
// to break, and afterwards the slots, gold, placement and weapon sets must read as before.
TEST_F(ItemInvTest, BadInventoryMessagesAreRefusedWithNothingHalfApplied) {
    const std::vector<InvRefusal> cases = {
        {"319 for an unknown owner", {319, 99, 1, 100, 1}},
        {"319 for an unknown bag", {319, OWNER, 1, 999, 1}},
        {"319 for an unknown item", {319, OWNER, 77, 100, 1}},
        {"319 onto an occupied slot", {319, OWNER, 2, 100, 0}},
        {"319 beyond the bag", {319, OWNER, 2, 100, 4}},
        {"319 of a placed item", {319, OWNER, 1, 100, 2}},
        {"320 with a second equipment bag", {320, OWNER, 2, 0, 201, 9, 0}},
        {"320 onto an occupied index", {320, OWNER, 1, 0, 102, 3, 0}},
        {"320 for an unknown owner", {320, 99, 1, 1, 102, 3, 0}},
        {"325 twice", {325, OWNER, 0}},
        {"326 for an unknown owner", {326, 99}},
        {"323 for an unknown owner", {323, 99}},
        {"328 with set 4", {328, OWNER, 4, 1, 0}},
        {"328 naming an unknown item", {328, OWNER, 0, 77, 0}},
        {"329 with set 4", {329, OWNER, 4}},
        {"330 for an unknown bag", {330, OWNER, 999, 1}},
        {"332 onto an occupied slot", {332, OWNER, 2, 100, 0}},
        {"333 above index 4", {333, OWNER, 0, 5}},
        {"334 of an unplaced item", {334, OWNER, 2}},
        {"335 of a bag of no inventory", {335, OWNER, 55}},
        {"338 naming an unknown item", {338, OWNER, 77}},
        {"339 with an unplaced item", {339, OWNER, 1, 2}},
        {"339 of an item with itself", {339, OWNER, 1, 1}},
        {"341 for an item that opens no bag", {341, OWNER, 2, 100, 1}},
        {"341 for a bag above index 4", {341, OWNER, 3, 100, 1}},
        {"321 for an unknown owner", {321, 99, 5}},
    };
    for (const InvRefusal& c : cases) {
        SCOPED_TRACE(c.rule);
        Connect();
        // The previous case broke the connection, but the item state may still be there. The
        // set-up runs only if bag 100 is missing, since a second 325 for the same owner would
        // itself be refused.
        if (!FindBag(100)) {
            Inventory();
            Item(1, 1);
            Item(2, 1);
            Item(3, 3);
            Deliver({319, OWNER, 1, 100, 0});
            // A bag in the table that belongs to no inventory, as the 335 case needs.
            Bag(1, 17, 55, 1);
            Deliver({320, OWNER, 4, 8, 150, 2, 3});  // item 3 opens storage bag 150 at index 8
        }
        const std::vector<u32> before = Slots(100);
        const u32 gold = Task([] { return ItemCliGetGoldCharacter(); });
        g_heard.clear();
        // Must exist before the message is sent, or the refusal line could be written before
        // anyone counts it.
        LogWatch log;
        ASSERT_TRUE(server.SendSlots(c.slots.data(), u32(c.slots.size())));
        server.Send({12});
        ExpectBroken();
        std::u16string code;
        // The log text is UTF-16, so the digits of the message code are widened one by one.
        for (char ch : std::to_string(c.slots[0])) code.push_back(char16_t(ch));
        EXPECT_EQ(log.Count(u"message " + code + u" refused: refused by its handler"), 1u);
        EXPECT_TRUE(g_heard.empty());
        EXPECT_EQ(Slots(100), before);
        EXPECT_EQ(Task([] { return ItemCliGetGoldCharacter(); }), gold);
        EXPECT_TRUE(FindItem(1)->m_state & ITEM_STATE_PLACED);
        // The 328 case with set 4 names the valid item 1, so its mask would show a change made
        // before the set was checked.
        EXPECT_EQ(FindItem(1)->m_weaponSets, 0);
        // Refusing the 341 for item 3 must happen before its bag is taken off index 8.
        EXPECT_EQ(FindBag(150)->m_index, 8u);
    }
}

}  // namespace
