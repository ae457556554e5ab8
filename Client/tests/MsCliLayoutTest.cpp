// The mission channel's layouts and field readings against tables typed from the message list, not
// from the layout header the client and the local peer share: the registered tables word for word,
// and messages written byte by byte on the wire to the client on 127.0.0.1.
#include <cstring>
#include <string>
#include <vector>

#include "Client/tests/MsCliInstanceFixture.h"

namespace {

using Layout = std::vector<u32>;

// Client messages, in send-table order.
const std::vector<Layout> kSendLayouts = {
    {139},
    {140},
    {141},
    {142, 0x1417, 0x805},
    {143},
    {144, 0x204, 0x104},
    {145, 0x404},
    {147},
    {148, 0x1005},
    {149, 0x104, 0x104},
    {150, 0x700B, 0x6},
    {151, 0x204},
    {152, 0x104},
    {153, 0x104},
    {154, 0x404, 0x204, 0x104},
};

// Server messages, in receive-table order (400 before 399; 418 and 419 after 423).
const std::vector<Layout> kRecvLayouts = {
    {369, 0x104},
    {370},
    {371},
    {372,   0x404, 0x104, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x104, 0x104, 0x104,
     0x104, 0x104, 0x204, 0x204, 0x204, 0x204, 0x204, 0x404, 0x104, 0x104, 0x404, 0x104},
    {373, 0x404},
    {374, 0x404},
    {375,   0x404, 0x104, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x104, 0x104, 0x104,
     0x104, 0x104, 0x204, 0x204, 0x204, 0x204, 0x204, 0x404, 0x104, 0x104, 0x404, 0x104},
    {376, 0x404, 0x204, 0x104, 0x4017},
    {377, 0x404, 0x204},
    {378, 0x404, 0x204, 0x104, 0x4017},
    {379,   0x204, 0x4017, 0x617, 0x204, 0x104, 0x104, 0x104, 0x104, 0x204, 0x204,
     0x104, 0x104, 0x104,  0x104, 0x204, 0x204, 0x404, 0x404, 0x404, 0x104},
    {380, 0x404, 0x204, 0x104},
    {381, 0x104},
    {382},
    {384, 0x1417},
    {385},
    {386, 0x404},
    {387, 0x7A17, 0x104, 0x404, 0x404},
    {388, 0x404},
    {389, 0x7A17, 0x104},
    {390, 0x404},
    {391, 0x1005, 0x1417, 0x204, 0x4000B, 0x6},
    {392},
    {393},
    {394, 0x404},
    {395, 0x104},
    {396, 0x204},
    {397},
    {398, 0x204, 0x204, 0x404},
    {400, 0x204},
    {399, 0x104, 0x404},
    {401, 0x204, 0x104, 0x104, 0x104, 0x404, 0x4017, 0x80C, 0x1417},
    {402, 0x204, 0x104},
    {403, 0x104},
    {404, 0x404, 0x12, 0x204, 0x104, 0x104},
    {405, 0x4000B, 0x6},
    {406, 0x104, 0x204, 0x404},
    {407, 0x104},
    {408, 0x50, 0x204, 0x104, 0x404, 0x104, 0x104},
    {409, 0x204},
    {410, 0x7A17},
    {411, 0x404, 0x204, 0x204, 0x104, 0x104, 0x104, 0x20C, 0x104, 0x104, 0x104, 0x104, 0x104, 0x104, 0x104,
     0x204, 0x104, 0x3017},
    {412},
    {413, 0x100C, 0x204, 0x404},
    {414, 0x104, 0x7A17, 0x7A17, 0x104, 0x404, 0x404, 0x404, 0x404},
    {415, 0x104},
    {416, 0x104, 0x104, 0x404, 0x404, 0x404, 0x404},
    {417, 0x104, 0x7A17, 0x7A17},
    {420, 0x104, 0x104, 0x404, 0x7A17, 0x404, 0x7A17, 0x404, 0x104, 0x104},
    {421, 0x104},
    {422, 0x104, 0x404},
    {423, 0x104, 0x404},
    {418, 0x50, 0x204, 0x104, 0x404, 0x104, 0x104, 0x404, 0x12, 0x204, 0x104, 0x104, 0x1417},
    {419, 0x1805, 0x404, 0x104, 0x204, 0x104, 0x404},
    {424, 0x104},
    {425, 0x404},
    {426, 0x204, 0x404, 0x404, 0x1417},
    {427, 0x204, 0x404, 0x104, 0x104, 0x104, 0x1417},
    {428, 0x204, 0x104, 0x104, 0x104, 0x104, 0x104, 0x204, 0x104, 0x404, 0x404, 0x2017, 0x617},
    {429, 0x7A17},
    {430, 0x404},
    {431, 0x204, 0x104, 0x404},
};

// The registered words must equal the typed rows, message code first and field words after it;
// comparing whole vectors also catches a wrong wordCount.
TEST(MsCliLayoutTable, SendLayoutsFollowTheMessageList) {
    u32 count = 0;
    const MsgSendEntry* table = MsCliSendTable(&count);
    // Stops the test on a mismatch, since the loop indexes the typed rows with the table's count.
    ASSERT_EQ(count, kSendLayouts.size());
    for (u32 i = 0; i < count; ++i)
        EXPECT_EQ(Layout(table[i].layout, table[i].layout + table[i].wordCount), kSendLayouts[i]) << i;
}

// Compares by position, so a reordered table fails even if its layouts are right. A missing
// handler is reported with the message code, which is the first word of the row.
TEST(MsCliLayoutTable, ReceiveLayoutsFollowTheMessageListWithAHandlerEach) {
    u32 count = 0;
    const MsgRecvEntry* table = MsCliRecvTable(&count);
    ASSERT_EQ(count, kRecvLayouts.size());
    for (u32 i = 0; i < count; ++i) {
        EXPECT_EQ(Layout(table[i].layout, table[i].layout + table[i].wordCount), kRecvLayouts[i]) << i;
        EXPECT_NE(table[i].handler, nullptr) << kRecvLayouts[i][0];
    }
}

// Adds nothing to the fixture; it gives the wire tests a suite of their own, because googletest
// refuses TEST and TEST_F in one suite.
class MsCliLayoutTest : public msinst::Fixture {};

TEST_F(MsCliLayoutTest, ObservableGameSidesAreReadFromTheirRepeatedGroups) {
    clitest::Wire w;
    // The key takes four bytes, map id and value two each, then come three single-byte values and
    // the count of sides that follow. The bytes within 0x01020304 all differ, so a wrong byte
    // order would show.
    w.U16(411).U32(0x01020304).U16(0x0506).U16(0x0708).U8(9).U8(10).U8(11).U8(2);
    // Side 0: flags 2, number 21, emblem 31..35, 0x1234, 36, name.
    w.U8(2).U8(21).U8(31).U8(32).U8(33).U8(34).U8(35).U16(0x1234).U8(36).Text(u"North");
    // Side 1: flags 1, number 22, emblem 41..45, 0x4321, 46, name.
    w.U8(1).U8(22).U8(41).U8(42).U8(43).U8(44).U8(45).U16(0x4321).U8(46).Text(u"South Wind");
    // The closing 412 travels in the same bytes; without it the game would stay pending and the
    // lookup below would return null.
    w.U16(412);
    DeliverWire(w);
    struct Side {
        u32 number, flag0, flag1;
        std::vector<u32> emblem;
        std::u16string name;
        bool operator==(const Side&) const = default;
    };
    struct Game {
        u32 key, mapId, value;
        std::vector<u32> values;
        u32 sideCount;
        std::vector<Side> sides;
        bool operator==(const Game&) const = default;
    };
    const Game got = Ctx([] {
        const MsCliObservableGame* g = MsCliFindObservableGame(0x01020304);
        Game out{};
        // A missing game comes back as zeros, so the test fails in the comparison instead of
        // crashing in the task.
        if (!g) return out;
        out = {g->key, g->mapId, g->value, {g->values[0], g->values[1], g->values[2]}, g->sideCount, {}};
        for (const MsCliGameSide& s : g->sides)
            out.sides.push_back(
                {s.number, s.flag0, s.flag1, std::vector<u32>(s.emblem, s.emblem + 7), s.name});
        return out;
    });
    // Flags 2 turn into flag0 = 0 and flag1 = 1, flags 1 into the reverse. The sixth emblem
    // number, 0x1234 or 0x4321, needs two bytes, so reading it as one would shift the fields
    // behind it.
    const Game expected{0x01020304,
                        0x0506,
                        0x0708,
                        {9, 10, 11},
                        2,
                        {{21, 0, 1, {31, 32, 33, 34, 35, 0x1234, 36}, u"North"},
                         {22, 1, 0, {41, 42, 43, 44, 45, 0x4321, 46}, u"South Wind"}}};
    EXPECT_EQ(got, expected);
}

TEST_F(MsCliLayoutTest, FeatEntryFieldsAndSubTextsComeFromTheirPlaces) {
    clitest::Wire w;
    // The group's two keys are not neighbours on the wire: 0xBEEF comes first, then the byte 0x42
    // for value8, then 7. A reader that took the keys in a row would file the entry under 0x42.
    w.U16(401)
        .U16(0xBEEF)
        .U8(0x42)
        .U8(7)
        .U8(3)
        .U32(0xCAFEF00D)
        .Text(u"Main text")
        .U8(2)
        .Text(u"one")
        .Text(u"second");
    DeliverWire(w);
    struct Feat {
        u32 first, value8, second, index, value, subCount;
        std::u16string text, sub0, sub1;
        bool operator==(const Feat&) const = default;
    };
    // Looks up by both keys and the index, so a key read from the wrong place already yields the
    // empty Feat and fails the comparison.
    const Feat got = Ctx([] {
        const MsCliFeat* f = MsCliGetFeat(0xBEEF, 7, 3);
        if (!f) return Feat{};
        return Feat{f->first,    f->value8, f->second,      f->index,      f->value,
                    f->subCount, f->text,   f->subTexts[0], f->subTexts[1]};
    });
    EXPECT_EQ(got, (Feat{0xBEEF, 0x42, 7, 3, 0xCAFEF00D, 2, u"Main text", u"one", u"second"}));
}

TEST_F(MsCliLayoutTest, TournamentRecordWordsTakeTheirMessageFields) {
    // Field n carries n * 0x11 (a byte field keeps its low byte), so each word shows its source.
    clitest::Wire w;
    w.U16(372).U32(5);                               // [1] index
    w.U8(1);                                         // [2] kind
    for (u32 n = 3; n <= 8; ++n) w.U32(n * 0x11);    // [3]..[8]
    for (u32 n = 9; n <= 13; ++n) w.U8(n * 0x11);    // [9]..[13]
    for (u32 n = 14; n <= 18; ++n) w.U16(n * 0x11);  // [14]..[18]
    // 20 * 0x11 = 0x154 and 21 * 0x11 = 0x165 do not fit a byte, so their low bytes 0x54 and 0x65
    // are sent.
    w.U32(19 * 0x11).U8(0x54).U8(0x65);              // [19]..[21], low bytes
    w.U32(22 * 0x11).U8(3);                          // [22], [23] state
    // The exact second of arrival is not known to the test, so the clock is read on both sides of
    // the delivery to bracket it.
    const u32 before = Ctx([] { return TimeGetSeconds(); });
    DeliverWire(w);
    const u32 after = Ctx([] { return TimeGetSeconds(); });
    std::vector<u32> words;
    u32 base = 0;
    Do([&] {
        const MsCliTournament* r = MsCliGetTournament(5);
        if (!r) return;
        words = {r->index,       r->kind,       r->nameText,   r->value3,  r->values4[0], r->values4[1],
                 r->startOffset, r->values7[0], r->values7[1], r->number1, r->formatKind, r->number2};
        for (u32 v : r->values12) words.push_back(v);
        // value18 takes field [21] and value19 field [20], so the expected list has 0x65 ahead of
        // 0x54.
        words.insert(words.end(), {r->value18, r->value19, r->value20, r->state});
        base = r->baseSeconds;
    });
    // 0x55 is absent: field [5] is not among these words but goes into baseSeconds, which is
    // checked last.
    const std::vector<u32> expected = {5,    1,    0x33, 0x44,  0x66,  0x77,  0x88,  0x99, 0xAA, 0xBB,  0xCC,
                                       0xDD, 0xEE, 0xFF, 0x110, 0x121, 0x132, 0x143, 0x65, 0x54, 0x176, 3};
    EXPECT_EQ(words, expected);
    // Word 26 is the arrival time less field [5].
    EXPECT_GE(base, before - 0x55);
    // Field [5] is 5 * 0x11 = 0x55, so the base lies 85 seconds before the arrival. The bounds are
    // inclusive, as both clock readings may fall in the same second.
    EXPECT_LE(base, after - 0x55);
}

TEST_F(MsCliLayoutTest, MatchTeamRecordFieldsComeFromTheirPlaces) {
    // Index 5, kind 1, fields [3] to [22] zero, state 1.
    std::vector<uptr> record = {372, 5, 1};
    record.resize(23, 0);
    record.push_back(1);
    DeliverSlots(record);
    clitest::Wire w;
    // 0xFFFF in the two-byte rank field must come back as -1, which holds only if the field is
    // read as signed.
    w.U16(379).U16(0x0102).Text(u"Team name").Text(u"TAG").U16(0xFFFF);
    // Twelve values in mixed widths start here: four bytes, two 16-bit numbers, four bytes, two
    // 16-bit numbers. They count up from 1 to 0x0C0C, so a wrong width or a swap shows in the
    // values array.
    for (u32 n : {1, 2, 3, 4}) w.U8(n);
    w.U16(0x0505).U16(0x0606);
    for (u32 n : {7, 8, 9, 10}) w.U8(n);
    w.U16(0x0B0B).U16(0x0C0C).U32(0x0D0D0D0D).U32(0x0E0E0E0E).U32(0x0F0F0F0F).U8(0x10);
    // 380 carries no team id: it names tournament 5 and game 2, and the team sent just before is
    // then found there. The link therefore rests on 379 coming first.
    w.U16(380).U32(5).U16(2).U8(0x77);
    DeliverWire(w);
    struct Team {
        u32 id;
        std::u16string name, tag;
        i32 rank;
        std::vector<u32> values, numbers;
        u32 position, last;
        bool operator==(const Team&) const = default;
    };
    const Team got = Ctx([] {
        const MsCliMatchTeam* t = MsCliGetTournamentGameTeam(5, 2, 0);
        if (!t) return Team{};
        return Team{t->id,
                    t->name,
                    t->tag,
                    t->rank,
                    std::vector<u32>(t->values, t->values + 12),
                    std::vector<u32>(t->numbers, t->numbers + 3),
                    t->position,
                    t->last};
    });
    EXPECT_EQ(got, (Team{0x0102,
                         u"Team name",
                         u"TAG",
                         -1,
                         {1, 2, 3, 4, 0x0505, 0x0606, 7, 8, 9, 10, 0x0B0B, 0x0C0C},
                         {0x0D0D0D0D, 0x0E0E0E0E, 0x0F0F0F0F},
                         1,
                         0x10}));
}

TEST_F(MsCliLayoutTest, ProgressAndScoreNumbersFollowTheirCaptions) {
    const std::u16string c1 = Coded(1001, 1), c2 = Coded(1002, 2);
    const float rate = 0.25f, fraction = 0.5f;
    // The floats travel as their bit patterns, and memcpy reads those without breaking the
    // aliasing rules. 0.25 and 0.5 are exact in binary, so the comparison below can use plain
    // equality.
    u32 rateBits, fractionBits;
    std::memcpy(&rateBits, &rate, 4);
    std::memcpy(&fractionBits, &fraction, 4);
    clitest::Wire w;
    // 0xFE is read as a signed byte, which makes kind -2. In 414 both captions come before the
    // four numbers.
    w.U16(414).U8(4).Text(c1).Text(c2).U8(0xFE).U32(rateBits).U32(fractionBits).U32(111).U32(222);
    // In 420 the captions alternate with the numbers: caption 1, 333, caption 2, 444. A reader
    // that expected the order of 414 would take caption words for a value.
    w.U16(420).U8(6).U8(0).U32(0x1000).Text(c1).U32(333).Text(c2).U32(444).U8(0x55).U8(0x66);
    DeliverWire(w);
    struct Progress {
        u32 index;
        i32 kind;
        float rate, fraction;
        u32 v0, v1;
        bool caption1, caption2;
        bool operator==(const Progress&) const = default;
    };
    // The captions are reduced to present or absent while still in the task; their texts are not
    // compared for 414.
    const Progress got = Ctx([] {
        MsCliProgressRecord r{};
        if (!MsCliGetProgress(4, &r)) return Progress{};
        return Progress{r.index,
                        r.kind,
                        r.rate,
                        r.fraction,
                        r.values[0],
                        r.values[1],
                        r.caption1 != nullptr,
                        r.caption2 != nullptr};
    });
    EXPECT_EQ(got, (Progress{4, -2, 0.25f, 0.5f, 111, 222, true, true}));
    // The score is checked through its broadcast: the recorder copied the numbers and decoded both
    // captions while the message was being heard.
    const std::vector<msinst::Seen> scores = SeenOf(MS_UI_SCORE_SET);
    ASSERT_EQ(scores.size(), 1u);
    // index, flags, limit, value 1, value 2, byte 1, byte 2, caption 1 present
    EXPECT_EQ(scores[0].words, (std::vector<u32>{6, 0, 0x1000, 333, 444, 0x55, 0x66, 1}));
    // The two captions carry different ids, so a swap shows here, whereas the words above just
    // tell that caption 1 is present.
    EXPECT_EQ(scores[0].text.id, 1001u);
    EXPECT_EQ(scores[0].second.id, 1002u);
}

}  // namespace
