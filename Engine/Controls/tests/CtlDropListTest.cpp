// The drop-down list: opening and closing, the mouse and keys, type-ahead, sorting as texts arrive,
// the pop-up's place, the unskinned look, misuse, and the in-place sort on its own.
#include <algorithm>
#include <random>

#include "Engine/Controls/tests/CtlTestSupport.h"

namespace {

// Exercises the drop-down list from outside, by messages, mouse and keys, and reads back its
// items, its selection, its pop-up and the notes its parent collects. The fixture serves six texts
// from a made-up string file and lends the test's text context to the UI task, because pop-ups
// opened by input decode their rows there. Notes are drained at each reading, so a test discards
// old ones before the action it judges. The sort is also run on bare item arrays, without frames,
// where each item's value records its starting place.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// String n of the test's string file.
const char16_t* const TEXTS[] = {u"Banana", u"apple", u"Abacus", u"cherry", u"Heading", u"abc"};
// Starts at 1 because SetUp stores TEXTS[i] as record i + 1: "Banana" is 1 and "abc" is 6. The two
// lists must keep the same order.
enum : u32 { BANANA = 1, APPLE, ABACUS, CHERRY, HEADING, ABC };

// A field at (100, 500), 200 x 20; pop-up rows are one line (20) high.
constexpr float FIELD_X = 100, FIELD_Y = 500, FIELD_W = 200, FIELD_H = 20;

// The skin's placement of the pop-up.
CtlDropListPopupInfo g_place = {};
// Pushed over a list as its skin. It fills in the placement and still passes the message on, like
// any other.
u32 PopupPlaceSkinProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == CTL_DROPLIST_GET_POPUP_PROC) *reinterpret_cast<CtlDropListPopupInfo*>(out) = g_place;
    return FrameDefaultProc(msg, value, out);
}

u32 g_sortCalls = 0;
// Answers 1 when a belongs after b and 0 otherwise, equal texts included. "Banana" against "apple"
// compares b with a and gives 1; "Abacus" against "abc" differs at the third letter, a before c,
// and gives 0. Only A to Z are folded.
u32 ByTextIgnoringCase(const char16_t* a, u32, const char16_t* b, u32) {
    ++g_sortCalls;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    for (;; ++a, ++b) {
        if (lower(*a) != lower(*b)) return lower(*a) > lower(*b) ? 1u : 0u;
        // The two characters are equal here, so the end of a is also the end of b.
        if (!*a) return 0;
    }
}

// The property set the UI task runs with.
PropSet* g_taskSet = nullptr;
// A timer message is handled inside the UI task, so the property set current at that moment is the
// task's own, not the test's.
u32 TaskSetProbeProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_TIMER) g_taskSet = PropGetCurrent();
    return FrameDefaultProc(msg, value, out);
}

// Down and Tap are made public because the lambdas in the case tables call them through a
// CtlDropListTest pointer, which protected access would not allow.
class CtlDropListTest : public CtlFixture {
public:
    // For the tables of cases.
    using CtlFixture::Down;
    using CtlFixture::Tap;

protected:
    void SetUp() override {
        CtlFixture::SetUp();
        std::map<u32, Bytes> records;
        for (u32 i = 0; i < std::size(TEXTS); ++i) records[i + 1] = TextRecord(TEXTS[i]);
        File().data = StringFile(PER_FILE, records);
        g_place = {};
        g_sortCalls = 0;
        // Input opens pop-ups inside the UI task, whose rows decode their texts there: the task
        // borrows the test's text context.
        g_taskSet = nullptr;
        // A throwaway frame with a timer at once: one step delivers it, TaskSetProbeProc stores
        // the task's property set, and the frame goes before any list is made.
        const u32 probe = FrameCreate(parent, 0, 99, TaskSetProbeProc, 0, nullptr);
        FrameSetTimer(probe, 0, 0);
        Step();
        FrameDestroy(probe);
        ASSERT_TRUE(g_taskSet && g_taskSet != m_set);
        // Must be read while the test's own set is still current. The task's value is then saved
        // for TearDown, replaced by this one, and the test's set made current again, since the
        // tests go on using it.
        void* shared = PropGetValue(PROP_SLOT_TEXT);
        PropSetCurrent(g_taskSet);
        m_taskText = PropGetValue(PROP_SLOT_TEXT);
        PropSetValue(PROP_SLOT_TEXT, shared);
        PropSetCurrent(m_set);
    }
    void TearDown() override {
        // Gives the task its own text context back before the fixture is torn down, so that it is
        // not left with the test's. When the assertion in SetUp fails, m_taskText is still null
        // and nothing is put back.
        if (g_taskSet && m_taskText) {
            PropSetCurrent(g_taskSet);
            PropSetValue(PROP_SLOT_TEXT, m_taskText);
            PropSetCurrent(m_set);
        }
        CtlFixture::TearDown();
    }
    u32 Drop(u32 style = CTL_STYLE_FOCUSABLE, uptr param = 0, float y = FIELD_Y) {
        const u32 f = Make(CtlDropListProc, param, style, FIELD_X, y, FIELD_W, FIELD_H);
        // Throws away whatever creation reported, so that a test starts with no notes.
        Notes();
        return f;
    }
    static void Add(u32 f, u32 id, u32 value = 0) { CtlDropListAddItem(f, TextMake(id), value); }
    static std::u16string Text(u32 f, u32 index) {
        char16_t buffer[64];
        CtlDropListGetItemText(f, index, 64, buffer);
        return buffer;
    }
    static std::vector<std::u16string> Texts(u32 f) {
        std::vector<std::u16string> out;
        for (u32 i = 0; i < CtlDropListGetCount(f); ++i) out.push_back(Text(f, i));
        return out;
    }
    static u32 Popup(u32 f) { return FrameGetChild(f, 0); }
    // The parent's point in the middle of pop-up row r, from where the pop-up was placed.
    static std::pair<float, float> RowPoint(u32 f, u32 r) {
        const FrameRect p = FrameGetFrameRect(Popup(f));
        // y grows upwards, so rows count down from the top, 20 high each. With the top at 500, row
        // 1 has its middle at 500 - 20 - 10 = 470.
        return {p.left + 10, p.top - 20 * static_cast<float>(r) - 10};
    }
    static void Select(u32 f, i32 index) {
        FrameSendMsg(f, CTL_DROPLIST_SELECT, static_cast<uptr>(index), 0);
    }
    // The colours of the flat quads on layer 0, in painting order.
    static std::vector<u32> Colours(u32 f) {
        std::vector<u32> out;
        for (HandleRecord* m : LayerOf(f, 0)) {
            const GrLeastMaterialView mat = GrLeastGetMaterialObject(GrLeastGetModel(m).material);
            // A flat quad is told by its texture, whose first pixel holds the colour.
            out.push_back(FrTextureOf(mat.texture0).pixels.at(0));
        }
        return out;
    }
    void Open(u32 f) {
        CtlDropListOpen(f);
        Step();
    }
    // Takes a signed argument for item indexes. The codes used in these tests are 6 for a
    // selection, with the item's index, 7 for closing and 8 for opening, both with 0.
    std::string Note(u32 f, u32 code, i32 arg) const {
        return CtlFixture::Note(f, code, static_cast<u32>(arg));
    }

    void* m_taskText = nullptr;
};
using CtlDropListDeathTest = CtlDropListTest;

TEST_F(CtlDropListTest, AnEmptyListOpensAnEmptyPopupInWhichArrowsNotifyNothing) {
    const u32 f = Drop();
    Open(f);
    ASSERT_TRUE(CtlDropListIsOpen(f));
    // Starts at a value the list cannot give here, so a pop-up that leaves the message unanswered
    // fails the check.
    u32 rows = 9;
    FrameSendMsg(Popup(f), CTL_LIST_GET_ROW_COUNT, reinterpret_cast<uptr>(&rows), 0);
    EXPECT_EQ(rows, 0u);
    for (u32 key : {28u, 31u, 30u, 29u}) Tap(key);
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(CtlDropListGetSelection(f), -1);
    EXPECT_TRUE(CtlDropListIsOpen(f));
}

TEST_F(CtlDropListTest, SelectingMinusOnePicksTheLastItemWithoutNotifying) {
    const struct {
        u32 items;
        // The selection expected is items - 1, which for an empty list is -1, no selection at all.
        i32 want;
    } cases[] = {{0, -1}, {1, 0}, {3, 2}};
    for (const auto& c : cases) {
        const u32 f = Drop();
        for (u32 i = 0; i < c.items; ++i) Add(f, BANANA + i);
        Select(f, -1);
        Step();
        EXPECT_EQ(CtlDropListGetSelection(f), c.want) << c.items;
        EXPECT_TRUE(Notes().empty());
        FrameDestroy(f);
    }
}

TEST_F(CtlDropListTest, ItemsOfTheCreateParameterAreSelectableWithValueZeroAndTheFirstIsSelected) {
    std::u16string param;
    // The coded texts are joined without terminators and a single 0 ends the run, so the list
    // itself has to find where one item stops and the next begins.
    for (u32 id : {CHERRY, APPLE}) param.append(TextMake(id), TextGetLength(TextMake(id)));
    param.push_back(0);
    const u32 f = Drop(0, reinterpret_cast<uptr>(param.data()));
    EXPECT_EQ(Texts(f), (std::vector<std::u16string>{u"cherry", u"apple"}));
    // Unlike items added later one by one, which leave the selection at -1, items given at
    // creation come with the first one selected.
    EXPECT_EQ(CtlDropListGetSelection(f), 0);
    EXPECT_EQ(CtlDropListGetItemValue(f, 1), 0u);
    // Index -1 means the last item here too: of two items it is item 1, read back below.
    CtlDropListSetItemValue(f, -1, 7);
    EXPECT_EQ(CtlDropListGetItemValue(f, 1), 7u);
    Open(f);
    CtlListCell cell = {};
    cell.flags = CTL_LIST_CELL_STYLE;
    cell.row = 1;
    FrameSendMsg(Popup(f), CTL_LIST_GET_CELL, reinterpret_cast<uptr>(&cell), 0);
    EXPECT_EQ(cell.cellStyle, 0u);
    // The field measures as wide as its widest text, plus the arrow's room.
    float widest[2] = {0, 0}, other[2] = {0, 0};
    const FrameRect room = {0, 0, 1000, 1000};
    FrameMeasureText(widest, f, u"cherry", -1, &room, FRAME_TEXT_SINGLE_LINE, -1, 0, nullptr);
    FrameMeasureText(other, f, u"apple", -1, &room, FRAME_TEXT_SINGLE_LINE, -1, 0, nullptr);
    ASSERT_GT(widest[0], other[0]);
    EXPECT_EQ(SizeOf(f), std::make_pair(widest[0] + 16, LINE));
}

TEST_F(CtlDropListTest, ASortInstalledBeforeDecodingSortsAtEveryArrivalAndKeepsTheSelectedIndex) {
    WaitForLanguage1();
    const u32 f = Drop();
    for (u32 id : {CHERRY, BANANA, ABACUS, APPLE}) Add(f, id);
    // Picks "Banana" by its place. The sort later moves "apple" to index 1 and the selection stays
    // at 1: the index is kept, not the item, and no note tells of the change.
    Select(f, 1);
    FrameSendMsg(f, CTL_DROPLIST_SET_SORT_PROC, reinterpret_cast<uptr>(&ByTextIgnoringCase), 0);
    // An item without a decoded text counts as equal without asking the sort procedure, so the
    // counter stays at 0.
    EXPECT_EQ(g_sortCalls, 0u);  // nothing decoded yet: every item equals every other
    EXPECT_EQ(Texts(f), (std::vector<std::u16string>(4)));
    Language1().arrived = true;
    Pump();
    Step();
    EXPECT_GT(g_sortCalls, 0u);
    EXPECT_EQ(Texts(f), (std::vector<std::u16string>{u"Abacus", u"apple", u"Banana", u"cherry"}));
    EXPECT_EQ(CtlDropListGetSelection(f), 1);
    EXPECT_TRUE(Notes().empty());
    // A text at hand arrives while it is being added, and is sorted in at once.
    Add(f, ABC);
    // "abc" falls between "Abacus" and "apple", as a comes before c and b before p. It takes index
    // 1, so the unchanged selection now stands on it.
    EXPECT_EQ(Texts(f), (std::vector<std::u16string>{u"Abacus", u"abc", u"apple", u"Banana", u"cherry"}));
    EXPECT_EQ(CtlDropListGetSelection(f), 1);
}

TEST_F(CtlDropListTest, AnArrivingTextIsSortedInWithoutSortingTheWholeList) {
    const u32 f = Drop();
    FrameSendMsg(f, CTL_DROPLIST_SET_SORT_PROC, reinterpret_cast<uptr>(&ByTextIgnoringCase), 0);
    for (u32 i = 0; i < 63; ++i) Add(f, BANANA + i % 6);
    // The first 63 insertions called the procedure too; only the last one is to be counted.
    g_sortCalls = 0;
    Add(f, APPLE);
    // Halving among 63 sorted texts, once for each end of the place: not one look at every item.
    EXPECT_LE(g_sortCalls, 12u);
    const std::vector<std::u16string> texts = Texts(f);
    ASSERT_EQ(texts.size(), 64u);
    for (u32 i = 1; i < texts.size(); ++i)
        EXPECT_EQ(ByTextIgnoringCase(texts[i - 1].c_str(), 0, texts[i].c_str(), 0), 0u) << i;
}

u32 ByTextBackwards(const char16_t* a, u32 va, const char16_t* b, u32 vb) {
    // Swapping the arguments reverses the order and still gives 0 for equal texts, which negating
    // the answer would not.
    return ByTextIgnoringCase(b, vb, a, va);
}

TEST_F(CtlDropListTest, AnOpenPopupsRowsFollowTheSorts) {
    WaitForLanguage1();
    const u32 f = Drop();
    for (u32 id : {CHERRY, BANANA, ABACUS, APPLE}) Add(f, id);
    FrameSendMsg(f, CTL_DROPLIST_SET_SORT_PROC, reinterpret_cast<uptr>(&ByTextIgnoringCase), 0);
    Open(f);
    // Reads the rows from the pop-up itself, cell by cell into a buffer of its own, so they can
    // differ from the field's items if the two fall out of step.
    const auto rows = [&] {
        std::vector<std::u16string> out;
        u32 count = 0;
        FrameSendMsg(Popup(f), CTL_LIST_GET_ROW_COUNT, reinterpret_cast<uptr>(&count), 0);
        for (u32 r = 0; r < count; ++r) {
            char16_t buffer[64];
            CtlListCell cell = {};
            cell.flags = CTL_LIST_CELL_TEXT;
            cell.row = static_cast<i32>(r);
            cell.textLength = 64;
            cell.text = buffer;
            FrameSendMsg(Popup(f), CTL_LIST_GET_CELL, reinterpret_cast<uptr>(&cell), 0);
            out.push_back(buffer);
        }
        return out;
    };
    // Texts arriving one by one while it is open.
    Language1().arrived = true;
    Pump();
    Step();
    EXPECT_EQ(Texts(f), (std::vector<std::u16string>{u"Abacus", u"apple", u"Banana", u"cherry"}));
    EXPECT_EQ(rows(), Texts(f));
    // A whole sort while it is open.
    FrameSendMsg(f, CTL_DROPLIST_SET_SORT_PROC, reinterpret_cast<uptr>(&ByTextBackwards), 0);
    Step();
    EXPECT_EQ(Texts(f), (std::vector<std::u16string>{u"cherry", u"Banana", u"apple", u"Abacus"}));
    EXPECT_EQ(rows(), Texts(f));
}

TEST_F(CtlDropListTest, TypingSelectsTheFirstItemStartingWithTheKeysInEitherCase) {
    const u32 f = Drop();
    for (u32 id : {BANANA, APPLE, ABACUS, ABC}) Add(f, id);
    Open(f);
    // Item 1 is "apple" and item 2 "Abacus". "A" stops at the first; "AB" passes it and takes
    // "Abacus", ahead of "abc" at 3.
    Tap('A');
    Tap('B');
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(f, 6, 1), Note(f, 6, 2)}));
    // A pause of a second starts a new search.
    for (int i = 0; i < 70; ++i) Step();
    Tap('B');
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(f, 6, 0)}));
    for (int i = 0; i < 70; ++i) Step();
    // A long burst keeps 32 keys and matches nothing; it too ends after a second.
    for (int i = 0; i < 40; ++i) Tap('A');
    // Only the first key finds something, "apple" at 1. From "AA" on nothing matches, so the
    // selection stays and no further note comes.
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(f, 6, 1)}));
    for (int i = 0; i < 70; ++i) Step();
    Tap(21);
    Tap('C');
    EXPECT_TRUE(Notes().empty());
    for (int i = 0; i < 70; ++i) Step();
    Tap('C');
    EXPECT_TRUE(Notes().empty());  // nothing starts with "c" but "cherry", which is not there
    // Without the focusable style the keys are not taken.
    const u32 plain = Make(CtlDropListProc, 0, 0, FIELD_X, 300, FIELD_W, FIELD_H);
    Add(plain, APPLE);
    Open(plain);
    // The focus is set by hand, so that the missing style, and not a missing focus, is the reason
    // why the key does nothing.
    FrameSetFocus(plain);
    Step();
    Notes();
    Tap('A');
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(CtlDropListGetSelection(plain), -1);
}

TEST_F(CtlDropListTest, ThePopupGoesBelowTheFieldOrAboveWhenBelowLeavesTheScreen) {
    // The offsets move the pop-up's left edge by 4 and its right edge by -4; 5 applies when it
    // hangs below the field and -5 when it stands above.
    g_place = {nullptr, 4, -4, 5, -5};
    const struct {
        float y;
        float bottom;
    } cases[] = {{FIELD_Y, FIELD_Y - 60 + 5}, {40, 40 + FIELD_H - 5}};
    for (const auto& c : cases) {
        const u32 f = Make(CtlDropListProc, 0, 0, FIELD_X, c.y, FIELD_W, FIELD_H);
        FramePushHandler(f, PopupPlaceSkinProc, 0);
        for (u32 id : {BANANA, APPLE, CHERRY}) Add(f, id);
        Open(f);
        const FrameRect p = FrameGetFrameRect(Popup(f));
        EXPECT_EQ(p.bottom, c.bottom) << c.y;
        EXPECT_EQ(p.top - p.bottom, 60.0f);
        EXPECT_EQ(p.left, FIELD_X + 4);
        EXPECT_EQ(p.right, FIELD_X + FIELD_W - 4);
        FrameDestroy(f);
    }
}

TEST_F(CtlDropListTest, APressOpensAndNotifiesAndAReleaseOverAHeadingRowSelectsIt) {
    const u32 f = Drop();
    CtlDropListAddItemFlagged(f, TextMake(HEADING), 0);
    Add(f, APPLE);
    Add(f, BANANA);
    Open(f);
    EXPECT_TRUE(Notes().empty());  // the message does not notify
    // On an open list a press on the field closes it and notifies, even though the opening by
    // message did not.
    Click(FIELD_X + 5, FIELD_Y + 5);
    EXPECT_FALSE(CtlDropListIsOpen(f));
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(f, 7, 0)}));
    // The button stays down from here to Up below, so the moves between are a drag.
    Down(FIELD_X + 5, FIELD_Y + 5);
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(f, 8, 0)}));
    ASSERT_TRUE(CtlDropListIsOpen(f));
    // Dragging highlights the row under the pointer; the heading cannot be highlighted.
    const auto [x2, y2] = RowPoint(f, 2);
    Move(x2, y2);
    // Neither a row nor -1, so an unanswered query cannot pass for a result.
    i32 highlighted = -2;
    FrameSendMsg(Popup(f), CTL_LIST_GET_SELECTION, reinterpret_cast<uptr>(&highlighted), 0);
    EXPECT_EQ(highlighted, 2);
    const auto [x0, y0] = RowPoint(f, 0);
    Move(x0, y0);
    FrameSendMsg(Popup(f), CTL_LIST_GET_SELECTION, reinterpret_cast<uptr>(&highlighted), 0);
    // Moving onto the heading clears the highlight from row 2 rather than leaving it there.
    EXPECT_EQ(highlighted, -1);
    Up(x0, y0);
    EXPECT_EQ(CtlDropListGetSelection(f), 0);
    EXPECT_FALSE(CtlDropListIsOpen(f));
    // The selection is reported before the closing, and the heading is chosen by the release
    // although it was not highlighted.
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(f, 6, 0), Note(f, 7, 0)}));
}

TEST_F(CtlDropListTest, AClickOnAPopupRowChoosesItAndAMoveHighlightsTheRowUnderThePointer) {
    const u32 f = Drop();
    for (u32 id : {BANANA, APPLE, CHERRY}) Add(f, id);
    Click(FIELD_X + 5, FIELD_Y + 5);  // the release falls on the field: the list stays open
    ASSERT_TRUE(CtlDropListIsOpen(f));
    Notes();
    const auto [x, y] = RowPoint(f, 1);
    Move(x, y);
    i32 highlighted = -2;
    FrameSendMsg(Popup(f), CTL_LIST_GET_SELECTION, reinterpret_cast<uptr>(&highlighted), 0);
    EXPECT_EQ(highlighted, 1);
    Click(x, y);
    EXPECT_EQ(CtlDropListGetSelection(f), 1);
    EXPECT_FALSE(CtlDropListIsOpen(f));
    const auto notes = Notes();
    ASSERT_GE(notes.size(), 2u);
    // Only the last two notes are compared, as the move and the press may have added others before
    // them; the choice must come just before the closing.
    EXPECT_EQ(notes[notes.size() - 2], Note(f, 6, 1));
    EXPECT_EQ(notes.back(), Note(f, 7, 0));
}

TEST_F(CtlDropListTest, ArrowKeysOpenWalkAndCloseTheList) {
    const u32 f = Drop();
    for (u32 id : {BANANA, APPLE, CHERRY}) Add(f, id);
    FrameSetFocus(f);
    Step();
    Notes();
    // One running story, not separate cases: each step starts from the selection and the open
    // state the step before it left, so the order matters.
    const struct {
        u32 key;
        i32 selection;
        bool open;
        std::vector<std::string> notes;
    } steps[] = {
        {31, -1, false, {}},              // Up does nothing while closed
        {28, -1, true, {Note(f, 8, 0)}},  // Down opens
        {31, 2, true, {Note(f, 6, 2)}},   // Up from no selection: the last item
        {28, 2, true, {}},                // at the last item Down stays
        {29, 1, true, {Note(f, 6, 1)}},   // Left is Up
        {20, 1, false, {Note(f, 7, 0)}},  // Enter closes
        {30, 1, true, {Note(f, 8, 0)}},   // Right opens
        {31, 0, true, {Note(f, 6, 0)}},
        {31, 0, true, {}},                 // at the first item Up stays
        {105, 0, false, {Note(f, 7, 0)}},  // keypad Enter closes
    };
    for (const auto& s : steps) {
        Tap(s.key);
        EXPECT_EQ(CtlDropListGetSelection(f), s.selection) << s.key;
        EXPECT_EQ(CtlDropListIsOpen(f), s.open) << s.key;
        EXPECT_EQ(Notes(), s.notes) << s.key;
    }
    // The open pop-up follows the selection.
    Tap(28);
    // The first Down only opens the list, with item 0 still selected; this second one moves to
    // item 1.
    Tap(28);
    i32 highlighted = -2;
    FrameSendMsg(Popup(f), CTL_LIST_GET_SELECTION, reinterpret_cast<uptr>(&highlighted), 0);
    EXPECT_EQ(highlighted, 1);
}

TEST_F(CtlDropListTest, ThePopupClosesOnFocusLossHidingEscapeAndClearing) {
    // "clear" has to stay the last case, because it removes the only item, and the checks after
    // the loop look at the emptied list.
    const u32 f = Drop();
    Add(f, APPLE);
    const struct {
        const char* how;
        void (*close)(CtlDropListTest* t, u32 f);
    } cases[] = {
        {"focus", [](CtlDropListTest*, u32) { FrameSetFocus(0); }},
        {"hide", [](CtlDropListTest*, u32 f) { FrameShow(f, 0); }},
        {"escape", [](CtlDropListTest* t, u32) { t->Tap(9); }},
        {"outside", [](CtlDropListTest* t, u32) { t->Down(700, 100); }},
        {"clear", [](CtlDropListTest*, u32 f) { FrameSendMsg(f, CTL_DROPLIST_CLEAR, 0, 0); }},
    };
    for (const auto& c : cases) {
        // The "hide" case leaves the field hidden, so it is shown again before the next opening.
        FrameShow(f, 1);
        Open(f);
        ASSERT_TRUE(CtlDropListIsOpen(f)) << c.how;
        Notes();
        c.close(this, f);
        Step();
        EXPECT_FALSE(CtlDropListIsOpen(f)) << c.how;
        EXPECT_EQ(Notes(), (std::vector<std::string>{Note(f, 7, 0)})) << c.how;
    }
    EXPECT_EQ(CtlDropListGetCount(f), 0u);
    EXPECT_EQ(CtlDropListGetSelection(f), -1);
}

TEST_F(CtlDropListTest, UnskinnedTheFieldAndTheButtonAreFlatAndTheButtonLightsWhileOpen) {
    const u32 f = Drop();
    Add(f, APPLE);
    // The field's quad is painted first and the button's second. Opening changes only the second
    // colour.
    EXPECT_EQ(Colours(f), (std::vector<u32>{FrColorAsDrawn(0xFF202020u), FrColorAsDrawn(0xFF404040u)}));
    Open(f);
    EXPECT_EQ(Colours(f), (std::vector<u32>{FrColorAsDrawn(0xFF202020u), FrColorAsDrawn(0xFF8080FFu)}));
    EXPECT_EQ(Colours(Popup(f)), (std::vector<u32>{0xFF000000u}));
    // The selected item's text is drawn once decoded.
    EXPECT_TRUE(TextsOf(f).empty());
    Select(f, 0);
    Step();
    ASSERT_EQ(TextsOf(f).size(), 1u);
    EXPECT_EQ(TextsOf(f)[0].text, u"apple");
}

TEST_F(CtlDropListTest, OutsideTextsOfAnyLengthOrShapeAreSafe) {
    const u32 f = Drop();
    const char16_t broken[] = {1, 2, 3, 0};
    CtlDropListAddItem(f, broken, 5);
    // Drops the last unit of a good coded text and continues with a run far longer than the
    // buffers used here, to show that reading an item is bounded by the caller's size.
    std::u16string longText(TextMake(APPLE), TextGetLength(TextMake(APPLE)) - 1);
    longText.append(u"\x03");
    longText.append(300, u'z');
    longText.append(u"\x01");
    longText.push_back(0);
    CtlDropListAddItem(f, longText.data(), 6);
    Step();
    EXPECT_EQ(Text(f, 0), u"");
    char16_t small[8];
    CtlDropListGetItemText(f, 1, 8, small);
    // Seven characters and the terminator fill the eight: "apple" and the first two of the added
    // letters.
    EXPECT_EQ(std::u16string(small), u"applezz");
    EXPECT_EQ(Text(f, 5), u"");  // past the items
    Open(f);
    Tap('A');
    // Item 0 has no readable text, so the search passes it and takes item 1.
    EXPECT_EQ(CtlDropListGetSelection(f), 1);
}

TEST_F(CtlDropListDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    // The list holds one item, so index 1 in the cases below is the first one out of range. Each
    // case runs in its own child process and leaves this list as it is.
    const u32 f = Drop();
    Add(f, APPLE);
    const struct {
        const char* where;
        void (*run)(u32 frame);
    } cases[] = {
        {"CtlDropList(686)", [](u32 d) { FrameSendMsg(d, CTL_DROPLIST_SELECT, 1, 0); }},
        {"CtlDropList(720)", [](u32 d) { CtlDropListSetItemValue(d, 1, 0); }},
        {"CtlDropList(733)", [](u32 d) { CtlDropListGetItemValue(d, 1); }},
        {"CtlDropList(1182)", [](u32 d) { CtlDropListAddItem(d, nullptr, 0); }},
        {"CtlDropList(1194)", [](u32 d) { CtlDropListAddItemFlagged(d, nullptr, 0); }},
        {"CtlDropList(1231)", [](u32) { CtlDropListIsOpen(0); }},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(c.run(f), testing::ExitedWithCode(1), "") << c.where;
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

// ---- The in-place sort -------------------------------------------------------------------------------

struct SortItems {
    std::vector<CtlDropListItem> items;
    explicit SortItems(const std::vector<std::u16string>& texts) : items(texts.size()) {
        for (size_t i = 0; i < texts.size(); ++i) {
            // The value is the item's starting index, so Values() after a sort tells where each
            // item came from, even among equal texts.
            items[i].value = static_cast<u32>(i);
            CtlTextArraySet(&items[i].text, u"\x0101", CTL_MARK_WAITING);
            // An empty string stands for a text still decoding.
            if (!texts[i].empty()) CtlTextArrayPlaceDecoded(&items[i].text, texts[i].c_str());
        }
    }
    std::vector<u32> Values() const {
        std::vector<u32> out;
        for (const CtlDropListItem& it : items) out.push_back(it.value);
        return out;
    }
};

u32 ByText(const char16_t* a, u32, const char16_t* b, u32) {
    // Compares code units, with case, and gives 0 for equal texts; the item values are ignored.
    return std::u16string_view(a) > std::u16string_view(b) ? 1 : 0;
}

TEST(CtlDropListSort, DecodedItemsEndInOrderAndItemsStillDecodingAreNeverMovedByTheScans) {
    // In the five-item case the middle item "a" goes to the front in exchange for "c", which
    // already gives a, b, c, d, e: values 2, 1, 0, 3, 4. In the last case "c" goes to the front,
    // leaving c, waiting, b; then "b" and the pivot change places, for 2, 0, 1, and the waiting
    // item keeps the middle.
    const struct {
        std::vector<std::u16string> texts;
        std::vector<u32> values;  // the order after sorting
    } cases[] = {
        {{}, {}},
        {{u"b"}, {0}},
        {{u"b", u"a"}, {1, 0}},
        {{u"c", u"b", u"a", u"d", u"e"}, {2, 1, 0, 3, 4}},
        // Equal items move only as the middle pivot is taken to the front.
        {{u"a", u"a", u"a"}, {1, 0, 2}},
        {{u"", u"", u""}, {1, 0, 2}},
        // The item still decoding is never a pivot here, and the scans pass over it.
        {{u"", u"c", u"b"}, {2, 0, 1}},
    };
    for (const auto& c : cases) {
        SortItems s(c.texts);
        CtlDropListSortItems(s.items.data(), static_cast<u32>(s.items.size()), ByText);
        EXPECT_EQ(s.Values(), c.values) << c.texts.size();
    }
}

TEST(CtlDropListSort, AnyAnswersEndInAPermutationAndDecodedItemsSortLikeAStandardSort) {
    // The fixed seed gives the same lists on every run, so a failing round can be repeated.
    std::mt19937 random(5);
    for (u32 round = 0; round < 200; ++round) {
        const u32 n = random() % 60;
        std::vector<std::u16string> texts(n);
        // Odd rounds mix in items still decoding, about one in eight; the other texts are one to
        // three copies of a letter from a to h, so equal texts are common.
        const bool pending = round % 2;
        for (std::u16string& t : texts) {
            const u32 k = random() % 8;
            t = pending && k == 0 ? u"" : std::u16string(1 + random() % 3, static_cast<char16_t>(u'a' + k));
        }
        SortItems s(texts);
        if (round % 4 == 3) {
            // Answers with no order at all still end, in bounds.
            CtlDropListSortItems(s.items.data(), n, [](const char16_t*, u32 a, const char16_t*, u32 b) {
                // The answers contradict each other: for values 1 and 0 the sum is 7, for 0 and 1
                // it is 3, both odd, so each item claims to belong after the other.
                return static_cast<u32>((a * 7 + b * 3) % 2);
            });
        } else {
            CtlDropListSortItems(s.items.data(), n, ByText);
        }
        std::vector<u32> values = s.Values();
        std::sort(values.begin(), values.end());
        std::vector<u32> all(n);
        for (u32 i = 0; i < n; ++i) all[i] = i;
        // Once sorted, the values must be 0 to n - 1 again: no item was lost or doubled, whatever
        // the procedure answered.
        EXPECT_EQ(values, all) << round;
        // The order is checked in even rounds only. With waiting items or contradictory answers
        // there is no single right order to compare with.
        if (pending || round % 4 == 3) continue;
        std::vector<std::u16string> sorted = texts;
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::u16string> got;
        // Compares texts, not values, because the sort may exchange equal items.
        for (const CtlDropListItem& it : s.items) got.push_back(CtlTextArrayShown(&it.text));
        EXPECT_EQ(got, sorted) << round;
    }
}

}  // namespace
