// The push button: accelerators and keys by style, toggles and radio groups, press tracking,
// disabled buttons, the unskinned look and flashing.
#include "Engine/Controls/tests/CtlTestSupport.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Most tests make a button, drive it with input or messages, and compare what Notes returns. A
// note holds the button, a code and an argument: 6 is an activation, 7 a change to checked and 8 a
// change to unchecked.
class CtlBtnTest : public CtlFixture {
protected:
    // A 100 x 30 button at (x, 100).
    u32 Button(u32 style, const char16_t* literal = nullptr, float x = 100) {
        const u32 b = Make(CtlBtnProc, 0, style, x, 100, 100, 30);
        if (literal) CtlBtnSetLiteral(b, literal);
        Step();
        return b;
    }
    // The colour of the background quad after a repaint of the button.
    u32 Background(u32 b) {
        // The clear makes the next Step paint the button again. Without it the colour read back
        // could stem from an earlier paint.
        FrameClearContent(b);
        Step();
        return GrGetColorMaterialSeenForTest()->color;
    }
};
using CtlBtnDeathTest = CtlBtnTest;

// Keys are upper-case character codes, so "_apply" gives 65 and "_9 lives" gives 57. Only the
// first underscore counts: "a_b_c" gives 66 for B, and "__x" gives 0 because another underscore
// follows the first.
TEST_F(CtlBtnTest, OnlyAnAsciiLetterOrDigitAfterTheFirstUnderscoreIsAnAccelerator) {
    const struct {
        const char16_t* label;
        u32 key;
    } cases[] = {
        {u"_apply", 65}, {u"ok_", 0},   {u"_9 lives", 57}, {u"_ x", 0},      {u"_été", 0},
        {u"a_b_c", 66},  {u"plain", 0}, {u"__x", 0},       {u"_Z", 90},      {u"", 0},
    };
    // The message on failure is the label's length, which helps to tell the cases apart.
    for (const auto& c : cases) EXPECT_EQ(CtlBtnAcceleratorKey(c.label), c.key) << std::u16string(c.label).size();
}

TEST_F(CtlBtnTest, AButtonTooNarrowForItsInsidePaintsNoBackground) {
    // A strip can lay its buttons out narrower than the inset before it has room.
    for (float w : {0.0f, 1.0f, 1.5f}) {
        // The background is inset by 1 on each side, so all three widths are below the 2 it needs.
        // The check is that the button survives the paint.
        const u32 b = Make(CtlBtnProc, 0, 0, 100, 100, w, 30);
        Step();
        EXPECT_TRUE(FrameIsValid(b)) << w;
    }
}

TEST_F(CtlBtnTest, ALabelChangeMovesTheAccelerator) {
    const u32 b = Button(0, u"_apply");
    Tap(KEY_A);
    Tap(KEY_A, FRAME_MOD_ALT);
    // The key works alone and with Alt, one activation for each.
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(b, 6, 0), Note(b, 6, 0)}));
    CtlBtnSetLiteral(b, u"_ok");
    Tap(KEY_A);
    Tap(KEY_A, FRAME_MOD_ALT);
    // The old letter has to fall silent in both forms, not just gain a companion.
    EXPECT_TRUE(Notes().empty());
    Tap(KEY_O);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 6, 0)});
    // A decoded label registers its key when it arrives.
    CtlBtnSetText(b, TextMake(1));
    Step();
    Tap(KEY_O);
    EXPECT_TRUE(Notes().empty());
    Tap(KEY_A);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 6, 0)});
}

TEST_F(CtlBtnTest, KeysByStyleActivateTheButton) {
    const struct {
        u32 style;
        std::vector<u32> keys;  // of 9, 20, 21, 105: those that activate
    } cases[] = {
        {0, {}},
        {CTL_BTN_STYLE_KEYS, {20, 21, 105}},
        {CTL_BTN_STYLE_DEFAULT, {20, 21, 105}},
        {CTL_BTN_STYLE_ESCAPE, {9}},
    };
    for (const auto& c : cases) {
        const u32 b = Button(c.style, u"x");
        // Notes hands over what has gathered and empties it, so a bare call discards anything left
        // from the setup.
        Notes();
        std::vector<u32> heard;
        for (u32 key : {9u, 20u, 21u, 105u}) {
            Tap(key);
            // Emptied after every tap, so each activation is credited to the key that caused it.
            if (!Notes().empty()) heard.push_back(key);
        }
        EXPECT_EQ(heard, c.keys) << std::hex << c.style;
        // The button has to go before the next style is tried, or it would still answer the keys.
        FrameDestroy(b);
        Step();
    }
}

TEST_F(CtlBtnTest, PrecedenceKeysWinOverPlainRegistrations) {
    // The default button is made between two plain ones, so neither being first nor being last can
    // explain why it wins keys 20 and 105.
    const u32 plain = Button(CTL_BTN_STYLE_KEYS, u"x", 300);
    const u32 first = Button(CTL_BTN_STYLE_DEFAULT, u"y", 100);
    const u32 later = Button(CTL_BTN_STYLE_KEYS, u"z", 500);  // drawn above the others
    Notes();
    Tap(20);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(first, 6, 0)});
    Tap(105);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(first, 6, 0)});
    // Space is plain for all three: one of them, whichever the frame system picks.
    Tap(21);
    EXPECT_EQ(Notes().size(), 1u);
    (void)plain;
    (void)later;
}

TEST_F(CtlBtnTest, ARadioGroupKeepsOneChecked) {
    // The group bit starts a new group: a, b and c belong together, and next begins another.
    const u32 a = Button(CTL_BTN_STYLE_RADIO | CTL_BTN_STYLE_GROUP, u"a", 100);
    const u32 b = Button(CTL_BTN_STYLE_RADIO, u"b", 210);
    const u32 c = Button(CTL_BTN_STYLE_RADIO, u"c", 320);
    const u32 next = Button(CTL_BTN_STYLE_RADIO | CTL_BTN_STYLE_GROUP, u"n", 430);  // another group
    // Both a and c are asked to be checked, so activating b has more than one neighbour to clear.
    // The button next must keep its 1, as it lies outside the group.
    CtlBtnSetChecked(a, 1);
    CtlBtnSetChecked(c, 1);
    CtlBtnSetChecked(next, 1);
    Notes();
    FrameSendMsg(b, CTL_BTN_ACTIVATE, 0, 0);
    // The change of state is reported before the activation.
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(b, 7, 0), Note(b, 6, 0)}));
    EXPECT_EQ(std::vector<u32>({CtlBtnIsChecked(a), CtlBtnIsChecked(b), CtlBtnIsChecked(c), CtlBtnIsChecked(next)}),
              std::vector<u32>({0, 1, 0, 1}));
    // The point lies in b, which spans 210 to 310. A click on a radio button that is already
    // checked still activates it, but reports no change and does not uncheck it.
    Click(250, 110);
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(b, 6, 0)});
    EXPECT_EQ(CtlBtnIsChecked(b), 1u);
}

TEST_F(CtlBtnTest, AToggleFlipsAndSaysWhichWay) {
    const u32 t = Button(CTL_BTN_STYLE_TOGGLE, u"t");
    Notes();
    Click(150, 110);
    // Each click gives two notes, the direction first: 7 when it turns on, 8 when it turns off,
    // then 6.
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(t, 7, 0), Note(t, 6, 0)}));
    EXPECT_EQ(CtlBtnIsChecked(t), 1u);
    Click(150, 110);
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(t, 8, 0), Note(t, 6, 0)}));
    EXPECT_EQ(CtlBtnIsChecked(t), 0u);
    // Setting the state never notifies.
    CtlBtnSetChecked(t, 1);
    EXPECT_TRUE(Notes().empty());
}

TEST_F(CtlBtnTest, AReleaseOutsideDoesNotActivate) {
    const u32 b = Button(0, u"b");
    Notes();
    Down(150, 110);
    EXPECT_EQ(CtlBtnIsPressed(b), 1u);
    Move(400, 400);
    // Pressed follows the pointer while the mouse button is held, so leaving clears it and coming
    // back sets it again.
    EXPECT_EQ(CtlBtnIsPressed(b), 0u);
    Move(150, 110);
    EXPECT_EQ(CtlBtnIsPressed(b), 1u);  // back in before the release
    Move(400, 400);
    Up(400, 400);
    EXPECT_TRUE(Notes().empty());
    // With 0x4000 the press itself activates.
    const u32 early = Button(CTL_BTN_STYLE_ON_PRESS, u"e", 300);
    Notes();
    Down(350, 110);
    // The note must be there before the release, and the release must not add a second one.
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(early, 6, 0)});
    Up(350, 110);
    EXPECT_TRUE(Notes().empty());
}

TEST_F(CtlBtnTest, ADisabledButtonIgnoresEverythingAndGreysItsLabel) {
    const u32 b = Button(CTL_BTN_STYLE_KEYS, u"_go");
    FrameEnable(b, 0);
    Step();
    Notes();
    // Four ways in are tried: the mouse, a key given by the style, the accelerator G (71) and the
    // activation message.
    Click(150, 110);
    Tap(20);
    Tap(71);
    FrameSendMsg(b, CTL_BTN_ACTIVATE, 0, 0);
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(CtlBtnIsPressed(b), 0u);
    ASSERT_EQ(TextsOf(b).size(), 1u);
    EXPECT_EQ(TextsOf(b)[0].color, 0xFF808080u);
}

TEST_F(CtlBtnTest, SettingTheCurrentCheckedStateRepaintsNothing) {
    const u32 b = Button(CTL_BTN_STYLE_TOGGLE, u"t");
    FramePushHandler(b, CtlTestRepaintCountProc, 0);
    // This Step gets the pending paint out of the way before the counter is reset, so only
    // repaints caused by the calls below are counted.
    Step();
    g_ctlTextRepaints = 0;
    // The toggle starts unchecked, so this call changes nothing; the later change to 1 must cost
    // exactly one repaint.
    CtlBtnSetChecked(b, 0);
    Step();
    EXPECT_EQ(g_ctlTextRepaints, 0u);
    CtlBtnSetChecked(b, 1);
    Step();
    EXPECT_EQ(g_ctlTextRepaints, 1u);
}

TEST_F(CtlBtnTest, TheUnskinnedLookFollowsTheState) {
    const u32 b = Button(0, u"b");
    EXPECT_EQ(Background(b), 0xFF404040u);
    EXPECT_EQ(TextsOf(b)[0].color, 0xFFDCDCDCu);
    Move(150, 110);
    EXPECT_EQ(Background(b), 0xFF808080u);
    EXPECT_EQ(TextsOf(b)[0].color, 0xFFFFFFFFu);
    Down(150, 110);
    EXPECT_EQ(Background(b), 0xFF8080FFu);
    Up(150, 110);
    // The pointer leaves first so that the hover colour cannot mix in. A checked button at rest
    // then shows the same colour as a pressed one.
    Move(400, 400);
    CtlBtnSetChecked(b, 1);
    EXPECT_EQ(Background(b), 0xFF8080FFu);
    // The quad is the frame's rectangle inset by 1.
    Array<HandleRecord*> layer0 = LayerOf(b, 0);
    ASSERT_EQ(layer0.Count(), 1u);
    const std::vector<float> v = GrLeastGetModel(layer0[0]).vertices;
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    // A vertex takes five floats with x and y first, hence the step of 5.
    for (size_t i = 0; i + 1 < v.size(); i += 5) {
        x0 = std::min(x0, v[i]), x1 = std::max(x1, v[i]);
        y0 = std::min(y0, v[i + 1]), y1 = std::max(y1, v[i + 1]);
    }
    // The button is 100 by 30, and 1 off each side leaves 98 by 28. The insets of 4 checked below
    // are a separate value.
    EXPECT_EQ(x1 - x0, 98.0f);
    EXPECT_EQ(y1 - y0, 28.0f);
    const FrameInsets insets = FrameGetInsets(b);
    EXPECT_EQ(std::vector<float>({insets.left, insets.bottom, insets.right, insets.top}),
              std::vector<float>({4, 4, 4, 4}));
}

TEST_F(CtlBtnTest, ACheckMarkIsAskedOfTheSkinOnlyWithoutAnImage) {
    const u32 plain = Button(0, u"p", 100);
    const u32 toggle = Button(CTL_BTN_STYLE_TOGGLE, u"t", 300);
    const u32 unmarked = Button(CTL_BTN_STYLE_TOGGLE | CTL_BTN_STYLE_NO_MARK, u"u", 500);
    const u32 radio = Button(CTL_BTN_STYLE_RADIO, u"r", 700);
    // Layer 4 holds the check mark: toggles and radio buttons have one, plain buttons and those
    // with the no-mark style do not.
    EXPECT_EQ(LayerOf(plain, 4).Count(), 0u);
    EXPECT_EQ(LayerOf(toggle, 4).Count(), 1u);
    EXPECT_EQ(LayerOf(unmarked, 4).Count(), 0u);
    EXPECT_EQ(LayerOf(radio, 4).Count(), 1u);
    for (u32 f : {plain, toggle, unmarked, radio}) EXPECT_EQ(LayerOf(f, 6).Count(), 1u) << f;
    // With an image the cell is drawn instead, and no part is asked for.
    HandleRecord* list = FrameImageListCreate(16, 16, IMG_FMT_ARGB_8888, 1, 0);
    const u32 cell = FrameImageListAllocCell(list);
    // Layer 4 has one entry with the image and with the mark alike, so the count of built
    // materials is what tells them apart. It must stand still while the image is set and rise by
    // one when the image is removed.
    const u32 built = GrGetColorMaterialSeenForTest()->built;
    FrameSendMsg(toggle, CTL_BTN_SET_DRAW_WORD, cell, 0);
    FrameSendMsg(toggle, CTL_BTN_SET_IMAGE, reinterpret_cast<uptr>(list), 0);
    HandleClose(list);  // the button keeps its own handle
    Step();
    EXPECT_EQ(LayerOf(toggle, 4).Count(), 1u);
    EXPECT_EQ(GrGetColorMaterialSeenForTest()->built, built);
    FrameSendMsg(toggle, CTL_BTN_SET_IMAGE, 0, 0);
    Step();
    EXPECT_EQ(LayerOf(toggle, 4).Count(), 1u);
    EXPECT_EQ(GrGetColorMaterialSeenForTest()->built, built + 1);  // the mark's flat quad again
}

TEST_F(CtlBtnTest, WidthStylesSetTheLeastWidth) {
    const struct {
        // The least width is a multiple of the line height: 0x40000 gives 3, 0x80000 gives 4.5 and
        // both together 6. The label is a single letter, so the style decides the width rather
        // than the text.
        u32 style;
        float factor;
    } cases[] = {{0, 1}, {0x40000, 3}, {0x80000, 4.5f}, {0xC0000, 6}};
    // The frame's size holds the insets, 4 on each side.
    constexpr float INSETS = 8;
    for (const auto& c : cases) {
        const u32 b = Button(c.style, u"a");
        const auto size = SizeOf(b);
        EXPECT_EQ(size.second, LINE + INSETS) << std::hex << c.style;
        EXPECT_EQ(size.first, LINE * c.factor + INSETS) << std::hex << c.style;
    }
    // Without a label: a square of one line.
    EXPECT_EQ(SizeOf(Button(0)), std::make_pair(LINE + INSETS, LINE + INSETS));
}

TEST_F(CtlBtnTest, StoppingAFlashInEitherPhaseShowsTheLabel) {
    // With 0 ticks the flash is stopped while the label is hidden, with 1 tick while it is shown.
    // The number of texts seen before the stop therefore equals ticks.
    for (u32 ticks : {0u, 1u}) {
        const u32 b = Button(0, u"f");
        const float period = 0.05f;
        FrameSendMsg(b, CTL_BTN_SET_FLASH, reinterpret_cast<uptr>(&period), 0);
        Step();
        EXPECT_TRUE(TextsOf(b).empty());  // the label hides first
        for (u32 i = 0; i < ticks; ++i) Run(60);
        Step();
        EXPECT_EQ(TextsOf(b).size(), ticks) << ticks;
        FrameSendMsg(b, CTL_BTN_SET_FLASH, 0, 0);
        Step();
        EXPECT_EQ(TextsOf(b).size(), 1u) << ticks;
        // Runs on well past the flash period to show that the label no longer blinks.
        Run(200);
        EXPECT_EQ(TextsOf(b).size(), 1u) << ticks;
        FrameDestroy(b);
    }
}

TEST_F(CtlBtnDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const u32 f = Button(0);
    const struct {
        const char* where;
        // A plain function pointer, so the lambdas cannot capture anything and receive the button
        // as an argument.
        void (*run)(u32 frame);
    } cases[] = {
        {"CtlBtn(327)", [](u32 b) { FrameSendMsg(b, CTL_BTN_IS_CHECKED, 0, 0); }},
        {"CtlBtn(337)", [](u32 b) { FrameSendMsg(b, CTL_BTN_IS_PRESSED, 0, 0); }},
        {"CtlBtn(395)", [](u32 b) { FrameSendMsg(b, CTL_BTN_SET_TEXT, 0, 0); }},
        {"CtlBtn(435)", [](u32 b) { FrameSendMsg(b, CTL_BTN_SET_LITERAL, 0, 0); }},
        {"CtlBtn(937)", [](u32) { CtlBtnSetText(0, u""); }},
        {"CtlBtn(938)", [](u32 b) { CtlBtnSetText(b, nullptr); }},
        {"CtlBtn(949)", [](u32) { CtlBtnSetLiteral(0, u""); }},
        {"CtlBtn(950)", [](u32 b) { CtlBtnSetLiteral(b, nullptr); }},
    };
    for (const auto& c : cases) {
        // The call runs in a child process and must exit with code 1. The empty pattern accepts
        // any output, so the check that the right assertion fired is the search of the report on
        // the next line.
        EXPECT_EXIT(c.run(f), testing::ExitedWithCode(1), "") << c.where;
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
