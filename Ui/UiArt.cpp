// The shell's shared look: selection frames, window buttons, a two-state button, the panel, the link
// bullet, the header band and the textured quads of the loading frame. Each paints fixed archive
// art through the skin kit; the only state is the class-wide image lists.
#include <cmath>
#include <utility>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {
constexpr const char* SOURCE = "UiArt";
// The skin kit's usual material option; the link bullet's art takes option 4.
constexpr u32 ART_OPTION = 7;
constexpr u32 BULLET_OPTION = 4;

// ---- Selection frame ----
constexpr float SELECTION_GROW = 2;
constexpr float SELECTION_PATTERN = 16;
// Bounded: callers that never take them do not grow it without end.
constexpr size_t CALLS_KEPT = 256;
// UiArtDrawSelectionFrame adds to this list and UiArtTakeSelectionCalls empties it; once 256 calls
// are held, later ones still draw but are not recorded.
std::vector<UiArtSelectionCall> g_calls;

// ---- Window buttons and the two-state button ----
constexpr UiSkinListSpec WINDOW_BUTTONS = {
    UI_ART_WINDOW_BUTTONS, {21, 21}, {128, 32}, 6, {0, ART_OPTION, 18}};
constexpr UiSkinListSpec TOGGLE = {UI_ART_TOGGLE, {32, 16}, {64, 32}, 3, {0, ART_OPTION, 18}};
constexpr float TOGGLE_SIZE[2] = {32, 16};
UiSkinList g_windowButtons = {};
UiSkinList g_toggle = {};

// ---- Panel, bullet, header ----
constexpr float PANEL_TEXTURE = 128;
constexpr FrameInsets PANEL_INSETS = {8, 10, 16, 14};  // left, bottom, right, top
constexpr float BULLET_SIZE = 16;
constexpr float BULLET_DROP = 12;  // below the frame's bottom edge
constexpr float HEADER_TEXTURE[2] = {256, 64};
constexpr u32 HEADER_TILED = 18;

// ---- Loading band ----
constexpr float BAND_HEIGHT = 128;
constexpr float BAND_CAP = 384;
constexpr float BAND_CAP_EXTENT = 0.75f;
// Half a texel of a texture 512 wide, the width at which a cap maps one texel to a pixel: 384 /
// 0.75 = 512.
constexpr float BAND_LEFT_U = 1.0f / 1024;
constexpr float BAND_BOTTOM_V = 1.0f / 256;
constexpr float BAND_TOP_V = 255.0f / 256;
constexpr u32 BAND_TEXTURE_FLAGS = 48;
constexpr u32 BAND_MATERIAL_FLAGS = 992;
constexpr u32 BAND_MODEL_LAYER = 6;
// Two triangles for each of three quads. Neighbouring quads share a column of two vertices, so 8
// vertices are enough.
constexpr u16 BAND_INDICES[18] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
constexpr u32 QUAD_SETS_MAX = 8;

// The image list a class draws from, made when the class registers and closed when it goes.
void ClassList(const FrameMsg* msg, UiSkinList* list, const UiSkinListSpec& spec, u32 line) {
    if (msg->code == FRAME_MSG_PROC_REGISTERED) UiSkinListCreate(list, spec, SOURCE, line);
    if (msg->code == FRAME_MSG_PROC_UNREGISTERED) UiSkinListClose(list);
}

// Null for other messages and for parts other than the background; the button procedures then pass
// the message on to FrameDefaultProc.
const FramePaint* BackgroundPart(const FrameMsg* msg, uptr value) {
    if (msg->code != FRAME_MSG_PAINT) return nullptr;
    const auto* part = reinterpret_cast<const FramePaint*>(value);
    return part->word0 == CTL_PART_BACKGROUND ? part : nullptr;
}

// Cells lie in pairs, plain then pressed: exit 0 and 1, restore 2 and 3, minimise 4 and 5. Restore
// wins when both style bits are set; neither bit means exit.
u32 WindowButtonCell(u32 style, bool pressed) {
    u32 cell = 0;  // exit
    if (style & UI_ART_BTN_RESTORE) {
        cell = 2;
    } else if (style & UI_ART_BTN_MINIMISE) {
        cell = 4;
    }
    return cell + (pressed ? 1 : 0);
}

// Disabled is tested first, so a checked but disabled toggle takes cell 2. Hovered, checked and
// pressed share cell 1.
u32 ToggleCell(u32 frame) {
    if (!FrameIsEnabled(frame)) return 2;
    return FrameIsMouseOver(frame) || CtlBtnIsChecked(frame) || CtlBtnIsPressed(frame) ? 1 : 0;
}

// The five floats must keep this order to match the vertex format that UiArtBuildLoadingBand
// passes to GrGeosetCreate.
void PutVertex(float* v, float x, float y, float u, float t) {
    v[0] = x;
    v[1] = y;
    v[2] = 0;
    v[3] = u;
    v[4] = t;
}
}  // namespace

// Picks the art from the two flags and draws it 2 units outside rect on each side: left 10 and
// right 50 become 8 and 52. With neither flag set, modelOut is not written.
void UiArtDrawSelectionFrame(u32 frame, const FrameRect* rect, u32 layer, u32 selected, u32 hovered,
                             HandleRecord** modelOut) {
    if (!selected && !hovered) return;
    if (g_calls.size() < CALLS_KEPT)
        g_calls.push_back(
            {frame, {rect->left, rect->bottom, rect->right, rect->top}, layer, selected, hovered});
    u32 art = UI_ART_SELECTION_HOVERED;
    if (selected) art = hovered ? UI_ART_SELECTION_BOTH : UI_ART_SELECTION;
    const FrameRect grown = {rect->left - SELECTION_GROW, rect->bottom - SELECTION_GROW,
                             rect->right + SELECTION_GROW, rect->top + SELECTION_GROW};
    UiSkinNineSlice(frame, &grown, art, SELECTION_PATTERN, SELECTION_PATTERN, layer, modelOut, ART_OPTION, 0);
}

// Copies the oldest calls first, then empties the whole list: with 10 recorded and room for 4,
// count is 4 and the other 6 are dropped.
void UiArtTakeSelectionCalls(UiArtSelectionCall* out, u32 capacity, u32* count) {
    u32 n = 0;
    for (const UiArtSelectionCall& c : g_calls)
        if (n < capacity) out[n++] = c;
    *count = n;
    g_calls.clear();
}

// Replaces just the background of the CtlBtnProc button; its other paint parts go through
// FrameDefaultProc.
u32 UiArtWindowButtonProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlBtnProc;
            break;
        case FRAME_MSG_PROC_REGISTERED:
        case FRAME_MSG_PROC_UNREGISTERED:
            ClassList(msg, &g_windowButtons, WINDOW_BUTTONS, __LINE__);
            break;
        case FRAME_MSG_PAINT:
            if (const FramePaint* part = BackgroundPart(msg, value)) {
                const u32 cell = WindowButtonCell(msg->style, CtlBtnIsPressed(msg->frameId) != 0);
                UiSkinCell(msg->frameId, &part->rect, g_windowButtons, cell, part->layer, part->modelOut);
                return 0;
            }
            break;
        case FRAME_MSG_INSETS:
            return 0;  // the art fills the whole button
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiArtToggleProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY:
            reinterpret_cast<FrameClassQuery*>(value)->base = CtlBtnProc;
            break;
        case FRAME_MSG_PROC_REGISTERED:
        case FRAME_MSG_PROC_UNREGISTERED:
            ClassList(msg, &g_toggle, TOGGLE, __LINE__);
            break;
        case FRAME_MSG_PAINT:
            if (const FramePaint* part = BackgroundPart(msg, value)) {
                UiSkinCell(msg->frameId, &part->rect, g_toggle, ToggleCell(msg->frameId), part->layer,
                           part->modelOut);
                return 0;
            }
            break;
        case FRAME_MSG_MEASURE: {
            float* size = reinterpret_cast<FrameMeasure*>(value)->result;
            size[0] = TOGGLE_SIZE[0];
            size[1] = TOGGLE_SIZE[1];
            return 0;
        }
        case FRAME_MSG_INSETS:
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiArtPanelProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_REPAINTED: {
            const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
            // Unlike the button procedures after painting, this goes on to FrameDefaultProc, so
            // the default handling still sees the message.
            if (m->mask & 1)
                UiSkinNineSlice(msg->frameId, &m->frame, UI_ART_PANEL, PANEL_TEXTURE, PANEL_TEXTURE, 0,
                                nullptr, ART_OPTION, 0);
            break;
        }
        // A 200 x 100 panel keeps 176 x 76 inside: 8 + 16 off the width and 10 + 14 off the
        // height.
        case FRAME_MSG_INSETS:
            *reinterpret_cast<FrameInsets*>(out) = PANEL_INSETS;
            return 0;
        case FRAME_MSG_HIT_FRAME:
            return 0;
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

u32 UiArtLinkBulletProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_REPAINTED) {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        if (m->mask & 1) {
            const FrameRect& f = m->frame;
            // The bullet hangs outside the frame's left edge: with left 100 and bottom 50 it
            // covers x 84 to 100 and y 38 to 54.
            const FrameRect r = {f.left - BULLET_SIZE, f.bottom - BULLET_DROP, f.left,
                                 f.bottom - BULLET_DROP + BULLET_SIZE};
            const float origin[2] = {0, 0}, size[2] = {BULLET_SIZE, BULLET_SIZE};
            UiSkinImage(msg->frameId, &r, UI_ART_LINK_BULLET, BULLET_SIZE, BULLET_SIZE, origin, size,
                        BULLET_OPTION, 0, 0, nullptr);
        }
    }
    return FrameDefaultProc(msg, value, out);
}

void UiArtDrawHeaderBand(u32 frame, const float size[2], u32 layer) {
    // y runs upward, so the band ends at the frame's top edge. A frame 600 wide shows the 256-wide
    // art about 2.3 times.
    const FrameRect r = {0, size[1] - HEADER_TEXTURE[1], size[0], size[1]};
    // The source runs as wide as the frame, so the art repeats across it.
    const float origin[2] = {0, 0}, source[2] = {size[0], HEADER_TEXTURE[1]};
    UiSkinImage(frame, &r, UI_ART_HEADER_BAND, HEADER_TEXTURE[0], HEADER_TEXTURE[1], origin, source,
                ART_OPTION, HEADER_TILED, layer, nullptr);
}

// Makes a rectangle from (0, 0) to size. Each texture set reads four floats of texRects: left u,
// top v, width and height. The result is a geoset with no material, and the caller must close its
// handle.
HandleRecord* UiArtBuildQuadModel(const float size[2], u32 sets, const float* texRects) {
    ASSERT_MSG(sets >= 1 && sets <= QUAD_SETS_MAX && texRects, "UiArt: a quad needs 1 to 8 texture sets");
    const u32 stride = 3 + 2 * sets;
    float v[4 * (3 + 2 * QUAD_SETS_MAX)];
    // Corners in the frame models' order: bottom left, bottom right, top left, top right.
    const float corner[4][2] = {{0, 0}, {size[0], 0}, {0, size[1]}, {size[0], size[1]}};
    for (u32 c = 0; c < 4; ++c) {
        float* p = v + c * stride;
        p[0] = corner[c][0];
        p[1] = corner[c][1];
        p[2] = 0;
        for (u32 s = 0; s < sets; ++s) {
            const float* t = texRects + 4 * s;
            // Bit 0 of c means right, bit 1 means top. For {0.25, 0, 0.5, 1} the bottom left
            // corner gets (0.25, 1) and the top right (0.75, 0).
            p[3 + 2 * s] = t[0] + ((c & 1) ? t[2] : 0);
            p[4 + 2 * s] = t[1] + ((c & 2) ? 0 : t[3]);  // the texture's top row at the top
        }
    }
    // Both triangles run clockwise with y upward, as those of BAND_INDICES do.
    static constexpr u16 INDICES[6] = {0, 2, 1, 1, 2, 3};
    // One bit per texture set from bit 8 up: three sets give 7 << 8 = 0x700. The bits must agree
    // with stride.
    const u32 format = GR_FVF_POSITION | (((1u << sets) - 1) << 8);
    HandleRecord* geoset = GrGeosetCreate(4, format, v, 6, INDICES, 0);
    ASSERT_MSG(geoset, "UiArt: a quad that cannot be made");
    return geoset;
}

void UiArtLoadingBandGeometry(const float size[2], UiArtLoadingBand* out) {
    const float width = size[0], height = size[1];
    float cap = BAND_CAP, right = width - BAND_CAP, extent = BAND_CAP_EXTENT;
    if (right < BAND_CAP) {
        // Too narrow for two whole caps: each takes half and shows as much of its art as fits.
        cap = right = width / 2;
        extent = cap / BAND_CAP;
    }
    const float x0 = FrameCeilToPixel(0), x3 = FrameCeilToPixel(width);
    const float top = FrameCeilToPixel(height - BAND_HEIGHT), bottom = FrameCeilToPixel(height);
    // u rises to extent over the left cap, holds across the middle and falls to 0 over the right
    // cap. The middle thus stretches one column of the art, and the right cap runs it backwards.
    const float column[4][2] = {{x0, BAND_LEFT_U}, {cap, extent}, {right, extent}, {x3, 0}};
    for (u32 c = 0; c < 4; ++c) {
        // Here bottom is the larger y, the full height, and takes v 1/256; top lies 128 lower and
        // takes v 255/256. BAND_INDICES relies on this even and odd order.
        PutVertex(out->vertices[2 * c], column[c][0], bottom, column[c][1], BAND_BOTTOM_V);
        PutVertex(out->vertices[2 * c + 1], column[c][0], top, column[c][1], BAND_TOP_V);
    }
    for (u32 i = 0; i < 18; ++i) out->indices[i] = BAND_INDICES[i];
}

// Chains texture to material and geoset to model, then gives the model to the frame. Each handle
// is closed only after the next object has received it, so none is kept here.
void UiArtBuildLoadingBand(u32 frame, const float size[2], u32 layer) {
    UiArtLoadingBand band;
    UiArtLoadingBandGeometry(size, &band);
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(UI_ART_LOADING_BAND, name);
    // A missing file gives a texture that never loads: the band then draws nothing.
    HandleRecord* texture = GrTextureCreateFromFile(name, BAND_TEXTURE_FLAGS);
    ASSERT_MSG(texture, "UiArt: a texture that cannot be made");
    const u32 op = ART_OPTION;
    HandleRecord* material =
        GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, BAND_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    ASSERT_MSG(material, "UiArt: a material that cannot be made");
    HandleRecord* geoset =
        GrGeosetCreate(8, GR_FVF_POSITION | GR_FVF_TEX0, band.vertices, 18, band.indices, 0);
    ASSERT_MSG(geoset, "UiArt: a band that cannot be made");
    HandleRecord* model = GrModelCreate(1, &geoset);
    HandleClose(geoset);
    GrModelSetPartMaterial(model, 0, material);
    HandleClose(material);
    GrModelSetLayer(model, BAND_MODEL_LAYER);
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrModelSetTransform(model, 0, GrTransTop(GR_TRANS_MODEL));
    FrameAddModels(frame, 1, &model, layer);
    HandleClose(model);
}

// Paints a 3 x 3 grid, bottom row first. Each axis holds four positions on the frame and four
// matching fractions of the art; piece i spans entries i and i + 1 of both.
void UiArtPaintNinePieces(u32 frame, const UiSliceAxis& cols, const UiSliceAxis& rows, const float artSize[2],
                          const char16_t* name, u32 blend, u32 flags) {
    for (u32 j = 0; j < 3; ++j) {
        for (u32 i = 0; i < 3; ++i) {
            // Columns: u is the fraction from the art's left edge. Rows: from its bottom, and v runs down.
            u32 l = i, rt = i + 1;
            if (cols.line[l] > cols.line[rt]) std::swap(l, rt);
            u32 bt = j, tp = j + 1;
            if (rows.line[bt] > rows.line[tp]) std::swap(bt, tp);
            const FrameRect piece = {cols.line[l], rows.line[bt], cols.line[rt], rows.line[tp]};
            // The negated comparisons skip a piece with a NaN position as well as an empty one.
            if (!(piece.right > piece.left) || !(piece.top > piece.bottom)) continue;
            const float u0 = cols.art[l], u1 = cols.art[rt];
            const float v0 = 1 - rows.art[tp], v1 = 1 - rows.art[bt];
            // The image insets its source by half a texel on each side: these give exactly u0..u1, v0..v1.
            const float origin[2] = {u0 * artSize[0] - 0.5f, v0 * artSize[1] - 0.5f};
            const float source[2] = {(u1 - u0) * artSize[0] + 1, (v1 - v0) * artSize[1] + 1};
            FrameAddImage(frame, &piece, name, artSize, origin, source, blend, flags, 0, nullptr);
        }
    }
}
