// The start page of account creation: a header, the create button and the banner.
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Text/TextApi.h"
#include "Ui/Account/ActAccount.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiFileIds.h"

namespace {

// Builds the start page with its header, border, create button and banner image, and passes the
// player's choice on. The button's main notice becomes ACT_CREATE_NOTIFY_CHOSEN for the parent,
// which then opens the way to the address page. Nothing is stored here, and the banner's graphics
// handles are released again during creation.
constexpr u32 TEXT_HEADER = 160;
constexpr u32 TEXT_CREATE = 162;
constexpr u32 HEADER_TEXT_STYLE = 8;
constexpr u32 BTN_STYLE = CTL_BTN_STYLE_RADIO;
constexpr u32 BORDER_FLAGS = UI_CTL_BG_PLAIN_10;
constexpr u32 BANNER_TEXTURE_FLAGS = 48;
constexpr u32 BANNER_BLEND_OP = 7;
constexpr u32 BANNER_STAGE_FLAGS = 26;
constexpr u32 BANNER_MATERIAL_FLAGS = 992;
// Used for both the image and the frame's rectangle, so the two stay the same size.
constexpr float BANNER_SIZE[2] = {512, 64};

// Goes from file id to name, texture, material and finally the image frame. Each step takes the
// handle made by the one before, so a handle may be closed only after the next object exists.
void MakeBanner(u32 page) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(UI_ART_ACCOUNT_BANNER, name);
    HandleRecord* texture = GrTextureCreateFromFile(name, BANNER_TEXTURE_FLAGS);
    ASSERT_MSG(texture, "ActCreateLogin: a texture that cannot be made");
    // The material call takes its per-texture settings by address, one element each to match the
    // count of 1.
    const u32 op = BANNER_BLEND_OP, stage = BANNER_STAGE_FLAGS;
    HandleRecord* material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, BANNER_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    ASSERT_MSG(material, "ActCreateLogin: a material that cannot be made");
    CtlImgImage image = {material, {1, 1}, {0, 0}, {BANNER_SIZE[0], BANNER_SIZE[1]}};
    const u32 banner = FrameCreate(page, 0, ACT_CREATE_LOGIN_CHILD_BANNER, CtlImgProc, reinterpret_cast<uptr>(&image),
                                   u"ImgBanner");
    // Ends this function's own hold on the material, after the frame has been created with it.
    HandleClose(material);
    const float pos[2] = {0, 0};
    FrameSetRect(banner, pos, BANNER_SIZE);
    // Layer 1 against -1 for the border.
    FrameSetLayer(banner, 1);
}

void Create(u32 page) {
    const u32 header = FrameCreate(page, 0, ACT_CREATE_LOGIN_CHILD_HEADER, CtlTextProc,
                                   reinterpret_cast<uptr>(TextMake(TEXT_HEADER)), u"Header");
    FrameSetTextStyle(header, HEADER_TEXT_STYLE);
    const u32 border = FrameCreate(page, 0, ACT_CREATE_LOGIN_CHILD_BORDER, UiCtlBackgroundProc, 0, u"BorderCreate");
    FrameSetHandlerFlags(border, UiCtlBackgroundProc, BORDER_FLAGS, 0);
    FrameSetMouseFlags(border, 0, 0xFFFFFFFFu);
    FrameSetLayer(border, -1);
    FrameCreate(page, BTN_STYLE, ACT_CREATE_LOGIN_CHILD_CREATE, UiCtlBtnProc, reinterpret_cast<uptr>(TextMake(TEXT_CREATE)),
                u"BtnCreate");
    MakeBanner(page);
    FrameApplyForm(page, u"ActCreate-CreateLogin");
}

}  // namespace

u32 ActCreateLoginProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE:
            Create(msg->frameId);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            if (n->childId == ACT_CREATE_LOGIN_CHILD_CREATE && n->code == CTL_NOTIFY_MAIN) {
                // The argument 1 matters: the creation frame ignores this notice with any other
                // value.
                FrameNotifyParent(msg->frameId, ACT_CREATE_NOTIFY_CHOSEN, 1, 0);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
