// The chat window's tab strip and its tab buttons.
#include "Game/GmChatPage.h"

#include "Engine/Controls/CtlApi.h"
#include "Game/GmChatBtn.h"
#include "Game/Skill/GmCtlSelection.h"
#include "Game/Skill/GmFrameObject.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// One per strip frame, made when the frame is created and freed when it is destroyed.
struct ChatPage {
    u32 frame;
    i32 mode;
};

}  // namespace

// Cases that break still reach FrameDefaultProc, so the page control underneath also sees creation
// and destruction; cases that return keep the message from it.
u32 GmChatPageProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlPageProc;
            break;
        case FRAME_MSG_CREATE: {
            auto* o = GmFrameObjectNew<ChatPage>(msg);
            o->frame = msg->frameId;
            o->mode = GM_CHAT_MODE_NONE;
            // The strip lets the mouse through; its tab buttons still take it.
            GmCtlIgnoreMouse(msg->frameId);
            break;
        }
        case FRAME_MSG_DESTROY:
            GmFrameObjectFree<ChatPage>(msg);
            break;
        case CTL_PAGE_GET_TAB_METRICS: {
            // The base fills the metrics first and the hook is set afterwards, so the base cannot
            // overwrite it. A caller that passes no `out` gets only the base's result.
            const u32 result = FrameDefaultProc(msg, value, out);
            if (out) reinterpret_cast<CtlPageTabMetrics*>(out)->tabHook = GmChatTabProc;
            return result;
        }
        case CTL_CHATPAGE_SET_MODE:
            if (auto* o = GmFrameObject<ChatPage>(msg)) {
                const i32 mode = static_cast<i32>(value);
                // Content is cleared only when the mode changes; sending the same mode again costs
                // no redraw.
                if (mode != o->mode) {
                    o->mode = mode;
                    FrameClearContent(msg->frameId);
                }
            }
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Adds a highlight to a button whose paint record carries the flag, and leaves the rest of the
// drawing to the button.
u32 GmChatTabProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_REPAINTED: {
            const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
            if (m && (m->mask & GM_CHATTAB_PAINT_HIGHLIGHT))
                UiSkinNineSlice(msg->frameId, &m->frame, UI_ART_CHAT_TAB_HIGHLIGHT, GM_CHATTAB_HIGHLIGHT_SIZE,
                                GM_CHATTAB_HIGHLIGHT_SIZE, GM_CHATTAB_HIGHLIGHT_LAYER, nullptr);
            // The button below still draws its label on its own layers.
            break;
        }
        case FRAME_MSG_INSETS:
            // Answered here without the default handler, which could otherwise put the button's
            // own insets in place of the zeros.
            if (out) *reinterpret_cast<FrameInsets*>(out) = {0, 0, 0, 0};
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
