// The edit control: caret and selection, typing through a filter chosen by style, a maximum size,
// the clipboard, a hint, password mode with its Caps Lock warning, input-method compositions, and a
// multi-line variant with a scroll bar.
#include <new>
#include <utility>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Math.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/MemOps.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlPaint.h"
#include "Engine/Controls/CtlTextArray.h"
#include "Engine/Gr/GrApi.h"
#include "Os/EvtInput.h"
#include "Os/Ime.h"
#include "Os/OsClipboard.h"

namespace {

// Key ids.
constexpr u32 KEY_CAPS_LOCK = 5;
constexpr u32 KEY_ESCAPE = 9;
constexpr u32 KEY_BACKSPACE = 18;
constexpr u32 KEY_DELETE = 19;
constexpr u32 KEY_ENTER = 20;
constexpr u32 KEY_TAB = 22;
constexpr u32 KEY_END = 23;
constexpr u32 KEY_HOME = 24;
constexpr u32 KEY_PAGE_DOWN = 26;
constexpr u32 KEY_PAGE_UP = 27;
constexpr u32 KEY_DOWN = 28;
constexpr u32 KEY_LEFT = 29;
constexpr u32 KEY_RIGHT = 30;
constexpr u32 KEY_UP = 31;
constexpr u32 KEY_A = 'A';
constexpr u32 KEY_C = 'C';
constexpr u32 KEY_V = 'V';
constexpr u32 KEY_X = 'X';
constexpr u32 KEY_PAD_ENTER = 105;

// The largest text counts 65,534 characters and its terminator.
constexpr u32 DEFAULT_MAXIMUM = 65535;
// The text array grows in steps of this many characters; the next two constants are the growth
// steps of the clause and attribute arrays.
constexpr u32 TEXT_STEP = 128;
constexpr u32 CLAUSE_STEP = 21;
constexpr u32 ATTR_STEP = 64;
// A clause record is three little-endian u32 words: start, end and kind. Composition divides the
// byte count by this, so 30 bytes give two clauses and the odd tail is ignored.
constexpr u32 CLAUSE_BYTES = 12;
constexpr float INSET = 4;
// A wide single-line text scrolls in steps of this many units.
constexpr float SCROLL_STEP = 80;
// The input-method indicator's margin, in line heights, and its least size in pixels.
constexpr float INDICATOR_LINES = 1.2f;
constexpr float INDICATOR_PIXELS = 16;
constexpr u32 LAYOUT_ONE_LINE = FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_MIDDLE;
constexpr u32 LAYER_RUNS = 4;
constexpr u32 LAYER_CARET = 7;
constexpr u32 LAYER_SELECTION = 8;
constexpr u32 LAYER_INDICATOR = 9;
// Children made by the control: shown labels and pop-ups.
constexpr u32 CHILD_STYLE = 288;
constexpr float WARNING_WIDTH = 200;
constexpr float WARNING_GAP = 16;
constexpr float WARNING_FADE = 0.15f;
constexpr u32 FADE_SET_START = 4;
// Device input-method operations.
constexpr u32 IME_OP_CLOSE = 0;
constexpr u32 IME_OP_OPEN = 1;
constexpr u32 IME_OP_CLOSE_CANDIDATES = 2;
constexpr u32 IME_OP_CANCEL = 5;
constexpr u32 IME_OP_COMMIT = 6;
constexpr u32 IME_STATE_OWNED = 5;
// A layout box tall enough for any text.
constexpr float TALL = 1e9f;

constexpr u32 COLOR_BACKGROUND_WRITABLE = 0xFF555555u;
constexpr u32 COLOR_BACKGROUND = 0xFF464646u;
constexpr u32 COLOR_CARET = 0xFFF0F0F0u;
constexpr u32 COLOR_SELECTION = 0x60A096DCu;
constexpr u32 COLOR_ATTR_3 = 0x80FA3232u;
// PaintPart indexes this table with the part number less CTL_EDIT_PART_CLAUSE_BASE. PaintRuns
// skips kinds above 6 to stay within the seven entries, so a new kind needs a change in both
// places.
constexpr u32 COLOR_CLAUSES[7] = {0x80C8C832u, 0xFF64C864u, 0x8064C864u, 0xFF32C8C8u,
                                  0x80FA3232u, 0x4032C8C8u, 0x40C8C832u};

// The frame whose composition the input method is running for.
u32 g_imeOwner = 0;

// A stretch of the composition, start inclusive and end exclusive, in characters of the text.
// Composition clips both ends to the text before storing one.
struct Clause {
    u32 start;
    u32 end;
    u32 kind;
};

bool IsWhite(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}
bool IsLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}
char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// The character to insert for c between `before` and `after` (0 at either end), or 0 when refused.
char16_t Filter(u32 style, char16_t c, char16_t before, char16_t after) {
    const bool multi = style & CTL_EDIT_STYLE_MULTI_LINE;
    // Outside multi-line mode a line feed becomes a space here, so the rule against line feeds
    // below can only act on multi-line controls.
    if ((c < 32 || c == 127) && !(c == u'\n' && multi)) c = u' ';
    // The two case bits set together are a third mode that capitalises words: "hELLO wORLD"
    // becomes "Hello World", since a letter is raised only at the start or after white space.
    const u32 fold = style & (CTL_EDIT_STYLE_LOWER | CTL_EDIT_STYLE_UPPER);
    if (fold == CTL_EDIT_STYLE_LOWER) {
        c = Lower(c);
    } else if (fold == CTL_EDIT_STYLE_UPPER) {
        c = Upper(c);
    } else if (fold) {
        c = before == 0 || IsWhite(before) ? Upper(c) : Lower(c);
    }
    constexpr u32 RULES = CTL_EDIT_STYLE_COLLAPSE_SPACE | CTL_EDIT_STYLE_NO_LINE_FEED |
                          CTL_EDIT_STYLE_NO_SPACE | CTL_EDIT_STYLE_DIGITS | CTL_EDIT_STYLE_LETTERS;
    if (!(style & RULES)) return c;
    if ((style & CTL_EDIT_STYLE_NO_LINE_FEED) && c == u'\n') return 0;
    if ((style & CTL_EDIT_STYLE_NO_SPACE) && IsWhite(c)) return 0;
    if ((style & CTL_EDIT_STYLE_COLLAPSE_SPACE) && IsWhite(c)) {
        // White space is refused at the start and beside other white space, but allowed at the
        // very end, where `after` is 0, so that a next word can be typed. The getters drop that
        // last space.
        if (before == 0 || IsWhite(before) || IsWhite(after)) return 0;
        // The space made here is not refused by the class rule below.
        return u' ';
    }
    if (style & (CTL_EDIT_STYLE_LETTERS | CTL_EDIT_STYLE_DIGITS)) {
        // With both class bits set, either a letter or a digit passes. Only ASCII ones count, so
        // accented letters are refused.
        const bool ok = ((style & CTL_EDIT_STYLE_LETTERS) && IsLetter(c)) ||
                        ((style & CTL_EDIT_STYLE_DIGITS) && IsDigit(c));
        if (!ok) return 0;
    }
    return c;
}

// One laid-out line, as indexes into the text being shown. A line feed or other undisplayed tail
// lies between end and next: "ab", a line feed and "cd" give {0, 2, 3} and {3, 5, 5}.
struct LineInfo {
    u32 start;
    u32 end;   // shown characters end here
    u32 next;  // the next line starts here
};

// The state of one control and the single-line behaviour, which the multi-line variant overrides
// in part. Edits change text, caret and anchor together, then go through Validate to restore the
// limits, Repaint, and Notify to tell the parent.
class EditInst {
public:
    // The array holds its terminator from the start. Len() subtracts one from the count, so an
    // array without a terminator would make it wrap round to a huge length.
    explicit EditInst(u32 frameId, u32 styleWord) : frame(frameId), style(styleWord) { text.Push(0); }
    virtual ~EditInst() {}
    virtual u32 CaretFromPoint(const float point[2]);
    virtual void SetText(const char16_t* value);
    virtual void Paint(const FrameRepaintedMsg* paint);
    virtual void Created() {
        const float zero[2] = {0, 0};
        FrameSetScrollOffset(frame, zero);
    }
    virtual void KeyDown(const FrameKeyMsg* key);
    virtual void MouseDown(const FrameMouseMsg* m);
    virtual void InputEvent(i32) {}
    virtual void ChildNotify(const FrameNotify*) {}

    u32 Len() const { return text.Count() - 1; }
    u32 SelStart() const { return caret < anchor ? caret : anchor; }
    u32 SelEnd() const { return caret < anchor ? anchor : caret; }
    bool Writable() const { return !readOnly; }
    // A composition hides the hint even while its text is still empty, because the input method is
    // then writing into the control.
    bool HintShown() const {
        return Len() == 0 && !composing && CtlTextArrayShown(&hint) && *CtlTextArrayShown(&hint);
    }
    // The text as shown: the hint, asterisks for a password, or the text.
    const char16_t* Shown(u32* count) {
        if (HintShown()) {
            const char16_t* h = CtlTextArrayShown(&hint);
            *count = StrLen(h);
            return h;
        }
        *count = Len();
        if (!(style & CTL_EDIT_STYLE_PASSWORD)) return text.Data();
        // One asterisk stands for one character, so an index into the stars is also an index into
        // the text, and hit testing and caret placement need no special case.
        stars.Clear();
        stars.Reserve(Len() + 1);
        for (u32 i = 0; i < Len(); ++i) stars.Push(u'*');
        stars.Push(0);
        return stars.Data();
    }
    float LineHeight() const { return FrameGetTextHeight(frame); }
    // Measures a prefix as a whole on one line, in a box too large to cut it. Positions within a
    // line come from this, so the drawn caret, the selection and HitTest agree with each other.
    float Width(const char16_t* s, u32 count) const {
        if (!count) return 0;
        float size[2] = {0, 0};
        const FrameRect box = {0, 0, TALL, TALL};
        FrameMeasureText(size, frame, s, static_cast<i32>(count), &box, FRAME_TEXT_SINGLE_LINE, -1, 0,
                         nullptr);
        return size[0];
    }
    // The prefix of `count` characters of s nearest to x.
    u32 HitTest(const char16_t* s, u32 count, float x) const {
        u32 lo = 0, hi = count;
        while (lo < hi) {
            // Rounded up so that lo = mid makes progress; rounded down, a range of two neighbours
            // would repeat for ever.
            const u32 mid = (lo + hi + 1) / 2;
            if (Width(s, mid) <= x) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        // The search found the last prefix that does not pass x. The caret belongs to whichever
        // edge of the next character is closer.
        if (lo < count) {
            const float left = Width(s, lo), right = Width(s, lo + 1);
            if (x - left > right - x) ++lo;
        }
        return lo;
    }

    // Drops the drawn content, after which the control is painted again from its state. Scroll
    // offsets and caret coordinates are worked out in Paint, so state changes do not compute them
    // here.
    void Repaint() { FrameClearContent(frame); }
    // The multi-line block shows the caret at the next paint.
    void Follow() { follow = true; }
    void Notify(u32 code) { FrameNotifyParent(frame, code, 0, 0); }
    bool OwnsIme() const { return g_imeOwner == frame; }

    // Builds the new text in a second array and swaps it in, so the old text stays readable
    // throughout. The range must satisfy start <= end <= Len(). The final copy takes one character
    // more than the tail, which carries the terminator over. Caret and anchor are left for the
    // caller to set.
    void ReplaceRange(u32 start, u32 end, const char16_t* with, u32 count) {
        const u32 len = Len();
        Array<char16_t> next{TEXT_STEP};
        next.Reserve(len - (end - start) + count + 1);
        next.Append(text.Data(), start);
        if (count) next.Append(with, count);
        next.Append(text.Data() + end, len - end + 1);
        text = std::move(next);
    }
    // Leaves caret and anchor together at the start of the removed range, which is where the
    // callers then insert.
    void DeleteSelection() {
        const u32 a = SelStart(), b = SelEnd();
        if (a == b) return;
        ReplaceRange(a, b, nullptr, 0);
        caret = anchor = a;
    }
    // How many characters may still be inserted, counting the selection as free because an
    // insertion replaces it. With a maximum of 11, nine characters and two of them selected, 11 +
    // 2 - 10 gives 3; the maximum includes the terminator.
    u32 Room() const {
        const u32 size = Len() + 1;
        const u32 sel = SelEnd() - SelStart();
        return maximum + sel > size ? maximum + sel - size : 0;
    }
    // Refused characters are removed, caret and anchor move back for each before them.
    void Refilter() {
        const u32 len = Len();
        Array<char16_t> next{TEXT_STEP};
        next.Reserve(len + 1);
        u32 newCaret = caret, newAnchor = anchor;
        for (u32 i = 0; i < len; ++i) {
            const char16_t before = next.Count() ? next[next.Count() - 1] : 0;
            // Reading one past i is valid for the last character too, as the terminator is there
            // and counts as the end of the text.
            const char16_t c = Filter(style, text[i], before, text[i + 1]);
            if (c) {
                next.Push(c);
                continue;
            }
            // Compared with the old positions, not the ones being lowered, since i counts in the
            // old text.
            if (i < caret) --newCaret;
            if (i < anchor) --newAnchor;
        }
        next.Push(0);
        text = std::move(next);
        caret = newCaret;
        anchor = newAnchor;
    }
    // Restores the rules after a change: filter, then maximum, then caret and anchor within the
    // text, and last the report to the text services, which must see the final state. The filter
    // is skipped during a composition, whose text belongs to the input method until it ends.
    void Validate(bool refilter) {
        if (!composing && refilter) Refilter();
        u32 size = Len() + 1;
        // While composing, the selected part does not count toward the maximum.
        if (composing) size -= SelEnd() - SelStart();
        if (size > maximum) {
            // One place is kept for the terminator: with a maximum of 11, ten characters survive.
            // A maximum of 0 would wrap here, which is why the message that sets it asserts on 0.
            const u32 keep = maximum - 1 < Len() ? maximum - 1 : Len();
            text.Truncate(keep);
            text.Push(0);
        }
        if (caret > Len()) caret = Len();
        if (anchor > Len()) anchor = Len();
        Publish();
    }
    // These rules depend on neighbours, so removing one character can change others: taking the
    // space from "One Two" under word capitals must give "Onetwo". The class and space-refusing
    // rules judge a character alone and need no second pass after typing or deleting.
    bool RefilterAfterEdit() const {
        return style & (CTL_EDIT_STYLE_LOWER | CTL_EDIT_STYLE_UPPER | CTL_EDIT_STYLE_COLLAPSE_SPACE);
    }
    // The text, selection and screen rectangle for the platform's text services; a password never
    // leaves the control.
    void Publish() {
        // The input method is shared by all controls, so only the one that owns it and has opened
        // it may report.
        if (!(style & CTL_EDIT_STYLE_TEXT_SERVICES) || !OwnsIme() || !imeAttached) return;
        ImeSetText(text.Data(), Len());
        ImeSetTextSelection(caret, SelStart(), SelEnd());
        // The content rectangle is in interface units with y upward; the platform wants pixels from
        // the window's top-left corner.
        const FrameRect r = FrameGetContentRect(frame);
        const float pixel = FrameGetPixelSize();
        i32 w = 0, h = 0;
        EvtGetWindowSize(&w, &h);
        // The pixel size is in interface units per pixel. With 0.5, a left edge 10 units from the
        // root is at pixel 20.
        const auto px = [pixel](float v) { return pixel > 0 ? MathRound(v / pixel) : MathRound(v); };
        const FrameRect root = FrameGetContentRect(0);
        const float a[2] = {r.left - root.left, r.top - root.bottom},
                    b[2] = {r.right - root.left, r.bottom - root.bottom};
        // Subtracting from the window height turns y downward: in a window 600 pixels high, a top
        // edge at 580 from the bottom becomes 20 from the top.
        ImeSetTextRect(px(a[0]), h - px(a[1]), px(b[0]), h - px(b[1]));
    }

    // Ends the composition and keeps what has been composed. The text array already holds it, so
    // only the state and the clauses are cleared. Calls made before an edit or a new text matter
    // because Validate does not filter while composing is set.
    void CompleteComposition() {
        if (!composing) return;
        if (OwnsIme()) GrDeviceImeControl(nullptr, IME_OP_COMMIT, 0, 0);
        composing = 0;
        compSelected = 0;
        clauses.Clear();
    }
    // Cancels the composition at the input method and detaches from it, closing its windows on the
    // way. The composed characters stay in the text, since nothing here touches that array.
    // Without a previous attach in Focus it does nothing.
    void EndComposition() {
        if (!imeAttached) return;
        if (composing) {
            GrDeviceImeControl(nullptr, IME_OP_CANCEL, 0, 0);
            clauses.Clear();
            composing = 0;
            compSelected = 0;
        }
        FrameDestroy(FrameGetChild(frame, CTL_EDIT_CHILD_CANDIDATES));
        GrDeviceImeControl(nullptr, IME_OP_CLOSE_CANDIDATES, 0, 0);
        FrameDestroy(FrameGetChild(frame, CTL_EDIT_CHILD_READING));
        GrDeviceImeControl(nullptr, IME_OP_CLOSE, 0, 0);
        imeOpen = 0;
        imeAttached = 0;
        // The conversion mode stays in the member, so that gaining focus again can hand the same
        // mode back.
        EvtSetImePair(conversion, 0);
        Repaint();
    }

    void ShowWarning(bool show);
    void Focus(bool gained);
    void Type(char16_t c);
    void Copy();
    void Paste();
    void Composition(const FrameTextInputMsg* m);
    bool CommonKey(const FrameKeyMsg* key);
    void PaintRuns(float offset, float bottom, float top, u32 from, u32 to, const char16_t* shown);
    void PaintSelection(float x0, float x1, float bottom, float top);
    // The outputs are written only when a clause is found; on false they keep what the caller put
    // there.
    bool TargetClause(u32* from, u32* to) const;
    // What is drawn selected: the whole composition, its target clause, or the selection.
    void HighlightRange(u32* from, u32* to) const;

    u32 frame;
    u32 style;
    // The moving end of the selection, from 0 to Len(). The anchor is the fixed end and may lie on
    // either side; equal values mean that nothing is selected.
    u32 caret = 0;
    u32 anchor = 0;
    Array<Clause> clauses{CLAUSE_STEP};
    // Set while the text is an unfinished composition. It turns off filtering, the hint, the caret
    // and selecting by dragging.
    u32 composing = 0;
    // Set between opening the input method on focus and closing it in EndComposition, and only for
    // controls with the text services style.
    u32 imeAttached = 0;
    // Set by a composition record that wants its whole text highlighted instead of a target
    // clause.
    u32 compSelected = 0;
    // Whether the input method is on for this control, as last told by the activation message. It
    // reserves room for the indicator and lets composition records through.
    u32 imeOpen = 0;
    u32 conversion = 0;
    // Left end and bottom of the caret as last painted. LayoutChildren places the input-method
    // windows there.
    float caretX = 0, caretY = 0;
    // The x at which a single-line text begins: the indicator's margin when the text fits, and
    // negative once a long text is scrolled left.
    float scroll = 0;
    // Counted with the terminator, so the text itself may have one character less.
    u32 maximum = DEFAULT_MAXIMUM;
    u32 readOnly = 0;
    Array<char16_t> text{TEXT_STEP};
    CtlTextArray hint;
    // One code per character position, set from outside. Edits do not shift the codes, so the
    // sender has to send them again when the text changes.
    Array<u32> attrs{ATTR_STEP};
    // Where the button last went down. A move reporting this same point is not a drag.
    float press[2] = {0, 0};
    Array<char16_t> stars{TEXT_STEP};
    // A request by a key or a selection change to scroll the caret into view; the multi-line Paint
    // carries it out once and clears it.
    bool follow = false;
};

// The point is in the frame's content coordinates. Subtracting the scroll offset makes it relative
// to the first character, so a point left of the text gives index 0. A shown hint is not text,
// hence the caret stays at 0.
u32 EditInst::CaretFromPoint(const float point[2]) {
    if (HintShown()) return 0;
    const float x = point[0] - scroll;
    if (x <= 0) return 0;
    const FrameRect box = FrameGetContentRect(frame);
    if (x > box.right - box.left) return Len();
    u32 count = 0;
    const char16_t* shown = Shown(&count);
    return HitTest(shown, count, x);
}

// Replaces the whole text and applies the filter to it, so what is kept may be shorter than what
// was given. The parent is not notified, unlike for edits by the user.
void EditInst::SetText(const char16_t* value) {
    CompleteComposition();
    text.Clear();
    const u32 n = StrLen(value);
    text.Reserve(n + 1);
    text.Append(value, n);
    text.Push(0);
    caret = anchor = Len();
    Validate(true);
    caret = anchor = Len();
    Repaint();
}

void EditInst::ShowWarning(bool show) {
    if (!(style & CTL_EDIT_STYLE_PASSWORD)) return;
    u32 child = FrameGetChild(frame, CTL_EDIT_CHILD_WARNING);
    if (!show) {
        // The label is faded out but not destroyed. Fading from its present opacity avoids a jump
        // when the key is toggled before the last fade has finished.
        if (child) FrameFade(child, 0, FrameGetOpacity(child), 0, WARNING_FADE);
        return;
    }
    if (!child) {
        CtlEditWarning w = {nullptr, nullptr};
        FrameSendMsg(frame, CTL_EDIT_GET_WARNING, reinterpret_cast<uptr>(&w), 0);
        // The label's text comes from whoever answers the message; with no answer the pointer is
        // still null and no warning is made.
        if (!w.coded) return;
        child = FrameCreate(frame, CHILD_STYLE, CTL_EDIT_CHILD_WARNING, CtlTextProc,
                            reinterpret_cast<uptr>(w.coded), nullptr);
        if (w.hook) FramePushHandler(child, w.hook, 0);
        FrameInvalidateLayout(frame);
        FrameFade(child, FADE_SET_START, 0, 1, WARNING_FADE);
        return;
    }
    FrameFade(child, 0, FrameGetOpacity(child), 1, WARNING_FADE);
}

// Gaining focus takes the input method over and opens it; losing focus closes it before the parent
// hears of the blur. The owner is set first, because Publish reports only for the owner.
void EditInst::Focus(bool gained) {
    if (gained) {
        g_imeOwner = frame;
        ShowWarning(FrameIsKeyToggled(KEY_CAPS_LOCK));
        // A writable control selects its whole text on focus, so that typing replaces it. The
        // style bit or a read-only state leaves the selection as it was.
        if (Writable() && !(style & CTL_EDIT_STYLE_KEEP_SELECTION)) {
            caret = Len();
            anchor = 0;
        }
        Repaint();
        Notify(CTL_EDIT_NOTIFY_FOCUS);
        if (!FrameIsValid(frame)) return;
        if (style & CTL_EDIT_STYLE_TEXT_SERVICES) {
            GrDeviceImeControl(nullptr, IME_OP_OPEN, 0, 0);
            EvtSetImePair(conversion, IME_STATE_OWNED);
            imeAttached = 1;
            Publish();
        }
        return;
    }
    ShowWarning(false);
    // Read before EndComposition clears it. The composed text stays in the control, so the parent
    // must be told that the text has changed.
    const bool wasComposing = composing;
    EndComposition();
    if (g_imeOwner == frame) g_imeOwner = 0;
    if (wasComposing) {
        Notify(CTL_EDIT_NOTIFY_CHANGED);
        if (!FrameIsValid(frame)) return;
    }
    if (!(style & CTL_EDIT_STYLE_KEEP_SELECTION)) anchor = caret;
    Repaint();
    Notify(CTL_EDIT_NOTIFY_BLUR);
}

// Inserts one character in place of the selection. The filter runs before anything is removed, so
// a refused character leaves the selected text alone.
void EditInst::Type(char16_t c) {
    if (readOnly) return;
    ShowWarning(false);
    if (Room() == 0) return;
    const char16_t before = SelStart() ? text[SelStart() - 1] : 0;
    // The neighbours are those the character will have once the selection is gone: the one before
    // its start and the one after its end.
    const char16_t inserted = Filter(style, c, before, text[SelEnd()]);
    if (!inserted) return;
    CompleteComposition();
    DeleteSelection();
    ReplaceRange(caret, caret, &inserted, 1);
    caret = anchor = caret + 1;
    Validate(RefilterAfterEdit());
    Repaint();
    Notify(CTL_EDIT_NOTIFY_CHANGED);
}

// Copies the selection, or the whole hint while that is what the control shows. An empty selection
// leaves the clipboard untouched, and a password is not copied.
void EditInst::Copy() {
    if (style & CTL_EDIT_STYLE_PASSWORD) return;
    Array<char16_t> copy{TEXT_STEP};
    if (HintShown()) {
        const char16_t* h = CtlTextArrayShown(&hint);
        copy.Append(h, StrLen(h));
    } else {
        if (SelStart() == SelEnd()) return;
        copy.Append(text.Data() + SelStart(), SelEnd() - SelStart());
    }
    copy.Push(0);
    OsClipboardSetText(copy.Data());
}

// The characters go in unfiltered, and Validate then filters the whole text. In a digits-only
// control holding "12", pasting "a3" at 1 gives "1a32" with the caret at 3; the filter makes it
// "132" and moves the caret to 2.
void EditInst::Paste() {
    if (readOnly || (style & CTL_EDIT_STYLE_NO_PASTE)) return;
    CompleteComposition();
    Array<char16_t> pasted{TEXT_STEP};
    const u32 room = Room();
    const u32 count = OsClipboardGetText(room + 1, &pasted) - 1;
    DeleteSelection();
    ReplaceRange(caret, caret, pasted.Data(), count);
    caret = anchor = caret + count;
    Validate(true);
    Repaint();
    Notify(CTL_EDIT_NOTIFY_CHANGED);
}

// The record replaces the entire text of the control, not a part of it, and brings its own caret,
// anchor and clauses. Without an open input method, or when read-only, it is ignored.
void EditInst::Composition(const FrameTextInputMsg* m) {
    if (readOnly || !imeOpen) return;
    // The record's text up to its terminator, within its own size.
    u32 n = 0;
    while (n < m->length && m->text[n]) ++n;
    text.Clear();
    text.Reserve(n + 1);
    for (u32 i = 0; i < n; ++i) text.Push(static_cast<char16_t>(LeRead16(m->text + i)));
    text.Push(0);
    // The positions come from outside and are limited to the text, as later code uses them as
    // indexes unchecked.
    caret = m->head[0] < n ? m->head[0] : n;
    anchor = m->head[1] < n ? m->head[1] : n;
    composing = m->head[2] ? 1 : 0;
    compSelected = m->head[3] ? 1 : 0;
    clauses.Clear();
    const auto* bytes = static_cast<const u8*>(m->clauses);
    const u32 count = bytes ? m->clauseBytes / CLAUSE_BYTES : 0;
    for (u32 i = 0; i < count; ++i) {
        Clause c = {LeRead32(bytes + i * CLAUSE_BYTES), LeRead32(bytes + i * CLAUSE_BYTES + 4),
                    LeRead32(bytes + i * CLAUSE_BYTES + 8)};
        // Clauses past the text are clipped, reversed ones dropped.
        if (c.start > c.end) continue;
        if (c.end > n) c.end = n;
        if (c.start > n) c.start = n;
        clauses.Push(c);
    }
    // A composition is not filtered but must still respect the maximum.
    Validate(false);
    Repaint();
    Notify(CTL_EDIT_NOTIFY_CHANGED);
}

// Skips the rest of the present word and then the white space after it: in "one two" both 0 and 2
// lead to 4. At the last word it gives the end of the text.
bool WordStartAfter(const Array<char16_t>& t, u32 len, u32 i, u32* out) {
    while (i < len && !IsWhite(t[i])) ++i;
    while (i < len && IsWhite(t[i])) ++i;
    *out = i;
    return true;
}
// The mirror of the above: white space first, then the word, so in "one two" 7 leads to 4 and 4
// leads to 0.
u32 WordStartBefore(const Array<char16_t>& t, u32 i) {
    while (i > 0 && IsWhite(t[i - 1])) --i;
    while (i > 0 && !IsWhite(t[i - 1])) --i;
    return i;
}

// Keys of both variants; false when the key is not one of them.
bool EditInst::CommonKey(const FrameKeyMsg* key) {
    const bool ctrl = key->modifiers & FRAME_MOD_CTRL;
    const bool shift = key->modifiers & FRAME_MOD_SHIFT;
    // Shift keeps the anchor where it is and so extends the selection; without it the anchor
    // follows and the selection is gone.
    const auto moveTo = [this, shift](u32 pos) {
        caret = pos;
        if (!shift) anchor = caret;
        Repaint();
    };
    switch (key->action) {
        case KEY_CAPS_LOCK:
            ShowWarning(FrameIsKeyToggled(KEY_CAPS_LOCK));
            return true;
        case KEY_ESCAPE:
            Notify(CTL_EDIT_NOTIFY_ESCAPE);
            return true;
        // With a selection both keys remove just that. Otherwise Backspace takes the character
        // before the caret and Delete the one after it, and at the ends of the text neither finds
        // anything.
        case KEY_BACKSPACE:
        case KEY_DELETE:
            if (readOnly) return true;
            if (SelStart() != SelEnd()) {
                DeleteSelection();
            } else if (key->action == KEY_BACKSPACE && caret > 0) {
                ReplaceRange(caret - 1, caret, nullptr, 0);
                caret = anchor = caret - 1;
            } else if (key->action == KEY_DELETE && caret < Len()) {
                ReplaceRange(caret, caret + 1, nullptr, 0);
                anchor = caret;
            }
            Validate(RefilterAfterEdit());
            Repaint();
            // Said even when nothing was deleted.
            Notify(CTL_EDIT_NOTIFY_CHANGED);
            return true;
        case KEY_ENTER:
        case KEY_PAD_ENTER:
            Notify(CTL_EDIT_NOTIFY_ENTER);
            return true;
        case KEY_TAB:
            Notify(CTL_EDIT_NOTIFY_TAB);
            return true;
        case KEY_END:
            moveTo(Len());
            return true;
        case KEY_HOME:
            moveTo(0);
            return true;
        case KEY_LEFT:
            if (ctrl) {
                moveTo(WordStartBefore(text, caret));
            } else if (SelStart() != SelEnd() && !shift) {
                moveTo(SelStart());
            } else {
                moveTo(caret ? caret - 1 : 0);
            }
            return true;
        case KEY_RIGHT:
            if (ctrl) {
                u32 pos = 0;
                WordStartAfter(text, Len(), caret, &pos);
                moveTo(pos);
            } else if (SelStart() != SelEnd() && !shift) {
                moveTo(SelEnd());
            } else {
                moveTo(caret < Len() ? caret + 1 : Len());
            }
            return true;
        default:
            break;
    }
    // The letter keys act only with Ctrl. Plain letters are reported as unhandled here and reach
    // the text through the character message.
    if (!ctrl) return false;
    switch (key->action) {
        case KEY_A:
            caret = Len();
            anchor = 0;
            Repaint();
            return true;
        case KEY_C:
            Copy();
            return true;
        // Cut is refused as a whole when read-only, so the clipboard is not changed either; Ctrl+C
        // remains for that.
        case KEY_X:
            if (readOnly) return true;
            Copy();
            DeleteSelection();
            Validate(RefilterAfterEdit());
            Repaint();
            Notify(CTL_EDIT_NOTIFY_CHANGED);
            return true;
        case KEY_V:
            Paste();
            return true;
        default:
            return false;
    }
}

// With Alt held no key is handled, which leaves such combinations to others.
void EditInst::KeyDown(const FrameKeyMsg* key) {
    if (key->modifiers & FRAME_MOD_ALT) return;
    CommonKey(key);
}

void EditInst::MouseDown(const FrameMouseMsg* m) {
    if (m->button != 0) return;
    // The first press during a composition only finishes it. The caret is not moved until the next
    // press.
    if (composing) {
        CompleteComposition();
        Repaint();
        return;
    }
    press[0] = m->x;
    press[1] = m->y;
    if (m->flag) {
        // A double press: the word around the caret.
        u32 end = 0;
        WordStartAfter(text, Len(), caret, &end);
        anchor = WordStartBefore(text, caret);
        caret = end;
    } else {
        const float point[2] = {m->x, m->y};
        caret = CaretFromPoint(point);
        if (!(m->modifiers & FRAME_MOD_SHIFT)) anchor = caret;
    }
    Repaint();
    Publish();
}

// Joins the clauses of kinds 1 and 3 into one range from the least start to the greatest end. For
// {0, 2, 2}, {2, 4, 1} and {4, 6, 3} it gives 2 to 6.
bool EditInst::TargetClause(u32* from, u32* to) const {
    bool found = false;
    for (const Clause& c : clauses) {
        if (c.kind != 1 && c.kind != 3) continue;
        if (!found || c.start < *from) *from = c.start;
        if (!found || c.end > *to) *to = c.end;
        found = true;
    }
    return found;
}

void EditInst::HighlightRange(u32* from, u32* to) const {
    *from = SelStart();
    *to = SelEnd();
    if (!composing) return;
    if (compSelected) {
        *from = 0;
        *to = Len();
    } else if (!TargetClause(from, to)) {
        *from = *to = 0;
    }
}

// Cuts the range to the content width and draws nothing when no width remains, so callers may pass
// empty or reversed ranges.
void EditInst::PaintSelection(float x0, float x1, float bottom, float top) {
    const FrameRect box = FrameGetContentRect(frame);
    const float width = box.right - box.left;
    if (x0 < 0) x0 = 0;
    if (x1 > width) x1 = width;
    if (x1 <= x0) return;
    u32 from = 0, to = 0;
    // The highlight of a composition's target clause is drawn on the caret's layer, which is free
    // then because no caret is painted while composing.
    const u32 layer = composing && TargetClause(&from, &to) ? LAYER_CARET : LAYER_SELECTION;
    const FrameRect r = {x0, bottom, x1, top};
    FrameSendPaint(frame, CTL_EDIT_PART_SELECTION, 0, &r, layer, nullptr);
}

// Attribute runs and clause ranges of the characters from..to, drawn at x offset.
void EditInst::PaintRuns(float offset, float bottom, float top, u32 from, u32 to, const char16_t* shown) {
    const u32 count = attrs.Count() < to ? attrs.Count() : to;
    // Neighbouring characters with the same code are drawn as one rectangle. The codes 5, 5, 0, 7
    // give two: one for characters 0 and 1 and one for character 3, as code 0 draws nothing.
    for (u32 i = from; i < count;) {
        const u32 code = attrs[i];
        u32 j = i + 1;
        while (j < count && attrs[j] == code) ++j;
        if (code >= 1) {
            const FrameRect r = {offset + Width(shown + from, i - from), bottom,
                                 offset + Width(shown + from, j - from), top};
            if (r.right > r.left)
                FrameSendPaint(frame, code + CTL_EDIT_PART_ATTR_BASE, 0, &r, LAYER_RUNS, nullptr);
        }
        i = j;
    }
    for (const Clause& c : clauses) {
        // Clauses outside the characters being painted are skipped, as are kinds for which there
        // is no colour.
        if (c.kind > 6 || c.end <= from || c.start >= to) continue;
        const u32 a = c.start > from ? c.start : from, b = c.end < to ? c.end : to;
        const FrameRect r = {offset + Width(shown + from, a - from), bottom,
                             offset + Width(shown + from, b - from), top};
        if (r.right > r.left)
            FrameSendPaint(frame, c.kind + CTL_EDIT_PART_CLAUSE_BASE, 0, &r, LAYER_RUNS, nullptr);
    }
}

// Sends the text as a message to the frame itself rather than drawing it. Word 0 is the pointer
// and word 1 the count, the layout that CTL_EDIT_DRAW_TEXT reads in Control. The count is needed
// because a line in the middle of the text has no terminator of its own.
void DrawTextPart(u32 frame, const char16_t* s, u32 count, const FrameRect& box, u32 flags) {
    uptr words[5] = {};
    words[0] = reinterpret_cast<uptr>(s);
    words[1] = count;
    FrameSendPaintMsg(frame, CTL_EDIT_DRAW_TEXT, flags, 0, &box, words);
}

// The caret is two pixels wide and centred on x. At x = 0 with one unit per pixel, the range -1 to
// 1 becomes 0 to 2, and at the right edge it moves left in the same way.
void PaintCaret(u32 frame, float x, float bottom, float top, float width) {
    const float pixel = FrameGetPixelSize() > 0 ? FrameGetPixelSize() : 1;
    FrameRect r = {x - pixel, bottom, x + pixel, top};
    // Moved by a pixel to stay inside the frame.
    if (r.left < 0) {
        r.left += pixel;
        r.right += pixel;
    }
    if (r.right > width) {
        r.left -= pixel;
        r.right -= pixel;
    }
    FrameSendPaint(frame, CTL_EDIT_PART_CARET, 0, &r, LAYER_CARET, nullptr);
}

void PaintIndicator(u32 frame, float line, float height, bool top) {
    const float pixel = FrameGetPixelSize() > 0 ? FrameGetPixelSize() : 1;
    // The square is as high as a line but not below the least size: with a line of 14 units and
    // one unit per pixel it measures 16. In a control 30 units high it then sits 7 from the
    // bottom, or at 14 when placed at the top.
    const float size = line > INDICATOR_PIXELS * pixel ? line : INDICATOR_PIXELS * pixel;
    const float bottom = top ? height - size : (height - size) / 2;
    const FrameRect r = {0, bottom, size, bottom + size};
    FrameSendPaint(frame, CTL_EDIT_PART_INDICATOR, 0, &r, LAYER_INDICATOR, nullptr);
}

// Moves the offset s in whole steps so that a point comes into view. With width 200 and a point at
// 250, the excess of 50 takes one step and s drops by 80. A point 30 units left of the margin adds
// 80 when rounding up and nothing when rounding down.
float KeepInside(float s, float point, float margin, float width, bool roundUp) {
    if (point > width) {
        const float over = point - width;
        s -= MathCeilToFloat(over / SCROLL_STEP) * SCROLL_STEP;
    } else if (point < margin) {
        const float under = (margin - point) / SCROLL_STEP;
        s += (roundUp ? MathCeilToFloat(under) : MathFloorToFloat(under)) * SCROLL_STEP;
    }
    return s;
}

void EditInst::Paint(const FrameRepaintedMsg* paint) {
    const float width = paint->contentWidth, height = paint->contentHeight;
    const float line = LineHeight();
    // The text keeps clear of the indicator, whose width this margin exceeds by a fifth of a line
    // when a line sets its size.
    const float margin = imeOpen ? INDICATOR_LINES * line : 0;
    u32 count = 0;
    const char16_t* shown = Shown(&count);
    const bool hint = HintShown();
    const float textWidth = Width(shown, count);
    const u32 selEnd = hint ? 0 : anchor, at = hint ? 0 : caret;
    if (textWidth > width - margin) {
        float s = scroll;
        // The anchor is tried first and the caret second, so when both cannot be visible the caret
        // wins.
        s = KeepInside(s, s + Width(shown, selEnd), margin, width, false);
        s = KeepInside(s, s + Width(shown, at), margin, width, true);
        // A whole step can go too far. These limits stop the text's end from leaving a gap at the
        // right edge and its start from passing the margin.
        if (s < width - textWidth) s = width - textWidth;
        if (s > margin) s = margin;
        scroll = s;
    } else {
        scroll = margin;
    }
    const FrameRect box = {scroll, 0, width, height};
    if (count) DrawTextPart(frame, shown, count, box, LAYOUT_ONE_LINE);
    if (!FrameIsValid(frame)) return;
    u32 from, to;
    HighlightRange(&from, &to);
    if (!hint && from != to)
        PaintSelection(scroll + Width(shown, from), scroll + Width(shown, to), 0, height);
    caretX = scroll + Width(shown, at);
    caretY = 0;
    // The caret shows only when there is no selection to show instead and the control can be typed
    // into.
    if (!hint && SelStart() == SelEnd() && Writable() && !composing)
        PaintCaret(frame, caretX, 0, height, width);
    if (imeOpen) PaintIndicator(frame, line, height, false);
    if (!hint) PaintRuns(scroll, 0, height, 0, count, shown);
}

// ---- Multi-line ------------------------------------------------------------------------------------

class MultiEdit final : public EditInst {
public:
    using EditInst::EditInst;
    u32 CaretFromPoint(const float point[2]) override;
    void SetText(const char16_t* value) override {
        EditInst::SetText(value);
        // A new multi-line text is shown from its top, unlike a single-line one, where the caret
        // stays at the end. A scroll request meant for the old text is dropped.
        caret = anchor = 0;
        firstChar = 0;
        requested = -1;
    }
    void Paint(const FrameRepaintedMsg* paint) override;
    void Created() override;
    void KeyDown(const FrameKeyMsg* key) override;
    // One line per wheel message whatever its amount: a negative value goes down, and others go
    // up.
    void InputEvent(i32 value) override { ScrollTo(First() + (value < 0 ? 1 : -1)); }
    void ChildNotify(const FrameNotify* n) override;

    // Rebuilds lines from the present text and size. Callers run it before using line numbers,
    // because an edit or a new width makes the old ones wrong. Afterwards there is at least one
    // line, so LineOf(...) is a valid index.
    void Layout();
    // The last line whose start is not past the index. It is a binary search and needs the starts
    // in rising order, which Layout sees to. An index exactly at a break belongs to the later
    // line.
    u32 LineOf(u32 index) const {
        if (lines.IsEmpty()) return 0;
        u32 lo = 0, hi = lines.Count() - 1;
        while (lo < hi) {
            const u32 mid = (lo + hi + 1) / 2;
            if (lines[mid].start <= index) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        return lo;
    }
    u32 First() const { return LineOf(firstChar); }
    // The number of whole lines that fit: a box of 50 with lines of 12 gives 4. The least is 1,
    // which keeps page moves and the scroll range meaningful in a very low control.
    u32 Fit() const {
        const float line = LineHeight();
        const u32 fit =
            line > 0 ? static_cast<u32>(box.top - box.bottom >= line ? (box.top - box.bottom) / line : 1) : 1;
        return fit ? fit : 1;
    }
    void ScrollTo(i64 first) {
        requested = static_cast<i32>(first < 0 ? 0 : first > INT32_MAX ? INT32_MAX : first);
        Repaint();
    }
    u32 NearestIn(const LineInfo& l, float x) const {
        return l.start + HitTest(text.Data() + l.start, l.end - l.start, x);
    }

    Array<LineInfo> lines{CTL_TEXT_STEP};
    // The place is kept as a character, not a line number, so that when a new width breaks the
    // lines differently the same text stays at the top.
    u32 firstChar = 0;
    // The line asked for by ScrollTo, or -1 when there is no request and the view stays where it
    // is.
    i32 requested = -1;
    // The x that Up, Down and the page keys aim at. They do not change it, so passing through a
    // short line does not lose the column.
    float wantedX = 0;
    FrameRect box = {0, 0, 0, 0};
};

void MultiEdit::Layout() {
    const FrameRect content = FrameGetContentRect(frame);
    const float width = content.right - content.left, height = content.top - content.bottom;
    const float line = LineHeight();
    const float margin = imeOpen ? INDICATOR_LINES * line : 0;
    float right = width;
    const u32 bar = FrameGetChild(frame, CTL_EDIT_CHILD_SCROLL);
    // A visible bar takes its own width and a quarter line of gap from the text: with a width of
    // 300, a bar of 16 and a line of 12, the text ends at 281.
    if (bar && FrameIsShown(bar))
        right -= FrameGetFrameRect(bar).right - FrameGetFrameRect(bar).left + line / 4;
    box = {margin < width ? margin : width, 0, right, height};
    lines.Clear();
    u32 count = 0;
    const char16_t* shown = Shown(&count);
    Array<FrameTextLine> laid{CTL_TEXT_STEP};
    if (count) {
        FrameTextOutput output = {FRAME_TEXT_OUT_LINES, nullptr, nullptr, &laid, nullptr};
        // The width is kept at one unit or more, so that a very narrow control still gives the
        // layout some room.
        const FrameRect area = {box.left, -TALL, box.right > box.left ? box.right : box.left + 1, 0};
        float size[2];
        FrameMeasureText(size, frame, shown, static_cast<i32>(count), &area, 0, -1, 0, &output);
    }
    u32 at = 0;
    for (const FrameTextLine& l : laid) {
        const u32 start = static_cast<u32>(l.start - shown);
        // Lines that start before the end of the previous one or past the text are dropped, which
        // keeps the starts in rising order for LineOf.
        if (start < at || start > count) continue;
        const u32 end = start + l.visible <= count ? start + l.visible : count;
        const u32 next = start + l.consumed <= count ? start + l.consumed : count;
        lines.Push({start, end, next});
        at = next;
    }
    // A last line break, or no text, still has a line to put the caret on.
    if (lines.IsEmpty() || at < count || shown[count - 1] == u'\n') lines.Push({at, count, count});
}

// Rows count down from the top of the box: with the top at 100, lines of 10 and y at 75, the point
// is in row 2 below the first shown line. Points above the box use the first shown line, and
// points past the last line use that one.
u32 MultiEdit::CaretFromPoint(const float point[2]) {
    Layout();
    const float line = LineHeight();
    const i64 row = line > 0 ? static_cast<i64>(MathFloorToFloat((box.top - point[1]) / line)) : 0;
    i64 index = static_cast<i64>(First()) + (row < 0 ? 0 : row);
    if (index >= lines.Count()) index = lines.Count() - 1;
    return NearestIn(lines[static_cast<u32>(index)], point[0] - box.left);
}

void MultiEdit::Created() {
    // The default procedures are filled in first, and the message lets others replace them; only
    // the scroll bar's is used here, while the input-method ones are asked for again when needed.
    CtlEditProcs procs = {CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrameSendMsg(frame, CTL_EDIT_GET_PROCS, reinterpret_cast<uptr>(&procs), 0);
    const u32 barStyle = style & CTL_EDIT_STYLE_BAR_DISABLED ? u32{FRAME_STYLE_DISABLED} : 0u;
    FrameCreate(frame, barStyle, CTL_EDIT_CHILD_SCROLL, procs.scroll ? procs.scroll : CtlScrollProc, 0,
                nullptr);
    FrameSetMouseFlags(frame, FRAME_MOUSE_WHEEL, 0);
}

// The bar reports what the user did and does not move the text itself. Paint sends the resulting
// position back to it.
void MultiEdit::ChildNotify(const FrameNotify* n) {
    if (n->childId != CTL_EDIT_CHILD_SCROLL) return;
    const i64 first = First(), fit = Fit();
    switch (n->code) {
        case CTL_SCROLL_NOTIFY_LINE_INC:
            ScrollTo(first + 1);
            break;
        case CTL_SCROLL_NOTIFY_LINE_DEC:
            ScrollTo(first - 1);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_INC:
            ScrollTo(first + fit);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_DEC:
            ScrollTo(first - fit);
            break;
        case CTL_SCROLL_NOTIFY_POSITION: {
            const i32 wanted = static_cast<i32>(static_cast<u32>(n->arg));
            if (wanted < 0) EdErrorAssert("", "CtlEdit", 3609);
            ScrollTo(wanted);
            break;
        }
        default:
            break;
    }
}

void MultiEdit::KeyDown(const FrameKeyMsg* key) {
    if (key->modifiers & FRAME_MOD_ALT) return;
    const bool ctrl = key->modifiers & FRAME_MOD_CTRL;
    const bool shift = key->modifiers & FRAME_MOD_SHIFT;
    const auto moveTo = [this, shift](u32 pos) {
        caret = pos;
        if (!shift) anchor = caret;
        Follow();
        Repaint();
    };
    switch (key->action) {
        // The line feed goes through Type and so through the filter, which may refuse it. The
        // parent hears of Enter in either case.
        case KEY_ENTER:
        case KEY_PAD_ENTER:
            Type(u'\n');
            if (!FrameIsValid(frame)) return;
            Follow();
            Notify(CTL_EDIT_NOTIFY_ENTER);
            return;
        case KEY_HOME:
        case KEY_END:
            // With Ctrl, Home and End go on to CommonKey and mean the whole text; alone they mean
            // the present line.
            if (ctrl) break;
            Layout();
            {
                const LineInfo& l = lines[LineOf(caret)];
                // Up and Down after End aim at this line's right end, and after Home at the left
                // edge.
                wantedX = key->action == KEY_END ? Width(text.Data() + l.start, l.end - l.start) : 0;
                moveTo(key->action == KEY_END ? l.end : l.start);
            }
            return;
        case KEY_PAGE_DOWN:
        case KEY_PAGE_UP: {
            Layout();
            const bool down = key->action == KEY_PAGE_DOWN;
            if (down ? caret == Len() : caret == 0) return;
            const i64 fit = Fit();
            const i64 row = static_cast<i64>(LineOf(caret)) + (down ? fit : -fit);
            const u32 target = static_cast<u32>(row < 0 ? 0 : row >= lines.Count() ? lines.Count() - 1 : row);
            const i64 first = static_cast<i64>(First()) + (down ? fit : -fit);
            // A page past either end puts the caret at the very start or end of the text instead
            // of in the first or last line at the wanted column.
            moveTo(row < 0 ? 0 : row >= lines.Count() ? Len() : NearestIn(lines[target], wantedX));
            // The view moves by the same page as the caret. moveTo has asked to follow as well, so
            // Paint corrects this position if the caret would be outside.
            ScrollTo(first);
            return;
        }
        case KEY_DOWN:
        case KEY_UP: {
            Layout();
            const u32 row = LineOf(caret);
            const bool down = key->action == KEY_DOWN;
            if (down && row + 1 >= lines.Count()) {
                // The last line: to its end, or nothing when already there.
                if (caret != Len()) moveTo(Len());
                return;
            }
            if (!down && row == 0) {
                if (caret != 0) moveTo(0);
                return;
            }
            moveTo(NearestIn(lines[down ? row + 1 : row - 1], wantedX));
            return;
        }
        default:
            break;
    }
    const u32 before = caret;
    CommonKey(key);
    if (!FrameIsValid(frame)) return;
    // Sideways moves and edits set a new column for later vertical moves. Left and Right do so
    // even when the caret is already at an end and cannot move.
    if (key->action == KEY_LEFT || key->action == KEY_RIGHT || caret != before) {
        Layout();
        const LineInfo& l = lines[LineOf(caret)];
        wantedX = Width(text.Data() + l.start, caret - l.start);
    }
    Follow();
}

void MultiEdit::Paint(const FrameRepaintedMsg* paint) {
    Layout();
    const float line = LineHeight();
    const u32 fit = Fit();
    const u32 count = lines.Count();
    const u32 bar = FrameGetChild(frame, CTL_EDIT_CHILD_SCROLL);
    u32 first = 0;
    // When the lines fit, first stays 0 and any request is ignored. With 12 lines and room for 5,
    // the last possible first line is 7.
    if (count > fit) {
        const u32 last = count - fit;
        first = requested >= 0 ? (static_cast<u32>(requested) > last ? last : static_cast<u32>(requested))
                               : First();
        if (first > last) first = last;
    }
    if (follow && count > fit) {
        const u32 row = LineOf(caret);
        if (row < first) first = row;
        if (row >= first + fit) first = row - fit + 1;
    }
    follow = false;
    requested = -1;
    firstChar = lines[first].start;
    if (bar) {
        // With 12 lines and room for 5 the bar runs from 0 to 7 with a page of 1. When 3 lines
        // fit, it runs from 0 to 2 with a page of 3 that covers the whole range.
        const i32 range[2] = {0, count > fit ? static_cast<i32>(count - fit) : static_cast<i32>(count) - 1};
        FrameSendMsg(bar, CTL_SCROLL_SET_RANGE, reinterpret_cast<uptr>(range), 0);
        FrameSendMsg(bar, CTL_SCROLL_SET_PAGE, count > fit ? 1 : count, 0);
        FrameSendMsg(bar, CTL_SCROLL_SET_POS, first, 0);
    }
    u32 n = 0;
    const char16_t* shown = Shown(&n);
    const bool hint = HintShown();
    u32 from, to;
    HighlightRange(&from, &to);
    const u32 end = first + fit < count ? first + fit : count;
    for (u32 i = first; i < end; ++i) {
        const LineInfo& l = lines[i];
        const float top = box.top - static_cast<float>(i - first) * line, bottom = top - line;
        const FrameRect r = {box.left, bottom, box.right, top};
        if (l.end > l.start) DrawTextPart(frame, shown + l.start, l.end - l.start, r, FRAME_TEXT_SINGLE_LINE);
        if (!FrameIsValid(frame)) return;
        if (hint) continue;
        // The test uses next, so a selection of just the line feed also gets here; its drawn range
        // is then empty and PaintSelection leaves it out.
        if (from < l.next && to > l.start && from != to) {
            const u32 a = from > l.start ? from : l.start, b = to < l.end ? to : l.end;
            PaintSelection(box.left + Width(shown + l.start, a - l.start),
                           box.left + Width(shown + l.start, b - l.start), bottom, top);
        }
        // A caret at the start of the next line is left to that line. The last line has no
        // successor and also takes a caret at the very end of the text.
        const bool caretHere = caret >= l.start && (caret < l.next || (i + 1 == count));
        if (caretHere) {
            caretX = box.left + Width(shown + l.start, caret - l.start);
            caretY = bottom;
            if (SelStart() == SelEnd() && Writable() && !composing)
                PaintCaret(frame, caretX, bottom, top, paint->contentWidth);
        }
    }
    if (imeOpen) PaintIndicator(frame, line, paint->contentHeight, true);
}

// ---- Procedure --------------------------------------------------------------------------------------

EditInst* InstOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<EditInst*>(*msg->instance) : nullptr;
}

// Collapsing spaces needs a character class and excludes the rule that refuses spaces, and a
// password may not be combined with the text services, to which Publish would hand its characters.
void CheckStyle(u32 style) {
    if ((style & CTL_EDIT_STYLE_COLLAPSE_SPACE) &&
        !(style & (CTL_EDIT_STYLE_LETTERS | CTL_EDIT_STYLE_DIGITS)))
        EdErrorAssert("", "CtlEdit", 1785);
    if ((style & CTL_EDIT_STYLE_COLLAPSE_SPACE) && (style & CTL_EDIT_STYLE_NO_SPACE))
        EdErrorAssert("", "CtlEdit", 1798);
    if ((style & CTL_EDIT_STYLE_PASSWORD) && (style & CTL_EDIT_STYLE_TEXT_SERVICES))
        EdErrorAssert("", "CtlEdit", 1806);
}

// The instance may be null here; the background is then drawn in its unfocused colour. Parts
// without a colour in this table, the indicator among them, draw nothing.
bool PaintPart(const FrameMsg* msg, EditInst* e, const FramePaint* part) {
    u32 color = 0;
    switch (part->word0) {
        case CTL_EDIT_PART_BACKGROUND:
            color = e && FrameHasFocus(msg->frameId) && e->Writable() ? COLOR_BACKGROUND_WRITABLE
                                                                      : COLOR_BACKGROUND;
            break;
        case CTL_EDIT_PART_CARET:
            color = COLOR_CARET;
            break;
        case 2:
            EdErrorAssert("", "CtlEdit", 1691);
            break;
        case 3:
            color = COLOR_ATTR_3;
            break;
        case CTL_EDIT_PART_SELECTION:
            color = COLOR_SELECTION;
            break;
        default:
            if (part->word0 >= CTL_EDIT_PART_CLAUSE_BASE && part->word0 < CTL_EDIT_PART_INDICATOR)
                color = COLOR_CLAUSES[part->word0 - CTL_EDIT_PART_CLAUSE_BASE];
            break;
    }
    if (color) CtlPaintFlat(msg->frameId, &part->rect, color, part->layer, part->modelOut);
    return true;
}

void Control(const FrameMsg* msg, EditInst* e, uptr value, uptr out) {
    switch (msg->code) {
        case CTL_EDIT_GET_FLAGS:
            if (!out) EdErrorAssert("", "CtlEdit", 1511);
            *reinterpret_cast<u32*>(out) = e->readOnly;
            break;
        case CTL_EDIT_GET_TEXT: {
            auto* buffer = reinterpret_cast<char16_t*>(out);
            if (!buffer) EdErrorAssert("", "CtlEdit", 1519);
            const u32 length = static_cast<u32>(value);
            if (!length) break;
            u32 n = e->Len() < length - 1 ? e->Len() : length - 1;
            // The last space is dropped only when the whole text fitted. In a shorter copy the
            // space is inside the text and belongs to it. The length below leaves it out likewise,
            // so both agree.
            if ((e->style & CTL_EDIT_STYLE_COLLAPSE_SPACE) && n && n == e->Len() && IsWhite(e->text[n - 1]))
                --n;
            MemCopy(buffer, e->text.Data(), n * sizeof(char16_t));
            buffer[n] = 0;
            break;
        }
        case CTL_EDIT_GET_LENGTH: {
            ASSERT(out);
            u32 n = e->Len();
            if ((e->style & CTL_EDIT_STYLE_COLLAPSE_SPACE) && n && IsWhite(e->text[n - 1])) --n;
            *reinterpret_cast<u32*>(out) = n;
            break;
        }
        case CTL_EDIT_SET_CHAR_ATTRS: {
            const auto* a = reinterpret_cast<const CtlEditCharAttrs*>(value);
            ASSERT(a);
            const u32 count = a->codes ? a->count : 0;
            // Sending the same codes again costs no repaint, so a sender may repeat them freely. A
            // null pointer counts as no codes and clears them.
            if (count == e->attrs.Count() &&
                (!count || MemCompare(a->codes, e->attrs.Data(), count * 4) == 0))
                break;
            e->attrs.Clear();
            if (count) e->attrs.Append(a->codes, count);
            e->Repaint();
            break;
        }
        case CTL_EDIT_SET_MAX_LENGTH:
            if (!value) EdErrorAssert("", "CtlEdit", 1584);
            e->maximum = static_cast<u32>(value);
            e->Validate(false);
            e->Repaint();
            break;
        case CTL_EDIT_SET_READ_ONLY:
            e->readOnly = value ? 1 : 0;
            // A composition cannot go on in a control that no longer takes input, and Composition
            // would ignore its further records.
            e->CompleteComposition();
            e->Repaint();
            break;
        case CTL_EDIT_SET_HINT: {
            const auto* coded = reinterpret_cast<const char16_t*>(value);
            if (coded && *coded) {
                FrameSubscribe(msg->frameId, FRAME_MSG_FONT_SET_CHANGED);
                // The source is stored before the text is requested, since the ready message is
                // dropped when no source is set. The hint appears once its text has arrived.
                CtlTextArraySet(&e->hint, coded, CTL_MARK_WAITING);
                FrameRequestText(msg->frameId, coded, 0);
            } else {
                CtlTextArraySet(&e->hint, nullptr, CTL_MARK_WAITING);
                e->Repaint();
            }
            break;
        }
        case CTL_EDIT_SET_SELECTION: {
            const auto* sel = reinterpret_cast<const u32*>(value);
            ASSERT(sel);
            // A position equal to the length is valid and means the end of the text.
            if (sel[0] > e->Len()) EdErrorAssert("", "CtlEdit", 1633);
            if (sel[1] > e->Len()) EdErrorAssert("", "CtlEdit", 1634);
            e->caret = sel[0];
            e->anchor = sel[1];
            e->Follow();
            e->Repaint();
            e->Publish();
            break;
        }
        case CTL_EDIT_SET_TEXT:
            e->SetText(reinterpret_cast<const char16_t*>(value));
            break;
        case CTL_EDIT_DRAW_TEXT: {
            const auto* p = reinterpret_cast<const FramePaintMsg*>(value);
            FrameTextRec rec = {};
            rec.text = reinterpret_cast<const char16_t*>(p->words[0]);
            rec.count = static_cast<i32>(p->words[1]);
            rec.rect = p->rect;
            rec.layoutFlags = p->word0;
            FrameAddTextRec(msg->frameId, &rec);
            break;
        }
        default:  // the warning and the procedures are the skins' to answer
            break;
    }
}

void LayoutChildren(const FrameMsg* msg, const EditInst* e) {
    const FrameRect content = FrameGetContentRect(msg->frameId);
    const float width = content.right - content.left, height = content.top - content.bottom;
    if (const u32 warning = FrameGetChild(msg->frameId, CTL_EDIT_CHILD_WARNING)) {
        float size[2] = {0, 0};
        const float offered[2] = {WARNING_WIDTH, height};
        FrameCalcSize(size, warning, offered);
        // The label sits in the top right corner: in a width of 300, a label 100 wide starts at
        // 184.
        const float pos[2] = {width - WARNING_GAP - size[0], height - size[1]};
        FrameSetRect(warning, pos, size);
    }
    if (const u32 bar = FrameGetChild(msg->frameId, CTL_EDIT_CHILD_SCROLL)) {
        float size[2] = {0, 0};
        const float offered[2] = {width, height};
        FrameCalcSize(size, bar, offered);
        const float pos[2] = {width - size[0], 0};
        const float barSize[2] = {size[0], height};
        FrameSetRect(bar, pos, barSize);
    }
    for (u32 id : {CTL_EDIT_CHILD_CANDIDATES, CTL_EDIT_CHILD_READING}) {
        const u32 child = FrameGetChild(msg->frameId, id);
        if (!child) continue;
        // These are the coordinates of the last Paint, so the windows stand where the caret was
        // drawn then.
        const float pos[2] = {e->caretX, e->caretY};
        FrameSetPos(child, pos);
    }
}

// Input-method windows: children made on demand with the procedures the skin names.
u32 ImeChild(EditInst* e, u32 id) {
    if (const u32 child = FrameGetChild(e->frame, id)) return child;
    CtlEditProcs procs = {CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrameSendMsg(e->frame, CTL_EDIT_GET_PROCS, reinterpret_cast<uptr>(&procs), 0);
    const FrameProc proc = id == CTL_EDIT_CHILD_CANDIDATES ? procs.candidates : procs.reading;
    if (!proc) return 0;
    const u32 child = FrameCreate(e->frame, CHILD_STYLE, id, proc, 0, nullptr);
    FrameInvalidateLayout(e->frame);
    return child;
}

void Create(const FrameMsg* msg) {
    if (*msg->instance) EdErrorAssert("", "CtlEdit", 3690);
    EditInst* e = nullptr;
    if (msg->style & CTL_EDIT_STYLE_MULTI_LINE) {
        // Placement new on memory from MEM_ALLOC, so Destroy has to call the destructor itself and
        // then MemFree; a plain delete would not match.
        e = ::new (MEM_ALLOC(sizeof(MultiEdit), 0)) MultiEdit(msg->frameId, msg->style);
    } else {
        e = ::new (MEM_ALLOC(sizeof(EditInst), 0)) EditInst(msg->frameId, msg->style);
    }
    *msg->instance = reinterpret_cast<uptr>(e);
}

void Destroy(const FrameMsg* msg) {
    EditInst* e = InstOf(msg);
    if (!e) EdErrorAssert("", "CtlEdit", 3702);
    if (g_imeOwner == msg->frameId) g_imeOwner = 0;
    // The destructor is virtual, so the arrays of the multi-line variant are released as well
    // before the memory goes.
    e->~EditInst();
    MemFree(e);
    *msg->instance = 0;
}

}  // namespace

u32 CtlEditProc(const FrameMsg* msg, uptr value, uptr out) {
    EditInst* e = InstOf(msg);
    // Copied out first, because a handler may lead the parent to destroy the frame and with it the
    // instance. The checks below use this copy and leave before the instance or the default
    // procedure is touched again.
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_PAINT:
            PaintPart(msg, e, reinterpret_cast<const FramePaint*>(value));
            return 0;
        case FRAME_MSG_CHAR:
            if (e) e->Type(static_cast<char16_t>(LeRead32(reinterpret_cast<const void*>(value))));
            if (!FrameIsValid(frame)) return 0;
            break;
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            CheckStyle(*q->style);
            *q->style |= CTL_STYLE_FOCUSABLE;
            q->base = CtlDefProc;
            break;
        }
        case FRAME_MSG_REPAINTED:
            if (e) e->Paint(reinterpret_cast<const FrameRepaintedMsg*>(value));
            if (!FrameIsValid(frame)) return 0;
            break;
        case FRAME_MSG_CREATE:
            Create(msg);
            break;
        case FRAME_MSG_CREATED:
            if (e) e->Created();
            break;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            break;
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = {INSET, INSET, INSET, INSET};
            return 0;
        // The platform opens the list with one of these and updates it with the other: either makes
        // the window when it is missing.
        case FRAME_MSG_IME_OPEN:
        case FRAME_MSG_IME_CHANGE:
            if (!e) break;
            if (const u32 child = ImeChild(e, CTL_EDIT_CHILD_CANDIDATES)) {
                const auto* m = reinterpret_cast<const FrameImeMsg*>(value);
                const CtlImeCandInfo info = {
                    m->head[0], m->head[1], m->head[2], static_cast<i32>(m->head[3]),         m->head[4],
                    m->head[5], m->head[6], m->head[7], static_cast<const char16_t*>(m->data)};
                FrameSendMsg(child, CTL_IMECAND_SET, reinterpret_cast<uptr>(&info), 0);
            }
            break;
        case FRAME_MSG_IME_CLOSE:
            FrameDestroy(FrameGetChild(frame, CTL_EDIT_CHILD_CANDIDATES));
            break;
        case FRAME_MSG_ACTIVATION: {
            if (!e) break;
            const auto* status = reinterpret_cast<const u32*>(value);
            // Reduced to 0 or 1 so that the comparison with the stored value works for any nonzero
            // input.
            const u32 open = status[1] ? 1 : 0;
            if (status[0] == e->conversion && open == e->imeOpen) break;
            e->conversion = status[0];
            e->imeOpen = open;
            e->Repaint();
            break;
        }
        case FRAME_MSG_COMPOSITION_END:
            FrameDestroy(FrameGetChild(frame, CTL_EDIT_CHILD_READING));
            break;
        case FRAME_MSG_COMPOSITION:
            if (!e) break;
            if (const u32 child = ImeChild(e, CTL_EDIT_CHILD_READING)) {
                const auto* m = reinterpret_cast<const FrameCompositionMsg*>(value);
                const CtlImeReadingInfo info = {m->head[0], m->head[1], static_cast<i32>(m->head[2]),
                                                m->head[3], m->text};
                FrameSendMsg(child, CTL_IMEREADING_SET, reinterpret_cast<uptr>(&info), 0);
            }
            break;
        case FRAME_MSG_INPUT_RECORD: {
            if (!e) break;
            const auto* p = reinterpret_cast<const u8*>(value);
            const u32 first = LeRead32(p), second = LeRead32(p + 4), third = LeRead32(p + 8);
            // The record holds the caret and the two ends of the selection; the anchor is the end
            // that is not the caret. (5, 2, 5) gives caret 5 and anchor 2, and (2, 2, 5) gives
            // caret 2 and anchor 5.
            const u32 anchor = first == third ? second : third;
            e->caret = first < e->Len() ? first : e->Len();
            e->anchor = anchor < e->Len() ? anchor : e->Len();
            e->Repaint();
            e->Publish();
            break;
        }
        case FRAME_MSG_TEXT_INPUT:
            if (e) e->Composition(reinterpret_cast<const FrameTextInputMsg*>(value));
            if (!FrameIsValid(frame)) return 0;
            break;
        case FRAME_MSG_KEY_DOWN:
            if (e) e->KeyDown(reinterpret_cast<const FrameKeyMsg*>(value));
            if (!FrameIsValid(frame)) return 0;
            // Moves of the caret count as changes for the text services.
            if (e) e->Publish();
            break;
        case FRAME_MSG_FOCUS:
            if (e) e->Focus(value != 0);
            if (!FrameIsValid(frame)) return 0;
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (e) e->MouseDown(reinterpret_cast<const FrameMouseMsg*>(value));
            break;
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (!e || !(m->captured & 1) || e->composing) break;
            // After a double press the caret stands at the word's end, not under the pointer. A
            // move reported at the same point would pull it back and spoil the selected word.
            if (m->x == e->press[0] && m->y == e->press[1]) break;
            const float point[2] = {m->x, m->y};
            e->caret = e->CaretFromPoint(point);
            e->Repaint();
            e->Publish();
            break;
        }
        case FRAME_MSG_WHEEL:
            // For a wheel message the button field carries the signed wheel amount.
            if (e) e->InputEvent(static_cast<i32>(reinterpret_cast<const FrameMouseMsg*>(value)->button));
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (e) e->ChildNotify(reinterpret_cast<const FrameNotify*>(value));
            break;
        case FRAME_MSG_LAYOUT:
            if (e) LayoutChildren(msg, e);
            break;
        case FRAME_MSG_MEASURE: {
            // The default runs first and its return value is kept, but the size it may have
            // written is replaced below. An empty control still asks for a square of one line
            // height.
            const u32 result = FrameDefaultProc(msg, value, out);
            if (!e) return result;
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            u32 count = 0;
            const char16_t* shown = e->Shown(&count);
            const float line = e->LineHeight();
            m->result[0] = m->result[1] = line;
            if (count) {
                const FrameRect offered = {0, 0, m->width, m->height};
                FrameMeasureText(m->result, frame, shown, static_cast<i32>(count), &offered,
                                 FRAME_TEXT_SINGLE_LINE, -1, 0, nullptr);
            }
            return result;
        }
        case FRAME_MSG_TEXT_STYLE:
            FrameClearContent(frame);
            break;
        case FRAME_MSG_TEXT_READY: {
            const auto* decoded = reinterpret_cast<const FrameTextDecoded*>(value);
            // Cookie 0 is the one the hint was requested with. The source is checked because the
            // hint may have been cleared while its text was on the way.
            if (!e || decoded->cookie != 0 || !CtlTextArrayHasSource(&e->hint)) break;
            CtlTextArrayPlaceDecoded(&e->hint, decoded->text);
            // With text in the control the hint is not visible, so its arrival changes nothing on
            // screen.
            if (e->Len() == 0) e->Repaint();
            break;
        }
        case FRAME_MSG_FONT_SET_CHANGED:
            if (e && CtlTextArrayHasSource(&e->hint)) CtlTextArrayRequestAgain(frame, &e->hint, 0);
            break;
        default:
            // The control's own messages form one range of codes, so a new one must lie between
            // these two to reach Control.
            if (msg->code >= CTL_EDIT_GET_FLAGS && msg->code <= CTL_EDIT_GET_PROCS) {
                ASSERT(e);
                Control(msg, e, value, out);
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// The length is the buffer's size in characters with room for the terminator; a longer text is cut
// to length - 1. A length of 0 writes nothing, not even a terminator.
void CtlEditGetText(u32 frame, u32 length, char16_t* buffer) {
    if (!buffer) EdErrorAssert("", "CtlEdit", 3803);
    FrameSendMsg(frame, CTL_EDIT_GET_TEXT, length, reinterpret_cast<uptr>(buffer));
}

// The count leaves out the terminator, so a buffer for CtlEditGetText needs one more. It is 0 when
// the message is not answered.
u32 CtlEditGetLength(u32 frame) {
    u32 length = 0;
    FrameSendMsg(frame, CTL_EDIT_GET_LENGTH, 0, reinterpret_cast<uptr>(&length));
    return length;
}

// The caret comes first, not the lower position, so (2, 5) and (5, 2) select the same characters
// but extend from different ends.
void CtlEditSetSelection(u32 frame, u32 caret, u32 anchor) {
    const u32 sel[2] = {caret, anchor};
    FrameSendMsg(frame, CTL_EDIT_SET_SELECTION, reinterpret_cast<uptr>(sel), 0);
}

void CtlEditSetText(u32 frame, const char16_t* text) {
    if (!text) EdErrorAssert("", "CtlEdit", 3847);
    FrameSendMsg(frame, CTL_EDIT_SET_TEXT, reinterpret_cast<uptr>(text), 0);
}
