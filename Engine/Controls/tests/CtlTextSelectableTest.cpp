// The selectable text item: decoding, selection by its owner, the number column, the mouse, the
// unskinned backgrounds, and the natural order of texts.
#include "Engine/Controls/tests/CtlTestSupport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

TEST(CtlTextSelectableCompare, NumbersInsideTextsCompareByValue) {
    const struct {
        const char16_t* a;
        const char16_t* b;
        // Digit runs compare by value, so leading zeros do not count: 007 equals 7. A difference
        // between numbers is held back, and a later difference in characters overrules it: "a10b"
        // comes before "a9c" because b is before c, although 10 is more than 9. Otherwise the held
        // difference decides, as for "item2" and "item10".
        i32 want;
    } cases[] = {
        {u"item2", u"item10", -1},
        {u"item10", u"item10", 0},
        {u"x", u"y", -1},
        {u"b1", u"a2", 1},
        {u"a9b", u"a10b", -1},
        {u"a10b", u"a9c", -1},
        {u"a9b", u"a9c", -1},
        {u"a007", u"a7", 0},
        {u"", u"", 0},
        {u"", u"a", -1},
        {u"a1", u"ab", -1},
        // Runs past 32 bits still compare by value.
        {u"n4294967296", u"n4294967295", 1},
        {u"n99999999999999999999999", u"n100000000000000000000000", -1},
        {u"n000000000000000000000001", u"n2", -1},
        // A difference in the earlier number decides at the next pair of digit runs.
        {u"1x2", u"2x1", -1},
        // Characters compare as unsigned 16-bit values.
        {u"\u00e9", u"z", 1},
    };
    for (const auto& c : cases) {
        const std::u16string a(c.a), b(c.b);
        EXPECT_EQ(CtlTextSelectableCompare(c.a, c.b), c.want) << a.size() << " " << b.size();
        // Swapping the texts must flip the sign; an order without this would make sorting depend
        // on which item is asked first.
        EXPECT_EQ(CtlTextSelectableCompare(c.b, c.a), -c.want);
    }
}

class CtlTextSelectableTest : public CtlFixture {
protected:
    // Passing null sends no text at all. The final Notes() drains what making the item reported,
    // so a test sees just what it causes itself.
    u32 Item(const char16_t* literal, u32 style = 0, float x = 100) {
        const u32 f = Make(CtlTextSelectableProc, 0, style, x, 100, 200, 30);
        if (literal) FrameSendMsg(f, CTL_TEXTSEL_SET_LITERAL, reinterpret_cast<uptr>(literal), 0);
        Step();
        Notes();
        return f;
    }
    // The colour of the background quad of a repaint, 0 when none was built.
    u32 Background(u32 f) {
        // The record keeps the colour of the last quad built, perhaps for an earlier repaint.
        // Comparing the counter before and after tells whether this repaint built one.
        const u32 built = GrGetColorMaterialSeenForTest()->built;
        FrameClearContent(f);
        Step();
        const GrColorMaterialSeen* seen = GrGetColorMaterialSeenForTest();
        return seen->built != built ? seen->color : 0;
    }
    // Notes without their argument (a pointer for clicks).
    std::vector<std::string> Codes() {
        std::vector<std::string> out;
        // A note reads "frame code argument"; cutting at the last blank leaves "frame code", the
        // form Code() builds.
        for (const std::string& n : Notes()) out.push_back(n.substr(0, n.rfind(' ')));
        return out;
    }
    static std::string Code(u32 frame, u32 code) {
        return std::to_string(frame) + " " + std::to_string(code);
    }
};
using CtlTextSelectableDeathTest = CtlTextSelectableTest;

TEST_F(CtlTextSelectableTest, TheSameCodedTextIsNotDecodedAgain) {
    const u32 f = Make(CtlTextSelectableProc, reinterpret_cast<uptr>(TextMake(2)), 0, 100, 100, 200, 30);
    Step();
    // Note 9 goes with a newly decoded text, so its absence after the second message shows that
    // the equal coded text was not decoded again.
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(f, 9, 0)});
    Array<char16_t> text;
    CtlTextSelectableGetText(f, &text);
    EXPECT_EQ(std::u16string(text.Data()), u"Cancel");
    FrameSendMsg(f, CTL_TEXTSEL_SET_TEXT, reinterpret_cast<uptr>(TextMake(2)), 0);
    Step();
    EXPECT_TRUE(Notes().empty());
    FrameSendMsg(f, CTL_TEXTSEL_SET_TEXT, reinterpret_cast<uptr>(TextMake(3)), 0);
    Step();
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(f, 9, 0)});
    CtlTextSelectableGetText(f, &text);
    EXPECT_EQ(std::u16string(text.Data()), u"four five");
    // Null clears the text.
    FrameSendMsg(f, CTL_TEXTSEL_SET_TEXT, 0, 0);
    Step();
    CtlTextSelectableGetText(f, &text);
    EXPECT_EQ(std::u16string(text.Data()), u"");
    EXPECT_TRUE(TextsOf(f).empty());
}

TEST_F(CtlTextSelectableTest, AnItemMadeInactiveWhileSelectedSaysSoAndStaysSelected) {
    const u32 f = Item(u"a");
    FrameSendMsg(f, CTL_TEXTSEL_SELECT, 0, 0);
    FrameSendMsg(f, CTL_TEXTSEL_SET_ACTIVE, 0, 0);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(f, 6, 0)});
    // Going inactive tells the owner but does not deselect: taking the selection away is left to
    // the owner.
    EXPECT_EQ(CtlTextSelectableGetSelected(f), 1u);
    EXPECT_EQ(CtlTextSelectableGetActive(f), 0u);
    FrameSendMsg(f, CTL_TEXTSEL_SET_ACTIVE, 0, 0);  // no change, nothing said
    FrameSendMsg(f, CTL_TEXTSEL_SET_ACTIVE, 1, 0);
    EXPECT_TRUE(Notes().empty());
    // Disabling a selected item says the same.
    FrameEnable(f, 0);
    // The item is still selected from the start of the test, so disabling it has something to
    // report.
    Step();
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(f, 6, 0)});
}

TEST_F(CtlTextSelectableTest, TheNumberTakesAColumnBeforeTheText) {
    const u32 f = Item(u"abc");
    const auto plain = SizeOf(f);
    CtlTextSelectableSetNumber(f, 7, 24);
    Step();
    const auto numbered = SizeOf(f);
    // The column's 24 are added to the width alone. The number is painted as a text of its own,
    // and the item's text starts 24 to its right.
    EXPECT_EQ(numbered.first, plain.first + 24);
    EXPECT_EQ(numbered.second, plain.second);
    const std::vector<Seen> texts = TextsOf(f);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, u"7");
    EXPECT_EQ(texts[1].text, u"abc");
    EXPECT_EQ(texts[1].x - texts[0].x, 24);
    CtlTextSelNumber n = {};
    FrameSendMsg(f, CTL_TEXTSEL_GET_NUMBER, 0, reinterpret_cast<uptr>(&n));
    EXPECT_EQ(n.number, 7);
    EXPECT_EQ(n.width, 24);
    // A number alone still measures one line high, and never wider than offered.
    const u32 empty = Item(nullptr);
    CtlTextSelectableSetNumber(empty, 3, 24);
    // The insets add 1 left, 1 right and 2 below.
    EXPECT_EQ(SizeOf(empty), std::make_pair(24.0f + 2, LINE + 2));
    // An offer of 12 by 7 less the insets of 2 leaves 10 by 5, so both the column of 24 and the
    // line height are cut down to that.
    EXPECT_EQ(SizeOf(empty, 12, 7), std::make_pair(10.0f + 2, 5.0f + 2));
    EXPECT_EQ(SizeOf(Item(nullptr, CTL_TEXTSEL_STYLE_ONE_LINE, 400)), std::make_pair(0.0f + 2, LINE + 2));
}

TEST_F(CtlTextSelectableTest, APressAsksForSelectionThenClicks) {
    const u32 f = Item(u"a");
    Click(150, 110);
    // A press on an unselected item sends 7, the request, and then 8, the click. The item does not
    // select itself; once the owner has done so, a press gives 8 alone.
    EXPECT_EQ(Codes(), (std::vector<std::string>{Code(f, 7), Code(f, 8)}));
    FrameSendMsg(f, CTL_TEXTSEL_SELECT, 0, 0);
    Click(150, 110);
    EXPECT_EQ(Codes(), std::vector<std::string>{Code(f, 8)});
    // With 0x800 the click comes with a release inside.
    const u32 late = Item(u"b", CTL_TEXTSEL_STYLE_CLICK_ON_RELEASE, 400);
    Down(450, 110);
    // In this style the press sends the request at once and the click waits for the release.
    EXPECT_EQ(Codes(), std::vector<std::string>{Code(late, 7)});
    Up(450, 110);
    EXPECT_EQ(Codes(), std::vector<std::string>{Code(late, 8)});
    Down(450, 110);
    Move(900, 500);
    Up(900, 500);
    // The release happened outside the item, so no 8 follows. The 7 comes again because nobody
    // answered the first request.
    EXPECT_EQ(Codes(), std::vector<std::string>{Code(late, 7)});
    // With 0x2000 moving over an unselected item asks for it.
    const u32 hover = Item(u"c", CTL_TEXTSEL_STYLE_HOVER_SELECTS, 700);
    Move(750, 110);
    EXPECT_EQ(Codes(), std::vector<std::string>{Code(hover, 7)});
}

TEST_F(CtlTextSelectableTest, BackgroundsByStateAndNoneWhenInactive) {
    const u32 f = Item(u"a");
    // Moves the mouse off the item, which covers 100 to 300 across, so that hovering does not
    // colour the first repaint.
    Move(900, 500);
    EXPECT_EQ(Background(f), 0u);
    Move(150, 110);
    EXPECT_EQ(Background(f), 0xFF404040u);
    FrameSendMsg(f, CTL_TEXTSEL_SELECT, 0, 0);
    // The state picks the grey: 0x40 for hovered, 0x96 for selected and hovered, 0x80 for selected
    // alone.
    EXPECT_EQ(Background(f), 0xFF969696u);
    Move(900, 500);
    EXPECT_EQ(Background(f), 0xFF808080u);
    // Inactive: no background, presses and hover ignored.
    FrameSendMsg(f, CTL_TEXTSEL_SET_ACTIVE, 0, 0);
    // Making a selected item inactive sends note 6; it is drained here so that the last check sees
    // just what the click causes.
    Notes();
    EXPECT_EQ(Background(f), 0u);
    Move(150, 110);
    EXPECT_EQ(Background(f), 0u);
    Click(150, 110);
    EXPECT_TRUE(Notes().empty());
}

TEST_F(CtlTextSelectableTest, TheSortProcedureComparesTheShownTexts) {
    const u32 a = Item(u"file10", 0, 100);
    const u32 b = Item(u"file9", 0, 400);
    // Gives 1 when the first item belongs after the second, as 10 after 9, and 0 otherwise, equal
    // items included.
    EXPECT_EQ(CtlTextSelectableSortProc(a, b), 1u);
    EXPECT_EQ(CtlTextSelectableSortProc(b, a), 0u);
    EXPECT_EQ(CtlTextSelectableSortProc(a, a), 0u);
}

TEST_F(CtlTextSelectableDeathTest, MisuseIsAFailedCheck) {
    // In this style the test program is started afresh for each death check instead of carrying on
    // from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const u32 f = Item(u"a");
    const struct {
        const char* where;
        // The lambdas capture nothing and so convert to plain function pointers; the item is
        // passed in.
        void (*run)(u32 frame);
    } cases[] = {
        {"CtlTextSelectable(421)", [](u32 s) { FrameSendMsg(s, CTL_TEXTSEL_DESELECT, 0, 0); }},
        {"CtlTextSelectable(434)",
         [](u32 s) {
             // The first selection is allowed; selecting an item that is already selected is the
             // misuse.
             FrameSendMsg(s, CTL_TEXTSEL_SELECT, 0, 0);
             FrameSendMsg(s, CTL_TEXTSEL_SELECT, 0, 0);
         }},
        {"CtlTextSelectable(439)",
         [](u32 s) {
             FrameSendMsg(s, CTL_TEXTSEL_SET_ACTIVE, 0, 0);
             FrameSendMsg(s, CTL_TEXTSEL_SELECT, 0, 0);
         }},
        {"CtlTextSelectable(452)", [](u32 s) { FrameSendMsg(s, CTL_TEXTSEL_GET_NUMBER, 0, 0); }},
        {"CtlTextSelectable(462)", [](u32 s) { FrameSendMsg(s, CTL_TEXTSEL_GET_ACTIVE, 0, 0); }},
        {"CtlTextSelectable(471)", [](u32 s) { FrameSendMsg(s, CTL_TEXTSEL_GET_SELECTED, 0, 0); }},
        {"CtlTextSelectable(480)", [](u32 s) { FrameSendMsg(s, CTL_TEXTSEL_GET_TEXT, 0, 0); }},
        {"CtlTextSelectable(874)", [](u32 s) { CtlTextSelectableGetText(s, nullptr); }},
        {"CtlTextSelectable(984)", [](u32) { CtlTextSelectableCompare(nullptr, u""); }},
        {"CtlTextSelectable(985)", [](u32) { CtlTextSelectableCompare(u"", nullptr); }},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(c.run(f), testing::ExitedWithCode(1), "") << c.where;
        // Each failed check ends with exit code 1, so the place named in the report is what proves
        // that the intended check stopped the run.
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
