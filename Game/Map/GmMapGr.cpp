/*
 * Thin helpers over the engine's texture, material and model calls, so that the world-map code can
 * build one-texture materials and untransformed models in a single call each; the handles they
 * return are the caller's to close.
 */
#include "Game/Map/GmMapGr.h"

#include "Base/rtl/File.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTrans.h"

HandleRecord* GmMapTextureOfFile(u32 file, u32 textureFlags) {
    char16_t name[32] = {};
    FileIdToName(file, name);
    return GrTextureCreateFromFile(name, textureFlags);
}

HandleRecord* GmMapMaterial(HandleRecord* texture, u32 op, u32 textureFlags, const i32* texCoords,
                            const u32* transforms, u32 flags, u32 sort) {
    // The addresses of the parameters serve as arrays of one element, which matches the count of
    // 1.
    return GrMaterialCreate(1, &texture, &op, &textureFlags, texCoords, transforms, flags, sort);
}

HandleRecord* GmMapModel(u32 count, HandleRecord* const* geometry) {
    HandleRecord* model = GrModelCreate(count, geometry);
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrModelSetTransform(model, 0, GrTransTop(GR_TRANS_MODEL));
    return model;
}
