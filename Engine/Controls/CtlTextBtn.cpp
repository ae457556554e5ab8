// The text button: a clickable text in one colour, and in a second while the mouse is over it.
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlTextArray.h"
#include "Engine/Gr/GrModel.h"

namespace {

// Set while a press is held; only a release that finds it set can count as a click.
constexpr u32 TEXTBTN_PRESSED = 0x1;
constexpr u32 DEFAULT_COLOR = 0xFF64BEEBu;
constexpr u32 DEFAULT_HOVER_COLOR = 0xFF78D2FFu;
constexpr u32 DEFAULT_STYLE_WORD = 256;
constexpr u32 LINK_CURSOR = 1;
constexpr u32 MODEL_STEP = 64;
constexpr u32 TEXT_LAYER_MASK = 1u << CTL_LAYER_TEXT;

constexpr u32 KEY_ENTER = 20;
constexpr u32 KEY_SPACE = 21;
constexpr u32 KEY_PAD_ENTER = 105;

// Button state, created by Create and freed by Destroy. The handles in models belong to it, and
// the list is filled only under the keep-models style.
struct TextBtnInst {
    u32 state = 0;
    CtlTextArray text;
    u32 color = DEFAULT_COLOR;
    u32 hoverColor = DEFAULT_HOVER_COLOR;
    u32 styleWord = DEFAULT_STYLE_WORD;
    Array<HandleRecord*> models{MODEL_STEP};
    u32 modelColor = 0;

    ~TextBtnInst() { CloseModels(); }
    void CloseModels() {
        for (HandleRecord* m : models) HandleClose(m);
        models.Clear();
    }
    // Null while the text is empty or its decoding is pending.
    const char16_t* Shown() const {
        const char16_t* shown = CtlTextArrayShown(&text);
        // An empty string counts as no text here, so Paint adds nothing and Measure gives size 0.
        return shown && *shown ? shown : nullptr;
    }
};

TextBtnInst* InstOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<TextBtnInst*>(*msg->instance) : nullptr;
}

bool IsClickKey(u32 key) {
    return key == KEY_ENTER || key == KEY_SPACE || key == KEY_PAD_ENTER;
}

void Repaint(u32 frame) {
    FrameClearContentLayers(frame, TEXT_LAYER_MASK);
}

void Notify(u32 frame, u32 code, uptr arg) {
    FrameNotifyParent(frame, code, arg, 0);
}

// The style decides whether CTL_NOTIFY_MAIN is sent here or in Release, so one press and its
// release do not both send it.
void Press(const FrameMsg* msg, TextBtnInst* t) {
    t->state |= TEXTBTN_PRESSED;
    if (msg->style & CTL_TEXTBTN_STYLE_ON_PRESS) Notify(msg->frameId, CTL_NOTIFY_MAIN, 0);
}

// `clicked`: the release counts as a click (a key, or the mouse over the button).
void Release(const FrameMsg* msg, TextBtnInst* t, bool clicked) {
    // Ignores a release without a held press, for instance after the mouse was dragged off the
    // button and FRAME_MSG_MOUSE_MOVE cleared the bit.
    if (!(t->state & TEXTBTN_PRESSED)) return;
    // Cleared before the parent is told, so a handler that sends CTL_TEXTBTN_ACTIVATE finds the
    // button no longer pressed.
    t->state &= ~TEXTBTN_PRESSED;
    if (clicked && !(msg->style & CTL_TEXTBTN_STYLE_ON_PRESS)) Notify(msg->frameId, CTL_NOTIFY_MAIN, 0);
}

void Paint(const FrameMsg* msg, TextBtnInst* t, const FrameRepaintedMsg* paint) {
    if (!(paint->mask & TEXT_LAYER_MASK)) return;
    const bool keep = msg->style & CTL_TEXTBTN_STYLE_KEEP_MODELS;
    // Happens even when there is nothing to show, so models of the former text are not kept; a
    // repaint of other layers has already returned and leaves them open.
    if (keep) t->CloseModels();
    const char16_t* shown = t->Shown();
    if (!shown) return;
    // The colour is chosen at paint time, which is why a hover change needs no more than a repaint
    // of the text layer.
    const u32 color = FrameIsMouseOver(msg->frameId) ? t->hoverColor : t->color;
    FrameAddText(msg->frameId, shown, -1, &paint->content, FRAME_TEXT_MIDDLE, -1, t->styleWord, color, nullptr,
                 keep ? &t->models : nullptr, CTL_LAYER_TEXT);
    // Without the keep style the list was not passed to FrameAddText and is empty, so this does
    // nothing.
    for (HandleRecord* m : t->models) GrModelSetColor(m, &t->modelColor);
}

void Measure(const FrameMsg* msg, const TextBtnInst* t, FrameMeasure* m) {
    const char16_t* shown = t->Shown();
    if (!shown) {
        // Unlike the label's one-line style, a button without text takes no height either.
        m->result[0] = m->result[1] = 0;
        return;
    }
    const FrameRect offered = {0, 0, m->width, m->height};
    FrameMeasureText(m->result, msg->frameId, shown, -1, &offered, 0, -1, t->styleWord, nullptr);
}

void Create(const FrameMsg* msg, uptr value) {
    // The value points to a slot holding the text pointer, not to the text itself.
    const auto* coded = reinterpret_cast<const char16_t*>(*reinterpret_cast<const uptr*>(value));
    auto* t = ::new (MEM_ALLOC(sizeof(TextBtnInst), 0)) TextBtnInst();
    *msg->instance = reinterpret_cast<uptr>(t);
    CtlTextArraySet(&t->text, coded, coded ? CTL_MARK_WAITING : CTL_MARK_LITERAL);
    FrameSubscribe(msg->frameId, FRAME_MSG_FONT_SET_CHANGED);
    FrameSetCursor(msg->frameId, LINK_CURSOR);
    // Requested only after the source is stored, since the decoded answer is placed behind it.
    if (coded) FrameRequestText(msg->frameId, coded, 0);
}

void Destroy(const FrameMsg* msg) {
    TextBtnInst* t = InstOf(msg);
    if (!t) return;
    t->~TextBtnInst();
    MemFree(t);
    *msg->instance = 0;
}

// Checks and casts the pointer that a control message carries in its value; not for messages where
// null is allowed, such as CTL_TEXTBTN_SET_TEXT.
template <class T>
T* Arg(uptr value) {
    ASSERT(value);
    return reinterpret_cast<T*>(value);
}

void Control(const FrameMsg* msg, TextBtnInst* t, uptr value) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case CTL_TEXTBTN_ACTIVATE:
            // Acts as a click made by code: it notifies whatever the on-press style says and
            // leaves the state alone, but is ignored while a press is held.
            if (!(t->state & TEXTBTN_PRESSED)) Notify(frame, CTL_NOTIFY_MAIN, 0);
            break;
        case CTL_TEXTBTN_GET_COLOR:
            *Arg<u32>(value) = t->color;
            break;
        case CTL_TEXTBTN_GET_HOVER_COLOR:
            *Arg<u32>(value) = t->hoverColor;
            break;
        case CTL_TEXTBTN_GET_TEXT: {
            const CtlTextBtnBuffer* b = Arg<const CtlTextBtnBuffer>(value);
            const char16_t* shown = t->Shown();
            // With length 0 the buffer is not touched. Shown may be null, so it is replaced before
            // StrCopy reads it.
            if (b->length) StrCopy(b->buffer, shown ? shown : u"", b->length);
            break;
        }
        // Counts the shown text without its terminator: five characters give 5, and a pending or
        // empty text gives 0.
        case CTL_TEXTBTN_GET_LENGTH: {
            if (!value) EdErrorAssert("", "CtlTextBtn", 227);
            const char16_t* shown = t->Shown();
            *reinterpret_cast<u32*>(value) = shown ? StrLen(shown) : 0;
            break;
        }
        case CTL_TEXTBTN_SET_COLOR:
            t->color = *Arg<const u32>(value);
            Repaint(frame);
            break;
        case CTL_TEXTBTN_SET_STYLE_WORD:
            t->styleWord = *Arg<const u32>(value);
            Repaint(frame);
            // A style word can change the size of the text, so a repaint alone is not enough, as
            // it is for the colours.
            FrameRelayout(frame);
            break;
        case CTL_TEXTBTN_SET_HOVER_COLOR:
            t->hoverColor = *Arg<const u32>(value);
            Repaint(frame);
            break;
        case CTL_TEXTBTN_SET_MODEL_COLOR:
            t->modelColor = *Arg<const u32>(value);
            // Takes effect on the kept models without a repaint; with none kept, only the stored
            // colour changes.
            for (HandleRecord* m : t->models) GrModelSetColor(m, &t->modelColor);
            break;
        // Does not repaint: that follows in FRAME_MSG_TEXT_READY, once the decoded text is there.
        case CTL_TEXTBTN_SET_TEXT: {
            const auto* coded = reinterpret_cast<const char16_t*>(value);
            CtlTextArraySet(&t->text, coded, CTL_MARK_WAITING);
            if (coded) FrameRequestText(frame, coded, 0);
            break;
        }
        case CTL_TEXTBTN_SET_LITERAL: {
            const CtlTextBtnLiteral* l = Arg<const CtlTextBtnLiteral>(value);
            // The copy stops at `largest` characters: with 4, a text of ten keeps its first four
            // and a terminator. CTL_TEXT_NO_LIMIT keeps it whole.
            CtlTextArraySet(&t->text, l->text, CTL_MARK_LITERAL, l->largest);
            Repaint(frame);
            FrameInvalidateLayout(frame);
            break;
        }
        default:
            break;
    }
}

}  // namespace

u32 CtlTextBtnProc(const FrameMsg* msg, uptr value, uptr out) {
    // Read before the switch, so it does not show the instance that FRAME_MSG_CREATE makes; Create
    // works on its own pointer.
    TextBtnInst* t = InstOf(msg);
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlDefProc;
            break;
        case FRAME_MSG_CREATE:
            Create(msg, value);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            break;
        case FRAME_MSG_REPAINTED:
            if (t) Paint(msg, t, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_MEASURE:
            if (t) Measure(msg, t, reinterpret_cast<FrameMeasure*>(value));
            break;
        case FRAME_MSG_KEY_DOWN:
            if (t && IsClickKey(reinterpret_cast<const FrameKeyMsg*>(value)->action)) {
                Press(msg, t);
                // Returning here keeps a click key from reaching FrameDefaultProc; other keys go
                // on to it.
                return 1;
            }
            break;
        case FRAME_MSG_KEY_UP:
            if (t && IsClickKey(reinterpret_cast<const FrameKeyMsg*>(value)->action)) {
                // A key has no position, so its release always counts as a click if the press is
                // still held.
                Release(msg, t, true);
                return 1;
            }
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (t && reinterpret_cast<const FrameMouseMsg*>(value)->button == 0) Press(msg, t);
            break;
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (!t || !(m->captured & 1)) break;
            // While the low bit of `captured` is set, the pressed bit follows the mouse: dragging
            // off clears it, so a release there is no click, and dragging back sets it again. The
            // bit is changed directly rather than through Press, so the on-press notification is
            // not repeated.
            t->state = m->over ? t->state | TEXTBTN_PRESSED : t->state & ~TEXTBTN_PRESSED;
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (t && m->button == 0) Release(msg, t, m->over != 0);
            break;
        }
        case FRAME_MSG_HOVER:
            Repaint(frame);
            // Tells the parent 1 for a nonzero value and 0 otherwise.
            Notify(frame, CTL_NOTIFY_SECOND, value ? 1 : 0);
            break;
        case FRAME_MSG_FOCUS:
            Repaint(frame);
            break;
        case FRAME_MSG_TEXT_STYLE:
            Repaint(frame);
            FrameRelayout(frame);
            break;
        case FRAME_MSG_TEXT_READY: {
            if (!t) break;
            const auto* decoded = reinterpret_cast<const FrameTextDecoded*>(value);
            CtlTextArrayPlaceDecoded(&t->text, decoded->text);
            Repaint(frame);
            FrameRelayout(frame);
            // Comes after the text is placed, so the parent can read the new text and length in
            // its handler.
            Notify(frame, CTL_NOTIFY_THIRD, decoded->cookie);
            break;
        }
        case FRAME_MSG_FONT_SET_CHANGED: {
            // An empty source or a literal has nothing to decode. A text still waiting passes the
            // test and is requested again.
            if (!t || CtlTextArraySourceLength(&t->text) == 0 || t->text.mark == CTL_MARK_LITERAL) break;
            const auto* change = reinterpret_cast<const FrameFontSetChanged*>(value);
            CtlTextArrayRequestAgain(frame, &t->text, static_cast<u32>(change->flag));
            break;
        }
        default:
            // Relies on the codes from ACTIVATE to SET_LITERAL being consecutive.
            // CTL_TEXTBTN_GET_SOURCE is handled apart because it answers through `out`, which
            // Control does not receive.
            if (msg->code >= CTL_TEXTBTN_ACTIVATE && msg->code <= CTL_TEXTBTN_SET_LITERAL) {
                ASSERT(t);
                Control(msg, t, value);
            } else if (msg->code == CTL_TEXTBTN_GET_SOURCE && t && out) {
                // Gives the source as it was set, not the decoded text that CTL_TEXTBTN_GET_TEXT
                // copies.
                CtlTextArrayCopyOut(CtlTextArraySource(&t->text), reinterpret_cast<Array<char16_t>*>(out));
                return 0;
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

void CtlTextBtnGetText(u32 frame, char16_t* buffer, u32 length) {
    if (!buffer) EdErrorAssert("", "CtlTextBtn", 541);
    CtlTextBtnBuffer b = {buffer, length};
    FrameSendMsg(frame, CTL_TEXTBTN_GET_TEXT, reinterpret_cast<uptr>(&b), 0);
}

void CtlTextBtnGetSource(u32 frame, Array<char16_t>* out) {
    ASSERT_MSG(out, "CtlTextBtn: no answer array");
    FrameSendMsg(frame, CTL_TEXTBTN_GET_SOURCE, 0, reinterpret_cast<uptr>(out));
}

u32 CtlTextBtnGetLength(u32 frame) {
    // Stays 0 if the frame does not answer the message.
    u32 length = 0;
    FrameSendMsg(frame, CTL_TEXTBTN_GET_LENGTH, reinterpret_cast<uptr>(&length), 0);
    return length;
}

void CtlTextBtnSetStyleWord(u32 frame, u32 word) {
    FrameSendMsg(frame, CTL_TEXTBTN_SET_STYLE_WORD, reinterpret_cast<uptr>(&word), 0);
}

void CtlTextBtnSetText(u32 frame, const char16_t* coded) {
    // Null is refused here, although the message itself takes it as no text.
    if (!coded) EdErrorAssert("", "CtlTextBtn", 578);
    FrameSendMsg(frame, CTL_TEXTBTN_SET_TEXT, reinterpret_cast<uptr>(coded), 0);
}

void CtlTextBtnSetLiteral(u32 frame, const char16_t* text, u32 largest) {
    if (!text) EdErrorAssert("", "CtlTextBtn", 586);
    // The struct lives only for the call, which is enough because the handler copies the
    // characters; the caller keeps ownership of its text.
    const CtlTextBtnLiteral literal = {text, largest};
    FrameSendMsg(frame, CTL_TEXTBTN_SET_LITERAL, reinterpret_cast<uptr>(&literal), 0);
}
