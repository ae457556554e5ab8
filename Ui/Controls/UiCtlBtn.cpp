/*
 * Puts a skin on the engine's button: it draws the background, check mark and label and answers
 * questions of size, while CtlBtnProc, named as the base class, supplies the rest. UiCtlBtnProc
 * sorts the messages and hands painting, insets and label to small helpers, which read the frame's
 * current state and store none. The one thing shared between buttons is g_check, the check mark
 * art, created when the proc is registered and closed when it is unregistered. Messages not
 * consumed here end in FrameDefaultProc.
 */
#include <algorithm>

#include "Engine/Controls/CtlApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {
constexpr char FILE_BTN[] = "UiCtlBtn";

constexpr UiSkinListSpec CHECK_LIST = {134699, {21, 21}, {128, 32}, 6, {17, 7, 18}};
constexpr u32 ART_HOVER = 134700;
constexpr float ART_TEXTURE = 32;
// Art by set (alternate, default button, other) and state (disabled, pressed, released).
constexpr u32 ART[3][3] = {
    {134707, 134708, 134709},
    {134703, 195338, 134702},
    {134703, 134704, 134705},
};
constexpr u32 DEFAULT_STYLES = CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_KEYS;
constexpr u32 HOVER_OPTIONS[2] = {14, 0x100000};

constexpr FrameInsets INSETS = {10, 11, 10, 9};
constexpr FrameInsets INSETS_ALTERNATE = {6, 5, 8, 6};
constexpr FrameInsets PRESSED_SHIFT = {1, -1, -1, 1};
constexpr FrameInsets PRESSED_SHIFT_ALTERNATE = {0, -1, 0, 1};

constexpr u32 LABEL_LAYER = 6;
constexpr u32 LABEL_STYLE_BITS = 0x40;
constexpr u32 LABEL_WHITE = 0xFFFFFFFFu;
constexpr u32 LABEL_GREY = 0xFFA0A0A0u;  // disabled, and the dark flash phase instead of hiding
constexpr CtlBtnLabelMetrics METRICS = {18, 18, 4};
constexpr float MIN_WIDTH_100 = 100;
constexpr float MIN_WIDTH_120 = 120;

UiSkinList g_check = {};

// Checked and pressed share one look, so a button that stays checked keeps the pressed art and the
// shifted insets after the mouse is released.
bool Lit(u32 frame) {
    return CtlBtnIsChecked(frame) || CtlBtnIsPressed(frame);
}

void PaintBackground(const FrameMsg* msg, const FramePaint* part) {
    const u32 frame = msg->frameId;
    // The alternate flag wins over the default-button styles: a button with both takes row 0.
    const u32 set = (msg->handlerFlags & UI_CTL_BTN_ALTERNATE) ? 0 : (msg->style & DEFAULT_STYLES) ? 1 : 2;
    const u32 state = !FrameIsEnabled(frame) ? 0 : Lit(frame) ? 1 : 2;
    UiSkinNineSlice(frame, &part->rect, ART[set][state], ART_TEXTURE, ART_TEXTURE, part->layer, part->modelOut);
    if (!FrameIsMouseOver(frame)) return;
    const float origin[2] = {0, 0}, source[2] = {ART_TEXTURE, ART_TEXTURE};
    UiSkinImage(frame, &part->rect, ART_HOVER, ART_TEXTURE, ART_TEXTURE, origin, source, HOVER_OPTIONS[0],
                HOVER_OPTIONS[1], part->layer, nullptr);
}

// Cells 0 and 1 are unchecked, 2 and 3 checked, the odd one of each pair pressed. The disabled
// pair runs the other way, 4 checked and 5 unchecked. Disabled is tested first and so wins over
// pressed.
u32 CheckCell(u32 frame) {
    const bool checked = CtlBtnIsChecked(frame) != 0;
    if (!FrameIsEnabled(frame)) return checked ? 4 : 5;
    if (CtlBtnIsPressed(frame)) return checked ? 3 : 1;
    return checked ? 2 : 0;
}

// The shift adds to one side what it takes from the opposite one, so the content moves without
// changing size: {10, 11, 10, 9} becomes {11, 10, 9, 10}, one right and one down, still 20 in each
// direction.
void Insets(const FrameMsg* msg, FrameInsets* insets) {
    const bool alternate = msg->handlerFlags & UI_CTL_BTN_ALTERNATE;
    FrameInsets r = alternate ? INSETS_ALTERNATE : INSETS;
    if (Lit(msg->frameId)) {
        const FrameInsets& d = alternate ? PRESSED_SHIFT_ALTERNATE : PRESSED_SHIFT;
        r = {r.left + d.left, r.bottom + d.bottom, r.right + d.right, r.top + d.top};
    }
    *insets = r;
}

void DrawLabel(u32 frame, const FramePaintMsg* p) {
    const bool grey = !FrameIsEnabled(frame) || p->words[CTL_BTN_LABEL_PHASE];
    UiSkinText(frame, reinterpret_cast<const char16_t*>(p->words[CTL_BTN_LABEL_TEXT]),
               static_cast<i32>(p->words[CTL_BTN_LABEL_LENGTH]), &p->rect, p->word0, p->word1 | LABEL_STYLE_BITS,
               grey ? LABEL_GREY : LABEL_WHITE, LABEL_LAYER);
}
}  // namespace

u32 UiCtlBtnProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlBtnProc;
            break;
        case FRAME_MSG_PROC_REGISTERED:
            UiSkinListCreate(&g_check, CHECK_LIST, FILE_BTN, 64);
            break;
        case FRAME_MSG_PROC_UNREGISTERED:
            UiSkinListClose(&g_check);
            break;
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            if (part->word0 == CTL_PART_BACKGROUND) {
                // Consumed even without the art style, so the base class gets no chance to paint a
                // background of its own.
                if (msg->style & UI_CTL_BTN_STYLE_ART) PaintBackground(msg, part);
                return 0;
            }
            if (part->word0 == CTL_PART_CHECK_MARK) {
                UiSkinCell(msg->frameId, &part->rect, g_check, CheckCell(msg->frameId), part->layer, part->modelOut);
                return 0;
            }
            break;
        }
        case FRAME_MSG_INSETS:
            // Consumed either way: without art the control's own insets would not match the look.
            if (msg->style & UI_CTL_BTN_STYLE_ART) Insets(msg, reinterpret_cast<FrameInsets*>(out));
            return 0;
        case FRAME_MSG_MEASURE: {
            // The base class measures first, because the minimum widths only raise its result: 87
            // becomes 100 or 120, while 150 stays. With both flags set, 120 wins.
            const u32 result = FrameDefaultProc(msg, value, out);
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            if (msg->handlerFlags & UI_CTL_BTN_MIN_100) m->result[0] = std::max(m->result[0], MIN_WIDTH_100);
            if (msg->handlerFlags & UI_CTL_BTN_MIN_120) m->result[0] = std::max(m->result[0], MIN_WIDTH_120);
            return result;
        }
        case CTL_BTN_DRAW_LABEL:
            DrawLabel(msg->frameId, reinterpret_cast<const FramePaintMsg*>(value));
            return 0;
        case CTL_BTN_GET_LABEL_METRICS:
            *reinterpret_cast<CtlBtnLabelMetrics*>(out) = METRICS;
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
