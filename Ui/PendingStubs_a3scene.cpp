// Temporary bodies of calls the pre-game scene makes whose owners land them beside it; deleted when
// their owners' work is merged.
#include <cstring>

#include "Base/rtl/Handle.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliCodec.h"
#include "Engine/Frame/FrApi.h"
#include "Ui/CharSelect/UiChModel.h"
#include "Ui/CharSelect/UiChSummary.h"
#include "Ui/UiApi.h"

namespace {

// A figure that keeps what it is told and has no model.
struct StubFigure : HandleObject {
    u32 appearance = 0;
};
StubFigure* Figure(HUiChModel h) {
    return HandleGet<StubFigure>(h, UI_CH_MODEL_KEY);
}

}  // namespace

// Figure (pending its owner): a handle holding one reference.
HUiChModel UiChModelCreate() {
    return HandleCreate(new StubFigure, "HUiChModel", UI_CH_MODEL_KEY);
}
// Figure (pending its owner).
void UiChModelSetAppearance(HUiChModel figure, u32 appearance) {
    Figure(figure)->appearance = appearance;
}
// Figure (pending its owner).
void UiChModelSetItems(HUiChModel, u32, u32) {}
// Figure (pending its owner).
void UiChModelSetItem(HUiChModel, u32, u32, u32) {}
// Figure (pending its owner).
void UiChModelClearItems(HUiChModel) {}
// Figure (pending its owner).
void UiChModelSetSlotItem(HUiChModel, u32, u32) {}
// Figure (pending its owner).
void UiChModelSetPlacement(HUiChModel, const float*, const float*) {}
// Figure (pending its owner).
void UiChModelSetFocus(HUiChModel) {}
// Figure (pending its owner).
void UiChModelMeasure(HUiChModel, float* outShortest, float* outTallest, float* outHeight) {
    *outShortest = *outTallest = 0;
    if (outHeight) *outHeight = 0;
}
// Figure (pending its owner).
float UiChModelGetScale(HUiChModel) {
    return 1;
}
// Figure (pending its owner).
void UiChModelUpdate(HUiChModel, float, Array<HGrModel>*) {}
// Figure (pending its owner).
void UiChModelApplyTextureVariant(HUiChModel) {}
// Figure (pending its owner).
void UiChModelGetRenderModels(HUiChModel, Array<HGrModel>*) {}
// Figure (pending its owner).
HandleRecord* UiChModelGetComposite(HUiChModel) {
    return nullptr;
}
// Figure (pending its owner).
HandleRecord* UiChModelGetModel(HUiChModel) {
    return nullptr;
}

// Summary (pending its owner): the mission module's codec with the short forms.
void CharSummaryInit(CharSummary* s, u32 lastMap) {
    s->appearance = 0;
    s->campaign = 1;
    s->number = 0;
    s->lastMap = lastMap;
    s->locationWord = 0x6E657762;
    s->secondary = 0;
    std::memset(s->guildKey, 0, sizeof s->guildKey);
}
// Summary (pending its owner).
bool CharSummaryRead(CharSummary* s, u32 length, const u8* blob, bool* converted) {
    std::memset(s, 0, sizeof *s);
    if (converted) *converted = false;
    if (length == 8) {
        CharSummaryInit(s, 0);
        std::memcpy(&s->appearance, blob, 4);
        return true;
    }
    if (length == 1 && blob[0] == 0) {
        CharSummaryInit(s, 0);
        return true;
    }
    MsCliSummary m{};
    u32 upgraded = 0;
    if (length <= 1 || !MsCliSummaryRead(length, blob, &m, &upgraded)) {
        CharSummaryInit(s, 0);
        return false;
    }
    s->appearance = m.wordA;
    s->campaign = m.valueB;
    for (u32 i = 0; i < 4; ++i) std::memcpy(s->guildKey + 4 * i, &m.guildKey[i], 4);
    s->itemCount = m.itemCount;
    for (u32 i = 0; i < m.itemCount && i < CHAR_SUMMARY_MAX_ITEMS; ++i)
        s->items[i] = {m.items[i].first, m.items[i].second, m.items[i].third};
    s->number = m.valueC;
    s->lastMap = m.mapId;
    s->locationWord = m.summaryValue;
    s->pvp = m.pvp;
    s->secondary = m.valueD;
    s->extraFlag = m.flagE;
    if (converted) *converted = upgraded != 0;
    return true;
}
// Summary (pending its owner).
bool CharSummaryGetItem(const CharSummary* s, u32 index, u32* id, u32* dye, u32* flags) {
    if (index >= s->itemCount || index >= CHAR_SUMMARY_MAX_ITEMS) {
        *id = *dye = *flags = 0;
        return false;
    }
    *id = s->items[index].itemId;
    *dye = s->items[index].dye;
    *flags = s->items[index].flags;
    return true;
}
// Summary (pending its owner).
u32 CharSummaryGetProfession(const CharSummary* s) {
    return CharCliAppearanceUnpack(3, s->appearance);
}

// Game frame (pending its owner): no screen is known yet.
u32 UiGetScreen() {
    return 0;
}
// Download indicator (pending its owner): an empty frame.
u32 DnStatProc(const FrameMsg* msg, uptr value, uptr out) {
    return FrameDefaultProc(msg, value, out);
}
