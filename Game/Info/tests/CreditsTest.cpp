// The credits window on the headless frame system: the roll's end, the dialog's chapters, and how an
// entry lays out its names texts (decoded texts delivered to it as the frame system does, key and text;
// time steps delivered likewise with the roll's clock given by the test).
#include <string>
#include <vector>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrInternal.h"
#include "Game/Info/Credits.h"
#include "Text/ConstWorld.h"

namespace credits_test {

// Drives the credits procs with hand-made messages and checks the child frames they leave behind.
// The fixture installs Now as the credits clock, and TimeStep moves g_now before it broadcasts the
// step, so message and clock agree. Entry builds a single entry straight from a ConstCredit,
// Decoded hands it a names text, and Lines reads the resulting line children back by id. The
// dialog test instead compares the list's item ids with the constant records of a chapter.
u32 g_now = 0;
u32 Now() {
    return g_now;
}

class CreditsTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        // g_now is shared by the whole program, so it is set back here; otherwise a test would
        // start at the time the one before it reached.
        g_now = 5000;
        CreditsSetClockForTest(Now);
    }
    void TearDown() override {
        // The clock hook goes before the base fixture is torn down, the reverse of the order in
        // SetUp.
        CreditsSetClockForTest(nullptr);
        CtlFixture::TearDown();
    }
    static void TimeStep(u32 ms) {
        g_now += ms;
        // Both floats carry the same length in seconds, so 200 ms arrives as {0.2, 0.2}. The array
        // lives on this stack frame, so the pointer is good only during the broadcast.
        const float step[2] = {float(ms) / 1000, float(ms) / 1000};
        FrameBroadcastDeliver(FRAME_MSG_TIME_STEP, reinterpret_cast<uptr>(step), 0);
    }
    static std::vector<u32> ItemIds(u32 list) {
        std::vector<u32> ids;
        u32 frame = 0, id = 0;
        CtlFrameListWalk(list, CTL_FRAMELIST_WALK_FIRST, 0, &frame, &id);
        while (frame) {
            ids.push_back(id);
            // The id just read is the position to continue from, and the same call overwrites it
            // with the next one; a frame of 0 ends the walk.
            CtlFrameListWalk(list, CTL_FRAMELIST_WALK_NEXT, id, &frame, &id);
        }
        return ids;
    }
    static std::vector<u32> ChapterIds(u32 chapter) {
        std::vector<u32> ids;
        // The cursor is both the place to search on from and the record found, which is why its
        // values can be compared with the list's item ids.
        u32 cursor = 0;
        while (ConstFeatFindNext(chapter, &cursor)) ids.push_back(cursor);
        return ids;
    }
    // The names of the line children of one series, in child id order, stopping at the first gap.
    static std::vector<std::u16string> Lines(u32 entry, u32 first, u32 step = 1) {
        std::vector<std::u16string> out;
        for (u32 id = first;; id += step) {
            const u32 line = FrameGetChild(entry, id);
            if (!line) break;
            Array<char16_t> text;
            CtlTextGetDisplayText(line, &text);
            // A line without text still counts as a line and is kept as an empty name, so an empty
            // string differs from a gap in the ids.
            out.push_back(text.IsEmpty() ? u"" : text.Data());
        }
        return out;
    }
    static void Decoded(u32 entry, u32 key, const char16_t* text) {
        // The message carries the address of a local, and the key tells the entry which of its
        // texts this is.
        const FrameTextDecoded d = {key, text};
        FrameDeliver(&FrameFromId(entry)->msg, FRAME_MSG_TEXT_READY, reinterpret_cast<uptr>(&d), 0);
    }
    u32 Entry(const ConstCredit& record) {
        // The record is handed over by address, so callers keep it in a variable that lasts
        // through the test body.
        return FrameCreate(parent, 0, 1, CreditsEntryProc, reinterpret_cast<uptr>(&record), nullptr);
    }
};

using Names = std::vector<std::u16string>;
// The four text slots are heading, subheading, text A and text B, as the records further down show
// by the children they produce.
constexpr ConstCredit NO_TEXTS = {1, {CREDITS_NO_TEXT, CREDITS_NO_TEXT, CREDITS_NO_TEXT, CREDITS_NO_TEXT}};

TEST_F(CreditsTest, ARollWithoutRecordsEndsWithTheStepThatTakesItPastTheWindowsHeight) {
    LogCapture log;
    const u32 window = Make(nullptr, 0, 0, 0, 0, 300, 160);
    // The roll is a child filling the 160 pixel high window, so its end can be told apart from the
    // window's: the roll goes, the window stays.
    const u32 roll = FrameCreate(window, FRAME_STYLE_FILL_PARENT, 2, CreditsProc, 0, nullptr);
    // A step before the first layout does not end it, however long it was.
    TimeStep(60000);
    ASSERT_TRUE(FrameIsValid(roll));
    FrameSendMsg(roll, CREDITS_SHOW_CHAPTER, 0, 0);
    EXPECT_NE(log.All().find(u"Credits: chapter 0"), std::u16string::npos);
    Step();
    // A step of no length after the layout gives the roll its start. From there 9.9 s make 158.4
    // pixels, 16 a second, still short of 160; the next 0.2 s add 3.2 and pass it.
    TimeStep(0);
    TimeStep(9900);  // 158.4 pixels
    ASSERT_TRUE(FrameIsValid(roll));
    TimeStep(200);  // 161.6
    EXPECT_FALSE(FrameIsValid(roll));
    EXPECT_TRUE(FrameIsValid(window));
}

TEST_F(CreditsTest, TheDialogShowsTheChosenChapterAndSelectsIt) {
    LogCapture log;
    // The same proc as the roll's; the style makes it the dialog with the chapter list.
    const u32 dialog = Make(CreditsProc, 0, CREDITS_STYLE_DIALOG, 0, 0, 300, 300);
    const u32 drop = FrameGetChild(dialog, CREDITS_CHILD_CHAPTERS);
    ASSERT_EQ(CtlDropListGetCount(drop), CREDITS_CHAPTERS);
    for (u32 i = 0; i < CREDITS_CHAPTERS; ++i) EXPECT_EQ(CtlDropListGetItemValue(drop, i), i + 1);
    const u32 list = CreditsGetList(dialog);
    FrameSendMsg(dialog, CREDITS_SHOW_CHAPTER, 5, 0);
    EXPECT_EQ(ItemIds(list), ChapterIds(5));
    EXPECT_EQ(CtlDropListGetSelection(drop), 4);
    // The notification carries the position in the drop list, not the chapter: position 2 holds
    // value 3.
    FrameNotifyParent(drop, CTL_DROPLIST_NOTIFY_SELECTED, 2, 0);
    // Without this check two empty lists would compare equal and the test would prove nothing.
    ASSERT_FALSE(ChapterIds(3).empty());
    EXPECT_EQ(ItemIds(list), ChapterIds(3));
    EXPECT_EQ(CtlDropListGetSelection(drop), 2);
    // A chapter from the server outside 1..5: no entries, the selection stays.
    for (u32 bad : {0u, 6u, 0xFFFFFFFFu}) {
        FrameSendMsg(dialog, CREDITS_SHOW_CHAPTER, bad, 0);
        EXPECT_TRUE(ItemIds(list).empty()) << bad;
        EXPECT_EQ(CtlDropListGetSelection(drop), 2) << bad;
    }
    EXPECT_NE(log.All().find(u"Credits: chapter 6"), std::u16string::npos);
}

TEST_F(CreditsTest, NamesOfTextBFillTwoColumnsLeftFirst) {
    const u32 entry = Entry(NO_TEXTS);
    Decoded(entry, CREDITS_KEY_B, u"A;B;C;D;E");
    // Name i becomes child FIRST_B + i, so even ids are the left column and odd ids the right.
    // Five names give A, C, E and B, D.
    EXPECT_EQ(Lines(entry, CREDITS_ENTRY_FIRST_B, 2), (Names{u"A", u"C", u"E"}));
    EXPECT_EQ(Lines(entry, CREDITS_ENTRY_FIRST_B + 1, 2), (Names{u"B", u"D"}));
    EXPECT_TRUE(Lines(entry, CREDITS_ENTRY_FIRST_A).empty());
    // Laid out: the left column starts at the left edge, the right one at the middle.
    const float at[2] = {0, 0}, size[2] = {400, 600};
    FrameSetRect(entry, at, size);
    Step();
    const FrameRect a = FrameGetFrameRect(FrameGetChild(entry, CREDITS_ENTRY_FIRST_B));
    const FrameRect b = FrameGetFrameRect(FrameGetChild(entry, CREDITS_ENTRY_FIRST_B + 1));
    const FrameRect c = FrameGetFrameRect(FrameGetChild(entry, CREDITS_ENTRY_FIRST_B + 2));
    EXPECT_LT(a.left, b.left);
    EXPECT_FLOAT_EQ(a.top, b.top);
    // C is the second row on the left, and its top is the smaller number: vertical coordinates
    // grow upward.
    EXPECT_LT(c.top, a.top);
}

TEST_F(CreditsTest, WithoutTextAAnOpeningSemicolonTurnsTextBIntoALines) {
    const u32 entry = Entry(NO_TEXTS);
    Decoded(entry, CREDITS_KEY_B, u";X;Y");
    // The empty name before the first semicolon is the marker and makes no line itself.
    EXPECT_EQ(Lines(entry, CREDITS_ENTRY_FIRST_A), (Names{u"X", u"Y"}));
    EXPECT_TRUE(Lines(entry, CREDITS_ENTRY_FIRST_B).empty());
    // With a text A the same B stays in the columns, its empty first name included.
    const ConstCredit withA = {1, {CREDITS_NO_TEXT, CREDITS_NO_TEXT, 1, CREDITS_NO_TEXT}};
    const u32 other = Entry(withA);
    Decoded(other, CREDITS_KEY_B, u";X;Y");
    // Split in order, the names are "", X and Y; the first and third fall on the left, X on the
    // right. The test delivers no decoded A here, the record merely names one.
    EXPECT_EQ(Lines(other, CREDITS_ENTRY_FIRST_B, 2), (Names{u"", u"Y"}));
}

TEST_F(CreditsTest, AShorterTextDestroysTheSurplusLinesAndTheSameTextAddsNone) {
    const u32 entry = Entry(NO_TEXTS);
    Decoded(entry, CREDITS_KEY_A, u"One;Two;Three;Four");
    EXPECT_EQ(Lines(entry, CREDITS_ENTRY_FIRST_A).size(), 4u);
    Decoded(entry, CREDITS_KEY_A, u"One;Two;Three;Four");
    EXPECT_EQ(Lines(entry, CREDITS_ENTRY_FIRST_A).size(), 4u);
    // Ids FIRST_A and FIRST_A + 1 take the new names, while + 2 and + 3, which held Three and
    // Four, have to go.
    Decoded(entry, CREDITS_KEY_A, u"Uno;Dos");
    EXPECT_EQ(Lines(entry, CREDITS_ENTRY_FIRST_A), (Names{u"Uno", u"Dos"}));
    EXPECT_FALSE(FrameGetChild(entry, CREDITS_ENTRY_FIRST_A + 2));
}

TEST_F(CreditsTest, AFontSetChangeDecodesTheNamesAgainWithoutDuplicatingLines) {
    // String 3 is "four five", string 2 "Cancel".
    const ConstCredit record = {1, {1, CREDITS_NO_TEXT, 3, 2}};
    const u32 entry = Entry(record);
    // The names come from the text system this time, not from Decoded, so frames and texts are
    // both run before the lines are read.
    Step();
    Pump();
    Step();
    EXPECT_EQ(Lines(entry, CREDITS_ENTRY_FIRST_A), (Names{u"four five"}));
    EXPECT_EQ(Lines(entry, CREDITS_ENTRY_FIRST_B, 2), (Names{u"Cancel"}));
    EXPECT_TRUE(FrameGetChild(entry, CREDITS_ENTRY_HEADING));
    EXPECT_FALSE(FrameGetChild(entry, CREDITS_ENTRY_SUBHEADING));
    FrameSetFontSet(0, 1);
    Step();
    Pump();
    Step();
    EXPECT_EQ(Lines(entry, CREDITS_ENTRY_FIRST_A), (Names{u"four five"}));
    EXPECT_EQ(Lines(entry, CREDITS_ENTRY_FIRST_B, 2), (Names{u"Cancel"}));
    EXPECT_FALSE(FrameGetChild(entry, CREDITS_ENTRY_FIRST_A + 1));
}

}  // namespace credits_test
