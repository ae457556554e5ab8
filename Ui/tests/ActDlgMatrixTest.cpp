// The matrix card dialog: the grid's marked cells and their paint, the keypad's shuffled places from a
// scripted generator, and the answer the keys build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Ui/Account/ActDialogs.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Counts the draws made through the test hook. The keypad test sets it back to zero just before
// its own layout, so the count then covers that layout alone.
u32 g_amxDraws = 0;
// Stands in for the random range generator and returns its first argument on each call. The
// keypad's shuffle is then the same on each run, which is what lets a test name exact key
// positions.
u32 AmxDrawZero(u32 a, u32) {
    ++g_amxDraws;
    return a;
}

// What the dialog's parent heard: "<code> <answer or argument>".
std::vector<std::u16string> g_amxHeard;
// Only codes 6 and 7 are recorded, and every message still goes on to the default procedure. With
// code 7 the argument is read as zero-terminated UTF-16 text and copied, so the record outlives
// the field it came from.
u32 AmxParentProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        // Codes other than 7 get the prefix "6 " here, but the check before the push drops those
        // that are neither 6 nor 7.
        std::u16string s = n->code == 7 ? u"7 " : u"6 ";
        if (n->code == 7 && n->arg) s += reinterpret_cast<const char16_t*>(n->arg);
        if (n->code == 6 || n->code == 7) g_amxHeard.push_back(s);
    }
    return FrameDefaultProc(msg, value, out);
}

// Opens the dialog under a listening parent and reaches its parts through child ids. The generator
// hook and the log queue are set up before a dialog exists, so draws and log lines from its
// creation are caught as well.
class ActDlgMatrixTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_amxDraws = 0;
        g_amxHeard.clear();
        RandomSetRangeHookForTest(AmxDrawZero);
        log = LogQueueCreate(false);
    }
    // Turns art recording off as well, because the paint test switches it on and leaves it on. The
    // null hook takes the scripted generator out again before the next test.
    void TearDown() override {
        LogQueueDestroy(log);
        RandomSetRangeHookForTest(nullptr);
        UiSkinArtRecord(false);
        CtlFixture::TearDown();
    }
    // Needs at least three entries in cells, since it reads indices 0 to 2. It steps once before
    // returning, so tests can read geometry and state straight away.
    u32 Open(std::vector<u32> cells) {
        // The dialog's creation data is three little-endian 32-bit cell numbers at byte offsets 0,
        // 4 and 8, which fill the 12 bytes of words.
        for (u32 i = 0; i < 3; ++i) LeWrite32(words + 4 * i, cells[i]);
        host = Make(AmxParentProc, 0, 0, 0, 0, 900, 800);
        dlg = FrameCreate(host, 0, 12, ActDlgMatrixProc, reinterpret_cast<uptr>(words), nullptr);
        const float pos[2] = {0, 0}, size[2] = {700, 700};
        FrameSetRect(dlg, pos, size);
        Step();
        return dlg;
    }
    u32 Child(u32 id) { return FrameGetChild(dlg, id); }
    u32 Cell(u32 id) { return CtlFrameListGetChild(Child(ACT_MATRIX_CHILD_GRID), id); }
    // Starts from 99, a state no test expects, so a cell that leaves the message unanswered fails
    // the comparison instead of passing as 0.
    u32 State(u32 id) {
        u32 s = 99;
        FrameSendMsg(Cell(id), ACT_MATRIX_CELL_GET_STATE, 0, reinterpret_cast<uptr>(&s));
        return s;
    }
    // The '?' has the same role as the 99 in State: it shows up if the cell writes nothing.
    char16_t Char(u32 id) {
        char16_t c = u'?';
        FrameSendMsg(Cell(id), ACT_MATRIX_CELL_GET_CHAR, 0, reinterpret_cast<uptr>(&c));
        return c;
    }
    u32 Key(u32 id) { return FrameGetChild(Child(ACT_MATRIX_CHILD_KEYPAD), id); }
    void Press(u32 key) {
        FrameSendMsg(Key(key), CTL_BTN_ACTIVATE, 0, 0);
        Step();
    }
    // The buffer has room for more than the 31 digits the field accepts, so an answer that grew
    // past the limit would be seen and not cut off here.
    std::u16string Answer() {
        char16_t buffer[64] = {};
        FrameSendMsg(Child(ACT_MATRIX_CHILD_ANSWER), CTL_EDIT_GET_TEXT, 64, reinterpret_cast<uptr>(buffer));
        return buffer;
    }
    // Gives left, bottom, width and height relative to the parent frame. Y grows upward, so the
    // top row of a grid has the largest second value.
    static std::vector<float> Rect(u32 frame) {
        float pos[2], size[2];
        FrameGetGeometry(frame, pos, size, nullptr, nullptr);
        return {pos[0], pos[1], size[0], size[1]};
    }
    // Reads the queue until it returns null and joins the lines with newlines. Characters are
    // narrowed to one byte, which is enough for the ASCII fragments the tests search for.
    std::string Logged() {
        std::string all;
        int level = 0;
        while (const char16_t* t = LogQueueRead(log, &level)) {
            for (; *t; ++t) all.push_back(char(*t));
            all.push_back('\n');
        }
        return all;
    }

    // A member and not a local of Open, because the dialog is handed a pointer to it.
    u8 words[12] = {};
    u32 host = 0;
    u32 dlg = 0;
    LogReader* log = nullptr;
};

TEST_F(ActDlgMatrixTest, AskedCellsAndHeadersAreMarked) {
    EXPECT_EQ(ActMatrixGridIdOfCell(0), 11u);   // row 1, column A
    EXPECT_EQ(ActMatrixGridIdOfCell(80), 99u);  // row 9, column I
    // The grid is ten by ten with row 0 and column 0 for headers, while the card's cells count
    // nine to a row. Cell 40 is row 40 / 9 = 4 and column 40 % 9 = 4 from zero, so its grid id is
    // 5 * 10 + 5 = 55.
    Open({0, 40, 80});
    // State 2 is an asked cell, whose character is its place in the request. State 1 is a header:
    // ids 10 to 90 carry the row digit and ids 1 to 9 the column letter. The corner 0 and the
    // unasked cell 12 have neither mark nor character.
    struct Case {
        u32 id;
        u32 state;
        char16_t ch;
    } cases[] = {{11, 2, u'1'}, {55, 2, u'2'}, {99, 2, u'3'}, {0, 0, 0},   {12, 0, 0},
                 {10, 1, u'1'}, {90, 1, u'9'}, {1, 1, u'A'},  {9, 1, u'I'}};
    for (const Case& c : cases) {
        EXPECT_EQ(State(c.id), c.state) << c.id;
        EXPECT_EQ(Char(c.id), c.ch) << c.id;
    }
    for (u32 id = 0; id < 100; ++id) EXPECT_NE(Cell(id), 0u) << id;
    EXPECT_EQ(Cell(100), 0u);
}

TEST_F(ActDlgMatrixTest, CellsOutsideTheCardAreIgnoredWithALine) {
    // 81 is one past the last card cell, and 0xFFFFFFFF checks that the number is compared and
    // logged as unsigned, as 4294967295.
    Open({81, 5, 0xFFFFFFFFu});
    u32 asked = 0;
    for (u32 id = 0; id < 100; ++id) asked += State(id) == ACT_MATRIX_CELL_ASKED;
    EXPECT_EQ(asked, 1u);
    // Cell 5 was second in the request and keeps the digit 2 although the entry before it was
    // dropped. The numbers follow the request, not the count of valid cells.
    EXPECT_EQ(Char(ActMatrixGridIdOfCell(5)), u'2');
    const std::string lines = Logged();
    EXPECT_NE(lines.find("asked cell 81 outside"), std::string::npos);
    EXPECT_NE(lines.find("asked cell 4294967295 outside"), std::string::npos);
}

TEST_F(ActDlgMatrixTest, HeadersPaintRedAndAskedCellsGreenUnderTheCellArt) {
    UiSkinArtRecord(true);
    Open({0, 40, 80});
    // Clearing the content makes these cells paint again in the next step. The take that follows
    // throws away what was recorded while opening, so the second take holds only the repaint.
    for (u32 id : {0u, 1u, 11u}) FrameClearContent(Cell(id));
    UiSkinArtTake();
    Step();
    const std::vector<UiSkinArtSeen> seen = UiSkinArtTake();
    struct Case {
        u32 id;
        u32 quad;  // 0: none
    } cases[] = {{0, 0}, {1, ACT_MATRIX_HEADER_COLOR}, {11, ACT_MATRIX_ASKED_COLOR}};
    for (const Case& c : cases) {
        std::vector<UiSkinArtSeen> mine;
        for (const UiSkinArtSeen& s : seen)
            if (s.frame == Cell(c.id)) mine.push_back(s);
        // A header or asked cell paints a coloured quad and then the cell art, while the corner
        // paints the art alone.
        ASSERT_EQ(mine.size(), c.quad ? 2u : 1u) << c.id;
        if (c.quad) {
            EXPECT_EQ(mine[0].kind, u32(UI_ART_QUAD));
            EXPECT_EQ(mine[0].color, c.quad);
            EXPECT_EQ(mine[0].layer, 0u);
        }
        EXPECT_EQ(mine.back().kind, u32(UI_ART_CELL));
        EXPECT_EQ(mine.back().fileId, UI_ART_MATRIX_CELL);
        // The art stays on layer 1 even for the corner, where no quad lies on layer 0 beneath it.
        EXPECT_EQ(mine.back().layer, 1u);
    }
    // The top byte 7F is the alpha, about half opaque, followed by red, green and blue.
    EXPECT_EQ(ACT_MATRIX_HEADER_COLOR, 0x7FFF0000u);
    EXPECT_EQ(ACT_MATRIX_ASKED_COLOR, 0x7F00FF00u);
}

TEST_F(ActDlgMatrixTest, KeypadPlacesFromTheGeneratorOnEveryLayout) {
    // The 16 pixel line height fixes the key spacing: 32 for the key plus half a line, 8, makes 40
    // from one key to the next.
    DefineCellFont(1, 8, 16);
    FrameDefineTextStyle(9, 1, 0, 0xFFFFFFFFu, nullptr);
    const u32 keypad = Make(ActMatrixKeypadProc, 0, 0, 0, 0, 150, 100);
    FrameSetTextStyle(keypad, 9);
    ASSERT_EQ(FrameGetTextHeight(keypad), 16.0f);
    g_amxDraws = 0;
    const float pos[2] = {0, 0}, size[2] = {150, 200};
    FrameSetRect(keypad, pos, size);
    Step();
    // One draw for each of the ten digits; the clear key has a fixed place and takes none.
    EXPECT_EQ(g_amxDraws, 10u);
    // Every draw 0: key 0 takes slot 9, key d slot d - 1; s = 32 + 16 / 2.
    auto key = [&](u32 id) { return Rect(FrameGetChild(keypad, id)); };
    // Slots run three to a row from the top. Slot 9 is row 3, column 0, so y is 160 - 3 * 40 = 40
    // and x is 0. Key 5 in slot 4 is row 1, column 1, at 40, 120.
    EXPECT_EQ(key(0), (std::vector<float>{0, 40, 32, 32}));
    EXPECT_EQ(key(1), (std::vector<float>{0, 160, 32, 32}));
    EXPECT_EQ(key(5), (std::vector<float>{40, 120, 32, 32}));
    EXPECT_EQ(key(9), (std::vector<float>{80, 80, 32, 32}));
    // The clear key fills the two columns beside slot 9: 32 + 8 + 32 = 72 wide.
    EXPECT_EQ(key(ACT_MATRIX_KEY_CLEAR), (std::vector<float>{40, 40, 72, 32}));
    // Three columns give 3 * 32 + 2 * 8 = 112 and four rows give 4 * 32 + 3 * 8 = 152.
    EXPECT_EQ(SizeOf(keypad), std::make_pair(112.0f, 152.0f));
    // A new layout draws ten more numbers, so the digits are placed afresh each time and not just
    // at creation.
    FrameInvalidateLayout(keypad);
    Step();
    EXPECT_EQ(g_amxDraws, 20u);
}

TEST_F(ActDlgMatrixTest, TheKeysBuildTheAnswerAndTheFieldTakesNoTyping) {
    Open({0, 40, 80});
    const u32 submit = Child(ACT_MATRIX_CHILD_SUBMIT);
    EXPECT_FALSE(FrameIsEnabled(submit));
    // Keys are addressed by their digit as child id, so the shuffled places do not matter here.
    // The 0 in the middle shows that a zero is appended like other digits.
    for (u32 d : {4u, 0u, 7u}) Press(d);
    EXPECT_EQ(Answer(), u"407");
    EXPECT_TRUE(FrameIsEnabled(submit));
    Press(ACT_MATRIX_KEY_CLEAR);
    EXPECT_EQ(Answer(), u"");
    EXPECT_FALSE(FrameIsEnabled(submit));
    // Typing into the field changes nothing.
    FrameSetFocus(Child(ACT_MATRIX_CHILD_ANSWER));
    Queue(13, {u'5', 0, 0});
    Step();
    EXPECT_EQ(Answer(), u"");
    // The 31st digit is taken, the 32nd not.
    for (u32 i = 0; i < 32; ++i) Press(i % 10);
    EXPECT_EQ(Answer().size(), 31u);
    EXPECT_EQ(Answer().substr(0, 11), u"01234567890");
}

TEST_F(ActDlgMatrixTest, SubmitReportsTheAnswerAndClearsTheField) {
    Open({0, 40, 80});
    for (u32 d : {9u, 1u, 3u}) Press(d);
    FrameSendMsg(Child(ACT_MATRIX_CHILD_SUBMIT), CTL_BTN_ACTIVATE, 0, 0);
    Step();
    // Comparing the whole list also proves that nothing else was reported and that the text was
    // still intact when the parent heard it, before the field was cleared.
    EXPECT_EQ(g_amxHeard, std::vector<std::u16string>{u"7 913"});
    EXPECT_EQ(Answer(), u"");
    EXPECT_FALSE(FrameIsEnabled(Child(ACT_MATRIX_CHILD_SUBMIT)));
    FrameSendMsg(Child(ACT_MATRIX_CHILD_CANCEL), CTL_BTN_ACTIVATE, 0, 0);
    Step();
    // The submit record is still first in the list, so the cancel is looked for at its end.
    EXPECT_EQ(g_amxHeard.back(), u"6 ");
    EXPECT_EQ(Logged().find("913"), std::string::npos);  // the answer is a secret
}

TEST_F(ActDlgMatrixTest, DialogLayoutAndMeasure) {
    Open({0, 40, 80});
    const float h = FrameGetTextHeight(dlg) / 2;
    const std::vector<float> grid = Rect(Child(ACT_MATRIX_CHILD_GRID));
    EXPECT_EQ(grid[2], 256.0f);
    EXPECT_EQ(grid[3], 256.0f);
    EXPECT_EQ(grid[0], h);
    EXPECT_EQ(Rect(Child(ACT_MATRIX_CHILD_CANCEL))[2], 120.0f);
    EXPECT_EQ(Rect(Child(ACT_MATRIX_CHILD_ANSWER))[2], 120.0f);
    const auto size = SizeOf(dlg);
    // Lower bounds only: the grid, the 120 wide column and a half-line margin on either side must
    // fit, and the texts may ask for more.
    EXPECT_GE(size.first, 256 + 2 * h + 120);
    EXPECT_GE(size.second, 256 + 4 * h);
    // Each grid cell is a tenth of the grid, row 0 at the top.
    const std::vector<float> corner = Rect(Cell(0));
    EXPECT_EQ(corner[0], 0.0f);
    // Row 0 ends at the grid's top edge, so its lower edge is 256 - 25.6 = 230.4. The tolerance is
    // there because 25.6 has no exact float value.
    EXPECT_NEAR(corner[1], 256 - 25.6f, 1e-3);
    EXPECT_NEAR(corner[2], 25.6f, 1e-3);
    EXPECT_NEAR(corner[3], 25.6f, 1e-3);
    EXPECT_EQ(Rect(Cell(99))[1], 0.0f);
}

}  // namespace
