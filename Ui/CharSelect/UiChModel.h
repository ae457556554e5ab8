// The 3-D figure of one character outside the world: a player composite built from an appearance
// word, the animated model it yields, idle animation lists, an opacity fade and the render models of
// the last animation step. The pre-game scene, character selection and creation share the figures;
// each holder takes its own reference (HandleDuplicate) and closes it.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Types.h"
#include "Engine/Model/ModelApi.h"

using HUiChModel = HandleRecord*;

inline constexpr u32 UI_CH_MODEL_KEY = HandleKey("chmd");
inline constexpr u32 UI_CH_MODEL_SLOTS = 9;       // one item per equipment slot
inline constexpr u32 UI_CH_MODEL_ANIM_LISTS = 7;  // lists 0..6
inline constexpr u32 UI_CH_MODEL_IDLE_LIST = 1;   // the list a rebuilt figure plays from
inline constexpr u32 UI_CH_MODEL_ITEM_PARTS = 4;  // parts 0..3 of a campaign's starter set
inline constexpr u32 UI_CH_MODEL_TEXTURE_VARIANT = 4;
// Opacity moves 4 per second: a full fade takes a quarter second.
inline constexpr float UI_CH_MODEL_FADE_PER_SECOND = 4.0f;
// The random phase starts the idle somewhere in its first half: r mod 50 hundredths.
inline constexpr u32 UI_CH_MODEL_PHASE_STEPS = 50;
inline constexpr i32 UI_CH_MODEL_HEIGHT_MIN = -8;
inline constexpr i32 UI_CH_MODEL_HEIGHT_MAX = 7;
// The player composite's creation kinds.
inline constexpr u32 UI_CH_MODEL_COMPOSITE_KIND = 3;
inline constexpr u32 UI_CH_MODEL_COMPOSITE_LOW = 0;

// Initial animation lists (lists 0 and 2 start empty).
inline constexpr u32 UI_CH_MODEL_IDLE_ID = 0x8985FC38;  // list 1
inline constexpr u32 UI_CH_MODEL_LIST3_ID = 0x7F6FAA22;
inline constexpr u32 UI_CH_MODEL_LIST4_ID = 0xC2420D5A;
inline constexpr u32 UI_CH_MODEL_LIST5_ID = 0xD0EB63A4;
inline constexpr u32 UI_CH_MODEL_LIST6_ID = 0x372E7A83;

enum : u32 {
    UI_CH_MODEL_RANDOM_PHASE = 0x1,  // start the next step at a random phase
};

// A new figure holding one reference (the caller's, closed with HandleClose).
HUiChModel UiChModelCreate();
// Stores the word; keeps the model when the composite takes the change in place, else rebuilds.
void UiChModelSetAppearance(HUiChModel figure, u32 appearance);
// Puts the starter set parts 0..3 of the campaign (1..5) and the figure's profession on it, with the
// dye when the creation list offers it, else a random one of the list.
void UiChModelSetItems(HUiChModel figure, u32 campaign, u32 dye);
void UiChModelSetItem(HUiChModel figure, u32 itemModel, u32 dye, u32 flags);
void UiChModelClearItems(HUiChModel figure);
void UiChModelSetSlotItem(HUiChModel figure, u32 itemId, u32 slot);
void UiChModelSetPlacement(HUiChModel figure, const float* position, const float* direction);
void UiChModelSetAnimList(HUiChModel figure, u32 list, u32 count, const u32* ids);
// Plays a random sequence of list k (list 1's first id when k is empty) with the blend flags; a random
// one of the model's run of sequences with that id. Nothing without a model.
void UiChModelPlayAnimList(HUiChModel figure, u32 list, u32 blendFlags);
void UiChModelStartRandomPhase(HUiChModel figure);
// Makes this figure's composite the composite system's focus.
void UiChModelSetFocus(HUiChModel figure);
void UiChModelAttachFile(HUiChModel figure, u32 fileId);
void UiChModelGetLinkPositions(HUiChModel figure, u32 linkId, Array<Vec3>* out);
// The figure's height at the shortest and tallest body height ((0, 0) without a drawn model); the
// optional out height is the collected models' height.
void UiChModelMeasure(HUiChModel figure, float* outShortest, float* outTallest, float* outHeight);
float UiChModelGetScale(HUiChModel figure);
void UiChModelUpdate(HUiChModel figure, float seconds, Array<HGrModel>* out);
void UiChModelGetRenderModels(HUiChModel figure, Array<HGrModel>* out);
// While set, texture variant 4 is added to the model each scene frame, else removed.
void UiChModelSetTextureVariant(HUiChModel figure, bool on);
bool UiChModelGetTextureVariant(HUiChModel figure);
// Applies the texture variant flag to the model (the scene calls it once per frame).
void UiChModelApplyTextureVariant(HUiChModel figure);

// Read access for the screens and tests.
u32 UiChModelGetAppearance(HUiChModel figure);
HandleRecord* UiChModelGetComposite(HUiChModel figure);  // no reference taken
HandleRecord* UiChModelGetModel(HUiChModel figure);      // no reference taken
float UiChModelGetOpacity(HUiChModel figure);
void UiChModelSetOpacityTarget(HUiChModel figure, float target);
float UiChModelGetTime(HUiChModel figure);
float UiChModelGetDuration(HUiChModel figure);
u32 UiChModelGetSequenceIndex(HUiChModel figure);
u32 UiChModelGetSlotItem(HUiChModel figure, u32 slot);
HandleRecord* UiChModelGetExtraModel(HUiChModel figure);  // no reference taken
bool UiChModelIsFocused(HUiChModel figure);
bool UiChModelAnyFocused();

// Tests: the calls a case records or stands in for; null restores the real ones.
struct UiChModelCalls {
    u32 (*randomNext)();
    u32 (*compositeUpdateAppearance)(HandleRecord* composite, u32 appearance, float* outScale);
    bool (*compositeSetItem)(HandleRecord* composite, u32 compositeId, u32 dyeWord, u32 flags);
    void (*modelFindSequenceRange)(HModel model, u32 id, u32* count, u32* first);
    void (*modelQuerySequence)(HModel model, u32 index, ModelSequenceInfo* out);
    void (*modelPlaySequenceIndex)(HModel model, u32 index, u32 playFlags);
    u32 (*modelUpdate)(HModel model, Array<HGrModel>* drawList, float seconds, u32 options);
    void (*modelSetOpacity)(HModel model, u32 opacity);
    u32 (*modelIsAnimated)(HModel model);
};
// The real calls, for a test to start from.
UiChModelCalls UiChModelRealCalls();
void UiChModelSetCallsForTest(const UiChModelCalls* calls);
