// The picture band of the account pages: one tinted picture along the page's bottom 380 pixels.
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Account/ActAccount.h"
#include "Ui/UiFileIds.h"

namespace {

// Each repaint whose mask has bit 0 set draws one tinted quad along the bottom of the content. The
// handler flags go through ActPagePictureChoose, which draws nothing itself, and Draw turns its
// choice into a texture, a material and the quad. While recording is on, Draw also leaves entries
// in a shared list that ActPagePictureTake hands over and empties.
constexpr u32 TEXTURE_FLAGS = 112;  // one level, editable: the tint changes this copy only
constexpr u32 BLEND_OP = 7;
constexpr u32 STAGE_FLAGS = 410;
constexpr u32 MATERIAL_FLAGS = 992;
constexpr u32 CONTENT_LAYER = 1;
constexpr u32 PARAM_MASK = ACT_PICTURE_SECOND | ACT_PICTURE_ROW1 | ACT_PICTURE_ROW2;
// Hue and saturation per picture and colour row.
constexpr float TINTS[2][3][2] = {
    {{0, 1}, {-3, 1}, {-1.6f, 0.46f}},
    {{0, 1}, {-3, 1}, {-2.5f, 1}},
};
// Bounded: a test that never takes them does not grow it without end.
constexpr size_t DRAWN_KEPT = 64;
bool g_record = false;
std::vector<ActPictureDrawn> g_drawn;

void Draw(u32 frame, const FrameRect& content, u32 param) {
    const ActPictureChoice choice = ActPagePictureChoose(param);
    // Y grows upward here, so the band starts at the content's bottom edge and ends
    // ACT_PICTURE_BAND above it.
    const FrameRect rect = {content.left, content.bottom, content.right - ACT_PICTURE_RIGHT_INSET,
                            content.bottom + ACT_PICTURE_BAND};
    // A page narrower than the inset has no band to show.
    if (!(rect.right > rect.left)) return;
    if (g_record && g_drawn.size() < DRAWN_KEPT) g_drawn.push_back({frame, choice, rect, CONTENT_LAYER});
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(choice.fileId, name);
    HandleRecord* texture = GrTextureCreateFromFile(name, TEXTURE_FLAGS);
    ASSERT_MSG(texture, "ActPagePicture: a texture that cannot be made");
    GrTextureAdjustColor(texture, 0, choice.adjust[0], choice.adjust[1], choice.adjust[2], choice.adjust[3]);
    const u32 op = BLEND_OP, stage = STAGE_FLAGS;
    HandleRecord* material = GrMaterialCreate(1, &texture, &op, &stage, nullptr, nullptr, MATERIAL_FLAGS, 0);
    // Each handle is closed once the next object has been built from it, so a repaint leaves
    // neither open here.
    HandleClose(texture);
    ASSERT_MSG(material, "ActPagePicture: a material that cannot be made");
    const float texSize[2] = {1, 1}, texOrigin[2] = {0, 0};
    FrameAddQuad(frame, &rect, material, texSize, texOrigin, CONTENT_LAYER, nullptr);
    HandleClose(material);
}

}  // namespace

// ROW1 wins when both row bits are set, and neither gives row 0. SECOND with ROW2 picks picture B
// and the adjustment {1, -2.5, 1, 1}.
ActPictureChoice ActPagePictureChoose(u32 param) {
    const u32 picture = (param & ACT_PICTURE_SECOND) ? 1 : 0;
    u32 row = 0;
    if (param & ACT_PICTURE_ROW1)
        row = 1;
    else if (param & ACT_PICTURE_ROW2)
        row = 2;
    ActPictureChoice c;
    c.fileId = picture ? UI_ART_ACCOUNT_PICTURE_B : UI_ART_ACCOUNT_PICTURE_A;
    c.adjust[0] = 1;
    c.adjust[1] = TINTS[picture][row][0];
    c.adjust[2] = TINTS[picture][row][1];
    c.adjust[3] = 1;
    return c;
}

u32 ActPagePictureProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        if (m->mask & 1) Draw(msg->frameId, m->content, msg->handlerFlags & PARAM_MASK);
    }
    return FrameDefaultProc(msg, value, out);
}

void ActPagePictureRecord(bool record) {
    g_record = record;
    // Turning the record off drops what was kept; turning it on keeps entries already there.
    if (!record) g_drawn.clear();
}

// Copies the oldest entries first, then empties the list: with 5 kept and a capacity of 3 it
// returns 3, and the other two are gone.
u32 ActPagePictureTake(ActPictureDrawn* out, u32 capacity) {
    u32 n = 0;
    for (const ActPictureDrawn& d : g_drawn)
        if (n < capacity) out[n++] = d;
    g_drawn.clear();
    return n;
}
