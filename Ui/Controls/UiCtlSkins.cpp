// Skins of the scrolling controls, lists, drop-down lists, tabbed pages and message dialogs.
#include "Engine/Controls/CtlApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"

namespace {
constexpr u32 TEXT_LAYER = 6;
constexpr u32 TEXT_PLAIN = 0xFFF0F0F0u;
constexpr u32 TEXT_GREY = 0xFFA0A0A0u;
constexpr u32 TEXT_SELECTED = 0xFFFFEAB8u;
constexpr u32 TEXT_WHITE = 0xFFFFFFFFu;
constexpr u32 ART_HOVER = 134700;
constexpr float HOVER_TEXTURE = 32;
constexpr u32 HOVER_OPTIONS[2] = {14, 0x100000};

// Handlers in this namespace's callers end here when they have not fully answered a message. In
// their switches a `break` therefore means "do my part, then let the default handling run", while
// `return 0` stops the message at the skin.
u32 Pass(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}

// The four numbers are signed shifts added to the edges, in the order left, bottom, right, top.
// Growing a rectangle takes negative left and bottom with positive right and top; shrinking takes
// the opposite signs, as PaintField does.
FrameRect Grown(const FrameRect& r, float left, float bottom, float right, float top) {
    return {r.left + left, r.bottom + bottom, r.right + right, r.top + top};
}

// ---- Scroll bar ----
constexpr UiSkinListSpec ARROWS_V = {134723, {16, 16}, {64, 16}, 4, {17, 7, 18}};
constexpr UiSkinListSpec ARROWS_H = {134724, {16, 16}, {64, 16}, 4, {17, 7, 18}};
constexpr u32 TRACK[2] = {134725, 134726};  // vertical, horizontal
// Same order as TRACK, because PaintScrollPart indexes both arrays and g_arrows with one axis
// number.
constexpr u32 THUMB[2] = {134727, 134728};
constexpr float SCROLL_TEXTURE = 16;
constexpr float SCROLL_METRICS[2] = {16, 16};
// Shared by the scroll bars of this skin, not owned by one frame. UiCtlScrollProc fills both lists
// when the procedure is registered and closes them when it is unregistered, so painting must fall
// between those two messages.
UiSkinList g_arrows[2] = {};

// Asks the scroll control itself, so the skin keeps no pressed state of its own. The answer starts
// at 0 and stays 0 if the message writes nothing.
u32 PressedPart(u32 frame) {
    u32 part = 0;
    FrameSendMsg(frame, CTL_SCROLL_GET_PRESSED_PART, 0, reinterpret_cast<uptr>(&part));
    return part;
}

// Expects a part code that UiCtlScrollProc has already checked to lie between the increase arrow
// and the thumb. The default branch draws the thumb for whatever is left, so a new part code needs
// its own case here.
void PaintScrollPart(const FrameMsg* msg, const FramePaint* part) {
    const u32 axis = (msg->style & CTL_SCROLL_STYLE_HORIZONTAL) ? 1 : 0;
    const u32 frame = msg->frameId;
    switch (part->word0) {
        case CTL_SCROLL_PAINT_INC_ARROW:
            // The four cells hold the resting pair first and the pressed pair after it: the
            // increase arrow goes from cell 1 to 3 when pressed, the decrease arrow from 0 to 2.
            // Pressed is resting plus 2.
            UiSkinCell(frame, &part->rect, g_arrows[axis], PressedPart(frame) == CTL_SCROLL_PART_INC_ARROW ? 3 : 1,
                       part->layer, part->modelOut);
            break;
        case CTL_SCROLL_PAINT_DEC_ARROW:
            UiSkinCell(frame, &part->rect, g_arrows[axis], PressedPart(frame) == CTL_SCROLL_PART_DEC_ARROW ? 2 : 0,
                       part->layer, part->modelOut);
            break;
        case CTL_SCROLL_PAINT_TRACK: {
            // The source runs from 0, 0 to 16, 16, which is the whole track texture.
            const float origin[2] = {0, 0}, source[2] = {SCROLL_TEXTURE, SCROLL_TEXTURE};
            UiSkinImage(frame, &part->rect, TRACK[axis], SCROLL_TEXTURE, SCROLL_TEXTURE, origin, source, 7, 0,
                        part->layer, part->modelOut);
            break;
        }
        default:
            UiSkinNineSlice(frame, &part->rect, THUMB[axis], SCROLL_TEXTURE, SCROLL_TEXTURE, part->layer,
                            part->modelOut);
            break;
    }
}

// ---- Lists ----
constexpr CtlListMetrics LIST_METRICS = {UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
constexpr u32 LIST_SELECTION_PART = 1;
constexpr u32 LIST_SELECTION_LAYER = 4;
constexpr u32 LIST_STYLE_WORD = 0x10;
constexpr u32 ART_POPUP = 134714;
constexpr FrameInsets POPUP_INSETS = {4, 4, 4, 2};

// ---- Drop-down list ----
constexpr u32 ART_FIELD = 134713;
constexpr u32 ART_FIELD_DISABLED = 300838;
constexpr u32 ART_FIELD_OPEN = 134715;
constexpr float FIELD_TEXTURE[2] = {128, 32};
constexpr u32 FIELD_LAYER = 0;
constexpr float HOVER_INSET = 3;
constexpr FrameInsets DROPLIST_INSETS = {14, 9, 36, 11};
constexpr CtlDropListPopupInfo POPUP_INFO = {UiCtlDropListPopupProc, 4, -4, 5, -5};
constexpr u32 DROPLIST_POPUP_CHILD = 0;  // the control's own child id for its open list

// Picks one of three pictures for the closed field and lays the hover picture over it. Open state,
// enabled state and hover are read afresh at paint time, so a change shows up once the frame's
// content is cleared and painted again.
void PaintField(u32 frame, const FramePaint* part) {
    u32 art = ART_FIELD_DISABLED;
    // The open list exists as a child frame, so its presence is the open state. It is tested
    // before the enabled state, which means an open field shows the open picture even if the frame
    // is disabled.
    if (FrameGetChild(frame, DROPLIST_POPUP_CHILD)) {
        art = ART_FIELD_OPEN;
    } else if (FrameIsEnabled(frame)) {
        art = ART_FIELD;
    }
    UiSkinNineSlice(frame, &part->rect, art, FIELD_TEXTURE[0], FIELD_TEXTURE[1], FIELD_LAYER, nullptr);
    if (!FrameIsMouseOver(frame)) return;
    // Shrinks the hover picture by 3 on each side so the field's border stays visible: a field
    // from 0, 0 to 100, 20 gives a highlight from 3, 3 to 97, 17.
    const FrameRect r = Grown(part->rect, HOVER_INSET, HOVER_INSET, -HOVER_INSET, -HOVER_INSET);
    const float origin[2] = {0, 0}, source[2] = {HOVER_TEXTURE, HOVER_TEXTURE};
    UiSkinImage(frame, &r, ART_HOVER, HOVER_TEXTURE, HOVER_TEXTURE, origin, source, HOVER_OPTIONS[0], HOVER_OPTIONS[1],
                part->layer, nullptr);
}

// ---- Pages ----
constexpr CtlPageTabMetrics TAB_METRICS = {UiCtlPageBodyProc, UiCtlPageTabProc, 8, 0, -2, 26, 0};
constexpr u32 ART_PAGE = 134720;
constexpr u32 ART_TAB_SELECTED = 134721;
constexpr u32 ART_TAB = 134722;
constexpr float PAGE_TEXTURE = 32;
constexpr FrameInsets PAGE_BODY_INSETS = {8, 8, 8, 12};
constexpr FrameInsets TAB_INSETS = {16, 2, 16, 14};
// The second and fourth values add up to 16 here (4 + 12) and in TAB_INSETS (2 + 14). Checking a
// tab therefore shifts its content by 2 without changing the room taken; keep the sums equal when
// editing either one.
constexpr FrameInsets TAB_INSETS_CHECKED = {16, 4, 16, 12};
constexpr u32 TAB_LABEL_STYLE = 0x40;

// Tests one layer's bit in the repaint mask: layer 0 is bit value 1, layer 2 would be 4. The layer
// must be below 32 for the shift to be valid.
bool Repaints(uptr value, u32 layer) {
    return reinterpret_cast<const FrameRepaintedMsg*>(value)->mask & (1u << layer);
}
// Returns a reference into the message record, so it must not be kept after the message has been
// handled.
const FrameRect& RectOf(uptr value) {
    return reinterpret_cast<const FrameRepaintedMsg*>(value)->frame;
}
}  // namespace

// Puts the skinned button and view into the standard message dialog. Both answers are written
// first and the message still goes on to the default handling.
u32 UiCtlMsgDlgProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CLASS_QUERY) reinterpret_cast<FrameClassQuery*>(value)->base = DlgMsgProc;
    if (msg->code == CTL_MSGDLG_GET_HOOKS) *reinterpret_cast<DlgMsgHooks*>(out) = {UiCtlBtnProc, UiCtlViewProc};
    return Pass(msg, value, out);
}

u32 UiCtlViewProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CLASS_QUERY) reinterpret_cast<FrameClassQuery*>(value)->base = CtlViewProc;
    // The view asks which procedure its scroll bar should use; this answer is what gives skinned
    // views the skinned bar.
    if (msg->code == CTL_VIEW_GET_SCROLL_HOOK) *reinterpret_cast<FrameProc*>(out) = UiCtlScrollProc;
    return Pass(msg, value, out);
}

// Skins the standard scroll control: it supplies pictures and metrics, and leaves behaviour to the
// base named in the class query.
u32 UiCtlScrollProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlScrollProc;
            break;
        case FRAME_MSG_PROC_REGISTERED:
            UiSkinListCreate(&g_arrows[0], ARROWS_V, nullptr, 0);
            UiSkinListCreate(&g_arrows[1], ARROWS_H, nullptr, 0);
            break;
        case FRAME_MSG_PROC_UNREGISTERED:
            UiSkinListClose(&g_arrows[0]);
            UiSkinListClose(&g_arrows[1]);
            break;
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            // Part codes outside this range are not drawn here and go on to the default handling.
            if (part->word0 < CTL_SCROLL_PAINT_INC_ARROW || part->word0 > CTL_SCROLL_PAINT_THUMB) break;
            PaintScrollPart(msg, part);
            return 0;
        }
        case CTL_SCROLL_GET_METRICS: {
            // For this message the two floats are written through `value`, whereas the list's
            // metrics below go through `out`.
            auto* m = reinterpret_cast<float*>(value);
            m[0] = SCROLL_METRICS[0];
            m[1] = SCROLL_METRICS[1];
            return 0;
        }
        default:
            break;
    }
    return Pass(msg, value, out);
}

// Skins the standard list. UiCtlDropListPopupProc names this procedure as its base, so changes to
// selection, metrics or text colours here also affect open drop-down lists.
u32 UiCtlListProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlListProc;
            break;
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            if (part->word0 != LIST_SELECTION_PART) break;
            // The selection frame reaches past the row, further on the right than on the left: a
            // row from 0, 0 to 100, 20 is framed from -3, -1 to 105, 21.
            const FrameRect r = Grown(part->rect, -3, -1, 5, 1);
            UiArtDrawSelectionFrame(msg->frameId, &r, LIST_SELECTION_LAYER, 1, 0, part->modelOut);
            return 0;
        }
        case CTL_LIST_GET_METRICS:
            *reinterpret_cast<CtlListMetrics*>(out) = LIST_METRICS;
            return 0;
        case CTL_LIST_DRAW_TEXT:
        case CTL_LIST_DRAW_TEXT_DISABLED:
        case CTL_LIST_DRAW_TEXT_SELECTED: {
            // Indexed by the distance from CTL_LIST_DRAW_TEXT, so the three message codes must
            // stay consecutive and in this order: plain, disabled, selected. For the selected code
            // the index is 2.
            const u32 colors[3] = {TEXT_PLAIN, TEXT_GREY, TEXT_SELECTED};
            UiSkinTextRec(msg->frameId, reinterpret_cast<const FrameTextRec*>(value), 0, LIST_STYLE_WORD,
                          colors[msg->code - CTL_LIST_DRAW_TEXT], TEXT_LAYER);
            return 0;
        }
        default:
            break;
    }
    return Pass(msg, value, out);
}

// Adds a background and insets on top of the skinned list. Other paint parts, such as the
// selection, are passed on towards UiCtlListProc.
u32 UiCtlDropListPopupProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlListProc;
            break;
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            if (part->word0 != CTL_PART_BACKGROUND) break;
            UiSkinNineSlice(msg->frameId, &part->rect, ART_POPUP, 32, 32, part->layer, part->modelOut);
            return 0;
        }
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = POPUP_INSETS;
            return 0;
        default:
            break;
    }
    return Pass(msg, value, out);
}

// Skins the closed field and, through POPUP_INFO, names the procedure for the list it opens.
u32 UiCtlDropListProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlDropListProc;
            break;
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            if (part->word0 != CTL_PART_BACKGROUND) break;
            PaintField(frame, part);
            return 0;
        }
        // The field picture and text colour depend on the enabled state, and the highlight on
        // hover. The old content is dropped so that PaintField runs again, and the message then
        // continues to the base.
        case FRAME_MSG_ENABLED:
        case FRAME_MSG_HOVER:
            FrameClearContent(frame);
            break;
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = DROPLIST_INSETS;
            return 0;
        case CTL_DROPLIST_GET_POPUP_PROC:
            *reinterpret_cast<CtlDropListPopupInfo*>(out) = POPUP_INFO;
            break;
        case CTL_DROPLIST_DRAW_TEXT:
            UiSkinTextRec(frame, reinterpret_cast<const FrameTextRec*>(value), FRAME_TEXT_MIDDLE, 0x10,
                          FrameIsEnabled(frame) ? TEXT_WHITE : TEXT_GREY, TEXT_LAYER);
            return 0;
        default:
            break;
    }
    return Pass(msg, value, out);
}

u32 UiCtlPageProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlPageProc;
            break;
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = {0, 0, 0, 0};
            return 0;
        // A nonzero `value` gets a zeroed record, which names no body or tab procedure. Zero gets
        // TAB_METRICS, which brings in UiCtlPageBodyProc and UiCtlPageTabProc.
        case CTL_PAGE_GET_TAB_METRICS:
            *reinterpret_cast<CtlPageTabMetrics*>(out) = value ? CtlPageTabMetrics{} : TAB_METRICS;
            return 0;
        default:
            break;
    }
    return Pass(msg, value, out);
}

u32 UiCtlPageBodyProc(const FrameMsg* msg, uptr value, uptr out) {
    // The page picture goes on layer 0 when that layer is being repainted; the message is still
    // passed on afterwards.
    if (msg->code == FRAME_MSG_REPAINTED && Repaints(value, 0))
        UiSkinNineSlice(msg->frameId, &RectOf(value), ART_PAGE, PAGE_TEXTURE, PAGE_TEXTURE, 0, nullptr);
    if (msg->code == FRAME_MSG_INSETS) {
        *reinterpret_cast<FrameInsets*>(out) = PAGE_BODY_INSETS;
        return 0;
    }
    return Pass(msg, value, out);
}

u32 UiCtlPageTabProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        // Swallows the base button's paint parts, because the tab picture is drawn on
        // FRAME_MSG_REPAINTED instead. Passing this on would let the default handling paint as
        // well.
        case FRAME_MSG_PAINT:
            return 0;
        case FRAME_MSG_REPAINTED:
            if (Repaints(value, 0))
                UiSkinNineSlice(frame, &RectOf(value), CtlBtnIsChecked(frame) ? ART_TAB_SELECTED : ART_TAB,
                                PAGE_TEXTURE, PAGE_TEXTURE, 0, nullptr);
            break;
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = CtlBtnIsChecked(frame) ? TAB_INSETS_CHECKED : TAB_INSETS;
            return 0;
        // The label's text, length and style arrive in the paint record. TAB_LABEL_STYLE is added
        // with OR, so the style bits the button asked for are kept.
        case CTL_BTN_DRAW_LABEL: {
            const auto* p = reinterpret_cast<const FramePaintMsg*>(value);
            UiSkinText(frame, reinterpret_cast<const char16_t*>(p->words[CTL_BTN_LABEL_TEXT]),
                       static_cast<i32>(p->words[CTL_BTN_LABEL_LENGTH]), &p->rect, p->word0,
                       p->word1 | TAB_LABEL_STYLE, FrameIsEnabled(frame) ? TEXT_WHITE : TEXT_GREY, TEXT_LAYER);
            return 0;
        }
        default:
            break;
    }
    return Pass(msg, value, out);
}
