// The chat window's mode button.
#include "Game/GmChatBtn.h"

#include "Game/Skill/GmFrameObject.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Indices into the cell and texture arrays PictureSpec fills, so their order must match the art's.
constexpr u32 CELL_CLOSED = 0, CELL_OPEN = 1;
constexpr u32 CELLS = 2;
constexpr u32 LIST_OPTIONS[3] = {17, 7, 18};
constexpr u32 GET_MODE_FOR_TEST = 0x7FFFFF00;

struct ChatBtn {
    u32 frame;
    i32 mode;
    UiSkinList pictures;
};

UiSkinListSpec PictureSpec() {
    const UiSkinListArt& a = UI_ART_CHAT_MODE_BUTTON;
    return {a.file, {a.cell[0], a.cell[1]}, {a.texture[0], a.texture[1]}, CELLS,
            {LIST_OPTIONS[0], LIST_OPTIONS[1], LIST_OPTIONS[2]}};
}

}  // namespace

u32 GmChatBtnProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        // Answered here, so this message never reaches FrameDefaultProc; the button's picture is
        // drawn under FRAME_MSG_REPAINTED instead.
        case FRAME_MSG_PAINT:
            return 0;
        case FRAME_MSG_INSETS:
            if (out) *reinterpret_cast<FrameInsets*>(out) = {0, 0, 0, 0};
            return 0;
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlBtnProc;
            break;
        case FRAME_MSG_REPAINTED: {
            const auto* o = GmFrameObject<ChatBtn>(msg);
            const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
            // Nothing is drawn until a mode has been set. Mode 0 takes cell 0; any other mode
            // takes cell 1, so modes 1 and 2 look the same.
            if (o && m && o->mode != GM_CHAT_MODE_NONE && (m->mask & GM_CHATBTN_PAINT_PICTURE) && o->pictures.list)
                UiSkinCell(msg->frameId, &m->frame, o->pictures, o->mode == 0 ? CELL_CLOSED : CELL_OPEN,
                           GM_CHATBTN_LAYER, nullptr);
            return 0;
        }
        case FRAME_MSG_CREATE: {
            auto* o = GmFrameObjectNew<ChatBtn>(msg);
            o->frame = msg->frameId;
            // Holds the picture back until the first CTL_CHATBTN_SET_MODE.
            o->mode = GM_CHAT_MODE_NONE;
            UiSkinListCreate(&o->pictures, PictureSpec(), nullptr, 0);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The picture list must be closed while the object that holds it still exists; the
            // free comes after.
            if (auto* o = GmFrameObject<ChatBtn>(msg)) UiSkinListClose(&o->pictures);
            GmFrameObjectFree<ChatBtn>(msg);
            break;
        case CTL_CHATBTN_SET_MODE:
            if (auto* o = GmFrameObject<ChatBtn>(msg)) {
                const i32 mode = static_cast<i32>(value);
                // Repeating the current mode costs no repaint. Going from 1 to 2 still clears the
                // content, though both show the open cell.
                if (mode != o->mode) {
                    o->mode = mode;
                    FrameClearContent(msg->frameId);
                }
            }
            return 0;
        case GET_MODE_FOR_TEST:
            if (const auto* o = GmFrameObject<ChatBtn>(msg)) return static_cast<u32>(o->mode);
            return static_cast<u32>(GM_CHAT_MODE_NONE);
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Gives GM_CHAT_MODE_NONE both before a mode is set and when the button has no object, so callers
// can't tell these apart.
i32 GmChatBtnModeOf(u32 frame) {
    return static_cast<i32>(FrameSendMsg(frame, GET_MODE_FOR_TEST, 0, 0));
}
