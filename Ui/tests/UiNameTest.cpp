// Name entry: the scripts offered by the home territory, the rule rows and their order, the counter, the
// character marks handed to the edit box, and the answers to the parent.
#include <string>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Net/Session/GcInternal.h"
#include "Text/GmNameApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Drives the name-entry control through frame messages and reads the outcome back from its child
// frames. MakeName sets the home territory, creates the control and puts a recorder in front of
// the edit box. PickScript and Type then act for the player, first changing a child and then
// sending the parent the notification that belongs to the change. The control answers by
// reordering rule rows, rewriting the counter and sending new character marks, which the reading
// helpers compare with coded text or plain numbers. Child ids are fixed: 0 is the script list, 1
// the edit box, 2 the hint, 3 the explanation, 4 the counter, and 5 + n the row of rule n.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// The marks the edit box was last given.
std::vector<u32> g_marks;
u32 g_markCalls = 0;
// Copies the codes into g_marks so a test can read them after the message has returned. A later
// message replaces the earlier marks, and every message still goes on to FrameDefaultProc.
u32 MarkRecorderProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == CTL_EDIT_SET_CHAR_ATTRS) {
        const auto* a = reinterpret_cast<const CtlEditCharAttrs*>(value);
        g_marks.assign(a->codes, a->codes + a->count);
        ++g_markCalls;
    }
    return FrameDefaultProc(msg, value, out);
}

// Copies up to the terminator, so comparisons look at the coded words and not at the pointers.
std::u16string Coded(const TextWord* s) {
    return s;
}

class UiNameTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_marks.clear();
        g_markCalls = 0;
    }
    void TearDown() override {
        // The account state outlives the control, so a territory left here would carry over into
        // the next test.
        GcGetAccountState()->homeTerritory = -1;
        CtlFixture::TearDown();
    }
    u32 MakeName(u32 kind, i32 home) {
        // Has to come before Make, because the scripts offered depend on the territory at that
        // time.
        GcGetAccountState()->homeTerritory = home;
        const u32 f = Make(UiNameCreatorProc, kind, 0, 0, 0, 600, 800);
        // The recorder goes in after creation, so marks sent while the control is being made are
        // not recorded. The log is cleared for the same reason: Notes() should hold only what the
        // test itself causes.
        FramePushHandler(Child(f, 1), MarkRecorderProc, 0);
        FrTestLog().clear();
        return f;
    }
    static u32 Child(u32 f, u32 id) { return FrameGetChild(f, id); }
    // The shown rule rows, in sibling order.
    static std::vector<u32> Rows(u32 f) {
        std::vector<u32> rows;
        // Walks the siblings in their linked order and not by id, which is what makes a reordering
        // visible: {0, 1, 4, 2} means that rule 4 stands before rule 2. Hidden rows keep their
        // frames and are skipped.
        for (u32 c = FrameGetRelative(f, FRAME_REL_FIRST_CREATED, 0); c; c = FrameGetRelative(f, FRAME_REL_NEXT_CREATED, c))
            if (FrameGetChildId(c) >= 5 && FrameIsVisible(c)) rows.push_back(FrameGetChildId(c) - 5);
        return rows;
    }
    // The player picks the script list's item.
    void PickScript(u32 f, u32 index) {
        // The selection changes before the parent hears of it, so the handler finds the new item
        // in the list.
        const u32 list = Child(f, 0);
        FrameSendMsg(list, CTL_DROPLIST_SELECT, index, 0);
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, index, 0);
        Step();
    }
    // The edit box's text changes as typing would change it (its notification comes from the test body,
    // where the texts' set is current).
    void Type(u32 f, const std::u16string& text) {
        CtlEditSetText(Child(f, 1), text.c_str());
        FrameNotifyParent(Child(f, 1), CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        Step();
    }
    // Within a row, child 0 is the icon and child 1 the text.
    static std::u16string RowText(u32 f, u32 row) {
        Array<char16_t> text;
        CtlTextGetText(FrameGetChild(Child(f, 5 + row), 1), &text);
        return text.Data();
    }
    // The icon's index tells the rule's state: 1 when the name passes, 3 when it fails.
    static i32 RowCell(u32 f, u32 row) { return CtlImageListGetIndex(FrameGetChild(Child(f, 5 + row), 0)); }
    static std::u16string Counter(u32 f) {
        Array<char16_t> text;
        FrameSendMsg(Child(f, 4), CTL_TEXTML_GET_SOURCE, 0, reinterpret_cast<uptr>(&text));
        return text.Data();
    }
    // The answer starts at 99, which no test expects, so a message nobody answers fails the
    // comparison.
    static u32 Ask(u32 f, u32 code) {
        u32 answer = 99;
        FrameSendMsg(f, code, 0, reinterpret_cast<uptr>(&answer));
        return answer;
    }
};

TEST_F(UiNameTest, GuildTagsShowTheSameRowsInEveryScriptAndNoHint) {
    // Home territories 1, 3, 4 and 5 offer every script between them.
    struct Case {
        i32 home;
        u32 index;
        u32 script;
    };
    // The index is the script's place in the list: territory 1 offers script 4 first and script 2
    // second.
    const Case cases[] = {{1, 0, 4}, {1, 1, 2}, {3, 0, 1}, {4, 0, 3}, {5, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "home " << c.home << " script " << c.script);
        const u32 f = MakeName(GM_NAME_KIND_TAG, c.home);
        // Item 0 is already chosen when the control opens, so only a later item needs a pick.
        if (c.index) PickScript(f, c.index);
        EXPECT_EQ(CtlDropListGetItemValue(Child(f, 0), c.index), c.script);
        EXPECT_FALSE(FrameIsVisible(Child(f, 2)));
        EXPECT_EQ(Rows(f), (std::vector<u32>{0, 1, 5, 2}));
        EXPECT_TRUE(FrameIsVisible(Child(f, 0)));  // two scripts offered
        FrameDestroy(f);
    }
}

TEST_F(UiNameTest, OneScriptHidesTheListAndExplanation) {
    const u32 f = MakeName(GM_NAME_KIND_CHARACTER, 0);
    EXPECT_EQ(CtlDropListGetCount(Child(f, 0)), 1u);
    EXPECT_EQ(CtlDropListGetItemValue(Child(f, 0), 0), u32(GM_NAME_TYPE_LATIN));
    EXPECT_FALSE(FrameIsVisible(Child(f, 0)));
    EXPECT_FALSE(FrameIsVisible(Child(f, 3)));
    // A Latin character name: rules 59.
    EXPECT_EQ(Rows(f), (std::vector<u32>{0, 1, 4, 2}));
    EXPECT_TRUE(FrameIsVisible(Child(f, 2)));
    Array<char16_t> hint;
    CtlTextGetText(Child(f, 2), &hint);
    EXPECT_EQ(std::u16string(hint.Data()), Coded(TextMake(1176)));
    // Laid out from the top: the edit box 250 wide, the rows below the counter.
    Step();
    float size[2];
    FrameGetGeometry(Child(f, 1), nullptr, size, nullptr, nullptr);
    EXPECT_EQ(size[0], 250);
    // A larger bottom is higher on the screen: the edit box stands above the counter, and row 0
    // above row 1.
    EXPECT_GT(FrameGetFrameRect(Child(f, 1)).bottom, FrameGetFrameRect(Child(f, 4)).bottom);
    EXPECT_GT(FrameGetFrameRect(Child(f, 5)).bottom, FrameGetFrameRect(Child(f, 6)).bottom);
}

TEST_F(UiNameTest, ChangingTheScriptReusesAndReordersRows) {
    const u32 f = MakeName(GM_NAME_KIND_CHARACTER, 1);  // Korean (rules 23), then Latin (rules 59)
    EXPECT_EQ(Rows(f), (std::vector<u32>{0, 1, 3, 2}));
    EXPECT_TRUE(FrameIsVisible(Child(f, 3)));  // explanation shown with two scripts
    // Id 7 is the row of rule 2. Finding the same frame after the change shows that the row was
    // kept and not built anew.
    const u32 row2 = Child(f, 7);
    PickScript(f, 1);
    EXPECT_EQ(Rows(f), (std::vector<u32>{0, 1, 4, 2}));
    EXPECT_EQ(Child(f, 7), row2);
    // Id 8 is the row of rule 3, which the second script does not use: it is hidden while unused
    // and shown again when the first script returns.
    EXPECT_FALSE(FrameIsVisible(Child(f, 8)));
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(f, 6, 0)}));
    PickScript(f, 0);
    EXPECT_EQ(Rows(f), (std::vector<u32>{0, 1, 3, 2}));
}

TEST_F(UiNameTest, RowTextsFollowRowKindAndScript) {
    struct Case {
        u32 kind;
        i32 home;
        u32 index;
        u32 row;
        u32 id;
        // Rows without a number of their own still carry the argument, as ~0u.
        u32 number;
    };
    const Case cases[] = {
        {GM_NAME_KIND_CHARACTER, 5, 0, 0, 1179, 16},       // script 0: maximum 16
        {GM_NAME_KIND_CHARACTER, 5, 0, 1, 1181, 4},        // minimum 4
        {GM_NAME_KIND_CHARACTER, 5, 0, 3, 18430, ~0u},     // script rule of script 0
        {GM_NAME_KIND_TAG, 1, 0, 2, 1203, ~0u},            // a guild tag in script 4
        {GM_NAME_KIND_CHARACTER, 1, 0, 2, 1201, ~0u},      // other kinds in script 4
        {GM_NAME_KIND_LONG, 1, 1, 0, 1179, 31},            // a guild name in script 2
        {GM_NAME_KIND_TAG, 1, 1, 5, 1205, ~0u},
        {GM_NAME_KIND_CHARACTER, 0, 0, 4, 1191, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " home " << c.home << " row " << c.row);
        const u32 f = MakeName(c.kind, c.home);
        if (c.index) PickScript(f, c.index);
        // An empty name passes the length, characters and space rules and fails the others.
        const u32 pass = (c.row == 0 || c.row == 2 || c.row == 5) ? 1 : 0;
        EXPECT_EQ(RowCell(f, c.row), pass ? 1 : 3);
        // A rule's failed text has the given id and its passed text the next one. For an empty
        // name, row 0 passes and shows 1180 with 16, while row 1 fails and shows 1181 with 4.
        EXPECT_EQ(RowText(f, c.row), Coded(TextMakeArgs(c.id + pass, TEXT_ARG_NUM1, c.number, TEXT_ARG_END)));
        FrameDestroy(f);
    }
}

TEST_F(UiNameTest, CounterAndMarksFollowTheTypedName) {
    const u32 f = MakeName(GM_NAME_KIND_CHARACTER, 0);  // Latin: 3 to 19
    EXPECT_EQ(Counter(f), Coded(TextMakeArgs(1171, TEXT_ARG_NUM1, 19u, TEXT_ARG_END)));
    EXPECT_EQ(Ask(f, CTL_NAMECREATOR_IS_VALID), 0u);

    Type(f, u"Ab Cd");
    // The counter shows the maximum less the length: 19 - 5 = 14. The space counts as a character.
    EXPECT_EQ(Counter(f), Coded(TextMakeArgs(1171, TEXT_ARG_NUM1, 14u, TEXT_ARG_END)));
    EXPECT_EQ(Ask(f, CTL_NAMECREATOR_IS_VALID), 1u);
    EXPECT_EQ(Ask(f, CTL_NAMECREATOR_GET_LENGTH), 5u);
    EXPECT_EQ(g_marks, (std::vector<u32>{0, 0, 0, 0, 0}));
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(f, 6, 0)}));
    char16_t name[8] = {};
    // The 8 is the buffer's size in characters; the name needs 5 and a terminator.
    FrameSendMsg(f, CTL_NAMECREATOR_GET_NAME, 8, reinterpret_cast<uptr>(name));
    EXPECT_EQ(std::u16string(name), u"Ab Cd");
    EXPECT_EQ(RowCell(f, 0), 1);

    Type(f, u"Ab Cdefghijklmnopqr");  // 19: none left
    // Nothing left and too long have texts of their own, so the counter never shows 0 or a
    // negative number.
    EXPECT_EQ(Counter(f), Coded(TextMake(1172)));
    Type(f, u"Ab Cdefghijklmnopqrs");  // one past the maximum
    EXPECT_EQ(Counter(f), Coded(TextMake(1173)));
    EXPECT_EQ(Ask(f, CTL_NAMECREATOR_IS_VALID), 0u);
    ASSERT_EQ(g_marks.size(), 20u);
    // Only the character past the maximum is marked: index 18 is the 19th and still fits, index 19
    // is the 20th.
    EXPECT_EQ(g_marks[18], 0u);
    EXPECT_EQ(g_marks[19], 1u);
    EXPECT_EQ(RowCell(f, 0), 3);
    EXPECT_EQ(RowText(f, 0), Coded(TextMakeArgs(1179, TEXT_ARG_NUM1, 19u, TEXT_ARG_END)));
}

TEST_F(UiNameTest, RefusedCharactersAreMarked) {
    const u32 f = MakeName(GM_NAME_KIND_CHARACTER, 0);
    Type(f, u"Ab1 Cd");
    char16_t marked[33];
    u32 faults = 0;
    // Runs the check directly. It writes '#' in place of a refused character, so the marks must
    // agree with it position by position.
    GmNameValidate(marked, u"Ab1 Cd", 33, GM_NAME_TYPE_LATIN, &faults, nullptr);
    ASSERT_EQ(g_marks.size(), 6u);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g_marks[i], marked[i] == u'#' ? 1u : 0u) << i;
    // The digit is named outright, so the loop above cannot pass merely because neither side
    // refused anything.
    EXPECT_EQ(g_marks[2], 1u);
    EXPECT_EQ(RowCell(f, 2), 3);  // the characters' row fails
    EXPECT_EQ(RowCell(f, 1), 1);
}

TEST_F(UiNameTest, TextPastTheCheckedPartIsMarked) {
    // Text set from outside reaches past the 32 characters the check reads.
    const u32 f = MakeName(GM_NAME_KIND_LONG, 0);
    const std::u16string longName = u"Abcdefghijklmnop Qrstuvwxyzabcdefghijkl";  // 39
    Type(f, longName);
    const u32 length = Ask(f, CTL_NAMECREATOR_GET_LENGTH);
    // Makes sure the edit box kept more than 32 characters; otherwise the loop below would not
    // reach the unchecked part.
    ASSERT_GT(length, 32u);
    ASSERT_EQ(g_marks.size(), length);
    // A long name may have 31 characters, so index 31 is the first one over. From index 32 on the
    // check reads nothing, and the marks must still be set.
    for (u32 i = 31; i < length; ++i) EXPECT_EQ(g_marks[i], 1u) << i;
    EXPECT_EQ(g_marks[0], 0u);
    EXPECT_EQ(Counter(f), Coded(TextMake(1173)));
}

TEST_F(UiNameTest, FocusGoesToTheEditBoxAndIconsFollowRegistration) {
    const u32 f = MakeName(GM_NAME_KIND_CHARACTER, 0);
    EXPECT_NE(UiNameRuleIconsForTest(), nullptr);
    // The focus is given to the control itself, which passes it on to the edit box.
    FrameSetFocus(f);
    Step();
    EXPECT_TRUE(FrameHasFocus(Child(f, 1)));
    FrameEnable(f, 0);
    EXPECT_FALSE(FrameIsEnabled(Child(f, 1)));
    EXPECT_FALSE(FrameIsEnabled(Child(f, 5)));
}

TEST_F(UiNameTest, MisuseDies) {
    // A death test runs its statement in a child process, so the control and territory of this
    // process stay as they were.
    EXPECT_DEATH(MakeName(3, 0), "");
    const u32 f = MakeName(GM_NAME_KIND_CHARACTER, 0);
    EXPECT_DEATH(FrameSendMsg(Child(f, 5), CTL_NAMERULE_SET_SCRIPT, 6, 0), "");
    // The question needs a place for its answer; a null one ends the program.
    EXPECT_DEATH(FrameSendMsg(f, CTL_NAMECREATOR_IS_VALID, 0, 0), "");
}

}  // namespace
