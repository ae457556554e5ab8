// Skins and decorated frames: the slider skin, the auto-complete edit skin and its pop-up panel, the button
// inside a panel border, the titled panel of the inventory bags, the re-authentication prompt and the
// animated selection highlight.
#include <algorithm>
#include <cmath>
#include <utility>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Net/Download/DnFront.h"
#include "Text/ConstSkill.h"
#include "Engine/Controls/CtlApi.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Text/TextApi.h"

namespace {

constexpr u32 ART_TRACK = 134729, ART_TRACK_DISABLED = 205451;
constexpr u32 ART_THUMB = 134730, ART_THUMB_DISABLED = 205452;
constexpr float TRACK_TEXTURE[2] = {32, 16};
constexpr float THUMB_SIZE = 32;
constexpr CtlSliderMetrics SLIDER_METRICS = {16, 32, 32};

constexpr u32 ART_POPUP = 142998;
constexpr float POPUP_TEXTURE = 32;
// The smaller inset belongs to one horizontal edge only; UiCtlAutoCompletePopupProc swaps bottom
// and top when the panel sits in the upper half of its parent.
constexpr FrameInsets POPUP_INSETS = {4, 4, 4, 2};  // left, bottom, right, top

// The button keeps the panel's style above the low ten bits.
constexpr u32 PANEL_BUTTON_STYLE_MASK = 0x3FF;
constexpr u32 PANEL_BUTTON_STYLE = 0x280;
constexpr u32 MOUSE_TAKEN = 17;  // left button and the wheel
constexpr float PANEL_BUTTON_INSET = 2;

// The 20 kept free at the top is the strip in which UiCtlTitledPanelProc draws the label, so this
// value and the 20 in its rectangles must change together.
constexpr FrameInsets TITLED_INSETS = {0, 0, 0, 20};
constexpr u32 ART_TITLE = 134732;
constexpr float TITLE_TEXTURE[2] = {128, 32};
constexpr u32 TITLE_COLOR = 0xFFDCDCDCu;
constexpr u32 TITLE_STYLE = 20;
constexpr u32 PLATE_LAYER = 0, LABEL_LAYER = 3;

// Judges by position alone: true when the panel's centre lies above the middle of its parent. With
// y 300, height 100 and a parent 600 high, the centre is 350 against 300, so it is true; a centre
// exactly in the middle gives false.
bool OpenedUpwards(u32 popup) {
    float pos[2], size[2], parent[2];
    FrameGetGeometry(popup, pos, size, parent, nullptr);
    return pos[1] + size[1] / 2 > parent[1] / 2;
}

// The two masks passed are complements, so each call covers all 32 flag bits and nothing from an
// earlier call is left undecided: 17 against the rest, or 0 against everything.
void SetMouse(u32 frame, bool taken) {
    if (taken) FrameSetMouseFlags(frame, MOUSE_TAKEN, ~0u ^ MOUSE_TAKEN);
    else FrameSetMouseFlags(frame, 0, ~0u);
}

}  // namespace

u32 UiCtlSliderProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlSliderProc;
            break;
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            // Enabled state is read at paint time, not stored, so a change shows only after the
            // content is painted again; the FRAME_MSG_ENABLED case sees to that.
            const bool enabled = FrameIsEnabled(frame);
            if (part->word0 == CTL_SLIDER_PART_TRACK) {
                UiSkinNineSlice(frame, &part->rect, enabled ? ART_TRACK : ART_TRACK_DISABLED, TRACK_TEXTURE[0],
                                TRACK_TEXTURE[1], part->layer, part->modelOut);
                return 0;
            }
            if (part->word0 == CTL_SLIDER_PART_THUMB) {
                const float origin[2] = {0, 0}, size[2] = {THUMB_SIZE, THUMB_SIZE};
                UiSkinImage(frame, &part->rect, enabled ? ART_THUMB : ART_THUMB_DISABLED, THUMB_SIZE, THUMB_SIZE,
                            origin, size, 7, 0, part->layer, part->modelOut);
                return 0;
            }
            break;
        }
        case FRAME_MSG_ENABLED:
            // Drops the painted content so that track and thumb are drawn again with the art for
            // the new state. The message still goes on to the base class.
            FrameClearContent(frame);
            break;
        // The metrics are written through value, not through out as the button does for its label
        // metrics.
        case CTL_SLIDER_GET_METRICS:
            *reinterpret_cast<CtlSliderMetrics*>(value) = SLIDER_METRICS;
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiCtlAutoCompleteProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CLASS_QUERY) reinterpret_cast<FrameClassQuery*>(value)->base = CtlEditAutoCompleteProc;
    // Names the procs for the pop-up list and its entries. The answer is complete here, so the
    // base class's own choice is not consulted.
    if (msg->code == CTL_EDITAC_GET_POPUP) {
        auto* info = reinterpret_cast<CtlEditAutoCompletePopupInfo*>(out);
        info->entryProc = UiCtlSelectableTextProc;
        info->popupProc = UiCtlAutoCompletePopupProc;
        return 0;
    }
    // On creation the base class runs first and the edit box handler is pushed afterwards, onto a
    // frame that the base class has already set up. The result returned is still the one from the
    // base class.
    const u32 result = FrameDefaultProc(msg, value, out);
    if (msg->code == FRAME_MSG_CREATE) FramePushHandler(msg->frameId, UiCtlEditBoxProc, 0);
    return result;
}

u32 UiCtlAutoCompletePopupProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlViewProc;
            break;
        case FRAME_MSG_PAINT: {
            const auto* part = reinterpret_cast<const FramePaint*>(value);
            if (part->word0 != CTL_PART_BACKGROUND) break;
            UiSkinNineSlice(frame, &part->rect, ART_POPUP, POPUP_TEXTURE, POPUP_TEXTURE, part->layer, part->modelOut);
            return 0;
        }
        case FRAME_MSG_INSETS: {
            FrameInsets insets = POPUP_INSETS;
            // Mirrors the panel: insets of bottom 4 and top 2 become bottom 2 and top 4, while
            // left and right stay 4.
            if (OpenedUpwards(frame)) std::swap(insets.bottom, insets.top);
            *reinterpret_cast<FrameInsets*>(out) = insets;
            return 0;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

// A panel border around one real button. The panel passes enabling, measuring and control messages
// down to the button and passes most of the button's notifications up, so that an owner can treat
// the panel much as if it were the button itself.
u32 UiCtlPanelBtnProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    // Looked up anew for each message. It is 0 without a frame, and also during FRAME_MSG_CREATE
    // before the child exists, which is why that case works with the handle from FrameCreate
    // instead.
    const u32 button = frame ? FrameGetChild(frame, UI_PANELBTN_CHILD) : 0;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = UiCtlTipProc;
            break;
        case FRAME_MSG_CREATE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            // The creation argument is the address of a text pointer, one level deeper than the
            // text itself. Either level may be null, and the button then starts without a text.
            const auto* label = reinterpret_cast<const char16_t* const*>(*reinterpret_cast<const uptr*>(value));
            // Swaps the low ten style bits for the button's own and keeps those above: 0x12345
            // becomes 0x12000 and then 0x12280.
            const u32 style = (msg->style & ~PANEL_BUTTON_STYLE_MASK) | PANEL_BUTTON_STYLE;
            const u32 b = FrameCreate(frame, style, UI_PANELBTN_CHILD, UiCtlBtnProc, 0, nullptr);
            if (!FrameIsValid(b)) return result;
            FrameSetHandlerFlags(b, UiCtlBtnProc, 1, 0);
            if (label && *label) CtlBtnSetText(b, *label);
            // Brings the panel's mouse flags in line with its present state, since otherwise they
            // would be set only at the next FRAME_MSG_ENABLED.
            SetMouse(frame, FrameIsEnabled(frame));
            return result;
        }
        // The new state comes in value. Button and panel must both change, or one of them would go
        // on taking the mouse after the other had stopped; the base class then gets the message
        // too.
        case FRAME_MSG_ENABLED: {
            const bool enabled = value != 0;
            if (button) {
                FrameEnable(button, enabled ? 1 : 0);
                SetMouse(button, enabled);
            }
            SetMouse(frame, enabled);
            break;
        }
        case FRAME_MSG_INSETS: {
            // The base class has to fill in the insets before they can be reduced. Taking 2 off
            // each side makes the content area 4 wider and 4 higher, which brings the button
            // closer to the border.
            const u32 result = FrameDefaultProc(msg, value, out);
            auto* insets = reinterpret_cast<FrameInsets*>(out);
            insets->left -= PANEL_BUTTON_INSET;
            insets->bottom -= PANEL_BUTTON_INSET;
            insets->right -= PANEL_BUTTON_INSET;
            insets->top -= PANEL_BUTTON_INSET;
            return result;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            // Codes above FRAME_NOTIFY_CLICKED are sent on under the panel's own frame, so the
            // owner sees them as coming from the panel. FRAME_NOTIFY_CLICKED and lower codes go to
            // the base class instead.
            if (n->code > FRAME_NOTIFY_CLICKED) return FrameNotifyParent(frame, n->code, n->arg, n->data);
            break;
        }
        case FRAME_MSG_MEASURE: {
            if (!button) break;
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            // The panel takes exactly the size the button asks for within the offered space.
            // Without a button the base class does the measuring.
            const float offered[2] = {m->width, m->height};
            FrameCalcSize(m->result, button, offered);
            return 0;
        }
        default:
            // Control messages go straight to the button and its result comes back unchanged, so a
            // call meant for a button also works on the panel. While there is no button they reach
            // the base class.
            if (msg->code >= FRAME_MSG_USER && button) return FrameSendMsg(button, msg->code, value, out);
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiCtlTitledPanelProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = TITLED_INSETS;
            return 0;
        case FRAME_MSG_REPAINTED: {
            const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
            const FrameRect& r = m->frame;
            // The mask has one bit for each layer being repainted. Each piece is drawn only when
            // its own layer is due, since the two layers can be repainted separately.
            if (m->mask & (1u << PLATE_LAYER)) {
                // The top strip, widened by 3 and taken 8 in from each side.
                const FrameRect plate = {r.left + 5, r.top - 20, r.right - 5, r.top + 12};
                UiSkinNineSlice(frame, &plate, ART_TITLE, TITLE_TEXTURE[0], TITLE_TEXTURE[1], PLATE_LAYER, nullptr);
            }
            if (m->mask & (1u << LABEL_LAYER)) {
                // Exactly the 20 high strip left free by the insets. With the top at 300 the label
                // runs from 280 to 300, while the plate reaches from 280 to 312 and so stands 12
                // above the frame; its height of 32 equals that of the texture.
                const FrameRect label = {r.left + 32, r.top - 20, r.right - 32, r.top};
                const char16_t* text = FrameGetLabel(frame);
                if (text && *text) UiSkinText(frame, text, -1, &label, 0, TITLE_STYLE, TITLE_COLOR, LABEL_LAYER);
            }
            break;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

namespace {
constexpr u32 REAUTH_BUTTON_STYLE = 0xC9000;
constexpr u32 REAUTH_TEXT_STYLE = 0x9000;
constexpr u32 REAUTH_BUTTON_TEXT = 485, REAUTH_TEXT = 484;
}  // namespace

u32 UiReauthProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            FrameCreate(frame, REAUTH_BUTTON_STYLE, UI_REAUTH_BUTTON, UiCtlBtnProc,
                        reinterpret_cast<uptr>(TextMake(REAUTH_BUTTON_TEXT)), nullptr);
            // The frame is tested again after the button has been created, so the text is added
            // only if the frame is still there.
            if (FrameIsValid(frame))
                FrameCreate(frame, REAUTH_TEXT_STYLE, UI_REAUTH_TEXT, CtlTextProc,
                            reinterpret_cast<uptr>(TextMake(REAUTH_TEXT)), nullptr);
            return result;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotify*>(value);
            const u32 button = FrameGetChild(frame, UI_REAUTH_BUTTON);
            // The button is disabled before the prompt is created and enabled again when the
            // prompt reports that it is done, so a second click cannot open a second prompt in
            // between. If the button is gone, both notifications fall to the base class.
            if (n->childId == UI_REAUTH_BUTTON && n->code == CTL_NOTIFY_MAIN && button) {
                FrameEnable(button, 0);
                UiLoginPromptCreate(frame, UI_REAUTH_PROMPT);
                return 0;
            }
            if (n->childId == UI_REAUTH_PROMPT && n->code == UI_LOGIN_PROMPT_DONE && button) {
                FrameEnable(button, 1);
                return 0;
            }
            break;
        }
        case FRAME_MSG_LAYOUT: {
            const auto* lay = reinterpret_cast<const FrameLayoutMsg*>(value);
            // All positions are shares of the content size. At 400 by 200 the text gets 300 by 100
            // at (50, 90). A button that measures 100 by 30 goes to (150, 50), centred across and
            // ending at 80, just below the text.
            const float w = lay->contentWidth, h = lay->contentHeight;
            if (const u32 text = FrameGetChild(frame, UI_REAUTH_TEXT)) {
                const float pos[2] = {0.125f * w, 0.45f * h}, size[2] = {0.75f * w, 0.5f * h};
                FrameSetRect(text, pos, size);
            }
            if (const u32 button = FrameGetChild(frame, UI_REAUTH_BUTTON)) {
                // The button chooses its own size within the content area, so it has to be
                // measured before it can be centred.
                float size[2] = {0, 0};
                const float offered[2] = {w, h};
                FrameCalcSize(size, button, offered);
                const float pos[2] = {(w - size[0]) / 2, 0.25f * h};
                FrameSetRect(button, pos, size);
            }
            break;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

namespace {
constexpr u32 MAP_IMAGE_STYLE = 128;
constexpr i32 MAP_IMAGE_LAYER = 1;
constexpr u32 MAP_NO_BACKGROUND = 1024, MAP_NO_CAPTION = 2048;
constexpr u32 MAP_CAPTION_STYLE = 0x29080;
constexpr u32 MAP_CAPTION_TEXT = 691, MAP_CAPTION_STYLE_WORD = 8;
constexpr u32 MAP_CAPTION_COLOR = 0xFFE6E6E6u;
constexpr u32 MAP_MISSING_COLOR = 0xFFFF00FFu;  // no picture file: magenta
constexpr u32 MAP_TEXTURE_FLAGS = 0;
constexpr u32 MAP_BLEND_OP = 7, MAP_STAGE = 0x192, MAP_MATERIAL_FLAGS = 0x3E0;
constexpr float MAP_PICTURE_SIZE = 256;

// Sets the picture in child 0, the image frame, and does nothing if that is missing. Map 0 means
// the default picture. An id at or past UI_MAP_NONE, or one without a record, clears the image. A
// file id of 0 gives a plain colour in place of a picture.
void MapSet(u32 frame, u32 map) {
    const u32 image = FrameGetChild(frame, 0);
    if (!image) return;
    // Ids come from server data: past the table there is no picture.
    const ConstMission* record = map ? ConstMissionFind(map) : nullptr;
    // From here on a null record can only mean map 0, and the choice of file below relies on that
    // before it reads record.
    if (map >= UI_MAP_NONE || (map && !record)) {
        const CtlImgImage none = {};
        FrameSendMsg(image, CTL_IMG_SET_IMAGE, reinterpret_cast<uptr>(&none), 0);
        return;
    }
    const u32 file = map ? record->mapFileId : UI_MAP_DEFAULT_PICTURE;
    HandleRecord* material = nullptr;
    if (file) {
        // Requested before the texture is created from the file, as the file may still have to be
        // downloaded.
        DnRequestFiles(1, &file, DN_REQ_URGENT);
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(file, name);
        HandleRecord* texture = GrTextureCreateFromFile(name, MAP_TEXTURE_FLAGS);
        material = GrMaterialCreate(1, &texture, &MAP_BLEND_OP, &MAP_STAGE, nullptr, nullptr, MAP_MATERIAL_FLAGS, 0);
        // This function closes both handles it obtains: the texture once the material has been
        // built from it, and the material only after the image frame has handled the message.
        HandleClose(texture);
    } else {
        material = GrBuildColorMaterialDefault(MAP_MISSING_COLOR);
    }
    const CtlImgImage picture = {material, {1.0f, 1.0f}, {0, 0}, {MAP_PICTURE_SIZE, MAP_PICTURE_SIZE}};
    FrameSendMsg(image, CTL_IMG_SET_IMAGE, reinterpret_cast<uptr>(&picture), 0);
    HandleClose(material);
}
}  // namespace

u32 UiCtlMapImageProc(const FrameMsg* msg, uptr value, uptr out) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            // The image must be child 0 and must exist before MapSet runs further down, because
            // MapSet finds it by that id. If it cannot be created, caption, picture and mouse
            // flags are skipped as well.
            const u32 image = FrameCreate(frame, MAP_IMAGE_STYLE, 0, CtlImgProc, 0, nullptr);
            if (!FrameIsValid(image)) return result;
            FrameSetLayer(image, MAP_IMAGE_LAYER);
            if (!(msg->style & MAP_NO_BACKGROUND)) FramePushHandler(image, UiCtlBackgroundProc, 1);
            if (!(msg->style & MAP_NO_CAPTION)) {
                const u32 caption = FrameCreate(frame, MAP_CAPTION_STYLE, 1, CtlTextProc,
                                                reinterpret_cast<uptr>(TextMake(MAP_CAPTION_TEXT)), nullptr);
                if (FrameIsValid(caption)) {
                    FrameSendMsg(caption, CTL_TEXT_SET_STYLE_WORD, MAP_CAPTION_STYLE_WORD, 0);
                    FrameSendMsg(caption, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&MAP_CAPTION_COLOR), 0);
                }
            }
            // At creation the map id arrives through a pointer, which may be null, whereas
            // CTL_MAPIMAGE_SET carries the id itself in value. Both a null pointer and UI_MAP_NONE
            // leave the image without a picture.
            const auto* map = reinterpret_cast<const u32*>(*reinterpret_cast<const uptr*>(value));
            if (map && *map != UI_MAP_NONE) MapSet(frame, *map);
            FrameSetMouseFlags(frame, 0, ~0u);
            return result;
        }
        case CTL_MAPIMAGE_SET:
            MapSet(frame, u32(value));
            return 0;
        case FRAME_MSG_MEASURE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            auto* m = reinterpret_cast<FrameMeasure*>(value);
            // Replaces the base class's result with the largest square that fits the offer: 300 by
            // 200 gives 200 by 200.
            m->result[0] = m->result[1] = std::min(m->width, m->height);
            return result;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

namespace {
constexpr float ANIMSEL_SPEED = 0.5f, ANIMSEL_SPEED_SLOW = 0.2f;  // texture widths a second
// The slow variant cuts speed and border width by the same factor of about 2.5.
constexpr float ANIMSEL_BORDER = 0.12987f, ANIMSEL_BORDER_SLOW = 0.051952f;  // of the unit square
constexpr i32 ANIMSEL_TIMER = 0;
constexpr float ANIMSEL_TICK = 1.0f / 60;
constexpr u32 ANIMSEL_LAYER = 9;
constexpr u32 ANIMSEL_TEXTURE_FLAGS = 32;
constexpr u32 ANIMSEL_BLEND_OP = 4, ANIMSEL_STAGE = 0x31A, ANIMSEL_STAGE_SECOND = 0x800;
constexpr u32 ANIMSEL_MATERIAL_FLAGS = 480, ANIMSEL_SORT = 15;
constexpr u32 ANIMSEL_PARTS = 2;
constexpr u32 ANIMSEL_SIDES = 4, ANIMSEL_FLOATS = 5;  // x, y, z, u, v
// Each part's texture rows: the first the upper half, the second the lower.
constexpr float ANIMSEL_HALF_V[ANIMSEL_PARTS] = {0.5f, 0};

// The border of the unit square as four trapezoids, counter-clockwise; the art runs once along each side,
// its rows from the outer edge inwards.
HandleRecord* AnimSelGeoset(float border, float v0) {
    const float b = border, c = 1 - border;
    // Per side: outer start, outer end, inner start, inner end.
    const float corners[ANIMSEL_SIDES][4][2] = {
        {{0, 0}, {1, 0}, {b, b}, {c, b}},
        {{1, 0}, {1, 1}, {c, b}, {c, c}},
        {{1, 1}, {0, 1}, {c, c}, {b, c}},
        {{0, 1}, {0, 0}, {b, c}, {b, b}},
    };
    float v[ANIMSEL_SIDES * 4 * ANIMSEL_FLOATS];
    u16 indices[ANIMSEL_SIDES * 6];
    for (u32 s = 0; s < ANIMSEL_SIDES; ++s) {
        for (u32 k = 0; k < 4; ++k) {
            float* p = v + (s * 4 + k) * ANIMSEL_FLOATS;
            p[0] = corners[s][k][0];
            p[1] = corners[s][k][1];
            p[2] = 0;
            p[3] = (k & 1) ? 1.0f : 0.0f;
            // Bit 0 of k picks the end of the side and bit 1 the inner edge, in step with the
            // order of corners. With v0 0.5 the rows run from 0.5 outside to 1 inside, with v0 0
            // from 0 to 0.5.
            p[4] = v0 + ((k & 2) ? 0.5f : 0.0f);
        }
        const u16 base = static_cast<u16>(s * 4);
        const u16 quad[6] = {base, static_cast<u16>(base + 2), static_cast<u16>(base + 1),
                             static_cast<u16>(base + 1), static_cast<u16>(base + 2), static_cast<u16>(base + 3)};
        for (u32 i = 0; i < 6; ++i) indices[s * 6 + i] = quad[i];
    }
    HandleRecord* geoset = GrGeosetCreate(ANIMSEL_SIDES * 4, GR_FVF_FRAME, v, ANIMSEL_SIDES * 6, indices, 0);
    ASSERT(geoset);
    return geoset;
}

// One animated border for each frame. The offset is a fraction of the texture width and stays in
// [0, 1). The model is built once on creation and owned until OnDestroy; a tick moves only its
// texture coordinates, and a repaint sets its size.
struct AnimSelection : CtlInstanceBase {
    float offset = 0;
    float speed = ANIMSEL_SPEED;
    HandleRecord* model = nullptr;

    void OnCreate(uptr) {
        const bool slow = FrameTestStyle(frameId, UI_ANIMSEL_STYLE_SLOW);
        speed = slow ? ANIMSEL_SPEED_SLOW : ANIMSEL_SPEED;
        Build(slow ? ANIMSEL_BORDER_SLOW : ANIMSEL_BORDER);
        // Armed last, since a tick works on the model that Build has just made.
        FrameSetTimer(frameId, ANIMSEL_TIMER, ANIMSEL_TICK);
    }
    void OnDestroy() {
        HandleCloseSafe(model);
        // With the pointer cleared, a late Paint returns early instead of using a closed handle.
        model = nullptr;
    }
    void OnMessage(const FrameMsg* msg, uptr value, uptr) {
        if (msg->code == FRAME_MSG_TIMER) Tick(reinterpret_cast<const FrameTimerMsg*>(value)->elapsed);
        if (msg->code == FRAME_MSG_REPAINTED) Paint(reinterpret_cast<const FrameRepaintedMsg*>(value));
    }
    u32 OnControl(const FrameMsg* msg, uptr, uptr out) {
        // Hands out the model without giving up ownership: the object still closes it, so the
        // receiver must not.
        if (msg->code == UI_ANIMSEL_MODEL_FOR_TEST && out) *reinterpret_cast<HandleRecord**>(out) = model;
        return 0;
    }

    // Both parts share one texture, which therefore stays open until the loop has made the second
    // material. The geosets are closed only after the model has been created from them, and each
    // material after it has been set on its part.
    void Build(float border) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(UI_ANIMSEL_TEXTURE, name);
        HandleRecord* texture = GrTextureCreateFromFile(name, ANIMSEL_TEXTURE_FLAGS);
        HandleRecord* geosets[ANIMSEL_PARTS];
        for (u32 i = 0; i < ANIMSEL_PARTS; ++i) geosets[i] = AnimSelGeoset(border, ANIMSEL_HALF_V[i]);
        model = GrModelCreate(ANIMSEL_PARTS, geosets);
        for (u32 i = 0; i < ANIMSEL_PARTS; ++i) {
            HandleClose(geosets[i]);
            // The first part uses stage 0x31A and the second 0xB1A, so they differ in one added
            // bit.
            const u32 stage = ANIMSEL_STAGE + (i ? ANIMSEL_STAGE_SECOND : 0);
            HandleRecord* material = GrMaterialCreate(1, &texture, &ANIMSEL_BLEND_OP, &stage, nullptr, nullptr,
                                                      ANIMSEL_MATERIAL_FLAGS, ANIMSEL_SORT);
            GrModelSetPartMaterial(model, i, material);
            HandleClose(material);
        }
        HandleClose(texture);
        // Gives the new model its first texture transform, for offset 0, without waiting for a
        // tick.
        Scroll();
    }
    void Scroll() {
        GrTransPushIdentity(GR_TRANS_TEXTURE);
        // The coordinates move by minus the offset, so the art itself seems to travel towards
        // larger u, from the start of each side to its end.
        GrTransTranslate(GR_TRANS_TEXTURE, {-offset, 0, 0});
        GrModelSetTexTransform(model, 0);
    }
    // Advances by the time that has really passed, so late ticks do not slow the movement. With
    // offset 0.9, speed 0.5 and 0.3 seconds the sum is 1.05 and the new offset 0.05.
    void Tick(float elapsed) {
        // The timer is set again on each tick; the animation goes on only because of this call.
        FrameSetTimer(frameId, ANIMSEL_TIMER, ANIMSEL_TICK);
        // The frame system's clock: finite and not negative, so the sum stays in [0, 1) after the fraction.
        const float sum = offset + elapsed * speed;
        offset = sum - std::floor(sum);
        // Written as a negated comparison so that a NaN, for which every comparison is false, is
        // also reset to 0.
        if (!(offset < 1)) offset = 0;  // a rounding of a tiny negative fraction up to 1
        Scroll();
        // Asks for a new paint, as the moved texture would otherwise not be shown.
        FrameClearContent(frameId);
    }
    void Paint(const FrameRepaintedMsg* paint) {
        if (!model || !(paint->mask & (1u << ANIMSEL_LAYER))) return;
        const float w = paint->contentWidth, h = paint->contentHeight;
        // Stretches the unit square to the content size, and the border with it: at 200 by 100 a
        // border of 0.12987 becomes about 26 wide at the left and right but 13 high at the top and
        // bottom.
        GrMatrixRecord m = {{w, 0, 0, 0, 0, h, 0, 0, 0, 0, 1, 0}, 0};
        // The flags must agree with the matrix: 200 by 100 sets both, 100 by 100 only the scale
        // flag, and 1 by 1 neither.
        if (w != 1 || h != 1) m.flags |= GR_MATRIX_SCALE;
        if (w != h) m.flags |= GR_MATRIX_UNEVEN_SCALE;
        GrModelSetTransform(model, 0, m);
        FrameAddModels(frameId, 1, &model, ANIMSEL_LAYER);
    }
};
}  // namespace

u32 UiCtlAnimSelectionProc(const FrameMsg* msg, uptr value, uptr out) {
    return CtlInstanceProc<AnimSelection>(msg, value, out);
}
