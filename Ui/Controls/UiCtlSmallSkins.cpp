// Skins of titles, backgrounds, selectable items, flat buttons and expand toggles.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {
// Text sits on layer 6 and the selection frame on SELECTION_LAYER, 5, so the two stay on separate
// layers of the same frame.
constexpr u32 TEXT_LAYER = 6;
constexpr u32 TEXT_PLAIN = 0xFFF0F0F0u;
constexpr u32 TEXT_GREY = 0xFFA0A0A0u;
constexpr u32 TEXT_SELECTED = 0xFFFFEAB8u;
// Passed as both texture width and height wherever these skins call the nine-slice with square
// art; the title plate has its own 512 by 32 pair.
constexpr float ART_TEXTURE = 32;

// ---- Title ----
constexpr u32 ART_PLATE = 164469;
constexpr float PLATE_TEXTURE[2] = {512, 32};
constexpr u32 TITLE_COLOR = 0xFFFFFFFFu;
constexpr u32 TITLE_STYLE_WORD = 16;
constexpr u32 TITLE_TEXT_STYLE = 8;
constexpr FrameInsets TITLE_INSETS = {12, 8, 12, 8};

// ---- Background ----
constexpr u32 ART_OVERLAY = 144524;
constexpr u32 ART_FRAMED = 156340;
// Serves both as the layer to draw on and as the bit to test in the repaint mask, 1 << 9 = 0x200.
constexpr u32 OVERLAY_LAYER = 9;
// The top byte, 0x80 of 0xFF, is about half; the other three bytes stay full, so the art keeps its
// own hue.
constexpr u32 HALF_TINT = 0x80FFFFFFu;
constexpr FrameInsets FRAMED_INSETS = {4, 9, 4, 10};
constexpr FrameInsets PLAIN_INSETS = {6, 4, 6, 4};

// The first matching flag wins, so a frame with both PLAIN_2 and PLAIN_4 gets 134696. With none of
// the three set the result is 134698, so there is art for any flag word.
u32 PlainBackground(u32 flags) {
    if (flags & UI_CTL_BG_PLAIN_2) return 134696;
    if (flags & UI_CTL_BG_PLAIN_4) return 134697;
    if (flags & UI_CTL_BG_PLAIN_10) return 191395;
    return 134698;
}

// Draws at most one nine-slice per repaint. The overlay flag outranks the framed one, and framed
// outranks the plain choices. An overlay frame draws nothing for mask bit 0, because the layer 0
// branch is the else of the flag test and not of the mask test.
void PaintBackground(const FrameMsg* msg, const FrameRepaintedMsg* m) {
    const u32 frame = msg->frameId, flags = msg->handlerFlags;
    HandleRecord* model = nullptr;
    // The skin call is asked to hand back its model only when a tint must be applied. Otherwise
    // keep is null and no handle has to be closed here.
    HandleRecord** keep = (flags & UI_CTL_BG_HALF_TINT) ? &model : nullptr;
    if (flags & UI_CTL_BG_OVERLAY) {
        if (m->mask & (1u << OVERLAY_LAYER))
            UiSkinNineSlice(frame, &m->frame, ART_OVERLAY, ART_TEXTURE, ART_TEXTURE, OVERLAY_LAYER, keep);
    } else if (m->mask & 1) {
        if (flags & UI_CTL_BG_FRAMED) {
            UiSkinNineSlice(frame, &m->frame, ART_FRAMED, ART_TEXTURE, ART_TEXTURE, 0, keep, 4, 0);
        } else {
            UiSkinNineSlice(frame, &m->frame, PlainBackground(flags), ART_TEXTURE, ART_TEXTURE, 0, keep);
        }
    }
    // Stays null when no tint was asked for or when the mask skipped the drawing, so both cases
    // end here. Otherwise the tint is set first and the handle closed last, since the model is
    // reached through that handle.
    if (model) {
        GrModelSetColor(model, &HALF_TINT);
        HandleClose(model);
    }
}

// ---- Selectable text ----
constexpr FrameInsets SELECTABLE_INSETS = {1, 0, 1, 2};
// Used as the layer number and, shifted, as the repaint mask bit 0x20; the test and the draw must
// keep using the same value.
constexpr u32 SELECTION_LAYER = 5;

// ---- Flat button ----
constexpr u32 ART_FLAT_PRESSED = 134698;
constexpr u32 ART_FLAT_HOVER = 134696;
constexpr u32 ART_FLAT_CHECK = 157942;
constexpr FrameInsets FLAT_INSETS = {10, 10, 10, 10};
// Fields run left, bottom, right, top, as the sum in UiCtlFlatBtnProc shows. Added to insets of 10
// this gives left 12, bottom 8, right 8, top 12: the content moves 2 right and 2 down, while each
// opposite pair still adds up to 20, so its size does not change.
constexpr FrameInsets FLAT_PRESSED_SHIFT = {2, -2, -2, 2};
constexpr CtlBtnLabelMetrics FLAT_METRICS = {32, 32, 8};
constexpr u32 FLAT_CHECK_LAYER = 4;

// ---- Expand toggle ----
constexpr UiSkinListSpec EXPAND_LIST = {193142, {16, 16}, {32, 32}, 4, {17, 7, 26}};
// One list shared by all expand toggles. It is filled when UiCtlBtnExpandProc is registered and
// closed when it is unregistered, and painting relies on it in between.
UiSkinList g_expand = {};
}  // namespace

u32 UiCtlTitleTextProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlTextProc;
            break;
        case FRAME_MSG_CREATE: {
            // The default handling of creation runs first, so that the color and style messages
            // below reach a text control that is already set up. Its result is kept and returned
            // after them.
            const u32 result = FrameDefaultProc(msg, value, out);
            FrameSendMsg(msg->frameId, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&TITLE_COLOR), 0);
            FrameSendMsg(msg->frameId, CTL_TEXT_SET_STYLE_WORD, TITLE_STYLE_WORD, 0);
            FrameSetTextStyle(msg->frameId, TITLE_TEXT_STYLE);
            return result;
        }
        case FRAME_MSG_REPAINTED: {
            const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
            // Mask bit 4 is 1 << 2, matching the layer 2 passed to the draw. The message then goes
            // on to the default handler, so the plate is an addition to the base control's own
            // repaint.
            if (m->mask & 4) UiSkinNineSlice(msg->frameId, &m->frame, ART_PLATE, PLATE_TEXTURE[0], PLATE_TEXTURE[1], 2, nullptr);
            break;
        }
        case FRAME_MSG_INSETS: {
            // The default answer is written to out first and then replaced. In the other order the
            // base control could overwrite the title's insets.
            const u32 result = FrameDefaultProc(msg, value, out);
            *reinterpret_cast<FrameInsets*>(out) = TITLE_INSETS;
            return result;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiCtlBackgroundProc(const FrameMsg* msg, uptr value, uptr out) {
    // Painting does not end the message; it still reaches FrameDefaultProc at the bottom.
    if (msg->code == FRAME_MSG_REPAINTED) PaintBackground(msg, reinterpret_cast<const FrameRepaintedMsg*>(value));
    // Framed and plain backgrounds answer with their own insets. An overlay frame falls through
    // and keeps the default ones.
    if (msg->code == FRAME_MSG_INSETS && !(msg->handlerFlags & UI_CTL_BG_OVERLAY)) {
        *reinterpret_cast<FrameInsets*>(out) = (msg->handlerFlags & UI_CTL_BG_FRAMED) ? FRAMED_INSETS : PLAIN_INSETS;
        return 0;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiCtlSelectableTextProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlTextSelectableProc;
            break;
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = SELECTABLE_INSETS;
            return 0;
        case CTL_TEXTSEL_DRAW_TEXT:
        case CTL_TEXTSEL_DRAW_NUMBER: {
            const auto* p = reinterpret_cast<const CtlTextSelPaint*>(value);
            u32 color = TEXT_PLAIN;
            // Disabled is tested before selected, so a disabled line is grey even while it is
            // selected.
            if (!FrameIsEnabled(frame)) {
                color = TEXT_GREY;
            } else if (CtlTextSelectableGetSelected(frame)) {
                color = TEXT_SELECTED;
            }
            // Number drawing differs from text drawing only by the extra bit 1 (17 = 16 | 1). The
            // value is or-ed into the style word, so bits the caller has already set survive.
            const u32 styleAdd = msg->code == CTL_TEXTSEL_DRAW_TEXT ? 16 : 17;
            UiSkinText(frame, p->text, -1, &p->rect, p->layoutFlags | FRAME_TEXT_MIDDLE, p->styleWord | styleAdd, color,
                       TEXT_LAYER);
            return 0;
        }
        case CTL_TEXTSEL_DRAW_BACKGROUND: {
            const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
            if (m->mask & (1u << SELECTION_LAYER)) {
                // Being under the mouse is not enough: the control must also be active to count as
                // hovered. The frame call below is made in every state, with selected and hovered
                // passed as separate values.
                const u32 hovered = CtlTextSelectableGetActive(frame) && FrameIsMouseOver(frame);
                UiArtDrawSelectionFrame(frame, &m->frame, SELECTION_LAYER, CtlTextSelectableGetSelected(frame), hovered,
                                        nullptr);
            }
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiCtlFlatBtnProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlBtnProc;
            break;
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            if (part->word0 == CTL_PART_BACKGROUND) {
                // Pressed outranks hover. An idle button draws nothing, yet the part is still
                // answered with 0, which keeps UiCtlBtnProc from painting its own background.
                if (CtlBtnIsPressed(frame)) {
                    UiSkinNineSlice(frame, &part->rect, ART_FLAT_PRESSED, ART_TEXTURE, ART_TEXTURE, 0, nullptr);
                } else if (FrameIsMouseOver(frame)) {
                    UiSkinNineSlice(frame, &part->rect, ART_FLAT_HOVER, ART_TEXTURE, ART_TEXTURE, 0, nullptr);
                }
                return 0;
            }
            if (part->word0 == CTL_PART_CHECK_MARK) {
                if (CtlBtnIsChecked(frame)) {
                    // Picks the 32 by 32 quarter that starts at x 32, y 0 of the 64 by 64 texture.
                    // An unchecked button skips the draw but still returns 0, so no base mark
                    // appears.
                    const float origin[2] = {32, 0}, source[2] = {32, 32};
                    UiSkinImage(frame, &part->rect, ART_FLAT_CHECK, 64, 64, origin, source, 7, 0, FLAT_CHECK_LAYER,
                                nullptr);
                }
                return 0;
            }
            // Parts other than background and check mark go to the default handler.
            break;
        }
        case FRAME_MSG_INSETS: {
            FrameInsets r = FLAT_INSETS;
            if (CtlBtnIsPressed(frame))
                r = {r.left + FLAT_PRESSED_SHIFT.left, r.bottom + FLAT_PRESSED_SHIFT.bottom,
                     r.right + FLAT_PRESSED_SHIFT.right, r.top + FLAT_PRESSED_SHIFT.top};
            *reinterpret_cast<FrameInsets*>(out) = r;
            return 0;
        }
        case CTL_BTN_GET_LABEL_METRICS:
            *reinterpret_cast<CtlBtnLabelMetrics*>(out) = FLAT_METRICS;
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiCtlBtnExpandProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            q->base = UiCtlBtnProc;
            *q->style |= CTL_BTN_STYLE_TOGGLE | CTL_BTN_STYLE_ON_PRESS;
            break;
        }
        case FRAME_MSG_PROC_REGISTERED:
            UiSkinListCreate(&g_expand, EXPAND_LIST, "UiCtlBtnExpand", 84);
            break;
        case FRAME_MSG_PROC_UNREGISTERED:
            // Unregistering expects the list made at registration; the assert catches an unmatched
            // call before the close.
            if (!g_expand.list) EdErrorAssert("", "UiCtlBtnExpand", 102);
            UiSkinListClose(&g_expand);
            break;
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            if (part->word0 == CTL_PART_BACKGROUND) {
                // Checked adds 2 and hover adds 1: cell 0 is unchecked, 1 unchecked under the
                // mouse, 2 checked, 3 checked under the mouse. The art must keep this cell order.
                const u32 cell = (CtlBtnIsChecked(frame) ? 2 : 0) + (FrameIsMouseOver(frame) ? 1 : 0);
                UiSkinCell(frame, &part->rect, g_expand, cell, part->layer, nullptr);
            }
            // Returned for every part, so the toggle shows only its cell and none of the base
            // button's other parts.
            return 0;
        }
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = {0, 0, 0, 0};
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
