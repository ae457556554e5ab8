// The input method's reading and candidate windows: capped records, measuring, the page of entries
// with its highlight, buttons, scroll bar and counter, and what goes back to the input method.
#include "Engine/Controls/tests/CtlTestSupport.h"

namespace {

// Sends packed string records to two input method windows and checks the frames that result. The
// helpers that send a record also call Step, so the assertions see the windows after the update
// has been processed. The record points into the fixture's packed member, which stays valid
// through that step and is replaced by the next call. What the candidate window sends back is read
// from recorded graphics commands, or from the key list of a scripted input method.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Strings one after another, each terminated.
std::u16string Pack(const std::vector<std::u16string>& strings) {
    // The last terminator counts too: the single string ka becomes three units, so its record size
    // is 6 bytes.
    std::u16string out;
    for (const auto& s : strings) {
        out += s;
        out.push_back(0);
    }
    return out;
}

// Each name is the stem plus one letter, so three names are ca, cb and cc. After z the letters
// start again at a.
std::vector<std::u16string> Names(u32 n, const char16_t* stem = u"c") {
    std::vector<std::u16string> out;
    for (u32 i = 0; i < n; ++i) out.push_back(stem + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)));
    return out;
}

class CtlImeTest : public CtlFixture {
protected:
    // Makes a new window on each call, so two sizes can be compared without one update affecting
    // the other.
    u32 Reading(u32 sideBySide, const std::vector<std::u16string>& strings, i32 selected = 0) {
        const u32 r = Make(CtlImeReadingProc, 0, 288, 100, 100, 400, 200);
        packed = Pack(strings);
        // The size is given in bytes, two for each char16_t, with the terminators included.
        const CtlImeReadingInfo info = {sideBySide, static_cast<u32>(strings.size()), selected,
                                        static_cast<u32>(packed.size() * 2), packed.data()};
        FrameSendMsg(r, CTL_IMEREADING_SET, reinterpret_cast<uptr>(&info), 0);
        Step();
        return r;
    }
    u32 Cand() {
        const u32 c = Make(CtlImeCandProc, 0, 288, 100, 300, 600, 40);
        Notes();
        return c;
    }
    // total, selected and pageStart refer to the whole candidate list, while count is the number
    // of strings sent for this page. Nothing ties count to pageSize, so a test can send a short
    // page or an oversized one.
    void Set(u32 c, u32 vertical, u32 total, i32 selected, u32 pageStart, u32 pageSize, u32 count,
             u32 firstLabel = 1) {
        packed = Pack(Names(count));
        const CtlImeCandInfo info = {vertical,     total,    firstLabel, selected,
                                     pageStart,    pageSize, count,      static_cast<u32>(packed.size() * 2),
                                     packed.data()};
        FrameSendMsg(c, CTL_IMECAND_SET, reinterpret_cast<uptr>(&info), 0);
        Step();
    }
    static u32 EntryOf(u32 c, u32 k) { return FrameGetChild(c, CTL_IMECAND_CHILD_ENTRY + k); }
    static std::u16string Counter(u32 c) {
        Array<char16_t> text;
        CtlTextGetDisplayText(FrameGetChild(c, CTL_IMECAND_CHILD_COUNTER), &text);
        return text.Data();
    }
    // Keeps the recorded order, so a test can check the sequence as well as the values.
    static std::vector<std::pair<u32, u32>> ImeOps() {
        std::vector<std::pair<u32, u32>> out;
        for (const GrRecorded& r : GrRecordOfOpcode(GR_CMD_IME))
            out.emplace_back(r.U32(GR_IME_OFS_OPERATION), r.U32(GR_IME_OFS_A));
        return out;
    }
    std::u16string packed;
};

TEST_F(CtlImeTest, AReadingUpdateKeepsTwentyStrings) {
    const u32 r = Reading(1, Names(25, u""));
    EXPECT_EQ(TextsOf(r).size(), 20u);
    // Side by side: one line high, the strings 3 apart.
    const auto one = SizeOf(Reading(1, Names(1, u"")));
    const auto two = SizeOf(Reading(1, Names(2, u"")));
    // With letters w wide the windows measure w + 6 and 2w + 9, a difference of w + 3. This relies
    // on a and b being equally wide.
    EXPECT_EQ(two.first - one.first, one.first - 6 + 3);
    EXPECT_EQ(one.second, LINE + 4);
}

TEST_F(CtlImeTest, AStackedReadingWindowHasRoomForFourLines) {
    // Insets: 3 left and right, 2 below and above.
    EXPECT_EQ(SizeOf(Reading(0, {u"ka"})).second, 4 * LINE + 6 + 4);
    // Five strings outgrow the four reserved lines, so the height follows the count: five lines,
    // four gaps of 2 and insets of 4.
    EXPECT_EQ(SizeOf(Reading(0, Names(5))).second, 5 * LINE + 4 * 2 + 4);
}

TEST_F(CtlImeTest, AReadingRecordIsReadOnlyWithinItsSize) {
    const u32 r = Make(CtlImeReadingProc, 0, 288, 100, 100, 400, 200);
    const std::u16string text = u"abc";  // no terminator inside the size
    // The record claims five strings but only 4 bytes, which is two units. Reading has to end
    // after b although c follows in memory.
    const CtlImeReadingInfo info = {1, 5, 0, 4, text.data()};
    FrameSendMsg(r, CTL_IMEREADING_SET, reinterpret_cast<uptr>(&info), 0);
    Step();
    const std::vector<Seen> seen = TextsOf(r);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, u"ab");
}

TEST_F(CtlImeTest, ASelectionOnAnotherPageHighlightsNothing) {
    const u32 c = Cand();
    Set(c, 0, 30, 3, 0, 10, 10);
    EXPECT_EQ(CtlTextSelectableGetSelected(EntryOf(c, 3)), 1u);
    EXPECT_EQ(Counter(c), u"4/30");
    // The page covers 10 to 19, so 25 lies outside it. The counter still gives the selection's
    // place in the whole list, 25 + 1.
    Set(c, 0, 30, 25, 10, 10, 10);
    for (u32 k = 0; k < 10; ++k) EXPECT_EQ(CtlTextSelectableGetSelected(EntryOf(c, k)), 0u) << k;
    EXPECT_EQ(Counter(c), u"26/30");
    EXPECT_TRUE(FrameIsShown(FrameGetChild(c, CTL_IMECAND_CHILD_NEXT)));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(c, CTL_IMECAND_CHILD_PREV)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(c, CTL_IMECAND_CHILD_SCROLL)));
}

TEST_F(CtlImeTest, WithNothingSelectedTheEntriesAreInactiveAndTheCounterShowsPages) {
    const u32 c = Cand();
    // Without a selection the counter gives pages: 10 / 10 + 1 = 2, and 23 entries at ten a page
    // need 3.
    Set(c, 0, 23, -1, 10, 10, 10);
    for (u32 k = 0; k < 10; ++k) EXPECT_EQ(CtlTextSelectableGetActive(EntryOf(c, k)), 0u) << k;
    EXPECT_FALSE(FrameIsShown(FrameGetChild(c, CTL_IMECAND_CHILD_NEXT)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(c, CTL_IMECAND_CHILD_PREV)));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(c, CTL_IMECAND_CHILD_SCROLL)));
    EXPECT_EQ(Counter(c), u"2/3");
    // A page size of 0 from the input method does not divide by zero.
    Set(c, 0, 5, -1, 0, 0, 0);
    // This is the result a page size of 1 would give: page 1 of 5.
    EXPECT_EQ(Counter(c), u"1/5");
}

TEST_F(CtlImeTest, EntriesAreNumberedAndTheTenthIsZero) {
    const u32 c = Cand();
    Set(c, 0, 30, 0, 0, 10, 10);
    CtlTextSelNumber n = {};
    FrameSendMsg(EntryOf(c, 0), CTL_TEXTSEL_GET_NUMBER, 0, reinterpret_cast<uptr>(&n));
    EXPECT_EQ(n.number, 1);
    EXPECT_EQ(n.width, 16);
    // The tenth label would be 1 + 9 = 10, which is reported as the single digit 0.
    FrameSendMsg(EntryOf(c, 9), CTL_TEXTSEL_GET_NUMBER, 0, reinterpret_cast<uptr>(&n));
    EXPECT_EQ(n.number, 0);
    Array<char16_t> text;
    CtlTextSelectableGetText(EntryOf(c, 2), &text);
    EXPECT_EQ(std::u16string(text.Data()), u"cc");
    // Entries past the page's candidates are shown empty and disabled, past the page size hidden.
    Set(c, 0, 12, 10, 10, 5, 2);
    // The page has room for five and holds two: entries 0 and 1 are live, 2 to 4 are blank, and 5
    // is hidden.
    EXPECT_TRUE(FrameIsEnabled(EntryOf(c, 1)));
    EXPECT_FALSE(FrameIsEnabled(EntryOf(c, 2)));
    EXPECT_TRUE(FrameIsShown(EntryOf(c, 4)));
    EXPECT_FALSE(FrameIsShown(EntryOf(c, 5)));
    // This entry held cd on the previous page, so the update has to clear the old text.
    CtlTextSelectableGetText(EntryOf(c, 3), &text);
    EXPECT_EQ(std::u16string(text.Data()), u"");
    // 10 + 5 is past the total of 12, so no later page exists.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(c, CTL_IMECAND_CHILD_NEXT)));
}

TEST_F(CtlImeTest, AnInputMethodCountAboveTenIsCapped) {
    const u32 c = Cand();
    Set(c, 0, 40, 0, 0, 12, 12);
    u32 shown = 0, enabled = 0;
    for (u32 k = 0; k < 10; ++k) {
        shown += FrameIsShown(EntryOf(c, k)) ? 1 : 0;
        enabled += FrameIsEnabled(EntryOf(c, k)) ? 1 : 0;
    }
    EXPECT_EQ(shown, 10u);
    EXPECT_EQ(enabled, 10u);
}

TEST_F(CtlImeTest, ChoicesGoBackToTheInputMethod) {
    const u32 c = Cand();
    Set(c, 0, 30, 12, 10, 10, 10);
    // Drops anything recorded by the update, leaving just what the click causes.
    GrRecordClear();
    FrameNotifyParent(EntryOf(c, 4), CTL_TEXTSEL_NOTIFY_CLICKED, 0, 0);
    // Entry 4 of a page that starts at 10 is reported by its index in the whole list, 14.
    EXPECT_EQ(ImeOps(), (std::vector<std::pair<u32, u32>>{{3, 14}, {2, 0}}));
    // The scroll bar of a vertical list: a page down moves to position + page - 1.
    Set(c, 1, 30, 0, 0, 10, 10);
    const u32 bar = FrameGetChild(c, CTL_IMECAND_CHILD_SCROLL);
    EXPECT_TRUE(FrameIsShown(bar));
    EXPECT_FALSE(FrameIsShown(FrameGetChild(c, CTL_IMECAND_CHILD_COUNTER)));
    GrRecordClear();
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_PAGE_INC, 0, 0);
    // The last full page of 30 entries begins at 30 - 10 = 20.
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_POSITION, 25, 0);  // clamped to 20
    EXPECT_EQ(ImeOps(), (std::vector<std::pair<u32, u32>>{{4, 9}, {4, 20}}));
    // No new record is sent before this read, so the bar has to take the clamped position by
    // itself.
    i32 pos = 0;
    FrameSendMsg(bar, CTL_SCROLL_GET_POS, 0, reinterpret_cast<uptr>(&pos));
    EXPECT_EQ(pos, 20);
}

TEST_F(CtlImeTest, ThePageButtonsPressPageKeysForTheInputMethod) {
    StartScriptedIme();
    const u32 c = Cand();
    // The page 10 to 19 of 30 has neighbours on both sides, so both buttons have somewhere to go.
    Set(c, 0, 30, 12, 10, 10, 10);
    FrameSendMsg(FrameGetChild(c, CTL_IMECAND_CHILD_NEXT), CTL_BTN_ACTIVATE, 0, 0);
    FrameSendMsg(FrameGetChild(c, CTL_IMECAND_CHILD_PREV), CTL_BTN_ACTIVATE, 0, 0);
    // In Windows virtual key codes 0x22 is Page Down and 0x21 is Page Up, in the order the buttons
    // were activated.
    EXPECT_EQ(g_ime.keys, (std::vector<u32>{0x22, 0x21}));
    EXPECT_EQ(CtlBtnIsChecked(FrameGetChild(c, CTL_IMECAND_CHILD_NEXT)), 0u);
}

TEST_F(CtlImeTest, AVerticalListMeasuresItsWidestEntry) {
    const u32 c = Cand();
    Set(c, 1, 3, 0, 0, 3, 3);
    // All three entries fit on one page, yet the width still includes the bar.
    const auto size = SizeOf(c);
    // At least the smallest list width, plus the scroll bar (12 wide, no gap).
    EXPECT_GE(size.first, 60.0f + 12);
    EXPECT_GT(size.second, 0.0f);
}

}  // namespace
