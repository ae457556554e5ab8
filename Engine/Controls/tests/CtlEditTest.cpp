// The edit control: limits, filters, keys, the clipboard, the hint, password mode, focus and the
// input method, compositions, the unskinned look and the multi-line variant.
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Frame/FrParts.h"
#include "Os/EvtInput.h"
#include "Os/OsClipboard.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 CTRL = FRAME_MOD_CTRL;

// The skin notes what the control asked it to paint and answers the warning query when told to.
const char16_t* g_warning = nullptr;

// Edit pushes this handler on top of CtlEditProc. Paint messages go to CtlTestNotePaint, which is
// how Parts and BackgroundOf later find what was painted. The warning query is answered just while
// g_warning is set; otherwise it falls through with the rest to FrameDefaultProc, as if the skin
// had nothing to say.
u32 EditSkinProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_PAINT) return CtlTestNotePaint(msg, value, out, true);
    if (msg->code == CTL_EDIT_GET_WARNING && g_warning) {
        reinterpret_cast<CtlEditWarning*>(value)->coded = g_warning;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

// Fixture for one or more edit controls under the test's parent frame. Input is queued or tapped
// and handled during a Step, after which a test reads the text, the notification log, the noted
// paint parts or the recorded input method commands. Those logs pile up until drained, so a test
// calls Notes or GrRecordClear right before the action it wants to look at alone.
class CtlEditTest : public CtlFixture {
protected:
    void SetUp() override {
        // The base fixture comes first. The clipboard, the noted parts and the warning text live
        // outside the fixture object, so without the resets below one test would see what the
        // previous one left.
        CtlFixture::SetUp();
        OsPlatClipboardClear();
        g_ctlParts.clear();
        g_warning = nullptr;
    }

    // The vertical position is fixed at 100, so a second control that must not overlap the first
    // needs another x. The Step and the dropped Notes let a test start after creation, with an
    // empty log.
    u32 Edit(u32 style, float w = 200, float h = 30, float x = 100) {
        const u32 e = Make(CtlEditProc, 0, style, x, 100, w, h);
        FramePushHandler(e, EditSkinProc, 0);
        Step();
        Notes();
        return e;
    }
    static std::u16string Text(u32 e) {
        // Larger than the 65534 characters an edit holds at most plus the terminator, so this copy
        // is not cut, unlike the small buffer in TheTextNeverPassesItsMaximum.
        std::vector<char16_t> buffer(70000);
        CtlEditGetText(e, static_cast<u32>(buffer.size()), buffer.data());
        return buffer.data();
    }
    void Type(const std::u16string& s) {
        // One record for each UTF-16 unit, all queued before a single Step. The control still
        // handles them one by one: typing "ab" gives two change notifications.
        for (char16_t c : s) Queue(13, {c, 0, 0});
        Step();
    }
    static void Clip(const char16_t* text) { OsClipboardSetText(text); }
    static std::u16string Clipboard() {
        Array<char16_t> text;
        OsClipboardGetText(100000, &text);
        return text.Data();
    }
    // Paints the control afresh and returns its parts in paint order, without the background. The
    // list is cleared first so that parts from earlier frames don't count; clearing the content
    // makes the next Step paint again even if nothing changed.
    std::vector<CtlPartSeen> Parts(u32 e) {
        g_ctlParts.clear();
        FrameClearContent(e);
        Step();
        std::vector<CtlPartSeen> out;
        for (const CtlPartSeen& p : g_ctlParts)
            if (p.part != CTL_EDIT_PART_BACKGROUND) out.push_back(p);
        return out;
    }
    // Repaints in the same way as Parts, but returns the color of the first background part. 0
    // means that no background was noted.
    u32 BackgroundOf(u32 e) {
        g_ctlParts.clear();
        FrameClearContent(e);
        Step();
        for (const CtlPartSeen& p : g_ctlParts)
            if (p.part == CTL_EDIT_PART_BACKGROUND) return p.color;
        return 0;
    }
    // Reads the operations of the recorded input method commands, oldest first. The record keeps
    // growing, so call GrRecordClear before the step to be observed.
    static std::vector<u32> ImeOps() {
        std::vector<u32> out;
        for (const GrRecorded& r : GrRecordOfOpcode(GR_CMD_IME)) out.push_back(r.U32(GR_IME_OFS_OPERATION));
        return out;
    }
    // The width of the text as one line in the control's style.
    static float W(u32 e, const char16_t* s) {
        // The box is far wider than the texts measured here, so its edge does not limit the
        // result. Tests compare this width with painted rectangles for exact equality.
        float size[2] = {0, 0};
        const FrameRect box = {0, 0, 1e6f, 1e6f};
        FrameMeasureText(size, e, s, -1, &box, FRAME_TEXT_SINGLE_LINE, -1, 0, nullptr);
        return size[0];
    }
    // Injected at the platform level instead of queued as a record, because the test depends on
    // the toggle state that FrameIsKeyToggled reports. A press and a release together make one
    // toggle.
    void CapsLock(bool down) {
        PlatInjectKey(window, 0x3A, false, down);
        Step();
    }
};
using CtlEditDeathTest = CtlEditTest;

TEST_F(CtlEditTest, TheTextNeverPassesItsMaximum) {
    const u32 e = Edit(0);
    const std::u16string huge(70000, u'x');
    // 70000 characters go in and 65534 stay: a text that is too long is cut, not refused.
    CtlEditSetText(e, huge.c_str());
    EXPECT_EQ(CtlEditGetLength(e), 65534u);
    // The maximum counts the terminator, so 10 leaves room for 9 characters. Lowering it also cuts
    // the text already in the control.
    FrameSendMsg(e, CTL_EDIT_SET_MAX_LENGTH, 10, 0);
    EXPECT_EQ(Text(e), std::u16string(9, u'x'));
    FrameSetFocus(e);
    Type(u"y");
    EXPECT_EQ(Text(e), u"y");  // gaining the focus selected all: the room counts the selection
    CtlEditSetText(e, u"abcdefghi");
    Type(u"z");
    EXPECT_EQ(Text(e), u"abcdefghi");  // full, no selection
    // The two ends may come in either order. Characters 7 and 8, "hi", are selected, so the full
    // control has room again and "z" replaces them, leaving 8 characters.
    CtlEditSetSelection(e, 9, 7);
    Type(u"z");
    EXPECT_EQ(Text(e), u"abcdefgz");
    // A short buffer gets a cut, terminated copy.
    char16_t small[4];
    // Room for 4 units means three characters and the terminator.
    CtlEditGetText(e, 4, small);
    EXPECT_EQ(std::u16string(small), u"abc");
}

TEST_F(CtlEditTest, FiltersByStyle) {
    // Typing and pasting are both run because the filters must hold on either way in. With the
    // digits style "a1" leaves "1", and pasting "x2y3 4" adds "234".
    const struct {
        u32 style;
        std::u16string typed;   // typed into an empty control
        std::u16string pasted;  // then pasted at the end
        // Lower and upper together capitalize the first letter of a word and lower the others.
        // With no style, a control character or a line feed becomes a space: "a", 0x01, "b" gives
        // "a b", and the paste adds "c d". That literal is split in two because a hex escape would
        // otherwise swallow the "b" as another digit.
        std::u16string want;    // CTL_EDIT_GET_TEXT
    } cases[] = {
        {CTL_EDIT_STYLE_DIGITS, u"a1", u"x2y3 4", u"1234"},
        {CTL_EDIT_STYLE_COLLAPSE_SPACE | CTL_EDIT_STYLE_LETTERS, u" ab\t c\t", u"", u"ab c"},
        {CTL_EDIT_STYLE_LOWER | CTL_EDIT_STYLE_UPPER, u"hELLO wORLD", u"", u"Hello World"},
        {CTL_EDIT_STYLE_UPPER, u"abc", u"d", u"ABCD"},
        {CTL_EDIT_STYLE_LOWER, u"ABC", u"D", u"abcd"},
        {CTL_EDIT_STYLE_NO_PASTE, u"ab", u"cd", u"ab"},
        {CTL_EDIT_STYLE_NO_SPACE, u"a b\tc", u" d", u"abcd"},
        {0,
         u"a\x01"
         u"b",
         u"c\nd", u"a bc d"},
    };
    for (const auto& c : cases) {
        const u32 e = Edit(c.style);
        FrameSetFocus(e);
        Type(c.typed);
        Clip(c.pasted.c_str());
        Tap('V', CTRL);
        EXPECT_EQ(Text(e), c.want) << std::hex << c.style;
        // The controls of this loop share one rectangle, so the old one goes before the next is
        // made.
        FrameDestroy(e);
        Step();
    }
    // Set text runs the whole filter too.
    const u32 e = Edit(CTL_EDIT_STYLE_LOWER | CTL_EDIT_STYLE_UPPER);
    CtlEditSetText(e, u"hELLO wORLD");
    EXPECT_EQ(Text(e), u"Hello World");
    // The collapsed control keeps a trailing space but does not hand it out.
    const u32 spaced = Edit(CTL_EDIT_STYLE_COLLAPSE_SPACE | CTL_EDIT_STYLE_LETTERS, 200, 30, 400);
    FrameSetFocus(spaced);
    // The tab and the space collapse into one stored space. As it is the last character, both the
    // text and the length leave it out.
    Type(u"ab\t ");
    EXPECT_EQ(Text(spaced), u"ab");
    EXPECT_EQ(CtlEditGetLength(spaced), 2u);
    // The "c" lands after the stored space, which shows that the space was hidden and not dropped.
    Type(u"c");
    EXPECT_EQ(Text(spaced), u"ab c");
}

TEST_F(CtlEditTest, PastedTextIsCutToTheRoom) {
    const u32 e = Edit(0);
    // A maximum of 6 means 5 characters. "ab" takes two, so three of the 100000 pasted ones fit.
    FrameSendMsg(e, CTL_EDIT_SET_MAX_LENGTH, 6, 0);
    FrameSetFocus(e);
    Notes();
    Type(u"ab");
    const std::u16string big(100000, u'q');
    Clip(big.c_str());
    Tap('V', CTRL);
    EXPECT_EQ(Text(e), u"abqqq");
    // One change notification (6) for each typed character, and a single one for the whole paste.
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(e, 6, 0), Note(e, 6, 0), Note(e, 6, 0)}));
}

// Walks one control through the single-line keys. Typed marker characters reveal where the caret
// stands, since the text is what the test can read back.
TEST_F(CtlEditTest, KeysMoveEditAndNotify) {
    const u32 e = Edit(0);
    CtlEditSetText(e, u"one two");
    FrameSetFocus(e);
    Notes();
    // Backspace at 0 without a selection: nothing, but said.
    Tap(KEY_HOME);
    Tap(KEY_BACKSPACE);
    EXPECT_EQ(Text(e), u"one two");
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(e, 6, 0)});
    // Ctrl+Right from inside the first word: the start of the second.
    Tap(KEY_RIGHT);
    Tap(KEY_RIGHT, CTRL);
    Type(u"|");
    EXPECT_EQ(Text(e), u"one |two");
    // Ctrl+Left from inside the second word ("|two"): its start.
    Tap(KEY_RIGHT);
    Tap(KEY_LEFT, CTRL);
    Type(u"^");
    EXPECT_EQ(Text(e), u"one ^|two");
    Notes();
    // Nothing with Alt.
    Tap(KEY_BACKSPACE, FRAME_MOD_ALT);
    Tap('A', FRAME_MOD_ALT | CTRL);
    EXPECT_EQ(Text(e), u"one ^|two");
    EXPECT_TRUE(Notes().empty());
    // Ctrl+A, Ctrl+C, Ctrl+X.
    Tap('A', CTRL);
    Tap('C', CTRL);
    EXPECT_EQ(Clipboard(), u"one ^|two");
    Tap(KEY_END);
    // Two steps left from the end with Shift select "wo", which Ctrl+X moves to the clipboard.
    Tap(KEY_LEFT, FRAME_MOD_SHIFT);
    Tap(KEY_LEFT, FRAME_MOD_SHIFT);
    Tap('X', CTRL);
    EXPECT_EQ(Clipboard(), u"wo");
    EXPECT_EQ(Text(e), u"one ^|t");
    // Enter, Escape and Tab are said.
    Notes();
    // The first two key codes both give notification 9, the third 10 and the fourth 11. None of
    // them reports a text change (6) in a single-line control.
    for (u32 key : {20u, 105u, 9u, 22u}) Tap(key);
    EXPECT_EQ(Notes(),
              (std::vector<std::string>{Note(e, 9, 0), Note(e, 9, 0), Note(e, 10, 0), Note(e, 11, 0)}));
}

TEST_F(CtlEditTest, ReadOnlyRefusesChangesButCopies) {
    const u32 e = Edit(0);
    CtlEditSetText(e, u"fixed");
    FrameSendMsg(e, CTL_EDIT_SET_READ_ONLY, 1, 0);
    u32 flags = 0;
    FrameSendMsg(e, CTL_EDIT_GET_FLAGS, 0, reinterpret_cast<uptr>(&flags));
    EXPECT_EQ(flags, 1u);
    FrameSetFocus(e);  // no select-all when read-only
    Type(u"x");
    Tap(KEY_BACKSPACE);
    // Puts a known text on the clipboard. It must not get into the control now, and the copy at
    // the end of the test must replace it.
    Clip(u"paste");
    Tap('V', CTRL);
    Tap('X', CTRL);
    EXPECT_EQ(Text(e), u"fixed");
    // Focus selected nothing, so the selection is made by hand: caret to 0, then Shift+End up to
    // 5.
    Tap(KEY_HOME, 0);
    Tap(KEY_END, FRAME_MOD_SHIFT);
    Tap('C', CTRL);
    EXPECT_EQ(Clipboard(), u"fixed");
}

TEST_F(CtlEditTest, TheHintShowsWhileEmptyAndIsWhatCtrlCCopies) {
    const u32 e = Edit(0);
    // The hint is passed as a coded text. TextMake(2) comes out as "Cancel" when painted and when
    // copied.
    FrameSendMsg(e, CTL_EDIT_SET_HINT, reinterpret_cast<uptr>(TextMake(2)), 0);
    Step();
    ASSERT_EQ(TextsOf(e).size(), 1u);
    EXPECT_EQ(TextsOf(e)[0].text, u"Cancel");
    FrameSetFocus(e);
    Tap('C', CTRL);
    EXPECT_EQ(Clipboard(), u"Cancel");
    Type(u"a");
    ASSERT_EQ(TextsOf(e).size(), 1u);
    EXPECT_EQ(TextsOf(e)[0].text, u"a");
    // A null hint removes it. After Backspace the control is empty again and paints no text at
    // all.
    FrameSendMsg(e, CTL_EDIT_SET_HINT, 0, 0);
    Tap(KEY_BACKSPACE);
    Step();
    EXPECT_TRUE(TextsOf(e).empty());
}

TEST_F(CtlEditTest, APasswordShowsStarsAndNeverLeavesTheControl) {
    const u32 e = Edit(CTL_EDIT_STYLE_PASSWORD);
    FrameSetFocus(e);
    Type(u"secret");
    ASSERT_EQ(TextsOf(e).size(), 1u);
    EXPECT_EQ(TextsOf(e)[0].text, u"******");
    // A marker on the clipboard: if copy or cut let the password out, "before" would be gone.
    Clip(u"before");
    Tap('A', CTRL);
    Tap('C', CTRL);
    Tap('X', CTRL);
    EXPECT_EQ(Clipboard(), u"before");
    // No warning without a text from the skin, even with Caps Lock on.
    const u32 other = Edit(0, 200, 30, 400);
    CapsLock(true);
    CapsLock(false);
    ASSERT_TRUE(FrameIsKeyToggled(KEY_CAPS));
    // The password control already has the focus, so the focus must leave and come back for the
    // control to gain it again with Caps Lock on.
    FrameSetFocus(other);
    FrameSetFocus(e);
    Step();
    EXPECT_EQ(FrameGetChild(e, CTL_EDIT_CHILD_WARNING), 0u);
    // With one the label fades in.
    g_warning = TextMake(1);
    FrameSetFocus(other);
    FrameSetFocus(e);
    // The label exists as soon as the focus is gained, with no Step in between. That is also why
    // its opacity can be read before the fade has got far.
    const u32 warning = FrameGetChild(e, CTL_EDIT_CHILD_WARNING);
    ASSERT_NE(warning, 0u);
    EXPECT_TRUE(FrameHasHandler(warning, CtlTextProc));
    // 288 is two style bits, 256 and 32, and the comparison demands both.
    EXPECT_EQ(FrameTestStyle(warning, 0xFFFFFFFFu) & 288u, 288u);
    EXPECT_LT(FrameGetOpacity(warning), 0.5f);
    for (int i = 0; i < 30; ++i) Step();  // 0.15 s and more of frames
    EXPECT_EQ(FrameGetOpacity(warning), 1.0f);
}

TEST_F(CtlEditTest, FocusSelectsAllAndLosingItCollapses) {
    const u32 e = Edit(0);
    const u32 other = Edit(0, 200, 30, 400);
    CtlEditSetText(e, u"abc");
    FrameSetFocus(e);
    // A single note, the gained focus (7). Setting the text from code just before sent no change
    // notification.
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(e, 7, 0)});
    Type(u"x");
    EXPECT_EQ(Text(e), u"x");
    Tap(KEY_LEFT, FRAME_MOD_SHIFT);
    FrameSetFocus(other);
    // Typing "x" gives 6, the lost focus 8, and the gained one 7 from the other control, in that
    // order. Selecting with Shift+Left adds nothing.
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(e, 6, 0), Note(e, 8, 0), Note(other, 7, 0)}));
    // The selection collapsed to the caret at 0: typing there inserts.
    CtlEditSetText(other, u"q");
    FrameSetFocus(e);
    EXPECT_EQ(Text(e), u"x");
    // Kept selection: nothing selected on focus.
    const u32 keep = Edit(CTL_EDIT_STYLE_KEEP_SELECTION, 200, 30, 700);
    CtlEditSetText(keep, u"ab");
    FrameSetFocus(keep);
    // "c" goes behind "ab", so setting the text had left the caret at the end and gaining the
    // focus did not move it.
    Type(u"c");
    EXPECT_EQ(Text(keep), u"abc");
}

TEST_F(CtlEditTest, TextServicesOpenAndCloseTheInputMethod) {
    const u32 e = Edit(CTL_EDIT_STYLE_TEXT_SERVICES);
    const u32 other = Edit(0, 200, 30, 400);
    GrRecordClear();
    FrameSetFocus(e);
    EXPECT_EQ(ImeOps(), std::vector<u32>{1});
    u32 pair[2] = {};
    EvtGetImePair(&pair[0], &pair[1]);
    EXPECT_EQ(pair[1], 5u);
    FrKeyOnActivation(3, 1);  // conversion mode 3, open
    // A composition of "ab": then the focus goes.
    const std::vector<u32> record = {2, 2, 1, 0, 3, 1, 8, 12, 0, 'a' | ('b' << 16), 0, 0, 2, 1};
    Queue(18, record);
    Step();
    EXPECT_EQ(Text(e), u"ab");
    GrRecordClear();
    Notes();
    FrameSetFocus(other);
    // Losing the focus in the middle of a composition sends three operations, and their order is
    // part of the check.
    EXPECT_EQ(ImeOps(), (std::vector<u32>{5, 2, 0}));
    EvtGetImePair(&pair[0], &pair[1]);
    // The conversion mode 3 given on activation is kept after the focus has gone, while the second
    // value falls from 5 back to 0.
    EXPECT_EQ(pair[0], 3u);
    EXPECT_EQ(pair[1], 0u);
    // The log was emptied after the composition arrived, so this change notification (6) comes
    // from losing the focus. It precedes the focus note 8.
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(e, 6, 0), Note(e, 8, 0), Note(other, 7, 0)}));
}

TEST_F(CtlEditTest, TextServicesGetTheTextAndSelection) {
    StartScriptedIme();
    const u32 e = Edit(CTL_EDIT_STYLE_TEXT_SERVICES);
    CtlEditSetText(e, u"hello");
    FrameSetFocus(e);
    // The pointer is fetched once and read again below, so the later checks see the same
    // composition object change.
    const ImeComposition* comp = ImeGetComposition();
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(std::u16string(comp->Text()), u"hello");
    EXPECT_EQ(comp->Start(), 0u);
    EXPECT_EQ(comp->EndPos(), 5u);
    Tap(KEY_END);
    // End drops the selection: start and caret meet at 5.
    EXPECT_EQ(comp->Caret(), 5u);
    EXPECT_EQ(comp->Start(), 5u);
    // A plain edit tells the platform nothing.
    const u32 plain = Edit(0, 200, 30, 400);
    CtlEditSetText(plain, u"other");
    FrameSetFocus(plain);
    EXPECT_EQ(std::u16string(comp->Text()), u"hello");
}

TEST_F(CtlEditTest, ACompositionReplacesTheTextAndShowsItsTargetClause) {
    const u32 e = Edit(0);
    FrameSetFocus(e);
    Type(u"zz");
    Notes();
    // Not open yet: ignored.
    const std::vector<u32> record = {1, 1, 1, 0, 4, 2, 8, 24, 0, 'a' | ('b' << 16), 'c', 0, 1, 1, 1, 9, 2};
    Queue(18, record);
    Step();
    EXPECT_EQ(Text(e), u"zz");
    FrKeyOnActivation(0, 1);
    Queue(18, record);
    Step();
    // No re-filtering, and the clause past the text is clipped.
    EXPECT_EQ(Text(e), u"abc");
    // One note although the record was queued twice: the composition that was ignored gave none.
    EXPECT_EQ(Notes(), std::vector<std::string>{Note(e, 6, 0)});
    bool caret = false, selection = false;
    for (const CtlPartSeen& p : Parts(e)) {
        if (p.part == CTL_EDIT_PART_CARET) caret = true;
        if (p.part == CTL_EDIT_PART_SELECTION) {
            // The width check runs for each selection part found, so the clause of kind 2 must not
            // be drawn as one. Its layer is 7 here, while an ordinary selection lies on layer 8.
            selection = true;
            EXPECT_EQ(p.layer, 7u);
            EXPECT_EQ(p.rect.right - p.rect.left, W(e, u"a"));  // the clause of kind 1
        }
    }
    EXPECT_FALSE(caret);
    EXPECT_TRUE(selection);
    // Bad records: reversed clauses dropped, a caret past the text clamped.
    const std::vector<u32> bad = {99, 99, 1, 1, 2, 1, 4, 12, 0, 'q', 3, 1, 1};
    Queue(18, bad);
    Step();
    EXPECT_EQ(Text(e), u"q");
}

TEST_F(CtlEditTest, UnskinnedParts) {
    const u32 e = Edit(0);
    const u32 other = Edit(0, 200, 30, 400);
    // Three states, two colors: focus brightens the background, but a read-only control keeps the
    // unfocused color even while it has the focus.
    EXPECT_EQ(BackgroundOf(e), 0xFF464646u);
    FrameSetFocus(e);
    EXPECT_EQ(BackgroundOf(e), 0xFF555555u);
    FrameSendMsg(e, CTL_EDIT_SET_READ_ONLY, 1, 0);
    EXPECT_EQ(BackgroundOf(e), 0xFF464646u);
    FrameSendMsg(e, CTL_EDIT_SET_READ_ONLY, 0, 0);
    // The caret: two pixels wide.
    std::vector<CtlPartSeen> parts = Parts(e);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].part, 1u);
    EXPECT_EQ(parts[0].color, 0xFFF0F0F0u);
    EXPECT_EQ(parts[0].layer, 7u);
    EXPECT_EQ(parts[0].rect.right - parts[0].rect.left, 2 * FrameGetPixelSize());
    Type(u"abc");
    Tap('A', CTRL);
    // Still one part: with a selection the caret is not painted.
    parts = Parts(e);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].part, 13u);
    EXPECT_EQ(parts[0].color, 0x60A096DCu);
    EXPECT_EQ(parts[0].layer, 8u);
    EXPECT_EQ(parts[0].rect.right - parts[0].rect.left, W(e, u"abc"));
    // Attribute runs: code 1 as part 3 on layer 4.
    const u32 codes[3] = {0, 1, 1};
    const CtlEditCharAttrs attrs = {3, codes};
    FrameSendMsg(e, CTL_EDIT_SET_CHAR_ATTRS, reinterpret_cast<uptr>(&attrs), 0);
    bool run = false;
    for (const CtlPartSeen& p : Parts(e)) {
        if (p.part != 3) continue;
        run = true;
        EXPECT_EQ(p.layer, 4u);
        EXPECT_EQ(p.color, 0x80FA3232u);
        EXPECT_EQ(p.rect.left, W(e, u"a"));
        EXPECT_EQ(p.rect.right, W(e, u"abc"));
    }
    EXPECT_TRUE(run);
    (void)other;
}

TEST_F(CtlEditTest, AWideSingleLineScrollsInStepsOf80) {
    const u32 e = Edit(0, 108);  // 100 units of content
    FrameSetFocus(e);
    const float cell = W(e, u"a");
    ASSERT_GT(cell, 0);
    // As many characters as fit in 400 units, four times the content width. With a cell of 10 that
    // is 40 characters, and the 20 presses below carry the caret 200 units: past 100 for the first
    // step and past 180 for the second.
    const std::u16string wide(static_cast<size_t>(400 / cell), u'a');
    Type(wide);
    Tap(KEY_HOME);
    const float start = TextsOf(e)[0].x;
    // The caret moves right until it passes the edge: one step of 80, then another.
    std::vector<float> offsets;
    for (size_t i = 0; i < wide.size() / 2; ++i) {
        Tap(KEY_RIGHT);
        const float x = TextsOf(e)[0].x - start;
        // Keeps an offset when it differs from the last one, so the list shows the sequence of
        // scroll steps and not one entry for each key press.
        if (offsets.empty() || offsets.back() != x) offsets.push_back(x);
    }
    ASSERT_GE(offsets.size(), 3u);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], -80);
    EXPECT_EQ(offsets[2], -160);
    Tap(KEY_HOME);
    EXPECT_EQ(TextsOf(e)[0].x, start);
    // Measured as one line; empty: a square of one line.
    const u32 empty = Edit(0, 200, 30, 400);
    // The 8 is the inset of 4 on both sides, added to one line in width and height alike.
    EXPECT_EQ(SizeOf(empty), std::make_pair(LINE + 8, LINE + 8));
}

TEST_F(CtlEditTest, MultiLineKeys) {
    const u32 e = Edit(CTL_EDIT_STYLE_MULTI_LINE, 300, 108);
    ASSERT_NE(FrameGetChild(e, CTL_EDIT_CHILD_SCROLL), 0u);
    CtlEditSetText(e, u"ab\ncd");
    FrameSetFocus(e);
    Tap(KEY_HOME, CTRL);
    Notes();
    // Page Up at 0: nothing.
    Tap(KEY_PAGE_UP);
    Type(u"<");
    EXPECT_EQ(Text(e), u"<ab\ncd");
    // Down to the last line, to its end, then Down does nothing.
    Tap(KEY_DOWN);
    Tap(KEY_END);
    Notes();
    Tap(KEY_DOWN);
    Type(u">");
    EXPECT_EQ(Text(e), u"<ab\ncd>");
    // Enter inserts a line feed and notifies 9.
    Notes();
    Tap(KEY_ENTER);
    EXPECT_EQ(Text(e), u"<ab\ncd>\n");
    // The inserted line feed is reported as a text change (6) before the Enter note (9).
    EXPECT_EQ(Notes(), (std::vector<std::string>{Note(e, 6, 0), Note(e, 9, 0)}));
}

TEST_F(CtlEditTest, ThePointerPlacesTheCaretAndDragsASelection) {
    const u32 e = Edit(0, 300);
    CtlEditSetText(e, u"abcdef");
    FrameSetFocus(e);
    const float cell = W(e, u"a"), left = 100 + 4;  // the insets
    // Nearer the right side of the third character: after it.
    Click(left + 2.8f * cell, 110);
    Type(u"|");
    EXPECT_EQ(Text(e), u"abc|def");
    // A drag from the start to past the end selects everything.
    Down(left + 1, 110);
    Move(left + 250, 110);
    Up(left + 250, 110);
    Type(u"x");
    EXPECT_EQ(Text(e), u"x");
}

TEST_F(CtlEditTest, TheMultiLineScrollBarMovesTheVisibleLines) {
    const u32 e = Edit(CTL_EDIT_STYLE_MULTI_LINE, 300, 108);  // five lines of 20
    std::u16string text;
    for (char16_t c = u'a'; c < u'a' + 20; ++c) text += std::u16string(2, c) + u"\n";
    text.pop_back();
    CtlEditSetText(e, text.c_str());
    Step();
    ASSERT_EQ(TextsOf(e).size(), 5u);
    EXPECT_EQ(TextsOf(e)[0].text, u"aa");
    const u32 bar = FrameGetChild(e, CTL_EDIT_CHILD_SCROLL);
    i32 range[2] = {};
    CtlScrollGetRange(bar, range);
    // 20 lines less the 5 visible ones.
    EXPECT_EQ(range[1], 15);  // the last line that can be first
    // Sends what the scroll bar would report, so no pointer input is needed. Position 7 counts
    // from 0, which makes "hh" the first visible line.
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_POSITION, 7, 0);
    Step();
    EXPECT_EQ(TextsOf(e)[0].text, u"hh");
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_LINE_INC, 0, 0);
    Step();
    EXPECT_EQ(TextsOf(e)[0].text, u"ii");
    // A page is the five visible lines: from 8 to 13, "nn". The next page would reach 18 and stops
    // at 15, "pp".
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_PAGE_INC, 0, 0);
    Step();
    EXPECT_EQ(TextsOf(e)[0].text, u"nn");
    FrameNotifyParent(bar, CTL_SCROLL_NOTIFY_PAGE_INC, 0, 0);
    Step();
    EXPECT_EQ(TextsOf(e)[0].text, u"pp");  // no further than the last page
    // The caret brings its line into view.
    FrameSetFocus(e);
    Tap(KEY_HOME, CTRL);
    Step();
    EXPECT_EQ(TextsOf(e)[0].text, u"aa");
}

TEST_F(CtlEditTest, AMultiLineTextOfLineFeedsOnly) {
    const u32 e = Edit(CTL_EDIT_STYLE_MULTI_LINE, 300, 108);
    // Exactly the maximum length, with a line break at every character: the largest number of
    // lines a text can have.
    const std::u16string feeds(65534, u'\n');
    CtlEditSetText(e, feeds.c_str());
    FrameSetFocus(e);
    Tap(KEY_END, CTRL);
    Type(u"x");  // full: refused
    EXPECT_EQ(CtlEditGetLength(e), 65534u);
    // Frees one character, which the "x" fills again. The same exchange follows higher up with
    // "y", so the length ends where it began while "x" stays last.
    Tap(KEY_BACKSPACE);
    Type(u"x");
    Tap(KEY_UP);
    Tap(KEY_PAGE_UP);
    Tap(KEY_BACKSPACE);
    Type(u"y");
    EXPECT_EQ(CtlEditGetLength(e), 65534u);
    std::u16string text = Text(e);
    EXPECT_EQ(text.back(), u'x');
    EXPECT_NE(text.find(u'y'), std::u16string::npos);
}

TEST_F(CtlEditTest, TheCandidateWindowComesWithTheInputMethodsList) {
    const u32 e = Edit(0);
    FrameSetFocus(e);
    // A list (18): horizontal, 3 candidates, labels from 1, the second selected, one page of 3.
    const std::vector<u32> open = {0, 3, 1, 1, 0, 3, 3, 12, 'a', 'b', 'c'};
    Queue(12, open);
    Step();
    const u32 cand = FrameGetChild(e, CTL_EDIT_CHILD_CANDIDATES);
    ASSERT_NE(cand, 0u);
    EXPECT_TRUE(FrameHasHandler(cand, CtlImeCandProc));
    // Entry ids count from 0, so the second candidate is the first entry id plus 1.
    const u32 second = FrameGetChild(cand, CTL_IMECAND_CHILD_ENTRY + 1);
    EXPECT_EQ(CtlTextSelectableGetSelected(second), 1u);
    Array<char16_t> text;
    CtlTextSelectableGetText(second, &text);
    EXPECT_EQ(std::u16string(text.Data()), u"b");
    // Closed (17); the platform's opening record (16) makes it again.
    Queue(11, {});
    Step();
    EXPECT_EQ(FrameGetChild(e, CTL_EDIT_CHILD_CANDIDATES), 0u);
    Queue(10, open);
    Step();
    EXPECT_NE(FrameGetChild(e, CTL_EDIT_CHILD_CANDIDATES), 0u);
}

// Each misuse must end the process and name its failed check in the report. The table pairs that
// place with a function that sets it off; the functions capture nothing and get their frame as the
// argument.
TEST_F(CtlEditDeathTest, MisuseIsAFailedCheck) {
    ExeTestDeathStyle();
    const u32 f = Edit(0);
    // Two characters, so position 3 in the selection cases is one past the last valid one. Either
    // argument is tried.
    CtlEditSetText(f, u"ab");
    const struct {
        const char* where;
        void (*run)(u32 frame);
    } cases[] = {
        {"CtlEdit(1785)",
         [](u32 p) { FrameCreate(p, CTL_EDIT_STYLE_COLLAPSE_SPACE, 0, CtlEditProc, 0, nullptr); }},
        {"CtlEdit(1798)",
         [](u32 p) {
             FrameCreate(p, CTL_EDIT_STYLE_COLLAPSE_SPACE | CTL_EDIT_STYLE_LETTERS | CTL_EDIT_STYLE_NO_SPACE,
                         0, CtlEditProc, 0, nullptr);
         }},
        {"CtlEdit(1806)",
         [](u32 p) {
             FrameCreate(p, CTL_EDIT_STYLE_PASSWORD | CTL_EDIT_STYLE_TEXT_SERVICES, 0, CtlEditProc, 0,
                         nullptr);
         }},
        {"CtlEdit(1511)", [](u32 e) { FrameSendMsg(e, CTL_EDIT_GET_FLAGS, 0, 0); }},
        {"CtlEdit(1519)", [](u32 e) { FrameSendMsg(e, CTL_EDIT_GET_TEXT, 5, 0); }},
        {"CtlEdit(1584)", [](u32 e) { FrameSendMsg(e, CTL_EDIT_SET_MAX_LENGTH, 0, 0); }},
        {"CtlEdit(1633)", [](u32 e) { CtlEditSetSelection(e, 3, 0); }},
        {"CtlEdit(1634)", [](u32 e) { CtlEditSetSelection(e, 0, 3); }},
        {"CtlEdit(1691)",
         [](u32 e) {
             const FrameRect r = {0, 0, 1, 1};
             FrameSendPaint(e, 2, 0, &r, 4, nullptr);
         }},
        {"CtlEdit(3803)", [](u32 e) { CtlEditGetText(e, 5, nullptr); }},
        {"CtlEdit(3847)", [](u32 e) { CtlEditSetText(e, nullptr); }},
    };
    for (const auto& c : cases) {
        // The cases at 17xx and 18xx create a control and need the parent frame; the others act on
        // the existing edit. A new case that creates a control under another number would get the
        // edit as its parent.
        const u32 target = std::string(c.where).find("(17") != std::string::npos ||
                                   std::string(c.where).find("(18") != std::string::npos
                               ? parent
                               : f;
        // The call runs in a child process, so the edit here survives for the next case. The
        // report is then read from this process.
        EXPECT_EXIT(c.run(target), testing::ExitedWithCode(1), "") << c.where;
        EXPECT_NE(ExeTestLastReport().find(c.where), std::string::npos) << c.where;
    }
}

}  // namespace
