// Skins of the input-method reading and candidate windows that the edit box hands out.
#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {
constexpr u32 IME_BACKGROUND_FLAGS = UI_CTL_BG_PLAIN_4;
constexpr FrameInsets PAGE_BUTTON_INSETS = {4, 4, 4, 4};
// Added to the normal insets in the order left, bottom, right, top. From 4 on each side this gives
// 6, 2, 2, 6: the label moves 2 right and 2 down, and its area keeps its size.
constexpr FrameInsets PRESSED_SHIFT = {2, -2, -2, 2};
constexpr u32 COUNTER_STYLE_WORD = 17;
// The procs and measures the candidate window builds its parts from, copied out whole when it
// sends CTL_IMECAND_GET_PARTS. The order has to match the fields of CtlImeCandParts.
constexpr CtlImeCandParts CAND_PARTS = {UiCtlImeCandNextProc,    UiCtlImeCandPrevProc, UiCtlImeCandEntryProc,
                                        UiCtlScrollProc,         UiCtlImeCandCounterProc,
                                        2, 3, 6, 16, 60, 24};

// Shared by the next and previous buttons, which differ only in the literal they show.
u32 PageButton(const FrameMsg* msg, uptr value, uptr out, const char16_t* literal) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlFlatBtnProc;
            break;
        case FRAME_MSG_CREATE: {
            // The default handling creates the button first, so that the label is set on a
            // finished control.
            const u32 result = FrameDefaultProc(msg, value, out);
            CtlBtnSetLiteral(msg->frameId, literal);
            return result;
        }
        case FRAME_MSG_INSETS: {
            FrameInsets r = PAGE_BUTTON_INSETS;
            if (CtlBtnIsPressed(msg->frameId))
                r = {r.left + PRESSED_SHIFT.left, r.bottom + PRESSED_SHIFT.bottom, r.right + PRESSED_SHIFT.right,
                     r.top + PRESSED_SHIFT.top};
            *reinterpret_cast<FrameInsets*>(out) = r;
            // Returning here keeps the default handling from replacing the insets just written.
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
}  // namespace

u32 UiCtlImeReadingProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlImeReadingProc;
            break;
        case FRAME_MSG_CREATE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            // Pushed after the default creation; this hook supplies the background that the paint
            // case below withholds from the base control.
            FramePushHandler(msg->frameId, UiCtlBackgroundProc, IME_BACKGROUND_FLAGS);
            return result;
        }
        case FRAME_MSG_PAINT:
            // Only the background part is swallowed. Other parts still go to the base control,
            // which draws the reading text.
            if (reinterpret_cast<const FramePaint*>(value)->word0 == CTL_PART_BACKGROUND) return 0;
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiCtlImeCandProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlImeCandProc;
            break;
        case FRAME_MSG_CREATE: {
            // As with the reading window, the base is created before the background hook is laid
            // over it.
            const u32 result = FrameDefaultProc(msg, value, out);
            FramePushHandler(msg->frameId, UiCtlBackgroundProc, IME_BACKGROUND_FLAGS);
            return result;
        }
        case FRAME_MSG_REPAINTED:
            return 0;  // the background hook above has drawn the window
        case CTL_IMECAND_GET_PARTS:
            // The reply is written through this pointer, so a null one is caught before the copy.
            if (!out) EdErrorAssert("", "UiCtlImeCand", 161);
            *reinterpret_cast<CtlImeCandParts*>(out) = CAND_PARTS;
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiCtlImeCandNextProc(const FrameMsg* msg, uptr value, uptr out) {
    return PageButton(msg, value, out, u">");
}

u32 UiCtlImeCandPrevProc(const FrameMsg* msg, uptr value, uptr out) {
    return PageButton(msg, value, out, u"<");
}

u32 UiCtlImeCandEntryProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == CTL_TEXTSEL_DRAW_NUMBER) {
        // The incoming paint data is const, so the centring flag goes into a local copy. The copy
        // lives until the call below returns, which is as long as the handler needs it.
        CtlTextSelPaint copy = *reinterpret_cast<const CtlTextSelPaint*>(value);
        copy.layoutFlags |= FRAME_TEXT_CENTER;
        return UiCtlSelectableTextProc(msg, reinterpret_cast<uptr>(&copy), out);
    }
    return UiCtlSelectableTextProc(msg, value, out);
}

// The text control handles each message first, and its result is returned unchanged. The style
// word is sent only after creation, when there is a text control to receive it.
u32 UiCtlImeCandCounterProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 result = CtlTextProc(msg, value, out);
    if (msg->code == FRAME_MSG_CREATE) FrameSendMsg(msg->frameId, CTL_TEXT_SET_STYLE_WORD, COUNTER_STYLE_WORD, 0);
    return result;
}
