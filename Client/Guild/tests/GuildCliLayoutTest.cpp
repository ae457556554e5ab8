// The guild channel's receive layouts and field readings against tables typed from the message list,
// not from the tables the client and the local peer share: the registered table word for word, and
// messages written byte by byte on the wire to the client on 127.0.0.1.
#include <string>
#include <vector>

#include "Client/Guild/tests/GuildCliTestFixture.h"

namespace {

using Layout = std::vector<u32>;
using guildtest::kKeyA;
using guildtest::kKeyB;

// In receive-table order.
const std::vector<Layout> kRecvLayouts = {
    {279, 0x204, 0x1005, 0x104, 0x404},
    {280, 0x1005},
    {281, 0x204, 0x1005, 0x104},
    {282},
    {283, 0x204, 0x104, 0x104, 0x404, 0x2017, 0x617, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x104},
    {284, 0x404, 0x104},
    {285},
    {286, 0x104},
    {287, 0x204, 0x404},
    {288, 0x404, 0x4017},
    {289, 0x204, 0x1005, 0x2017, 0x617, 0x104, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x104, 0x104, 0x404,
     0x104},
    {290,   0x204, 0x1005, 0x2017, 0x617, 0x104, 0x104, 0x104, 0x104, 0x104,
     0x104, 0x104, 0x204,  0x104,  0x104, 0x404, 0x404, 0x404, 0x404, 0x104},
    {291, 0x204, 0x104, 0x404},
    {292, 0x1005, 0x2017, 0x617, 0x1417, 0x404, 0x404, 0x104},
    {293, 0x1005, 0x104},
    {294, 0x204, 0x404},
    {295, 0x204, 0x104},
    {296, 0x1417, 0x1417, 0x1417, 0x4017, 0x404, 0x404, 0x404, 0x404, 0x104},
    {297, 0x1417},
    {298, 0x1417},
    {299, 0x1417},
    {300, 0x404, 0x4017},
    {301, 0x404, 0x404},
    {302, 0x104},
    {303, 0x204},
    {304, 0x10017, 0x1417},
    {305, 0x204, 0x404},
    {306},
    {307, 0x404, 0x104},
    {308, 0x404},
    {309},
};

// The counts must match before the loop, since i indexes both tables. Entries are compared by
// position, so a reordered table fails too. Each layout includes its leading message code: 280 has
// the two words 280 and 0x1005.
TEST(GuildCliLayoutTable, ReceiveLayoutsFollowTheMessageListWithAHandlerEach) {
    u32 count = 0;
    const MsgRecvEntry* table = GuildCliRecvTable(&count);
    ASSERT_EQ(count, kRecvLayouts.size());
    for (u32 i = 0; i < count; ++i) {
        EXPECT_EQ(Layout(table[i].layout, table[i].layout + table[i].wordCount), kRecvLayouts[i]) << i;
        EXPECT_NE(table[i].handler, nullptr) << kRecvLayouts[i][0];
    }
}

using clitest::Wire;

// A cape on the wire: five bytes, a 16-bit value and a byte, 1..5, 0x0606 and 7 above `base`.
Wire& Cape(Wire& w, u32 base) {
    // With a base of 0x10 this writes the bytes 0x11 to 0x15, then 0x0616 in 16 bits, then 0x17.
    // All seven values differ, so two swapped fields would show. Returning the wire lets the
    // caller go on with the fields after the cape.
    for (u32 i = 1; i <= 5; ++i) w.U8(base + i);
    return w.U16(0x0600 + base + 6).U8(base + 7);
}

// The client keeps the seven cape values as equal words, although they have different widths on
// the wire.
std::vector<u32> CapeWords(const GuildCape& cape) {
    return std::vector<u32>(cape.words, cape.words + 7);
}
// Must follow the same rule as Cape(): a base of 0x20 gives 0x21 to 0x25, 0x0626 and 0x27.
std::vector<u32> ExpectedCape(u32 base) {
    return {base + 1, base + 2, base + 3, base + 4, base + 5, 0x0600 + base + 6, base + 7};
}

class GuildCliLayoutTest : public guildtest::GuildFixture {};

// Guild 3 gets a full record in one message. Guild 4 gets a shorter one and then single values,
// some of which overwrite what the record set. Nearly every number is different, so a value read
// into the wrong field breaks the comparison.
TEST_F(GuildCliLayoutTest, GuildRecordFieldsComeFromTheirPlaces) {
    Wire w;
    // The message code and the guild index take 16 bits each. Of the two bytes after the texts, 25
    // is the progress and 6 the kind, which is checked on its own through GuildCliGetGuildKind.
    w.U16(290).U16(3).Block(kKeyA, 16).Text(u"Full Guild").Text(u"FG").U8(25).U8(6);
    Cape(w, 0x10).U8(1).U32(777);
    // The three words arrive in the order statB, statA, rating, as the expected record for guild 3
    // shows.
    w.U32(0x1111).U32(0x2222).U32(0x3333).U8(0);
    // This record has no statB, statA or rating. Messages 287, 305 and 294 supply them as 0x4444,
    // 0x6666 and 0x5555.
    w.U16(289).U16(4).Block(kKeyB, 16).Text(u"Part Guild").Text(u"PG").U8(21);
    Cape(w, 0x20).U8(2).U32(888).U8(0);
    w.U16(287).U16(4).U32(0x4444);
    // Replaces the faction 2 and its points 888 from the record with 3 and 999; message 295
    // likewise raises the progress from 21 to 22.
    w.U16(291).U16(4).U8(3).U32(999);
    w.U16(294).U16(4).U32(0x5555);
    w.U16(295).U16(4).U8(22);
    w.U16(305).U16(4).U32(0x6666);
    // All messages travel back to back, so a layout that consumes too few or too many bytes also
    // spoils the ones after it.
    DeliverWire(w);
    // Holds copies taken inside the task, so the comparison outside it doesn't touch client
    // memory. The defaulted operator compares all the fields.
    struct Record {
        std::vector<u8> key;
        u32 index;
        std::u16string name, tag;
        u32 progress;
        std::vector<u32> cape;
        u32 faction, points, statB, statA, rating;
        bool operator==(const Record&) const = default;
    };
    const auto record = [this](u32 index) {
        return Get([index] {
            const GuildClient::Guild* g = GuildFind(GuildCliGetContext(), index);
            // An unknown guild gives an empty record, so the test fails on the comparison instead
            // of reading through null.
            if (!g) return Record{};
            return Record{std::vector<u8>(g->key, g->key + 16),
                          g->index,
                          g->name,
                          g->tag,
                          g->progress,
                          CapeWords(g->cape),
                          g->faction,
                          g->factionPoints,
                          g->statB,
                          g->statA,
                          g->rating};
        });
    };
    EXPECT_EQ(record(3), (Record{std::vector<u8>(kKeyA, kKeyA + 16), 3, u"Full Guild", u"FG", 25,
                                 ExpectedCape(0x10), 1, 777, 0x1111, 0x2222, 0x3333}));
    EXPECT_EQ(Get([] { return GuildCliGetGuildKind(3); }), 6u);
    // The partial record, then each single value of 287, 291, 294, 295 and 305.
    EXPECT_EQ(record(4), (Record{std::vector<u8>(kKeyB, kKeyB + 16), 4, u"Part Guild", u"PG", 22,
                                 ExpectedCape(0x20), 3, 999, 0x4444, 0x6666, 0x5555}));
}

// Sends one message of each kind and reads the results through the client's getters. The structs
// below are copies made in the task, and a missing entry yields an empty one that fails the
// comparison.
TEST_F(GuildCliLayoutTest, InvitationMemberAndHolderFieldsComeFromTheirPlaces) {
    Wire w;
    w.U16(292).Block(kKeyB, 16).Text(u"Inviting Guild").Text(u"IG").Text(u"Carl").U32(11).U32(22).U8(1);
    // The second text is empty, and the member is expected to have "Alice" as both name and
    // display name. Of the four words, 100, 200 and 300 are the away time, member time and status;
    // the leading 9 is not compared.
    w.U16(296).Text(u"Alice").Text(u"").Text(u"Bob").Text(u"a note").U32(9).U32(100).U32(200).U32(300).U8(4);
    // The location comes first as a 16-bit number and is the key used for the lookup below. After
    // it come the holder's value 7, category 1 and amount 999.
    w.U16(283).U16(0x0102).U8(7).U8(1).U32(999).Text(u"Holder").Text(u"HD");
    Cape(w, 0x30);
    // These two numbers belong to the holder list as a whole: 55 is its amount and 66 its value,
    // separate from the holder's own 999 and 7.
    w.U16(284).U32(55).U8(66);
    w.U16(288).U32(0x7777).Text(u"an event");
    DeliverWire(w);

    struct Invitation {
        std::u16string name, tag, inviter;
        u32 valueA, valueB, kind;
        std::vector<u8> key;
        bool operator==(const Invitation&) const = default;
    };
    EXPECT_EQ(Get([] {
                  // The first invitation is in slot 1, as slot 0 never holds one.
                  const GuildInvitation* i = GuildCliGetInvitation(1);
                  if (!i) return Invitation{};
                  return Invitation{i->name,
                                    i->tag,
                                    i->inviter,
                                    i->valueA,
                                    i->valueB,
                                    i->kind,
                                    std::vector<u8>(i->key, i->key + 16)};
              }),
              (Invitation{u"Inviting Guild", u"IG", u"Carl", 11, 22, 1, std::vector<u8>(kKeyB, kKeyB + 16)}));

    struct Member {
        std::u16string name, display, related, note;
        u32 awayTime, memberTime, status, category;
        bool operator==(const Member&) const = default;
    };
    EXPECT_EQ(Get([] {
                  const GuildMember* m = GuildCliMemberFind(u"Alice");
                  if (!m) return Member{};
                  return Member{m->name,     m->displayName, m->relatedName, m->note,
                                m->awayTime, m->memberTime,  m->status,      m->category};
              }),
              (Member{u"Alice", u"Alice", u"Bob", u"a note", 100, 200, 300, 4}));

    struct Holder {
        u32 value, category, amount;
        std::u16string name, tag;
        std::vector<u32> cape;
        u32 location, listAmount, listValue;
        bool operator==(const Holder&) const = default;
    };
    EXPECT_EQ(Get([] {
                  const GuildLocationHolder* h = GuildCliFindLocationHolder(0x0102);
                  if (!h) return Holder{};
                  return Holder{h->value,
                                h->category,
                                h->amount,
                                h->name,
                                h->tag,
                                CapeWords(h->cape),
                                h->location,
                                GuildCliGetContext()->locationHolders.amount,
                                GuildCliGetLocationHoldersValue()};
              }),
              (Holder{7, 1, 999, u"Holder", u"HD", ExpectedCape(0x30), 0x0102, 55, 66}));

    EXPECT_EQ(
        Get([] {
            // Events are counted from 0, unlike invitations, so the single event sent is at index
            // 0.
            const GuildEvent* e = GuildCliGetEvent(0);
            return e ? std::pair<u32, std::u16string>{e->value, e->text} : std::pair<u32, std::u16string>{};
        }),
        (std::pair<u32, std::u16string>{0x7777, u"an event"}));
}

}  // namespace
