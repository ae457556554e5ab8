// The screen flash: a full-view quad of one colour that the game view fades out quickly. Every flash
// is a child of its own; the fade destroys it when it ends.
#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrApi.h"
#include "Game/Hud/GmHud.h"
#include "Game/Hud/GmHudInternal.h"
#include "Game/View/GmView.h"

namespace {

constexpr u32 BLEND = 7;
// Used both as the quad's layer number and, shifted, as its bit in the repaint mask (1 << 8 =
// 256). The two must stay in step, and the number must stay below 32 for the shift.
constexpr u32 LAYER = 8;
constexpr u32 STYLE_FLASH = 128;
constexpr i32 FLASH_LAYER = 1;
constexpr float FLASH_START = 0.5f;
constexpr float FLASH_SECONDS = 0.25f;

// One per flash frame, kept in the frame's instance word from create to destroy. It owns a single
// material reference, which is null when the renderer refused the colour.
struct Flash {
    HandleRecord* material;
};

void Paint(u32 frame, const Flash* f, const FrameRepaintedMsg* p) {
    // A flash without a material draws nothing but still fades and goes like the others. Without
    // the mask test the quad would also be added on repaints that concern other layers.
    if (!f || !f->material || !(p->mask & (1u << LAYER))) return;
    const FrameRect rect = {0, 0, p->contentWidth, p->contentHeight};
    static constexpr float SIZE[2] = {1, 1}, ORIGIN[2] = {0, 0};
    HandleRecord* model = nullptr;
    FrameAddQuad(frame, &rect, f->material, SIZE, ORIGIN, LAYER, &model);
    // The quad's model handle is not needed after this, so the reference is given back at once.
    HandleCloseSafe(model);
}

}  // namespace

u32 GmOverlayProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            // The value points to the creation argument, which is itself the pointer given to
            // GmOverlayFlash, hence the two steps. The colour goes into the material here and the
            // pointer is not kept.
            const auto* colour = reinterpret_cast<const u32*>(*reinterpret_cast<const uptr*>(value));
            if (!colour) EdErrorAssert("", "GmOverlay", 41);
            FrameSetMouseFlags(msg->frameId, 0, 0xFFFFFFFFu);
            *msg->instance = reinterpret_cast<uptr>(new Flash{GmHudColourMaterial(*colour, BLEND)});
            return 0;
        }
        case FRAME_MSG_DESTROY: {
            auto* f = reinterpret_cast<Flash*>(*msg->instance);
            if (f) HandleCloseSafe(f->material);
            delete f;
            *msg->instance = 0;
            return 0;
        }
        case FRAME_MSG_REPAINTED:
            Paint(msg->frameId, reinterpret_cast<const Flash*>(*msg->instance),
                  reinterpret_cast<const FrameRepaintedMsg*>(value));
            break;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// Returns the new child, or 0 when it could not be created. The id goes stale by itself after
// about a quarter of a second, when the fade from 0.5 to 0 destroys the frame, so a caller must
// not hold on to it.
u32 GmOverlayFlash(u32 view, const u32* colour) {
    const u32 flash =
        FrameCreate(view, STYLE_FLASH, GMVIEW_CHILD_FLASH, GmOverlayProc, reinterpret_cast<uptr>(colour), nullptr);
    if (!flash) return 0;
    FrameSetLayer(flash, FLASH_LAYER);
    FrameFade(flash, GM_HUD_FADE_DESTROY | GM_HUD_FADE_SET_START, FLASH_START, 0, FLASH_SECONDS);
    return flash;
}
