// The item module against the local test peer on 127.0.0.1: its channel registration, the item
// records that the base and detail messages fill, the data-file requests, the UI messages, the
// refusals of bad server messages and the requests it sends.
#include <cstring>

#include "Client/Item/ItemCliApi.h"
#include "Client/tests/ItemCliTestFixture.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Text/ConstItem.h"

namespace {

using clitest::Heard;
using clitest::g_files;
using clitest::g_heard;
using ItemClient::CItem;

EXE_TEST_DATA_DIR_ENVIRONMENT();

// The number of payload words for each UI message the tests listen to. A message with 0 words is
// expected in g_heard with its second field true and no words.
std::map<u32, u32> ItemPayloads() {
    return {
        {ITEM_UI_317, 2},      {ITEM_UI_311, 1},          {ITEM_UI_312, 2},      {ITEM_UI_349, 1},
        {ITEM_UI_NEW_ITEM, 1}, {ITEM_UI_OLD_ITEM_GONE, 1}, {ITEM_UI_SAME_ITEM, 1}, {ITEM_UI_357, 5},
        {ITEM_UI_358, 0},      {ITEM_UI_359, 0},          {ITEM_UI_360, 0},      {ITEM_UI_361, 1},
        {ITEM_UI_342, 3},      {ITEM_UI_CHANGED, 1},      {ITEM_UI_FILES_PRESENT, 1}, {ITEM_UI_364, 5},
        {ITEM_UI_363, 2},      {ITEM_UI_365, 0},          {ITEM_UI_366, 0},      {ITEM_UI_367, 1},
    };
}

// Kind from bit 20 up, value below: MOD(600, 1) is 0x25800001. The value must stay under 1 << 20.
constexpr u32 MOD(u32 kind, u32 value) {
    return (kind << 20) | value;
}

// A valid coded name of exactly `words` words before its terminator: text 8 with a literal.
std::u16string CodedName(u32 words) {
    // Tries literals of growing length, so the test need not know how many words the coding adds
    // around them. TextGetLength counts the terminator, hence the minus one. If no literal under
    // 200 characters fits, the result is an empty string.
    for (u32 n = 0; n < 200; ++n) {
        std::u16string literal(n, u'x');
        const TextWord* t = TextMakeArgs(8u, 7u, literal.c_str(), 0u);
        if (TextGetLength(t) - 1 == words) return std::u16string(t);
    }
    return {};
}

class ItemCliTest : public clitest::ItemCliFixture {
protected:
    std::map<u32, u32> PayloadWords() override { return ItemPayloads(); }

    // 352: item, file word, type, colour byte, colour word, constant item + 1, its byte, flags, value.
    void Base(u32 item, u32 fileWord, u32 type = 1, u32 flags = 0, u32 code = 352) {
        Deliver({code, item, fileWord, type, 7, 0x1234, 0, 0, flags, 50});
    }
    // The modifiers follow their own count as separate slots, so the message has no fixed length
    // and goes through DeliverSlots. An empty list sends a count of 0.
    void Details(u32 item, const std::u16string& name, std::vector<u32> mods = {}, u32 quantity = 1) {
        std::vector<uptr> slots = {354, item, 0xD00D, quantity, uptr(name.c_str()), mods.size()};
        for (u32 m : mods) slots.push_back(m);
        DeliverSlots(slots);
    }

    // A copy of the record (texts as strings), read in the task's property set.
    struct Snapshot {
        bool exists = false;
        CItem record{};
        std::u16string name, display, inscription;
        bool hasInscription = false;
        std::vector<u32> modifiers;
    };
    Snapshot Record(u32 id) {
        Snapshot s;
        InTask([&] {
            const CItem* item = ItemCliItemFind(ItemCliGetContext(), id);
            if (!item) return;
            s.exists = true;
            // Copies the record's pointers as they are. After the task, test them only for null or
            // identity; the strings and the modifier vector hold the contents.
            s.record = *item;
            if (item->m_name) s.name = item->m_name;
            if (item->m_displayName) s.display = item->m_displayName;
            s.hasInscription = item->m_inscription != nullptr;
            if (item->m_inscription) s.inscription = item->m_inscription;
            // m_modifierCount leaves out the end word, so one more word is copied to let the tests
            // see it.
            if (item->m_modifiers) s.modifiers.assign(item->m_modifiers, item->m_modifiers + item->m_modifierCount + 1);
        });
        return s;
    }
    // The number of slots, empty ones included: the highest id stored so far plus one, not the
    // number of items.
    u32 TableCount() {
        u32 n = 0;
        InTask([&] { n = ItemCliGetContext()->m_items.m_items.Count(); });
        return n;
    }

    const std::u16string name = CodedName(10);
    AvCallRecorder avCalls;
};

TEST_F(ItemCliTest, EveryCodeIsFiledUnderItsOwnNumberAndSurvivesASessionRestart) {
    u32 sendCount, recvCount;
    const MsgSendEntry* send = ItemCliSendTable(&sendCount);
    ItemCliRecvTable(&recvCount);
    // Codes 104 to 138 are 35 numbers and 121 is not used, which leaves 34. On the receiving side
    // 310 to 367 are 58 numbers, less 331 and 340, which makes 56.
    EXPECT_EQ(sendCount, 34u);
    EXPECT_EQ(recvCount, 56u);
    // The table lists 128 and 129 after 134.
    std::vector<u32> order;
    for (u32 i = 0; i < sendCount; ++i) order.push_back(send[i].layout[0]);
    EXPECT_LT(std::find(order.begin(), order.end(), 134u), std::find(order.begin(), order.end(), 128u));
    EXPECT_EQ(std::count(order.begin(), order.end(), 121u), 0);

    // Looks every code up on the live channel, so a handler filed under a neighbour's number is
    // found by its layout's first word. It runs twice, to compare the channel before and after the
    // restart.
    auto check = [&] {
        u32 largest = 0;
        MsgChannel* ch = MsgChannelAcquire(0, 0, &largest);
        ASSERT_NE(ch, nullptr);
        for (u32 code = 310; code <= 367; ++code) {
            const MsgRecvEntry* e = MsgChannelGetRecvEntry(ch, code);
            if (code == 331 || code == 340) {
                EXPECT_EQ(e, nullptr) << code;
            } else {
                ASSERT_NE(e, nullptr) << code;
                EXPECT_EQ(e->layout[0], code);
            }
        }
        for (u32 code = 104; code <= 138; ++code) {
            if (code == 121) continue;
            EXPECT_EQ(MsgChannelGetSendEntry(ch, code)->layout[0], code);
        }
        MsgChannelRelease(ch);
    };
    check();
    InTask([] {
        // Stopping and starting the game within one task must leave the channel with the same
        // registrations, not with missing ones.
        GcGameStop();
        GcGameStart();
    });
    check();
}

TEST_F(ItemCliTest, AnUnusedCodeBreaksTheStreamAndNothingAfterItIsHandled) {
    Connect();
    std::vector<u8> plain;
    // Writes little-endian, low byte first; put32 sends its low half first in the same way. Each
    // message here is a 16-bit code followed by one 32-bit field.
    auto put16 = [&](u32 v) { plain.push_back(u8(v)), plain.push_back(u8(v >> 8)); };
    auto put32 = [&](u32 v) { put16(v & 0xFFFF), put16(v >> 16); };
    put16(311), put32(1);
    put16(331), put32(2);
    put16(311), put32(3);
    // All three messages arrive in one piece. The 311 before the unused code is handled, while the
    // 311 carrying 3 must be dropped although its bytes are already there.
    DeliverRaw(plain);
    ExpectBroken();
    EXPECT_EQ(HeardOf(ITEM_UI_311), (std::vector<Heard>{{ITEM_UI_311, false, {1}}}));
}

TEST_F(ItemCliTest, BaseMessageRequestsTheItemsDataFileOnce) {
    Connect();
    Base(1, 0x80001234);
    // The top bit of the file word asks for the download and is not part of the id: 0x80001234 is
    // stored as 0x1234.
    EXPECT_EQ(Record(1).record.m_info.m_fileId, 0x1234u);
    EXPECT_EQ(g_files, (std::vector<clitest::FileRequest>{{{0x1234}, clitest::FC_ITEM_FILES}}));
    Base(2, 0x80001234);  // the same file for another item
    Base(3, 0x80005678, 1, ITEM_FLAG_COMPOSITE);
    Base(4, 0x00009ABC);
    // None of the three adds a request: item 2 names a file already asked for, item 3 is flagged
    // as a composite, and item 4's word has no top bit.
    EXPECT_EQ(g_files.size(), 1u);
    EXPECT_EQ(Record(4).record.m_info.m_fileId, 0x9ABCu);
    EXPECT_TRUE(HeardOf(ITEM_UI_CHANGED).empty());  // new records are not reported
}

TEST_F(ItemCliTest, BaseMessageForAnExistingRecordKeepsItsPlaceAndClearsItsTexts) {
    Connect();
    for (u32 id : {5u, 6u}) {
        Base(id, 0x100, 2);
        Details(id, name, {MOD(600, 1)});
    }
    // Item 5 sits in bag 70; item 6 sat in bag 71, which was then detached: it keeps its bag and slot
    // but is not placed. Both are in weapon sets 0 and 2.
    Deliver({325, 1, 0});
    Deliver({320, 1, 1, 0, 70, 8, 0});
    Deliver({320, 1, 1, 1, 71, 8, 0});
    Deliver({319, 1, 5, 70, 3});
    Deliver({319, 1, 6, 71, 3});
    Deliver({335, 1, 71});
    Deliver({328, 1, 0, 5, 6});
    Deliver({328, 1, 2, 5, 6});
    Deliver({343, 5, 9});
    Deliver({343, 6, 9});
    // Kept to compare with the records' bag pointers before and after the second base message.
    ItemClient::CBag* bag70 = nullptr;
    ItemClient::CBag* bag71 = nullptr;
    InTask([&] {
        bag70 = ItemCliBagFind(&ItemCliGetContext()->m_bags, 70);
        bag71 = ItemCliBagFind(&ItemCliGetContext()->m_bags, 71);
    });
    // These checks fix the starting state. Without them the later ones could pass on records that
    // were never placed or never in a weapon set.
    ASSERT_EQ(Record(5).record.m_state, u32(ITEM_STATE_COMPLETE | ITEM_STATE_PLACED));
    ASSERT_EQ(Record(6).record.m_bag, bag71);
    // One bit per weapon set: sets 0 and 2 give 1 + 4 = 5.
    ASSERT_EQ(Record(6).record.m_weaponSets, 5);
    // A composite showing item 6 reads its description again when the base message changes it.
    AvServices services{};
    // Hands the composite code the first four words of the item's description. They are copied
    // into a static buffer because the caller reads them through the returned pointer after this
    // function has ended.
    services.ItemCliGetItemInfo = [](u32 id) -> const u32* {
        static u32 words[4];
        const ItemCliItemInfo* info = ItemCliGetItemInfo(id);
        if (!info) return nullptr;
        std::memcpy(words, info, sizeof words);
        return words;
    };
    AvSetServices(&services);
    HComposite composite = nullptr;
    InTask([&] {
        composite = CompositeHandleCreate(new CCompositeBase);
        // Slot 0 shows item 6 as it is now, with file 0x100 and type 2, so a composite that is not
        // told of the change would keep the old values.
        CompositeSetSlot(composite, 0, 6, 0);
    });
    g_heard.clear();
    Base(5, 0x200, 4);
    Base(6, 0x200, 4);
    const Snapshot placed = Record(5), loose = Record(6);
    // The complete bit goes with the name and modifiers, and the placed bit stays. Item 5 thus
    // keeps its bag, slot and weapon sets until new details arrive.
    EXPECT_EQ(placed.record.m_state, u32(ITEM_STATE_PLACED));
    EXPECT_EQ(placed.record.m_bag, bag70);
    EXPECT_EQ(placed.record.m_slot, 3);
    EXPECT_EQ(placed.record.m_weaponSets, 5);
    EXPECT_EQ(placed.record.m_extraValue, 9u);
    EXPECT_EQ(placed.record.m_info.m_type, 4);
    EXPECT_EQ(placed.record.m_modifiers, nullptr);
    EXPECT_EQ(placed.record.m_name, nullptr);
    EXPECT_EQ(placed.record.m_displayName, nullptr);
    // Item 6 was not placed, so its bag, slot and weapon sets are all cleared. The extra value
    // survives in both records.
    EXPECT_EQ(loose.record.m_state, 0u);
    EXPECT_EQ(loose.record.m_bag, nullptr);
    EXPECT_EQ(loose.record.m_slot, 0);
    EXPECT_EQ(loose.record.m_weaponSets, 0);
    EXPECT_EQ(loose.record.m_extraValue, 9u);
    // The detached bag let go of the record that no longer names it.
    u32 filled = 1;
    InTask([&] { filled = ItemCliBagFind(&ItemCliGetContext()->m_bags, 71)->m_filled; });
    EXPECT_EQ(filled, 0u);
    EXPECT_EQ(HeardOf(ITEM_UI_CHANGED), (std::vector<Heard>{{ITEM_UI_CHANGED, false, {5}}, {ITEM_UI_CHANGED, false, {6}}}));
    CompositeSlotRecord slot{};
    // The slot is copied out before the handle is closed, because the composite may not be used
    // afterwards.
    InTask([&] {
        slot = CompositeFromHandle(composite)->m_slots[0];
        HandleClose(composite);
    });
    // The service table is a local of this test, so it must be unhooked before the test returns.
    AvSetServices(nullptr);
    EXPECT_EQ(slot.fileId, 0x200u);
    EXPECT_EQ(slot.itemWord & 0xFF, 4u);
}

TEST_F(ItemCliTest, TheTableGrowsToTheIdWithEmptySlotsBetween) {
    Connect();
    EXPECT_EQ(TableCount(), 0u);
    Base(1000, 0x10);
    // Ids index the table directly, so id 1000 needs slots 0 to 1000.
    EXPECT_EQ(TableCount(), 1001u);
    bool exists[3] = {};
    // Three different lookups: an empty slot inside the table, an id past its end, and the stored
    // item. Only the last may answer true.
    InTask([&] {
        exists[0] = ItemCliItemExists(500);
        exists[1] = ItemCliItemExists(5000);
        exists[2] = ItemCliItemExists(1000);
    });
    EXPECT_FALSE(exists[0]);
    EXPECT_FALSE(exists[1]);
    EXPECT_TRUE(exists[2]);
}

TEST_F(ItemCliTest, DetailsStoreQuantityNameAndModifiersWithTheEndWord) {
    Connect();
    Base(7, 0x10);
    Details(7, name, {MOD(600, 1), MOD(601, 2)}, 300);
    const Snapshot s = Record(7);
    // The record keeps the low byte of the quantity: 300 - 256 = 44. Message 314 below cuts it the
    // same way.
    EXPECT_EQ(s.record.m_quantity, 44);
    EXPECT_EQ(s.record.m_state, u32(ITEM_STATE_COMPLETE));
    // The client adds the end word itself; a 354 that already ends in one is refused, as the
    // refusal test shows.
    EXPECT_EQ(s.modifiers, (std::vector<u32>{MOD(600, 1), MOD(601, 2), ITEM_CLI_MOD_END}));
    EXPECT_EQ(s.name, name);
    // The cached name is built in markup mode: a shown modifier line wraps it in text 2367.
    EXPECT_EQ(clitest::DecodeCoded(reinterpret_cast<const TextWord*>(s.display.c_str())).id, 2367u);
    Deliver({314, 7, 300});
    EXPECT_EQ(Record(7).record.m_quantity, 44);
    EXPECT_EQ(HeardOf(ITEM_UI_CHANGED), (std::vector<Heard>{{ITEM_UI_CHANGED, false, {7}}}));
}

TEST_F(ItemCliTest, TextFieldsArriveTerminatedUpToOneBelowTheirRoom) {
    Connect();
    Base(8, 0x10);
    Deliver({315, 8, uptr(u"")});
    Snapshot s = Record(8);
    // An empty inscription is still an inscription: the pointer is set and leads to an empty text.
    EXPECT_TRUE(s.hasInscription);
    EXPECT_EQ(s.inscription, u"");
    // 63 characters and the terminator fill the name field's 64 places exactly.
    const std::u16string longest = CodedName(63);
    ASSERT_EQ(longest.size(), 63u);
    Details(8, longest);
    EXPECT_EQ(Record(8).name, longest);
    // 64 characters do not fit the field: the message layer breaks the connection.
    std::vector<u8> plain;
    auto put16 = [&](u32 v) { plain.push_back(u8(v)), plain.push_back(u8(v >> 8)); };
    auto put32 = [&](u32 v) { put16(v & 0xFFFF), put16(v >> 16); };
    // Built by hand as code, item, two 32-bit fields, the text length and the text, then one byte
    // for a modifier count of 0. Only the length of 64 is out of range.
    put16(354), put32(8), put32(1), put32(1), put16(64);
    for (int i = 0; i < 64; ++i) put16(u'y');
    plain.push_back(0);
    DeliverRaw(plain);
    ExpectBroken();
    // The message broke off before its handler ran, so the name stored earlier is untouched.
    EXPECT_EQ(Record(8).name, longest);
}

// One bad message and the extra log text it must produce; logged is null where no such text is
// checked.
struct RefusalCase {
    const char* rule;
    std::vector<uptr> slots;
    const char16_t* logged;
};

TEST_F(ItemCliTest, BadServerMessagesAreRefusedWithNothingHalfApplied) {
    static const std::u16string kName = CodedName(5);
    static const char16_t kBadName[] = u"plain";
    // The slots rely on the records made in the loop: item 1 is complete, item 2 has only its base
    // message, and 77 and 9 are never created.
    const std::vector<RefusalCase> cases = {
        {"354 ending in the end word", {354, 1, 0, 1, uptr(kName.c_str()), 2, MOD(600, 1), ITEM_CLI_MOD_END}, nullptr},
        {"314 without a record", {314, 77, 3}, nullptr},
        {"314 of an incomplete record", {314, 2, 3}, nullptr},
        {"315 without a record", {315, 77, uptr(u"x")}, nullptr},
        {"343 without a record", {343, 77, 1}, nullptr},
        {"344 without a record", {344, 77}, nullptr},
        {"348 without a record", {348, 77, 1}, nullptr},
        {"354 without a record", {354, 77, 0, 1, uptr(kName.c_str()), 0}, nullptr},
        {"351 without the old record", {351, 0, 77}, nullptr},
        {"352 with file word 0", {352, 9, 0, 17, 0, 0, 0, 0, 0, 0}, u"FileId=0, type=17"},
        {"355 with file word 0", {355, 9, 0, 18, 0, 0, 0, 0, 0, 0, 1, 1, uptr(kName.c_str()), 0},
         u"FileId=0, item name=9. type=18"},
        {"355 with a name that is no coded text", {355, 1, 0x10, 3, 0, 0, 0, 0, 0, 0, 1, 1, uptr(kBadName), 0}, nullptr},
        {"352 at the id cap", {352, ITEM_CLI_ID_CAP, 0x10, 1, 0, 0, 0, 0, 0, 0}, nullptr},
        {"352 for item 0", {352, 0, 0x10, 1, 0, 0, 0, 0, 0, 0}, nullptr},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.rule);
        // Each refusal breaks the connection, so every case needs a new one.
        Connect();
        // The records are made only if item 1 is not there, so the cases work whether or not it
        // outlived the last connection.
        if (!Record(1).exists) {
            Base(1, 0x10, 5);
            Details(1, name, {MOD(600, 1)});
            Base(2, 0x10);
        }
        // Taken before the bad message, so that a change made by a handler that refuses halfway
        // shows up in the comparison.
        const Snapshot before = Record(1);
        const u32 tableBefore = TableCount();
        g_heard.clear();
        LogWatch log;
        ASSERT_TRUE(server.SendSlots(c.slots.data(), u32(c.slots.size())));
        server.Send({12});
        ExpectBroken();
        // The handler's line naming the rule, then the layer's line for the handler's refusal.
        std::u16string code;
        // The code's decimal digits are widened one by one, since the log is searched as 16-bit
        // text.
        for (char ch : std::to_string(c.slots[0])) code.push_back(char16_t(ch));
        // The shorter text matches both lines and the longer one only the layer's, so 2 and 1
        // together prove that the handler wrote its own line too.
        EXPECT_EQ(log.Count(u"message " + code + u" refused"), 2u);
        EXPECT_EQ(log.Count(u"message " + code + u" refused: refused by its handler"), 1u);
        if (c.logged) {
            EXPECT_EQ(log.Count(c.logged), 1u);
        }
        const Snapshot after = Record(1);
        EXPECT_EQ(after.modifiers, before.modifiers);
        EXPECT_EQ(after.record.m_info.m_type, before.record.m_info.m_type);
        EXPECT_EQ(after.name, before.name);
        // Only ids 1 and 2 were stored, so a refused base message for item 9 or for the id cap
        // would show here if it had grown the table first.
        EXPECT_EQ(TableCount(), tableBefore);
        EXPECT_TRUE(g_heard.empty());
    }
}

TEST_F(ItemCliTest, RemovalMessageReportsTheOldAndTheNewItem) {
    Connect();
    Base(5, 0x10);
    // Message 351 carries the new item and then the old one. With 0 for both there is nothing to
    // report, and it is not refused.
    Deliver({351, 0, 0});
    EXPECT_TRUE(g_heard.empty());
    // With the same id on both sides the item stays: one report, and the record is kept.
    Deliver({351, 5, 5});
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_SAME_ITEM, false, {5}}}));
    EXPECT_TRUE(Record(5).exists);
    g_heard.clear();
    Deliver({351, 6, 5});
    // The old item is reported before the new one, and item 6 is reported although it has no
    // record.
    EXPECT_EQ(g_heard, (std::vector<Heard>{{ITEM_UI_OLD_ITEM_GONE, false, {5}}, {ITEM_UI_NEW_ITEM, false, {6}}}));
    EXPECT_FALSE(Record(5).exists);
}

TEST_F(ItemCliTest, BroadcastOnlyMessagesCarryTheirPayloads) {
    // No item is created here: these messages are passed on without looking for a record, so ids
    // such as 5 or 41 need not exist.
    Connect();
    const u32 one[] = {41};
    const u32 three[] = {1, 2, 3};
    Deliver({317, 2, 99});
    // Only the 317 with 2 is passed on, as the words 0 and 99; the one with 3 is dropped.
    Deliver({317, 3, 99});
    // The list has one word but the UI payload has room for three, so 41 is followed by two zeros.
    // The 364 below fills all three.
    Deliver({357, 0xABCD, 77, 1, uptr(one)});
    Deliver({364, 1, 2, 3, uptr(three)});
    Deliver({358});
    Deliver({311, 5});
    Deliver({312, 6, 7});
    Deliver({342, 8, 9, 10});
    // Of these three 349 messages only one leads to a report, with the single word 4.
    Deliver({349, 0, 0});
    Deliver({349, 4, 5});
    Deliver({349, 4, 4});
    Deliver({361, 200});
    Deliver({363, 1, 0xFFFFFFFF});
    Deliver({365});
    Deliver({366});
    Deliver({367, 3});
    Deliver({359});
    Deliver({360});
    // Leads to no UI message: it calls AvCharRegisterDrop with both its words, which the recorder
    // checks below.
    Deliver({362, 12, 34});
    Deliver({318, 1, 2, 3});
    const std::vector<Heard> expected = {
        {ITEM_UI_317, false, {0, 99}},
        {ITEM_UI_357, false, {0xABCD, 77, 41, 0, 0}},
        {ITEM_UI_364, false, {1, 2, 1, 2, 3}},
        {ITEM_UI_358, true, {}},
        {ITEM_UI_311, false, {5}},
        {ITEM_UI_312, false, {6, 7}},
        {ITEM_UI_342, false, {8, 9, 10}},
        {ITEM_UI_349, false, {4}},
        {ITEM_UI_361, false, {200}},
        {ITEM_UI_363, false, {1, 0xFFFFFFFF}},
        {ITEM_UI_365, true, {}},
        {ITEM_UI_366, true, {}},
        {ITEM_UI_367, false, {3}},
        {ITEM_UI_359, true, {}},
        {ITEM_UI_360, true, {}},
    };
    // Compares the whole sequence, so an extra report, such as one for 318, or a changed order
    // fails as well.
    EXPECT_EQ(g_heard, expected);
    EXPECT_EQ(avCalls.Named("AvCharRegisterDrop"),
              (std::vector<AvRecordedCall>{{"AvCharRegisterDrop", {12, 34}}}));
}

TEST_F(ItemCliTest, ExtraValueAndProfessionChangeTheRecord) {
    Connect();
    Base(3, 0x10);
    Details(3, name);
    Deliver({343, 3, 77});
    EXPECT_EQ(Record(3).record.m_extraValue, 77u);
    // Clears the extra value by setting it to 0, with no value in the message.
    Deliver({344, 3});
    EXPECT_EQ(Record(3).record.m_extraValue, 0u);
    Deliver({348, 3, 4});
    EXPECT_EQ(Record(3).record.m_profession, 4);
    EXPECT_EQ(HeardOf(ITEM_UI_CHANGED).size(), 2u);
}

TEST_F(ItemCliTest, ReplaceMessagesMakeANewRecord) {
    Connect();
    Base(4, 0x10, 2);
    Details(4, name, {MOD(600, 1)});
    g_heard.clear();
    // The old record had a modifier and this message brings none, so only the end word may be
    // left. The last two numbers before the name include the quantity, 2.
    Deliver({356, 4, 0x20, 6, 0, 0, 0, 0, 0, 0, 1, 2, uptr(name.c_str()), 0});
    const Snapshot s = Record(4);
    EXPECT_EQ(s.record.m_info.m_type, 6);
    EXPECT_EQ(s.record.m_quantity, 2);
    EXPECT_EQ(s.modifiers, (std::vector<u32>{ITEM_CLI_MOD_END}));
    EXPECT_TRUE(HeardOf(ITEM_UI_CHANGED).empty());
    // Unlike the 356 before it, a 355 reports the item as changed. The 353 after it changes the
    // file id without a second report.
    Deliver({355, 4, 0x20, 6, 0, 0, 0, 0, 0, 0, 1, 3, uptr(name.c_str()), 0});
    EXPECT_EQ(HeardOf(ITEM_UI_CHANGED), (std::vector<Heard>{{ITEM_UI_CHANGED, false, {4}}}));
    Deliver({353, 4, 0x30, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Record(4).record.m_info.m_fileId, 0x30u);
    EXPECT_EQ(HeardOf(ITEM_UI_CHANGED).size(), 1u);
}

TEST_F(ItemCliTest, TypeFortyThreeRequestsItsConstantFileSet) {
    Connect();
    // The file word has no top bit, so the base message requests nothing and any request seen
    // comes from the details.
    Base(9, 0x10, 43);
    // Two words of kind 647 name sets 5 and 6; the first one decides, so only set 5's file is
    // requested.
    Details(9, name, {MOD(600, 1), MOD(647, 5), MOD(647, 6)});
    const u32 set5 = ConstItemGet28(5)->textId;
    ASSERT_NE(set5, 0u);
    EXPECT_EQ(g_files, (std::vector<clitest::FileRequest>{{{set5}, clitest::FC_ITEM_FILES}}));
    Base(10, 0x10, 43);
    // Neither message requests anything: the first has no word of kind 647, and its 33 under kind
    // 600 does not count; the second names set 33.
    Details(10, name, {MOD(600, 33)});
    Details(10, name, {MOD(647, 33)});
    EXPECT_EQ(g_files.size(), 1u);
}

TEST_F(ItemCliTest, WaitingItemsAreReportedOnceTheFrontEndIsIdle) {
    Connect();
    InTask([] { ItemCliEnableFileNotify(); });
    Base(11, 0x80000111);
    EXPECT_TRUE(HeardOf(ITEM_UI_FILES_PRESENT).empty());
    // While the download is pending, one callback waits at the front end and the item is not
    // reported.
    EXPECT_EQ(DnCallbackCount(true), 1u);
    clitest::g_fcStatus = FC_STATUS_DONE;
    // The byte count itself is not used. The query gives the front end a chance to see the new
    // status and run the callback.
    InTask([] {
        u32 bytes;
        DnGetBytesReceived(&bytes);
    });
    EXPECT_EQ(HeardOf(ITEM_UI_FILES_PRESENT), (std::vector<Heard>{{ITEM_UI_FILES_PRESENT, false, {11}}}));
    // Another request, then the reset: the callback and the notify flag are gone.
    clitest::g_fcStatus = FC_STATUS_CONNECTED;
    Base(12, 0x80000222);
    EXPECT_EQ(DnCallbackCount(true), 1u);
    bool notify = true;
    InTask([&] {
        // The reset must take the callback back, or it would later run for items that are gone. It
        // also turns notifying off, so ItemCliEnableFileNotify is needed again after a reset.
        ItemCliContextReset(ItemCliGetContext());
        notify = ItemCliGetContext()->m_files.m_notify;
    });
    EXPECT_EQ(DnCallbackCount(true), 0u);
    EXPECT_FALSE(notify);
}

TEST_F(ItemCliTest, WithNothingPendingTheWaitingItemIsReportedAtOnce) {
    // The front end is set up again before connecting, so it is already disabled when the base
    // message asks for the file.
    DnResetForTest();
    DnInit(false);  // a disabled front end has nothing pending
    Connect();
    InTask([] { ItemCliEnableFileNotify(); });
    Base(13, 0x80000333);
    EXPECT_EQ(HeardOf(ITEM_UI_FILES_PRESENT), (std::vector<Heard>{{ITEM_UI_FILES_PRESENT, false, {13}}}));
    // The item was reported straight away, so no callback may stay behind and report it again.
    EXPECT_EQ(DnCallbackCount(true), 0u);
}

TEST_F(ItemCliTest, CompositeFilesAreRequestedWithoutZeroIds) {
    CpsDataWriter data(0);
    // Only two of the composite's file entries are given ids. The rest stay 0 and must not appear
    // in the request, which carries both ids together.
    data.RecordAt(77, 14, 0, {{2, 0x501}, {6, 0x502}});
    ASSERT_TRUE(data.Install());
    Connect();
    InTask([] { ItemCliFileTableRequestComposite(&ItemCliGetContext()->m_files, 77); });
    EXPECT_EQ(g_files, (std::vector<clitest::FileRequest>{{{0x501, 0x502}, clitest::FC_COMPOSITE_FILES}}));
    // The composite data is shared beyond this test, so it is cleared for the tests that follow.
    CompositeDataClear();
}

TEST_F(ItemCliTest, RequestsSendTheirFieldsInLayoutOrder) {
    // Before the connection exists nothing is sent.
    InTask([] { ItemCliRequestAccount(1, 2); });
    Connect();
    // Most requests below name items 21 and 22, so both get a record first.
    Base(21, 0x10);
    Base(22, 0x10);
    struct Case {
        u32 code;
        std::function<void()> send;
        std::vector<u32> fields;
    };
    const u32 more[] = {21, 22};
    const std::vector<Case> cases = {
        {104, [] { ItemCliRequestBookItem(21); }, {21}},
        {105, [] { ItemCliRequestBookPair(21, 22, 7); }, {21, 22, 7}},
        {108, [] { ItemCliRequestDiscard(22); }, {22}},
        {111, [] { ItemCliRequestUseOn(21, 22); }, {21, 22}},
        {112, [] { ItemCliRequestUseWith(21, 0x12345678); }, {21, 0x12345678}},
        {115, [] { ItemCliRequestUse(21); }, {21}},
        {123, [] { ItemCliSendSignal123(); }, {}},
        {124, [] { ItemCliSendSignal124(); }, {}},
        {125, [] { ItemCliConfirmSalvage(); }, {}},
        {126, [] { ItemCliRequestSalvageChoice(3); }, {3}},
        {127, [] { ItemCliRequestAccount(1, 2); }, {1, 2}},
        {129, [] { ItemCliRequestBagItem(22); }, {22}},
        {130, [] { ItemCliRequestItemValue(9, 21); }, {9, 21}},
        {132, [] { ItemCliSendSignal132(); }, {}},
        {133, [] { ItemCliSendSignal133(); }, {}},
        {135, [] { ItemCliRequestCreationChoice(8, 13); }, {8, 13}},
    };
    EXPECT_EQ(server.CountOf(127), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        InTask([&] {
            c.send();
            // Sends what the request has queued at once, so the wait below does not depend on a
            // later flush.
            MsgConnFlush(GcGetGameConnection());
        });
        // Keeps running tasks while it waits, so the client goes on working until the peer has the
        // message.
        ASSERT_TRUE(server.WaitForMessage(c.code, 1, 5000, [] { RunTask(1); }));
        LocalPeerMessage m;
        ASSERT_TRUE(server.Last(c.code, &m));
        // Field numbers start after the code, so index 0 is the first argument.
        for (u32 i = 0; i < c.fields.size(); ++i) EXPECT_EQ(m.U32(i), c.fields[i]) << i;
    }
    // Tested apart from the table because it carries an array: field 0 is the item, and field 1 is
    // read back as a list of words.
    InTask([&] {
        ItemCliRequestApplyItems(21, 2, more);
        MsgConnFlush(GcGetGameConnection());
    });
    ASSERT_TRUE(server.WaitForMessage(109, 1, 5000, [] { RunTask(1); }));
    LocalPeerMessage m;
    ASSERT_TRUE(server.Last(109, &m));
    EXPECT_EQ(m.U32(0), 21u);
    EXPECT_EQ(m.Words(1), (std::vector<u32>{21, 22}));
}

TEST(ItemCliDeathTest, AStructureThatDisagreesWithItsLayoutIsAFailedCheck) {
    u32 count;
    const MsgSendEntry* send = ItemCliSendTable(&count);
    // Message 104 has a single field after its code, so these three words are one more than its
    // layout describes.
    const u32 words[3] = {104, 1, 2};
    // The statement runs in a child process that must end with exit code 1; the parent then reads
    // the report it left behind.
    EXPECT_EXIT(CliSend(send[0], words, sizeof words), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("MsgDefErr: 104"), std::string::npos);
}

TEST(ItemCliDeathTest, ContextLookupWithoutACurrentSetNamesTheModule) {
    // The test uses no fixture and no task, so no property set is current. If one were, the lookup
    // could succeed and the exit check would mean nothing.
    ASSERT_EQ(PropGetCurrent(), nullptr);
    EXPECT_EXIT(ItemCliGetContext(), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("ItemCli: no item context"), std::string::npos);
}

}  // namespace
