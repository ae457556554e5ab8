// Character figures of the pre-game screens: a player composite, its animated model, idle lists,
// the opacity fade and the render models of the last step. The focused figure is the one whose
// composite the composite system treats as the player's.
#include "Ui/CharSelect/UiChModel.h"

#include <cmath>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/Gr/GrModel.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// Builds and animates character figures behind HUiChModel handles, each a CUiChModel that owns a
// composite, the model made from it and an optional linked extra model. UiChModelSetAppearance
// either updates the composite in place or has Rebuild replace composite and model and start an
// idle. UiChModelUpdate then steps the fade and the animation and collects render models that are
// held until the next step. The figures share s_focused, so replacing or destroying the focused
// figure's composite must also inform the composite system. Some engine calls go through the
// replaceable table s_calls.
constexpr u32 APP_PROFESSION = 3;
constexpr u32 APP_HEIGHT = 5;
constexpr u32 PROFESSION_MAX = 10;
constexpr u32 CAMPAIGN_MIN = 1, CAMPAIGN_MAX = 5;
constexpr u32 BLEND_REBUILT = 2;  // a rebuilt figure blends into its new idle
constexpr float PHASE_UNIT = 0.01f;

// Owns one reference each to composite, model and extraModel and one per entry of renderModels.
// model can be null while composite is set, when an appearance yielded no model, so code that
// needs a model tests for it first.
class CUiChModel final : public HandleObject {
public:
    CUiChModel();
    ~CUiChModel() override;

    u32 appearance = 0;
    u32 flags = 0;
    HandleRecord* composite = nullptr;
    Array<HGrModel> renderModels;  // each a duplicate handle: the figure's reference
    bool textureVariant = false;
    u32 slotItems[UI_CH_MODEL_SLOTS] = {};
    // Survives a rebuild: the link moves to the new model, or is dropped until a later rebuild
    // finds a model.
    HModel extraModel = nullptr;
    HModel model = nullptr;
    float opacityTarget = 1.0f;
    float opacityCurrent = 1.0f;
    float direction[3] = {0, 1, 0};
    float position[3] = {0, 0, 0};
    // Animation ids by list. One id can stand for a run of sequences in the model, from which
    // PlayRandom picks.
    std::vector<u32> lists[UI_CH_MODEL_ANIM_LISTS];
    // Seconds counted since the sequence began. Nothing here wraps it, so it can exceed duration.
    float time = 0;
    float duration = 0;
    u32 sequenceIndex = 0;

    void ReleaseRenderModels();
    void Rebuild();
    void PlayRandom(u32 list, u32 blendFlags);
};

// Borrowed, without a reference; the destructor clears it so it does not outlive its figure.
CUiChModel* s_focused = nullptr;

// The entries fill UiChModelCalls by position, so their order must match the field order of that
// struct.
UiChModelCalls Real() {
    return {RandomNext,         CompositeUpdateAppearance, CompositeSetItem, ModelFindSequenceRange,
            ModelQuerySequence, ModelPlaySequenceIndex,    ModelUpdate,      ModelSetOpacity,
            ModelIsAnimated};
}

UiChModelCalls s_calls = Real();

CUiChModel* Get(HUiChModel figure) {
    ASSERT_MSG(figure, "UiChModel: no figure");
    return HandleGet<CUiChModel>(figure, UI_CH_MODEL_KEY);
}

CUiChModel::CUiChModel() {
    // List 1 must hold an id, because PlayRandom falls back on its first one for an empty list.
    lists[1] = {UI_CH_MODEL_IDLE_ID};
    lists[3] = {UI_CH_MODEL_LIST3_ID};
    lists[4] = {UI_CH_MODEL_LIST4_ID};
    lists[5] = {UI_CH_MODEL_LIST5_ID};
    lists[6] = {UI_CH_MODEL_LIST6_ID};
}

// The count is 0 here (HandleObject checks it before this body runs).
CUiChModel::~CUiChModel() {
    // Done before the composite is closed below, so the composite system is not left with it as
    // the player's.
    if (s_focused == this) {
        CompositeSetPlayer(nullptr);
        s_focused = nullptr;
    }
    ReleaseRenderModels();
    renderModels.Free();
    if (extraModel && model) ModelUnlinkByHandle(model, 0, extraModel);
    if (composite) HandleClose(composite);
    if (model) HandleClose(model);
    if (extraModel) HandleClose(extraModel);
}

void CUiChModel::ReleaseRenderModels() {
    for (u32 i = 0; i < renderModels.Count(); ++i) HandleClose(renderModels[i]);
    renderModels.Clear();
}

// Picks twice: an id from the list, then a sequence from the model's run for that id. With first
// 12 and count 3, a draw of 7 gives 12 + 7 % 3 = 13. time and duration are reset here so that they
// describe the sequence just started. Needs a model, which the callers ensure.
void CUiChModel::PlayRandom(u32 list, u32 blendFlags) {
    ASSERT_MSG(list < UI_CH_MODEL_ANIM_LISTS, "UiChModel: animation list out of range");
    u32 id;
    if (lists[list].empty()) {
        ASSERT_MSG(!lists[UI_CH_MODEL_IDLE_LIST].empty(), "UiChModel: no idle animation");
        id = lists[UI_CH_MODEL_IDLE_LIST][0];
    } else {
        id = lists[list][s_calls.randomNext() % lists[list].size()];
    }
    u32 count = 0, first = 0;
    s_calls.modelFindSequenceRange(model, id, &count, &first);
    // A count of 0 means no run was found: sequence 0 is played, and the modulo by zero is
    // avoided.
    sequenceIndex = count ? first + s_calls.randomNext() % count : 0;
    ModelSequenceInfo info{};
    s_calls.modelQuerySequence(model, sequenceIndex, &info);
    duration = info.seconds;
    time = 0;
    s_calls.modelPlaySequenceIndex(model, sequenceIndex, blendFlags);
}

// The composite is replaced first, because its creation also yields the new model. After that
// there are three cases: no new model, an old model replaced with its play time carried over, or a
// first model.
void CUiChModel::Rebuild() {
    if (composite) HandleClose(composite);
    HModel next = nullptr;
    composite = CompositePlayerCreate(UI_CH_MODEL_COMPOSITE_KIND, UI_CH_MODEL_COMPOSITE_LOW, appearance,
                                      position, &next, nullptr);
    ASSERT_MSG(composite, "UiChModel: no composite");
    // The old composite was closed above, so a focused figure has to hand over the new one.
    if (s_focused == this) CompositeSetPlayer(composite);
    ReleaseRenderModels();
    if (!next) {
        // Missing assets are archive data, not misuse: the figure stays empty.
        LogPrintA(2, "UiChModel: no model for appearance 0x%08X", appearance);
        if (extraModel && model) ModelUnlinkByHandle(model, 0, extraModel);
        if (model) HandleClose(model);
        model = nullptr;
        return;
    }
    if (model) {
        // PlayRandom sets time to 0, so the old value is saved here and put back after the new
        // model has been advanced by it. A figure 1.5 s into its idle enters the new one 1.5 s in.
        const float played = time;
        if (extraModel) {
            ModelUnlinkByHandle(model, 0, extraModel);
            ModelLinkByHandle(next, 0, extraModel, 0);
        }
        HandleClose(model);
        model = next;
        PlayRandom(UI_CH_MODEL_IDLE_LIST, BLEND_REBUILT);
        s_calls.modelUpdate(model, nullptr, played, 0);
        time = played;
    } else {
        model = next;
        if (extraModel) ModelLinkByHandle(model, 0, extraModel, 0);
        PlayRandom(UI_CH_MODEL_IDLE_LIST, 0);
    }
    ModelSetPosition(model, position, direction);
}

}  // namespace

HUiChModel UiChModelCreate() {
    return HandleCreate(new CUiChModel, "HUiChModel", UI_CH_MODEL_KEY);
}

// The word is stored before either path because Rebuild reads it from the figure. A zero result of
// the in-place update, or a missing composite or model, leads to the rebuild.
void UiChModelSetAppearance(HUiChModel figure, u32 appearance) {
    CUiChModel* m = Get(figure);
    m->appearance = appearance;
    if (m->composite && m->model && s_calls.compositeUpdateAppearance(m->composite, appearance, nullptr))
        return;
    m->Rebuild();
}

void UiChModelSetItems(HUiChModel figure, u32 campaign, u32 dye) {
    CUiChModel* m = Get(figure);
    // A null composite would dress the player's own.
    if (!m->composite) return;
    // Cleared before the range check, so a campaign or profession outside the table leaves the
    // figure without items instead of in its old set.
    CompositeClearItems(m->composite);
    bool offered = false;
    for (u32 i = 0; i < CR_CREATION_DYE_COUNT; ++i) offered = offered || CrCreationDyeList(i) == dye;
    // Drawn once, outside the loop over the parts, so that the parts share one dye.
    if (!offered) dye = CrCreationDyeList(s_calls.randomNext() % CR_CREATION_DYE_COUNT);
    const u32 profession = CharCliAppearanceUnpack(APP_PROFESSION, m->appearance);
    // Campaigns and professions come from stored summaries: past the table there is no set.
    if (campaign < CAMPAIGN_MIN || campaign > CAMPAIGN_MAX || profession > PROFESSION_MAX) return;
    for (u32 part = 0; part < UI_CH_MODEL_ITEM_PARTS; ++part) {
        const u32 item = ConstItemGetValue(campaign, profession, part, nullptr);
        if (item) s_calls.compositeSetItem(m->composite, item, dye, 0);
    }
}

void UiChModelSetItem(HUiChModel figure, u32 itemModel, u32 dye, u32 flags) {
    CUiChModel* m = Get(figure);
    ASSERT_MSG(m->composite, "UiChModel: no composite");
    s_calls.compositeSetItem(m->composite, itemModel, dye, flags);
}

void UiChModelClearItems(HUiChModel figure) {
    CUiChModel* m = Get(figure);
    ASSERT_MSG(m->composite, "UiChModel: no composite");
    CompositeClearItems(m->composite);
}

void UiChModelSetSlotItem(HUiChModel figure, u32 itemId, u32 slot) {
    CUiChModel* m = Get(figure);
    ASSERT_MSG(slot < UI_CH_MODEL_SLOTS, "UiChModel: slot out of range");
    ASSERT_MSG(m->composite, "UiChModel: no composite");
    // Stored before the model test, so UiChModelGetSlotItem reports the item even when nothing can
    // be shown.
    m->slotItems[slot] = itemId;
    if (!m->model) {
        // The composite found no assets for the appearance (archive data): keep the item only.
        LogPrintA(2, "UiChModel: slot %u item %u kept without a model", slot, itemId);
        return;
    }
    UiCharModelSetEquipSlot(m->composite, m->model, m->slotItems, nullptr, slot, 0);
}

// The values are kept in the figure because Rebuild places each new model with them; without a
// model they take effect then.
void UiChModelSetPlacement(HUiChModel figure, const float* position, const float* direction) {
    CUiChModel* m = Get(figure);
    for (u32 i = 0; i < 3; ++i) {
        m->position[i] = position[i];
        m->direction[i] = direction[i];
    }
    if (m->model) ModelSetPosition(m->model, m->position, m->direction);
}

// Copies the ids, and a count of 0 empties the list. The running sequence is not touched; the list
// is next read by PlayRandom.
void UiChModelSetAnimList(HUiChModel figure, u32 list, u32 count, const u32* ids) {
    CUiChModel* m = Get(figure);
    ASSERT_MSG(list < UI_CH_MODEL_ANIM_LISTS, "UiChModel: animation list out of range");
    m->lists[list].assign(ids, ids + count);
}

void UiChModelPlayAnimList(HUiChModel figure, u32 list, u32 blendFlags) {
    CUiChModel* m = Get(figure);
    if (m->model) m->PlayRandom(list, blendFlags);
}

// A one-shot request: UiChModelUpdate clears the flag when it applies it. A figure without a model
// or at zero opacity keeps it pending.
void UiChModelStartRandomPhase(HUiChModel figure) {
    Get(figure)->flags |= UI_CH_MODEL_RANDOM_PHASE;
}

// With no composite yet, null is passed now and Rebuild hands over the composite once it exists.
void UiChModelSetFocus(HUiChModel figure) {
    CUiChModel* m = Get(figure);
    s_focused = m;
    CompositeSetPlayer(m->composite);
}

void UiChModelAttachFile(HUiChModel figure, u32 fileId) {
    CUiChModel* m = Get(figure);
    ASSERT_MSG(!m->extraModel, "UiChModel: a second extra model");
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(fileId, name);
    HModel extra = ModelCreate(name, m->position, 0, nullptr);
    if (!extra) return;
    // Kept only if it is animated and there is a model to link it to. Otherwise its handle is
    // closed and extraModel stays null, so another attempt is allowed.
    if (!s_calls.modelIsAnimated(extra) || !m->model) {
        HandleClose(extra);
        return;
    }
    ModelLinkByHandle(m->model, 0, extra, 0);
    m->extraModel = extra;
}

void UiChModelGetLinkPositions(HUiChModel figure, u32 linkId, Array<Vec3>* out) {
    CUiChModel* m = Get(figure);
    if (m->model && s_calls.modelIsAnimated(m->model)) ModelGetLinkLocations(m->model, linkId, out, nullptr);
}

// Gets both heights from one bounding box by dividing out the current scale. With a box height of
// 72, a current scale of 0.9 and end scales of 0.8 and 1.1, 72 / 0.9 = 80 gives 64 and 88. It
// needs the render models of an earlier UiChModelUpdate.
void UiChModelMeasure(HUiChModel figure, float* outShortest, float* outTallest, float* outHeight) {
    CUiChModel* m = Get(figure);
    *outShortest = *outTallest = 0;
    if (!m->composite || !m->model || !m->renderModels.Count()) return;
    // Packing all ones gives the bits of the height field, which are then cleared so that either
    // limit can be put in.
    const u32 heightMask = CharCliAppearancePack(APP_HEIGHT, u32(-1));
    const u32 bare = m->appearance & ~heightMask;
    float s1 = 1, s2 = 1;
    s_calls.compositeUpdateAppearance(
        m->composite, bare | CharCliAppearancePack(APP_HEIGHT, u32(UI_CH_MODEL_HEIGHT_MIN)), &s1);
    s_calls.compositeUpdateAppearance(
        m->composite, bare | CharCliAppearancePack(APP_HEIGHT, u32(UI_CH_MODEL_HEIGHT_MAX)), &s2);
    // The two calls above changed the live composite, so the figure's own word is applied again.
    s_calls.compositeUpdateAppearance(m->composite, m->appearance, nullptr);
    const float point[2] = {0, 0};
    float radius = 0, z[2] = {0, 0};
    GrModelsBoundingCylinder(m->renderModels.Count(), m->renderModels.Data(), point, &radius, z);
    const float h = z[1] > z[0] ? z[1] - z[0] : 0.0f;
    const float e = ModelGetScale(m->model);
    if (e != 0.0f) {
        *outShortest = h / e * s1;
        *outTallest = h / e * s2;
    }
    if (outHeight) *outHeight = h;
}

float UiChModelGetScale(HUiChModel figure) {
    CUiChModel* m = Get(figure);
    return m->model ? ModelGetScale(m->model) : 1.0f;
}

// The order matters: old render models are released, then the fade moves, then the animation
// steps. A fully transparent figure returns before the step, so it yields nothing to draw although
// its time goes on.
void UiChModelUpdate(HUiChModel figure, float seconds, Array<HGrModel>* out) {
    CUiChModel* m = Get(figure);
    m->ReleaseRenderModels();
    if (!m->model) return;
    if (m->opacityCurrent != m->opacityTarget) {
        // A step of 0.1 s moves 0.4, so a fade from 1 to 0 runs 0.6, 0.2, 0, and 0.6 reaches the
        // model as 153. Clamping lands exactly on the target, which ends the inequality test
        // above.
        const float step = UI_CH_MODEL_FADE_PER_SECOND * seconds;
        if (m->opacityCurrent < m->opacityTarget)
            m->opacityCurrent = std::fmin(m->opacityCurrent + step, m->opacityTarget);
        else
            m->opacityCurrent = std::fmax(m->opacityCurrent - step, m->opacityTarget);
        s_calls.modelSetOpacity(m->model, u32(std::lround(m->opacityCurrent * 255.0f)));
    }
    m->time += seconds;
    if (m->opacityCurrent == 0.0f) return;
    float advance = seconds;
    if (m->flags & UI_CH_MODEL_RANDOM_PHASE) {
        m->flags &= ~UI_CH_MODEL_RANDOM_PHASE;
        const u32 r = s_calls.randomNext() % UI_CH_MODEL_PHASE_STEPS;
        // Replaces the counted time. With a duration of 4 s, a draw of 25 gives 25 * 4 * 0.01 = 1
        // s, and the model is advanced by that instead of by seconds.
        m->time = float(r) * m->duration * PHASE_UNIT;
        advance = m->time;
    }
    const u32 before = m->renderModels.Count();
    s_calls.modelUpdate(m->model, &m->renderModels, advance, 0);
    // Each collected handle gets a reference of this figure's own, matching the close in
    // ReleaseRenderModels. The handles pushed to out get none, so a receiver that keeps them past
    // the next update must duplicate them.
    for (u32 i = before; i < m->renderModels.Count(); ++i)
        m->renderModels[i] = HandleDuplicate(m->renderModels[i]);
    if (out)
        for (u32 i = 0; i < m->renderModels.Count(); ++i) out->Push(m->renderModels[i]);
}

void UiChModelGetRenderModels(HUiChModel figure, Array<HGrModel>* out) {
    CUiChModel* m = Get(figure);
    for (u32 i = 0; i < m->renderModels.Count(); ++i) out->Push(m->renderModels[i]);
}

void UiChModelSetTextureVariant(HUiChModel figure, bool on) {
    Get(figure)->textureVariant = on;
}

bool UiChModelGetTextureVariant(HUiChModel figure) {
    return Get(figure)->textureVariant;
}

void UiChModelApplyTextureVariant(HUiChModel figure) {
    CUiChModel* m = Get(figure);
    if (!m->model) return;
    if (m->textureVariant)
        ModelAddTextureVariant(m->model, UI_CH_MODEL_TEXTURE_VARIANT);
    else
        ModelRemoveTextureVariant(m->model, UI_CH_MODEL_TEXTURE_VARIANT);
}

u32 UiChModelGetAppearance(HUiChModel figure) {
    return Get(figure)->appearance;
}

HandleRecord* UiChModelGetComposite(HUiChModel figure) {
    return Get(figure)->composite;
}

HandleRecord* UiChModelGetModel(HUiChModel figure) {
    return Get(figure)->model;
}

float UiChModelGetOpacity(HUiChModel figure) {
    return Get(figure)->opacityCurrent;
}

void UiChModelSetOpacityTarget(HUiChModel figure, float target) {
    Get(figure)->opacityTarget = target;
}

float UiChModelGetTime(HUiChModel figure) {
    return Get(figure)->time;
}

float UiChModelGetDuration(HUiChModel figure) {
    return Get(figure)->duration;
}

u32 UiChModelGetSequenceIndex(HUiChModel figure) {
    return Get(figure)->sequenceIndex;
}

u32 UiChModelGetSlotItem(HUiChModel figure, u32 slot) {
    ASSERT_MSG(slot < UI_CH_MODEL_SLOTS, "UiChModel: slot out of range");
    return Get(figure)->slotItems[slot];
}

HandleRecord* UiChModelGetExtraModel(HUiChModel figure) {
    return Get(figure)->extraModel;
}

bool UiChModelIsFocused(HUiChModel figure) {
    return s_focused == Get(figure);
}

bool UiChModelAnyFocused() {
    return s_focused != nullptr;
}

UiChModelCalls UiChModelRealCalls() {
    return Real();
}

// The table is copied, so the caller's struct may go away. Its pointers are called without a null
// test, so each one must be set.
void UiChModelSetCallsForTest(const UiChModelCalls* calls) {
    s_calls = calls ? *calls : Real();
}
