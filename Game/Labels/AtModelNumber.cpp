// Floating numbers: digit glyphs in a 3-D model that rises and fades, with an optional skill icon.
#include <algorithm>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Game/Labels/AtModelFloat.h"
#include "Text/ConstSkill.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Serves twice: as the label's starting offset in y and as the y of the text child within the
// frame.
constexpr float AT_NUMBER_START_Y = -20;
constexpr u32 AT_NUMBER_TEXT_STYLE = 0x61200;
constexpr u32 AT_NUMBER_STYLE_WORD = 16;
constexpr u32 AT_NUMBER_TEXT_FRIENDLY = 0xFFFFFF00u;
constexpr u32 AT_NUMBER_TEXT_HOSTILE = 0xFFFF8080u;
constexpr float AT_NUMBER_ICON_GAP = 10;
constexpr float AT_NUMBER_ICON_SIZE = 32;

// Adds the icon cell to the common model label. This destructor body returns the cell before the
// base destructor closes the model.
struct AtModelNumber : AtModelLabel {
    ~AtModelNumber() override {
        // The cell goes back to the shared list, so that numbers of one frame never share one.
        if (iconCell != AT_MODEL_NO_CELL && AtModelIconList()) FrameImageListFreeCell(AtModelIconList(), iconCell);
    }
    u32 iconCell = AT_MODEL_NO_CELL;
};

// Null until creation has stored a label, and for the whole life of a frame whose number kind was
// refused.
AtModelNumber* AtNumberOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<AtModelNumber*>(*msg->instance) : nullptr;
}

// The skill icon's part: a 32 x 32 quad after the glyphs in the cell's material.
HandleRecord* AtNumberIconPart(AtModelNumber* label, u32 skill, u32 glyphs, HandleRecord** material) {
    HandleRecord* list = AtModelIconList();
    // The icons' frames come with the game view's start; without them the number goes alone.
    if (!list || !UiIconOverlays()) return nullptr;
    // Stored in the label at once, so the destructor returns the cell however the rest goes.
    label->iconCell = FrameImageListAllocCell(list);
    UiIconSetSkill(list, label->iconCell, skill, 0);
    float size[2] = {}, origin[2] = {};
    *material = FrameImageListGetMaterial(list, label->iconCell, size, origin);
    // The left edge of the glyphs plus their width plus the gap. Three glyphs give -24 + 48 + 10 =
    // 34, so the icon spans 34 to 66. It must be read before modelWidth grows by 42 below.
    const float x0 = -8.0f * static_cast<float>(glyphs) + label->modelWidth + AT_NUMBER_ICON_GAP;
    // Turns origin and size into the u0, u1, v0, v1 order AtModelQuad expects: origin (0.25, 0.5)
    // with size (0.25, 0.25) becomes 0.25, 0.5, 0.5, 0.75.
    const float uv[4] = {origin[0], origin[0] + size[0], origin[1], origin[1] + size[1]};
    AtModelVertex v[4];
    u16 idx[6];
    AtModelQuad(x0, 0, x0 + AT_NUMBER_ICON_SIZE, AT_NUMBER_ICON_SIZE, uv, v, idx, 0);
    label->modelWidth += AT_NUMBER_ICON_SIZE + AT_NUMBER_ICON_GAP;
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, v, 6, idx, 0);
}

// Builds the glyphs as part 0 and the optional icon as part 1, each with its own material. Expects
// value and relationAgent to be set, because the glyph material depends on both.
void AtNumberBuildModel(AtModelNumber* label, u32 kind, u32 skill, u32 iconMode) {
    AtModelVertex v[AT_MODEL_MAX_VERTICES];
    u16 idx[AT_MODEL_MAX_INDICES];
    const u32 n = AtModelNumberGeometry(label->value, v, idx);
    // Set before the icon part is made, which places itself by this width and then adds its own.
    // It counts advances: three glyphs make 48.
    label->modelWidth = AT_GLYPH_ADVANCE * static_cast<float>(n);
    label->modelHeight = AT_NUMBER_HEIGHT;
    HandleRecord* parts[2] = {GrGeosetCreate(4 * n, GR_FVF_POSITION | GR_FVF_TEX0, v, 6 * n, idx, 0), nullptr};
    HandleRecord* iconMaterial = nullptr;
    // A skill id from the server that names no skill gives no icon.
    if (skill && iconMode == AT_NUMBER_ICON_IN_MODEL && ConstSkillFind(skill))
        parts[1] = AtNumberIconPart(label, skill, n, &iconMaterial);
    // The count leaves out an empty second slot, so the model is not given a null part.
    label->model = GrModelCreate(parts[1] ? 2 : 1, parts);
    GrModelSetLayer(label->model, AT_MODEL_RENDER_LAYER);
    const u32 file = AtModelNumberMaterialFile(kind, label->value, AtModelFriendly(label->relationAgent));
    if (HandleRecord* glyphs = AtModelNumberMaterial(file)) GrModelSetPartMaterial(label->model, 0, glyphs);
    if (parts[1] && iconMaterial) GrModelSetPartMaterial(label->model, 1, iconMaterial);
    // The local handles to the parts are released once the model has been created from them.
    for (HandleRecord* p : parts)
        if (p) HandleClose(p);
    // This handle came from the icon list for this call and is closed here, unlike the glyph
    // material, which belongs to the shared table.
    if (iconMaterial) HandleClose(iconMaterial);
}

// Adds the skill's text as a child frame and centres it on the model's width. It runs after
// AtNumberBuildModel because it reads modelWidth.
void AtNumberTextLine(AtModelNumber* label, const TextWord* text, u32 style) {
    const u32 child = FrameCreate(label->frame, AT_NUMBER_TEXT_STYLE, AT_FLOAT_CHILD_TEXT, CtlTextProc,
                                  reinterpret_cast<uptr>(text), nullptr);
    const u32 colour = AtModelFriendly(label->relationAgent) ? AT_NUMBER_TEXT_FRIENDLY : AT_NUMBER_TEXT_HOSTILE;
    FrameSendMsg(child, CTL_TEXT_SET_COLOR, reinterpret_cast<uptr>(&colour), 0);
    FrameSendMsg(child, CTL_TEXT_SET_STYLE_WORD, AT_NUMBER_STYLE_WORD, 0);
    // Style goes in before the size is asked for, so that the measured size belongs to the text as
    // it will be shown.
    FrameSetTextStyle(child, style);
    float size[2] = {};
    const float offered[2] = {0, 0};
    FrameCalcSize(size, child, offered);
    // Uses the width from before the text widens it. A text of 100 over a model of 48 starts at
    // -26 and ends at 74, so both have their middle at 24; modelWidth then becomes 100.
    const float pos[2] = {-(size[0] - label->modelWidth) / 2, AT_NUMBER_START_Y};
    FrameSetRect(child, pos, size);
    label->modelWidth = std::max(label->modelWidth, size[0]);
}

void AtNumberCreate(const FrameMsg* msg, const AtModelNumberRecord* r) {
    // The record is the game view's own; the words in it come from the server.
    ASSERT(r);
    const u32 kind = static_cast<u32>(r->words[1]);
    // No label is stored here, so AtModelNumberProc later finds none and destroys the frame when
    // rendering begins.
    if (kind >= AT_NUMBER_KIND_COUNT) {
        LogPrintA(2, "AtModelNumber: number kind %u makes no label", kind);
        // The frame goes at the next frame's start.
        FrameSubscribe(msg->frameId, FRAME_MSG_RENDER_BEGIN);
        return;
    }
    auto* label = new AtModelNumber;
    *msg->instance = reinterpret_cast<uptr>(label);
    label->frame = msg->frameId;
    label->agent = static_cast<u32>(r->words[0]);
    label->style = kind;
    label->relationAgent = static_cast<u32>(r->words[8]);
    label->value = static_cast<i32>(static_cast<u32>(r->words[9]));
    label->offset[1] = AT_NUMBER_START_Y;
    // Decided by the sign alone, whatever the number kind; zero takes the negative curves, in line
    // with the glyph file chosen for kind 0.
    label->curveKind = label->value <= 0 ? AT_CURVE_KIND_NEGATIVE : AT_CURVE_KIND_POSITIVE;
    const u32 skill = static_cast<u32>(r->words[6]), iconMode = static_cast<u32>(r->words[7]);
    AtNumberBuildModel(label, kind, skill, iconMode);
    if (skill && iconMode == AT_NUMBER_ICON_AS_TEXT)
        AtNumberTextLine(label, reinterpret_cast<const TextWord*>(r->words[2]), static_cast<u32>(r->words[4]));
    // Comes last, since it scales and separates the label by the width that the icon and the text
    // line may have changed.
    AtModelLabelFinish(label);
}

}  // namespace

// Creation is handled before the label lookup, as there is no label yet. The creation value points
// to the record's pointer, hence the double indirection.
u32 AtModelNumberProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) {
        AtNumberCreate(msg, *reinterpret_cast<const AtModelNumberRecord* const*>(value));
        return 0;
    }
    AtModelNumber* label = AtNumberOf(msg);
    if (!label) {
        if (msg->code == FRAME_MSG_RENDER_BEGIN) FrameDestroy(msg->frameId);
        return 0;
    }
    switch (msg->code) {
        case FRAME_MSG_DESTROY:
            // The instance is cleared after the delete, so a later message takes the path without
            // a label and does not reach freed memory.
            delete label;
            *msg->instance = 0;
            return 0;
        case FRAME_MSG_REPAINTED:
            if ((reinterpret_cast<const FrameRepaintedMsg*>(value)->mask & 2) && label->model)
                FrameAddModels(msg->frameId, 1, &label->model, 1);
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto* m = reinterpret_cast<const FrameMeasure*>(value);
            // Uses baseScale and leaves out the scale curve, so the measured size stays steady
            // while the model grows and shrinks. Width 48 at base scale 1.5 measures 72.
            m->result[0] = label->modelWidth * label->baseScale;
            m->result[1] = label->modelHeight * label->baseScale;
            return 0;
        }
        case FRAME_MSG_RENDER_BEGIN:
            // A missing value counts as no time passed. Step may destroy the frame, so the label
            // is not used after it.
            label->Step(value ? *reinterpret_cast<const float*>(value) : 0.0f);
            return 0;
        default:
            return AtLabelProc(msg, value, out);
    }
}

// Walks the shared floating list, which also holds other kinds of labels, hence the cast check. A
// number is found there once AtModelLabelFinish has joined it.
u32 AtModelNumberIconCellForTest(u32 frame) {
    for (AtFloating* l = AtFloatFirst(); l; l = l->nextFloat)
        if (l->frame == frame)
            if (auto* n = dynamic_cast<AtModelNumber*>(l)) return n->iconCell;
    return AT_MODEL_NO_CELL;
}
