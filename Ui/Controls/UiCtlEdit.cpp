// The edit box skin: box art by focus, caret and selection colours, the input-method indicator and
// the procedures of the edit box's helper windows.
#include "Base/rtl/EdError.h"
#include "Engine/Controls/CtlApi.h"
#include "Os/EvtInput.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {
constexpr UiSkinListSpec INDICATOR_LIST = {8959, {17, 17}, {128, 128}, 24, {17, 7, 0}};
// Has to equal the cell count in INDICATOR_LIST, because UiCtlEditIndicatorCell uses it as its
// bound.
constexpr u32 INDICATOR_CELLS = 24;
constexpr u32 ART_BOX = 134716;
constexpr u32 ART_BOX_ACTIVE = 134717;
constexpr float BOX_TEXTURE[2] = {32, 16};
constexpr u32 CARET_COLOR = 0xFFF0F0F0u;
constexpr u32 SELECTION_COLOR = 0x60A096DCu;
constexpr u32 TEXT_PLAIN = 0xFFF0F0F0u;
constexpr u32 TEXT_GREY = 0xFFA0A0A0u;
constexpr FrameInsets INSETS = {6, 3, 6, 3};
constexpr u32 CAPS_LOCK_WARNING_TEXT = 42;
// Input-method states the edit box itself sets when it opens and closes the input method.
constexpr u32 IME_STATE_CLOSED = 0;
constexpr u32 IME_STATE_OPENED = 5;
constexpr u32 IME_STATE_CONVERSION = 2;
constexpr u32 IME_STATE_CANDIDATES = 3;
// Values below this are tested only for zero; from here up, the high 16 bits carry an index.
constexpr u32 IME_LANGUAGE_VALUES = 0x10000;

UiSkinList g_indicators = {};

// Asks the edit control by message. The zero start value means that a request nobody answers reads
// as editable.
bool ReadOnly(u32 frame) {
    u32 readOnly = 0;
    FrameSendMsg(frame, CTL_EDIT_GET_FLAGS, 0, reinterpret_cast<uptr>(&readOnly));
    return readOnly != 0;
}

void PaintPart(u32 frame, const FramePaint* part) {
    switch (part->word0) {
        case CTL_EDIT_PART_BACKGROUND:
            // A read-only box keeps the plain art even with focus. The focus test comes first, so
            // an unfocused box sends no message.
            UiSkinNineSlice(frame, &part->rect, FrameHasFocus(frame) && !ReadOnly(frame) ? ART_BOX_ACTIVE : ART_BOX,
                            BOX_TEXTURE[0], BOX_TEXTURE[1], part->layer, part->modelOut);
            break;
        case CTL_EDIT_PART_CARET:
            UiSkinQuad(frame, &part->rect, CARET_COLOR, part->layer, part->modelOut);
            break;
        case CTL_EDIT_PART_SELECTION:
            UiSkinQuad(frame, &part->rect, SELECTION_COLOR, part->layer, part->modelOut);
            break;
        // The indicator part is drawn here, and only while the box has focus. A negative cell
        // means there is nothing to show.
        default: {
            if (!FrameHasFocus(frame)) break;
            const i32 cell = UiCtlEditIndicatorCell();
            if (cell >= 0) UiSkinCell(frame, &part->rect, g_indicators, static_cast<u32>(cell), part->layer, part->modelOut);
            break;
        }
    }
}
}  // namespace

// Turns the input method's value and state into a cell of the indicator list, or -1 for no
// indicator. For example, value 0x30000 gives 3 + 4 = 7 in the conversion state and 3 + 15 = 18 in
// the candidates state.
i32 UiCtlEditIndicatorCell() {
    u32 value = 0, state = 0;
    EvtGetImePair(&value, &state);
    // Comes before the value is looked at, so these two states hide the indicator whatever the
    // value is.
    if (state == IME_STATE_CLOSED || state == IME_STATE_OPENED) return -1;
    u32 cell = 0;
    if (value < IME_LANGUAGE_VALUES) {
        // A small nonzero value shows the cell numbered like the state; zero shows cell 0.
        cell = value ? state : 0;
    } else if (state == IME_STATE_CONVERSION) {
        cell = (value >> 16) + 4;
    } else if (state == IME_STATE_CANDIDATES) {
        cell = (value >> 16) + 15;
    } else {
        // The pair comes from the platform's input-language notices: an unknown one draws nothing.
        return -1;
    }
    // Large indexes can run past the list: a conversion index of 20 gives 24, which is already out
    // of range and becomes -1.
    return cell < INDICATOR_CELLS ? static_cast<i32>(cell) : -1;
}

u32 UiCtlEditProc(const FrameMsg* msg, uptr value, uptr out) {
    // The base class has to be filled in before the query goes on to FrameDefaultProc. On creation
    // the order is reversed: the default handling runs first, then the box skin is pushed onto the
    // frame.
    if (msg->code == FRAME_MSG_CLASS_QUERY) reinterpret_cast<FrameClassQuery*>(value)->base = CtlEditProc;
    const u32 result = FrameDefaultProc(msg, value, out);
    if (msg->code == FRAME_MSG_CREATE) FramePushHandler(msg->frameId, UiCtlEditBoxProc, 0);
    return result;
}

u32 UiCtlEditBoxProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_PROC_REGISTERED:
            UiSkinListCreate(&g_indicators, INDICATOR_LIST, "UiCtlEditBox", 60);
            break;
        case FRAME_MSG_PROC_UNREGISTERED:
            UiSkinListClose(&g_indicators);
            break;
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            // Parts up to the caret are accepted by number, so this depends on the order of the
            // part constants. Other parts, apart from indicator and selection, go to the default
            // procedure.
            if (part->word0 > CTL_EDIT_PART_CARET && part->word0 != CTL_EDIT_PART_INDICATOR &&
                part->word0 != CTL_EDIT_PART_SELECTION)
                break;
            PaintPart(frame, part);
            return 0;
        }
        case FRAME_MSG_ENABLED:
            // The text colour is picked from the enabled state at drawing time, so the old content
            // must be dropped for the change to show.
            FrameClearContent(frame);
            break;
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = INSETS;
            return 0;
        case CTL_EDIT_DRAW_TEXT: {
            const auto* p = reinterpret_cast<const FramePaintMsg*>(value);
            // The first word holds the text pointer and the second its length.
            UiSkinText(frame, reinterpret_cast<const char16_t*>(p->words[0]), static_cast<i32>(p->words[1]), &p->rect,
                       p->word0, p->word1, FrameIsEnabled(frame) ? TEXT_PLAIN : TEXT_GREY, 6);
            return 0;
        }
        // The answer is written through value, not out, and the message still continues to the
        // default procedure.
        case CTL_EDIT_GET_WARNING:
            *reinterpret_cast<CtlEditWarning*>(value) = {TextMake(CAPS_LOCK_WARNING_TEXT), UiCtlTipProc};
            break;
        case CTL_EDIT_GET_PROCS: {
            auto* procs = reinterpret_cast<CtlEditProcs*>(value);
            // Checked before the write below, since the reply goes straight through this pointer.
            if (!procs) EdErrorAssert("", "UiCtlEditBox", 208);
            *procs = {UiCtlImeCandProc, UiCtlImeReadingProc, UiCtlScrollProc};
            break;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
