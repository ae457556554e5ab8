// The list and table control: rows and selection bookkeeping, the scroll bar's rule, pending texts,
// the header row, mouse and key notifications, bottom-up stacking and owner-drawn cells.
#include "Engine/Controls/tests/CtlTestSupport.h"

namespace {

// Drives a list control through messages and checks its state by queries, hit tests, drawn text
// and the notices its parent receives. The fixture's small wrappers build message records and give
// outputs starting values that a real answer would not normally have. Adding rows and laying them
// out are separate: Step has to run before hit tests or drawn text reflect a change. Notes empties
// the log as it returns it, so tests call it once to discard setup noise and again to read the
// result. Local y grows upward, so the top row of a normal list lies just below LIST_H.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Rows of "four five" are one line (20) high; a list of 200 shows ten.
constexpr float LIST_X = 10, LIST_Y = 10, LIST_W = 300, LIST_H = 200;

struct OwnerLog {
    u32 paints = 0;
    u32 measures = 0;
};
// Global because the frame procedure is a plain function without access to the fixture. A test
// that uses it must reset it first.
OwnerLog g_owner;
// Stands in for a parent that draws the cells itself. It counts measure and paint requests,
// answers each measure with 40 x 25, and still passes every message on to the default procedure.
u32 OwnerParentProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        if (n->code == CTL_LIST_NOTIFY_MEASURE_CELL) {
            ++g_owner.measures;
            // The notice's argument is the address of a measure record, and the answer is written
            // through that record's size pointer.
            float* size = reinterpret_cast<CtlListMeasureCell*>(n->arg)->size;
            size[0] = 40;
            size[1] = 25;
        } else if (n->code == CTL_LIST_NOTIFY_PAINT_CELL) {
            ++g_owner.paints;
        }
    }
    return FrameDefaultProc(msg, value, out);
}

class CtlListTest : public CtlFixture {
protected:
    // The last argument is the parent passed to Make, used when a test puts the list inside a
    // frame of its own.
    u32 List(u32 style = 0, uptr param = 0, u32 in = 0) {
        return Make(CtlListProc, param, style, LIST_X, LIST_Y, LIST_W, LIST_H, in);
    }
    // A one-column row; at -1 appended.
    static void Add(u32 list, i32 at = -1, u32 cellStyle = 0, u32 user = 0) {
        // The flags tell the control which fields of the record count, so a field set without its
        // flag is not part of the request.
        CtlListCell c = {};
        c.flags = CTL_LIST_CELL_TEXT | CTL_LIST_CELL_STYLE | CTL_LIST_CELL_USER;
        // The cell's text pointer is not const because the same record type also receives text
        // when a cell is read.
        c.text = const_cast<char16_t*>(TextMake(3));
        c.cellStyle = cellStyle;
        c.user = user;
        // Without the row flag the record asks for an append, so row 0 has to be flagged to mean
        // an insert at the front.
        if (at >= 0) {
            c.flags |= CTL_LIST_CELL_ROW;
            c.row = at;
        }
        FrameSendMsg(list, CTL_LIST_ADD_ROW, reinterpret_cast<uptr>(&c), 0);
    }
    // Numbers the rows through their user value, from 0 on each call, and steps once after the
    // last one.
    void AddRows(u32 list, u32 n) {
        for (u32 i = 0; i < n; ++i) Add(list, -1, 0, i);
        Step();
    }
    static i32 Selection(u32 list) {
        // Starts at -2 because -1 is a valid answer, meaning that nothing is selected.
        i32 s = -2;
        FrameSendMsg(list, CTL_LIST_GET_SELECTION, reinterpret_cast<uptr>(&s), 0);
        return s;
    }
    static u32 FirstRow(u32 list) {
        u32 f = 99;
        FrameSendMsg(list, CTL_LIST_GET_FIRST_ROW, reinterpret_cast<uptr>(&f), 0);
        return f;
    }
    static std::pair<i32, i32> Hit(u32 list, float x, float y) {
        // Coordinates are local to the list, unlike those of the mouse helpers, which use the
        // parent's. The -2 values would show that no answer was written.
        CtlListHit h = {x, y, -2, -2};
        FrameSendMsg(list, CTL_LIST_HIT_TEST, reinterpret_cast<uptr>(&h), 0);
        return {h.row, h.column};
    }
    static void Select(u32 list, i32 row) { FrameSendMsg(list, CTL_LIST_SELECT, static_cast<uptr>(row), 0); }
    static u32 Bar(u32 list) { return FrameGetChild(list, 0); }
    // The parent's y of the middle of row r of a top-down list with rows of 20.
    static float RowY(u32 r) { return LIST_Y + LIST_H - 20 * static_cast<float>(r) - 10; }
};
using CtlListDeathTest = CtlListTest;

TEST_F(CtlListTest, AnEmptyListHitsNothingNotifiesEveryKeyAndHasAnEmptyRange) {
    const u32 l = List(CTL_STYLE_FOCUSABLE);
    EXPECT_EQ(Hit(l, 10, 190), std::make_pair(-1, -1));
    // Filled with 7 so that the zeros below must come from the scroll bar.
    i32 range[2] = {7, 7};
    CtlScrollGetRange(Bar(l), range);
    EXPECT_EQ(range[0], 0);
    EXPECT_EQ(range[1], 0);
    FrameSetFocus(l);
    Step();
    Notes();
    Tap(28);
    Tap(65);
    // With no rows, a key press still sends the selection notice, carrying -1 converted to the
    // unsigned argument type.
    const std::string none = std::to_string(l) + " 17 " + std::to_string(static_cast<uptr>(-1));
    EXPECT_EQ(Notes(), (std::vector<std::string>{none, none}));
}

TEST_F(CtlListTest, RowsThatFitHideTheBarAndTakeTheFullWidth) {
    const u32 l = List();
    AddRows(l, 10);
    EXPECT_FALSE(FrameIsVisible(Bar(l)));
    // Ten rows of 20 fill the height of 200 exactly, so no bar is needed and even the last pixel
    // column belongs to a row.
    EXPECT_EQ(Hit(l, LIST_W - 1, LIST_H - 1), std::make_pair(0, 0));
    EXPECT_EQ(Hit(l, 5, 5), std::make_pair(9, 0));
    AddRows(l, 1);
    EXPECT_TRUE(FrameIsVisible(Bar(l)));
    // The eleventh row brings in the bar, which takes the right edge away from the rows.
    EXPECT_EQ(Hit(l, LIST_W - 1, LIST_H - 1), std::make_pair(-1, -1));
    i32 range[2] = {};
    CtlScrollGetRange(Bar(l), range);
    // The range ends at the last row index, 11 - 1, not at the last possible first row.
    EXPECT_EQ(range[1], 10);

    const u32 always = List(CTL_LIST_STYLE_BAR_ALWAYS);
    AddRows(always, 2);
    EXPECT_TRUE(FrameIsVisible(Bar(always)));
}

TEST_F(CtlListTest, AddingAndRemovingRowsKeepsTheSelectionOnItsRow) {
    const u32 l = List();
    AddRows(l, 3);
    Select(l, 1);
    // Inserting before the selected row shifts it from 1 to 2. The selection follows its row, so
    // no notice is sent.
    Add(l, 0);
    Step();
    EXPECT_EQ(Selection(l), 2);
    EXPECT_TRUE(Notes().empty());
    Select(l, 3);
    // Here -1 means the last row, which is the selected row 3. The selection falls back to 2, and
    // the removal notice comes before the selection notice. Selecting row 3 by message sent no
    // notice of its own.
    FrameSendMsg(l, CTL_LIST_REMOVE_ROW, static_cast<uptr>(-1), 0);
    Step();
    EXPECT_EQ(Selection(l), 2);
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(l, 7, 3), Note(l, 17, 2)}));
    // Removing a row before the selection moves it up without a notice of selection.
    FrameSendMsg(l, CTL_LIST_REMOVE_ROW, 0, 0);
    Step();
    EXPECT_EQ(Selection(l), 1);
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(l, 7, 0)}));
    u32 rows = 0;
    FrameSendMsg(l, CTL_LIST_GET_ROW_COUNT, reinterpret_cast<uptr>(&rows), 0);
    // Three rows plus one inserted, less two removed.
    EXPECT_EQ(rows, 2u);
}

TEST_F(CtlListTest, MovingARowCarriesTheSelection) {
    const u32 l = List();
    AddRows(l, 4);
    const struct {
        u32 from, to;
        // The four cases: the selected row itself moves; a row from behind lands in front and
        // pushes it to 2; a row from in front goes to the end position, so it drops to 1; a move
        // onto itself changes nothing. The target is the row's index after the move.
        i32 selected, after;
    } cases[] = {{1, 3, 1, 3}, {3, 0, 1, 2}, {0, 2, 2, 1}, {2, 2, 2, 2}};
    for (const auto& c : cases) {
        // Selects afresh for each case, so a case does not depend on where the last one left the
        // selection.
        Select(l, c.selected);
        const u32 move[2] = {c.from, c.to};
        FrameSendMsg(l, CTL_LIST_MOVE_ROW, reinterpret_cast<uptr>(move), 0);
        EXPECT_EQ(Selection(l), c.after) << c.from << " to " << c.to;
    }
}

TEST_F(CtlListTest, TheHeaderStaysOnTopAndIsNeverSelected) {
    // The heading takes row index 0, so the data rows start at 1.
    CtlListCell head = {};
    head.flags = CTL_LIST_CELL_TEXT;
    head.text = const_cast<char16_t*>(TextMake(1));
    const CtlListCreateInfo info = {1, nullptr, &head};
    const u32 l = List(CTL_LIST_STYLE_HEADER, reinterpret_cast<uptr>(&info));
    AddRows(l, 30);
    // Selecting the heading is accepted as a request but leaves nothing selected. Removing it, by
    // contrast, is a failed check in the test below.
    Select(l, 0);
    EXPECT_EQ(Selection(l), -1);
    FrameSendMsg(l, CTL_LIST_SCROLL_TO_ROW, 5, 0);
    Step();
    EXPECT_EQ(FirstRow(l), 5u);
    // The header, then data row 6 (the first row counts data rows).
    EXPECT_EQ(Hit(l, 5, LIST_H - 5), std::make_pair(0, 0));
    // A depth of 25 is the second line, just under the fixed heading. Data row 5, counted from
    // zero, has list index 5 + 1 = 6.
    EXPECT_EQ(Hit(l, 5, LIST_H - 25), std::make_pair(6, 0));
    Notes();
    Down(LIST_X + 5, LIST_Y + LIST_H - 5);
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(Selection(l), -1);
}

TEST_F(CtlListDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    CtlListCell head = {};
    const CtlListCreateInfo info = {1, nullptr, &head};
    const u32 l = List(CTL_LIST_STYLE_HEADER, reinterpret_cast<uptr>(&info));
    // The list now has indexes 0 to 2 with the heading at 0. The first two cases try to remove the
    // heading or insert above it, and the last two use index 3, past the end.
    AddRows(l, 2);
    const struct {
        const char* where;
        void (*run)(u32 frame);
    } cases[] = {
        {"CtlList(1876)", [](u32 f) { FrameSendMsg(f, CTL_LIST_REMOVE_ROW, 0, 0); }},
        {"CtlList(1798)", [](u32 f) { Add(f, 0); }},
        {"CtlList(2306)", [](u32 f) { FrameSendMsg(f, CTL_LIST_SELECT, 3, 0); }},
        {"CtlList(2287)", [](u32 f) { FrameSendMsg(f, CTL_LIST_SCROLL_TO_ROW, 3, 0); }},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(c.run(l), testing::ExitedWithCode(1), "") << c.where;
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

TEST_F(CtlListTest, APendingTextMeasuresAThinLineAndNeverMatches) {
    // Has to come before the row is added, so that the text is still on its way when the list
    // first measures it.
    WaitForLanguage1();
    const u32 l = List();
    Add(l);
    Step();
    EXPECT_EQ(SizeOf(l).second, 3.0f);
    EXPECT_TRUE(TextsOf(l).empty());
    // The layer holds an item for the cell although there is no text to read from it yet.
    EXPECT_EQ(LayerOf(l, CTL_LAYER_TEXT).Count(), 1u);
    std::u16string wanted = u"four five";
    CtlListCell q = {};
    q.flags = CTL_LIST_CELL_TEXT;
    q.text = wanted.data();
    FrameSendMsg(l, CTL_LIST_FIND_ROW, reinterpret_cast<uptr>(&q), 0);
    // A text that has not arrived cannot be compared, so the search reports -1 even though this
    // row will later match.
    EXPECT_EQ(q.row, -1);
    Language1().arrived = true;
    Pump();
    Step();
    // The same query record is used again; the search writes its row field anew.
    FrameSendMsg(l, CTL_LIST_FIND_ROW, reinterpret_cast<uptr>(&q), 0);
    EXPECT_EQ(q.row, 0);
    ASSERT_EQ(TextsOf(l).size(), 1u);
    EXPECT_EQ(TextsOf(l)[0].text, u"four five");
}

TEST_F(CtlListTest, BarNotificationsMoveTheFirstRow) {
    const u32 l = List();
    AddRows(l, 40);
    FrameSendMsg(l, CTL_LIST_SCROLL_TO_ROW, 10, 0);
    Step();
    const struct {
        u32 code;
        uptr arg;
        // The cases run in order, each starting from the row the last one left. From 10, a line
        // forward and back returns to 10, a page forward adds nine and a page back from 19 goes to
        // 8. Position 39 stops at 40 - 10 = 30, the last first row that fills the list.
        u32 first;
    } cases[] = {{6, 0, 11}, {7, 0, 10}, {8, 0, 19}, {9, 0, 8}, {10, 25, 25}, {10, 39, 30}, {7, 0, 29}};
    for (const auto& c : cases) {
        FrameNotifyParent(Bar(l), c.code, c.arg, 0);
        Step();
        EXPECT_EQ(FirstRow(l), c.first) << c.code;
    }
}

TEST_F(CtlListTest, TheMouseNotifiesPressesReleasesAndHover) {
    const u32 l = List();
    AddRows(l, 3);
    Notes();
    Down(LIST_X + 5, RowY(1));
    EXPECT_EQ(Selection(l), 1);
    auto notes = Notes();
    // Stops the test before the indexing below if a notice is missing.
    ASSERT_EQ(notes.size(), 2u);
    // The selection notice precedes the press notice, so a parent handling the press already finds
    // the new selection.
    EXPECT_EQ(notes[0], Note(l, 17, 1));
    // Leaves out the last field, so just the list and the notice code are compared.
    EXPECT_EQ(notes[1].substr(0, notes[1].rfind(' ')), std::to_string(l) + " 8");
    Up(LIST_X + 5, RowY(1));
    notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].substr(0, notes[0].rfind(' ')), std::to_string(l) + " 10");
    Post(PLAT_WM_LBUTTONDBLCLK, LIST_X + 5, RowY(2));
    notes = Notes();
    ASSERT_EQ(notes.size(), 2u);
    // Checks the second of two notices, since the double click also acts on a row not selected
    // before.
    EXPECT_EQ(notes[1].substr(0, notes[1].rfind(' ')), std::to_string(l) + " 6");
    Up(LIST_X + 5, RowY(2));
    Notes();
    Post(PLAT_WM_RBUTTONDOWN, LIST_X + 5, RowY(2));
    Post(PLAT_WM_RBUTTONUP, LIST_X + 5, RowY(2));
    notes = Notes();
    // Calling back on an empty vector would be undefined, so an empty log has to end the test
    // here.
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().substr(0, notes.back().rfind(' ')), std::to_string(l) + " 16");
    // Puts the pointer on row 0 first and discards that notice, so the next move is a crossing
    // between two rows, which sends 19 and then 18.
    Move(LIST_X + 5, RowY(0));
    Notes();
    Move(LIST_X + 5, RowY(1));
    notes = Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].substr(0, notes[0].rfind(' ')), std::to_string(l) + " 19");
    EXPECT_EQ(notes[1].substr(0, notes[1].rfind(' ')), std::to_string(l) + " 18");
}

TEST_F(CtlListTest, KeysWalkSelectableRowsAndAlwaysNotify) {
    const u32 l = List(CTL_STYLE_FOCUSABLE);
    Add(l);
    // The middle row cannot be selected, so walking between rows 0 and 2 has to pass over it.
    Add(l, -1, CTL_LIST_CELL_STYLE_DISABLED);
    Add(l);
    Step();
    FrameSetFocus(l);
    Step();
    Notes();
    Tap(31);  // up from nothing: the last row
    Tap(28);
    Tap(30);  // no row after: stays
    Tap(29);  // the disabled row is skipped
    // Four taps give four notices, although the second and third leave the selection on row 2.
    EXPECT_EQ(Notes(),
              (std::vector<std::string>{Note(l, 17, 2), Note(l, 17, 2), Note(l, 17, 2), Note(l, 17, 0)}));
}

TEST_F(CtlListTest, ABottomUpListStacksFromTheBottom) {
    const u32 l = List(CTL_LIST_STYLE_BOTTOM_UP);
    AddRows(l, 3);
    EXPECT_EQ(Hit(l, 5, 5), std::make_pair(0, 0));
    // Rows of 20 counted up from the bottom edge put y = 45 in row 2, which covers 40 to 60. The
    // next check, at 65, is above all three rows.
    EXPECT_EQ(Hit(l, 5, 45), std::make_pair(2, 0));
    EXPECT_EQ(Hit(l, 5, 65), std::make_pair(-1, -1));
}

TEST_F(CtlListTest, AnOwnerDrawnListAsksItsParent) {
    // Clears the counts before the list exists, so the first measure requests are included.
    g_owner = {};
    const u32 owner = FrameCreate(parent, 0, 0, OwnerParentProc, 0, nullptr);
    // The owner sits at the origin with a large size, so the list keeps the same position on
    // screen as in the other tests.
    const float pos[2] = {0, 0}, size[2] = {1280, 1024};
    FrameSetRect(owner, pos, size);
    const u32 l = List(CTL_LIST_STYLE_OWNER_DRAWN, 0, owner);
    AddRows(l, 2);
    EXPECT_GE(g_owner.measures, 2u);
    EXPECT_EQ(g_owner.paints, 2u);
    // A depth of 30 falls in the second row, which covers 25 to 50 with the height supplied by the
    // parent.
    EXPECT_EQ(Hit(l, 5, LIST_H - 30), std::make_pair(1, 0));
    // The rows do carry text, but drawing it is left to the parent.
    EXPECT_TRUE(TextsOf(l).empty());
}

TEST_F(CtlListTest, AHitTestOnARowRemovedSinceThePaintStopsQuietly) {
    const u32 l = List();
    AddRows(l, 3);
    FrameSendMsg(l, CTL_LIST_REMOVE_ROW, 2, 0);
    // No Step has run since the removal, so the old layout still has a third row at a depth of 40
    // to 60. The hit lands there, but its row is gone, and the answer is no row.
    EXPECT_EQ(Hit(l, 5, LIST_H - 50), std::make_pair(-1, -1));
    Step();
    EXPECT_EQ(Hit(l, 5, LIST_H - 30), std::make_pair(1, 0));
}

TEST_F(CtlListTest, CellsAreReadChangedAndFoundByTheirFields) {
    // Two columns but one width: the last column takes what is left, 300 - 75 = 225.
    const float widths[1] = {0.25f};
    const CtlListCreateInfo info = {2, widths, nullptr};
    const u32 l = List(0, reinterpret_cast<uptr>(&info));
    for (u32 i = 0; i < 3; ++i) {
        const u32 data = 100 + i;
        // One record per column, passed to the list as an array, so its length must match the
        // column count given at creation.
        CtlListCell cells[2] = {};
        cells[0].flags = CTL_LIST_CELL_USER | CTL_LIST_CELL_DATA;
        cells[0].user = i;
        cells[0].dataSize = sizeof data;
        // Points to a variable of this loop pass, so the address is valid only during this
        // message.
        cells[0].data = &data;
        cells[1].flags = CTL_LIST_CELL_TEXT;
        cells[1].text = const_cast<char16_t*>(TextMake(3));
        FrameSendMsg(l, CTL_LIST_ADD_ROW, reinterpret_cast<uptr>(cells), 0);
    }
    Step();
    // Columns of 75 and 225: the second column starts a quarter in.
    EXPECT_EQ(Hit(l, 74, LIST_H - 5), std::make_pair(0, 0));
    EXPECT_EQ(Hit(l, 76, LIST_H - 25), std::make_pair(1, 1));

    const u32 changed = 7;
    CtlListCell set = {};
    set.flags = CTL_LIST_CELL_DATA | CTL_LIST_CELL_USER;
    // The column stays at its zero default, so this changes the first cell of row 1.
    set.row = 1;
    set.dataSize = sizeof changed;
    set.data = &changed;
    set.user = 42;
    FrameSendMsg(l, CTL_LIST_SET_CELL, reinterpret_cast<uptr>(&set), 0);
    CtlListCell q = {};
    // Only the flagged field is compared. The query's user value is still 0 while row 1 now holds
    // 42, yet the row is found by its data.
    q.flags = CTL_LIST_CELL_DATA;
    q.dataSize = sizeof changed;
    q.data = &changed;
    FrameSendMsg(l, CTL_LIST_FIND_ROW, reinterpret_cast<uptr>(&q), 0);
    EXPECT_EQ(q.row, 1);
    // The data pointer still holds 7, which row 2 does not have, so a match here shows that
    // unflagged data is ignored.
    q.flags = CTL_LIST_CELL_USER;
    q.user = 2;
    FrameSendMsg(l, CTL_LIST_FIND_ROW, reinterpret_cast<uptr>(&q), 0);
    EXPECT_EQ(q.row, 2);

    char16_t buffer[5];
    CtlListCell get = {};
    get.flags = CTL_LIST_CELL_TEXT;
    get.row = 2;
    get.column = 1;
    // The length includes the terminator: five units leave room for four characters, so four five
    // is cut to four.
    get.textLength = 5;
    get.text = buffer;
    FrameSendMsg(l, CTL_LIST_GET_CELL, reinterpret_cast<uptr>(&get), 0);
    EXPECT_EQ(std::u16string(buffer), u"four");
    // One past the last row. Reading there reports -1 in the record instead of failing a check.
    get.row = 3;
    FrameSendMsg(l, CTL_LIST_GET_CELL, reinterpret_cast<uptr>(&get), 0);
    EXPECT_EQ(get.row, -1);
}

TEST_F(CtlListTest, SelectingScrollsTheRowIntoView) {
    const u32 l = List(CTL_STYLE_FOCUSABLE);
    AddRows(l, 30);
    FrameSetFocus(l);
    Step();
    // Row 9 is the tenth and last visible line, so nothing has to scroll.
    Select(l, 9);
    Step();
    EXPECT_EQ(FirstRow(l), 0u);
    Tap(28);
    EXPECT_EQ(Selection(l), 10);
    // Scrolls by the least amount needed: row 10 becomes the bottom line when the first row is 1.
    EXPECT_EQ(FirstRow(l), 1u);
    Select(l, 29);
    Step();
    // Coming from above, the row ends at the bottom: 29 - 9 = 20.
    EXPECT_EQ(FirstRow(l), 20u);
    Select(l, 0);
    Step();
    EXPECT_EQ(FirstRow(l), 0u);
}

TEST_F(CtlListTest, ABottomUpListInvertsTheBarPosition) {
    const u32 l = List(CTL_LIST_STYLE_BOTTOM_UP);
    AddRows(l, 40);
    const auto pos = [&] {
        i32 p = -1;
        FrameSendMsg(Bar(l), CTL_SCROLL_GET_POS, 0, reinterpret_cast<uptr>(&p));
        return p;
    };
    // Ten rows fit: the bar shows the first row at the far end.
    EXPECT_EQ(FirstRow(l), 0u);
    // The bar shows 40 - 10 - first, so first row 0 sits at 30 and position 25 gives first row 5.
    EXPECT_EQ(pos(), 30);
    FrameNotifyParent(Bar(l), CTL_SCROLL_NOTIFY_POSITION, 25, 0);
    Step();
    EXPECT_EQ(FirstRow(l), 5u);
    EXPECT_EQ(pos(), 25);
    // A line toward the bar's increment end shows earlier rows.
    FrameNotifyParent(Bar(l), CTL_SCROLL_NOTIFY_LINE_INC, 0, 0);
    Step();
    EXPECT_EQ(FirstRow(l), 4u);
}

TEST_F(CtlListTest, APressOnAHeadingCellSendsNothingAndSelectsNothing) {
    const u32 l = List();
    Add(l);
    Add(l, -1, CTL_LIST_CELL_STYLE_DISABLED);
    Step();
    // Asking for a disabled row is not a failed check; the selection just stays empty.
    Select(l, 1);
    EXPECT_EQ(Selection(l), -1);
    Notes();
    // The press lands on the disabled row itself, so the silence is not due to missing every row.
    Down(LIST_X + 5, RowY(1));
    Up(LIST_X + 5, RowY(1));
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(Selection(l), -1);
}

TEST_F(CtlListTest, AMalformedCodedTextShowsAnEmptyCell) {
    const u32 l = List();
    char16_t broken[] = {1, 2, 3, 0};
    CtlListCell c = {};
    c.flags = CTL_LIST_CELL_TEXT;
    c.text = broken;
    // No row flag is set, so the broken text is appended as row 0.
    FrameSendMsg(l, CTL_LIST_ADD_ROW, reinterpret_cast<uptr>(&c), 0);
    Add(l);
    Step();
    // Reuses the record to overwrite a good text, so both ways of setting a cell's text are
    // covered.
    c.row = 1;
    FrameSendMsg(l, CTL_LIST_SET_CELL, reinterpret_cast<uptr>(&c), 0);
    Step();
    EXPECT_TRUE(TextsOf(l).empty());
    // Both rows are one line high and can be chosen.
    EXPECT_EQ(Hit(l, 5, LIST_H - 30), std::make_pair(1, 0));
    // Begins with a letter so that the terminator in the first place must be written by the read.
    char16_t buffer[8] = {u'x'};
    CtlListCell q = {};
    q.flags = CTL_LIST_CELL_TEXT;
    q.row = 0;
    q.textLength = 8;
    q.text = buffer;
    FrameSendMsg(l, CTL_LIST_GET_CELL, reinterpret_cast<uptr>(&q), 0);
    EXPECT_EQ(buffer[0], 0);
}

}  // namespace
