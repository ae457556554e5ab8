// Skill texts over hand-made records and the whole skill table: type names, descriptions with their
// highlight and type line, and quarter-second times.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Game/GmSkText.h"
#include "Game/Skill/GmCtlSelection.h"
#include "Game/Skill/GmCtlSkStat.h"
#include "Engine/Frame/FrInternal.h"
#include "Ui/UiApi.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"

namespace {

// Checks skill texts in their coded form, without looking up a string: expected texts are built
// with the same text functions, and both sides are flattened here into words up to the terminating
// zero, a null text giving an empty string. Hand-made records from SkTextRec drive the type,
// description and number checks, while one test walks the whole skill table. The later tests make
// real frames for the statistic line, the selection highlight and the edit box, and step the
// fixture so that painting happens before it is checked.
std::u16string SkTextWords(const TextWord* t) {
    std::u16string s;
    for (; t && *t; ++t) s.push_back(static_cast<char16_t>(*t));
    return s;
}

// A record with the fields not set here at zero. Title 48 selects no title rule: the global rows
// then go by profession and the whole range ends at rank 12. Tests that want another title
// overwrite it. The text ids 500 and 501 differ so that a description shows which of the two it
// was built from.
ConstSkill SkTextRec(u32 type, u32 flags) {
    ConstSkill s{};
    s.skillId = 7;
    s.type = type;
    s.flags = flags;
    s.attribute = 51;
    s.title = 48;
    s.counterpartSkill = 3410;
    s.conciseTextId = 500;
    s.descTextId = 501;
    return s;
}

class GmSkTextTest : public CtlFixture {};

TEST_F(GmSkTextTest, TypeTextsFollowTheTables) {
    ConstSkill r = SkTextRec(4, 0x4 | 0x2);
    // The same record gives three texts. The concise wording takes the alternate elite name, the
    // full wording falls back to the ordinary elite name 949, and the plain wording drops the
    // elite part too and gives 948.
    EXPECT_EQ(GmSkTypeTextIdOf(&r, false, true, false), 64889u);
    EXPECT_EQ(GmSkTypeTextIdOf(&r, false, false, false), 949u);
    EXPECT_EQ(GmSkTypeTextIdOf(&r, true, true, false), 948u);
    r = SkTextRec(14, 0x4);
    r.weaponReq = 8;
    r.comboStage = 2;
    EXPECT_EQ(GmSkTypeTextIdOf(&r, false, true, false), 930u);
    // Weapon word 8 has rows only for combo stages 1 to 3, so stage 0 finds none and falls to text
    // 3.
    r.comboStage = 0;
    EXPECT_EQ(GmSkTypeTextIdOf(&r, false, true, false), 3u);  // no string: logged
    r = SkTextRec(22, 0x4);
    r.title = 40;
    EXPECT_EQ(GmSkTypeTextIdOf(&r, false, true, false), 73527u);
    // Type 30 lies past the last type that has a row.
    r = SkTextRec(30, 0);
    EXPECT_EQ(GmSkTypeTextIdOf(&r, false, true, false), 3u);
    r = SkTextRec(17, 0x4);
    EXPECT_EQ(GmSkTypeTextIdOf(&r, false, true, false), 1u);
    r = SkTextRec(29, 0);
    // The last argument matters for type 29: set, it gives text 1 in place of the type's own text.
    EXPECT_EQ(GmSkTypeTextIdOf(&r, false, true, true), 1u);
    EXPECT_EQ(GmSkTypeTextIdOf(&r, false, true, false), 51773u);
    // For type 6 the flag 0x800000 selects a pair of texts of its own, and the elite flag still
    // picks within that pair.
    r = SkTextRec(6, 0x800000 | 0x4);
    EXPECT_EQ(GmSkTypeTextIdOf(&r, false, true, false), 92312u);
}

// Every row of the type, attack and global tables over hand-made records, with the elite flag (E, 0x4)
// and the alternate names A (0x8) and B (0x2) where the row takes them.
TEST_F(GmSkTextTest, EveryTableRowGivesItsTypeText) {
    constexpr u32 E = 0x4, A = 0x8, B = 0x2;
    // The fields stand in the order the lookup narrows by: type and flags for most rows, weapon
    // and combo for type 14, profession and title for type 22. An id of 3 marks a combination
    // without a row. The weapon word is matched whole and not bit by bit: 1 and 2 have rows, 3 has
    // none. Weapon 185 takes the combo stages 0 to 3 alike, while weapon 1 with stage 1 finds
    // nothing.
    struct Row {
        u32 type, flags, weapon, combo, profession, title, id;
    } rows[] = {
        {1, 0, 0, 0, 0, 48, 34036},     {2, 0, 0, 0, 0, 48, 931},       {3, 0, 0, 0, 0, 48, 956},
        {3, E, 0, 0, 0, 48, 957},       {4, 0, 0, 0, 0, 48, 948},       {4, E, 0, 0, 0, 48, 949},
        {4, A, 0, 0, 0, 48, 64890},     {4, A | E, 0, 0, 0, 48, 71977}, {4, B, 0, 0, 0, 48, 64891},
        {4, B | E, 0, 0, 0, 48, 64889}, {5, 0, 0, 0, 0, 48, 946},       {5, E, 0, 0, 0, 48, 947},
        {5, A, 0, 0, 0, 48, 64887},     {5, A | E, 0, 0, 0, 48, 71976}, {5, B, 0, 0, 0, 48, 64888},
        {5, B | E, 0, 0, 0, 48, 64886}, {6, 0, 0, 0, 0, 48, 950},       {6, E | B, 0, 0, 0, 48, 951},
        {6, 0x800000, 0, 0, 0, 48, 92313}, {6, 0x800000 | E, 0, 0, 0, 48, 92312},
        {7, 0, 0, 0, 0, 48, 936},       {7, E, 0, 0, 0, 48, 937},       {7, A, 0, 0, 0, 48, 82819},
        {7, A | E, 0, 0, 0, 48, 82818}, {7, B, 0, 0, 0, 48, 64885},     {7, B | E, 0, 0, 0, 48, 64884},
        {8, 0, 0, 0, 0, 48, 940},       {8, E, 0, 0, 0, 48, 941},       {9, 0, 0, 0, 0, 48, 32224},
        {9, E, 0, 0, 0, 48, 32225},     {10, 0, 0, 0, 0, 48, 960},      {10, E, 0, 0, 0, 48, 961},
        {10, A, 0, 0, 0, 48, 71979},    {10, A | E, 0, 0, 0, 48, 71978}, {10, B, 0, 0, 0, 48, 64895},
        {10, B | E, 0, 0, 0, 48, 64894}, {11, 0, 0, 0, 0, 48, 32222},   {11, E, 0, 0, 0, 48, 32223},
        {12, 0, 0, 0, 0, 48, 952},      {12, E, 0, 0, 0, 48, 953},      {13, 0, 0, 0, 0, 48, 52243},
        {15, 0, 0, 0, 0, 48, 944},      {15, E, 0, 0, 0, 48, 945},      {16, 0, 0, 0, 0, 48, 942},
        {16, E, 0, 0, 0, 48, 943},      {17, E, 0, 0, 0, 48, 1},        {18, 0, 0, 0, 0, 48, 1},
        {19, 0, 0, 0, 0, 48, 923},      {19, E, 0, 0, 0, 48, 924},      {20, 0, 0, 0, 0, 48, 938},
        {20, E, 0, 0, 0, 48, 939},      {21, 0, 0, 0, 0, 48, 958},      {21, E, 0, 0, 0, 48, 959},
        {23, 0, 0, 0, 0, 48, 32219},    {24, 0, 0, 0, 0, 48, 32220},    {24, E, 0, 0, 0, 48, 32221},
        {25, 0, 0, 0, 0, 48, 954},      {25, E, 0, 0, 0, 48, 955},      {26, 0, 0, 0, 0, 48, 38863},
        {26, E, 0, 0, 0, 48, 39729},    {27, 0, 0, 0, 0, 48, 36382},    {27, E, 0, 0, 0, 48, 36383},
        {28, 0, 0, 0, 0, 48, 18450},    {28, E, 0, 0, 0, 48, 18451},    {29, 0, 0, 0, 0, 48, 51773},
        {0, 0, 0, 0, 0, 48, 3},         {30, E, 0, 0, 0, 48, 3},
        // Attack skills: weapon word and combo state.
        {14, 0, 1, 0, 0, 48, 913},      {14, E, 1, 0, 0, 48, 914},      {14, 0, 2, 0, 0, 48, 915},
        {14, E, 2, 0, 0, 48, 916},      {14, A, 2, 0, 0, 48, 64883},    {14, A | E, 2, 0, 0, 48, 71973},
        {14, 0, 8, 1, 0, 48, 927},      {14, E, 8, 1, 0, 48, 928},      {14, 0, 8, 2, 0, 48, 929},
        {14, E, 8, 2, 0, 48, 930},      {14, 0, 8, 3, 0, 48, 925},      {14, E, 8, 3, 0, 48, 926},
        {14, 0, 16, 0, 0, 48, 917},     {14, E, 16, 0, 0, 48, 918},     {14, 0, 32, 0, 0, 48, 36630},
        {14, E, 32, 0, 0, 48, 36631},   {14, 0, 64, 0, 0, 48, 36632},   {14, E, 64, 0, 0, 48, 36633},
        {14, B, 64, 0, 0, 48, 71975},   {14, B | E, 64, 0, 0, 48, 71974}, {14, 0, 70, 0, 0, 48, 40705},
        {14, E, 70, 0, 0, 48, 40706},   {14, 0, 128, 0, 0, 48, 921},    {14, E, 128, 0, 0, 48, 922},
        {14, 0, 185, 0, 0, 48, 919},    {14, E, 185, 1, 0, 48, 920},    {14, 0, 185, 2, 0, 48, 919},
        {14, E, 185, 3, 0, 48, 920},    {14, 0, 255, 0, 0, 48, 911},    {14, E, 255, 0, 0, 48, 912},
        {14, 0, 1, 1, 0, 48, 3},        {14, 0, 8, 0, 0, 48, 3},        {14, 0, 3, 0, 0, 48, 3},
        // Global skills: title 40 first, then professions 2 and 8.
        {22, 0, 0, 0, 2, 40, 73526},    {22, E, 0, 0, 8, 40, 73527},    {22, 0, 0, 0, 2, 48, 932},
        {22, E, 0, 0, 2, 48, 933},      {22, 0, 0, 0, 8, 48, 934},      {22, E, 0, 0, 8, 48, 935},
        {22, 0, 0, 0, 3, 48, 3},
    };
    for (const Row& row : rows) {
        ConstSkill r = SkTextRec(row.type, row.flags);
        r.weaponReq = row.weapon;
        r.comboStage = static_cast<u8>(row.combo);
        r.profession = static_cast<u8>(row.profession);
        r.title = static_cast<u8>(row.title);
        // The concise wording is asked for because the alternate names show only there; with the
        // full wording the A and B rows would give the ordinary ids.
        EXPECT_EQ(GmSkTypeTextIdOf(&r, false, true, false), row.id)
            << "type " << row.type << " flags " << row.flags << " weapon " << row.weapon << " combo " << row.combo;
    }
}

TEST_F(GmSkTextTest, EverySkillHasATypeTextAndADescription) {
    for (u32 id = 0; id < CONST_SKILL_COUNT; ++id) {
        const ConstSkill* s = ConstSkillGet(id);
        // The ids are not compared here. The calls only have to come back for each row of the
        // table in both wordings, plain or not; the description below is what is checked.
        for (bool plain : {false, true})
            for (bool concise : {false, true}) GmSkTypeTextIdOf(s, plain, concise, false);
        EXPECT_FALSE(SkTextWords(GmSkDescribeOf(s, 0, 15, false, false, false)).empty()) << id;
        Step();
    }
}

TEST_F(GmSkTextTest, DescriptionHighlightsScalingPairsOnlyAndTypeSeventeenUsesItsOwnLine) {
    const std::u16string mark = u"8fff8f";
    ConstSkill r = SkTextRec(17, 0);
    // Equal ends make a pair flat, so the number is the same at each rank and gets no highlight,
    // even though the range asked for is 0 to 15.
    r.scale1At0 = r.scale1At15 = 9;
    r.scale2At0 = r.scale2At15 = 3;
    r.scale3At0 = r.scale3At15 = 0;
    const std::u16string flat = SkTextWords(GmSkDescribeOf(&r, 0, 15, false, false, false));
    EXPECT_EQ(flat.find(mark), std::u16string::npos);
    // The expected body: text 501 with the three pair values as number texts, a value of zero
    // included.
    const TextWord* body = TextMakeArgs(501, TEXT_ARG_CODED1, TextMakeArgs(4, TEXT_ARG_NUM1, 9u, TEXT_ARG_END),
                                        TEXT_ARG_CODED2, TextMakeArgs(4, TEXT_ARG_NUM1, 3u, TEXT_ARG_END),
                                        TEXT_ARG_CODED3, TextMakeArgs(4, TEXT_ARG_NUM1, 0u, TEXT_ARG_END), TEXT_ARG_END);
    // Text 877 joins the body with the type line, and for type 17 that line is text 1 and not a
    // type name.
    EXPECT_EQ(flat, SkTextWords(TextMakeArgs(877, TEXT_ARG_CODED1, body, TEXT_ARG_CODED2, TextMake(1), TEXT_ARG_END)));
    // A scaling pair is highlighted even at one rank: 10..20 at rank 1 is 11.
    r.scale1At0 = 10;
    // The step per rank is (20 - 10) / 15, so rank 1 gives 10.67, which is shown rounded as 11.
    r.scale1At15 = 20;
    const std::u16string one = SkTextWords(GmSkDescribeOf(&r, 1, 1, false, false, false));
    EXPECT_NE(one.find(mark), std::u16string::npos);
    // The coded number is searched for as a run of words inside the description, so the check does
    // not depend on how the highlight wraps it.
    const std::u16string eleven = SkTextWords(TextMakeArgs(4, TEXT_ARG_NUM1, 11u, TEXT_ARG_END));
    EXPECT_NE(one.find(eleven), std::u16string::npos);
}

TEST_F(GmSkTextTest, TheWholeRangeIsZeroToTwelveOrToFifteenForATitleSkill) {
    ConstSkill r = SkTextRec(17, 0);
    r.scale1At0 = 0;
    // From 0 to 15 over fifteen ranks the value equals the rank, so a range ending at 12 and one
    // ending at 15 give different texts. The inequality below needs that; a flat pair would make
    // the two the same.
    r.scale1At15 = 15;
    const auto words = [](const TextWord* t) { return SkTextWords(t); };
    // The wording follows flag preference 50 as it stands (other tests of the program may load them).
    const bool c = PrIsLoaded() && PrGetFlag(50) != 0;
    EXPECT_EQ(words(GmSkDescribeSkillOf(&r)), words(GmSkDescribeOf(&r, 0, 12, c, c, false)));
    r.title = 5;
    EXPECT_EQ(words(GmSkDescribeSkillOf(&r)), words(GmSkDescribeOf(&r, 0, 15, c, c, false)));
    EXPECT_NE(words(GmSkDescribeSkillOf(&r)), words(GmSkDescribeOf(&r, 0, 12, c, c, false)));
    // A single rank is described as a range whose two ends are equal, in the same wording as the
    // whole range.
    EXPECT_EQ(words(GmSkDescribeAtRankOf(&r, 4)), words(GmSkDescribeOf(&r, 4, 4, c, c, false)));
}

// Times are shown in quarters. 0.1 s gives a quarter although it is nearer to zero, so a short
// time does not vanish, while 0 itself gives neither number nor fraction. Below one second the
// whole number is left out and not written as 0.
TEST_F(GmSkTextTest, QuarterTimes) {
    struct Case {
        float x;
        u32 whole;  // 0xFFFFFFFF: no number
        char16_t fraction;
    } cases[] = {
        {0, 0xFFFFFFFFu, 0},           {0.1f, 0xFFFFFFFFu, u'\u00BC'}, {0.25f, 0xFFFFFFFFu, u'\u00BC'},
        {0.5f, 0xFFFFFFFFu, u'\u00BD'}, {1.5f, 1, u'\u00BD'},           {2.75f, 2, u'\u00BE'},
        {3, 3, 0},
    };
    for (const Case& c : cases) {
        // The expected text is put together as the formatter does it: text 1 stands where there is
        // no whole number, and the fraction sign, if there is one, is appended as a string of one
        // character.
        const TextWord* t = c.whole == 0xFFFFFFFFu ? TextMake(1) : TextMakeArgs(4, TEXT_ARG_NUM1, c.whole, TEXT_ARG_END);
        if (c.fraction) {
            const char16_t f[2] = {c.fraction, 0};
            t = TextConcatCoded(t, TextMakeArgs(8, TEXT_ARG_STR1, f, TEXT_ARG_END));
        }
        EXPECT_EQ(SkTextWords(GmSkFormatQuarters(c.x)), SkTextWords(t)) << c.x;
    }
}

}  // namespace

namespace {

TEST_F(GmSkTextTest, StatisticLineValues) {
    ConstSkill r = SkTextRec(4, 0);
    // The stored charge cost is not shown as it stands: 130 comes out as 6.
    r.chargeCost = 130;
    EXPECT_EQ(SkTextWords(GmCtlSkStatValueText(&r, 1)), SkTextWords(TextMakeArgs(4, TEXT_ARG_NUM1, 6u, TEXT_ARG_END)));
    // The record holds an index into the cost table and not the cost. Index 11 stands for 15,
    // which the direct check below pins down.
    r.costIndex = 11;
    EXPECT_EQ(SkTextWords(GmCtlSkStatValueText(&r, 3)),
              SkTextWords(TextMakeArgs(4, TEXT_ARG_NUM1, static_cast<u32>(ConstSkillGetCost(11)), TEXT_ARG_END)));
    EXPECT_EQ(ConstSkillGetCost(11), 15);
    // Kinds 0 and 8 lie outside the lines that have a value; value and tooltip both fall back to
    // text 3.
    for (u32 kind : {0u, 8u}) {
        EXPECT_EQ(SkTextWords(GmCtlSkStatValueText(&r, kind)), SkTextWords(TextMake(3)));
        EXPECT_EQ(GmCtlSkStatTipTextId(kind), 3u);
    }
    // The activation time goes through the quarter formatter, so 1.5 reads as one and a half.
    r.activation = 1.5f;
    EXPECT_EQ(SkTextWords(GmCtlSkStatValueText(&r, 5)), SkTextWords(GmSkFormatQuarters(1.5f)));
    // The icon cell is not the kind's own number: kind 9 uses cell 10.
    EXPECT_EQ(GmCtlSkStatIconCell(9), 10u);
}

TEST_F(GmSkTextTest, StatisticLineMakesItsIconTextAndTooltip) {
    // The parameter is handed over by address, so it has to outlive the creation of the frame.
    const GmCtlSkStatParam p = {1, 3};
    const u32 f = Make(GmCtlSkStatProc, reinterpret_cast<uptr>(&p), 0, 0, 0, 60, 16);
    EXPECT_NE(FrameGetChild(f, 0), 0u);
    EXPECT_NE(FrameGetChild(f, 1), 0u);
    EXPECT_TRUE(FrameHasTooltip(f));
    FrameDestroy(f);
    Step();
}

}  // namespace

namespace {

// Returns the paints made since the last call as pairs of selected and hovered, because taking the
// calls also empties the record. There is room for 16, more than the tests here make between two
// calls.
std::vector<std::pair<u32, u32>> SkSelectionCalls() {
    UiArtSelectionCall calls[16];
    u32 n = 0;
    UiArtTakeSelectionCalls(calls, 16, &n);
    std::vector<std::pair<u32, u32>> out;
    for (u32 i = 0; i < n; ++i) out.push_back({calls[i].selected, calls[i].hovered});
    return out;
}

TEST_F(GmSkTextTest, SelectionHighlightFollowsItsTwoStates) {
    const u32 f = Make(GmCtlSelectionProc, 0, 0, 0, 0, 40, 40);
    // Throws away what creating the frame or an earlier test may have painted, so that the next
    // check sees only its own calls.
    SkSelectionCalls();
    FrameSendMsg(f, CTL_SELECTION_SET_SELECTED, 1, 0);
    FrameSendMsg(f, CTL_SELECTION_SET_HOVER, 1, 0);
    Step();
    // Both states changed before the step, yet there is one paint with the two of them: a change
    // only marks the frame, and the step paints it.
    EXPECT_EQ(SkSelectionCalls(), (std::vector<std::pair<u32, u32>>{{1, 1}}));
    FrameSendMsg(f, CTL_SELECTION_SET_SELECTED, 0, 0);
    Step();
    EXPECT_EQ(SkSelectionCalls(), (std::vector<std::pair<u32, u32>>{{0, 1}}));
    FrameSendMsg(f, CTL_SELECTION_SET_HOVER, 0, 0);
    Step();
    // With both states off there is nothing to highlight, so no call is made at all, not even one
    // of {0, 0}.
    EXPECT_TRUE(SkSelectionCalls().empty());
    // A state set again drops nothing: no new paint.
    FrameSendMsg(f, CTL_SELECTION_SET_HOVER, 1, 0);
    Step();
    EXPECT_EQ(SkSelectionCalls().size(), 1u);
    // The same value once more must not cause a repaint, so the record stays empty after the step.
    FrameSendMsg(f, CTL_SELECTION_SET_HOVER, 1, 0);
    Step();
    EXPECT_TRUE(SkSelectionCalls().empty());
    FrameDestroy(f);
    Step();
}

TEST_F(GmSkTextTest, EditBoxKeepsTheFocusForCodesItsHandlerFlagsName) {
    const u32 f = Make(GmEditDropFocusProc, 0, 0, 0, 0, 100, 20);
    // The flags belong to this one handler on the frame and name the notification codes that keep
    // the focus. With the value 2, code 10 keeps it and code 9 does not.
    FrameSetHandlerFlags(f, GmEditDropFocusProc, 2, 0);
    FrameSetFocus(f);
    // The notification names the edit box itself as its sender and is delivered straight to that
    // frame, so its handler runs without any key input.
    FrameNotify cancel = {f, 0, 10, 0, 0, 0};
    FrameDeliver(&FrameFromId(f)->msg, FRAME_MSG_NOTIFY, reinterpret_cast<uptr>(&cancel), 0);
    EXPECT_EQ(FrameGetFocus(), f);
    // Sent second on purpose: the focus is still on the box from the first notification, so its
    // loss can only come from this code.
    FrameNotify enter = {f, 0, 9, 0, 0, 0};
    FrameDeliver(&FrameFromId(f)->msg, FRAME_MSG_NOTIFY, reinterpret_cast<uptr>(&enter), 0);
    EXPECT_NE(FrameGetFocus(), f);
    FrameDestroy(f);
    Step();
}

}  // namespace
