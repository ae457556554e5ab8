// Models: what the process frame calls today.
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Gr/GrApi.h"

// While 1 the shared model-build state survives the release of the last model.
void ModelBuildSetKeep(u32 keep);
u32 ModelBuildGetKeep();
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
using HModel = HandleRecord*;
// Slot 0-5 takes a duplicate of the texture (0 empties it); the instance's materials follow.
void ModelSetTexture(HModel model, u32 slot, HGrTexture texture);
// Variant codes 1-255 select the material set of a built instance (at most four, largest kept).
void ModelAddTextureVariant(HModel model, u32 code);
void ModelRemoveTextureVariant(HModel model, u32 code);
// Shading parameter 0-3 (four floats): 0 the tint colour, 3 asks for the part colours again.
void ModelSetParam(HModel model, u32 index, const float* value);
