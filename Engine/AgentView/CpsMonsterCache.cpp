// Monster models: the type's model with its skin, hue-shifted once per type and then shared.
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Engine/AgentView/CpsInternal.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/ModelApi.h"

namespace {

// Makes the model for a monster type and keeps its skin for the next monster of that type. Type
// record, parts and colour come through a copied table of callbacks, each tested before its call.
// The first model made for a type has its own skin texture shifted and then stored; later models
// receive the stored skin as a creation texture and skip the shift.
CpsMonsterServices g_services{};

enum : u32 {
    TYPE_COMPOSITE_PARTS = 0x4,
    TYPE_TOWN_OPTIONS = 0x8000,
};
constexpr u32 TOWN_CREATE_OPTIONS = 4;
constexpr u32 MONSTER_LAYER = 1;

}  // namespace

void CompositeSetMonsterServices(const CpsMonsterServices* services) {
    g_services = services ? *services : CpsMonsterServices{};
}
const CpsMonsterServices* CompositeGetMonsterServices() {
    return &g_services;
}

HModel CompositeMonsterModelGet(u32 agent, u32 typeId, const float* position) {
    const u32 colour = g_services.GetAgentColorWord ? g_services.GetAgentColorWord(agent) : 0;
    // Each byte is signed, so 0xFF reads as -1 and a channel can move either way; three zero bytes
    // mean no shift.
    const i8 hue = i8(colour & 0xFF), saturation = i8((colour >> 8) & 0xFF),
             value = i8((colour >> 16) & 0xFF);
    const bool shift = hue || saturation || value;

    u32 modelFile = 0, skinFile = 0, typeFlags = 0;
    // A file id of 0, or one with CPS_KEY_LOW bits set, is refused here because the model cannot
    // be made from it.
    if (!g_services.GetTypeRecord || !g_services.GetTypeRecord(typeId, &modelFile, &skinFile, &typeFlags) ||
        !modelFile || (modelFile & CPS_KEY_LOW)) {
        LogPrintA(2, "Monster class %u has no model file.", typeId);
        return nullptr;
    }
    HGrTexture skin = CompositeMonsterSkinFind(typeId);
    // Recorded now, because a skin loaded from file below also makes the handle non-null.
    const bool cached = skin != nullptr;
    if (!skin && skinFile && !(skinFile & CPS_KEY_LOW)) {
        char16_t skinName[FILE_ID_NAME_CHARS];
        FileIdToName(skinFile, skinName);
        skin = GrTextureCreateFromFile(skinName, GR_TEX_EDITABLE);
    }

    // Town creatures are also meant to get a model flag named by a 32-bit id, but the model module
    // has no operation that switches such a flag: only the creation options apply.
    u32 options = 0;
    if ((typeFlags & TYPE_TOWN_OPTIONS) && g_services.GetInstanceType && g_services.GetInstanceType() == 0)
        options = TOWN_CREATE_OPTIONS;
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(modelFile, name);
    const HGrTexture textures[6] = {skin, nullptr, nullptr, nullptr, nullptr, nullptr};
    HModel model;
    if (typeFlags & TYPE_COMPOSITE_PARTS) {
        u32 ids[CPS_MONSTER_PARTS] = {};
        u32 count = g_services.GetAgentCompositeIds
                        ? g_services.GetAgentCompositeIds(agent, ids, CPS_MONSTER_PARTS)
                        : 0;
        // A return equal to the array size already counts as truncated, and the clamp keeps the
        // combine call within ids and scratch.
        if (count >= CPS_MONSTER_PARTS) {
            LogPrintA(1,
                      "CharCliCharacterEnumCompositeData() returned more than %u composite ids and the model "
                      "geometry was truncated.",
                      CPS_MONSTER_PARTS - 1);
            count = CPS_MONSTER_PARTS;
        }
        model = ModelCreateComposite(name, position, options, textures);
        if (model && count) {
            u32 scratch[CPS_MONSTER_PARTS] = {};
            ModelCombinePartIds(model, count, ids, scratch);
        }
    } else {
        model = ModelCreate(name, position, options, textures);
    }
    // Closed before the model is tested, so the failure path releases it too.
    if (skin) HandleClose(skin);
    if (!model) {
        LogPrintA(2, "Monster class %u: model file %x could not be made.", typeId, modelFile);
        return nullptr;
    }
    ModelSetLayer(model, MONSTER_LAYER);
    // A stored skin already carries its shift; going on would apply it a second time.
    if (cached) return model;

    HGrTexture own = CompositeModelTexture(model, 0);
    // Hue 50 becomes an angle of 3.14, and saturation -50 a factor of 0.5.
    if (shift) {
        if (own)
            GrTextureAdjustColor(own, 0.0f, 1.0f, float(hue) * 0.0628f, 1.0f + float(saturation) * 0.01f,
                                 1.0f + float(value) * 0.01f);
        else
            LogPrintA(2,
                      "Monster class %u specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN.  "
                      "FileId=%x.",
                      typeId, modelFile);
    }
    if (own) CompositeMonsterSkinKeep(typeId, own);
    return model;
}
