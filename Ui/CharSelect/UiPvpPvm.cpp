// The PvP/PvE choice: two cards, Back and Next.
#include "Ui/CharSelect/UiPvpPvm.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Text/TextApi.h"
#include "Ui/CharSelect/UiCardSelect.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

constexpr u32 BACK_STYLE = 0x8800;
constexpr u32 NEXT_STYLE = 0x9000;
constexpr u32 TITLE_STYLE = 0x9000;
constexpr u32 CAROUSEL_STYLE = 128;
constexpr u32 CAROUSEL_TEXT_STYLE = 9;
constexpr i32 TITLE_LAYER = 1;
constexpr i32 CAROUSEL_LAYER = -1;
constexpr u32 TEXT_BACK = 27;
constexpr u32 TEXT_NEXT = 28;
constexpr u32 TEXT_TITLE = 379;
constexpr u32 TEXTURE_FLAGS = 64;
constexpr u32 PICTURE_OP = 0;
constexpr u32 PICTURE_STAGE_FLAGS = 384;
constexpr u32 PICTURE_FLAGS = 256;
constexpr UiCardSelectParam CAROUSEL_PARAM = {0.6f, 0.6f, -0.2f, 0, 1, 4};
// The array position is the card index the parent receives in UI_PVP_NOTIFY_CHOSEN, so 0 is the
// whole game and 1 is PvP only. Swapping the rows changes what the parent creates.
constexpr struct {
    u32 picture;
    u32 caption;
} CARDS[2] = {{UI_ART_CR_CARD_WHOLE_GAME, 380}, {UI_ART_CR_CARD_PVP_ONLY, 382}};
constexpr const char16_t* FORM = u"CharCreate-PvpPvm";

// The caller owns the returned material and must close it. Null means the texture could not be
// created. The texture handle is closed here whether or not a material came back.
HandleRecord* PictureMaterial(u32 file) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(file, name);
    HandleRecord* texture = GrTextureCreateFromFile(name, TEXTURE_FLAGS);
    if (!texture) return nullptr;
    const u32 op = PICTURE_OP, stage = PICTURE_STAGE_FLAGS;
    HandleRecord* material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, PICTURE_FLAGS, 0);
    HandleClose(texture);
    return material;
}

// The carousel writes the index through the out pointer. Without a carousel the preset 0 stands,
// which reads the same as the first card being chosen.
i32 Selection(u32 dialog) {
    i32 index = 0;
    if (const u32 carousel = FrameGetChild(dialog, UI_PVP_CAROUSEL))
        FrameSendMsg(carousel, CARD_SELECT_GET_SELECTION, 0, reinterpret_cast<uptr>(&index));
    return index;
}

void Create(u32 f) {
    FrameCreate(f, BACK_STYLE, UI_PVP_BACK, UiCtlBtnProc, reinterpret_cast<uptr>(TextMake(TEXT_BACK)), u"Back");
    FrameCreate(f, NEXT_STYLE, UI_PVP_NEXT, UiCtlBtnProc, reinterpret_cast<uptr>(TextMake(TEXT_NEXT)), u"Next");
    const u32 title = FrameCreate(f, TITLE_STYLE, UI_PVP_TITLE, UiCtlTitleTextProc,
                                  reinterpret_cast<uptr>(TextMake(TEXT_TITLE)), u"Title");
    if (title) FrameSetLayer(title, TITLE_LAYER);
    // The parameter is passed by address. CAROUSEL_PARAM has static storage, so the pointer stays
    // valid after this function returns.
    const u32 carousel = FrameCreate(f, CAROUSEL_STYLE, UI_PVP_CAROUSEL, UiCardSelectProc,
                                     reinterpret_cast<uptr>(&CAROUSEL_PARAM), nullptr);
    if (carousel) {
        FrameSetLayer(carousel, CAROUSEL_LAYER);
        FrameSetTextStyle(carousel, CAROUSEL_TEXT_STYLE);
        for (u32 i = 0; i < 2; ++i) {
            HandleRecord* material = PictureMaterial(CARDS[i].picture);
            // The add message goes out even with a null material, so a picture that fails to load
            // does not shift the index of the card after it.
            const UiCardSelectAdd add = {1, material, 0, 0, 1, 1};
            FrameSendMsg(carousel, CARD_SELECT_ADD, reinterpret_cast<uptr>(&add), 0);
            if (material) HandleClose(material);
            // Captions address a card by index, so each card has to be added before its caption is
            // set.
            const UiCardSelectCaption caption = {i, 0, TextMake(CARDS[i].caption)};
            FrameSendMsg(carousel, CARD_SELECT_SET_CAPTION, reinterpret_cast<uptr>(&caption), 0);
        }
        FrameSendMsg(carousel, CARD_SELECT_SET_SELECTION, 0, 0);
    }
    // Applied last, once the buttons, title and carousel have been created under their child ids.
    FrameApplyForm(f, FORM);
}

void OnChildNotify(u32 f, const FrameNotify* n) {
    switch (n->childId) {
        case UI_PVP_CAROUSEL: {
            if (n->code != CARD_SELECT_NOTIFY_CHOSEN) return;
            const auto* c = reinterpret_cast<const UiCardSelectNotify*>(n->arg);
            // A choice without the flag is not passed on. With it the card acts like Next, except
            // that no click is played here. The index is asked of the carousel instead of being
            // taken from the notification.
            if (c && c->flag) FrameNotifyParent(f, UI_PVP_NOTIFY_CHOSEN, uptr(Selection(f)), 0);
            return;
        }
        case UI_PVP_BACK:
            if (n->code != CTL_NOTIFY_MAIN) return;
            // Only Back disables the frame, and does so before the parent hears of it; Next leaves
            // it enabled. After the notification neither this function nor the procedure uses the
            // frame again.
            FrameEnable(f, 0);
            FrameNotifyParent(f, UI_PVP_NOTIFY_BACK, 0, 0);
            UiPlayClick();
            return;
        case UI_PVP_NEXT:
            if (n->code != CTL_NOTIFY_MAIN) return;
            FrameNotifyParent(f, UI_PVP_NOTIFY_CHOSEN, uptr(Selection(f)), 0);
            UiPlayClick();
            return;
        default:
            return;
    }
}

}  // namespace

// Create, repaint and show do their own work and then still reach FrameDefaultProc. Child
// notifications end here with 0.
u32 UiPvpPvmProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 f = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(f);
            break;
        case FRAME_MSG_REPAINTED: {
            const auto* r = reinterpret_cast<const FrameRepaintedMsg*>(value);
            if (r) {
                const float size[2] = {r->contentWidth, r->contentHeight};
                UiArtDrawHeaderBand(f, size, 0);
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY:
            OnChildNotify(f, reinterpret_cast<const FrameNotify*>(value));
            return 0;
        case FRAME_MSG_SHOWN:
            // A non-zero value means the frame became visible. The intro then restarts on every
            // showing, while the selection is left as it was.
            if (value)
                if (const u32 carousel = FrameGetChild(f, UI_PVP_CAROUSEL))
                    FrameSendMsg(carousel, CARD_SELECT_RESTART_INTRO, 0, 0);
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
