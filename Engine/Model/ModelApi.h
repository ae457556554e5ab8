// Models: what the process frame calls today.
#pragma once
#include "Base/rtl/Types.h"
#include "Base/rtl/File.h"
#include "Engine/Gr/GrApi.h"

// Adds 1 to the full-detail count for a non-zero flag, else subtracts 1.
void ModelFullDetailAdd(u32 flag);
u32 ModelFullDetailGetCount();
// Nesting count: while non-zero every model's opacity is applied at once.
void ModelSetImmediateOpacity(u32 flag);
u32 ModelGetImmediateOpacityCount();
// Shuts down clusters, preloading and the model builder, given the composite layer's release value.
void ModelShutdown(uptr compositeRelease);

// Starts loading a model file (by its archive id name) ahead of its use; nothing relies on a result.
void ModelPreload(const char16_t* fileName);

// Copies chunk 4003 of the model file of the id (its stored stream in the default archive) to
// stream 1 and chunk 4010, when present, to stream 12. 0 when the file does not open, is empty
// ("IMdlDecompUnpackUiImpostor: unable to lock file %x") or lacks chunk 4003.
u32 IMdlDecompUnpackUiImpostor(u32 fileId);
// The white block texture: 4 x 4 DXT1 of three levels, each one block with both colours white.
// The caller's texture flags are passed through.
HGrTexture ModelCreatePlaceholderTexture(u32 flags);

// ---- Textures, variants, shading parameters and material sets ------------------------------------
// The two effects tables: the archive table (archive file 206255) and the path table.
enum : u32 {
    MODEL_EFFECTS_ARCHIVE = 0,
    MODEL_EFFECTS_PATH = 1,
    MODEL_EFFECTS_COUNT = 2,
};
inline constexpr u32 MODEL_EFFECTS_ARCHIVE_FILE_ID = 206255;
// Clears the table and loads it from the named file (archive id name or path); 0 after the log line
// when the file is missing or refused (the table stays empty).
u32 ModelEffectsInitialize(u32 table, const char16_t* name);
// Returns the previous mode; a change drops every idle material set.
u32 ModelSetShadingMode(u32 mode);
u32 ModelGetShadingMode();
// Nesting count: while non-zero, materials built do not wait for their textures.
void ModelImmediateMaterials(u32 on);

// ---- Instances: creation, composite rebuild, collision streams, the keep-data switch.
using HModel = HandleRecord*;
// A new instance of the model file (ordinary path or archive id name) at the position; each
// non-zero entry of the optional six textures is duplicated into its slot.
HModel ModelCreate(const char16_t* name, const float* position, u32 options, const HGrTexture* textures);
HModel ModelCreateUntextured(const char16_t* name, const float* position);
// An instance whose animation data is a clone of the file's and whose model data starts empty;
// never an impostor. ModelCombineParts fills it.
HModel ModelCreateComposite(const char16_t* name, const float* position, u32 options, const HGrTexture* textures);
// Rebuilds a composite from the model data of the part files; children of link locations the
// restored animation data still has stay linked. A model that is not a composite, or whose
// animation data has sequences without its flag 4, is refused with a level-2 line.
void ModelCombineParts(HModel model, u32 count, const char16_t* const* names, u32* scratch);
void ModelCombinePartIds(HModel model, u32 count, const u32* ids, u32* scratch);
// The collision stream of the model, expanded once more when an id name lacks it; null with the
// level-2 line when nothing opens.
HFile ModelOpenCollision(const char16_t* name, u32* error);
// With 1 the shared data records stay cached when the last instance goes.
void ModelSetKeepData(u32 on);
u32 ModelGetKeepData();

// ---- Slots, variants and shading parameters of an instance.
// Slot 0-5 takes a duplicate of the texture (0 empties it); the instance's materials follow.
void ModelSetTexture(HModel model, u32 slot, HGrTexture texture);
// Variant codes 1-255 select the material set of a built instance (at most four, largest kept).
void ModelAddTextureVariant(HModel model, u32 code);
void ModelRemoveTextureVariant(HModel model, u32 code);
// Shading parameter 0-3 (four floats): 0 the tint colour, 3 asks for the part colours again.
void ModelSetParam(HModel model, u32 index, const float* value);
