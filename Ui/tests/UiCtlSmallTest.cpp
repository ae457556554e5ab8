// Small controls: the drop menu's open and close cycle, entries, toggle box, group header, divider, shy
// text, bullet, header text, stat row and labelled edit box.
#include <string>

#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {

// Drives each small control as its owner would, with clicks, messages and layout, and checks what
// comes back as notifications, child frames, sizes and art. Handlers defined here stand in for the
// menu's button and owner and record what they receive in globals, which SetUp clears for each
// test. Notes reads the notifications from the log that tests clear with FrTestLog before the
// action they care about. A menu test goes through MakeMenu, a click on the button, then Fill,
// because a closed menu takes no entries. Settle gives closing and layout time to take effect.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// What the menu's button was told, and the messages its owner handled.
std::vector<std::string> g_said;
void Say(const std::string& s) {
    g_said.push_back(s);
}

// Tells its parent 7 when pressed, as a menu button does.
u32 MenuButtonProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_MOUSE_DOWN:
            // Just button 0 is reported to the parent, and the press still goes on to the default
            // handler.
            if (reinterpret_cast<const FrameMouseMsg*>(value)->button == 0) FrameNotifyParent(msg->frameId, 7, 0, 0);
            break;
        case UI_DROPMENU_BUTTON_CLOSED:
            Say("closed");
            return 0;
        // The menu passes CTL_DROPMENU_SET_BUTTON on to its button as this message with the value
        // kept: sending 5 to the menu logs "set 5".
        case 65:
            Say("set " + std::to_string(value));
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Counts the menu's requests to be filled (texts are made in the test body, where their set is current).
u32 g_menuOpened = 0;
u32 MenuOwnerProc(const FrameMsg* msg, uptr value, uptr out) {
    // Counts the request and adds no entries, so a list that was cleared stays empty until a test
    // fills it. The message then goes on to the fixture's usual parent handler.
    if (msg->code == FRAME_MSG_CHILD_NOTIFY &&
        reinterpret_cast<const FrameNotify*>(value)->code == UI_DROPMENU_NOTIFY_OPENED)
        ++g_menuOpened;
    return CtlTestParentProc(msg, value, out);
}

// The paint parts a frame asked its skin for ("part word1 layer"), not the frame system's own part 0.
std::vector<std::string> g_parts;
u32 PartRecorderProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_PAINT && reinterpret_cast<const FramePaint*>(value)->word0 != 0) {
        const auto* p = reinterpret_cast<const FramePaint*>(value);
        g_parts.push_back(std::to_string(p->word0) + " " + std::to_string(p->word1) + " " + std::to_string(p->layer));
    }
    return FrameDefaultProc(msg, value, out);
}

class UiCtlSmallTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        g_said.clear();
        g_parts.clear();
        g_menuOpened = 0;
        UiSkinArtRecord(true);
        UiArtSelectionCall drop[8];
        u32 n = 0;
        // Reads and drops selection calls that an earlier test may have left, since that log is
        // not tied to this fixture.
        UiArtTakeSelectionCalls(drop, 8, &n);
    }
    void TearDown() override {
        UiSkinArtRecord(false);
        CtlFixture::TearDown();
    }
    // Three steps in a row, for effects that show up only once further frames have begun, such as
    // a closed list going away.
    void Settle() {
        for (int i = 0; i < 3; ++i) Step();
    }
    std::vector<UiSkinArtSeen> Repaint(u32 frame) {
        FrameClearContent(frame);
        UiSkinArtTake();
        Step();
        std::vector<UiSkinArtSeen> seen;
        for (const UiSkinArtSeen& s : UiSkinArtTake())
            if (s.frame == frame) seen.push_back(s);
        return seen;
    }
    static std::vector<float> Vec(const FrameInsets& r) { return {r.left, r.bottom, r.right, r.top}; }
    static FrameRect Screen(u32 f) { return FrameGetFrameRect(f); }
    // A click in the middle of the frame.
    void ClickOn(u32 f) {
        const FrameRect r = Screen(f);
        Click((r.left + r.right) / 2, (r.bottom + r.top) / 2);
    }
    void MoveOver(u32 f) {
        const FrameRect r = Screen(f);
        Move((r.left + r.right) / 2, (r.bottom + r.top) / 2);
    }
    // Trailing zeros are cut off because the array may count its terminator, while the string it
    // is compared with is built up to its first zero. An empty text comes back as an empty string.
    static std::u16string Coded(u32 textFrame) {
        Array<char16_t> text;
        CtlTextGetText(textFrame, &text);
        std::u16string s(text.Data(), text.Count());
        while (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }

    u32 MakeMenu(u32 style = 0) {
        owner = Make(MenuOwnerProc, 0, 0, 0, 0, 1280, 1024);
        // Static, so the record outlives this call; the menu gets its address as the create
        // parameter.
        static const UiCtlDropMenuParam param = {MenuButtonProc, 0};
        const u32 menu = Make(UiCtlDropMenuProc, reinterpret_cast<uptr>(&param), style, 100, 600, 120, 30, owner);
        const float pos[2] = {0, 0}, size[2] = {120, 30};
        // The button is child 0 and is given the menu's own 120 by 30, so a click in its middle is
        // also in the middle of the menu.
        FrameSetRect(FrameGetChild(menu, 0), pos, size);
        Settle();
        // Forgets what was logged while the menu was being built, so a test starts with an empty
        // log.
        FrTestLog().clear();
        return menu;
    }
    // The pop-up is child 1 and exists just while the menu is open; 0 means closed.
    static u32 List(u32 menu) { return FrameGetChild(menu, 1); }
    // Two entries, values 11 and 12, the second disabled.
    void Fill(u32 menu) {
        const UiCtlDropMenuEntryInfo first = {11, nullptr, 0, TextMake(1)};
        const UiCtlDropMenuEntryInfo second = {12, nullptr, 0, TextMake(2)};
        const UiCtlDropMenuItem a = {11, nullptr, reinterpret_cast<uptr>(&first)};
        const UiCtlDropMenuItem b = {12, nullptr, reinterpret_cast<uptr>(&second)};
        // The menu has to be open here. When closed it ignores the add, and no entry appears.
        FrameSendMsg(menu, CTL_DROPMENU_ADD, reinterpret_cast<uptr>(&a), 0);
        FrameSendMsg(menu, CTL_DROPMENU_ADD_DISABLED, reinterpret_cast<uptr>(&b), 0);
        Settle();
    }
    // Gives the entries in creation order, so after Fill the first holds value 11 and the second,
    // disabled, 12.
    static std::vector<u32> Entries(u32 list) {
        std::vector<u32> out;
        for (u32 c = FrameGetRelative(list, FRAME_REL_FIRST_CREATED, 0); c;
             c = FrameGetRelative(list, FRAME_REL_NEXT_CREATED, c))
            out.push_back(c);
        return out;
    }

    u32 owner = 0;
};

// ---- Drop menu ----

TEST_F(UiCtlSmallTest, MenuOpensOnThePressAndTellsTheChosenValue) {
    const u32 menu = MakeMenu();
    const u32 button = FrameGetChild(menu, 0);
    ClickOn(button);
    const u32 list = List(menu);
    ASSERT_NE(list, 0u);
    // Opening asks the owner once for content; the entries come from the Fill call below.
    EXPECT_EQ(g_menuOpened, 1u);
    Fill(menu);
    EXPECT_TRUE(FrameHasHandler(list, UiCtlTipProc));
    const std::vector<u32> entries = Entries(list);
    ASSERT_EQ(entries.size(), 2u);
    // An entry carries its value as user data.
    EXPECT_EQ(FrameGetUserData(entries[0]), 11u);
    EXPECT_TRUE(FrameIsEnabled(entries[0]));
    EXPECT_FALSE(FrameIsEnabled(entries[1]));
    // The list opens over the menu, from its top left corner.
    EXPECT_FLOAT_EQ(Screen(list).top, Screen(menu).top);
    EXPECT_FLOAT_EQ(Screen(list).left, Screen(menu).left);
    EXPECT_LT(Screen(list).right, Screen(menu).right - 10);
    EXPECT_GT(Screen(entries[0]).right - Screen(entries[0]).left, 0.0f);
    // Leaves out the notes from opening, so that the choice can be compared as the only note.
    FrTestLog().clear();

    ClickOn(entries[0]);
    Settle();
    EXPECT_EQ(List(menu), 0u);
    EXPECT_EQ(Notes(), std::vector<std::string>({Note(menu, UI_DROPMENU_NOTIFY_CHOSEN, 11)}));
}

TEST_F(UiCtlSmallTest, PressingTheButtonWhileOpenClosesWithoutReopening) {
    const u32 menu = MakeMenu();
    const u32 button = FrameGetChild(menu, 0);
    ClickOn(button);
    ASSERT_NE(List(menu), 0u);
    Fill(menu);
    g_said.clear();

    // The press lands on the button beside the pop-up, which closes; the same press reaches the button.
    const FrameRect b = Screen(button);
    // The menu spans 100 to 220, and the list, as the test above shows, ends more than 10 short of
    // its right edge. A press at 215 therefore misses the list and hits the button.
    Click(b.right - 5, (b.bottom + b.top) / 2);
    EXPECT_EQ(List(menu), 0u);
    EXPECT_EQ(g_menuOpened, 1u);
    // The button is told twice for this one press. The opened count is still 1, so the press that
    // closed the list did not open it again.
    EXPECT_EQ(g_said, std::vector<std::string>({"closed", "closed"}));
    Settle();  // a frame begins: the next press opens again
    // The button's user data is back at 0 before the next press, which is then free to open the
    // menu.
    EXPECT_EQ(FrameGetUserData(button), 0u);
    ClickOn(button);
    Settle();
    EXPECT_NE(List(menu), 0u);
    EXPECT_EQ(g_menuOpened, 2u);
}

TEST_F(UiCtlSmallTest, MenuMessagesAndDisabling) {
    const u32 menu = MakeMenu();
    const u32 button = FrameGetChild(menu, 0);
    u32 got = 0;
    FrameSendMsg(menu, CTL_DROPMENU_GET_BUTTON, 0, reinterpret_cast<uptr>(&got));
    EXPECT_EQ(got, button);
    FrameSendMsg(menu, CTL_DROPMENU_SET_BUTTON, 5, 0);
    EXPECT_EQ(g_said, std::vector<std::string>({"set 5"}));

    // Closed: adding and clearing do nothing.
    const UiCtlDropMenuEntryInfo info = {3, nullptr, 0, TextMake(3)};
    const UiCtlDropMenuItem item = {3, nullptr, reinterpret_cast<uptr>(&info)};
    FrameSendMsg(menu, CTL_DROPMENU_ADD, reinterpret_cast<uptr>(&item), 0);
    FrameSendMsg(menu, CTL_DROPMENU_CLEAR, 0, 0);
    EXPECT_EQ(g_menuOpened, 0u);

    ClickOn(button);
    const u32 list = List(menu);
    ASSERT_NE(list, 0u);
    Fill(menu);
    u32 divider = 0;
    // The new divider's frame comes back through the out slot, which the other two add messages
    // leave at 0. It counts as a child of the list, giving 2 + 1 = 3.
    FrameSendMsg(menu, CTL_DROPMENU_ADD_DIVIDER, 0, reinterpret_cast<uptr>(&divider));
    ASSERT_NE(divider, 0u);
    EXPECT_TRUE(FrameHasHandler(divider, UiCtlDividerProc));
    EXPECT_TRUE(FrameIsVisible(divider));  // a separator is seen
    EXPECT_EQ(Entries(list).size(), 3u);
    // Clearing empties the list and asks the owner to fill it again.
    FrameSendMsg(menu, CTL_DROPMENU_CLEAR, 0, 0);
    Settle();
    // One request from opening and one from clearing. The list stays empty because the owner here
    // just counts.
    EXPECT_EQ(g_menuOpened, 2u);
    EXPECT_TRUE(Entries(list).empty());

    // Disabling the menu closes an open list and disables the button with it.
    FrameEnable(menu, 0);
    Settle();
    EXPECT_EQ(List(menu), 0u);
    EXPECT_FALSE(FrameIsEnabled(button));
}

TEST_F(UiCtlSmallTest, EntryColoursInsetsAndSelectionFrame) {
    const UiCtlDropMenuEntryInfo info = {1, nullptr, 0, TextMake(3)};
    // An entry can be made without a menu, which keeps pop-up behaviour out of this test.
    const u32 entry = Make(UiCtlDropMenuEntryProc, reinterpret_cast<uptr>(&info), 0, 100, 100, 200, 24);
    const u32 text = FrameGetChild(entry, 1);
    ASSERT_NE(text, 0u);
    EXPECT_EQ(FrameGetChild(entry, 0), 0u);  // no icon
    EXPECT_EQ(Vec(FrameGetInsets(entry)), (std::vector<float>{0, 2, 0, 2}));
    // Asks the text child and not the entry, since it is the child that draws in this colour.
    const auto colour = [&] {
        u32 c = 0;
        FrameSendMsg(text, CTL_TEXT_GET_COLOR, 0, reinterpret_cast<uptr>(&c));
        return c;
    };
    const auto calls = [] {
        UiArtSelectionCall c[16];
        u32 n = 0;
        UiArtTakeSelectionCalls(c, 16, &n);
        return std::vector<UiArtSelectionCall>(c, c + n);
    };
    Move(900, 900);
    EXPECT_EQ(colour(), 0xFFF0F0F0u);
    MoveOver(entry);
    EXPECT_EQ(colour(), 0xFFFFEAB8u);
    // Drops the calls caused by moving the mouse, leaving those of the repaint below.
    calls();
    Repaint(entry);
    std::vector<UiArtSelectionCall> seen = calls();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].hovered, 1u);
    EXPECT_EQ(seen[0].selected, 0u);
    EXPECT_EQ(seen[0].layer, 0u);
    // The mouse is still over the entry here, so grey has to win over the hover colour.
    FrameEnable(entry, 0);
    Step();
    EXPECT_EQ(colour(), 0xFFA0A0A0u);
    // The text fills the entry less its sides.
    const FrameRect t = Screen(text), e = Screen(entry);
    // The entry's own side insets are 0, so these 2 units come from how it places the text: 196
    // wide in an entry of 200.
    EXPECT_FLOAT_EQ(t.left - e.left, 2);
    EXPECT_FLOAT_EQ(e.right - t.right, 2);
}

// ---- Toggle box ----

TEST_F(UiCtlSmallTest, ToggleMeasuresASquareOfAtMost24) {
    const u32 fill = 0xFF102030u;
    const u32 t = Make(UiCtlToggleBoxProc, reinterpret_cast<uptr>(&fill), 0, 100, 100, 24, 24);
    // The side is the smallest of the width, the height and 24: 40 by 30 gives 24, 20 by 30 gives
    // 20, and 30 by 12 gives 12.
    const struct {
        float w, h, side;
    } cases[] = {{40, 30, 24}, {20, 30, 20}, {30, 12, 12}, {100, 100, 24}};
    for (const auto& c : cases) EXPECT_EQ(SizeOf(t, c.w, c.h), std::make_pair(c.side, c.side)) << c.w << "x" << c.h;
}

TEST_F(UiCtlSmallTest, TogglePressFlipsAndPaintsItsParts) {
    const u32 fill = 0xFF102030u;
    const u32 t = Make(UiCtlToggleBoxProc, reinterpret_cast<uptr>(&fill), 0, 100, 100, 24, 24);
    // Pushed on the toggle so that it sees the paint requests for the parts, each noted as part,
    // first word and layer.
    FramePushHandler(t, PartRecorderProc, 0);
    Move(900, 900);
    g_parts.clear();
    Repaint(t);
    const std::string fillWord = std::to_string(fill);
    // An unlit toggle asks for part 2 on layer 0 and for part 5, which carries the fill colour, on
    // layer 1. Hovering adds part 3 on layer 2.
    EXPECT_EQ(g_parts, std::vector<std::string>({"2 0 0", "5 " + fillWord + " 1"}));

    MoveOver(t);
    g_parts.clear();
    Repaint(t);
    EXPECT_EQ(g_parts, std::vector<std::string>({"2 0 0", "5 " + fillWord + " 1", "3 0 2"}));

    FrTestLog().clear();
    // Three clicks give on, off, on, reported as 7, 6, 7. The odd number leaves the toggle on for
    // the repaint that follows.
    Down(110, 110);
    Up(110, 110);
    Down(110, 110);
    Up(110, 110);
    Down(110, 110);
    Up(110, 110);
    EXPECT_EQ(Notes(), std::vector<std::string>({Note(t, 7, 0), Note(t, 6, 0), Note(t, 7, 0)}));
    g_parts.clear();
    Repaint(t);
    EXPECT_EQ(g_parts, std::vector<std::string>({"1 0 0", "4 " + fillWord + " 1"}));  // on: no hover part

    FrameSendMsg(t, CTL_TOGGLE_SET_ON, 0, 0);
    const u32 other = 0xFF00FF00u;
    FrameSendMsg(t, CTL_TOGGLE_SET_FILL, reinterpret_cast<uptr>(&other), 0);
    // The mouse is moved away so that part 3 can come from the highlight message alone.
    Move(900, 900);
    FrameSendMsg(t, CTL_TOGGLE_SET_HIGHLIGHT, 1, 0);
    g_parts.clear();
    Repaint(t);
    EXPECT_EQ(g_parts, std::vector<std::string>({"2 0 0", "5 " + std::to_string(other) + " 1", "3 0 2"}));
    // Setting the state, fill or highlight by message notifies nobody; the notes of the clicks
    // were already taken above.
    EXPECT_TRUE(Notes().empty());
}

TEST_F(UiCtlSmallTest, ToggleWithoutFrameArtIgnoresTheMouse) {
    // No fill is passed here, so the fill part carries 0. With style 0x400 the frame part is not
    // asked for.
    const u32 t = Make(UiCtlToggleBoxProc, 0, 0x400, 100, 100, 24, 24);
    FramePushHandler(t, PartRecorderProc, 0);
    g_parts.clear();
    Repaint(t);
    EXPECT_EQ(g_parts, std::vector<std::string>({"5 0 1"}));
    Click(110, 110);
    EXPECT_TRUE(Notes().empty());
}

// ---- Group header ----

TEST_F(UiCtlSmallTest, GroupHeaderTitleClickTogglesTheButton) {
    const char16_t* title = TextMake(3);
    const u32 h = Make(UiCtlGroupHeaderProc, reinterpret_cast<uptr>(title), 0, 100, 100, 300, 20);
    const u32 button = FrameGetChild(h, 0), text = FrameGetChild(h, 1);
    ASSERT_TRUE(button && text);
    EXPECT_TRUE(FrameHasHandler(button, UiCtlBtnExpandProc));
    EXPECT_TRUE(FrameHasHandler(text, CtlTextBtnProc));
    // The children are placed by hand with a gap, the button from 0 to 16 and the title from 20 to
    // 220, so each click below lands on one of them.
    const float bpos[2] = {0, 0}, bsize[2] = {16, 16}, tpos[2] = {20, 0}, tsize[2] = {200, 20};
    FrameSetRect(button, bpos, bsize);
    FrameSetRect(text, tpos, tsize);
    Settle();
    FrTestLog().clear();

    ClickOn(text);
    // A click on the title has the same effect as one on the button: the header reports its new
    // state, 1 for open.
    EXPECT_EQ(Notes(), std::vector<std::string>({Note(h, UI_GROUPHEADER_NOTIFY_OPEN, 1)}));
    // Starts at 9, a value the answer cannot have, so the check shows that the message was
    // answered.
    u32 open = 9;
    FrameSendMsg(h, CTL_GROUPHEADER_IS_OPEN, 0, reinterpret_cast<uptr>(&open));
    EXPECT_EQ(open, 1u);
    ClickOn(button);
    EXPECT_EQ(Notes(), std::vector<std::string>({Note(h, UI_GROUPHEADER_NOTIFY_OPEN, 0)}));

    // Opening by message changes the state without a notification, unlike the two clicks before.
    FrameSendMsg(h, CTL_GROUPHEADER_SET_OPEN, 1, 0);
    FrameSendMsg(h, CTL_GROUPHEADER_IS_OPEN, 0, reinterpret_cast<uptr>(&open));
    EXPECT_EQ(open, 1u);
    EXPECT_TRUE(Notes().empty());

    Settle();
    Array<char16_t> shown;
    FrameSendMsg(h, CTL_GROUPHEADER_GET_TITLE, 0, reinterpret_cast<uptr>(&shown));
    EXPECT_EQ(std::u16string(shown.Data()), u"four five");
}

TEST_F(UiCtlSmallTest, GroupHeaderStylesHideTheButtonAndQuietTheTitle) {
    const char16_t* title = TextMake(3);
    // Style 0x400 hides the button and disables the title. Style 0x800, tried below, makes the
    // mouse pass over the title without finding it.
    const u32 closed = Make(UiCtlGroupHeaderProc, reinterpret_cast<uptr>(title), 0x400, 100, 100, 300, 20);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(closed, 0)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(closed, 1)));
    const u32 inert = Make(UiCtlGroupHeaderProc, reinterpret_cast<uptr>(title), 0x800, 100, 200, 300, 20);
    const u32 text = FrameGetChild(inert, 1);
    const float pos[2] = {20, 0}, size[2] = {200, 20};
    FrameSetRect(text, pos, size);
    Settle();
    MoveOver(text);
    EXPECT_NE(FrameGetMouseOverFrame(), text);
}

// ---- Divider ----

TEST_F(UiCtlSmallTest, DividerThicknessInsetsAndArt) {
    const float px = FrameGetPixelSize();
    // The thickness is the bar plus its insets: the plain divider is 1 + 3 + 4 = 8 pixels high,
    // and its upright form with 0x1000 is 1 + 3 + 3 = 7 wide. Style 0x800 has a 12 pixel bar with
    // no insets, and 0x1800 is both bits together, 12 wide.
    const struct {
        u32 style;
        std::pair<float, float> size;  // offered 100 x 50; the insets come on top of the bar
        std::vector<float> insets;
        u32 art;
        float widened;  // at the left and right together
    } cases[] = {
        {0, {100, 8 * px}, {0, 3 * px, 0, 4 * px}, 143760, 0},
        {0x400, {100, 8 * px}, {0, 3 * px, 0, 4 * px}, 329728, 0},
        {0x800, {100, 12 * px}, {0, 0, 0, 0}, 294789, 15},
        {0x1000, {7 * px, 50}, {3 * px, 0, 3 * px, 0}, 143760, 0},
        {0x1800, {12 * px, 50}, {0, 0, 0, 0}, 294789, 15},
    };
    for (const auto& c : cases) {
        const u32 d = Make(UiCtlDividerProc, 0, c.style, 100, 100, 100, 30);
        EXPECT_EQ(SizeOf(d, 100, 50), c.size) << std::hex << c.style;
        EXPECT_EQ(Vec(FrameGetInsets(d)), c.insets) << std::hex << c.style;
        const std::vector<UiSkinArtSeen> seen = Repaint(d);
        ASSERT_EQ(seen.size(), 1u) << std::hex << c.style;
        EXPECT_EQ(seen[0].fileId, c.art);
        // For style 0x800 the art reaches beyond the frame: 100 + 15 = 115 wide.
        EXPECT_FLOAT_EQ(seen[0].rect.right - seen[0].rect.left, 100 + c.widened);
        FrameDestroy(d);
    }
}

// ---- Shy text ----

TEST_F(UiCtlSmallTest, ShyTextFadesWhileTheMouseIsOverItsSibling) {
    const u32 box = Make(PartRecorderProc, 0, 0, 0, 0, 1280, 1024);
    // The watched frame gets child number 7 under the same parent as the shy text, and that number
    // is what the text is told to watch.
    const u32 watched = FrameCreate(box, 0, 7, PartRecorderProc, 0, nullptr);
    const float pos[2] = {400, 400}, size[2] = {100, 100};
    FrameSetRect(watched, pos, size);
    const u32 shy = Make(UiCtlTextShyProc, reinterpret_cast<uptr>(TextMake(3)), 0, 0, 0, 200, 20, box);
    const auto settle = [&](int steps) {
        for (int i = 0; i < steps; ++i) Step();
    };
    MoveOver(watched);
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), 1.0f);  // nothing watched yet
    // The mouse is already over the sibling at this point, so the fade has to start without a new
    // mouse move.
    FrameSendMsg(shy, CTL_TEXTSHY_SET_WATCHED, 7, 0);
    // Twenty steps make 0.32 s, or 16 ms each, enough for the fade down to 0.2.
    settle(20);  // 0.32 s
    EXPECT_NEAR(FrameGetOpacity(shy), 0.2f, 1e-4);
    Move(900, 900);
    // Ten steps are 0.16 s, which catches the opacity between its two ends and shows that it
    // returns gradually.
    settle(10);  // half way back
    EXPECT_GT(FrameGetOpacity(shy), 0.2f);
    EXPECT_LT(FrameGetOpacity(shy), 1.0f);
    settle(40);
    EXPECT_NEAR(FrameGetOpacity(shy), 1.0f, 1e-4);
    // Watching nothing while over the old sibling fades back in.
    MoveOver(watched);
    settle(20);
    // Minus one means watching nothing; the mouse stays where it is, so the change of target alone
    // brings the opacity back.
    FrameSendMsg(shy, CTL_TEXTSHY_SET_WATCHED, static_cast<uptr>(-1), 0);
    settle(50);
    EXPECT_NEAR(FrameGetOpacity(shy), 1.0f, 1e-4);
}

// ---- Bullet and texts ----

TEST_F(UiCtlSmallTest, BulletShowsItsClassListCellByState) {
    const u32 before = UiSkinListCreatedForTest();
    const u32 b = Make(UiCtlBulletProc, 0, 0, 100, 100, 10, 10);
    const u32 again = Make(UiCtlBulletProc, 0, 0, 100, 200, 10, 10);
    // Two bullets, one list: the second shares what the first created.
    EXPECT_EQ(UiSkinListCreatedForTest() - before, 1u);
    HandleRecord* list = nullptr;
    i32 cell = -1;
    CtlImageListGet(b, &list, &cell);
    EXPECT_NE(list, nullptr);
    EXPECT_EQ(cell, 0);
    // The list returned by CtlImageListGet is a handle that the caller has to close.
    if (list) HandleClose(list);
    // Off is cell 1 and on is cell 0, so a new bullet, found at cell 0 above, starts out on.
    FrameSendMsg(b, CTL_BULLET_SET_ON, 0, 0);
    EXPECT_EQ(CtlImageListGetIndex(b), 1);
    FrameSendMsg(b, CTL_BULLET_SET_ON, 1, 0);
    EXPECT_EQ(CtlImageListGetIndex(b), 0);
    // 10 + 2 = 12 wide and 10 high. The 300 by 300 on offer does not stretch it.
    EXPECT_EQ(SizeOf(again, 300, 300), std::make_pair(12.0f, 10.0f));  // with the inset at the right
    EXPECT_EQ(Vec(FrameGetInsets(b)), (std::vector<float>{0, 0, 2, 0}));
}

TEST_F(UiCtlSmallTest, HeaderTextSpacesHalfALineWithItsStyle) {
    const u32 plain = Make(UiCtlHeaderTextProc, reinterpret_cast<uptr>(TextMake(3)), 0, 0, 0, 200, 40);
    const u32 spaced = Make(UiCtlHeaderTextProc, reinterpret_cast<uptr>(TextMake(3)), 0x8000, 0, 0, 200, 40);
    EXPECT_EQ(Vec(FrameGetInsets(plain)), (std::vector<float>{0, 0, 0, 0}));
    // Taken from the text height of the frame itself, so the check holds for whatever font is in
    // use.
    const float half = FrameGetTextHeight(spaced) / 2;
    EXPECT_GT(half, 0.0f);
    EXPECT_EQ(Vec(FrameGetInsets(spaced)), (std::vector<float>{0, half, 0, half}));
    EXPECT_TRUE(FrameHasHandler(Make(UiCtlSmallTextProc, 0, 0, 0, 0, 10, 10), CtlTextProc));
}

// ---- Stat row ----

TEST_F(UiCtlSmallTest, StatNumberPicksItsTextBySign) {
    const u32 s = Make(UiCtlStatProc, 0, 0, 100, 100, 300, 30);
    const u32 value = FrameGetChild(s, 1);
    ASSERT_NE(value, 0u);
    // Zero and above use text 4, negative numbers text 5, and the number put in is the magnitude:
    // -7 shows 7. INT32_MIN has no positive counterpart in 32 signed bits, so its magnitude is
    // given as the unsigned 0x80000000.
    const struct {
        i32 number;
        u32 text;
        u32 shown;
    } cases[] = {{7, 4, 7}, {0, 4, 0}, {-7, 5, 7}, {INT32_MIN, 5, 0x80000000u}};
    for (const auto& c : cases) {
        // Cast through u32 first, so that a negative number is not sign extended when it becomes
        // the wider message word.
        FrameSendMsg(s, CTL_STAT_SET_NUMBER, static_cast<uptr>(static_cast<u32>(c.number)), 0);
        const char16_t* want = TextMakeArgs(c.text, TEXT_ARG_NUM1, c.shown, TEXT_ARG_END);
        EXPECT_EQ(Coded(value), std::u16string(want)) << c.number;
    }
    EXPECT_EQ(Vec(FrameGetInsets(s)), (std::vector<float>{0, 2, 0, 2}));
    // The value box: framed background with a lower top, at least 23 wide, at the row's right.
    const FrameInsets in = FrameGetInsets(value);
    EXPECT_EQ(Vec(in), (std::vector<float>{6, 4, 6, 2}));
    FrameSendMsg(s, CTL_STAT_SET_VALUE, reinterpret_cast<uptr>(TextMake(1)), 0);
    FrameSendMsg(s, CTL_STAT_SET_LABEL, reinterpret_cast<uptr>(TextMake(3)), 0);
    // The new texts change how wide both parts want to be, so the row is laid out again before
    // their positions are read.
    FrameInvalidateLayout(s);
    Settle();
    EXPECT_GE(Screen(value).right - Screen(value).left, 23.0f);
    EXPECT_FLOAT_EQ(Screen(value).right, Screen(s).right);
    EXPECT_FLOAT_EQ(Screen(FrameGetChild(s, 0)).left, Screen(s).left);
    const float labelW = SizeOf(FrameGetChild(s, 0)).first, valueW = SizeOf(value).first;
    // The row asks for the label's width, a gap of 5, and the value's width.
    EXPECT_FLOAT_EQ(SizeOf(s).first, labelW + 5 + valueW);
}

// ---- Labelled edit box ----

TEST_F(UiCtlSmallTest, LabelEditForwardsEditMessagesAndNotifications) {
    const UiCtlLabelEditParam param = {0, TextMake(3)};
    const u32 le = Make(UiCtlLabelEditProc, reinterpret_cast<uptr>(&param), 0, 100, 100, 400, 40);
    const u32 edit = FrameGetChild(le, 0), label = FrameGetChild(le, 1);
    ASSERT_TRUE(edit && label);
    EXPECT_TRUE(FrameHasHandler(edit, UiCtlEditProc));
    // The message is sent to the outer frame and must reach the edit box inside it; the length of
    // 3 comes back by the same way.
    FrameSendMsg(le, CTL_EDIT_SET_TEXT, reinterpret_cast<uptr>(u"abc"), 0);
    u32 length = 0;
    FrameSendMsg(le, CTL_EDIT_GET_LENGTH, 0, reinterpret_cast<uptr>(&length));
    EXPECT_EQ(length, 3u);
    Settle();
    // The label sits left of the edit box, which fills the rest.
    EXPECT_LT(Screen(label).right, Screen(edit).left);
    EXPECT_FLOAT_EQ(Screen(edit).right, Screen(le).right);
    float size[2] = {0, 0};
    FrameSendMsg(le, CTL_LABELEDIT_GET_LABEL_SIZE, 0, reinterpret_cast<uptr>(size));
    EXPECT_FLOAT_EQ(size[0], Screen(label).right - Screen(label).left);
    // The control takes the whole width it is offered, whatever its label measures.
    EXPECT_EQ(SizeOf(le, 333, 500).first, 333.0f);

    // Empties the log, so that the notes below stem from the focus and input that follow.
    FrTestLog().clear();
    FrameSetFocus(edit);
    Step();
    Queue(22, {'x', 0});
    Step();
    const std::vector<std::string> notes = Notes();
    // Looked up among the notes, since the input causes others whose number and order do not
    // matter here.
    EXPECT_NE(std::find(notes.begin(), notes.end(), Note(le, CTL_EDIT_NOTIFY_FOCUS, 0)), notes.end());
    // A note begins with the id of its sender, up to the first space. Each must name the outer
    // frame, so the parent does not see the inner edit box as a source.
    for (const std::string& n : notes) EXPECT_EQ(n.substr(0, n.find(' ')), std::to_string(le)) << n;
}

}  // namespace
