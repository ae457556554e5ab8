// The push button: plain, toggle or radio, with keys by style, an accelerator from its label and a
// flashing label.
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Controls/CtlPaint.h"
#include "Engine/Controls/CtlTextArray.h"

namespace {

// The bits of BtnInst::flags. They are independent: a toggle can be checked and pressed at once.
// BTN_CHECKED lasts between clicks, while BTN_PRESSED holds only as long as the mouse button is
// down over the control.
enum : u32 {
    BTN_CHECKED = 0x1,
    BTN_FLASH_PHASE = 0x2,  // the label is hidden while set
    BTN_PRESSED = 0x4,
};

// Key ids of the keys a button answers by style.
constexpr u32 KEY_ESCAPE = 9;
// These ids never coincide with an accelerator, which is a character code from 48 to 57 or 65 to
// 90.
constexpr u32 KEY_ENTER = 20;
constexpr u32 KEY_SPACE = 21;
constexpr u32 KEY_PAD_ENTER = 105;
// Registration flags: precedence, and the accelerator's Alt form.
constexpr u32 KEY_PLAIN = 0;
constexpr u32 KEY_FIRST = 1;
constexpr u32 KEY_ALT_FIRST = 3;

constexpr u32 COLOR_LIT = 0xFF8080FFu;  // checked or pressed
constexpr u32 COLOR_HOVER = 0xFF808080u;
constexpr u32 COLOR_PLAIN = 0xFF404040u;
constexpr u32 LABEL_DISABLED = 0xFF808080u;
constexpr u32 LABEL_HOVER = 0xFFFFFFFFu;
constexpr u32 LABEL_PLAIN = 0xFFDCDCDCu;
constexpr float INSET = 4;
// Layout flags of the label: vertically centred, and horizontally centred without a check mark.
constexpr u32 LABEL_FLAGS_MARK = FRAME_TEXT_MIDDLE;
constexpr u32 LABEL_FLAGS_PLAIN = FRAME_TEXT_MIDDLE | FRAME_TEXT_CENTER;
constexpr u32 LABEL_STYLE_WORD = 2;

// State of one button, allocated in Create, reached through the frame's instance word and freed in
// Destroy.
struct BtnInst {
    u32 flags;
    CtlTextArray text;
    // A duplicate handle owned by the button, or null. While set, it takes the place of the check
    // mark.
    HandleRecord* image;
    u32 cell;
    // Zero means that no flash timer is running; SetFlash relies on this to decide between
    // starting and updating.
    float flashPeriod;
    u32 accelerator;  // the registered key, 0 when none
};

// Gives null before Create has run and after Destroy, so message handlers test the result before
// using it.
BtnInst* InstOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<BtnInst*>(*msg->instance) : nullptr;
}

bool HasMark(u32 style, const BtnInst* b) {
    return (style & (CTL_BTN_STYLE_TOGGLE | CTL_BTN_STYLE_RADIO)) && !(style & CTL_BTN_STYLE_NO_MARK) && !b->image;
}

// Gives the least width as a multiple of the content height: a label 20 high with style bits
// 0x80000 makes the button at least 90 wide, before any check mark is added.
float WidthFactor(u32 style) {
    switch (style & CTL_BTN_STYLE_WIDTH_MASK) {
        case 0x40000: return 3.0f;
        case 0x80000: return 4.5f;
        case 0xC0000: return 6.0f;
        default: return 1.0f;
    }
}

// Must accept the same keys that RegisterStyleKeys registers: a key registered there but refused
// here would arrive and do nothing.
bool IsStyleKey(u32 style, u32 key) {
    if (style & (CTL_BTN_STYLE_KEYS | CTL_BTN_STYLE_DEFAULT))
        if (key == KEY_ENTER || key == KEY_PAD_ENTER || key == KEY_SPACE) return true;
    return (style & CTL_BTN_STYLE_ESCAPE) && key == KEY_ESCAPE;
}

// Runs once, from Create. The default style asks for precedence on the two Enter keys only; Space
// stays an ordinary key.
void RegisterStyleKeys(u32 frame, u32 style) {
    if (style & CTL_BTN_STYLE_KEYS) {
        FrameRegisterKey(frame, KEY_ENTER, KEY_PLAIN);
        FrameRegisterKey(frame, KEY_PAD_ENTER, KEY_PLAIN);
        FrameRegisterKey(frame, KEY_SPACE, KEY_PLAIN);
    }
    if (style & CTL_BTN_STYLE_DEFAULT) {
        FrameRegisterKey(frame, KEY_ENTER, KEY_FIRST);
        FrameRegisterKey(frame, KEY_PAD_ENTER, KEY_FIRST);
        FrameRegisterKey(frame, KEY_SPACE, KEY_PLAIN);
    }
    if (style & CTL_BTN_STYLE_ESCAPE) FrameRegisterKey(frame, KEY_ESCAPE, KEY_FIRST);
}

// Removes the key by its stored id, not by reading the label, so it works whatever the text holds
// now. It must run before RegisterAccelerator, which overwrites that id.
void UnregisterAccelerator(u32 frame, BtnInst* b) {
    if (!b->accelerator) return;
    FrameUnregisterKey(frame, b->accelerator, KEY_PLAIN);
    FrameUnregisterKey(frame, b->accelerator, KEY_ALT_FIRST);
    b->accelerator = 0;
}

// Registers the key in both its plain and Alt forms. A label not yet decoded or without a usable
// mark registers nothing and leaves the field as it was, so callers clear it first.
void RegisterAccelerator(u32 frame, BtnInst* b) {
    const char16_t* shown = CtlTextArrayShown(&b->text);
    const u32 key = shown ? CtlBtnAcceleratorKey(shown) : 0;
    if (!key) return;
    FrameRegisterKey(frame, key, KEY_PLAIN);
    FrameRegisterKey(frame, key, KEY_ALT_FIRST);
    b->accelerator = key;
}

void Refresh(u32 frame) {
    FrameClearContent(frame);
    FrameInvalidateLayout(frame);
}

// A disabled button cannot become pressed, but a release is accepted, so one disabled while held
// can still come up. The comparison avoids a repaint for every mouse move that changes nothing.
void SetPressed(u32 frame, BtnInst* b, bool pressed) {
    if (pressed && !FrameIsEnabled(frame)) return;
    const u32 flags = pressed ? b->flags | BTN_PRESSED : b->flags & ~BTN_PRESSED;
    if (flags == b->flags) return;
    b->flags = flags;
    Refresh(frame);
}

// Changes the state without telling the parent; notifications come from Activate alone, so a check
// set by message is silent.
void SetChecked(u32 frame, BtnInst* b, bool checked) {
    const u32 flags = checked ? b->flags | BTN_CHECKED : b->flags & ~BTN_CHECKED;
    if (flags == b->flags) return;
    b->flags = flags;
    Refresh(frame);
}

bool IsButton(u32 frame) {
    return FrameHasHandler(frame, CtlBtnProc);
}

// Sends a message because the state belongs to another frame's instance. Toggles and plain buttons
// within the group are left as they are.
void UncheckRadio(u32 frame) {
    if (FrameTestStyle(frame, CTL_BTN_STYLE_RADIO)) FrameSendMsg(frame, CTL_BTN_SET_CHECKED, 0, 0);
}

// Back to the group start (included), then forward to the next start (excluded).
void UncheckGroup(u32 frame) {
    const u32 parent = FrameGetParent(frame);
    if (!parent) return;
    // The start test is made on the current button and comes before each step back. With A
    // (group), B, C, D (group) created in that order and C activated, this loop unchecks B and
    // then A, and stops at A. The forward loop meets D at once and stops. A sibling that is not a
    // button also ends the group.
    for (u32 cur = frame; !FrameTestStyle(cur, CTL_BTN_STYLE_GROUP);) {
        const u32 prev = FrameGetRelative(parent, FRAME_REL_PREV_CREATED, cur);
        if (!prev || !IsButton(prev)) break;
        UncheckRadio(prev);
        cur = prev;
    }
    for (u32 cur = frame;;) {
        const u32 next = FrameGetRelative(parent, FRAME_REL_NEXT_CREATED, cur);
        if (!next || !IsButton(next) || FrameTestStyle(next, CTL_BTN_STYLE_GROUP)) break;
        UncheckRadio(next);
        cur = next;
    }
}

// The one path for mouse, key and message activation. The parent hears first of a changed check
// (second notification for checked, third for unchecked), then the main one. A style with both
// toggle and radio bits acts as a toggle.
void Activate(const FrameMsg* msg, BtnInst* b) {
    const u32 frame = msg->frameId;
    if (!FrameIsEnabled(frame)) return;
    if (msg->style & CTL_BTN_STYLE_TOGGLE) {
        const bool checked = !(b->flags & BTN_CHECKED);
        SetChecked(frame, b, checked);
        FrameNotifyParent(frame, checked ? CTL_NOTIFY_SECOND : CTL_NOTIFY_THIRD, 0, 0);
    } else if (msg->style & CTL_BTN_STYLE_RADIO) {
        if (!(b->flags & BTN_CHECKED)) {
            SetChecked(frame, b, true);
            FrameNotifyParent(frame, CTL_NOTIFY_SECOND, 0, 0);
        }
        // Done even when the button was already checked, since a sibling may have been checked by
        // message meanwhile. It follows the second notification, so siblings are unchecked by the
        // time of the main one, not before.
        UncheckGroup(frame);
    }
    // A parent's handler may have destroyed the button during the earlier notification, hence the
    // test; b is not read from here on.
    if (FrameIsValid(frame)) FrameNotifyParent(frame, CTL_NOTIFY_MAIN, 0, 0);
}

// The button asks itself by message, so a skin can supply the sizes. Without an answer they stay
// zero. Measure and Paint both ask here, which keeps the layout and the drawing in agreement.
CtlBtnLabelMetrics AskMetrics(u32 frame) {
    CtlBtnLabelMetrics m = {};
    FrameSendMsg(frame, CTL_BTN_GET_LABEL_METRICS, 0, reinterpret_cast<uptr>(&m));
    return m;
}

void PaintBackground(u32 frame, const BtnInst* b, const FramePaint* part) {
    u32 color = COLOR_PLAIN;
    if (b->flags & (BTN_CHECKED | BTN_PRESSED)) {
        color = COLOR_LIT;
    } else if (FrameIsMouseOver(frame)) {
        color = COLOR_HOVER;
    }
    // Leaves a one unit margin on each side. Top is the larger coordinate, so it is reduced and
    // bottom is raised.
    const FrameRect r = {part->rect.left + 1, part->rect.bottom + 1, part->rect.right - 1, part->rect.top - 1};
    // A button less than two units across (a strip laid out before it has room) has no inside.
    if (r.left > r.right || r.bottom > r.top) return;
    CtlPaintFlat(frame, &r, color, part->layer, part->modelOut);
}

// Fills only the layers named in the repaint mask. The box for image or mark is worked out even
// when its layer is not repainted, because the label starts at its right edge.
void Paint(const FrameMsg* msg, BtnInst* b, const FrameRepaintedMsg* paint) {
    const u32 frame = msg->frameId;
    const CtlBtnLabelMetrics metrics = AskMetrics(frame);
    const bool mark = HasMark(msg->style, b);
    const float height = paint->contentHeight;
    FrameRect box = {0, 0, 0, 0};
    if (b->image) {
        float cell[2];
        FrameImageListGetCellSize(b->image, cell);
        // Centres the cell vertically at the left edge: a 16 by 20 cell in a height of 30 gives
        // left 0, bottom 5, right 16, top 25.
        box = {0, (height - cell[1]) / 2, cell[0], (height + cell[1]) / 2};
    } else if (mark) {
        box = {0, (height - metrics.checkHeight) / 2, metrics.checkWidth, (height + metrics.checkHeight) / 2};
    }
    if (paint->mask & (1u << CTL_LAYER_IMAGE)) {
        if (b->image) {
            FrameAddImageListItem(frame, &box, b->image, b->cell, CTL_LAYER_IMAGE, nullptr);
        } else if (mark) {
            FrameSendPaint(frame, CTL_PART_CHECK_MARK, 0, &box, CTL_LAYER_IMAGE, nullptr);
        }
    }
    const char16_t* shown = CtlTextArrayShown(&b->text);
    if (!(paint->mask & (1u << CTL_LAYER_TEXT)) || !shown) return;
    // The gap follows a check mark only; a label beside an image starts right at the cell's edge,
    // and with neither it has the full width.
    const FrameRect label = {box.right + (mark ? metrics.gap : 0), 0, paint->contentWidth, height};
    uptr words[5] = {};
    words[CTL_BTN_LABEL_TEXT] = reinterpret_cast<uptr>(shown);
    words[CTL_BTN_LABEL_LENGTH] = static_cast<uptr>(-1);
    words[CTL_BTN_LABEL_PHASE] = b->flags & BTN_FLASH_PHASE;
    // The label goes out as a message, which reaches DrawLabel through Control. The flags and
    // style word travel as word0 and word1, and the text pointer, length and flash phase in the
    // array.
    FrameSendPaintMsg(frame, CTL_BTN_DRAW_LABEL, mark ? LABEL_FLAGS_MARK : LABEL_FLAGS_PLAIN, LABEL_STYLE_WORD,
                      &label, words);
}

void DrawLabel(u32 frame, const FramePaintMsg* p) {
    // The text layer was cleared before this repaint, so adding nothing is what hides the label in
    // the flash's dark half.
    if (p->words[CTL_BTN_LABEL_PHASE]) return;
    u32 color = LABEL_PLAIN;
    if (!FrameIsEnabled(frame)) {
        color = LABEL_DISABLED;
    } else if (FrameIsMouseOver(frame)) {
        color = LABEL_HOVER;
    }
    FrameAddText(frame, reinterpret_cast<const char16_t*>(p->words[CTL_BTN_LABEL_TEXT]),
                 static_cast<i32>(p->words[CTL_BTN_LABEL_LENGTH]), &p->rect,
                 p->word0, -1, p->word1, color, nullptr, nullptr, CTL_LAYER_TEXT);
}

void Measure(const FrameMsg* msg, const BtnInst* b, FrameMeasure* m) {
    const u32 frame = msg->frameId;
    const CtlBtnLabelMetrics metrics = AskMetrics(frame);
    const bool mark = HasMark(msg->style, b);
    const char16_t* shown = CtlTextArrayShown(&b->text);
    float size[2];
    if (!shown) {
        if (b->image) {
            FrameImageListGetCellSize(b->image, size);
        } else {
            // With neither text nor image the button still gets a square one text line high, so it
            // does not collapse to nothing.
            size[0] = size[1] = FrameGetTextHeight(frame);
        }
    } else {
        const float markWidth = mark ? metrics.checkWidth + metrics.gap : 0;
        // The text gets only the room left beside the mark, held at zero when the offered width is
        // smaller than the mark and its gap.
        const FrameRect space = {0, 0, m->width > markWidth ? m->width - markWidth : 0, m->height};
        FrameMeasureText(size, frame, shown, -1, &space, mark ? 0u : u32{FRAME_TEXT_SINGLE_LINE}, -1, LABEL_STYLE_WORD,
                         nullptr);
    }
    // The least width applies to the label alone and the mark is added after it. A label of 50 by
    // 20 with factor 3 widens to 60; a mark of 16 and a gap of 4 then make 80.
    const float least = size[1] * WidthFactor(msg->style);
    if (size[0] < least) size[0] = least;
    if (mark) {
        size[0] += metrics.gap + metrics.checkWidth;
        if (size[1] < metrics.checkHeight) size[1] = metrics.checkHeight;
    }
    m->result[0] = size[0];
    m->result[1] = size[1];
}

// A null, zero or negative period stops the flashing.
void SetFlash(u32 frame, BtnInst* b, const float* period) {
    if (period && *period > 0) {
        // Only the first call starts the timer and flips the label to hidden at once. Later calls
        // just store the new period, which takes effect when the next tick sets the timer again.
        if (b->flashPeriod == 0) {
            b->flags ^= BTN_FLASH_PHASE;
            FrameSetTimer(frame, 0, *period);
        }
        b->flashPeriod = *period;
    } else if (b->flashPeriod != 0) {
        FrameKillTimer(frame, 0);
        b->flashPeriod = 0;
        // Without this, flashing stopped in its dark half would leave the label hidden.
        b->flags &= ~BTN_FLASH_PHASE;
    }
    FrameClearContentLayers(frame, 1u << CTL_LAYER_TEXT);
}

// The value points to a word that holds the coded label's address, which may be null. The instance
// is stored before the text is requested, because FRAME_MSG_TEXT_READY is ignored without one. The
// accelerator is registered only when that message brings the text.
void Create(const FrameMsg* msg, uptr value) {
    const auto* coded = reinterpret_cast<const char16_t*>(*reinterpret_cast<const uptr*>(value));
    auto* b = ::new (MEM_ALLOC(sizeof(BtnInst), MEM_FLAG_ZERO)) BtnInst();
    *msg->instance = reinterpret_cast<uptr>(b);
    CtlTextArraySet(&b->text, coded, CTL_MARK_WAITING);
    FrameSubscribe(msg->frameId, FRAME_MSG_FONT_SET_CHANGED);
    RegisterStyleKeys(msg->frameId, msg->style);
    if (coded) FrameRequestText(msg->frameId, coded, 0);
}

void Destroy(const FrameMsg* msg) {
    BtnInst* b = InstOf(msg);
    if (!b) return;
    if (b->image) HandleClose(b->image);
    // The object was built by placement new in memory from MEM_ALLOC, so it is destroyed by hand
    // and the block freed separately.
    b->~BtnInst();
    MemFree(b);
    *msg->instance = 0;
}

// Handles the button's own messages; CtlBtnProc has asserted b. The meaning of value depends on
// the code: a number, a flag or a pointer.
void Control(const FrameMsg* msg, BtnInst* b, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case CTL_BTN_ACTIVATE:
            // While the mouse holds the button down, activation by message is ignored.
            if (!(b->flags & BTN_PRESSED)) Activate(msg, b);
            break;
        case CTL_BTN_SET_CHECKED:
            SetChecked(frame, b, value != 0);
            break;
        case CTL_BTN_IS_CHECKED:
            if (!out) EdErrorAssert("", "CtlBtn", 327);
            *reinterpret_cast<u32*>(out) = b->flags & BTN_CHECKED ? 1 : 0;
            break;
        case CTL_BTN_IS_PRESSED:
            if (!out) EdErrorAssert("", "CtlBtn", 337);
            *reinterpret_cast<u32*>(out) = b->flags & BTN_PRESSED ? 1 : 0;
            break;
        case CTL_BTN_SET_DRAW_WORD:
            b->cell = static_cast<u32>(value);
            // The cell size comes from the image list and not from the cell number, so a repaint
            // is enough and no new layout is needed.
            FrameClearContentLayers(frame, 1u << CTL_LAYER_IMAGE);
            break;
        case CTL_BTN_SET_IMAGE: {
            auto* image = reinterpret_cast<HandleRecord*>(value);
            if (b->image) HandleClose(b->image);
            // The button keeps its own duplicate, so the caller still has its handle to close.
            // Null removes the image.
            b->image = image ? HandleDuplicate(image) : nullptr;
            FrameClearContentLayers(frame, 1u << CTL_LAYER_IMAGE);
            FrameInvalidateLayout(frame);
            break;
        }
        case CTL_BTN_SET_TEXT: {
            const auto* coded = reinterpret_cast<const char16_t*>(value);
            if (!coded) EdErrorAssert("", "CtlBtn", 395);
            // The old key goes at once, while the new one waits for the decoded text in
            // FRAME_MSG_TEXT_READY.
            UnregisterAccelerator(frame, b);
            CtlTextArraySet(&b->text, coded, CTL_MARK_WAITING);
            FrameRequestText(frame, coded, 0);
            break;
        }
        case CTL_BTN_SET_FLASH:
            SetFlash(frame, b, reinterpret_cast<const float*>(value));
            break;
        case CTL_BTN_SET_LITERAL: {
            const auto* text = reinterpret_cast<const char16_t*>(value);
            if (!text) EdErrorAssert("", "CtlBtn", 435);
            UnregisterAccelerator(frame, b);
            CtlTextArraySet(&b->text, text, CTL_MARK_LITERAL);
            FrameClearContentLayers(frame, 1u << CTL_LAYER_TEXT);
            FrameInvalidateLayout(frame);
            // Literal text needs no decoding, so its key can be registered here, right after the
            // text is set.
            RegisterAccelerator(frame, b);
            break;
        }
        case CTL_BTN_DRAW_LABEL:
            DrawLabel(frame, reinterpret_cast<const FramePaintMsg*>(value));
            break;
        default:  // the label metrics are the skins' to answer
            break;
    }
}

}  // namespace

// Looks only at the first underscore: "Save _As" gives 65, the code of A, and a lower case letter
// gives the same key as its capital. A mark at the end of the label reads the terminator and gives
// 0, meaning no key.
u32 CtlBtnAcceleratorKey(const char16_t* label) {
    const char16_t* mark = StrChr(label, u'_');
    if (!mark) return 0;
    char16_t c = mark[1];
    // Only ASCII letters and digits: other codes would name actions bound to other keys.
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return c;
    return 0;
}

// Cases that break go on to FrameDefaultProc; the background paint and the insets return at once
// because they are fully answered here.
u32 CtlBtnProc(const FrameMsg* msg, uptr value, uptr out) {
    BtnInst* b = InstOf(msg);
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            if (part->word0 != CTL_PART_BACKGROUND || !b) break;
            PaintBackground(frame, b, part);
            return 0;
        }
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlDefProc;
            break;
        case FRAME_MSG_REPAINTED:
            if (b) Paint(msg, b, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_CREATE:
            Create(msg, value);
            break;
        case FRAME_MSG_DESTROY:
            Destroy(msg);
            break;
        // These states change colours but not sizes, so the content is redrawn without a new
        // layout.
        case FRAME_MSG_ENABLED:
        case FRAME_MSG_FOCUS:
        case FRAME_MSG_SHOWN:
        case FRAME_MSG_HOVER:
            FrameClearContent(frame);
            break;
        case FRAME_MSG_INSETS: {
            auto* insets = reinterpret_cast<FrameInsets*>(out);
            *insets = {INSET, INSET, INSET, INSET};
            return 0;
        }
        case FRAME_MSG_KEY_DOWN: {
            // Only the keys it registered: a focused button also hears Tab and the like.
            const u32 key = reinterpret_cast<const FrameKeyMsg*>(value)->action;
            // The accelerator is tested for zero first, so that a button without one cannot match
            // a key id of 0.
            if (b && (IsStyleKey(msg->style, key) || (b->accelerator && key == b->accelerator))) Activate(msg, b);
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (b && reinterpret_cast<const FrameMouseMsg*>(value)->button == 0 && FrameIsEnabled(frame)) {
                SetPressed(frame, b, true);
                // Activates directly, since CTL_BTN_ACTIVATE is refused while the button is
                // pressed. The release then skips its own activation, so one click counts once.
                if (msg->style & CTL_BTN_STYLE_ON_PRESS) Activate(msg, b);
            }
            break;
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            // Dragging off the held button raises it and dragging back presses it again, so the
            // release acts only over the button.
            if (b && (m->captured & 1)) SetPressed(frame, b, m->over != 0);
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(value);
            if (!b || m->button != 0 || !(b->flags & BTN_PRESSED)) break;
            // Raised before Activate, whose notifications may destroy the button and its instance.
            SetPressed(frame, b, false);
            if (m->over && !(msg->style & CTL_BTN_STYLE_ON_PRESS)) Activate(msg, b);
            break;
        }
        case FRAME_MSG_MEASURE:
            if (b) Measure(msg, b, reinterpret_cast<FrameMeasure*>(value));
            break;
        case FRAME_MSG_TEXT_STYLE:
            FrameClearContentLayers(frame, 1u << CTL_LAYER_BACKGROUND);
            FrameInvalidateLayout(frame);
            break;
        case FRAME_MSG_TEXT_READY:
            if (!b) break;
            UnregisterAccelerator(frame, b);
            CtlTextArrayPlaceDecoded(&b->text, reinterpret_cast<const FrameTextDecoded*>(value)->text);
            FrameClearContentLayers(frame, 1u << CTL_LAYER_TEXT);
            FrameInvalidateLayout(frame);
            RegisterAccelerator(frame, b);
            break;
        case FRAME_MSG_TIMER:
            if (!b || reinterpret_cast<const FrameTimerMsg*>(value)->id != 0) break;
            b->flags ^= BTN_FLASH_PHASE;
            // The timer is set again on each tick, with the period as it is now. A full cycle of
            // hidden and shown takes two periods.
            if (b->flashPeriod > 0) FrameSetTimer(frame, 0, b->flashPeriod);
            FrameClearContentLayers(frame, 1u << CTL_LAYER_TEXT);
            break;
        case FRAME_MSG_FONT_SET_CHANGED:
            if (!b || !CtlTextArrayIsDecoded(&b->text)) break;
            // The label is about to be decoded again, so its key is dropped until
            // FRAME_MSG_TEXT_READY registers it from the new text.
            UnregisterAccelerator(frame, b);
            CtlTextArrayRequestAgain(frame, &b->text, 0);
            break;
        default:
            // The button's codes are taken as one unbroken range; a new one must lie between these
            // two ends to reach Control.
            if (msg->code >= CTL_BTN_ACTIVATE && msg->code <= CTL_BTN_GET_LABEL_METRICS) {
                ASSERT(b);
                Control(msg, b, value, out);
            }
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Sends no notification to the parent and leaves the other radios of the group alone.
void CtlBtnSetChecked(u32 frame, u32 checked) {
    FrameSendMsg(frame, CTL_BTN_SET_CHECKED, checked, 0);
}

// The answer starts at 0, so a frame that does not handle the message counts as unchecked.
u32 CtlBtnIsChecked(u32 frame) {
    u32 answer = 0;
    FrameSendMsg(frame, CTL_BTN_IS_CHECKED, 0, reinterpret_cast<uptr>(&answer));
    return answer;
}

u32 CtlBtnIsPressed(u32 frame) {
    u32 answer = 0;
    FrameSendMsg(frame, CTL_BTN_IS_PRESSED, 0, reinterpret_cast<uptr>(&answer));
    return answer;
}

// Takes coded text, shown once decoded; the button has no accelerator until then.
void CtlBtnSetText(u32 frame, const char16_t* coded) {
    if (!frame) EdErrorAssert("", "CtlBtn", 937);
    if (!coded) EdErrorAssert("", "CtlBtn", 938);
    FrameSendMsg(frame, CTL_BTN_SET_TEXT, reinterpret_cast<uptr>(coded), 0);
}

// Takes text to be shown as it stands, with its accelerator in force when the call returns.
void CtlBtnSetLiteral(u32 frame, const char16_t* text) {
    if (!frame) EdErrorAssert("", "CtlBtn", 949);
    if (!text) EdErrorAssert("", "CtlBtn", 950);
    FrameSendMsg(frame, CTL_BTN_SET_LITERAL, reinterpret_cast<uptr>(text), 0);
}
