// The look of a model: the textures of each model file (shared by its instances) and of each
// instance (six caller slots, variant codes, shading parameters), and the material sets built from
// them. The instance record embeds ModelLook; the model data record embeds ModelDataLook.
// Interactive thread only.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"

class CModelData;
class CModelAnim;
class CModelInstance;
struct ModelMaterialSet;

inline constexpr u32 MDL_SLOT_COUNT = 6;    // caller texture slots of an instance
inline constexpr u32 MDL_PARAM_COUNT = 4;   // shading parameters of four floats each
inline constexpr u32 MDL_STAGE_LIMIT = 16;  // stages one material takes

// Material set keys besides variant words and effect keys.
enum : u32 {
    MDL_KEY_PLAIN = 0,
    MDL_KEY_FADE = 1,
    MDL_KEY_EXTRA = 2,
    MDL_KEY_COMPLEXITY = 0xFFFFFFFE,
    MDL_KEY_MIP_LEVEL = 0xFFFFFFFF,
};

// Instance flag bits read or given here.
enum : u32 {
    MDL_INST_COMPOSITE_REBUILD = 0x1,
    MDL_INST_TEXTURES_READY = 0x20,
    MDL_INST_IMMEDIATE = 0x40,
    MDL_INST_SLOT_FLAG_80 = 0x80,
    MDL_INST_OPTION_100 = 0x100,
    MDL_INST_PROJECTION = 0x800,
    MDL_INST_TINT = 0x1000,
    MDL_INST_BUILT = 0x1000000,
    MDL_INST_COLORS_PENDING = 0x20000000,
};

// Per model file: kept with the model data, released by ModelDataClear.
struct ModelDataLook {
    HGrTexture slotDefaults[MDL_SLOT_COUNT] = {};
    HGrTexture slotSeconds[MDL_SLOT_COUNT] = {};
    std::vector<HGrTexture> shared;    // one per texture index; made by the first build
    std::vector<HGrTexture> mipLevel;  // one per texture index, for the mip-level view only
    ModelMaterialSet* sets = nullptr;  // every set built for this model file
};

// Per instance.
struct ModelLook {
    HGrTexture slots[MDL_SLOT_COUNT] = {};  // the instance's own references, 0 = empty
    u32 variants = 0;                       // up to four codes, descending, byte 0 lowest: the set key
    u32 diagnostic[2] = {};                 // the diagnostic display kinds
    float params[MDL_PARAM_COUNT][4] = {};
    ModelMaterialSet* set = nullptr;             // opaque set (key = variants)
    ModelMaterialSet* translucentSet = nullptr;  // key 1
    // Render-model part -> index into the set's materials, filled by the build.
    std::vector<u32> partMaterial;
};

// ---- What creation, build and destruction call ------------------------------------------------------
// Makes the model data's shared texture array (zeroed) on its first build.
void MdlTexDataPrepare(CModelData* data);
// Fills the six slots of an instance from the model's stages (loading defaults as needed).
void MdlTexFillSlots(CModelData* data, u32 flag80, HGrTexture* slots, u32 instanceFlags);
// The texture a stage draws with.
HGrTexture MdlTexStageTexture(const CModelData* data, u32 textureNumber, u32 blitId, const HGrTexture* slots);
// The texture-transform slot of projected stages, after the texture animations and the environment
// slot; the count every set lookup passes, whether or not the model has a projection slot of its own.
u32 MdlTexProjectionSlot(const CModelData* data, const CModelAnim* anim);
// Finds or builds the set of (data, key, slots, flags) into *set, releasing the one there; *flags
// loses the old set's result flags and gains the new one's.
void ModelMaterialSetLookup(CModelData* data, u32 key, const HGrTexture* slots, u32 transformCount,
                            ModelMaterialSet** set, u32* flags);
// One user less; at 0 the set waits on the idle list.
void ModelMaterialSetRelease(CModelData* data, ModelMaterialSet* set);
u32 ModelMaterialSetPartCount(const ModelMaterialSet* set);
HGrMaterial ModelMaterialSetGetMaterial(const ModelMaterialSet* set, u32 index);
// Releases both sets and closes the slot handles (instance destruction).
void MdlLookRelease(CModelData* data, ModelLook* look);
// Closes the model file's textures and destroys its sets (ModelDataClear).
void MdlLookDataClear(CModelData* data);
// Model shut-down: flushes the idle sets, releases the default textures and materials and the
// effects tables.
void MdlLookShutdown();
// The model clock step of the idle sets' expiry.
void ModelMaterialSetAdvance(i32 ticks);

// ---- Instance work (the API's handle-checked functions call these) ---------------------------------
void MdlTexApplyTint(CModelInstance* inst);
void MdlTexSetProjection(CModelInstance* inst);
void ModelMaterialSetApplyConstants(CModelInstance* inst);
u32 ModelMaterialsReady(CModelInstance* inst);
void MdlLookSetTexture(CModelInstance* inst, u32 slot, HGrTexture texture);
void MdlLookAddVariant(CModelInstance* inst, u32 code);
void MdlLookRemoveVariant(CModelInstance* inst, u32 code);
void MdlLookSetParam(CModelInstance* inst, u32 index, const float* value);
