// The window skin (a hook on window frames) and the panel skin: art, title, close box, resize grip,
// Escape and fill colour.
#include <cstdio>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrModel.h"
#include "Os/PrApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {
// Three 16 by 16 cells in one 64 by 16 strip, in the order CloseCell counts them: idle, hovered,
// pressed. The window and the panel each build their own list from this spec.
constexpr UiSkinListSpec CLOSE_LIST = {134733, {16, 16}, {64, 16}, 3, {0, 7, 18}};
// The hit tests write these part numbers, and they come back as hoverPart and pressedPart.
// CloseRepaint also uses this one as a bit number in a 32-bit mask, so it has to stay below 32.
constexpr u32 PART_CLOSE = 2;
constexpr u32 PART_SIZE_BOTH = 6;
constexpr u32 PART_SIZE_WIDTH = 9;
constexpr u32 PART_SIZE_HEIGHT = 10;
constexpr u32 PART_MOVE = 12;
constexpr u32 ESCAPE_PREF_FLAG = 69;  // on: Escape does not close windows

// ---- Window ----
constexpr u32 ART_PANEL = 134710;
constexpr u32 ART_TITLE = 134731;
constexpr u32 ART_BODY_FIXED = 134712;
constexpr u32 ART_BODY_FILLED = 158484;
constexpr u32 ART_BODY_BOTH = 134711;
constexpr u32 ART_BODY_WIDTH = 293020;
constexpr u32 ART_BODY_HEIGHT = 293021;
constexpr u32 TINT = 0x50FFFFFFu;
// The art reaches outside the frame by these (left, bottom, right, top).
constexpr FrameRect ART_OUTSET = {3, 5, 3, 12};
// The band starts 12 above the frame, at the top of the art outset, so 32 - 12 = 20 of it lies
// inside the frame. That is TITLE_HEIGHT, and the three numbers have to change together.
constexpr float TITLE_BAND = 32;
constexpr float TITLE_HEIGHT = 20;
constexpr FrameInsets INSETS = {14, 16, 14, 10};
constexpr FrameInsets INSETS_THIN = {9, 10, 9, 3};
// With no title, the close box's lower edge is 14 below the frame's top (2 above it, 16 tall), so
// 16 leaves a gap of 2 before the content.
constexpr float CLOSE_ONLY_TOP = 16;
constexpr float GRIP_WIDTH = 28;
constexpr float GRIP_HEIGHT = 24;
constexpr float CLOSE_SIZE = 16;
constexpr u32 TITLE_COLOR = 0xFFDCDCDCu;
constexpr u32 TITLE_LAYOUT = 20;
constexpr i32 TITLE_STYLE = 1;
constexpr u32 TITLE_STYLE_WORD = 64;
constexpr u32 RESIZABLE = UI_CTL_DLG_SIZE_WIDTH | UI_CTL_DLG_SIZE_HEIGHT;

// Shared by all frames using the procedure: filled when the procedure is registered, closed when
// it is unregistered.
UiSkinList g_dlgClose = {};
UiSkinList g_tipClose = {};

// A resizable window counts as titled even without the title flag. Painting, insets, hit testing
// and close box placement all ask here, which keeps them in agreement.
bool HasTitle(u32 flags) {
    return flags & (UI_CTL_DLG_TITLE | RESIZABLE);
}

// Hover is tested first, so a press that is dragged off the box shows the idle cell again until
// the pointer returns.
u32 CloseCell(const FrameRepaintedMsg* m) {
    if (m->hoverPart != PART_CLOSE) return 0;
    return m->pressedPart == PART_CLOSE ? 2 : 1;
}

// The close box's square in a frame rectangle.
FrameRect CloseBox(u32 flags, const FrameRect& r) {
    // Y grows upwards. In a 300 by 200 frame the titled box spans x 276 to 292 and y 182 to 198,
    // inside the title strip. Untitled, it spans x 274 to 290 and y 186 to 202, reaching 2 above
    // the frame into the art's outset.
    const float right = HasTitle(flags) ? r.right - 8 : r.right - 10;
    const float top = HasTitle(flags) ? r.top - 2 : r.top + 2;
    return {right - CLOSE_SIZE, top - CLOSE_SIZE, right, top};
}

// The order of the tests matters: a fixed-size window keeps its art whatever the fill, and a
// visible fill takes precedence over the art for the resize axes. The last line is reached with
// exactly one size flag set.
u32 BodyArt(u32 flags, u32 fill) {
    if (!(flags & RESIZABLE)) return ART_BODY_FIXED;
    if (fill >> 24) return ART_BODY_FILLED;
    if ((flags & RESIZABLE) == RESIZABLE) return ART_BODY_BOTH;
    return (flags & UI_CTL_DLG_SIZE_WIDTH) ? ART_BODY_WIDTH : ART_BODY_HEIGHT;
}

// Joins label and shortcut as "Label  [K]". A null or empty label adds nothing, and an empty
// shortcut leaves the brackets out.
void PaintTitle(u32 frame, u32 flags, const FrameRect& r) {
    const char16_t* label = FrameGetLabel(frame);
    const char16_t* shortcut = FrameGetShortcutText(frame);
    // One element more than put ever fills. With the zero initialisation, the text stays
    // terminated even when it is cut at the limit, which may drop the closing bracket.
    char16_t title[UI_CTL_DLG_TITLE_CHARS + 1] = {};
    u32 n = 0;
    auto put = [&](const char16_t* s) {
        for (; s && *s && n < UI_CTL_DLG_TITLE_CHARS; ++s) title[n++] = *s;
    };
    put(label);
    if (shortcut && *shortcut) {
        put(u"  [");
        put(shortcut);
        put(u"]");
    }
    // The close box's left edge is 24 in from the right (8 + 16), so 28 keeps the title 4 clear of
    // it.
    const float right = (flags & UI_CTL_DLG_CLOSE_BOX) ? r.right - 28 : r.right - 16;
    const FrameRect box = {r.left + 16, r.top - TITLE_HEIGHT, right, r.top};
    UiSkinText(frame, title, -1, &box, TITLE_LAYOUT, TITLE_STYLE_WORD, TITLE_COLOR, 3, nullptr, nullptr, TITLE_STYLE);
}

// Mask bit n asks for layer n: 1 is the fill on layer 0, 2 the art on layer 1, 4 the close box on
// layer 2 and 8 the title text on layer 3. A layer whose bit is clear must not be drawn again.
void PaintDlg(const FrameMsg* msg, const FrameRepaintedMsg* m) {
    const u32 frame = msg->frameId, flags = msg->handlerFlags, fill = static_cast<u32>(*msg->instance);
    const FrameRect& r = m->frame;
    const FrameRect o = {r.left - ART_OUTSET.left, r.bottom - ART_OUTSET.bottom, r.right + ART_OUTSET.right,
                         r.top + ART_OUTSET.top};
    const bool title = HasTitle(flags);
    if (title) {
        // For a 300 by 200 frame the art runs from y -5 to 212. The band takes 180 to 212 and the
        // body -5 to 180, so the two pieces meet without overlapping.
        const FrameRect band = {o.left, o.top - TITLE_BAND, o.right, o.top};
        const FrameRect body = {o.left, o.bottom, o.right, o.top - TITLE_BAND};
        if (m->mask & 2) UiSkinNineSlice(frame, &band, ART_TITLE, 128, 32, 1, nullptr);
        if ((m->mask & 1) && (fill >> 24)) {
            // Measured from the frame, the fill stays 7 in at the sides and 9 at the bottom, and
            // ends 20 below the top, where the title strip starts. A fill with a zero top byte
            // counts as no fill.
            const FrameRect inner = {body.left + 10, body.bottom + 14, body.right - 10, body.top};
            UiSkinQuad(frame, &inner, fill, 0, nullptr);
        }
        if (m->mask & 2) UiSkinNineSlice(frame, &body, BodyArt(flags, fill), 128, 128, 1, nullptr);
    } else if (m->mask & 2) {
        HandleRecord* model = nullptr;
        // The model is requested only for a tinted window. The handle that comes back belongs to
        // this function, which closes it once the colour is set.
        UiSkinNineSlice(frame, &o, ART_PANEL, 128, 128, 1, (flags & UI_CTL_DLG_TINTED) ? &model : nullptr);
        if (model) {
            GrModelSetColor(model, &TINT);
            HandleClose(model);
        }
    }
    if ((m->mask & 8) && title) PaintTitle(frame, flags, r);
    if ((m->mask & 4) && (flags & UI_CTL_DLG_CLOSE_BOX)) {
        const FrameRect box = CloseBox(flags, r);
        UiSkinCell(frame, &box, g_dlgClose, CloseCell(m), 2, nullptr);
    }
}

// A title adds to the chosen top inset: 10 + 20 = 30 normally, 3 + 20 = 23 when thin. A close box
// without a title replaces it with 16, thin or not.
void DlgInsets(u32 flags, FrameInsets* out) {
    FrameInsets r = (flags & UI_CTL_DLG_THIN) ? INSETS_THIN : INSETS;
    if (HasTitle(flags)) {
        r.top += TITLE_HEIGHT;
    } else if (flags & UI_CTL_DLG_CLOSE_BOX) {
        r.top = CLOSE_ONLY_TOP;
    }
    *out = r;
}

// The first match wins: grip, close box, then title strip. The close box of a titled window lies
// inside the strip, so testing the strip first would turn clicks on it into moves. With no match,
// the hit value is left as the caller set it.
void DlgHit(u32 flags, const FrameHitMsg* h) {
    const float w = h->width, hgt = h->height;
    // The origin is the bottom left corner, so low y and high x put the grip at the bottom right.
    if ((flags & RESIZABLE) && h->x >= w - GRIP_WIDTH && h->x < w && h->y >= 0 && h->y < GRIP_HEIGHT) {
        *h->hit = (flags & RESIZABLE) == RESIZABLE ? PART_SIZE_BOTH
                  : (flags & UI_CTL_DLG_SIZE_WIDTH) ? PART_SIZE_WIDTH
                                                    : PART_SIZE_HEIGHT;
        return;
    }
    if (flags & UI_CTL_DLG_CLOSE_BOX) {
        // Uses the painter's own rectangle function on a frame placed at the origin, so the
        // clickable square matches the drawn one.
        const FrameRect box = CloseBox(flags, {0, 0, w, hgt});
        if (h->x >= box.left && h->x < box.right && h->y >= box.bottom && h->y < box.top) {
            *h->hit = PART_CLOSE;
            return;
        }
    }
    if (HasTitle(flags) && h->x >= 0 && h->x < w && h->y >= hgt - TITLE_HEIGHT && h->y < hgt) *h->hit = PART_MOVE;
}

// Runs at creation and again whenever the preference changes. The else branch is therefore needed
// to withdraw a key that an earlier call registered.
void RegisterEscape(u32 frame, u32 flags) {
    if ((flags & UI_CTL_DLG_CLOSE_BOX) && !(flags & UI_CTL_DLG_NO_ESCAPE) && !PrGetFlag(ESCAPE_PREF_FLAG)) {
        FrameRegisterKey(frame, FRAME_KEY_ESCAPE, 0);
    } else {
        FrameUnregisterKey(frame, FRAME_KEY_ESCAPE, 0);
    }
}

// The fill colour lives in the handler entry's instance word; a change repaints everything.
void SetFill(const FrameMsg* msg, uptr color) {
    // Setting the same colour again costs no repaint.
    if (*msg->instance == color) return;
    *msg->instance = color;
    FrameClearContent(msg->frameId);
}

void CloseRepaint(u32 frame, uptr value) {
    // The changed field has one bit per part number. Clearing layer 2 alone redraws the close box
    // and leaves art, fill and title text as they are.
    if (reinterpret_cast<const FrameNonclientMsg*>(value)->changed & (1u << PART_CLOSE))
        FrameClearContentLayers(frame, 1u << 2);
}

// ---- Panel ----
constexpr u32 ART_TIP_BORDER = 143005;
constexpr u32 ART_TIP_FILLED = 284000;
constexpr float TIP_FILL_INSET = 2;
constexpr FrameInsets TIP_INSETS = {7, 9, 7, 9};
// Equals the distance from the panel's top to the lower edge of its close box, so content starts
// right below the box.
constexpr float TIP_CLOSE_TOP = 20;

// Uses the same mask bits as PaintDlg, without a title layer. The fill's top byte decides both
// whether the quad is drawn and which border art goes over it.
void PaintTip(const FrameMsg* msg, const FrameRepaintedMsg* m) {
    const u32 frame = msg->frameId, fill = static_cast<u32>(*msg->instance);
    const FrameRect& r = m->frame;
    if ((m->mask & 1) && (fill >> 24)) {
        const FrameRect inner = {r.left + TIP_FILL_INSET, r.bottom + TIP_FILL_INSET, r.right - TIP_FILL_INSET,
                                 r.top - TIP_FILL_INSET};
        UiSkinQuad(frame, &inner, fill, 0, nullptr);
    }
    if (m->mask & 2) UiSkinNineSlice(frame, &r, (fill >> 24) ? ART_TIP_FILLED : ART_TIP_BORDER, 32, 32, 1, nullptr);
    if ((m->mask & 4) && (msg->handlerFlags & UI_CTL_TIP_CLOSE_BOX)) {
        const FrameRect box = {r.right - 20, r.top - 20, r.right - 4, r.top - 4};
        UiSkinCell(frame, &box, g_tipClose, CloseCell(m), 2, nullptr);
    }
}
}  // namespace

// Cases that break also pass the message on to FrameDefaultProc. Insets, frame hits and Escape are
// answered completely here and return 0.
u32 UiCtlDlgProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId, flags = msg->handlerFlags;
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            UiSkinListCreate(&g_dlgClose, CLOSE_LIST, "UiCtlDlg", 137);
            break;
        case FRAME_MSG_PROC_UNREGISTERED:
            UiSkinListClose(&g_dlgClose);
            break;
        case FRAME_MSG_REPAINTED:
            PaintDlg(msg, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_CREATE:
            RegisterEscape(frame, flags);
            // Without this subscription, a change of the Escape preference would not reach windows
            // that are already open.
            FrameSubscribe(frame, PR_MSG_FLAG_CHANGED);
            break;
        case FRAME_MSG_INSETS:
            DlgInsets(flags, reinterpret_cast<FrameInsets*>(out));
            return 0;
        case FRAME_MSG_HIT_FRAME:
            DlgHit(flags, reinterpret_cast<const FrameHitMsg*>(value));
            return 0;
        case FRAME_MSG_KEY_DOWN:
            // The flags and the preference are not checked again here; RegisterEscape decides
            // whether the key is registered. Other keys go on to the default procedure.
            if (reinterpret_cast<const FrameKeyMsg*>(value)->action == FRAME_KEY_ESCAPE) {
                FrameRequestClose(frame);
                return 0;
            }
            break;
        case FRAME_MSG_NONCLIENT_HOVER:
            CloseRepaint(frame, value);
            break;
        case FRAME_MSG_MOVE_END:
        case FRAME_MSG_RESIZE_END:
            // The argument is the address of a local variable, so a receiver has to copy the frame
            // id and must not keep the pointer.
            if (!(flags & UI_CTL_DLG_NO_BROADCAST)) FrameBroadcast(UI_MSG_WINDOW_PLACED, reinterpret_cast<uptr>(&frame), 0);
            break;
        case PR_MSG_FLAG_CHANGED:
            if (reinterpret_cast<const PrMessageArgs*>(value)->id == ESCAPE_PREF_FLAG) RegisterEscape(frame, flags);
            break;
        case UI_MSG_SET_FILL:
            SetFill(msg, value);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiCtlTipProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 flags = msg->handlerFlags;
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            UiSkinListCreate(&g_tipClose, CLOSE_LIST, "UiCtlTip", 53);
            break;
        case FRAME_MSG_PROC_UNREGISTERED:
            UiSkinListClose(&g_tipClose);
            break;
        case FRAME_MSG_REPAINTED:
            PaintTip(msg, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_INSETS: {
            FrameInsets r = TIP_INSETS;
            if (flags & UI_CTL_TIP_CLOSE_BOX) r.top = TIP_CLOSE_TOP;
            *reinterpret_cast<FrameInsets*>(out) = r;
            return 0;
        }
        case FRAME_MSG_HIT_FRAME: {
            const auto* h = reinterpret_cast<const FrameHitMsg*>(value);
            // Repeats the rectangle from PaintTip by hand, so the two must change together. In a
            // 200 by 100 panel it covers x 180 to 196 and y 80 to 96.
            if ((flags & UI_CTL_TIP_CLOSE_BOX) && h->x >= h->width - 20 && h->x < h->width - 4 &&
                h->y >= h->height - 20 && h->y < h->height - 4)
                *h->hit = PART_CLOSE;
            return 0;
        }
        case FRAME_MSG_NONCLIENT_HOVER:
            CloseRepaint(msg->frameId, value);
            break;
        case UI_MSG_SET_FILL:
            SetFill(msg, value);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// ---- Hint panel ----
namespace {
// Two cells here, so hovered and pressed share the second one.
constexpr UiSkinListSpec HINT_CLOSE = {151818, {16, 16}, {32, 16}, 2, {0, 7, 18}};
constexpr UiSkinListSpec HINT_CLOSE_VARIANT = {151820, {16, 16}, {32, 16}, 2, {0, 7, 18}};
constexpr FrameInsets HINT_INSETS = {10, 12, 10, 12};
constexpr float HINT_CLOSE_TOP = 26;
// Indexed by HintVariant, as is BORDER in PaintHint.
UiSkinList g_hintClose[3] = {};  // normal, flag 2, flag 4

// If both flags are set, UI_CTL_HINT_ART_2 wins.
u32 HintVariant(u32 flags) {
    if (flags & UI_CTL_HINT_ART_2) return 1;
    return (flags & UI_CTL_HINT_ART_4) ? 2 : 0;
}

void PaintHint(const FrameMsg* msg, const FrameRepaintedMsg* m) {
    const u32 frame = msg->frameId, flags = msg->handlerFlags;
    const FrameRect& r = m->frame;
    static constexpr u32 BORDER[3] = {151817, 151819, 344369};
    if (m->mask & 2) UiSkinNineSlice(frame, &r, BORDER[HintVariant(flags)], 32, 32, 1, nullptr);
    if ((m->mask & 4) && (flags & UI_CTL_HINT_CLOSE_BOX)) {
        const FrameRect box = {r.right - 18, r.top - 26, r.right - 2, r.top - 10};
        // Does not use CloseCell, whose pressed result of 2 would lie past the end of these
        // two-cell lists. A press keeps the box lit even after the pointer has left it.
        const u32 cell = (m->pressedPart == PART_CLOSE || m->hoverPart == PART_CLOSE) ? 1 : 0;
        UiSkinCell(frame, &box, g_hintClose[HintVariant(flags)], cell, 2, nullptr);
    }
}
}  // namespace

u32 UiCtlHintProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 flags = msg->handlerFlags;
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            UiSkinListCreate(&g_hintClose[0], HINT_CLOSE, "UiCtlHint", 55);
            UiSkinListCreate(&g_hintClose[1], HINT_CLOSE_VARIANT, "UiCtlHint", 56);
            // The third variant has its own border but the same close art as the second. It still
            // gets its own list, so that drawing and closing can treat all three entries alike.
            UiSkinListCreate(&g_hintClose[2], HINT_CLOSE_VARIANT, nullptr, 0);
            break;
        case FRAME_MSG_PROC_UNREGISTERED:
            for (UiSkinList& list : g_hintClose) UiSkinListClose(&list);
            break;
        case FRAME_MSG_REPAINTED:
            PaintHint(msg, reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        case FRAME_MSG_INSETS: {
            FrameInsets r = HINT_INSETS;
            if (flags & UI_CTL_HINT_CLOSE_BOX) r.top = HINT_CLOSE_TOP;
            *reinterpret_cast<FrameInsets*>(out) = r;
            return 0;
        }
        case FRAME_MSG_HIT_FRAME: {
            const auto* h = reinterpret_cast<const FrameHitMsg*>(value);
            // Mirrors the box in PaintHint: 16 square, 2 in from the right and 10 down from the
            // top. HINT_CLOSE_TOP matches its lower edge at 26.
            if ((flags & UI_CTL_HINT_CLOSE_BOX) && h->x >= h->width - 18 && h->x < h->width - 2 &&
                h->y >= h->height - 26 && h->y < h->height - 10)
                *h->hit = PART_CLOSE;
            return 0;
        }
        case FRAME_MSG_NONCLIENT_HOVER:
            CloseRepaint(msg->frameId, value);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
