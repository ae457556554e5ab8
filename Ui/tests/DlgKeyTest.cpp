// The key bindings page: the action list, the keys of the selected action, the capture field's key
// rules, and assign, remove, defaults and revert, each saved at once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Os/PrApi.h"
#include "Text/ConstKey.h"
#include "Text/TextApi.h"
#include "Ui/Options/DlgOpt.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

// Each test opens the page, drives its child controls with frame messages and notices, and then
// reads the result from three places: the controls, the working table the page edits, and the map
// PrGetKeyMap returns as saved. A table has CONST_KEY_COUNT entries, indexed by key, and each
// entry holds what that key does. Open must come before the helpers that go through Child, because
// they look controls up under the page it stores.
class DlgKeyTest : public UiPanelsFixture {
protected:
    // The recorded clock is set only when it has no ticks yet, so a clock that is already running
    // keeps its time.
    void SetUp() override {
        UiPanelsFixture::SetUp();
        // Saves run in the test's own set, as in the UI task.
        if (!static_cast<RecordedClock*>(PropGetValue(PROP_SLOT_TIME))->ticks)
            TimeSetRecorded(1, TIME_FILE_TIME_2001);
        // Keys arrive in the UI task: its texts have a source but no string file, so that they end
        // at once.
        InTask([] { TextSetFileSource(&MemFiles::OnRequest, PER_FILE); });
    }
    u32 Open() {
        page = Make(DlgKeyProc, 0, 0, 0, 0, 600, 500);
        return page;
    }
    u32 Child(u32 id) const { return FrameGetChild(page, id); }
    bool Enabled(u32 id) const { return FrameIsEnabled(Child(id)); }
    // The step after the message lets queued work finish, so that a test can check the outcome on
    // its next line.
    void Click(u32 id) {
        FrameSendMsg(Child(id), CTL_BTN_ACTIVATE, 0, 0);
        Step();
    }
    // The keys the list shows, in order.
    std::vector<u32> Listed() const {
        u32 rows = 0;
        FrameSendMsg(Child(DLG_KEY_KEYS), CTL_LIST_GET_ROW_COUNT, reinterpret_cast<uptr>(&rows), 0);
        std::vector<u32> out;
        for (u32 r = 0; r < rows; ++r) {
            // The struct is both question and answer: flags and row say what is wanted, and the
            // list writes the key number of that row into user.
            CtlListCell c = {};
            c.flags = CTL_LIST_CELL_USER;
            c.row = static_cast<i32>(r);
            FrameSendMsg(Child(DLG_KEY_KEYS), CTL_LIST_GET_CELL, reinterpret_cast<uptr>(&c), 0);
            out.push_back(c.user);
        }
        return out;
    }
    // Rows are found by key because a key's position depends on what else is bound to the action.
    // A key that is not listed sends nothing, so callers check afterwards that the remove button
    // is enabled.
    void SelectRow(u32 key) {
        const std::vector<u32> keys = Listed();
        for (u32 r = 0; r < keys.size(); ++r)
            if (keys[r] == key) {
                FrameSendMsg(Child(DLG_KEY_KEYS), CTL_LIST_SELECT, r, 0);
                FrameNotifyParent(Child(DLG_KEY_KEYS), CTL_LIST_NOTIFY_SELECTED, r, 0);
            }
    }
    // The focus has to reach the field before the key is tapped, hence a step after each of the
    // two.
    void Capture(u32 key) {
        FrameSetFocus(Child(DLG_KEY_CAPTURE));
        Step();
        Tap(key);
        Step();
    }
    u32 FieldLength() const { return CtlEditGetLength(Child(DLG_KEY_CAPTURE)); }
    std::u16string Coded(u32 id) const {
        Array<char16_t> text;
        FrameSendMsg(Child(id), CTL_TEXT_GET_TEXT, 0, reinterpret_cast<uptr>(&text));
        // The count includes the closing zero, so 5 stored units give 4 characters. The test for
        // an empty array keeps 0 - 1 from wrapping to a huge length.
        return std::u16string(text.Data(), text.Count() ? text.Count() - 1 : 0);
    }
    static bool Saved(const u32* table) { return std::memcmp(PrGetKeyMap(), table, sizeof(u32) * CONST_KEY_COUNT) == 0; }
    // The first key bound to an action, else 117.
    static u32 KeyOf(const u32* table, u32 action) {
        for (u32 k = 0; k < CONST_KEY_COUNT; ++k)
            if (table[k] == action) return k;
        return CONST_KEY_COUNT;
    }
    u32 page = 0;
};

TEST_F(DlgKeyTest, ASecondPageIsAFailedCheck) {
    Open();
    // The statement runs in a child process, so the failed check ends that process while this one
    // keeps its single page.
    EXPECT_DEATH(FrameCreate(parent, 0, 0, DlgKeyProc, 0, nullptr), "");
}

TEST_F(DlgKeyTest, OpensOnTheFirstActionAndCountsOnlyActionsAsBindings) {
    Open();
    EXPECT_EQ(DlgKeySelectedAction(), CONST_KEY_ACTION_FIRST);
    EXPECT_EQ(DlgKeyCapturedKey(), -1);
    EXPECT_FALSE(Enabled(DLG_KEY_REVERT));
    EXPECT_FALSE(Enabled(DLG_KEY_ASSIGN));
    EXPECT_EQ(Coded(DLG_KEY_CAPTURED), std::u16string(TextMake(DLG_KEY_NOTHING_TEXT)));
    // The stored map holds entries of every kind; each action lists exactly the keys bound to it.
    const u32* table = DlgKeyWorkingTable();
    // Steps of 7 take a sample of the actions, starting with the first.
    for (u32 a = CONST_KEY_ACTION_FIRST; a <= CONST_KEY_ACTION_LAST; a += 7) {
        DlgKeySelectAction(a);
        std::vector<u32> expected;
        // Keys are gathered in rising order, so the comparison also fixes the order of the rows.
        for (u32 k = 0; k < CONST_KEY_COUNT; ++k)
            if (table[k] == a) expected.push_back(k);
        EXPECT_EQ(Listed(), expected) << a;
    }
}

TEST_F(DlgKeyTest, AssigningMovesAKeyAndSavesTheTable) {
    Open();
    // This pointer is taken once and read again after the click, so the test also relies on the
    // page changing its table in place.
    const u32* table = DlgKeyWorkingTable();
    u32 k = 0;
    while (k < CONST_KEY_NONE && !(table[k] >= CONST_KEY_ACTION_FIRST && table[k] <= CONST_KEY_ACTION_LAST)) ++k;
    ASSERT_LT(k, CONST_KEY_NONE);
    const u32 a = table[k];
    // The target must differ from the present action, or no move would be seen: if the key does
    // the first action, the second is used, otherwise the first.
    const u32 b = a == CONST_KEY_ACTION_FIRST ? a + 1 : CONST_KEY_ACTION_FIRST;
    DlgKeySelectAction(b);
    Capture(k);
    ASSERT_EQ(DlgKeyCapturedKey(), static_cast<i32>(k));
    // The text names what the key does now, action a, even though b is the selected action.
    EXPECT_EQ(Coded(DLG_KEY_CAPTURED),
              std::u16string(TextMakeArgs(DLG_KEY_DOES_TEXT, TEXT_ARG_CODED1, ConstKeyGetName(a), TEXT_ARG_END)));
    ASSERT_TRUE(Enabled(DLG_KEY_ASSIGN));
    Click(DLG_KEY_ASSIGN);
    EXPECT_EQ(table[k], b);
    EXPECT_EQ(DlgKeyCapturedKey(), -1);
    EXPECT_EQ(FieldLength(), 0u);
    EXPECT_TRUE(Saved(table));
    EXPECT_TRUE(Enabled(DLG_KEY_REVERT));
    std::vector<u32> keys = Listed();
    EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end());
    // An entry holds one action, so giving the key to b takes it from a, and a's list must lose
    // the row.
    DlgKeySelectAction(a);
    keys = Listed();
    EXPECT_EQ(std::find(keys.begin(), keys.end(), k), keys.end());
}

TEST_F(DlgKeyTest, RemovingMakesTheKeyTriggerNothing) {
    Open();
    const u32* table = DlgKeyWorkingTable();
    u32 k = 0;
    while (k < CONST_KEY_NONE && !(table[k] >= CONST_KEY_ACTION_FIRST && table[k] <= CONST_KEY_ACTION_LAST)) ++k;
    ASSERT_LT(k, CONST_KEY_NONE);
    DlgKeySelectAction(table[k]);
    // The key is captured before it is removed so that the text at the end can be seen to change.
    // Capturing alone selects no row, so the remove button stays disabled.
    Capture(k);
    EXPECT_FALSE(Enabled(DLG_KEY_REMOVE));
    SelectRow(k);
    ASSERT_TRUE(Enabled(DLG_KEY_REMOVE));
    Click(DLG_KEY_REMOVE);
    // An unbound key holds its own number: removing key 30 would leave 30 in entry 30.
    EXPECT_EQ(table[k], k);
    EXPECT_TRUE(Saved(table));
    EXPECT_FALSE(Enabled(DLG_KEY_REMOVE));
    EXPECT_EQ(Coded(DLG_KEY_CAPTURED),
              std::u16string(TextMakeArgs(DLG_KEY_DOES_TEXT, TEXT_ARG_CODED1, TextMake(DLG_KEY_DOES_NOTHING_TEXT),
                                          TEXT_ARG_END)));
}

TEST_F(DlgKeyTest, AnEmptyFieldCapturesAnyKeyButOneHundredSixteen) {
    Open();
    Capture(CONST_KEY_NONE);
    EXPECT_EQ(DlgKeyCapturedKey(), -1);
    // Backspace on an empty field is captured like any key.
    Capture(18);
    EXPECT_EQ(DlgKeyCapturedKey(), 18);
}

TEST_F(DlgKeyTest, AFilledFieldLetsNavigationPassAndClearsOnBackspace) {
    Open();
    // A key captured earlier, its name shown (the test's string file holds no key names).
    FrameNotifyParent(Child(DLG_KEY_CAPTURE), DLG_KEY_NOTIFY_CAPTURED, 65, 0);
    // The text is set by hand because the field's rules depend on whether it is empty, and the
    // notice alone gives it no name here.
    CtlEditSetText(Child(DLG_KEY_CAPTURE), u"A");
    ASSERT_GT(FieldLength(), 0u);
    for (const u32 key : {9u, 20u, 22u}) {
        Capture(key);
        EXPECT_EQ(DlgKeyCapturedKey(), 65) << key;
    }
    // Key 18 is captured when the field is empty, but here it drops the captured key and the text.
    Capture(18);
    EXPECT_EQ(DlgKeyCapturedKey(), -1);
    EXPECT_EQ(FieldLength(), 0u);
    EXPECT_EQ(Coded(DLG_KEY_CAPTURED), std::u16string(TextMake(DLG_KEY_NOTHING_TEXT)));
    // Typing does not reach the field.
    Queue(23, {0x41, 0, 0});
    Step();
    EXPECT_EQ(FieldLength(), 0u);
}

TEST_F(DlgKeyTest, KeyOneHundredSixteenIsNeverAssignable) {
    Open();
    // The notice goes straight to the page, past the field's own refusal of this key, so the
    // page's check is tested by itself.
    FrameNotifyParent(Child(DLG_KEY_CAPTURE), DLG_KEY_NOTIFY_CAPTURED, CONST_KEY_NONE, 0);
    EXPECT_FALSE(Enabled(DLG_KEY_ASSIGN));
}

TEST_F(DlgKeyTest, DefaultsThenRevertRestoresTheOpeningTable) {
    Open();
    // A copy is needed, since the clicks below overwrite the working table.
    std::vector<u32> opening(DlgKeyWorkingTable(), DlgKeyWorkingTable() + CONST_KEY_COUNT);
    Click(DLG_KEY_DEFAULTS);
    EXPECT_EQ(std::memcmp(DlgKeyWorkingTable(), ConstKeyGetDefaultMap(), sizeof(u32) * CONST_KEY_COUNT), 0);
    EXPECT_TRUE(Saved(ConstKeyGetDefaultMap()));
    EXPECT_FALSE(Enabled(DLG_KEY_DEFAULTS));
    EXPECT_TRUE(Enabled(DLG_KEY_REVERT));
    Click(DLG_KEY_REVERT);
    EXPECT_TRUE(Saved(opening.data()));
    EXPECT_EQ(std::vector<u32>(DlgKeyWorkingTable(), DlgKeyWorkingTable() + CONST_KEY_COUNT), opening);
    EXPECT_FALSE(Enabled(DLG_KEY_REVERT));
    // This holds only while the opening table differs from the defaults, as the defaults button is
    // disabled when the two match.
    EXPECT_TRUE(Enabled(DLG_KEY_DEFAULTS));
}

TEST_F(DlgKeyTest, ThePageCanOpenAgainOnceClosed) {
    Open();
    // Without this the second Open would run into the check that allows one page at a time.
    FrameDestroy(page);
    Open();
    EXPECT_EQ(DlgKeySelectedAction(), CONST_KEY_ACTION_FIRST);
}

}  // namespace

namespace {

TEST_F(DlgKeyTest, AClickOnAnActionSelectsIt) {
    Open();
    const u32 list = CtlViewGetContent(Child(DLG_KEY_ACTIONS));
    // Entries are looked up by action number. The sixth action is used because the page opens on
    // the first, so a click without effect would show.
    const u32 entry = CtlFrameListGetChild(list, CONST_KEY_ACTION_FIRST + 5);
    ASSERT_NE(entry, 0u);
    // A click on an entry asks the list for the selection.
    FrameNotifyParent(entry, CTL_TEXTSEL_NOTIFY_WANTS, 0, 0);
    Step();
    EXPECT_EQ(DlgKeySelectedAction(), CONST_KEY_ACTION_FIRST + 5);
    EXPECT_NE(CtlTextSelectableGetSelected(entry), 0u);
    // The selection is single: the entry selected at opening must lose its mark.
    EXPECT_EQ(CtlTextSelectableGetSelected(CtlFrameListGetChild(list, CONST_KEY_ACTION_FIRST)), 0u);
}

}  // namespace
