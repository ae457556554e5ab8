// Titles, title tiers, the progress bit sets and the location bits from the local peer's messages.
#include "Client/Char/tests/CharCliPeerFixture.h"

namespace {

// Sends title and progress messages, then compares the bit sets and tables copied out of the
// context, and the broadcasts found through HeardOf, with expected values. Each message changes
// the state the one before it left, so reordering deliveries changes the results. Bit sets are
// compared word by word, which makes the trimming of zero words at the end part of what is
// checked.
class CharTitleTest : public charpeer::CharPeerTest {
protected:
    std::vector<u32> Set(u32 i) {
        return Read<std::vector<u32>>([=, this] {
            const BitArray& b = Ctx()->m_progressSets[i];
            return std::vector<u32>(b.begin(), b.end());
        });
    }
    // The sets are taken by value, so the pointers in the slots stay good until the delivery
    // returns.
    void SendSets(std::vector<std::vector<u32>> sets) {
        std::vector<uptr> slots{149};
        for (const auto& s : sets) {
            slots.push_back(s.size());
            slots.push_back(uptr(s.data()));
        }
        DeliverSlots(slots);
    }
};

TEST_F(CharTitleTest, ItemFlagsSetAndClearBitsOfTheChosenPair) {
    SendSets({{0x1}, {0x1}, {0x1, 0x2}, {0x1}, {}});
    struct Case {
        u32 item, flags;
        std::vector<u32> s1, s2, s3, s4;
    };
    // Flag 4 picks the second pair of sets; flags 1 and 2 give the new bit for the first and
    // second set of the pair. Item 33 is bit 1 of word 1, so flags 1 | 2 turn {0x1} into {0x1,
    // 0x2} in sets 0 and 1.
    const Case cases[] = {
        {0, 4, {0x1}, {0x1}, {0x0, 0x2}, {}},  // the second pair loses the bit in both sets
        {33, 4, {0x1}, {0x1}, {}, {}},         // the last word's only bit: the set shrinks past zero words
        {33, 1 | 2, {0x1, 0x2}, {0x1, 0x2}, {}, {}},
        {0, 2, {0x0, 0x2}, {0x1, 0x2}, {}, {}},
    };
    for (const Case& c : cases) {
        Deliver({150, c.item, c.flags});
        EXPECT_EQ(c.s1, Set(0)) << c.item << " " << c.flags;
        EXPECT_EQ(c.s2, Set(1)) << c.item << " " << c.flags;
        EXPECT_EQ(c.s3, Set(2)) << c.item << " " << c.flags;
        EXPECT_EQ(c.s4, Set(3)) << c.item << " " << c.flags;
    }
    EXPECT_EQ(5u, HeardOf(UI_MSG_PROGRESS_SETS).size());
}

TEST_F(CharTitleTest, ATitleChangesOnlyWithADescription) {
    Deliver({247, 3, 1, 2, 3, 4, 5, 6, 7, 8, uptr(u"\x0101"), uptr(u"")});
    Deliver({246, 3, 99});
    Deliver({246, 40, 99});  // beyond the table
    EXPECT_EQ(2u, Read<u32>([this] { return Ctx()->m_titles[3].data[1]; }));
    Deliver({247, 3, 1, 2, 3, 4, 5, 6, 7, 8, uptr(u"\x0101"), uptr(u"\x0102")});
    Deliver({246, 3, 99});
    EXPECT_EQ(99u, Read<u32>([this] { return Ctx()->m_titles[3].data[1]; }));
    // Heard for both 247 messages and for the one 246 that changed a title.
    EXPECT_EQ(3u, HeardOf(UI_MSG_TITLE_CHANGED).size());
    // Title 3 made the table four long, and the 246 for title 40 must not grow it.
    EXPECT_EQ(4u, Read<u32>([this] { return Ctx()->m_titles.Count(); }));
}

TEST_F(CharTitleTest, ItemsTiersAndLocations) {
    Deliver({154, 40, 6});
    // Item 40 is bit 8 of word 1, which is 0x100.
    EXPECT_EQ((std::vector<u32>{0, 0x100}), Set(4));
    EXPECT_EQ((std::vector<u32>{40, 6}), HeardOf(UI_MSG_PROGRESS_ITEM).at(0).words);
    Deliver({244, 2, 7, 8, uptr(u"\x0101")});
    InTask([this] {
        const CharCliTitleTier& t = Ctx()->m_titleTiers[2];
        EXPECT_EQ(7u, t.flags);
        EXPECT_EQ(8u, t.rank);
        EXPECT_EQ(std::u16string(u"\x0101"), t.name.Get());
    });
    const std::vector<u32> words{0x10, 0, 0};
    DeliverSlots({251, words.size(), uptr(words.data())});
    // Bit 1 joins the 0x10 already there and gives 0x12.
    Deliver({252, 1, 5, 6});
    // Setting a bit trims the zero words the server sent after it; reads see no difference.
    EXPECT_EQ((std::vector<u32>{0x12}),
              Read<std::vector<u32>>([this] { return std::vector<u32>(Ctx()->m_locationBits.begin(), Ctx()->m_locationBits.end()); }));
    EXPECT_EQ((std::vector<u32>{0, 1}), HeardOf(UI_MSG_PROGRESS_REWARD).at(0).words);
}

}  // namespace
