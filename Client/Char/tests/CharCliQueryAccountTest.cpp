// The account-wide queries and the container forwarders, over state that the local peer's messages
// set up; ids that the server has since removed read empty answers.
#include <cmath>
#include <string>

#include "Client/Char/tests/CharCliPeerFixture.h"
#include "Os/tests/ExeTestReport.h"
#include "Text/TextApi.h"

namespace charcli_query_account_test {

using charpeer::Bits;
using Words = std::vector<u32>;

// One digit word: 0x100 plus digit 1, without bit 15 because it is also the last digit. The tier
// test finds this same word again as the name argument inside a composed text.
const char16_t* const kNameA = u"\x0101";  // coded text 1
const char16_t* const kNameB = u"\x0102";  // coded text 2

// Turns a null pointer into visible text, so a comparison with u"" also proves that the query gave
// an empty string and not null. Building a std::u16string from null would be undefined.
std::u16string S(const char16_t* t) { return t ? std::u16string(t) : u"<null>"; }
// Copies the units up to the terminating zero, which is left out, into a list of numbers. A
// mismatch then prints word by word, and the copy no longer depends on the text's storage. The
// argument must not be null.
Words CodedWords(const char16_t* coded) {
    Words w;
    for (; *coded; ++coded) w.push_back(*coded);
    return w;
}
// Puts both coordinates through Bits, so that floats, the plane and the fourth word fit one u32
// list. One comparison then covers the whole position, infinite coordinates included.
Words PositionWords(const AgPosition& p) { return {Bits(p.x), Bits(p.y), p.plane, p.fourth}; }

// Adds a stat report, a disconnect and a snapshot of the active quest to the peer fixture. The
// tests deliver messages first and then read the answers back inside a task.
class CharQueryAccountTest : public charpeer::CharPeerTest {
protected:
    // Sends the 15 stat words in index order. Stat i holds 100 + i except for the two that the
    // caller picks, so a shifted word would show: stat 14 must read 114.
    void Stats(u32 stat1, u32 stat3) {
        // The message number takes the first slot, so the finished list has 16 slots: 234 and then
        // stats 0 to 14.
        std::vector<uptr> m{234};
        for (u32 i = 0; i < 15; ++i) m.push_back(i == 1 ? stat1 : i == 3 ? stat3 : 100 + i);
        DeliverSlots(m);
    }
    // Ends the connection without tearing down the fixture, which separates state of one
    // connection from state of the account. The tests below see quests, titles and stats vanish,
    // while progress sets, tiers and the fourth faction counter stay.
    void Reset() {
        InTask([] { CharCliOnGameDisconnect(); });
    }
    struct Active {
        u32 result, id, map;
        Words marker;
    };
    // Reads the active quest into a plain copy that can be checked outside the task. The outputs
    // start at 7 and 1, so an output that the query left untouched would not pass for the 0 or
    // infinity that the tests expect.
    Active ActiveQuest() {
        Active a{};
        InTask([&] {
            u32 id = 7, map = 7;
            AgPosition marker{1, 1, 1, 1};
            a.result = CharCliGetActiveQuest(&id, &marker, &map);
            a.id = id, a.map = map, a.marker = PositionWords(marker);
            // All three output pointers may be null, and the result must not depend on them.
            EXPECT_EQ(a.result, CharCliGetActiveQuest(nullptr, nullptr, nullptr));
        });
        return a;
    }
};

TEST_F(CharQueryAccountTest, RecordStatsCountersAndStoredWords) {
    // Message 49 fills the character record with its plain name, while 176 carries the coded name.
    // Two different queries read them, so the texts differ on purpose.
    Deliver({49, uptr(u"Ayla"), 1, 2, 3, 4, 5, 6});
    Deliver({176, uptr(kNameA)});
    Stats(9, 8);
    // The four messages carry 2350, 2360, 2370 and 2380, so two counters mixed up with one another
    // would show in the comparison below.
    for (u32 code : {235u, 236u, 237u, 238u}) Deliver({code, code * 10});
    Deliver({240, 0x84, 0});
    Deliver({253, 11, 12});
    Deliver({112, 21});
    Deliver({124, 22});
    InTask([this] {
        ASSERT_NE(CharCliGetCharInfo(), nullptr);
        EXPECT_EQ(u"Ayla", S(CharCliGetCharInfo()->name.Get()));
        EXPECT_EQ(std::u16string(kNameA), S(CharCliGetCharName()));
        EXPECT_EQ(9u, CharCliGetStat(1));
        EXPECT_EQ(114u, CharCliGetStat(14));
        EXPECT_EQ((Words{2350, 2360, 2370, 2380}),
                  (Words{CharCliGetFactionCounter0(), CharCliGetFactionCounter1(), CharCliGetFactionCounter2(),
                         CharCliGetFactionCounter3()}));
        // Message 240 sent 0x84, which is bit 2 (0x4) and bit 7 (0x80), so exactly those two of
        // the eight flags read 1.
        Words bits;
        for (u32 b = 0; b < 8; ++b) bits.push_back(CharCliIsVisibilityFlagSet(b));
        EXPECT_EQ((Words{0, 0, 1, 0, 0, 0, 0, 1}), bits);
        // Message 253 fills both effect words at once, while 112 and 124 fill one stored word
        // each. Four different values keep the getters apart.
        EXPECT_EQ((Words{11, 12, 21, 22}), (Words{CharCliGetEffectWords0(), CharCliGetEffectWords1(),
                                                  CharCliGetStoredWord0(), CharCliGetStoredWord1()}));
        Ctx()->m_markedAgent = 23;  // set by an agent value event of the look messages
        EXPECT_EQ(23u, CharCliGetStoredWord2());
    });
    // After the disconnect the record and the name answer null rather than an empty object, so
    // callers have to test the pointer. Stats and the marked agent read 0.
    Reset();
    InTask([] {
        EXPECT_EQ(nullptr, CharCliGetCharInfo());
        EXPECT_EQ(nullptr, CharCliGetCharName());
        EXPECT_EQ(0u, CharCliGetStat(1));
        // Only the fourth counter outlives the connection.
        EXPECT_EQ((Words{0, 0, 0, 2380}), (Words{CharCliGetFactionCounter0(), CharCliGetFactionCounter1(),
                                                 CharCliGetFactionCounter2(), CharCliGetFactionCounter3()}));
        EXPECT_EQ(0u, CharCliGetStoredWord2());
    });
}

// The answer is 4 for equal stats, 1 when stat 1 is below stat 3 and 0 when it is above. With
// 0x80000000 against 1 the answer must be 0; a signed comparison would take the first as negative
// and give 1.
TEST_F(CharQueryAccountTest, FactionStatsCompareUnsigned) {
    EXPECT_EQ(4u, Read<u32>([] { return CharCliCompareFactionStats(); }));  // both 0 before any report
    const struct {
        u32 stat1, stat3, expected;
    } cases[] = {{0, 0, 4}, {6, 6, 4}, {3, 7, 1}, {7, 3, 0}, {0x80000000u, 1, 0}, {1, 0x80000000u, 1}};
    for (const auto& c : cases) {
        Stats(c.stat1, c.stat3);
        EXPECT_EQ(c.expected, Read<u32>([] { return CharCliCompareFactionStats(); })) << c.stat1 << " " << c.stat3;
    }
}

TEST_F(CharQueryAccountTest, ActiveQuestWithoutAQuestInTheLogHasNoMarker) {
    // What the query writes when there is no marker: both coordinates infinite, plane and fourth
    // word 0. The map that goes with it is 877, not 0.
    const Words none{Bits(CHAR_INF), Bits(CHAR_INF), 0, 0};
    Active a = ActiveQuest();
    EXPECT_EQ(0u, a.result);
    EXPECT_EQ(0u, a.id);
    EXPECT_EQ(none, a.marker);
    EXPECT_EQ(877u, a.map);

    // Quest 5 with its marker at (3, 4) on plane 2 and map 12. The message also makes the quest
    // the active one, since no other message is sent before the query answers 1.
    Deliver({73, 5, Bits(3.0f), Bits(4.0f), 2, 12, 0, uptr(kNameA), uptr(kNameA), uptr(kNameA), 6});
    a = ActiveQuest();
    EXPECT_EQ(1u, a.result);
    EXPECT_EQ(5u, a.id);
    EXPECT_EQ((Words{Bits(3.0f), Bits(4.0f), 2, 0}), a.marker);
    EXPECT_EQ(12u, a.map);

    Reset();
    // The reset emptied the log, so the query fails here although the active id is then 0. An id
    // alone is not enough; the log must hold that quest.
    EXPECT_EQ(0u, ActiveQuest().result);
    // After a reset the active id is 0: a quest 0 in the log answers, without a marker.
    Deliver({80, 0, 0, uptr(kNameA), uptr(kNameA), uptr(kNameA), 1});
    a = ActiveQuest();
    EXPECT_EQ(1u, a.result);
    EXPECT_EQ(0u, a.id);
    EXPECT_EQ(none, a.marker);
    EXPECT_EQ(877u, a.map);
    // Quest 0 is still in the log, so the changed id alone makes the next query fail. 0xFFFFFFFF
    // stands for no active quest, because 0 is a quest id that can be in use.
    InTask([this] { Ctx()->m_activeQuest = 0xFFFFFFFF; });  // cleared by the player
    EXPECT_EQ(0u, ActiveQuest().result);
}

// Follows two quests through the log. Quest 4 arrives without details, quest 9 gets its details by
// message 76 and is later removed by message 82, after which its id must read empty.
TEST_F(CharQueryAccountTest, QuestsAndRemovedQuests) {
    // Quest 9 is sent before quest 4, yet the enumeration must answer 4 and then 9: the order is
    // by id, not by arrival.
    Deliver({73, 9, Bits(1.0f), Bits(1.0f), 0, 10, 0, uptr(kNameA), uptr(kNameB), uptr(kNameA), 6});
    Deliver({80, 4, 0x24, uptr(kNameB), uptr(u""), uptr(kNameA), 3});
    Deliver({76, 9, uptr(kNameB), uptr(kNameA)});
    // Message 74 marks quest 40 as done. The test reads it back as bit 40 of the done set, which
    // is bit 8 of the second 32-bit word.
    Deliver({74, 40});
    InTask([] {
        u32 cursor = 0;
        Words ids;
        // This enumeration ends with 0xFFFFFFFF, not with 0, because 0 can be a quest id. The
        // further call after the loop must give the end value again instead of starting over.
        for (u32 id; (id = CharCliEnumQuests(&cursor)) != 0xFFFFFFFF;) ids.push_back(id);
        EXPECT_EQ((Words{4, 9}), ids);
        EXPECT_EQ(0xFFFFFFFFu, CharCliEnumQuests(&cursor));

        CharCliQuestInfo info;
        CharCliGetQuestInfo(4, &info);
        EXPECT_EQ(std::u16string(kNameB), S(info.name));
        EXPECT_EQ(u"", S(info.description));  // absent
        EXPECT_EQ(3u, info.value);
        EXPECT_EQ(0x24u, info.flags);
        CharCliGetQuestInfo(9, &info);
        EXPECT_EQ(1u, info.flags);  // the details arrived

        CharCliQuestTexts texts;
        // Quest 4 is in the log, but its result is 0 because message 76 came for quest 9 alone.
        // The result tells whether the details are there, not whether the quest exists.
        EXPECT_EQ(0u, CharCliGetQuestTexts(4, &texts));  // no details yet
        EXPECT_EQ(1u, CharCliGetQuestTexts(9, &texts));
        EXPECT_EQ((std::vector<std::u16string>{kNameB, kNameA, kNameA}),
                  (std::vector<std::u16string>{S(texts.text4), S(texts.text5), S(texts.third)}));
        EXPECT_EQ(6u, texts.value);
        EXPECT_TRUE(BitArrayGetBit(CharCliGetQuestsDone(), 40));
    });
    Deliver({82, 9});
    InTask([] {
        // The structure starts with texts and numbers in each field, so the empty values below
        // prove that the query clears it for a removed quest. Otherwise a window would go on
        // showing the old quest.
        CharCliQuestInfo info{kNameA, kNameA, 5, 7};
        CharCliGetQuestInfo(9, &info);
        EXPECT_EQ(0u, info.flags);
        EXPECT_EQ(u"", S(info.name));
        EXPECT_EQ(u"", S(info.description));
        EXPECT_EQ(0u, info.value);
        // Filled in advance for the same reason: a result of 0 must still overwrite the texts and
        // the value.
        CharCliQuestTexts texts{kNameA, kNameA, kNameA, 5};
        EXPECT_EQ(0u, CharCliGetQuestTexts(9, &texts));
        EXPECT_EQ(u"", S(texts.text4));
        EXPECT_EQ(0u, texts.value);
    });
}

TEST_F(CharQueryAccountTest, TextsAgentSetMarkersAndViewPoint) {
    Deliver({186, uptr(kNameA), 7});
    // A text that is not valid coded text is dropped, but its entry stays in the list: the
    // enumeration below gives an empty text together with the value 8.
    Deliver({186, uptr(u"not coded"), 8});
    // Records 30 and 20, and below them the agents 300 and 200, are sent in falling order. Both
    // enumerations must still give them in rising order.
    Deliver({188, 30, 1, uptr(kNameB)});
    Deliver({188, 20, 0, uptr(kNameA)});
    Deliver({113, 300});
    Deliver({113, 200});
    Deliver({141, 2, Bits(1.5f), Bits(2.5f), 3, 4, 5, 6, uptr(kNameA)});
    // Marker 4 is set here and cleared by message 143, while marker 5 stays. The enumeration
    // therefore has to step over a gap to reach 5, not stop at the first empty entry.
    Deliver({141, 4, Bits(7.0f), Bits(8.0f), 1, 0, 0, 0, uptr(u"")});
    Deliver({141, 5, Bits(9.0f), Bits(9.0f), 1, 0, 0, 0, uptr(u"")});
    Deliver({143, 4});
    Deliver({103, Bits(10.0f), Bits(11.0f), 2});
    InTask([] {
        u32 cursor = 0;
        CharCliTextListMsg entry;
        std::vector<std::pair<std::u16string, u32>> list;
        while (CharCliEnumTextList(&cursor, &entry)) list.emplace_back(S(entry.text), entry.value);
        EXPECT_EQ((std::vector<std::pair<std::u16string, u32>>{{kNameA, 7}, {u"", 8}}), list);
        // The call that ends the list also clears the entry, so the last text and value do not
        // linger. The text is null here, whereas a listed entry without a text gives an empty
        // string.
        EXPECT_EQ(nullptr, entry.text);
        EXPECT_EQ(0u, entry.value);

        cursor = 0;
        Words ids;
        for (u32 id; (id = CharCliEnumTextRecords(&cursor)) != 0xFFFFFFFF;) ids.push_back(id);
        EXPECT_EQ((Words{20, 30}), ids);
        CharCliTextRecordInfo record;
        CharCliGetTextRecord(30, &record);
        EXPECT_EQ(std::u16string(kNameB), S(record.text));
        EXPECT_EQ(1u, record.flags);
        CharCliGetTextRecord(25, &record);  // not (or no longer) there
        EXPECT_EQ(u"", S(record.text));
        EXPECT_EQ(0u, record.flags);

        cursor = 0;
        ids.clear();
        // Here 0 ends the enumeration, unlike the quest and text record enumerations, which end
        // with 0xFFFFFFFF. A loop copied from one to the other would not stop where it should.
        for (u32 id; (id = CharCliEnumAgentIdSet(&cursor)) != 0;) ids.push_back(id);
        EXPECT_EQ((Words{200, 300}), ids);

        cursor = 0;
        CharCliMarkerInfo m;
        ids.clear();
        while (CharCliEnumMarkers(&cursor, &m)) ids.push_back(m.id);
        EXPECT_EQ((Words{2, 5}), ids);  // 0, 1, 3 never set; 4 cleared
        EXPECT_EQ(0u, m.id);
        // The words of message 141 after the index land in x, y, plane, a, b and c in that order;
        // the field named small is not among them and reads 0.
        ASSERT_EQ(1u, CharCliGetMarker(2, &m));
        EXPECT_EQ((Words{2, Bits(1.5f), Bits(2.5f), 3, 0, 4, 5, 6}),
                  (Words{m.id, Bits(m.x), Bits(m.y), m.plane, m.small, m.a, m.b, m.c}));
        EXPECT_EQ(std::u16string(kNameA), S(m.text));
        // Four kinds of stale index: 0 was not set, 4 was cleared, 6 lies just above the highest
        // index sent and 1000 far above it. Setting the id to 9 before each call proves that the
        // marker is cleared on failure.
        for (u32 stale : {0u, 4u, 6u, 1000u}) {
            m.id = 9;
            EXPECT_EQ(0u, CharCliGetMarker(stale, &m)) << stale;
            EXPECT_EQ(0u, m.id);
            EXPECT_EQ(nullptr, m.text);
        }

        AgPosition view;
        CharCliGetViewPoint(&view);
        EXPECT_EQ((Words{Bits(10.0f), Bits(11.0f), 2, 0}), PositionWords(view));
    });
}

TEST_F(CharQueryAccountTest, ProgressBitsCountBitsBeyondASetAsClear) {
    // Bit n is bit n mod 32 of word n / 32. Set 3 has 0x100 in its second word, which is bit 32 +
    // 8 = 40. The sets differ in length, so an index inside one can lie beyond another.
    const Words set1{0x2}, set2{0x6}, set3{0x2, 0x100}, set4{0xA};  // set 3 reaches bit 40, set 4 bit 31
    const Words set5{0x1};
    std::vector<uptr> m{149};
    // Each set travels as a word count followed by a pointer to its words, five pairs after the
    // message number.
    for (const Words* s : {&set1, &set2, &set3, &set4, &set5}) m.insert(m.end(), {s->size(), uptr(s->data())});
    DeliverSlots(m);
    // In each answer the lower-numbered set gives 2 and the other gives 1. Bit 2 is in set 2 but
    // not in set 1, so bits12 is 1; bit 40 is in set 3 alone, so bits34 is 2. The last two rows
    // lie far beyond the sets and must read clear.
    const struct {
        u32 bit, bits34, bits12;
    } cases[] = {{1, 3, 3}, {2, 0, 1}, {3, 1, 0}, {40, 2, 0}, {39, 0, 0}, {5000, 0, 0}, {0xFFFFFFFF, 0, 0}};
    InTask([&] {
        for (const auto& c : cases) {
            EXPECT_EQ(c.bits34, CharCliTestProgressBits(c.bit)) << c.bit;
            EXPECT_EQ(c.bits12, CharCliTestProgressBits2(c.bit)) << c.bit;
        }
        // The getters give whole arrays, so lengths are compared as well as words. Set 5 has no
        // part in the two test functions and is checked through its getter.
        const Array<u32>* sets[] = {&CharCliGetProgressBitSet1(), &CharCliGetProgressBitSet2(),
                                    &CharCliGetProgressBitSet3(), &CharCliGetProgressBitSet4(),
                                    &CharCliGetProgressBitSet5()};
        const Words* sent[] = {&set1, &set2, &set3, &set4, &set5};
        for (u32 i = 0; i < 5; ++i) EXPECT_EQ(*sent[i], Words(sets[i]->begin(), sets[i]->end())) << i + 1;
    });
    Reset();  // kept across connections
    EXPECT_EQ(2u, Read<u32>([] { return CharCliTestProgressBits(40); }));
}

TEST_F(CharQueryAccountTest, TitlesWithoutValueAreSkippedAndStaleIndexesReadEmpty) {
    Deliver({247, 1, 0, 5, 0, 0, 0, 0, 0, 0, uptr(kNameA), uptr(kNameB)});  // value word 0
    // Differs from title 1 just in the second word after the index, 0 instead of 5. That word is
    // what CharCliGetTitleValue reads, 9 for title 4, and a 0 there makes the enumeration skip the
    // title.
    Deliver({247, 2, 0, 0, 0, 0, 0, 0, 0, 0, uptr(kNameA), uptr(kNameB)});
    Deliver({247, 4, 0, 9, 0, 0, 0, 0, 0, 0, uptr(kNameB), uptr(kNameA)});
    InTask([] {
        u32 cursor = 0;
        Words found;
        for (u32 t; (t = CharCliEnumTitles(&cursor)) != 0xFFFFFFFF;) found.push_back(t);
        EXPECT_EQ((Words{1, 4}), found);
        // The cursor holds the index to look at next, so after title 4 it stops at 5.
        EXPECT_EQ(5u, cursor);
        EXPECT_EQ(9u, CharCliGetTitleValue(4));
        EXPECT_EQ(std::u16string(kNameB), S(CharCliGetTitleName(4)));
        EXPECT_EQ(std::u16string(kNameA), S(CharCliGetTitleDescription(4)));
        // Index 3 is a gap between sent titles, 5 is the first index past them and 48 lies well
        // beyond. Even the record pointer can be read for these: it leads to a zeroed title, not
        // to null.
        for (u32 stale : {3u, 5u, 48u}) {
            EXPECT_EQ(0u, CharCliGetTitleValue(stale)) << stale;
            EXPECT_EQ(u"", S(CharCliGetTitleName(stale)));
            EXPECT_EQ(u"", S(CharCliGetTitleDescription(stale)));
            EXPECT_EQ(0u, CharCliGetTitle(stale)->data[0]);
        }
    });
    Reset();
    // Titles belong to the connection, so the enumeration is at its end at once. The title tiers
    // in the next test survive the same reset.
    EXPECT_EQ(0xFFFFFFFFu, Read<u32>([] {
        u32 cursor = 0;
        return CharCliEnumTitles(&cursor);
    }));
}

TEST_F(CharQueryAccountTest, TierValuesAndTierTexts) {
    // From index 20 on the value stays at 1000, so 21 and 25 get the same answer as 20.
    const u32 values[][2] = {{0, 50}, {5, 100}, {6, 125}, {14, 475}, {20, 1000}, {21, 1000}, {25, 1000}};
    for (const auto& v : values) EXPECT_EQ(v[1], CharCliGetTierValue(v[0])) << v[0];

    // Tier 1 is sent with the flag 1 and a name, tier 2 with the flag 0 and no name, both with
    // rank 57. The flag selects how the rank is written: 1 as two numbers, 5 and 7, and 0 as the
    // plain 57.
    Deliver({244, 1, 1, 57, uptr(kNameA)});
    Deliver({244, 2, 0, 57, uptr(u"")});
    // Text ids are digit words 0x100 + digit of base 0x7F00 (bit 15 on all but the last); a number
    // argument is 0x100 + kind and its digits; a coded one 0x100 + kind, its words and word 1.
    const Words decimal{0x8101, 0x100 + 633, 0x101, 0x105, 0x102, 0x107};  // 33145: 57 / 10 and 57 mod 10
    const Words plain{0x104, 0x101, 0x100 + 57};                            // text 4 with 57
    // 33146 is 0x7F00 + 634. Its first argument, 0x10A, holds the tier's name and the second,
    // 0x10B, holds the formatted rank from above. Word 1 closes both, which is why another 1 is
    // added after the rank.
    Words composed{0x10A, 2, 0x8101, 0x100 + 634, 0x10A, 0x101, 1, 0x10B};  // 10, then 33146 with the name
    composed.insert(composed.end(), decimal.begin(), decimal.end());
    composed.push_back(1);
    InTask([&] {
        EXPECT_EQ(decimal, CodedWords(CharCliFormatTierRank(1, 57)));
        EXPECT_EQ(plain, CodedWords(CharCliFormatTierRank(0, 57)));
        EXPECT_EQ(std::u16string(kNameA), S(CharCliGetTitleTierName(1, 1, 0)));
        EXPECT_EQ(composed, CodedWords(CharCliGetTitleTierName(1, 1, 1)));
        // With the second argument 0 the leading word changes from 0x10A to 0x10B. The rest must
        // stay the same, so it is compared from the second word on.
        const Words head11 = CodedWords(CharCliGetTitleTierName(1, 0, 1));
        EXPECT_EQ(0x10Bu, head11.at(0));
        EXPECT_EQ(Words(composed.begin() + 1, composed.end()), Words(head11.begin() + 1, head11.end()));
        // A tier without a name, or one never sent, gives an empty name argument.
        Words unnamed{0x10B, 2, 0x8101, 0x100 + 634, 0x10A, 1, 0x10B};
        unnamed.insert(unnamed.end(), plain.begin(), plain.end());
        unnamed.push_back(1);
        EXPECT_EQ(unnamed, CodedWords(CharCliGetTitleTierName(2, 0, 1)));
        // Tier 2 came without a name, and 3 and 300 were not sent. The bare name is empty for
        // them, but the composed text must still be valid coded text.
        for (u32 tier : {2u, 3u, 300u}) {
            EXPECT_EQ(u"", S(CharCliGetTitleTierName(tier, 0, 0))) << tier;
            EXPECT_EQ(1u, TextIsValid(CharCliGetTitleTierName(tier, 0, 1))) << tier;
        }
        EXPECT_EQ(0u, CharCliGetTitleTier(300)->rank);
        // Comes after the composed texts were read; CodedWords has copied the words it compared.
        TextReleaseScratch();
    });
    Reset();  // tiers are account-wide
    EXPECT_EQ(57u, Read<u32>([] { return CharCliGetTitleTier(1)->rank; }));
}

TEST_F(CharQueryAccountTest, SkillsOfAChapterAndProfession) {
    // Takes a skill that exists in the table with availability 1, so that its chapter and
    // profession are sure to give at least one match.
    const ConstSkill* first = ConstSkillGet(charpeer::FindSkill([](const ConstSkill& s) { return s.availability == 1; }));
    const u32 chapter = first->chapter & 0xFF, profession = first->profession;
    // The expected list is a plain scan of the table from id 1 with the same three conditions.
    // Just the low byte of the chapter field counts, hence the mask.
    Words expected;
    for (u32 id = 1; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkill& s = *ConstSkillGet(id);
        if (s.availability == 1 && (s.chapter & 0xFF) == chapter && s.profession == profession) expected.push_back(id);
    }
    Words found;
    u32 cursor = 0, skill = 0;
    while (CharCliEnumSkillsOf(chapter, profession, &cursor, &skill)) {
        EXPECT_EQ(cursor, skill);
        found.push_back(skill);
    }
    EXPECT_EQ(expected, found);
    // At the end both the cursor and the skill hold the table size, one past the last valid id, so
    // the skill must not be used once the call has answered 0.
    EXPECT_EQ(CONST_SKILL_COUNT, cursor);
    EXPECT_EQ(CONST_SKILL_COUNT, skill);
    // Adding 1 to this cursor would wrap to 0 and start the enumeration again. It has to count as
    // past the end.
    cursor = 0xFFFFFFFF;
    EXPECT_EQ(0u, CharCliEnumSkillsOf(chapter, profession, &cursor, &skill));
}

TEST_F(CharQueryAccountTest, ForwardersAnswerAsTheirContainers) {
    Deliver({56, 7, 3, 9});  // agent 7's attributes: 3 free of 9
    // Sets attribute 1 of agent 7. The last word, 4, is the rank read below, not the 2 before it.
    Deliver({60, 7, 1, 2, 4});
    Deliver({179, 8, 7, uptr(kNameA), 1, 2, 3});  // pet 8 of agent 7
    Deliver({157, 7, 60});
    Deliver({63, 9, 7, 100, 5, 31});    // agent 7 maintains buff 31 on agent 9
    Deliver({66, 9, 101, 6, 32, 5000});  // agent 9 carries timed buff 32
    // The last word is the disabled flag: 0 for hero 3 and 1 for hero 5. Both enter the pool.
    for (u32 hero : {3u, 5u}) Deliver({115, hero, 12, 1, 2, 0xC, 0xD, 5, hero == 5});
    // Gives hero 3 the agent 70 and makes it active. Hero 5 stays in the pool alone, hence one
    // active hero against two in the pool.
    Deliver({114, 3, 70, 500, 1});
    InTask([] {
        EXPECT_EQ(3u, CharCliGetAttributePointsFree(7));
        EXPECT_EQ(9u, CharCliGetAttributePointsTotal(7));
        EXPECT_EQ(4u, CharCliGetAgentAttribute(7, 1)->rank);
        u32 cursor = 0;
        Words listed;
        while (const CharCliAttribute* e = CharCliEnumAgentAttributes(7, &cursor)) listed.push_back(e->id);
        EXPECT_EQ(Words{1}, listed);

        CharCliPet pet{};
        EXPECT_TRUE(CharCliGetPet(8, &pet));
        EXPECT_EQ(7u, pet.ownerId);
        // Agent 7 is the owner, not the pet. Pets are looked up by their own agent id.
        EXPECT_FALSE(CharCliGetPet(7, &pet));
        cursor = 0;
        EXPECT_TRUE(CharCliEnumPets(&cursor, &pet));
        EXPECT_EQ(8u, pet.agentId);
        EXPECT_FALSE(CharCliEnumPets(&cursor, &pet));
        EXPECT_EQ(60u, CharCliGetMorale(7));

        cursor = 0;
        const CharCliBuffSource* source = CharCliEnumBuffSources(7, &cursor);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ((Words{31, 9}), (Words{source->buffId, source->targetAgent}));
        cursor = 0;
        // The first entry for agent 9 is the timed buff 32. Buff 31, which agent 7 maintains on
        // it, was sent earlier but is found through the maintainer's sources instead.
        const CharCliBuff* carried = CharCliEnumBuffTargets(9, &cursor);
        ASSERT_NE(carried, nullptr);
        EXPECT_EQ((Words{32, 5000}), (Words{carried->buffId, carried->duration}));

        EXPECT_EQ(1u, CharCliHeroActiveCount());
        EXPECT_EQ(2u, CharCliHeroPoolCount());
        EXPECT_EQ(70u, CharCliHeroFind(3)->agentId);
        EXPECT_EQ(3u, CharCliHeroFindByAgent(70)->heroId);
        EXPECT_EQ(nullptr, CharCliHeroFindByAgent(71));
        EXPECT_EQ((Words{0, 1}), (Words{CharCliHeroIsDisabled(3), CharCliHeroIsDisabled(5)}));
        cursor = 0;
        EXPECT_EQ(3u, CharCliHeroEnumActive(&cursor)->heroId);
        EXPECT_EQ(nullptr, CharCliHeroEnumActive(&cursor));
        cursor = 0;
        Words pool;
        while (const CharCliHeroData* d = CharCliHeroEnumPool(&cursor)) pool.push_back(d->heroId);
        EXPECT_EQ((Words{3, 5}), pool);

        cursor = 0;
        EXPECT_EQ(0u, CharCliEnumScoreSeries(&cursor));
        Array<u32> column;
        CharCliGetScoreColumn(1, 0, &column);
        EXPECT_EQ(0u, column.Count());
        CharCliObserverRefresh();  // nothing observed: no teams to rank
    });
}

// Windows name agents the server told of, most without attributes: they hear "none".
TEST_F(CharQueryAccountTest, AnAgentWithoutAttributesAnswersNone) {
    Deliver({56, 7, 3, 9});
    InTask([] {
        // The neighbour of the agent that has attributes, the id 0 and an id far above it. The
        // getters must answer null or 0 instead of failing a check.
        for (u32 agent : {8u, 0u, 65535u}) {
            SCOPED_TRACE(agent);
            EXPECT_EQ(nullptr, CharCliGetAgentAttribute(agent, 1));
            EXPECT_EQ(nullptr, CharCliAttribGet(agent, 50));
            EXPECT_EQ(0u, CharCliGetAttributePointsFree(agent));
            EXPECT_EQ(0u, CharCliGetAttributePointsTotal(agent));
        }
        // Message 56 alone gives the agent its attribute entries; no message 60 has set a rank
        // here.
        ASSERT_NE(nullptr, CharCliGetAgentAttribute(7, 1));
    });
    Deliver({249, 7});  // gone with the agent
    InTask([] { EXPECT_EQ(nullptr, CharCliGetAgentAttribute(7, 1)); });
}

// Indexes just past the end are the caller's mistake, unlike stale ids from the server, and end
// the program with code 1. The stats run from 0 to 14 and the visibility flags from 0 to 7.
TEST(CharCliQueryAccountDeathTest, TheCallersOwnConstantsStayFailedChecks) {
    ExeTestDataDir();
    // The threadsafe style starts the test program anew for each expected exit and runs it up to
    // that statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CharCliGetStat(15), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CharCliIsVisibilityFlagSet(8), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(CharCliGetAgentAttribute(1, 51), testing::ExitedWithCode(1), "");
}

}  // namespace charcli_query_account_test
